// The matched designs against their analog prototypes, evaluated here from the analog
// formulas: each design must equal its prototype at the frequencies it is matched at.
#include "FilterTestUtil.h"

#include <tesmar/response/detail/FilterDesign.h>
#include <tesmar/response/detail/ResponseGrid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using namespace testfilters;
using namespace tesmar::response;

namespace {

constexpr double kMatchTolDb = 1e-4;

bool Finite(const structFilterSection& s) {
    return std::isfinite(s.a0) && std::isfinite(s.a1) && std::isfinite(s.a2) && std::isfinite(s.b0) &&
           std::isfinite(s.b1) && std::isfinite(s.b2);
}

struct BiquadCase {
    double f, Q;
};

} // namespace

TEST(MatchedDesign, ImpulseInvariantPolesAreTheMappedAnalogPoles) {
    // z = e^(s / fs) for both roots of s^2 + (w/Q) s + w^2, complex and real pairs alike.
    for (double w : {0.002, 0.13, 1.0, 2.5, 3.1}) {
        for (double Q : {0.1, 0.3, 0.49, 0.5, 0.51, 0.7071, 2.0, 30.0}) {
            const std::complex<double> disc = std::sqrt(std::complex<double>(1.0 / (4 * Q * Q) - 1.0, 0.0));
            const std::complex<double> s1 = w * (-1.0 / (2 * Q) + disc), s2 = w * (-1.0 / (2 * Q) - disc);
            const std::complex<double> z1 = std::exp(s1), z2 = std::exp(s2);
            double a1 = 0, a2 = 0;
            ImpulseInvariantPoles(w, Q, a1, a2);
            EXPECT_NEAR(a1, std::real(-(z1 + z2)), 1e-12) << "w " << w << " Q " << Q;
            EXPECT_NEAR(a2, std::real(z1 * z2), 1e-12) << "w " << w << " Q " << Q;
        }
    }
}

TEST(MatchedDesign, NumeratorSolveMeetsTheThreeMagnitudes) {
    // Any real numerator's magnitudes at DC, 8 and 16 kHz are met by the solve (the solve may
    // pick another numerator with the same magnitudes).
    const double numerators[][3] = {
        {1, 0, 0}, {0.2, 0.5, 0.3}, {1, -1.2, 0.5}, {0.01, 0.02, 0.01}, {3, 1, -0.5}};
    for (const auto& n : numerators) {
        const structFilterSection ref{1, 0, 0, n[0], n[1], n[2]};
        const double B0 = n[0] + n[1] + n[2];
        const double B1 = std::abs(Transfer(ref, 8000)), B2 = std::abs(Transfer(ref, 16000));
        structFilterSection got{1, 0, 0, 0, 0, 0};
        SolveMatchedNumerator(B0, B1, B2, got.b0, got.b1, got.b2);
        EXPECT_NEAR(got.b0 + got.b1 + got.b2, B0, 1e-12);
        EXPECT_NEAR(std::abs(Transfer(got, 8000)), B1, 1e-12);
        EXPECT_NEAR(std::abs(Transfer(got, 16000)), B2, 1e-12);
    }
}

TEST(MatchedDesign, NumeratorSolveWithoutRealSolutionStaysFiniteAndKeepsDc) {
    // Magnitudes no real numerator has: either square root's argument goes negative.
    const double cases[][3] = {{0.1, 5.0, 0.0}, {1.0, 0.0, 5.0}, {0.0, 1.0, 1.0}, {1.0, 0.01, 0.01}};
    for (const auto& c : cases) {
        double b0 = 0, b1 = 0, b2 = 0;
        SolveMatchedNumerator(c[0], c[1], c[2], b0, b1, b2);
        EXPECT_TRUE(std::isfinite(b0) && std::isfinite(b1) && std::isfinite(b2));
        EXPECT_NEAR(b0 + b1 + b2, c[0], 1e-12);
    }
}

TEST(MatchedDesign, LowpassMatchesPrototypeAtDcAnd8And16kHz) {
    // The last two: a Q below 0.0001 is designed as it is (a Butterworth table Q times the
    // low-pass node's smallest Q factor gives 7.07e-5).
    const BiquadCase cases[] = {{1000, 0.7071},  {100, 0.5},         {30, 0.7071}, {5000, 2},
                                {15000, 0.3},    {3000, 0.4},        {8000, 1},    {12000, 0.8},
                                {20000, 0.7071}, {1000, 7.07107e-5}, {300, 1e-6}};
    for (const BiquadCase& c : cases) {
        const structFilterSection s = DesignMatchedBiquad(c.f, c.Q, MATCHED_LOWPASS);
        EXPECT_EQ(s.a0, 1.0);
        EXPECT_NEAR(DigitalDb(s, 0), 0.0, kMatchTolDb) << c.f << " Hz Q " << c.Q;
        for (double fm : {8000.0, 16000.0})
            EXPECT_NEAR(DigitalDb(s, fm), Db(AnalogLowpass2(fm / c.f, c.Q)), kMatchTolDb)
                << c.f << " Hz Q " << c.Q << " at " << fm;
    }
}

TEST(MatchedDesign, LowpassAboveNyquistMatchesAt24kHzWithFlattenedQ) {
    // f = 30 kHz, Q = 2: the matching uses 24 kHz and Qe = 2^(1 / 1.5625).
    const double Qe = std::pow(2.0, 1.0 / 1.5625);
    const structFilterSection s = DesignMatchedBiquad(30000, 2, MATCHED_LOWPASS);
    EXPECT_NEAR(DigitalDb(s, 0), 0.0, kMatchTolDb);
    EXPECT_NEAR(DigitalDb(s, 8000), Db(AnalogLowpass2(8000.0 / 24000.0, Qe)), kMatchTolDb);
    EXPECT_NEAR(DigitalDb(s, 16000), Db(AnalogLowpass2(16000.0 / 24000.0, Qe)), kMatchTolDb);
    // The poles keep the unlimited corner (beyond Nyquist, so read the radius e^(-w / Qe)).
    EXPECT_NEAR(-2 * kPi * 30000 / kFs / std::log(s.a2), Qe, 1e-5);
}

TEST(MatchedDesign, LowpassAtNyquistWithHighQIsFinite) {
    // No real numerator meets the targets here: the first square root's argument is negative.
    for (double Q : {4.0, 6.0, 10.0, 50.0, 1000.0}) {
        const structFilterSection s = DesignMatchedBiquad(24000, Q, MATCHED_LOWPASS);
        ASSERT_TRUE(Finite(s)) << "Q " << Q;
        // Still the designed low-pass, not the bypass that a failed design falls back to.
        EXPECT_EQ(s.a2, static_cast<float>(std::exp(-kPi / Q))) << "Q " << Q;
        EXPECT_NEAR(DigitalDb(s, 0), 0.0, kMatchTolDb) << "Q " << Q;
    }
}

TEST(MatchedDesign, HighpassMatchesPrototypeAt12kHz) {
    const BiquadCase cases[] = {{100, 0.7071}, {1000, 3}, {20, 0.5}, {5000, 0.4}, {20000, 0.7071}, {40, 10}};
    for (const BiquadCase& c : cases) {
        const structFilterSection s = DesignMatchedBiquad(c.f, c.Q, MATCHED_HIGHPASS);
        EXPECT_NEAR(DigitalDb(s, 12000), Db(AnalogHighpass2(12000 / c.f, c.Q)), kMatchTolDb) << c.f;
        EXPECT_NEAR(std::abs(Transfer(s, 0)), 0.0, 1e-12); // zeros at DC
    }
    // Far below 12 kHz the analog high-pass is within a hair of 0 dB.
    EXPECT_NEAR(DigitalDb(DesignMatchedBiquad(100, 0.7071, MATCHED_HIGHPASS), 12000), 0.0, 1e-5);
}

TEST(MatchedDesign, FirstOrderMatchesPrototypeAtDcAnd12kHz) {
    for (double f : {20.0, 100.0, 1000.0, 5000.0, 15000.0, 23000.0}) {
        const structFilterSection lp = DesignMatchedFirstOrder(f, 1.0, MATCHED_LOWPASS);
        EXPECT_EQ(lp.a2, 0.0);
        EXPECT_EQ(lp.b2, 0.0);
        EXPECT_NEAR(DigitalDb(lp, 0), 0.0, kMatchTolDb) << f;
        EXPECT_NEAR(DigitalDb(lp, 12000), Db(AnalogLowpass1(12000 / f)), kMatchTolDb) << f;
        const structFilterSection hp = DesignMatchedFirstOrder(f, 1.0, MATCHED_HIGHPASS);
        EXPECT_NEAR(DigitalDb(hp, 12000), Db(AnalogHighpass1(12000 / f)), kMatchTolDb) << f;
        EXPECT_NEAR(std::abs(Transfer(hp, 0)), 0.0, 1e-12);
    }
}

// Corners between 0 and 1 Hz are designed where they are, not at 1 Hz.
TEST(MatchedDesign, CornersBelowOneHertzAreDesignedAsTheyAre) {
    for (double f : {0.5, 0.1}) {
        // The peaking design keeps double precision: its poles sit at f exactly.
        EXPECT_NEAR(AnalogPolesOf(DesignMatchedPeaking(f, 6, 1, true)).f0, f, 1e-6 * f) << f;
        // The first-order pole is single precision, good to a few tenths of a percent here.
        EXPECT_NEAR(FirstOrderCornerOf(DesignMatchedFirstOrder(f, 1, MATCHED_HIGHPASS)), f, 0.01 * f) << f;
    }
}

TEST(MatchedDesign, FirstOrderGainScalesTheNumerator) {
    const structFilterSection one = DesignMatchedFirstOrder(700, 1.0, MATCHED_HIGHPASS);
    const structFilterSection two = DesignMatchedFirstOrder(700, -2.0, MATCHED_HIGHPASS);
    EXPECT_EQ(two.a1, one.a1);
    EXPECT_DOUBLE_EQ(two.b0, -2.0 * one.b0);
    EXPECT_DOUBLE_EQ(two.b1, -2.0 * one.b1);
    // Kind 0 is the bypass, times the gain.
    const structFilterSection bypass = DesignMatchedFirstOrder(700, 3.0, MATCHED_BYPASS);
    EXPECT_EQ(bypass.a1, 0.0);
    EXPECT_EQ(bypass.b0, 3.0);
    EXPECT_EQ(bypass.b1, 0.0);
}

TEST(MatchedDesign, PeakingMatchesPrototypeAtDcAnd8And16kHz) {
    struct Case {
        double f, g, Q;
    };
    // G below and above 2 (6 dB) take the two pole-Q branches.
    const Case cases[] = {{1000, 12, 1},  {1000, 3, 0.7}, {100, 6, 2},    {10000, 4, 4},
                          {300, 20, 0.5}, {2000, 9, 8},   {5000, 1, 1.4}, {50, 15, 3}};
    for (const Case& c : cases) {
        const double G = std::pow(10.0, c.g / 20.0);
        const double Qp = G > 2 ? G * c.Q / std::sqrt(G * G - 2) : std::sqrt(G) * c.Q;
        const structFilterSection s = DesignMatchedPeaking(c.f, c.g, c.Q, true);
        EXPECT_NEAR(DigitalDb(s, 0), 0.0, kMatchTolDb) << c.f << " " << c.g;
        for (double fm : {8000.0, 16000.0})
            EXPECT_NEAR(DigitalDb(s, fm), Db(AnalogPeaking(fm / c.f, G, Qp)), kMatchTolDb)
                << c.f << " Hz " << c.g << " dB at " << fm;
    }
    // Away from the matching frequencies the match is close, not exact: about +12 dB at the
    // centre of a 1 kHz band.
    EXPECT_NEAR(DigitalDb(DesignMatchedPeaking(1000, 12, 1, true), 1000), 12.0, 0.15);
}

TEST(MatchedDesign, PeakingCutIsTheInverseOfTheBoost) {
    double boost[kResponseGridPoints], cut[kResponseGridPoints];
    for (double g : {0.5, 6.0, 12.0, 24.0}) {
        for (double f : {40.0, 1000.0, 15000.0}) {
            AddSectionResponse(kResponseGridPoints, DesignMatchedPeaking(f, g, 1.5, true), boost, false,
                               true);
            AddSectionResponse(kResponseGridPoints, DesignMatchedPeaking(f, -g, 1.5, true), cut, false, true);
            for (int i = 0; i < kResponseGridPoints; ++i)
                ASSERT_NEAR(boost[i] + cut[i], 0.0, 1e-9) << g << " dB at " << f << ", point " << i;
        }
    }
}

TEST(MatchedDesign, PeakingAtZeroGainOrDisabledIsFlat) {
    double y[kResponseGridPoints];
    for (double f : {20.0, 1000.0, 20000.0}) {
        AddSectionResponse(kResponseGridPoints, DesignMatchedPeaking(f, 0.0, 2.0, true), y, false, true);
        for (int i = 0; i < kResponseGridPoints; ++i)
            ASSERT_NEAR(y[i], 0.0, 1e-9) << f << " Hz, point " << i;
    }
    const structFilterSection off = DesignMatchedPeaking(1000, 12, 1, false);
    EXPECT_EQ(off.a1, 0.0);
    EXPECT_EQ(off.b0, 1.0);
}

TEST(MatchedDesign, SecondOrderShelvesReachTheirLevels) {
    // High shelf: 0 dB at DC, the gain at the top; low shelf: the other way round.
    const structFilterSection high = DesignMatchedShelf(SHELF_HIGH, 2000, 12, 1, true);
    EXPECT_NEAR(DigitalDb(high, 0), 0.0, 1e-4);
    EXPECT_NEAR(DigitalDb(high, 20000), 12.0, 0.3);
    const structFilterSection low = DesignMatchedShelf(SHELF_LOW, 2000, 12, 1, true);
    EXPECT_NEAR(DigitalDb(low, 0), 12.0, 1e-4);
    EXPECT_NEAR(DigitalDb(low, 20000), 0.0, 0.3);
    // A cut mirrors the boost at DC.
    EXPECT_NEAR(DigitalDb(DesignMatchedShelf(SHELF_LOW, 2000, -12, 1, true), 0), -12.0, 1e-4);
    EXPECT_NEAR(DigitalDb(DesignMatchedShelf(SHELF_HIGH, 2000, -12, 1, true), 20000), -12.0, 0.3);
}

TEST(MatchedDesign, ShelvesPlacePolesAndZerosAroundTheFrequency) {
    // Poles at f G^(1/4) (at f G^(-1/4) for the low shelf), zeros a factor sqrt G below
    // (above), with damping Q / sqrt 2. The shelf's coefficients are single precision.
    const double G = std::pow(10.0, 12.0 / 20.0);
    const structFilterSection high = DesignMatchedShelf(SHELF_HIGH, 1000, 12, 1, true);
    const structAnalogPoles p = AnalogPolesOf(high);
    EXPECT_NEAR(p.f0, 1000 * std::pow(G, 0.25), 0.01);
    EXPECT_NEAR(p.Q, 0.70710677, 1e-4);
    const structFilterSection zeros{1, high.b1 / high.b0, high.b2 / high.b0, 1, 0, 0};
    EXPECT_NEAR(AnalogPolesOf(zeros).f0, 1000 * std::pow(G, -0.25), 0.01);
    const structAnalogPoles lp = AnalogPolesOf(DesignMatchedShelf(SHELF_LOW, 1000, 12, 1, true));
    EXPECT_NEAR(lp.f0, 1000 * std::pow(G, -0.25), 0.01);
}

TEST(MatchedDesign, ShelfMidFrequencyStopsAt23kHz) {
    const structFilterSection s = DesignMatchedShelf(SHELF_HIGH, 18000, 15, 1, true);
    EXPECT_NEAR(AnalogPolesOf(s).f0, 23000, 0.5);
}

TEST(MatchedDesign, HornShelfDampingFallsWithGainAndStopsAtItsFloor) {
    struct Case {
        double g, damping;
    };
    // 1 - (g - 10) / 20 above 10 dB, Q ignored; held at 0.1 from 28 dB up.
    const Case cases[] = {{8, 0.8}, {16, 0.7}, {20, 0.5}, {27, 0.15}, {30, 0.1}, {35, 0.1}, {60, 0.1}};
    for (const Case& c : cases) {
        const double Q = 0.8; // used only up to 10 dB
        const structFilterSection s = DesignMatchedShelf(SHELF_HORN, 1000, c.g, Q, true);
        ASSERT_TRUE(Finite(s)) << c.g;
        const double G = std::pow(10.0, c.g / 20.0);
        const double fm = std::min(1000 * std::pow(G, 0.25), 23000.0);
        const double expected = (c.g > 10 ? c.damping : Q) * 0.70710677;
        const double w1 = 2 * kPi * fm / kFs;
        // a2 = e^(-w1 / Qs)
        EXPECT_NEAR(-w1 / std::log(s.a2), expected, 2e-5 * expected + 1e-6) << c.g << " dB";
        EXPECT_NEAR(DigitalDb(s, 0), 0.0, 1e-3) << c.g << " dB";
    }
}

TEST(MatchedDesign, FirstOrderShelvesReachTheirLevelsAtDc) {
    EXPECT_NEAR(DigitalDb(DesignMatchedShelf(SHELF_LOW_FIRST, 400, 8, 1, true), 0), 8.0, 1e-4);
    EXPECT_NEAR(DigitalDb(DesignMatchedShelf(SHELF_LOW_FIRST, 400, -8, 1, true), 0), -8.0, 1e-4);
    EXPECT_NEAR(DigitalDb(DesignMatchedShelf(SHELF_HIGH_FIRST, 400, 8, 1, true), 0), 0.0, 1e-4);
    const structFilterSection s = DesignMatchedShelf(SHELF_HIGH_FIRST, 400, 8, 1, true);
    EXPECT_EQ(s.a2, 0.0);
    EXPECT_EQ(s.b2, 0.0);
    EXPECT_GT(DigitalDb(s, 20000), 7.0);
}

TEST(MatchedDesign, ZeroDbShelfAndUnknownShapeAreFlat) {
    for (int shape : {5, 6, 36, 37, 40}) {
        const structFilterSection s = DesignMatchedShelf(shape, 1500, 0, 1, true);
        for (double f : {20.0, 1500.0, 20000.0})
            EXPECT_NEAR(DigitalDb(s, f), 0.0, 1e-9) << shape;
    }
    for (int shape : {0, 2, 7, 38, 41}) {
        const structFilterSection s = DesignMatchedShelf(shape, 1500, 6, 1, true);
        EXPECT_EQ(s.b0, 1.0) << shape;
        EXPECT_EQ(s.a1, 0.0) << shape;
    }
    EXPECT_EQ(DesignMatchedShelf(SHELF_HIGH, 1500, 6, 1, false).a1, 0.0);
}

TEST(MatchedDesign, DegenerateParametersGiveTheirDocumentedLimits) {
    // Q <= 0 (and NaN) has no design and is taken as 0.0001; f <= 0 (and NaN) as 1 Hz.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double badQ : {0.0, -1.0, nan}) {
        const structFilterSection a = DesignMatchedBiquad(1000, badQ, MATCHED_LOWPASS);
        const structFilterSection b = DesignMatchedBiquad(1000, kDesignFallbackQ, MATCHED_LOWPASS);
        EXPECT_EQ(a.a1, b.a1);
        EXPECT_EQ(a.b0, b.b0);
        const structFilterSection p = DesignMatchedPeaking(1000, 6, badQ, true);
        EXPECT_EQ(p.b1, DesignMatchedPeaking(1000, 6, kDesignFallbackQ, true).b1);
    }
    for (double badF : {0.0, -500.0, nan}) {
        const structFilterSection a = DesignMatchedBiquad(badF, 1, MATCHED_HIGHPASS);
        EXPECT_EQ(a.a2, DesignMatchedBiquad(1.0, 1, MATCHED_HIGHPASS).a2);
        EXPECT_EQ(DesignMatchedShelf(SHELF_LOW, badF, 6, 1, true).b0,
                  DesignMatchedShelf(SHELF_LOW, 1.0, 6, 1, true).b0);
    }
}

TEST(MatchedDesign, EveryDesignIsFiniteOverWildParameters) {
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> fs = {-1e30, -1,    0,     1e-30, 1,    15,  1000, 23999,
                                    24000, 24001, 30000, 1e6,   1e30, inf, nan};
    const std::vector<double> qs = {-1, 0, 1e-30, 1e-4, 0.3, 0.5, 0.7071, 6, 100, 1e6, 1e300, inf, nan};
    const std::vector<double> gs = {-inf, -1e4, -300, -40, -12, 0, 12, 29.9, 30, 40, 300, 1e4, inf, nan};
    int checked = 0;
    for (double f : fs)
        for (double Q : qs) {
            for (int kind : {0, 1, 2, 3}) {
                ASSERT_TRUE(Finite(DesignMatchedBiquad(f, Q, kind))) << f << " " << Q << " " << kind;
                ++checked;
            }
            for (double g : gs) {
                ASSERT_TRUE(Finite(DesignMatchedPeaking(f, g, Q, true))) << f << " " << g << " " << Q;
                for (int shape : {5, 6, 36, 37, 40})
                    ASSERT_TRUE(Finite(DesignMatchedShelf(shape, f, g, Q, true)))
                        << shape << " " << f << " " << g << " " << Q;
                checked += 6;
            }
        }
    for (double f : fs)
        for (double gain : {-1e300, -2.0, 0.0, 1.0, 1e300, nan})
            for (int kind : {0, 1, 2})
                ASSERT_TRUE(Finite(DesignMatchedFirstOrder(f, gain, kind)))
                    << f << " " << gain << " " << kind;
    EXPECT_GT(checked, 10000);
}
