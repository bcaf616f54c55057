#include "core/runtime/hook_threads.h"

namespace vorlan::hook_threads {

void FreezeOthers(Frozen*) {}
void MoveIps(Frozen*, uintptr_t (*)(uintptr_t, void*), void*) {}
void Thaw(Frozen*) {}

}  // namespace vorlan::hook_threads
