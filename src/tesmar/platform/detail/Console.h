// What a command-line program needs from its console, the same on every platform: a Ctrl-C
// that asks the program to stop (instead of ending it mid-packet), and its arguments as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace tesmar::platform {

// From now on Ctrl-C asks the program to stop instead of ending it, and so do SIGTERM (POSIX)
// and Ctrl-Break or closing the console window (Windows). Clears an earlier request.
void CatchStopRequests();
// True once a stop has been asked for since CatchStopRequests.
bool StopRequested();
// The program's arguments in UTF-8, whatever the system's code page: on Windows they are taken
// from the wide command line, elsewhere they are argv as given. Output to a Windows console is
// switched to UTF-8 as well.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// Standard output and error pass bytes as written: on Windows not in the text mode that turns
// every LF into CR LF (so that what the program writes, a CSV's CR LF included, comes out as it
// is); elsewhere they already do.
void WriteOutputAsBytes();

} // namespace tesmar::platform
