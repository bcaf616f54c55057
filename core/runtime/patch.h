// Changing the game's code and tables in place: atomic code patches, call-site redirection through
// a nearby page, and per-slot capture thunks on a vtable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlan {

// Writes n (1..8) bytes with one 64-bit compare-exchange when they lie in one aligned 8-byte word,
// else with one 128-bit compare-exchange when they lie in one aligned 16-byte block; refuses
// otherwise. True when the exchange found the bytes it had read (nobody changed them meanwhile).
bool PatchCodeAtomically(void* address, const void* bytes, size_t n);
// The same for up to 16 bytes inside one aligned 16-byte block (the hook engine's jumps).
bool PatchCodeBlockAtomically(void* address, const void* bytes, size_t n);

// A 4096-byte read-write page within +-0x70000000 of `site`; null when none is free.
void* NearPage(uintptr_t site);

struct CallSiteRedirect {
    uint8_t* site = nullptr;
    void* page = nullptr;
    uint8_t saved[8] = {};
    uint8_t saved_size = 0;
    uint8_t saved_offset = 0;
};

// `site` holds E8 rel32: it will call `target` through an absolute jump on a nearby page.
bool RedirectRelativeCall(uintptr_t site, const void* target, CallSiteRedirect* out);
// `site` holds FF 90 disp32 (call [reg + disp32]): it becomes FF 15 disp32, a call through the
// address of `target` stored on a nearby page.
bool RedirectIndirectCall(uintptr_t site, const void* target, CallSiteRedirect* out);
// A redirection that failed leaves `site` null in `out`; `page` is set when a page was found and
// the patch itself was refused, so that the caller can tell the two apart.

// Writes the saved bytes back; the page is kept.
bool RestoreCallSite(CallSiteRedirect* r);

// Slot capture thunks: every leading vtable entry that points into [textBegin, textEnd) (at most
// 256, at least 6) is replaced by a thunk that stores rcx and jumps to the old entry. Too few
// entries are logged as "<topic> vtable heeft maar %zu plekken" under the caller's topic.
bool InstallSlotCaptureThunksIn(const char* topic, uintptr_t vtable, uintptr_t textBegin, uintptr_t textEnd);
// The same for a vtable of the game (its .text section).
bool InstallSlotCaptureThunks(const char* topic, uintptr_t vtable);
void RemoveSlotCaptureThunks();
size_t SlotCaptureCount();
// The last `this` seen in slot i (0 when none yet).
uintptr_t SlotCaptureThis(size_t slot);

}  // namespace vorlan
