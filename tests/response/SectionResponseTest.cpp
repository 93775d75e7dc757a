// Section magnitudes over the grid: the drawn curves against the direct formula evaluated here
// point by point, and the write/add/enable contract of AddSectionResponse.
#include "FilterTestUtil.h"

#include <tesmar/response/detail/FilterDesign.h>
#include <tesmar/response/detail/ResponseGrid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace testfilters;
using namespace tesmar::response;

namespace {

// Grid frequency i; each test may run in a process of its own, so build the grid first.
double GridHz(int i) {
    BuildResponseGrid();
    return GridFrequency(i);
}

// 10 log10(|B|^2 / |A|^2) with cos and sin of w and 2w computed on the spot.
double DirectDb(const structFilterSection& s, double f) {
    const double w = 2 * kPi * f / kFs;
    const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2 * w), s2 = std::sin(2 * w);
    // Real and imaginary parts of a0 z^2 + a1 z + a2 on the unit circle, each squared. Multiplying
    // numerator and denominator by z^2 leaves the size of their ratio unchanged, so this equals
    // the usual form in z^-1.
    const double A = std::pow(s.a0 * c2 + s.a1 * c1 + s.a2, 2) + std::pow(s.a0 * s2 + s.a1 * s1, 2);
    const double B = std::pow(s.b0 * c2 + s.b1 * c1 + s.b2, 2) + std::pow(s.b0 * s2 + s.b1 * s1, 2);
    return 10 * std::log10(B / A);
}

struct structChain {
    std::string name;
    std::vector<structFilterSection> sections;
};

std::vector<structFilterSection> Designed(int type, std::vector<float> p) {
    // The storage is sized first because DesignFilterSections fills what it is given; callers that
    // take element 0 rely on the type having at least one section.
    std::vector<structFilterSection> s(static_cast<std::size_t>(DesignSectionCount(type)));
    DesignFilterSections(type, p, s);
    return s;
}

// A 31-band graphic equaliser as the equaliser node lays it out, and a few other chains.
std::vector<structChain> Chains() {
    static const double centres[31] = {20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,  200,
                                       250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                       3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
    // The graphic equaliser stays first: the deep notch test takes its bands from Chains()[0].
    std::vector<structChain> chains;
    structChain geq{"graphic eq 31", {}};
    for (int k = 0; k < 31; ++k) {
        const double x = 1.1 * kPi * centres[k];
        // With t = x / 48000, Q is scaled by t / tan(t): about 4.31 at 1000 Hz but about 0.82 at
        // 20000 Hz. There t is 1.44, still under pi / 2; a centre above about 21818 Hz would turn
        // the tangent, and so Q, negative.
        const double q = 4.318473 * (x / 48000) / std::tan(x / 48000);
        const auto s = Designed(DESIGN_GRAPHIC_BAND,
                                {static_cast<float>(centres[k]), static_cast<float>(12 * std::cos(1.3 * k)),
                                 static_cast<float>(q)});
        geq.sections.push_back(s[0]);
    }
    chains.push_back(geq);
    for (float fam : {0.0f, 1.0f, 2.0f}) {
        chains.push_back({"lowpass 8", Designed(DESIGN_LOWPASS_FAMILY, {3, 0, 1, 2500, 7, fam, 1})});
        chains.push_back({"highpass 7", Designed(DESIGN_HIGHPASS_FAMILY, {-3, 1, 1, 60, 6, fam, 0.8f})});
    }
    structChain mixed{"mixed", {}};
    // The kind is an integer carried in a float parameter, so it goes through
    // DesignIntegerParameter and not a plain cast. Frequencies rise from 150 Hz for kind 0 to 1800
    // Hz for kind 11.
    for (int kind = 0; kind <= 11; ++kind)
        mixed.sections.push_back(
            Designed(DESIGN_GENERAL, {DesignIntegerParameter(kind), 150.0f * (kind + 1), 5, 1.2f, 1})[0]);
    for (int type : {2, 5, 6, 40})
        mixed.sections.push_back(Designed(type, {3000, -7, 0.9f, 1})[0]);
    chains.push_back(mixed);
    chains.push_back({"rumble", Designed(DESIGN_RUMBLE, {25, 0, 0, 1})});
    return chains;
}

} // namespace

TEST(SectionResponse, CurvesEqualTheDirectFormula) {
    // Both ways of drawing a chain stay within 1e-9 dB of the formula evaluated afresh.
    double single[kResponseGridPoints], chain[kResponseGridPoints];
    for (const structChain& c : Chains()) {
        // The first section overwrites the uninitialised array and the later ones add to it, since
        // the dB values of sections in series sum.
        for (std::size_t k = 0; k < c.sections.size(); ++k)
            AddSectionResponse(kResponseGridPoints, c.sections[k], single, k != 0, true);
        AddSectionsResponse(kResponseGridPoints, c.sections, chain, false);
        for (int i = 0; i < kResponseGridPoints; ++i) {
            double direct = 0;
            for (const structFilterSection& s : c.sections)
                direct += DirectDb(s, GridHz(i));
            ASSERT_NEAR(single[i], direct, 1e-9) << c.name << " point " << i;
            ASSERT_NEAR(chain[i], direct, 1e-9) << c.name << " point " << i;
            ASSERT_NEAR(SectionMagnitudeDb(c.sections[0], i), DirectDb(c.sections[0], GridHz(i)), 1e-9);
        }
    }
}

TEST(SectionResponse, WriteAddAndEnableFlags) {
    const structFilterSection peak = DesignMatchedPeaking(1000, 9, 1, true);
    double base[kResponseGridPoints], y[kResponseGridPoints];
    // The ramp gives every point its own start value, -40 at point 0 and -15 at point 100, so an
    // add that missed or shifted a point would show.
    for (int i = 0; i < kResponseGridPoints; ++i)
        base[i] = 0.25 * i - 40;
    struct Case {
        bool add, enable;
    };
    // For point 100, which starts at -15, and a section value v, the four cases expect 0, -15, v
    // and v - 15. A disabled section thus counts as 0 dB: it still clears the curve when writing
    // and leaves it alone when adding.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        std::copy(base, base + kResponseGridPoints, y);
        AddSectionResponse(kResponseGridPoints, peak, y, c.add, c.enable);
        for (int i = 0; i < kResponseGridPoints; ++i) {
            const double v = c.enable ? DirectDb(peak, GridHz(i)) : 0.0;
            ASSERT_NEAR(y[i], c.add ? base[i] + v : v, 1e-9) << "add " << c.add << " enable " << c.enable;
        }
    }
    std::copy(base, base + kResponseGridPoints, y);
    AddSectionsResponse(kResponseGridPoints, std::vector<structFilterSection>{}, y, true);
    for (int i = 0; i < kResponseGridPoints; ++i)
        ASSERT_EQ(y[i], base[i]);
}

TEST(SectionResponse, PointCountIsLimitedToTheGrid) {
    const structFilterSection s = DesignMatchedShelf(SHELF_LOW, 500, 6, 1, true);
    // The last 20 elements lie past the grid and keep 123.0 only if the count of 100000 is cut to
    // kResponseGridPoints in both calls.
    std::vector<double> y(kResponseGridPoints + 20, 123.0);
    AddSectionResponse(100000, s, y.data(), false, true);
    AddSectionsResponse(100000, std::vector<structFilterSection>{s, s}, y.data(), true);
    for (int i = kResponseGridPoints; i < static_cast<int>(y.size()); ++i)
        EXPECT_EQ(y[i], 123.0) << i;
    std::fill(y.begin(), y.end(), 5.0);
    // A negative count must write nothing, and a disabled write of 17 points must zero indices 0
    // to 16. The 5.0 left at index 17 bears out both.
    AddSectionResponse(-4, s, y.data(), false, true);
    AddSectionResponse(17, s, y.data(), false, false);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_EQ(y[16], 0.0);
    EXPECT_EQ(y[17], 5.0);
    // A null output must be ignored; these calls pass by returning.
    AddSectionResponse(kResponseGridPoints, s, nullptr, true, true);
    AddSectionsResponse(kResponseGridPoints, std::vector<structFilterSection>{s}, nullptr, true);
    EXPECT_EQ(SectionMagnitudeDb(s, -5), SectionMagnitudeDb(s, 0));
    EXPECT_EQ(SectionMagnitudeDb(s, 9999), SectionMagnitudeDb(s, kResponseGridPoints - 1));
}

TEST(SectionResponse, ExactZerosAndPolesStayFinite) {
    // A section that is 0/x, x/0 or 0/0 everywhere: -1000 dB, +1000 dB, and 0 dB; chained, the
    // infinities never meet to make NaN.
    const structFilterSection zero{1, 0, 0, 0, 0, 0}, pole{0, 0, 0, 1, 0, 0}, empty{0, 0, 0, 0, 0, 0};
    double y[kResponseGridPoints];
    AddSectionResponse(kResponseGridPoints, zero, y, false, true);
    EXPECT_NEAR(y[10], -kSectionMaxDb, 1e-9);
    // Adds +1000 dB to the -1000 dB already in y, which cancels to 0 because both were limited
    // before the sum.
    AddSectionResponse(kResponseGridPoints, pole, y, true, true);
    EXPECT_NEAR(y[10], 0.0, 1e-9);
    AddSectionResponse(kResponseGridPoints, empty, y, false, true);
    EXPECT_NEAR(y[10], 0.0, 1e-9);
    // Forty such sections make -40000 dB, a power ratio of 10^-4000, far below what a double can
    // hold, so one plain product could not give this.
    const std::vector<structFilterSection> many(40, zero);
    AddSectionsResponse(kResponseGridPoints, many, y, false);
    EXPECT_NEAR(y[200], -40 * kSectionMaxDb, 1e-6);
    AddSectionsResponse(kResponseGridPoints, std::vector<structFilterSection>{zero, pole, zero, pole, empty},
                        y, false);
    EXPECT_NEAR(y[200], 0.0, 1e-9);
}

TEST(SectionResponse, ChainsWithDeepNotchesEqualTheirSingleSections) {
    // Ordinary bands with a notch placed on grid point 123, and with a section that is exactly
    // 0 everywhere (the chain's products leave the normal range and it falls back to drawing
    // section by section).
    const double w = 2 * kPi * GridHz(123) / kFs;
    // The numerator's zeros sit on the unit circle at angle w, so the response at point 123
    // vanishes up to rounding. The poles share that angle at radius 0.9 (0.81 is 0.9 squared, 1.8
    // is 2 * 0.9), which keeps the notch narrow.
    const structFilterSection notch{1, -1.8 * std::cos(w), 0.81, 1, -2 * std::cos(w), 1};
    const structFilterSection zero{1, 0, 0, 0, 0, 0};
    for (const structFilterSection& extra : {notch, zero}) {
        std::vector<structFilterSection> chain = Chains()[0].sections;
        chain.insert(chain.begin() + 5, extra);
        double single[kResponseGridPoints], joined[kResponseGridPoints];
        for (std::size_t k = 0; k < chain.size(); ++k)
            AddSectionResponse(kResponseGridPoints, chain[k], single, k != 0, true);
        AddSectionsResponse(kResponseGridPoints, chain, joined, false);
        for (int i = 0; i < kResponseGridPoints; ++i) {
            ASSERT_TRUE(std::isfinite(joined[i])) << i;
            // Compared with the single sections and not with DirectDb, which gives minus infinity
            // for the zero section.
            ASSERT_NEAR(joined[i], single[i], 1e-9) << i;
        }
        EXPECT_LT(joined[123], -200.0);
    }
}
