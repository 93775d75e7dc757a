#include "Interrupt.h"

#include <tesmar/platform/detail/Console.h>

namespace tool {

// The system's part (signals, or the console control handler on Windows) is the platform's.
void CatchInterrupt() { tesmar::platform::CatchStopRequests(); }

bool Interrupted() { return tesmar::platform::StopRequested(); }

} // namespace tool
