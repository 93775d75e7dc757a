#include <tesmar/platform/UdpSocket.h>

namespace tesmar::platform {

unsigned CUdpSocket::GetBoundPort() {
    std::uint32_t address = 0;
    unsigned port = 0;
    return GetSockName(address, port) ? port : 0;
}

} // namespace tesmar::platform
