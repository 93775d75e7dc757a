// The tick arithmetic and the trace hook.
#include <tesmar/platform/Trace.h>
#include <tesmar/platform/detail/Clock.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tesmar::platform;

TEST(Clock, DeadlinesSurviveTheWrapOfTheTick) {
    struct Case {
        std::uint32_t now, deadline;
        bool reached;
    } cases[] = {
        {100, 0, true},                                                     // no deadline
        {100, 100, true},       {99, 100, false}, {0xFFFFFFF0u, 10, false}, // deadline beyond the wrap
        {5, 0xFFFFFFF0u, true},                                             // now beyond the wrap
        {0x80000000u, 1, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TickReached(c.now, c.deadline), c.reached) << c.now << " " << c.deadline;
    EXPECT_EQ(DeadlineAfter(0xFFFFFFFFu, 1), 1u) << "a deadline never reads as none";
    EXPECT_EQ(DeadlineAfter(10, 5), 15u);
}

TEST(Clock, SleepLastsAtLeastTheAskedTime) {
    const std::uint32_t start = GetTickMs();
    SleepMs(20);
    EXPECT_GE(GetTickMs() - start, 20u);
}

namespace {
struct Captured {
    TraceKind kind;
    std::string title, text;
};
void Capture(TraceKind kind, std::string_view title, std::string_view text, void* context) {
    static_cast<std::vector<Captured>*>(context)->push_back({kind, std::string(title), std::string(text)});
}
} // namespace

TEST(Trace, HookReceivesLinesAndCanBeRestored) {
    std::vector<Captured> lines;
    SetTraceHook(Capture, &lines);
    Trace(TraceKind::Debug, "Debug", "one");
    Trace(TraceKind::Diagnostic, "", "two");
    SetTraceHook(nullptr, nullptr);
    Trace(TraceKind::Diagnostic, "", "dropped by the default hook");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].kind, TraceKind::Debug);
    EXPECT_EQ(lines[0].title, "Debug");
    EXPECT_EQ(lines[1].text, "two");
}
