// The peaking equalisers: Parametric against its analog prototype at the frequencies it is
// matched at, ParametricFF against the analog peaking filter at the pre-warped grid, FlexEQ
// section kind by section kind.
#include "FilterNodeTest.h"

#include <tesmar/response/detail/FilterDesign.h>

#include <algorithm>
#include <complex>

using namespace filternodes;
using namespace testfilters;
using namespace tesmar::response;

namespace {

constexpr double kMatchTolDb = 1e-6;

// The pole Q of the matched peaking design for a boost of G.
double PeakingPoleQ(double G, double Q) { return G > 2 ? G * Q / std::sqrt(G * G - 2) : std::sqrt(G) * Q; }

} // namespace

// A boost equals its prototype (s^2 + (G/Qp) s + 1) / (s^2 + s/Qp + 1) at 8 and 16 kHz; a cut
// is the boost's exact inverse.
TEST(ParametricResponse, MatchesThePeakingPrototypeAt8And16kHz) {
    const struct {
        double f, gain, Q;
    } cases[] = {{1000, 12, 2}, {500, 6, 1}, {2000, -9, 0.5}, {3000, 3, 4}, {6000, 1.5, 1}, {250, -18, 8}};
    for (const auto& c : cases) {
        Tree tree = Drawn(Cat("Parametric(", Args({c.f, c.gain, c.Q}), ")"));
        const double G = std::pow(10.0, std::fabs(c.gain) / 20);
        const double Qp = PeakingPoleQ(G, c.Q);
        for (double f : {8000.0, 16000.0}) {
            const double boost = Db(AnalogPeaking(f / c.f, G, Qp));
            EXPECT_NEAR(Y(*tree, GridIndexOf(f)), c.gain < 0 ? -boost : boost, kMatchTolDb)
                << c.f << " " << c.gain << " " << c.Q << " at " << f;
        }
    }
}

TEST(ParametricResponse, PeakFlatAndMirror) {
    Tree peak = Drawn("Parametric(1000,12,1.41)");
    const structLogicGraphCurve& c = Curve(*peak, 0);
    const auto top = std::max_element(
        c.data, c.data + c.points,
        [](const structLogicGraphPoint& a, const structLogicGraphPoint& b) { return a.y < b.y; });
    EXPECT_NEAR(top->y, 12.0, 0.15);
    EXPECT_NEAR(top->x, 1000.0, 1.0);

    Tree flat = Drawn("Parametric(1000,0,1.41)");
    ExpectCurve(
        *flat, [](int) { return 0.0; }, 1e-9, "0 dB");

    Tree cut = Drawn("Parametric(1000,-12,1.41)");
    ExpectCurve(
        *cut, [&](int i) { return -Y(*peak, i); }, 1e-9, "cut mirrors boost");
}

// ((A u)^2 + D) / (u^2 + D) is |H|^2 of the analog peaking filter
// (s^2 + (A/Qe) s + 1) / (s^2 + s/Qe + 1) at s = j fw / f0w, with Qe widened by 1.36 per
// threshold that the pre-warped point lies above.
TEST(ParametricFFResponse, AnalogPeakingAtThePrewarpedGrid) {
    const auto reference = [](double f0, double gain, double Q, int i) {
        const double fw = Prewarped(GridFrequency(i)), f0w = Prewarped(f0);
        double Qe = std::clamp(Parsed(Q), 0.0001, 1000.0);
        for (double t : {8000.0, 13500.0, 16500.0, 19000.0})
            if (fw > t) Qe /= 1.36;
        const double A = std::pow(10.0, gain / 20);
        const std::complex<double> s(0.0, fw / f0w);
        return Db(std::abs((s * s + s * (A / Qe) + 1.0) / (s * s + s / Qe + 1.0)));
    };
    const struct {
        double f, gain, Q;
    } cases[] = {{1000, 12, 2}, {100, -6, 0.7}, {7000, 9, 1.5}, {12000, -4, 3}, {18000, 6, 1}, {15, 3, 0.3}};
    for (const auto& c : cases) {
        Tree tree = Drawn(Cat("ParametricFF(", Args({c.f, c.gain, c.Q}), ")"));
        ExpectCurve(
            *tree, [&](int i) { return reference(c.f, c.gain, c.Q, i); }, 1e-9,
            Cat("ParametricFF ", Args({c.f, c.gain, c.Q})));
    }
    // At its own frequency the curve is the gain exactly.
    Tree tree = Drawn("ParametricFF(1000,7.5,2)");
    EXPECT_NEAR(Y(*tree, GridIndexOf(1000)), 7.5, 1e-12);
}

// The Q is held within 0.0001 ... 1000 and the gain within +-200 dB; a corner outside
// 1 Hz ... 24000 Hz draws as the nearest limit.
TEST(ParametricFFResponse, ParametersOutsideTheirRanges) {
    const struct {
        const char* text;
        const char* same;
    } cases[] = {
        {"ParametricFF(1000,6,0)", "ParametricFF(1000,6,0.0001)"},
        {"ParametricFF(1000,6,-3)", "ParametricFF(1000,6,0.0001)"},
        {"ParametricFF(1000,6,5000)", "ParametricFF(1000,6,1000)"},
        {"ParametricFF(1000,500,1)", "ParametricFF(1000,200,1)"},
        {"ParametricFF(1000,Ln(-1),1)", "ParametricFF(1000,0,1)"},
        {"ParametricFF(30000,6,1)", "ParametricFF(24000,6,1)"},
        {"ParametricFF(0,6,1)", "ParametricFF(1,6,1)"},
    };
    for (const auto& c : cases) {
        Tree tree = Drawn(c.text);
        Tree same = Drawn(c.same);
        ExpectSameCurve(*tree, *same, 0.0, c.text);
    }
}

// FlexEQ draws one general section of the rounded kind, with (frequency, gain, Q) in slots
// 1 to 3: the node's curve is that section's magnitude.
TEST(FlexEQResponse, EachKindIsItsGeneralSection) {
    for (int kind = 0; kind <= 11; ++kind) {
        Tree tree = Drawn(Cat("FlexEQ(", kind, ",1500,-4.5,1.5)"));
        const structFilterSection s[] = {DesignGeneralSection(kind, 1500, -4.5, 1.5, true)};
        ExpectCurve(
            *tree, [&](int i) { return SectionsDb(s, i); }, 1e-9, Cat("kind ", kind));
    }
}

TEST(FlexEQResponse, KindsAgainstTheirAnalogShapes) {
    // Kind 0 is the Parametric's peaking section.
    Tree peaking = Drawn("FlexEQ(0,1000,6,2)");
    Tree parametric = Drawn("Parametric(1000,6,2)");
    ExpectSameCurve(*peaking, *parametric, 0.0, "peaking");
    // Notch: no output at its frequency; band-pass: the gain there. The kind is rounded.
    const int at = GridIndexOf(1000);
    Tree notch = Drawn("FlexEQ(2.6,1000,6,2)");
    EXPECT_LT(Y(*notch, at), -100.0);
    Tree bandpass = Drawn("FlexEQ(3.5,1000,6,2)");
    EXPECT_NEAR(Y(*bandpass, at), 6.0, 1e-4);
    // Second-order low-pass: the prototype times the gain at 8 and 16 kHz.
    Tree lowpass = Drawn("FlexEQ(5,3000,-2,0.5)");
    for (double f : {8000.0, 16000.0})
        EXPECT_NEAR(Y(*lowpass, GridIndexOf(f)), Db(AnalogLowpass2(f / 3000, 0.5)) - 2, 1e-4) << f;
    // Kinds outside the list are flat whatever the gain.
    // (-2 rounds to -1; -1 would round to 0.)
    for (const char* kind : {"11", "-2", "1000", "Power(10,300)"}) {
        Tree tree = Drawn(std::string("FlexEQ(") + kind + ",1000,12,2)");
        ExpectFlatCurve(*tree, kind);
    }
    // A kind that is not a number rounds to 0, as everywhere in the language.
    Tree nan = Drawn("FlexEQ(Ln(-1),1000,6,2)");
    ExpectSameCurve(*nan, *parametric, 0.0, "NaN kind");
}
