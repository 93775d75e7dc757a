// The graphic equaliser against the cookbook peaking equaliser computed here band by band, its
// band layouts and band counts, and the four small-speaker presets against their sections.
#include "FilterNodeTest.h"

#include <tesmar/response/detail/FilterDesign.h>

#include <complex>
#include <span>
#include <vector>

using namespace filternodes;
using namespace testfilters;
using namespace tesmar::response;

namespace {

const std::vector<double> kTable10 = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
const std::vector<double> kTable15 = {25,   40,   63,   100,  160,  250,   400,  630,
                                      1000, 1600, 2500, 4000, 6300, 10000, 16000};
const std::vector<double> kTable20 = {22,  31.2, 44,   63,   90,   125,  175,  250,  355,   500,
                                      707, 1000, 1400, 2000, 2800, 4000, 5700, 8000, 11300, 16000};
const std::vector<double> kTable31 = {20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,  200,
                                      250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                      3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

// The cookbook peaking equaliser with the gain-dependent bandwidth, as a digital transfer
// function evaluated at f: A = 10^(g/40), Q' = Q / 10^(|g|/40) (single precision, as the
// parameters and A and Q' are), alpha = sin w / (2 Q').
double GraphicBandDb(double fc, double gain, double Q, double f) {
    fc = static_cast<float>(fc);
    gain = static_cast<float>(gain);
    Q = static_cast<float>(Q);
    const double A = static_cast<float>(std::pow(10.0, gain / 40));
    const double Qn = static_cast<float>(Q / std::pow(10.0, std::fabs(gain) / 40));
    const double w = 2 * kPi * fc / kFs;
    const double alpha = std::sin(w) / (2 * Qn);
    const std::complex<double> zi = std::polar(1.0, -2 * kPi * f / kFs);
    const std::complex<double> num = (1 + alpha * A) - 2 * std::cos(w) * zi + (1 - alpha * A) * zi * zi;
    const std::complex<double> den = (1 + alpha / A) - 2 * std::cos(w) * zi + (1 - alpha / A) * zi * zi;
    return Db(std::abs(num / den));
}

// Q of band centre fc: the layout's base Q times the mode factor, narrowed by x / tan x.
double BandQ(double baseQ, double q, double fc) {
    const double x = 1.1 * kPi * fc / kFs;
    return baseQ * q * x / std::tan(x);
}

struct Layout {
    std::vector<double> centres; // one per band
    double baseQ;
};

// The node's expected curve: the sum of its bands.
double EqualiserDb(const Layout& layout, double q, const std::vector<double>& gains, int i) {
    double y = 0;
    for (std::size_t k = 0; k < gains.size(); ++k)
        y += GraphicBandDb(layout.centres[k], gains[k], BandQ(layout.baseQ, q, layout.centres[k]),
                           GridFrequency(i));
    return y;
}

// Boosts and cuts of varying size, exact in single precision.
std::vector<double> Gains(int n) {
    std::vector<double> g;
    for (int k = 0; k < n; ++k)
        g.push_back(((k * 7) % 25 - 12) * 0.5);
    return g;
}

std::string GraphicEQText(double bands, const std::string& mode, const std::vector<double>& gains,
                          const std::string& handle = "") {
    std::string s = Cat("GraphicEQ(", bands, ",", mode);
    for (double g : gains)
        s += Cat(",", g);
    if (!handle.empty()) s += Cat(",", handle);
    return s + ")";
}

std::vector<double> Repeat(double v, int n) { return std::vector<double>(n, v); }

constexpr COLORREF kHandleColor = Opaque(RGB(10, 200, 30));
const std::string kHandle = "Color(10,200,30)";

} // namespace

TEST(GraphicEQResponse, ThirtyOneBandsAndTheirHandles) {
    const std::vector<double> gains = Gains(31);
    Tree tree = Drawn(GraphicEQText(31, "1", gains, kHandle));
    ExpectCurve(
        *tree,
        [&](int i) {
            return EqualiserDb({kTable31, 4.318473}, 1, gains, i);
        },
        1e-6, "31 bands");
    const structLogicGraphBlock& b = Block(*tree);
    ASSERT_EQ(b.count, 2);
    const structLogicGraphCurve& h = b.curve[1];
    EXPECT_EQ(h.style, GRAPH_STYLE_HANDLES);
    EXPECT_EQ(h.color, kHandleColor);
    EXPECT_EQ(Label(h), "");
    ASSERT_EQ(h.points, 31);
    for (int k = 0; k < 31; ++k) {
        EXPECT_EQ(h.data[k].x, kTable31[k]) << k;
        EXPECT_EQ(h.data[k].y, gains[k]) << k;
    }
    // Each band reaches about its gain at its centre where its neighbours are flat.
    std::vector<double> one(31, 0.0);
    one[17] = 9;
    Tree single = Drawn(GraphicEQText(31, "1", one));
    EXPECT_NEAR(Y(*single, GridIndexOf(1000)), 9.0, 0.01);
}

// Layout by band count (centre table, base Q) and the Q mode of slot 1.
TEST(GraphicEQResponse, LayoutsAndQModes) {
    const struct {
        int bands;
        std::string mode;
        Layout layout;
        double q;
    } cases[] = {
        {10, "1", {kTable10, 1.414236}, 1},    {15, "1", {kTable15, 2.144908}, 1},
        {20, "1", {kTable20, 1}, 1},           {12, "1", {kTable15, 1}, 1},
        {25, "1", {kTable31, 1}, 1},           {7, "1", {kTable10, 1}, 1},
        {10, "0", {kTable10, 1.414236}, 1.25}, {10, "2", {kTable10, 1.414236}, 0.85},
        {31, "2", {kTable31, 4.318473}, 0.85}, {15, "0", {kTable15, 2.144908}, 1.25},
        {10, "7", {kTable10, 1.414236}, 1},    {10, "2.5", {kTable10, 1.414236}, 1},
    };
    for (const auto& c : cases) {
        const std::vector<double> gains = Gains(c.bands);
        Tree tree = Drawn(GraphicEQText(c.bands, c.mode, gains));
        ExpectCurve(
            *tree, [&](int i) { return EqualiserDb(c.layout, c.q, gains, i); }, 1e-6,
            std::to_string(c.bands) + " bands, mode " + c.mode);
    }
    // Without a Q mode node the factor is 1, even though the empty slot's value is 0.
    Tree noMode(N("GraphicEQ", {Num(2), nullptr, Num(6), Num(-3)}));
    Draw(*noMode);
    ExpectCurve(
        *noMode,
        [&](int i) {
            return EqualiserDb({kTable10, 1}, 1, {6, 0}, i);
        },
        1e-6, "no Q mode");
}

// The band count is limited to the gains given: 31 with ten gains draws the ten-band layout.
TEST(GraphicEQResponse, BandCountLimitedToTheGainsGiven) {
    const std::vector<double> gains = Gains(10);
    Tree tree = Drawn(GraphicEQText(31, "1", gains));
    ExpectCurve(
        *tree,
        [&](int i) {
            return EqualiserDb({kTable10, 1.414236}, 1, gains, i);
        },
        1e-6, "31 of 10");
    EXPECT_EQ(Block(*tree).count, 1); // slot 12 would be the handle: empty
    // A fractional count is truncated.
    Tree fraction = Drawn(GraphicEQText(10.9, "1", gains, kHandle));
    ExpectSameCurve(*fraction, *tree, 0.0, "10.9 bands");
    EXPECT_EQ(Curve(*fraction, 1).points, 10);
}

// Mend: with fewer than two filled slots the limit (filled slots - 2) is negative; it counts
// as no bands, as do a count of 0 and negative counts. The curve is flat and has no handle.
TEST(GraphicEQResponse, NoBands) {
    for (const char* text :
         {"GraphicEQ(5)", "GraphicEQ(0,1)", "GraphicEQ(0,1,6,Color(1,2,3))", "GraphicEQ(-3,1,4,5)",
          "GraphicEQ(Ln(-1),1,4,5)", "GraphicEQ(-2,1,Color(1,2,3))"}) {
        Tree tree = Drawn(text);
        ExpectFlatCurve(*tree, text);
        EXPECT_EQ(Block(*tree).count, 1) << text;
    }
    Tree empty(N("GraphicEQ"));
    Draw(*empty);
    ExpectFlatCurve(*empty, "no arguments");
    EXPECT_EQ(Block(*empty).count, 1);
}

// All 35 slots: 33 gains, so at most 33 bands; a 33-band equaliser has its handle slot at 35,
// which does not exist (no handle curve). More than 31 bands have no layout: every band sits at
// 1 kHz with base Q 1.
TEST(GraphicEQResponse, ThirtyFiveArgumentsReadNothingPastTheLastSlot) {
    const std::vector<double> gains = Gains(33);
    const Layout all1k{Repeat(1000, 33), 1};
    for (double bands : {33.0, 34.0, 40.0, 1e9}) {
        Tree tree = Drawn(GraphicEQText(bands, "1", gains));
        ASSERT_EQ(tree->GetArgs(), 35);
        ExpectCurve(
            *tree, [&](int i) { return EqualiserDb(all1k, 1, gains, i); }, 1e-6, std::to_string(bands));
        EXPECT_EQ(Block(*tree).count, 1);
    }
    // 32 bands and a handle in slot 34, the last slot.
    const std::vector<double> g32 = Gains(32);
    Tree tree = Drawn(GraphicEQText(32, "1", g32, kHandle));
    ASSERT_EQ(tree->GetArgs(), 35);
    ExpectCurve(
        *tree,
        [&](int i) {
            return EqualiserDb({Repeat(1000, 32), 1}, 1, g32, i);
        },
        1e-6, "32 bands");
    const structLogicGraphCurve& h = Curve(*tree, 1);
    ASSERT_EQ(h.points, 32);
    EXPECT_EQ(h.color, kHandleColor);
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(h.data[k].x, 1000);
        EXPECT_EQ(h.data[k].y, g32[k]);
    }
}

// The handle points go to the filled gain slots in order; a gap (only a hand-made tree has
// one) draws its band flat and leaves the last point where it was allocated.
TEST(GraphicEQResponse, HandlePointsSkipEmptyGainSlots) {
    Tree tree(N("GraphicEQ", {Num(3), Num(1), Num(4), nullptr, Num(-2), Parse(kHandle).release()}));
    Draw(*tree);
    ExpectCurve(
        *tree,
        [&](int i) {
            return EqualiserDb({kTable10, 1}, 1, {4, 0, -2}, i);
        },
        1e-6, "gap");
    const structLogicGraphCurve& h = Curve(*tree, 1);
    ASSERT_EQ(h.points, 3);
    EXPECT_EQ(h.data[0].x, 31.5);
    EXPECT_EQ(h.data[0].y, 4);
    EXPECT_EQ(h.data[1].x, 125);
    EXPECT_EQ(h.data[1].y, -2);
    EXPECT_EQ(h.data[2].x, 0);
    EXPECT_EQ(h.data[2].y, 0);
}

namespace {

// The presets, typed in from their table: (kind, frequency, gain, Q); kind 7
// second-order high-pass, 8 first-order high-pass, 0 peaking.
struct PresetSection {
    int kind;
    double f, gain, Q;
};
const std::vector<PresetSection> kPresets[] = {
    {{7, 80, 0, 0.707}, {0, 90, 11, 1 / 1.2}, {0, 4200, 3, 2 / 3.0}, {0, 11000, 7, 1 / 1.7}},
    {{7, 70, 0, 1}, {8, 80, 0, 0}, {0, 85, 4, 1 / 1.2}, {0, 11000, 8, 1}},
    {{7, 88, 0, 0.5412},
     {7, 88, 0, 1.3065},
     {0, 100, 11, 1 / 1.2},
     {0, 966, -2, 1 / 1.1},
     {0, 4590, 3, 2 / 3.0},
     {0, 11300, 10, 1 / 1.7}},
    {{7, 80, 0, 0.7071},
     {0, 92, 11, 1 / 0.9},
     {0, 500, -2, 1 / 3.0},
     {0, 1460, -2.5, 1 / 1.1},
     {0, 5090, 1, 1 / 0.9},
     {0, 12500, 13, 1 / 0.9}},
};

// Preset 1's analog first-order shelves at the pre-warped grid: low (s + A w0) / (s + w0 / A)
// of +10 dB at 200 Hz and high (A s + w0) / (s / A + w0) of +6 dB at 3 kHz.
double PresetShelvesDb(int i) {
    const std::complex<double> s(0.0, Prewarped(GridFrequency(i)));
    const double lowA = std::pow(10.0, 10.0 / 40), low = Prewarped(200);
    const double highA = std::pow(10.0, 6.0 / 40), high = Prewarped(3000);
    return Db(std::abs((s + lowA * low) / (s + low / lowA))) +
           Db(std::abs((highA * s + high) / (s / highA + high)));
}

double PresetDb(int preset, int i) {
    double y = preset == 1 ? PresetShelvesDb(i) : 0.0;
    for (const PresetSection& p : kPresets[preset]) {
        const structFilterSection s[] = {DesignGeneralSection(
            p.kind, static_cast<float>(p.f), static_cast<float>(p.gain), static_cast<float>(p.Q), true)};
        y += SectionsDb(s, i);
    }
    return y;
}

} // namespace

TEST(SmallSpeakerEQResponse, PresetsAreTheirSectionChains) {
    for (int preset = 0; preset < 4; ++preset) {
        Tree tree = Drawn(Cat("SmallSpeakerEQ(", preset, ")"));
        ExpectCurve(
            *tree, [&](int i) { return PresetDb(preset, i); }, 1e-6, Cat("preset ", preset));
        EXPECT_EQ(Block(*tree).count, 1);
    }
}

// The preset is rounded; numbers without a preset draw flat, as does a missing preset slot.
// A preset slot alone makes no handle: the class has none.
TEST(SmallSpeakerEQResponse, PresetNumbers) {
    const struct {
        const char* text;
        int preset; // -1: flat
    } cases[] = {
        {"SmallSpeakerEQ(0.4)", 0},
        {"SmallSpeakerEQ(2.5)", 3},
        {"SmallSpeakerEQ(-1)", 0},
        {"SmallSpeakerEQ(4)", -1},
        {"SmallSpeakerEQ(3.6)", -1},
        {"SmallSpeakerEQ(-2)", -1},
        {"SmallSpeakerEQ(Ln(-1))", 0},
        {"SmallSpeakerEQ(Power(10,300))", -1},
        {"SmallSpeakerEQ(1,Color(1,2,3))", 1},
    };
    for (const auto& c : cases) {
        Tree tree = Drawn(c.text);
        ExpectCurve(
            *tree, [&](int i) { return c.preset < 0 ? 0.0 : PresetDb(c.preset, i); }, 1e-6, c.text);
        EXPECT_EQ(Block(*tree).count, 1) << c.text;
    }
    Tree empty(N("SmallSpeakerEQ"));
    Draw(*empty);
    ExpectFlatCurve(*empty, "no preset");
}
