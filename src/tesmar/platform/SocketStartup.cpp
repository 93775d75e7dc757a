#include <tesmar/platform/detail/SocketStartup.h>

namespace tesmar::platform {

bool StartSockets() { return true; }
void StopSockets() {}

} // namespace tesmar::platform
