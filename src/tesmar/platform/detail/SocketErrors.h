// How the POSIX socket layer's errno values become the socket error codes of UdpSocket.h.
#pragma once

namespace tesmar::platform {

// The code for an errno value.
int MapSocketErrno(int err);

} // namespace tesmar::platform
