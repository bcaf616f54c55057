// Shared between the two implementations of the platform seam; not for callers.
#pragma once

#include <string>
#include <vector>

namespace vorlan::platform {

// True (and the arguments) when a test replaced the command line.
bool CommandLineOverridden(std::vector<std::wstring>& out);
// True while a test makes RandomBytes fail.
bool RandomFailureSimulated();

}  // namespace vorlan::platform
