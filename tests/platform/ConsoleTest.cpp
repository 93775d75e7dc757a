// The console side of a command-line program: its arguments in UTF-8 and Ctrl-C as a request.
#include "support/HelperProcess.h"

#include <tesmar/platform/detail/Console.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#endif

using namespace tesmar::platform;

TESMAR_TEST_HELPER(EchoArguments) {
    // The arguments after the program and the helper flag, as ProgramArguments gives them.
    const std::vector<std::string> all = ProgramArguments(testsupport::HelperArgc(), testsupport::HelperArgv());
    std::string joined;
    for (std::size_t i = 2; i < all.size(); ++i)
        joined += "[" + all[i] + "]";
    testsupport::Report(joined);
    return 0;
}

// Arguments beyond ASCII arrive whole in UTF-8 (on Windows whatever the code page, through the
// wide command line), spaces and quotes included.
TEST(Console, ArgumentsArriveAsUtf8) {
    testsupport::HelperProcess child;
    const std::string euro = "\xE2\x82\xAC 5", umlaut = "M\xC3\xBC" "ller", quoted = "say \"hi\"";
    ASSERT_TRUE(child.StartHelper("EchoArguments", {euro, umlaut, quoted, ""}));
    EXPECT_EQ(child.ReadReport(), "[" + euro + "][" + umlaut + "][" + quoted + "][]");
}

#if !defined(_WIN32)
TEST(Console, CtrlCBecomesAStopRequest) {
    CatchStopRequests();
    EXPECT_FALSE(StopRequested());
    std::raise(SIGINT);
    EXPECT_TRUE(StopRequested()) << "the process goes on, with the request noted";
    CatchStopRequests();
    EXPECT_FALSE(StopRequested()) << "catching again clears it";
    std::raise(SIGTERM);
    EXPECT_TRUE(StopRequested());
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}
#endif
