// The two entry points the game looks up by name in the plug-in.
#include <cstdint>

#include "telemetry/plugin.h"

#if defined(_WIN32)
#define VORLAN_EXPORT __declspec(dllexport)
#else
#define VORLAN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

VORLAN_EXPORT int32_t scs_telemetry_init(uint32_t version, const vorlan::scs::InitParams* params) {
    try {
        return vorlan::telemetry::Initialize(version, params);
    } catch (...) {
        return vorlan::scs::kGenericError;  // nothing may unwind into the game
    }
}

VORLAN_EXPORT void scs_telemetry_shutdown() {
    try {
        vorlan::telemetry::Shutdown();
    } catch (...) {}
}

}  // extern "C"
