// Processes for the tests that need a second program on the machine (instance registration,
// ports held by someone else): the test program starts itself again as a helper, which does
// its part, reports one line on its standard output and then keeps what it holds until the
// test kills it, or until the test program ends (its standard input closes).
//
// A helper is a function registered with TESMAR_TEST_HELPER(Name); the child runs it instead
// of the tests. Helpers are the same on every platform: fork and exec here, CreateProcess on
// Windows.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

using HelperFunction = int (*)(const std::vector<std::string>& args);

struct HelperRegistration {
    HelperRegistration(const char* name, HelperFunction function);
};

#define TESMAR_TEST_HELPER(name)                                                                     \
    static int name##Helper(const std::vector<std::string>& args);                                   \
    static const ::testsupport::HelperRegistration name##Registration(#name, &name##Helper);         \
    static int name##Helper([[maybe_unused]] const std::vector<std::string>& args)

inline constexpr int kNotAHelper = -1000;
// The child side: runs the helper named on the command line and returns its exit code, or
// kNotAHelper for a normal test run.
int RunHelperIfAsked(int argc, char** argv);

// Helper side: main's own argc and argv (the helper's arguments follow the helper flag).
int HelperArgc();
char** HelperArgv();
// Helper side: the one line the parent waits for, then holding on until killed or orphaned.
void Report(const std::string& line);
void HoldUntilKilled();

class HelperProcess {
public:
    HelperProcess() = default;
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Starts this test program as the helper `name` with `args`; false when it cannot start.
    bool StartHelper(const std::string& name, const std::vector<std::string>& args = {});
    // The helper's report line (empty when it ended without one).
    std::string ReadReport();
    // Ends the helper at once, the way a crash would, and waits for it.
    void Kill();
    bool Running() const;

private:
    // Bytes of the helper's standard output; 0 at its end.
    long ReadSome(char* buffer, unsigned long size);

    struct Native;
    Native* m_Native = nullptr;
    std::string m_Buffer;
};

} // namespace testsupport
