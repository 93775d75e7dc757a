// The shelving equalisers: the matched shelves are their catalogue sections and reach their
// levels at the ends of the band; the analog shelves follow the shelf filter of the slope S at
// the pre-warped grid.
#include "FilterNodeTest.h"

#include <tesmar/response/detail/MatchedDesign.h>

#include <complex>

using namespace filternodes;
using namespace testfilters;
using namespace tesmar::response;

namespace {

// |H| in dB of the analog shelf with Q, A = 10^(gain / 40), at s = j r:
//   high: A (A s^2 + (sqrt A / Q) s + 1) / (s^2 + (sqrt A / Q) s + A)
//   low:  A (s^2 + (sqrt A / Q) s + A) / (A s^2 + (sqrt A / Q) s + 1)
double AnalogShelfDb(bool high, double gain, double Q, double r) {
    const double A = std::pow(10.0, Parsed(gain) / 40);
    const std::complex<double> s(0.0, r);
    const std::complex<double> m = std::sqrt(A) / Q * s;
    const std::complex<double> h =
        high ? A * (A * s * s + m + 1.0) / (s * s + m + A) : A * (s * s + m + A) / (A * s * s + m + 1.0);
    return Db(std::abs(h));
}

// The Q a shelf slope S stands for: 1 / Q^2 = (A + 1/A) (1/S - 1) + 2.
double ShelfQ(double gain, double S) {
    const double A = std::pow(10.0, Parsed(gain) / 40);
    S = Parsed(S);
    return 1.0 / std::sqrt((A + 1 / A) * (1 / S - 1) + 2);
}

} // namespace

// Each matched shelf node is one catalogue shelf at Q 1.
TEST(MatchedShelfResponse, CurveIsTheShelfSection) {
    const struct {
        const char* keyword;
        int shape;
    } classes[] = {{"HighShelf", SHELF_HIGH}, {"LowShelf", SHELF_LOW}, {"CDHorn", SHELF_HORN}};
    for (const auto& c : classes) {
        for (double gain : {12.0, -6.0, 16.0, 0.0}) {
            Tree tree = Drawn(Cat(c.keyword, "(", Args({2000, gain}), ")"));
            const structFilterSection s[] = {DesignMatchedShelf(c.shape, 2000, gain, 1, true)};
            ExpectCurve(
                *tree, [&](int i) { return SectionsDb(s, i); }, 1e-9, Cat(c.keyword, " ", gain));
        }
    }
}

// High shelves go from 0 dB at DC to the gain at the top, low shelves the other way; a gain
// of 0 is flat. The horn shelf is the high shelf up to 10 dB and damps more above.
TEST(MatchedShelfResponse, LevelsAtTheEndsOfTheBand) {
    const int top = GridIndexOf(20000);
    Tree high = Drawn("HighShelf(2000,12)");
    EXPECT_NEAR(Y(*high, 0), 0.0, 0.01);
    EXPECT_NEAR(Y(*high, top), 12.0, 0.2);
    Tree low = Drawn("LowShelf(2000,12)");
    EXPECT_NEAR(Y(*low, 0), 12.0, 0.01);
    EXPECT_NEAR(Y(*low, top), 0.0, 0.2);
    Tree cut = Drawn("LowShelf(200,-9)");
    EXPECT_NEAR(Y(*cut, 0), -9.0, 0.05);
    for (const char* text : {"HighShelf(500,0)", "LowShelf(500,0)", "CDHorn(500,0)"}) {
        Tree flat = Drawn(text);
        ExpectCurve(
            *flat, [](int) { return 0.0; }, 1e-5, text);
    }
    Tree horn = Drawn("CDHorn(3000,8)");
    Tree shelf = Drawn("HighShelf(3000,8)");
    ExpectSameCurve(*horn, *shelf, 1e-9, "horn below 10 dB");
    // Above 10 dB the horn shelf is damped more (a lower Q): it rises more gently than the plain
    // shelf above its corner (at the corner itself every shelf is at half its gain).
    Tree steepHorn = Drawn("CDHorn(3000,16)");
    Tree steepShelf = Drawn("HighShelf(3000,16)");
    EXPECT_LT(Y(*steepHorn, GridIndexOf(8000)) - Y(*steepShelf, GridIndexOf(8000)), -0.5);
}

TEST(AnalogShelfResponse, ShelfFilterOfTheSlopeAtThePrewarpedGrid) {
    const struct {
        double f, gain, S;
    } cases[] = {{1000, 6, 1}, {200, -9, 0.5}, {5000, 12, 2}, {15000, 3, 1}, {40, -15, 0.3}, {8000, 0.5, 1}};
    for (const auto& c : cases) {
        for (bool high : {true, false}) {
            Tree tree =
                Drawn(std::string(high ? "HighShelf1(" : "LowShelf1(") + Args({c.f, c.gain, c.S}) + ")");
            const double Q = ShelfQ(c.gain, c.S);
            ExpectCurve(
                *tree,
                [&](int i) {
                    return AnalogShelfDb(high, c.gain, Q, Prewarped(GridFrequency(i)) / Prewarped(c.f));
                },
                1e-9, (high ? "high " : "low ") + Args({c.f, c.gain, c.S}));
        }
    }
    // Half the gain at the corner; the full gain at the shelf's end, 0 dB at the other.
    Tree high = Drawn("HighShelf1(1000,10,1)");
    EXPECT_NEAR(Y(*high, GridIndexOf(1000)), 5.0, 1e-12);
    EXPECT_NEAR(Y(*high, 0), 0.0, 0.01);
    EXPECT_NEAR(Y(*high, kResponseGridPoints - 1), 10.0, 1e-9);
    Tree low = Drawn("LowShelf1(1000,10,1)");
    EXPECT_NEAR(Y(*low, 0), 10.0, 0.01);
    EXPECT_NEAR(Y(*low, kResponseGridPoints - 1), 0.0, 1e-9);
}

// Slopes without a real Q: beyond the steepest shelf (A = 2, S > 5) the shelf is drawn at Q
// 1000; at or below 0 it is the widest shelf, Q 0.0001, half the gain across the band.
TEST(AnalogShelfResponse, SlopesWithoutARealQ) {
    const double gain = 40 * std::log10(2.0); // A = 2
    const std::string g = std::to_string(gain);
    for (bool high : {true, false}) {
        const std::string kw = high ? "HighShelf1(1000," : "LowShelf1(1000,";
        Tree steep = Drawn(kw + g + ",6)");
        ExpectCurve(
            *steep,
            [&](int i) {
                return AnalogShelfDb(high, gain, 1000, Prewarped(GridFrequency(i)) / Prewarped(1000));
            },
            1e-6, kw + "S 6");
        Tree widest = Drawn(kw + g + ",0.0000000001)");
        for (const char* S : {"0", "-1", "Ln(-1)"}) {
            Tree tree = Drawn(Cat(kw, g, ",", S, ")"));
            ExpectSameCurve(*tree, *widest, 0.0, kw + S);
        }
        ExpectCurve(
            *widest,
            [&](int i) {
                return AnalogShelfDb(high, gain, 0.0001, Prewarped(GridFrequency(i)) / Prewarped(1000));
            },
            1e-6, kw + "S 0");
    }
}

// A corner outside 1 Hz ... 24000 Hz draws as the nearest limit.
TEST(AnalogShelfResponse, CornerOutsideItsRange) {
    for (const char* kw : {"HighShelf1", "LowShelf1"}) {
        const std::string k = kw;
        Tree top = Drawn(k + "(24000,6,1)");
        for (const char* f : {"24000.5", "30000", "Power(10,300)"}) {
            Tree tree = Drawn(k + "(" + f + ",6,1)");
            ExpectSameCurve(*tree, *top, 0.0, k + " " + f);
        }
        Tree bottom = Drawn(k + "(1,6,1)");
        for (const char* f : {"0", "-500", "Ln(-1)"}) {
            Tree tree = Drawn(k + "(" + f + ",6,1)");
            ExpectSameCurve(*tree, *bottom, 0.0, k + " " + f);
        }
    }
}
