#include <tesmar/platform/detail/SocketStartup.h>

namespace tesmar::platform {

bool StartSockets() { return true; }
int SocketStartupError() { return 0; }
void StopSockets() {}

} // namespace tesmar::platform
