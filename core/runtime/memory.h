// Thin seam over the operating system's virtual-memory calls, so that the scanner, the patcher and
// the hook engine run unchanged on Windows (the game) and on POSIX (native tests).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlan::mem {

enum class Prot : uint32_t { None, Read, ReadWrite, ReadExec, ReadWriteExec };

// Allocation granularity of the system (64 KiB on Windows, the page size on POSIX).
size_t AllocationGranularity();
size_t PageSize();

// Reserves and commits `size` bytes at exactly `address` when that range is free; null otherwise.
void* AllocAt(uintptr_t address, size_t size, Prot prot);
// Anywhere.
void* Alloc(size_t size, Prot prot);
void Free(void* p, size_t size);

// Changes the protection of the pages that cover [address, address + size). `old` receives the
// previous protection of the first page (may be null). False when the system refuses.
bool Protect(void* address, size_t size, Prot prot, Prot* old);
// Protection of the page holding `address`; false when it is not mapped.
bool Query(const void* address, Prot* prot);
bool IsExecutable(const void* address);

void FlushCode(void* address, size_t size);

// Load address of the module (executable or library image) that holds `address`; false when the
// address lies in no module (allocated code, for example).
bool ModuleBase(const void* address, uintptr_t* base);

}  // namespace vorlan::mem
