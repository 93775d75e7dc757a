// The design catalogue: which sections each type code yields, checked by reading the analog
// poles back out of the designed sections and by their magnitudes at chosen frequencies.
#include "FilterTestUtil.h"

#include <tesmar/response/detail/FilterDesign.h>
#include <tesmar/response/detail/ResponseGrid.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace testfilters;
using namespace tesmar::response;

namespace {

// A byte comparison is stricter than ==: 0.0 and -0.0 differ, while two NaNs with the same bits
// are equal. It shows that two calls took the same path to the same result, not merely a close
// one.
bool Same(const structFilterSection& a, const structFilterSection& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}
bool IsBypass(const structFilterSection& s) { return Same(s, kBypassSection); }
bool Finite(const structFilterSection& s) {
    return std::isfinite(s.a0) && std::isfinite(s.a1) && std::isfinite(s.a2) && std::isfinite(s.b0) &&
           std::isfinite(s.b1) && std::isfinite(s.b2);
}

// The argument order here is not that of the parameter list, which starts with gain, inversion and
// enable. The slope is an index one below the filter order, so slope 5 asks for order 6.
std::array<structFilterSection, 4> Family(int type, float f, float slope, float family, float qFactor,
                                          float gain = 0, float invert = 0, float enable = 1) {
    std::array<structFilterSection, 4> s{};
    const float p[7] = {gain, invert, enable, f, slope, family, qFactor};
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(DesignFilterSections(type, p, s), 4);
    return s;
}

structFilterSection General(int kind, float f, float g, float Q, float enable = 1) {
    structFilterSection s{};
    // The kind is an integer travelling in a list of floats, so it goes through
    // DesignIntegerParameter instead of a plain cast.
    const float p[5] = {DesignIntegerParameter(kind), f, g, Q, enable};
    EXPECT_EQ(DesignFilterSections(DESIGN_GENERAL, p, std::span<structFilterSection>(&s, 1)), 1);
    return s;
}

// One family section as the tables give it: 2 second order (Q, F), 1 first order (F), 0 bypass.
struct structExpected {
    // For first order Q has no meaning and is written as 0.
    int order;
    double Q, F;
};

struct structFamilyRow {
    int family, N;
    std::vector<structExpected> sections;
};

// The family tables as the units hold them (an independent copy); unlisted sections are bypass.
const std::vector<structFamilyRow>& FamilyRows() {
    // The order within a row matters, as sections are compared by position. Family 0 with N = 5 is
    // two second-order sections followed by a first-order one, 2 + 2 + 1, which leaves the fourth
    // as bypass.
    static const std::vector<structFamilyRow> rows = {
        {0, 1, {{1, 0, 1}}},
        {0, 2, {{2, 0.707107, 1}}},
        {0, 3, {{2, 1, 1}, {1, 0, 1}}},
        {0, 4, {{2, 1.3065, 1}, {2, 0.5412, 1}}},
        {0, 5, {{2, 1.61812, 1}, {2, 0.61805, 1}, {1, 0, 1}}},
        {0, 6, {{2, 1.932, 1}, {2, 0.707107, 1}, {2, 0.51765, 1}}},
        {0, 7, {{2, 2.2472, 1}, {2, 0.8028, 1}, {2, 0.5549, 1}, {1, 0, 1}}},
        {0, 8, {{2, 2.509, 1}, {2, 0.90009, 1}, {2, 0.6013, 1}, {2, 0.5096, 1}}},
        {1, 1, {{1, 0, 1}}},
        {1, 2, {{2, 0.5773672, 1.24}}},
        {1, 3, {{2, 0.691085, 1.4574}, {1, 0, 1.327}}},
        {1, 4, {{2, 0.5219207, 1.436}, {2, 0.80580175, 1.61}}},
        {1, 5, {{2, 0.91647, 1.7607}, {2, 0.56353, 1.5611}, {1, 0, 1.5069}}},
        {1, 6, {{2, 1.02336, 1.90713}, {2, 0.6112, 1.6913}, {2, 0.51032, 1.606}}},
        {1, 7, {{2, 1.12624, 2.0507}, {2, 0.66083, 1.8235}, {2, 0.53236, 1.71738}, {1, 0, 1.6853}}},
        {1, 8, {{2, 1.2258, 2.1953}, {2, 0.71086, 1.95914}, {2, 0.5596, 1.83765}, {2, 0.50599, 1.71838}}},
        // Linkwitz-Riley: odd orders take the next even row.
        {2, 1, {{2, 0.5, 1}}},
        {2, 2, {{2, 0.5, 1}}},
        {2, 3, {{2, 0.707107, 1}, {2, 0.707107, 1}}},
        {2, 4, {{2, 0.707107, 1}, {2, 0.707107, 1}}},
        {2, 5, {{2, 1, 1}, {2, 1, 1}, {2, 0.5, 1}}},
        {2, 6, {{2, 1, 1}, {2, 1, 1}, {2, 0.5, 1}}},
        {2, 7, {{2, 1.3065, 1}, {2, 1.3065, 1}, {2, 0.5412, 1}, {2, 0.5412, 1}}},
        {2, 8, {{2, 1.3065, 1}, {2, 1.3065, 1}, {2, 0.5412, 1}, {2, 0.5412, 1}}},
    };
    return rows;
}

} // namespace

TEST(FilterDesign, FamiliesBuildTheTabulatedSections) {
    // A Q factor other than 1 makes a missing multiplication visible. At 900 Hz the largest table
    // factor, 2.1953, gives about 1976 Hz, well clear of the limit at Nyquist that a later test
    // covers.
    const double f = 900, qFactor = 1.25;
    for (const structFamilyRow& row : FamilyRows()) {
        for (int type : {DESIGN_LOWPASS_FAMILY, DESIGN_HIGHPASS_FAMILY}) {
            const bool lowpass = type == DESIGN_LOWPASS_FAMILY;
            const auto s = Family(type, f, static_cast<float>(row.N - 1), static_cast<float>(row.family),
                                  static_cast<float>(qFactor));
            for (int k = 0; k < 4; ++k) {
                SCOPED_TRACE(testing::Message() << (lowpass ? "low" : "high") << "-pass family " << row.family
                                                << " N " << row.N << " section " << k);
                if (k >= static_cast<int>(row.sections.size())) {
                    EXPECT_TRUE(IsBypass(s[k]));
                    continue;
                }
                const structExpected& e = row.sections[k];
                // The frequency factor works in opposite directions: with F = 1.24 the low-pass
                // section sits at 900 x 1.24 = 1116 Hz and the high-pass one at 900 / 1.24, about
                // 726 Hz.
                const double fk = lowpass ? f * static_cast<float>(e.F) : f / static_cast<float>(e.F);
                if (e.order == 2) {
                    // Corner and Q are compared as ratios to the expected value, so one tolerance
                    // serves every row whatever its size.
                    const structAnalogPoles p = AnalogPolesOf(s[k]);
                    EXPECT_NEAR(p.f0 / fk, 1.0, 2e-5);
                    EXPECT_NEAR(p.Q / (e.Q * qFactor), 1.0, 2e-5);
                    // Low-pass: unity at DC; high-pass: zeros at DC.
                    if (lowpass)
                        EXPECT_NEAR(std::abs(Transfer(s[k], 0)), 1.0, 1e-9);
                    else
                        EXPECT_NEAR(std::abs(Transfer(s[k], 0)), 0.0, 1e-12);
                } else {
                    // FirstOrderCornerOf looks at a1 alone, so a2 and b2 must be exactly zero for
                    // its answer to describe the section. The Q factor plays no part here.
                    EXPECT_EQ(s[k].a2, 0.0);
                    EXPECT_EQ(s[k].b2, 0.0);
                    EXPECT_NEAR(FirstOrderCornerOf(s[k]) / fk, 1.0, 2e-5);
                }
            }
        }
    }
}

TEST(FilterDesign, BesselLowpassSectionStopsAtNyquist) {
    // N = 2 at 20 kHz: 20000 x 1.24 = 24800 Hz is limited to 24000 Hz.
    const auto s = Family(DESIGN_LOWPASS_FAMILY, 20000, 1, FAMILY_BESSEL, 1);
    EXPECT_NEAR(AnalogPolesOf(s[0]).f0, 24000, 0.5);
    // The limit moves the corner but leaves the tabulated Q as it was.
    EXPECT_NEAR(AnalogPolesOf(s[0]).Q, 0.5773672, 1e-5);
}

TEST(FilterDesign, FamilyLevelAndInversion) {
    // The gain scales section 0's numerator; inversion negates it, leaving the magnitude alone.
    const auto plain = Family(DESIGN_HIGHPASS_FAMILY, 300, 5, FAMILY_BUTTERWORTH, 1);
    // Trailing arguments are the gain in dB and then the inversion flag. Slope 5 uses three
    // second-order sections, so there are others besides section 0 that the level could wrongly
    // reach.
    const auto louder = Family(DESIGN_HIGHPASS_FAMILY, 300, 5, FAMILY_BUTTERWORTH, 1, 6);
    const auto inverted = Family(DESIGN_HIGHPASS_FAMILY, 300, 5, FAMILY_BUTTERWORTH, 1, 6, 1);
    // 6 dB is a factor of about 1.995.
    const double K = std::pow(10.0, 6.0 / 20.0);
    EXPECT_DOUBLE_EQ(louder[0].b0, K * plain[0].b0);
    EXPECT_DOUBLE_EQ(louder[0].b1, K * plain[0].b1);
    EXPECT_DOUBLE_EQ(inverted[0].b0, -louder[0].b0);
    EXPECT_DOUBLE_EQ(inverted[0].b2, -louder[0].b2);
    // The level belongs to section 0 alone. The sections run in series, so applying it to three of
    // them would raise the curve by 18 dB instead of 6.
    EXPECT_TRUE(Same(inverted[1], plain[1]));
    double a[kResponseGridPoints], b[kResponseGridPoints];
    // Both arrays start uninitialised, so the comparison relies on these calls writing every
    // point.
    AddSectionsResponse(kResponseGridPoints, plain, a, false);
    AddSectionsResponse(kResponseGridPoints, inverted, b, false);
    for (int i = 0; i < kResponseGridPoints; ++i)
        ASSERT_NEAR(b[i] - a[i], 6.0, 1e-9) << i;
    // Off: bypass sections with no level, even when inverted.
    const auto off = Family(DESIGN_LOWPASS_FAMILY, 300, 5, FAMILY_BUTTERWORTH, 1, 6, 1, 0);
    for (const structFilterSection& s : off)
        EXPECT_TRUE(IsBypass(s));
}

TEST(FilterDesign, SlopeIndexAndFamilyOutsideTheTablesTakeTheirDocumentedMeaning) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        // The second pair holds the in-range values that must give the same design as the first
        // pair.
        float slope, family;
        float asSlope, asFamily;
    };
    // Slope below 0 is first order, above 7 eighth order; NaN first order. A family other than
    // 0, 1, 2 (after rounding) is Butterworth.
    const Case cases[] = {{-5, 0, 0, 0},    {-0.6f, 1, 0, 1}, {7.4f, 1, 7, 1}, {9, 1, 7, 1},
                          {1e30f, 2, 7, 2}, {inf, 0, 7, 0},   {-inf, 2, 0, 2}, {nan, 1, 0, 1},
                          {3, 3, 3, 0},     {3, -1, 3, 0},    {3, 1.6f, 3, 2}, {3, 2.4f, 3, 2},
                          {3, 2.6f, 3, 0},  {3, nan, 3, 0},   {3, 1e9f, 3, 0}, {2.5f, 0, 3, 0},
                          {2.49f, 0, 2, 0}, {-0.5f, 0, 0, 0}};
    for (const Case& c : cases)
        for (int type : {DESIGN_LOWPASS_FAMILY, DESIGN_HIGHPASS_FAMILY}) {
            // Both values are rounded, but then treated differently: a slope is held to the range
            // 0 to 7, so 9 becomes 7, whereas a family outside the tables falls back to 0. Family
            // 2.4 therefore means 2, but 2.6 rounds to 3 and becomes Butterworth, not the nearest
            // valid family.
            const auto got = Family(type, 1000, c.slope, c.family, 1);
            const auto want = Family(type, 1000, c.asSlope, c.asFamily, 1);
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(Same(got[k], want[k]))
                    << "slope " << c.slope << " family " << c.family << " section " << k;
        }
}

TEST(FilterDesign, GraphicBandReachesItsGainAtTheCentre) {
    for (float f : {31.5f, 1000.0f, 16000.0f})
        for (float g : {-12.0f, -3.0f, 0.0f, 6.0f, 12.0f})
            for (float Q : {1.0f, 4.3f}) {
                structFilterSection s{};
                // This type has no enable parameter, so its list is one shorter than that of the
                // peaking type.
                const float p[3] = {f, g, Q};
                ASSERT_EQ(DesignFilterSections(DESIGN_GRAPHIC_BAND, p, std::span<structFilterSection>(&s, 1)),
                          1);
                // The gain is met at the centre itself, a tighter promise than the matched peaking
                // section gives, which is merely close there. At 0 Hz the band must leave the
                // level alone.
                EXPECT_NEAR(DigitalDb(s, f), g, 1e-5) << f << " " << g << " " << Q;
                EXPECT_NEAR(DigitalDb(s, 0), 0.0, 1e-9);
            }
}

TEST(FilterDesign, RumbleIsAThirdOrderButterworthHighpass) {
    std::array<structFilterSection, 2> s{};
    const float on[4] = {80, 0, 0, 1};
    ASSERT_EQ(DesignFilterSections(DESIGN_RUMBLE, on, s), 2);
    // Starts an octave above the corner and moves in steps of 10 percent, twelve points in all.
    for (double f = 160; f <= 480; f *= 1.1) {
        const double W = f / 80;
        // The squared magnitude of a third-order Butterworth high-pass is W^6 / (1 + W^6). At 160
        // Hz, W = 2 gives 64 / 65, about -0.07 dB.
        const double analog = 10 * std::log10(std::pow(W, 6) / (1 + std::pow(W, 6)));
        // Sections in series multiply, so their decibels add.
        EXPECT_NEAR(DigitalDb(s[0], f) + DigitalDb(s[1], f), analog, 0.01) << f;
    }
    const float off[4] = {80, 0, 0, 0};
    ASSERT_EQ(DesignFilterSections(DESIGN_RUMBLE, off, s), 2);
    EXPECT_TRUE(IsBypass(s[0]) && IsBypass(s[1]));
}

TEST(FilterDesign, GeneralSectionKinds) {
    const double G = std::pow(10.0, 6.0 / 20.0);
    // Notch: nothing passes at f, whatever the gain; band-pass: exactly G at f.
    for (float f : {100.0f, 5000.0f})
        for (float Q : {0.7f, 10.0f}) {
            // Checked as a plain magnitude because the decibel value of a perfect zero is minus
            // infinity. The next line shows that the gain does apply away from the notch.
            EXPECT_LT(std::abs(Transfer(General(SECTION_NOTCH, f, 6, Q), f)), 1e-9);
            EXPECT_NEAR(std::abs(Transfer(General(SECTION_NOTCH, f, 6, Q), 0)), G, 1e-9);
            EXPECT_NEAR(std::abs(Transfer(General(SECTION_BANDPASS, f, 6, Q), f)), G, 1e-9);
            EXPECT_NEAR(std::abs(Transfer(General(SECTION_BANDPASS, f, 6, Q), 0)), 0.0, 1e-12);
        }
    // The matched kinds at their levels: low-passes and low shelves at DC, high-passes where
    // they are matched (12 kHz).
    EXPECT_NEAR(DigitalDb(General(SECTION_LOWPASS2, 2000, 6, 0.7f), 0), 6.0, 1e-4);
    // The first-order kinds are passed a Q of 0, as a first-order section has none.
    EXPECT_NEAR(DigitalDb(General(SECTION_LOWPASS1, 2000, 6, 0), 0), 6.0, 1e-4);
    // A high-pass has zeros at DC, so its level is read at 12 kHz instead. The prototype's own
    // loss is added because it can exceed the tolerance: the first-order one at W = 100 is already
    // about 0.0004 dB down.
    EXPECT_NEAR(DigitalDb(General(SECTION_HIGHPASS2, 120, -6, 0.7f), 12000),
                -6.0 + Db(AnalogHighpass2(12000.0 / 120, 0.7f)), 1e-4);
    EXPECT_NEAR(DigitalDb(General(SECTION_HIGHPASS1, 120, -6, 0), 12000), -6.0 + Db(AnalogHighpass1(100)),
                1e-4);
    // The shelves' coefficients are single precision, which at a low corner costs up to a
    // few thousandths of a dB at DC.
    EXPECT_NEAR(DigitalDb(General(SECTION_LOW_SHELF, 300, 6, 1), 0), 6.0, 2e-3);
    // A high shelf leaves DC at 0 dB and a low shelf lifts it by the full gain, so a mix-up of the
    // two kinds shows here.
    EXPECT_NEAR(DigitalDb(General(SECTION_HIGH_SHELF, 300, 6, 1), 0), 0.0, 2e-3);
    EXPECT_NEAR(DigitalDb(General(SECTION_LOW_SHELF1, 300, 6, 1), 0), 6.0, 2e-3);
    EXPECT_NEAR(DigitalDb(General(SECTION_HIGH_SHELF1, 300, 6, 1), 0), 0.0, 2e-3);
    // A lower bound, since the matched peaking section meets its prototype at 0, 8 and 16 kHz and
    // comes only near its gain at the centre.
    EXPECT_GT(DigitalDb(General(SECTION_PEAKING, 1000, 6, 1), 1000), 5.8);
    // Peaking and shelves take Q from the parameters.
    EXPECT_TRUE(Same(General(SECTION_PEAKING, 1000, 6, 3), DesignMatchedPeaking(1000, 6, 3, true)));
    EXPECT_TRUE(
        Same(General(SECTION_LOW_SHELF, 1000, 6, 3), DesignMatchedShelf(SHELF_LOW, 1000, 6, 3, true)));
    // Kinds outside the list, and a disabled section, are the bypass; the gain is not applied.
    for (int kind : {11, 12, -1, 1000, -2147483647 - 1})
        EXPECT_TRUE(IsBypass(General(kind, 1000, 12, 1))) << kind;
    for (int kind = 0; kind <= 10; ++kind)
        EXPECT_TRUE(IsBypass(General(kind, 1000, 12, 1, 0))) << kind;
}

TEST(FilterDesign, ShelfAndPeakingTypesPassTheirParameters) {
    struct Case {
        int type;
        structFilterSection want;
    };
    const Case cases[] = {{DESIGN_PEAKING, DesignMatchedPeaking(2500, -4, 2, true)},
                          {DESIGN_HIGH_SHELF, DesignMatchedShelf(SHELF_HIGH, 2500, -4, 2, true)},
                          {DESIGN_LOW_SHELF, DesignMatchedShelf(SHELF_LOW, 2500, -4, 2, true)},
                          {DESIGN_HORN_SHELF, DesignMatchedShelf(SHELF_HORN, 2500, -4, 2, true)}};
    for (const Case& c : cases) {
        structFilterSection s{};
        // Frequency, gain, Q and enable all differ, so two swapped parameters would change the
        // design.
        const float on[4] = {2500, -4, 2, 1}, off[4] = {2500, -4, 2, 0};
        ASSERT_EQ(DesignFilterSections(c.type, on, std::span<structFilterSection>(&s, 1)), 1);
        EXPECT_TRUE(Same(s, c.want)) << c.type;
        // The section still holds the design from the call above, so the bypass must be written
        // out, not just left in place.
        ASSERT_EQ(DesignFilterSections(c.type, off, std::span<structFilterSection>(&s, 1)), 1);
        EXPECT_TRUE(IsBypass(s)) << c.type;
    }
}

TEST(FilterDesign, UnknownTypesAndShortArraysLeaveTheListUntouched) {
    const structFilterSection marker{7, 7, 7, 7, 7, 7};
    std::array<structFilterSection, 4> s;
    // Seven values satisfy the longest list, so the type is the sole ground for refusal in the
    // first loop.
    const float p[7] = {1000, 6, 1, 1, 1, 1, 1};
    for (int type : {-1, 0, 1, 3, 4, 7, 31, 34, 42, 59, 61, 1000}) {
        s.fill(marker);
        EXPECT_EQ(DesignFilterSections(type, p, s), 0) << type;
        EXPECT_EQ(DesignSectionCount(type), 0);
        for (const structFilterSection& x : s)
            EXPECT_TRUE(Same(x, marker)) << type;
    }
    struct Need {
        int type, params, sections;
    };
    // Each row gives a type code, the parameters it needs and the sections it writes.
    const Need needs[] = {{2, 4, 1},  {5, 4, 1},  {6, 4, 1},  {32, 7, 4}, {33, 7, 4},
                          {40, 4, 1}, {41, 3, 1}, {45, 4, 2}, {60, 5, 1}};
    for (const Need& n : needs) {
        EXPECT_EQ(DesignSectionCount(n.type), n.sections);
        EXPECT_EQ(DesignParameterCount(n.type), n.params);
        s.fill(marker);
        // One parameter too few, then one section too few. For a type with a single section the
        // second call gets an empty span.
        EXPECT_EQ(DesignFilterSections(n.type, std::span<const float>(p, n.params - 1), s), 0) << n.type;
        EXPECT_EQ(DesignFilterSections(n.type, p, std::span<structFilterSection>(s.data(), n.sections - 1)),
                  0);
        // Runs after both refused calls, so a design that wrote some sections before noticing the
        // shortage would be caught.
        for (const structFilterSection& x : s)
            EXPECT_TRUE(Same(x, marker)) << n.type;
        EXPECT_EQ(DesignFilterSections(n.type, std::span<const float>(p, n.params), s), n.sections);
        // A list longer than needed is accepted, but its tail must keep the marker.
        for (int k = n.sections; k < 4; ++k)
            EXPECT_TRUE(Same(s[k], marker)) << n.type << " wrote past its sections";
    }
}

TEST(FilterDesign, NoDesignOrCurveHoldsNaNOverWildParameters) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> wild = {-inf, -100, -1, 0, 1e-30f, 0.5f, 7, 30, 1e30f, inf, nan};
    const std::vector<float> fs = {-1, 0, 1000, 24000, 1e9f, inf, nan};
    double y[kResponseGridPoints];
    std::array<structFilterSection, 4> s;
    // A failed ASSERT leaves this lambda only, so the loops below carry on with the next
    // combination.
    auto check = [&](int type, const std::vector<float>& p) {
        s.fill(kBypassSection);
        const int n = DesignFilterSections(type, p, s);
        ASSERT_EQ(n, DesignSectionCount(type));
        for (int k = 0; k < n; ++k)
            ASSERT_TRUE(Finite(s[k])) << "type " << type << " section " << k;
        // Finite coefficients are not enough: a magnitude of zero at a grid point would still turn
        // into minus infinity in decibels.
        AddSectionsResponse(kResponseGridPoints, std::span<const structFilterSection>(s.data(), n), y, false);
        for (int i = 0; i < kResponseGridPoints; ++i)
            ASSERT_TRUE(std::isfinite(y[i])) << "type " << type << " point " << i;
    };
    // 7 x 11 x 11 = 847 combinations with 23 designs each, so another wild value adds noticeably
    // to the run time.
    for (float f : fs)
        for (float a : wild)
            for (float b : wild) {
                // Enable stays at 1, because a section that is off would skip the arithmetic under
                // test.
                for (int type : {2, 5, 6, 40})
                    check(type, {f, a, b, 1});
                check(41, {f, a, b});
                check(45, {f, a, b, 1});
                // The range reaches one past the known kinds at both ends.
                for (int kind = -1; kind <= 11; ++kind)
                    check(60, {DesignIntegerParameter(kind), f, a, b, 1});
                // The first two calls send wild values through gain, slope and Q factor; the last
                // two send them through slope and family.
                check(32, {a, 0, 1, f, b, 0, a});
                check(33, {a, 1, 1, f, b, 1, a});
                check(32, {0, 0, 1, f, a, b, 1});
                check(33, {0, 0, 1, f, a, b, 1});
            }
}
