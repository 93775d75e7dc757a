// Line speeds as a plain number of bits per second, for rates that have no terminal speed code
// (14400, 56000, 128000, 256000). Linux only; where the terminal record takes any number these
// answer false and 0. GetRawSpeed gives 0 when the speed cannot be read.
#pragma once

namespace tesmar::platform {

bool SetRawSpeed(int fd, unsigned baud);
unsigned GetRawSpeed(int fd);

} // namespace tesmar::platform
