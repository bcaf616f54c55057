// Windows side of the memory seam: VirtualAlloc, VirtualProtect, VirtualQuery, FlushInstructionCache.
#include "core/runtime/memory.h"

#include <windows.h>

namespace vorlan::mem {
namespace {

DWORD ToNative(Prot p) {
    switch (p) {
        case Prot::None:
            return PAGE_NOACCESS;
        case Prot::Read:
            return PAGE_READONLY;
        case Prot::ReadWrite:
            return PAGE_READWRITE;
        case Prot::ReadExec:
            return PAGE_EXECUTE_READ;
        case Prot::ReadWriteExec:
            return PAGE_EXECUTE_READWRITE;
    }
    return PAGE_NOACCESS;
}

Prot FromNative(DWORD p) {
    switch (p & 0xFF) {
        case PAGE_READONLY:
            return Prot::Read;
        case PAGE_READWRITE:
        case PAGE_WRITECOPY:
            return Prot::ReadWrite;
        case PAGE_EXECUTE:
        case PAGE_EXECUTE_READ:
            return Prot::ReadExec;
        case PAGE_EXECUTE_READWRITE:
        case PAGE_EXECUTE_WRITECOPY:
            return Prot::ReadWriteExec;
        default:
            return Prot::None;
    }
}

}  // namespace

size_t PageSize() {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwPageSize;
}

size_t AllocationGranularity() {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwAllocationGranularity;
}

void* AllocAt(uintptr_t address, size_t size, Prot prot) {
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(reinterpret_cast<void*>(address), &mbi, sizeof mbi) == 0 || mbi.State != MEM_FREE) return nullptr;
    void* p = VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_RESERVE | MEM_COMMIT, ToNative(prot));
    if (p && reinterpret_cast<uintptr_t>(p) != address) {
        VirtualFree(p, 0, MEM_RELEASE);
        return nullptr;
    }
    return p;
}

void* Alloc(size_t size, Prot prot) { return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, ToNative(prot)); }

void Free(void* p, size_t) {
    if (p) VirtualFree(p, 0, MEM_RELEASE);
}

bool Query(const void* address, Prot* prot) {
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(address, &mbi, sizeof mbi) == 0 || mbi.State != MEM_COMMIT) return false;
    if (prot) *prot = FromNative(mbi.Protect);
    return true;
}

bool IsExecutable(const void* address) {
    Prot p;
    return Query(address, &p) && (p == Prot::ReadExec || p == Prot::ReadWriteExec);
}

bool Protect(void* address, size_t size, Prot prot, Prot* old) {
    DWORD was = 0;
    if (!VirtualProtect(address, size, ToNative(prot), &was)) return false;
    if (old) *old = FromNative(was);
    return true;
}

void FlushCode(void* address, size_t size) { FlushInstructionCache(GetCurrentProcess(), address, size); }

bool ModuleBase(const void* address, uintptr_t* base) {
    // An image is mapped as one allocation that starts at its base.
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(address, &mbi, sizeof mbi) == 0 || mbi.State != MEM_COMMIT || mbi.Type != MEM_IMAGE) return false;
    *base = reinterpret_cast<uintptr_t>(mbi.AllocationBase);
    return true;
}

}  // namespace vorlan::mem
