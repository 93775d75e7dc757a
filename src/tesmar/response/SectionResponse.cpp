// A section's magnitude over the response grid. The sines and cosines of w and 2w depend only
// on the fixed grid, so they are computed once per process instead of per section per point.
#include <tesmar/logic/Logic.h>
#include <tesmar/response/FilterDesign.h>
#include <tesmar/response/MatchedDesignDetail.h>
#include <tesmar/response/ResponseGrid.h>

#include <cmath>

namespace {

constexpr double kMinPower = 1e-100; // -1000 dB
constexpr double kMaxPower = 1e100;  // +1000 dB
// A chain's running product is folded into a logarithm before it could leave the double range.
constexpr double kFoldLow = 1e-200;
constexpr double kFoldHigh = 1e200;

struct structGridTrig {
    double cos1[kResponseGridPoints];
    double sin1[kResponseGridPoints];
    double cos2[kResponseGridPoints];
    double sin2[kResponseGridPoints];
};

structGridTrig g_Trig;
bool g_TrigBuilt = false;

// Built on first use, on the host's thread like the grid itself.
const structGridTrig& GridTrig() {
    if (!g_TrigBuilt) {
        BuildResponseGrid();
        const double* grid = ResponseGrid();
        for (int i = 0; i < kResponseGridPoints; ++i) {
            const double w = kTwoPi * grid[i] / kMatchedSampleRate;
            g_Trig.cos1[i] = std::cos(w);
            g_Trig.sin1[i] = std::sin(w);
            g_Trig.cos2[i] = std::cos(2.0 * w);
            g_Trig.sin2[i] = std::sin(2.0 * w);
        }
        g_TrigBuilt = true;
    }
    return g_Trig;
}

// |B|^2 / |A|^2 at grid point i, held within +-1000 dB; 0/0 and inf/inf count as 0 dB.
inline double PowerRatio(const structFilterSection& s, const structGridTrig& t, int i) {
    const double c1 = t.cos1[i], s1 = t.sin1[i], c2 = t.cos2[i], s2 = t.sin2[i];
    const double ar = s.a0 * c2 + s.a1 * c1 + s.a2;
    const double ai = s.a0 * s2 + s.a1 * s1;
    const double br = s.b0 * c2 + s.b1 * c1 + s.b2;
    const double bi = s.b0 * s2 + s.b1 * s1;
    const double r = (br * br + bi * bi) / (ar * ar + ai * ai);
    if (r >= kMinPower) return r <= kMaxPower ? r : kMaxPower;
    return std::isnan(r) ? 1.0 : kMinPower;
}

int ClampPoints(int points) {
    return points < 0 ? 0 : (points > kResponseGridPoints ? kResponseGridPoints : points);
}

} // namespace

double SectionMagnitudeDb(const structFilterSection& section, int i) {
    if (i < 0) i = 0;
    if (i >= kResponseGridPoints) i = kResponseGridPoints - 1;
    return PowerToDb(PowerRatio(section, GridTrig(), i));
}

void AddSectionResponse(int points, const structFilterSection& section, double* y, bool add, bool enable) {
    if (!y) return;
    const int n = ClampPoints(points);
    if (!enable) {
        if (!add)
            for (int i = 0; i < n; ++i)
                y[i] = 0.0;
        return;
    }
    const structGridTrig& t = GridTrig();
    for (int i = 0; i < n; ++i) {
        const double v = PowerToDb(PowerRatio(section, t, i));
        y[i] = add ? y[i] + v : v;
    }
}

void AddSectionResponse(const CLogic* node, const structFilterSection& section, double* y, bool add,
                        bool enable) {
    if (node) AddSectionResponse(node->m_ResponsePoints, section, y, add, enable);
}

void AddSectionsResponse(int points, std::span<const structFilterSection> sections, double* y, bool add) {
    if (!y) return;
    const int n = ClampPoints(points);
    const structGridTrig& t = GridTrig();
    for (int i = 0; i < n; ++i) {
        double product = 1.0;
        double decades = 0.0;
        for (const structFilterSection& s : sections) {
            product *= PowerRatio(s, t, i);
            if (product > kFoldHigh || product < kFoldLow) {
                decades += std::log10(product);
                product = 1.0;
            }
        }
        const double v = 10.0 * (decades + std::log10(product));
        y[i] = add ? y[i] + v : v;
    }
}
