// Tests that raise real hardware faults (to prove the guards catch them) skip themselves under
// AddressSanitizer, whose own handler takes the fault first.
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define VORLAN_SKIP_FAULTS() GTEST_SKIP() << "hardware faults and AddressSanitizer do not mix"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLAN_SKIP_FAULTS() GTEST_SKIP() << "hardware faults and AddressSanitizer do not mix"
#endif
#endif
#ifndef VORLAN_SKIP_FAULTS
#define VORLAN_SKIP_FAULTS() (void)0
#endif
