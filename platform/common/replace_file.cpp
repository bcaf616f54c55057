#include "platform/platform.h"

namespace vorlan::platform {

std::filesystem::path ReplacementPath(const std::filesystem::path& file) {
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    return tmp;
}

}  // namespace vorlan::platform
