// The terminal side of the serial line: how the line settings become a POSIX terminal record.
// Only the serial port and its tests use it; hosts set lines through CSerialPort.
#pragma once

#include <tesmar/platform/SerialPort.h>

struct termios;

namespace tesmar::platform {

// Puts the line settings into a terminal record: raw bytes both ways (no echo, no line editing,
// no character translation, no software flow control), receiver on, modem status ignored, no
// hardware flow control, no input parity checking. Parity is generated on output only, as on
// the lines these units speak; mark and space parity need CMSPAR (where the system lacks it they
// send no parity). 1.5 stop bits exist only with 5 data bits; here it gives two stop bits, which
// a receiver set to 1.5 reads just as well. False when the baud rate has no terminal code (the
// caller then sets it with SetRawSpeed); the other fields are set in any case.
bool ApplyLineSettings(termios& t, const SerialLineSettings& settings);

} // namespace tesmar::platform
