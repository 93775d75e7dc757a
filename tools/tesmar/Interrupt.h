// The one place where a request to stop reaches the tool: Ctrl-C (SIGINT) and SIGTERM on POSIX
// systems, the console control events on Windows. The handler only sets a flag; the commands that
// run until stopped poll it, clear what they set up on the network, and exit with kExitInterrupted.
#pragma once

namespace tool {

// Installs the handlers; from then on a stop request is noted instead of ending the process.
void CatchInterrupt();
// Whether a stop was requested since CatchInterrupt.
bool Interrupted();

} // namespace tool
