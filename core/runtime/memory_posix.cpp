// POSIX side of the memory seam: mmap/mprotect, with /proc/self/maps standing in for VirtualQuery.
#include "core/runtime/memory.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vorlan::mem {
namespace {

int ToNative(Prot p) {
    switch (p) {
        case Prot::None:
            return PROT_NONE;
        case Prot::Read:
            return PROT_READ;
        case Prot::ReadWrite:
            return PROT_READ | PROT_WRITE;
        case Prot::ReadExec:
            return PROT_READ | PROT_EXEC;
        case Prot::ReadWriteExec:
            return PROT_READ | PROT_WRITE | PROT_EXEC;
    }
    return PROT_NONE;
}

Prot FromFlags(const char* f) {
    bool r = f[0] == 'r', w = f[1] == 'w', x = f[2] == 'x';
    if (x) return w ? Prot::ReadWriteExec : Prot::ReadExec;
    if (w) return Prot::ReadWrite;
    return r ? Prot::Read : Prot::None;
}

}  // namespace

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
size_t AllocationGranularity() { return PageSize(); }

void* AllocAt(uintptr_t address, size_t size, Prot prot) {
#ifdef MAP_FIXED_NOREPLACE
    void* p = mmap(reinterpret_cast<void*>(address), size, ToNative(prot),
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
#else
    void* p = mmap(reinterpret_cast<void*>(address), size, ToNative(prot), MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#endif
    if (p == MAP_FAILED) return nullptr;
    if (reinterpret_cast<uintptr_t>(p) != address) {  // old kernels treat the flag as a hint
        munmap(p, size);
        return nullptr;
    }
    return p;
}

void* Alloc(size_t size, Prot prot) {
    void* p = mmap(nullptr, size, ToNative(prot), MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void Free(void* p, size_t size) {
    if (p) munmap(p, size);
}

bool Query(const void* address, Prot* prot) {
    FILE* f = std::fopen("/proc/self/maps", "r");
    if (!f) return false;
    uintptr_t a = reinterpret_cast<uintptr_t>(address);
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        unsigned long lo = 0, hi = 0;
        char flags[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &lo, &hi, flags) != 3) continue;
        if (a >= lo && a < hi) {
            if (prot) *prot = FromFlags(flags);
            found = true;
            break;
        }
    }
    std::fclose(f);
    return found;
}

bool IsExecutable(const void* address) {
    Prot p;
    return Query(address, &p) && (p == Prot::ReadExec || p == Prot::ReadWriteExec);
}

bool Protect(void* address, size_t size, Prot prot, Prot* old) {
    if (old && !Query(address, old)) return false;
    uintptr_t page = PageSize();
    uintptr_t lo = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    uintptr_t hi = (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
    return mprotect(reinterpret_cast<void*>(lo), hi - lo, ToNative(prot)) == 0;
}

void FlushCode(void* address, size_t size) {
    char* p = static_cast<char*>(address);
    __builtin___clear_cache(p, p + size);
}

bool ModuleBase(const void* address, uintptr_t* base) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fbase) return false;
    *base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    return true;
}

}  // namespace vorlan::mem
