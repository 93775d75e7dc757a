// The controls' inverse laws: the wanted display value back to the controller number and the
// 16-bit position, and that evaluation then shows the wanted value again.
#include "DevaluateProbe.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace devaltest;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ControlCase {
    const char* text;
    double value;
    int first;
    int result;
    int controller;      // kUntouched: nothing may be written
    int controllerValue; // kUntouched: nothing may be written
};
// Test listings show the case, not its bytes.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.text; }

const ControlCase kControlCases[] = {
    // Linear, default positions: the centre rule and both ends; beyond the range is the nearer end.
    {"LinearControl( 5, -10, 10 )", 0, 1, 1, 5, 32768},
    {"LinearControl( 5, -10, 10 )", 10, 1, 1, 5, 65535},
    {"LinearControl( 5, -10, 10 )", 12, 1, 1, 5, 65535},
    {"LinearControl( 5, -10, 10 )", -10, 1, 1, 5, 0},
    {"LinearControl( 5, -10, 10 )", -11, 1, 1, 5, 0},
    {"LinearControl( 5, -10, 10 )", 5, 1, 1, 5, 49151},
    {"LinearControl( 5, -10, 10 )", kInf, 1, 1, 5, 65535},
    {"LinearControl( 5, -10, 10 )", -kInf, 1, 1, 5, 0},
    // A mono control has no second controller.
    {"LinearControl( 5, -10, 10 )", 0, 0, 0, kUntouched, kUntouched},
    {"LogControl( 5, 20, 20000 )", 632.46, 0, 0, kUntouched, kUntouched},
    // The centre rule needs the default positions.
    {"LinearControl( 5, -10, 10, 0, 65534 )", 0, 1, 1, 5, 32767},
    // Crossed bounds always answer the minimum's position.
    {"LinearControl( 5, 10, -10 )", -10, 1, 1, 5, 0},
    {"LinearControl( 5, 10, -10 )", 10, 1, 1, 5, 0},
    // Own position ranges, either way round.
    {"LinearControl( 5, 0, 100, 1000, 2000 )", 50, 1, 1, 5, 1500},
    {"LinearControl( 5, 0, 100, 1000, 2000 )", 150, 1, 1, 5, 2000},
    {"LinearControl( 5, 0, 100, 1000, 2000 )", -1, 1, 1, 5, 1000},
    {"LinearControl( 5, 0, 100, 2000, 1000 )", 0, 1, 1, 5, 2000},
    {"LinearControl( 5, 0, 100, 2000, 1000 )", 25, 1, 1, 5, 1750},
    // Rounded, then limited to the whole positions of the range: an end between two positions
    // never rounds beyond itself.
    {"LinearControl( 5, 0, 100, 1000, 2000.75 )", 100, 1, 1, 5, 2000},
    {"LinearControl( 5, 0, 100, 1000.25, 2000 )", 0, 1, 1, 5, 1001},
    {"LinearControl( 5, 0, 100, 2000.75, 1000 )", 0, 1, 1, 5, 2000},
    // Equal bounds show one value everywhere: position low, instead of dividing by zero.
    {"LinearControl( 5, 3, 3, 1000, 2000 )", 3, 1, 1, 5, 1000},
    {"LinearControl( 5, 3, 3, 1000, 2000 )", 7, 1, 1, 5, 1000},
    {"LinearControl( 5, 3, 3 )", 3, 1, 1, 5, 0},
    // ... except 0 ... 0 at the default positions, which is symmetric and takes the centre rule.
    {"LinearControl( 5, 0, 0 )", 0, 1, 1, 5, 32768},
    // A wanted value that is not a number has no position.
    {"LinearControl( 5, -10, 10 )", kNaN, 1, 0, kUntouched, kUntouched},

    // Logarithmic: 632.46 Hz is the geometric middle of 20 ... 20000 Hz.
    {"LogControl( 5, 20, 20000 )", 632.46, 1, 1, 5, 32768},
    {"LogControl( 5, 20, 20000 )", 20, 1, 1, 5, 0},
    {"LogControl( 5, 20, 20000 )", 20000, 1, 1, 5, 65535},
    {"LogControl( 5, 20, 20000 )", 10, 1, 1, 5, 0},
    {"LogControl( 5, 20, 20000 )", 1e6, 1, 1, 5, 65535},
    {"LogControl( 5, 20, 20000 )", kInf, 1, 1, 5, 65535},
    {"LogControl( 5, 20, 20000 )", kNaN, 1, 0, kUntouched, kUntouched},
    // The logarithmic law ignores the position range, and so does its inverse.
    {"LogControl( 5, 20, 20000, 1000, 2000 )", 632.46, 1, 1, 5, 32768},
    {"LogControl( 5, 20, 20000, 1000, 2000 )", 20000, 1, 1, 5, 65535},
    // A minimum of 0 stands for 10^-3.65: below that, 0 and below, the low end.
    {"LogControl( 5, 0, 1 )", 0.0001, 1, 1, 5, 0},
    {"LogControl( 5, 0, 1 )", 0, 1, 1, 5, 0},
    {"LogControl( 5, 0, 1 )", -3, 1, 1, 5, 0},
    {"LogControl( 5, 0, 1 )", 1, 1, 1, 5, 65535},
    // Laws without a finite logarithm or with equal bounds answer the low end.
    {"LogControl( 5, -10, 100 )", 50, 1, 1, 5, 0},
    {"LogControl( 5, -10, 100 )", -5, 1, 1, 5, 0},
    {"LogControl( 5, 100, 100 )", 100, 1, 1, 5, 0},
    {"LogControl( 5, 20000, 20 )", 632.46, 1, 1, 5, 0},
    // An unbound control is answered (and written) but reports failure.
    {"LogControl( -1, 20, 20000 )", 632.46, 1, 0, -1, 32768},

    // Stereo: the first controller, or the second when the first argument says there is one.
    {"LinearControlStereo( 0, 5, 6, -10, 10 )", 0, 1, 1, 5, 32768},
    {"LinearControlStereo( 0, 5, 6, -10, 10 )", 0, 0, 0, kUntouched, kUntouched},
    {"LinearControlStereo( 1, 5, 6, -10, 10 )", 10, 0, 1, 6, 65535},
    {"LinearControlStereo( 1, 5, -1, -10, 10 )", 10, 0, 0, -1, 65535},
    {"LinearControlStereo( 1, 5, 6, 0, 100, 1000, 2000 )", 50, 0, 1, 6, 1500},
    {"LogControlStereo( 1, 5, 6, 20, 20000 )", 632.46, 0, 1, 6, 32768},
    {"LogControlStereo( 1, 5, 6, 20, 20000 )", 20000, 1, 1, 5, 65535},
    {"LogControlStereo( 0, 5, 6, 20, 20000 )", 632.46, 0, 0, kUntouched, kUntouched},
    {"LogControlStereo( 1, 5, 6, 0, 1, 1000, 2000 )", 0.0001, 1, 1, 5, 0},
};

class ControlInverse : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlInverse, ControllerAndValue) {
    const ControlCase& c = GetParam();
    Tree control = Parse(c.text);
    ASSERT_NE(control, nullptr);
    control->Evaluate();
    const Answer a = Solve(*control, 0, 0, 0, c.value, c.first);
    EXPECT_EQ(a.result, c.result);
    EXPECT_EQ(a.controller, c.controller);
    EXPECT_EQ(a.controllerValue, c.controllerValue);
}

INSTANTIATE_TEST_SUITE_P(FourControls, ControlInverse, ::testing::ValuesIn(kControlCases));

// The inverse answers what evaluation reads: a logarithmic control with its own position range
// still puts 632.46 Hz at 32768, where it shows 632.46 Hz again (not about 23.4 Hz).
TEST(ControlInverse, LogarithmicDragLandsWhereItWasDropped) {
    Tree control = Parse("LogControl( 5, 20, 20000, 1000, 2000 )");
    control->Evaluate();
    const Answer a = Solve(*control, 0, 0, 0, 632.46);
    ASSERT_EQ(a.result, 1);
    EXPECT_NEAR(ShowPosition(*control, 5, a.controllerValue), 632.46, 0.07);
}

// The controller number is the node's own: the host adds the offsets when it sends.
TEST(ControlInverse, OffsetsAreNotAdded) {
    Tree control = Parse("LinearControl( 5, -10, 10 )");
    control->SetGroupOffset(100);
    control->SetControllerOffset(1000);
    control->Evaluate();
    EXPECT_EQ(Solve(*control, 0, 0, 0, 10).controller, 5);
}

// Inverse and forward agree over the whole range of positions that the forward law reads:
// every position's display value goes back to that position (within one step), and a wanted
// value lands on a position whose neighbours show values either side of it.
struct SweepCase {
    const char* text;
    int controller;
    int low, high; // positions the forward law reads
};
// Test listings show the case, not its bytes.
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.text; }

const SweepCase kSweeps[] = {
    {"LinearControl( 1, -10, 10 )", 1, 0, 65535},
    {"LinearControl( 1, 0, 100, 1000, 2000 )", 1, 1000, 2000},
    {"LinearControl( 1, -20, 20, 65535, 0 )", 1, 0, 65535},
    {"LinearControlStereo( 1, 1, 2, -90, 12 )", 1, 0, 65535},
    {"LogControl( 1, 20, 20000 )", 1, 0, 65535},
    {"LogControl( 1, 20, 20000, 1000, 2000 )", 1, 0, 65535},
    {"LogControl( 1, 0, 1 )", 1, 0, 65535},
    {"LogControlStereo( 1, 1, 2, 0.1, 10 )", 1, 0, 65535},
};

class ControlSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(ControlSweep, PositionToValueAndBack) {
    const SweepCase& s = GetParam();
    Tree control = Parse(s.text);
    control->Evaluate();
    int worst = 0;
    for (int p = s.low; p <= s.high; ++p) {
        const double shown = ShowPosition(*control, s.controller, p);
        const Answer a = Solve(*control, 0, 0, 0, shown);
        ASSERT_EQ(a.result, 1) << "position " << p;
        worst = std::max(worst, std::abs(a.controllerValue - p));
        if (worst > 1)
            FAIL() << "position " << p << " shows " << shown << ", goes back to " << a.controllerValue;
    }
}

TEST_P(ControlSweep, ValueToPositionAndBack) {
    const SweepCase& s = GetParam();
    Tree control = Parse(s.text);
    control->Evaluate();
    const double atLow = ShowPosition(*control, s.controller, s.low);
    const double atHigh = ShowPosition(*control, s.controller, s.high);
    const bool logLaw = std::string(s.text).rfind("Log", 0) == 0;
    constexpr int kSteps = 4000;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps;
        const double wanted = logLaw ? atLow * std::pow(atHigh / atLow, t) : atLow + (atHigh - atLow) * t;
        const Answer a = Solve(*control, 0, 0, 0, wanted);
        ASSERT_EQ(a.result, 1);
        ASSERT_GE(a.controllerValue, std::min(s.low, s.high));
        ASSERT_LE(a.controllerValue, std::max(s.low, s.high));
        const int below = std::max(a.controllerValue - 1, std::min(s.low, s.high));
        const int above = std::min(a.controllerValue + 1, std::max(s.low, s.high));
        const double v1 = ShowPosition(*control, s.controller, below);
        const double v2 = ShowPosition(*control, s.controller, above);
        EXPECT_GE(wanted, std::min(v1, v2) - 1e-9 * std::abs(wanted)) << "wanted " << wanted;
        EXPECT_LE(wanted, std::max(v1, v2) + 1e-9 * std::abs(wanted)) << "wanted " << wanted;
    }
}

INSTANTIATE_TEST_SUITE_P(WholeRange, ControlSweep, ::testing::ValuesIn(kSweeps));

} // namespace
