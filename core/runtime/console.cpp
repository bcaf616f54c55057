#include "core/runtime/console.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "core/runtime/guard.h"
#include "core/runtime/pe_image.h"
#include "core/runtime/scanner.h"
#include "foundation/log.h"

namespace vorlan {

const uint8_t kConsoleFunctionPrologue[17] = {0x40, 0x53, 0x48, 0x81, 0xEC, 0x40, 0x0C, 0x00, 0x00,
                                              0x48, 0x8B, 0xD9, 0x83, 0xFA, 0xFF, 0x0F, 0x85};

namespace {

std::atomic<uintptr_t> g_console{0};
std::atomic<bool> g_broken{false};  // a command faulted: off for the rest of the process
std::mutex g_queue_lock;
std::deque<std::string> g_queue;

using ConsoleFn = void(VORLAN_GAME_ABI*)(const char** cell, int32_t mode);

}  // namespace

uintptr_t ConsoleFunction() { return g_console.load(std::memory_order_acquire); }
void UseConsoleFunction(uintptr_t fn) {
    g_broken.store(false);
    g_console.store(fn, std::memory_order_release);
}

bool FindConsoleFunction() {
    if (ConsoleFunction()) return true;
    if (g_broken.load()) return false;
    const PeImage& img = GameImage();
    if (!img.base) return false;
    uintptr_t known = reinterpret_cast<uintptr_t>(img.base) + kConsoleFunctionKnownRva;
    uint8_t head[17];
    if (kConsoleFunctionKnownRva + sizeof head <= img.size &&
        SafeRead(reinterpret_cast<const void*>(known), head, sizeof head) &&
        std::memcmp(head, kConsoleFunctionPrologue, sizeof head) == 0) {
        UseConsoleFunction(known);
        return true;
    }
    Log("[console] niet op de bekende plek (game bijgewerkt?), zoeken...");
    Signature sig;
    sig.bytes.assign(kConsoleFunctionPrologue, kConsoleFunctionPrologue + sizeof kConsoleFunctionPrologue);
    sig.mask.assign(sizeof kConsoleFunctionPrologue, 0xFF);
    const uint8_t* first = nullptr;
    size_t count = CountSignature(img, sig, &first);
    if (count == 1) {
        Log("[console] gevonden op RVA 0x%llX", static_cast<unsigned long long>(first - img.base));
        UseConsoleFunction(reinterpret_cast<uintptr_t>(first));
        return true;
    }
    Log("[console] %d plekken gevonden die op de console-functie lijken, verwacht 1", static_cast<int>(count));
    Log("[console] console-functie niet gevonden - automatisch verbinden en jobs staan uit");
    return false;
}

bool RunConsoleCommand(const char* text) {
    uintptr_t fn = ConsoleFunction();
    if (!fn || !text) return false;
    struct Ctx {
        ConsoleFn fn;
        const char* cell;
    } c{reinterpret_cast<ConsoleFn>(fn), text};
    return RunGuarded(
        [](void* p) {
            auto* cc = static_cast<Ctx*>(p);
            cc->fn(&cc->cell, -1);
        },
        &c, false);
}

void QueueConsoleCommand(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_queue_lock);
    g_queue.push_back(text);
}

size_t ConsoleQueueSize() {
    std::lock_guard<std::mutex> lock(g_queue_lock);
    return g_queue.size();
}

void DrainConsoleQueue() {
    std::string cmd;
    {
        std::lock_guard<std::mutex> lock(g_queue_lock);
        if (g_queue.empty()) return;
        cmd = std::move(g_queue.front());
        g_queue.pop_front();
    }
    if (!ConsoleFunction()) {
        Log("[console] kan '%s' niet uitvoeren: functie niet gevonden", cmd.c_str());
        return;
    }
    Log("[console] uitvoeren: %s", cmd.c_str());
    if (!RunConsoleCommand(cmd.c_str())) {
        Log("[console] de console-functie viel om; staat verder uit");
        g_console.store(0);
        g_broken.store(true);  // a later FindConsoleFunction must not bring it back
    }
}

}  // namespace vorlan
