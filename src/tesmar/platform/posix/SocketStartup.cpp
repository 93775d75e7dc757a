#include <tesmar/platform/detail/SocketStartup.h>

namespace tesmar::platform {

// Sockets need no start-up here.
int StartSystemSockets() { return 0; }
void StopSystemSockets() {}

} // namespace tesmar::platform
