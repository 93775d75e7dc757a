// What the namespace tests share: where the fixture script and the host program are, and the
// child process whose standard output the test reads.
#pragma once

#include "support/ChildProcess.h"

#include <string>
#include <vector>

namespace netns {

#if defined(TESMAR_NETHOST) && defined(TESMAR_NETNS_SCRIPT)
inline constexpr const char* kHostProgram = TESMAR_NETHOST;
inline constexpr const char* kScript = TESMAR_NETNS_SCRIPT;
#else
inline constexpr const char* kHostProgram = nullptr;
inline constexpr const char* kScript = nullptr;
#endif

// The fixture script's exit code for "namespaces are not available here".
inline constexpr int kSkipCode = 77;

using Process = testsupport::ChildProcess;

// Runs the fixture script with `args` to its end; its exit status.
inline int Script(std::vector<std::string> args) {
    if (!kScript) return -1;
    args.insert(args.begin(), {"/bin/bash", kScript});
    Process p(args);
    int status = -1;
    p.ReadAll(30000, status);
    return status;
}

} // namespace netns
