#include <tesmar/platform/detail/Interfaces.h>

namespace tesmar::platform {

std::vector<InterfaceAddress> ListIPv4Interfaces() {
    std::vector<InterfaceAddress> out;
    std::string error;
    ListIPv4Interfaces(out, error);
    return out;
}

} // namespace tesmar::platform
