#include <cstdint>
extern "C" {
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
int32_t scs_telemetry_init(uint32_t, const void*) { return -1; }
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
void scs_telemetry_shutdown() {}
}
