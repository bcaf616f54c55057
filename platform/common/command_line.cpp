// The tests' switches, shared by both implementations: the replaced command line and the failing
// random generator.
#include <atomic>
#include <mutex>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace vorlan::platform {
namespace {
std::mutex g_cmdline_lock;
std::vector<std::wstring> g_cmdline_override;
}  // namespace

void OverrideCommandLine(std::vector<std::wstring> arguments) {
    std::lock_guard lock(g_cmdline_lock);
    g_cmdline_override = std::move(arguments);
}

bool CommandLineOverridden(std::vector<std::wstring>& out) {
    std::lock_guard lock(g_cmdline_lock);
    if (g_cmdline_override.empty()) return false;
    out = g_cmdline_override;
    return true;
}

namespace {
std::atomic<bool> g_random_fails{false};
}  // namespace

void SimulateRandomFailure(bool fail) { g_random_fails.store(fail); }

bool RandomFailureSimulated() { return g_random_fails.load(); }

}  // namespace vorlan::platform
