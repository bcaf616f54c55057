// Stopping the other threads of the process while the hook engine rewrites code (Windows), so that
// none of them runs a half-written instruction or sits inside the bytes being replaced. POSIX
// (native tests) keeps them running: the engine's writes are single compare-exchanges there.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan::hook_threads {

struct Frozen {
    std::vector<void*> handles;
};

void FreezeOthers(Frozen* f);
// For every frozen thread: ip = move(ip, ctx); a changed value is written back.
void MoveIps(Frozen* f, uintptr_t (*move)(uintptr_t ip, void* ctx), void* ctx);
void Thaw(Frozen* f);

}  // namespace vorlan::hook_threads
