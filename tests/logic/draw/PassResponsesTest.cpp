// The pass filters' curves against their analog prototypes: the high-pass families below a
// few kHz (where a matched design follows its prototype closely), the pre-warped low-pass at
// the frequencies its sections are matched at, the slope conversions, the band-pass parts,
// the rumble filter and the all-pass phase.
#include "FilterNodeTest.h"

#include <tesmar/logic/draw/detail/FilterGraph.h>

#include <algorithm>
#include <complex>
#include <functional>
#include <limits>

using namespace filternodes;
using namespace testfilters;
using namespace tesmar::response;
using namespace tesmar::logic::draw;

namespace {

// Matched high-pass designs follow the prototype within a few thousandths of a dB up to here,
// deep in the stop band within a few thousandths of the level (single-precision poles).
constexpr double kPrototypeRangeHz = 2000.0;
double PrototypeTolDb(double db) { return std::max(0.01, 0.002 * std::fabs(db)); }
constexpr double kMatchTolDb = 1e-4;

void ExpectPrototype(const CLogic& node, const std::function<double(double)>& prototypeDb,
                     const std::string& what) {
    const structLogicGraphCurve& c = Curve(node, 0);
    ASSERT_EQ(c.points, kResponseGridPoints) << what;
    for (int i = 0; i < c.points && GridFrequency(i) <= kPrototypeRangeHz; ++i)
        ASSERT_NEAR(c.data[i].y, prototypeDb(GridFrequency(i)), PrototypeTolDb(prototypeDb(GridFrequency(i))))
            << what << " at " << GridFrequency(i) << " Hz";
}

// The corner as the node hands it to the catalogue (single precision).
double AsSingle(double v) { return static_cast<float>(v); }

} // namespace

// Order from the slope index, Q from the family tables times the Q factor, Bessel corners
// moved by their frequency factor, the gain on top.
TEST(HighpassResponse, FamiliesFollowTheirAnalogPrototypes) {
    const struct {
        const char* text;
        std::function<double(double)> db;
    } cases[] = {
        {"Highpass1(100,0,1,0,0)", [](double f) { return Db(AnalogHighpass1(f / 100)); }},
        {"Highpass1(100,0,1,1,0)", [](double f) { return Db(AnalogHighpass2(f / 100, 0.707107)); }},
        {"Highpass1(100,0,1,2,0)",
         [](double f) { return Db(AnalogHighpass2(f / 100, 1.0)) + Db(AnalogHighpass1(f / 100)); }},
        {"Highpass1(100,0,1,3,0)",
         [](double f) {
             return Db(AnalogHighpass2(f / 100, 1.3065)) + Db(AnalogHighpass2(f / 100, 0.5412));
         }},
        {"Highpass1(60,0,1,7,0)",
         [](double f) {
             double y = 0;
             for (double Q : {2.509, 0.90009, 0.6013, 0.5096})
                 y += Db(AnalogHighpass2(f / 60, Q));
             return y;
         }},
        // Linkwitz-Riley of odd index 2 (order 3) is raised to order 4.
        {"Highpass1(100,0,1,2,2)", [](double f) { return 2 * Db(AnalogHighpass2(f / 100, 0.707107)); }},
        {"Highpass1(100,0,1,1,1)", [](double f) { return Db(AnalogHighpass2(f * 1.24 / 100, 0.5773672)); }},
        {"Highpass1(200,0,1,2,1)",
         [](double f) {
             return Db(AnalogHighpass2(f * 1.4574 / 200, 0.691085)) + Db(AnalogHighpass1(f * 1.327 / 200));
         }},
        // The family argument is rounded: 1.6 is Linkwitz-Riley.
        {"Highpass1(100,0,1,3,1.6)", [](double f) { return 2 * Db(AnalogHighpass2(f / 100, 0.707107)); }},
        {"Highpass1(100,0,2,1,0)", [](double f) { return Db(AnalogHighpass2(f / 100, 1.414214)); }},
        {"Highpass1(100,-6,1,1,0)", [](double f) { return Db(AnalogHighpass2(f / 100, 0.707107)) - 6; }},
    };
    for (const auto& c : cases) {
        Tree tree = Drawn(c.text);
        ExpectPrototype(*tree, c.db, c.text);
    }
}

// The exact sections behind a high-pass: the plain corner, the table Q times the factor, the
// gain on the first section's numerator, bypass sections for the rest.
TEST(HighpassResponse, CurveIsTheSumOfItsMatchedSections) {
    Tree tree = Drawn("Highpass1(150,3,1.5,3,0)");
    structFilterSection s[] = {DesignMatchedBiquad(150, 1.3065f * 1.5, MATCHED_HIGHPASS),
                               DesignMatchedBiquad(150, 0.5412f * 1.5, MATCHED_HIGHPASS)};
    ExpectCurve(
        *tree, [&](int i) { return SectionsDb(s, i) + 3.0; }, 1e-9);
}

// The low-pass corner is pre-warped; its sections are matched to the prototype at that
// corner at 8 and 16 kHz, which lie on the grid.
TEST(LowpassResponse, PrewarpedCornerMatchesThePrototypeAt8And16kHz) {
    const struct {
        const char* text;
        std::function<double(double)> db; // given the frequency over the pre-warped corner
        double corner;
    } cases[] = {
        {"Lowpass1(4000,0,1,1,0)", [](double W) { return Db(AnalogLowpass2(W, 0.707107f)); }, 4000},
        {"Lowpass1(3000,0,1,3,0)",
         [](double W) { return Db(AnalogLowpass2(W, 1.3065f)) + Db(AnalogLowpass2(W, 0.5412f)); }, 3000},
        {"Lowpass1(3000,0,0.5,1,0)", [](double W) { return Db(AnalogLowpass2(W, 0.707107f * 0.5)); }, 3000},
        {"Lowpass1(2000,-3,1,5,2)",
         [](double W) { return 2 * Db(AnalogLowpass2(W, 1.0)) + Db(AnalogLowpass2(W, 0.5)) - 3; }, 2000},
    };
    for (const auto& c : cases) {
        Tree tree = Drawn(c.text);
        const double fw = AsSingle(Prewarped(c.corner));
        for (double f : {8000.0, 16000.0})
            EXPECT_NEAR(Y(*tree, GridIndexOf(f)), c.db(f / fw), kMatchTolDb) << c.text << " at " << f;
        // A low-pass passes DC at its gain.
        EXPECT_NEAR(Y(*tree, 0), c.db(15 / fw), 0.01) << c.text;
    }
    // A Bessel corner moves by its factor after the pre-warp.
    Tree bessel = Drawn("Lowpass1(2000,0,1,1,1)");
    const double fw = AsSingle(Prewarped(2000)) * 1.24;
    for (double f : {8000.0, 16000.0})
        EXPECT_NEAR(Y(*bessel, GridIndexOf(f)), Db(AnalogLowpass2(f / fw, 0.5773672f)), kMatchTolDb);
}

// The low-pass Q factor is held within 0.0001 ... 1000; the high-pass one is not.
TEST(LowpassResponse, QFactorIsLimited) {
    Tree low = Drawn("Lowpass1(1000,0,0,1,0)");
    Tree lowest = Drawn("Lowpass1(1000,0,0.0001,1,0)");
    ExpectSameCurve(*low, *lowest, 0.0, "Q factor 0");
    Tree high = Drawn("Lowpass1(1000,0,5000,1,0)");
    Tree highest = Drawn("Lowpass1(1000,0,1000,1,0)");
    ExpectSameCurve(*high, *highest, 0.0, "Q factor 5000");
    Tree hp = Drawn("Highpass1(1000,0,5000,1,0)");
    Tree hpLimited = Drawn("Highpass1(1000,0,1000,1,0)");
    const int corner = GridIndexOf(1000);
    EXPECT_GT(Y(*hp, corner) - Y(*hpLimited, corner), 10.0);
}

// The low-pass node holds its Q factor at 0.0001 at least, but the section Q is that times the
// family's table Q (0.707107 for the second-order Butterworth), 7.07e-5, and is designed as it
// is: the curve is that prototype's, exactly where the section is matched (8 and 16 kHz) and
// within the single-precision poles' few hundredths of a dB below that (a section Q raised to
// 0.0001 would draw 3 dB high).
TEST(LowpassResponse, SmallestQFactorTimesTableQIsDesignedAsItIs) {
    Tree low = Drawn("Lowpass1(1000,0,0,1,0)");
    const double Q = static_cast<double>(0.707107f) * static_cast<double>(0.0001f);
    const double corner = static_cast<float>(Prewarped(1000));
    for (double fm : {8000.0, 16000.0})
        EXPECT_NEAR(Y(*low, GridIndexOf(fm)), Db(AnalogLowpass2(fm / corner, Q)), 1e-3) << fm;
    for (int i = 0; GridFrequency(i) <= 16000.0; ++i)
        ASSERT_NEAR(Y(*low, i), Db(AnalogLowpass2(GridFrequency(i) / corner, Q)), 0.05) << GridFrequency(i);
}

// Mend: prewarp(f) turns negative above 24 kHz, which would design a 1 Hz low-pass. The corner
// is held at 24 kHz at most first; the family then holds every section at 24 kHz too, so a
// corner near, at or past the Nyquist frequency draws an open filter over the audio band.
TEST(LowpassResponse, CornerAtOrPastNyquistDrawsTheHighestCorner) {
    Tree top = Drawn("Lowpass1(23999,0,1,3,0)");
    for (const char* text : {"Lowpass1(24000,0,1,3,0)", "Lowpass1(30000,0,1,3,0)", "Lowpass1(47000,0,1,3,0)",
                             "Lowpass1(Power(10,300),0,1,3,0)"}) {
        Tree tree = Drawn(text);
        ExpectSameCurve(*tree, *top, 0.0, text);
        EXPECT_NEAR(Y(*tree, GridIndexOf(1000)), 0.0, 0.01) << text;
    }
    // At the bottom the corner is 1 Hz, for 0 and negative corners alike.
    Tree one = Drawn("Lowpass1(1,0,1,1,0)");
    for (const char* text : {"Lowpass1(0,0,1,1,0)", "Lowpass1(-30000,0,1,1,0)", "Lowpass1(Ln(-1),0,1,1,0)"}) {
        Tree tree = Drawn(text);
        ExpectSameCurve(*tree, *one, 0.0, text);
    }
}

// dB per octave to slope index: rounded value / 6 (truncating) - 1, within 0 ... 7.
TEST(SlopeConversion, DecibelsPerOctaveToSlopeIndex) {
    const struct {
        double dbPerOctave;
        int index;
    } cases[] = {
        {6, 0},
        {12, 1},
        {18, 2},
        {24, 3},
        {30, 4},
        {36, 5},
        {42, 6},
        {48, 7},
        {60, 7},
        {3, 0},
        {0, 0},
        {-12, 0},
        {11.4, 0},
        {11.5, 1},
        {23.49, 2},
        {1e12, 7},
        {-1e12, 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tesmar::logic::draw::SlopeIndexOfDbPerOctave(c.dbPerOctave), c.index) << c.dbPerOctave;
}

// The converting classes draw what their base class draws with the converted index, which
// they store back as the argument value.
TEST(SlopeConversion, ConvertingClassesDrawTheirBaseClassAtTheIndex) {
    const struct {
        int dbPerOctave, index;
    } slopes[] = {{6, 0}, {12, 1}, {18, 2}, {24, 3}, {36, 5}, {48, 7}, {60, 7}, {3, 0}};
    for (const auto& s : slopes) {
        const std::string db = std::to_string(s.dbPerOctave), ix = std::to_string(s.index);
        const struct {
            std::string converting, base;
            std::vector<int> slots;
        } pairs[] = {
            {"Highpass(120,-2,1," + db + ",0)", "Highpass1(120,-2,1," + ix + ",0)", {3}},
            {"Lowpass(3000,1,1," + db + ",1)", "Lowpass1(3000,1,1," + ix + ",1)", {3}},
            {"ProgBandpass(0,80,1," + db + ",0,6000,1," + db + ",2)",
             "ProgBandpass1(0,80,1," + ix + ",0,6000,1," + ix + ",2)",
             {3, 7}},
        };
        for (const auto& p : pairs) {
            Tree converting = Drawn(p.converting);
            Tree base = Drawn(p.base);
            ExpectSameCurve(*converting, *base, 0.0, p.converting);
            for (int slot : p.slots)
                EXPECT_EQ(converting->m_ArgValue[slot], s.index) << p.converting << " slot " << slot;
        }
    }
}

// The band-pass: the high-pass part (slots 0 to 4) carries the gain; the low-pass part
// (slots 5 to 8) is added at 0 dB with its corner as given, not pre-warped.
TEST(BandpassResponse, HighAndLowParts) {
    Tree both = Drawn("ProgBandpass1(-5,100,1,1,0,2000,1,1,0)");
    Tree high = Drawn("Highpass1(100,-5,1,1,0)");
    for (double f : {8000.0, 16000.0}) {
        const int i = GridIndexOf(f);
        EXPECT_NEAR(Y(*both, i) - Y(*high, i), Db(AnalogLowpass2(f / 2000, 0.707107f)), kMatchTolDb) << f;
    }
    ExpectPrototype(
        *both,
        [](double f) {
            return Db(AnalogHighpass2(f / 100, 0.707107)) - 5 + Db(AnalogLowpass2(f / 2000, 0.707107));
        },
        "both parts");

    // Slots 5 to 8 empty: the high-pass part alone.
    Tree highOnly(N("ProgBandpass1", {Num(-5), Num(100), Num(1), Num(1), Num(0)}));
    Draw(*highOnly);
    ExpectSameCurve(*highOnly, *high, 0.0, "high-pass part only");

    // Slots 1 to 4 empty: the low-pass part alone, without the gain.
    Tree lowOnly(
        N("ProgBandpass1", {Num(-5), nullptr, nullptr, nullptr, nullptr, Num(2000), Num(1), Num(1), Num(0)}));
    Draw(*lowOnly);
    ExpectCurve(
        *lowOnly, [&](int i) { return Y(*both, i) - Y(*high, i); }, 1e-9, "low-pass part only");

    // Without slot 0 neither part draws.
    Tree noGain(
        N("ProgBandpass1", {nullptr, Num(100), Num(1), Num(1), Num(0), Num(2000), Num(1), Num(1), Num(0)}));
    Draw(*noGain);
    ExpectFlatCurve(*noGain);
}

// A third-order Butterworth high-pass: a Q 1 pair and a real pole at the corner.
TEST(RumbleResponse, ThirdOrderButterworthHighpass) {
    for (double f : {20.0, 40.0, 100.0}) {
        Tree tree = Drawn(Cat("Rumble(", f, ")"));
        ExpectPrototype(
            *tree, [f](double x) { return Db(AnalogHighpass2(x / f, 1.0)) + Db(AnalogHighpass1(x / f)); },
            Cat("Rumble ", f));
        EXPECT_NEAR(Y(*tree, kResponseGridPoints - 1), 0.0, 0.001);
    }
}

// Phase in degrees of the analog all-pass at the pre-warped grid, from its complex transfer
// function: (1 - s) / (1 + s) first order, (s^2 - s/Q + 1) / (s^2 + s/Q + 1) second order,
// for any Q but 0: negative, below 0.0001 and above 100000 included.
TEST(AllpassResponse, PhaseOfTheAnalogAllpass) {
    const auto phase = [](double f0, double Q, bool first, int i) {
        const std::complex<double> s(0.0, Prewarped(GridFrequency(i)) / Prewarped(f0));
        const std::complex<double> h =
            first ? (1.0 - s) / (1.0 + s) : (s * s - s / Q + 1.0) / (s * s + s / Q + 1.0);
        return std::arg(h) * 180.0 / kPi;
    };
    // Angles compared on the circle: the second order passes +-180 at its own frequency.
    const auto expectPhase = [](const CLogic& node, const std::function<double(int)>& ref,
                                const std::string& what) {
        for (int i = 0; i < kResponseGridPoints; ++i) {
            double d = std::fmod(Y(node, i) - ref(i), 360.0);
            d = d > 180 ? d - 360 : (d < -180 ? d + 360 : d);
            ASSERT_NEAR(d, 0.0, 1e-7) << what << " at " << GridFrequency(i) << " Hz";
        }
    };
    for (double f0 : {100.0, 1000.0, 12500.0}) {
        const std::string f = std::to_string(f0);
        Tree first = Drawn("Allpass(" + f + ",5,2,0)");
        expectPhase(
            *first, [&](int i) { return phase(f0, 1, true, i); }, "first order " + f);
        for (double Q : {0.5, 1.0, 4.0, -1.0, -0.3, 5e-5, 2e5}) {
            Tree second = Drawn(Cat("Allpass(", f, ",5,", Q, ",2)"));
            expectPhase(
                *second, [&](int i) { return phase(f0, Parsed(Q), false, i); },
                Cat("second order ", f, " Q ", Q));
        }
    }
    // First order: -90 degrees at its frequency, falling from near 0 toward -180.
    Tree first = Drawn("Allpass(1000,0,1,0)");
    EXPECT_NEAR(Y(*first, GridIndexOf(1000)), -90.0, 1e-9);
    EXPECT_GT(Y(*first, 0), -2.0);
    EXPECT_LT(Y(*first, kResponseGridPoints - 1), -179.9);
    for (int i = 1; i < kResponseGridPoints; ++i)
        ASSERT_LT(Y(*first, i), Y(*first, i - 1));
    // Second order: just below its frequency near -180, just above near +180.
    Tree second = Drawn("Allpass(1000,0,1,1)");
    const int at = GridIndexOf(1000);
    EXPECT_LT(Y(*second, at - 1), -150.0);
    EXPECT_GT(Y(*second, at + 1), 150.0);
}

// A Q of 0, and only that, means 1; a Q that is not a number draws flat, as a curve's
// values that are not numbers do. Corners outside 1 Hz ... 24000 Hz draw as the nearest limit.
TEST(AllpassResponse, QAndCornerOutsideTheirRanges) {
    Tree one = Drawn("Allpass(1000,0,1,1)");
    Tree zero = Drawn("Allpass(1000,0,0,1)");
    ExpectSameCurve(*zero, *one, 0.0, "Q 0");
    Tree nan = Drawn("Allpass(1000,0,Ln(-1),1)");
    ExpectFlatCurve(*nan, "Q NaN");
    Tree top = Drawn("Allpass(24000,0,1,1)");
    Tree past = Drawn("Allpass(30000,0,1,1)");
    ExpectSameCurve(*past, *top, 0.0, "past Nyquist");
    Tree bottom = Drawn("Allpass(1,0,1,0)");
    Tree negative = Drawn("Allpass(-100,0,1,0)");
    ExpectSameCurve(*negative, *bottom, 0.0, "negative corner");
}

// At the top of the grid a corner of exactly 24 kHz is pre-warped as it is: the grid's last
// point is then the corner itself (r = 1), where each analog formula has a closed value. Far
// below it (r near 0) the curves show their low-frequency ends.
TEST(AnalogCornerAtNyquist, EachFormulaHasItsValueAtTheCorner) {
    const struct {
        const char* text;
        double atCorner;
        double atBottom;
        double bottomTol;
    } cases[] = {
        {"ParametricFF(24000,6,1)", 6.0, 0.0, 1e-9}, // the full gain at its own frequency
        {"ParametricFF(24000,-9,0.5)", -9.0, 0.0, 1e-9},
        {"LowShelf1(24000,6,1)", 3.0, 6.0, 1e-9}, // half the gain at the corner
        {"HighShelf1(24000,6,1)", 3.0, 0.0, 1e-9},
        {"Allpass(24000,0,1,0)", -90.0, 0.0, 1e-9}, // first order: -90 degrees at the corner
    };
    const int top = kResponseGridPoints - 1;
    for (const auto& c : cases) {
        Tree tree = Drawn(c.text);
        ASSERT_EQ(Curve(*tree, 0).data[top].x, 24000.0);
        EXPECT_NEAR(Y(*tree, top), c.atCorner, 1e-9) << c.text;
        EXPECT_NEAR(Y(*tree, 0), c.atBottom, c.bottomTol) << c.text;
        ExpectFiniteTree(*tree, c.text);
    }
    // The first-order all-pass falls from 0 toward -90 degrees over the whole grid.
    Tree allpass = Drawn("Allpass(24000,0,1,0)");
    for (int i = 1; i < kResponseGridPoints; ++i)
        ASSERT_LT(Y(*allpass, i), Y(*allpass, i - 1)) << i;
}

TEST(SectionResponse, NodeOverloadUsesTheNodesPointCount) {
    CLogic node;
    node.SetResponseType(INPUT_CONTROL_TAPER); // 101 points
    std::vector<double> y(kResponseGridPoints, -1.0), taper(kResponseGridPoints, -1.0);
    const structFilterSection s = DesignMatchedPeaking(50, 6, 1, true);
    AddSectionResponse(&node, s, y.data(), false, true);
    AddSectionResponse(101, s, taper.data(), false, true);
    EXPECT_EQ(y, taper);
    EXPECT_NE(y[100], -1.0);
    EXPECT_EQ(y[101], -1.0);
    AddSectionResponse(nullptr, s, y.data(), false, true);
    EXPECT_EQ(y, taper);
}
