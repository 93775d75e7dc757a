// Start-up of the operating system's socket support. POSIX needs none; a platform where
// it can fail reports it here and the library refuses to load.
#pragma once

namespace tesmar::platform {

bool StartSockets();
void StopSockets();

} // namespace tesmar::platform
