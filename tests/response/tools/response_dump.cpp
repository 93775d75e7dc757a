// Writes the sections that the catalogue designs for a fixed set of cases, with the curves
// drawn from them, as JSON for the scipy cross-check and the benchmark comparison.
//   response_dump          every case
//   response_dump geq31    only the 31-band graphic equaliser chain
#include <tesmar/response/detail/FilterDesign.h>
#include <tesmar/response/detail/ResponseGrid.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

using namespace tesmar::response;

namespace {

// One design to dump. The section count is not stored, since main asks DesignSectionCount for it
// by type; params must hold the values that type reads, in its own order.
struct structCase {
    std::string name;
    int type;
    std::vector<float> params;
};

std::string Number(double v) {
    // JSON has no infinity or NaN, so readers of the dump must accept null in the place of a
    // number.
    if (!std::isfinite(v)) return "null";
    char buf[32];
    // to_chars without a precision gives the shortest text that reads back as the same double, 24
    // characters at most, so 32 suffice. It writes no terminator, hence the end taken from r.ptr.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string Array(const double* v, int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
        if (i) s += ",";
        s += Number(v[i]);
    }
    return s + "]";
}

std::string Sections(const std::vector<structFilterSection>& sections) {
    std::string s = "[";
    for (std::size_t k = 0; k < sections.size(); ++k) {
        const structFilterSection& x = sections[k];
        // The denominator comes first here, whereas scipy's second-order sections put b0, b1, b2
        // first; a reader has to swap the halves.
        const double c[6] = {x.a0, x.a1, x.a2, x.b0, x.b1, x.b2};
        if (k) s += ",";
        s += Array(c, 6);
    }
    return s + "]";
}

// The graphic equaliser's band layout: centres of the 31-band table, the base Q of 31 bands
// and the bandwidth correction the equaliser node applies.
std::vector<structFilterSection> GraphicEq31() {
    static const double kCentres[31] = {20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,  200,
                                        250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                        3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
    std::vector<structFilterSection> sections;
    for (int k = 0; k < 31; ++k) {
        const double x = 1.1 * std::numbers::pi * kCentres[k];
        // The correction is t / tan(t) with t = x / 48000. It is close to 1 for low bands, which
        // keep a Q near 4.318, while at 10000 Hz t is 0.72 and Q drops to about 3.55.
        const double q = 4.318473 * (x / 48000.0) / std::tan(x / 48000.0);
        const double gain = 12.0 * std::sin(0.7 * k); // a busy setting: boosts and cuts
        const float p[3] = {static_cast<float>(kCentres[k]), static_cast<float>(gain), static_cast<float>(q)};
        structFilterSection s{};
        // The span holds one section, so this relies on a graphic band needing no more.
        DesignFilterSections(DESIGN_GRAPHIC_BAND, p, std::span<structFilterSection>(&s, 1));
        sections.push_back(s);
    }
    return sections;
}

std::vector<structCase> Cases() {
    const float K = 0; // placeholder for an unread parameter
    // Peaking, shelf and horn rows hold frequency, gain, Q and an on/off switch; a graphic band
    // has no switch. The lowpass and highpass rows hold gain, inversion, switch, frequency,
    // zero-based index, family and Q factor.
    std::vector<structCase> c = {
        {"peak +12 1k Q1", DESIGN_PEAKING, {1000, 12, 1, 1}},
        {"peak -12 1k Q1", DESIGN_PEAKING, {1000, -12, 1, 1}},
        {"peak +6 100 Q0.7", DESIGN_PEAKING, {100, 6, 0.7f, 1}},
        {"peak +3 10k Q4", DESIGN_PEAKING, {10000, 3, 4, 1}},
        {"peak +15 20k Q2", DESIGN_PEAKING, {20000, 15, 2, 1}},
        {"peak -20 50 Q5", DESIGN_PEAKING, {50, -20, 5, 1}},
        {"peak 0", DESIGN_PEAKING, {1000, 0, 1, 1}},
        {"peak off", DESIGN_PEAKING, {1000, 12, 1, 0}},
        {"high shelf +12 2k", DESIGN_HIGH_SHELF, {2000, 12, 1, 1}},
        {"high shelf -12 2k", DESIGN_HIGH_SHELF, {2000, -12, 1, 1}},
        {"high shelf +15 18k", DESIGN_HIGH_SHELF, {18000, 15, 1, 1}},
        {"high shelf +6 100 Q2", DESIGN_HIGH_SHELF, {100, 6, 2, 1}},
        {"low shelf +12 2k", DESIGN_LOW_SHELF, {2000, 12, 1, 1}},
        {"low shelf -9 200", DESIGN_LOW_SHELF, {200, -9, 0.7f, 1}},
        {"low shelf +18 5k", DESIGN_LOW_SHELF, {5000, 18, 1, 1}},
        {"horn +16 3k", DESIGN_HORN_SHELF, {3000, 16, 1, 1}},
        {"horn +8 3k", DESIGN_HORN_SHELF, {3000, 8, 1, 1}},
        {"horn +35 3k", DESIGN_HORN_SHELF, {3000, 35, 1, 1}},
        {"horn -16 3k", DESIGN_HORN_SHELF, {3000, -16, 1, 1}},
        {"graphic +12 1k", DESIGN_GRAPHIC_BAND, {1000, 12, 4.3f}},
        {"graphic -12 16k", DESIGN_GRAPHIC_BAND, {16000, -12, 4.3f}},
        {"graphic 0 100", DESIGN_GRAPHIC_BAND, {100, 0, 1}},
        {"rumble 30", DESIGN_RUMBLE, {30, K, K, 1}},
        {"rumble 80", DESIGN_RUMBLE, {80, K, K, 1}},
        {"rumble off", DESIGN_RUMBLE, {80, K, K, 0}},
        {"lowpass bessel 2 at 20k", DESIGN_LOWPASS_FAMILY, {0, 0, 1, 20000, 1, 1, 1}},
        {"lowpass 24k Q6", DESIGN_LOWPASS_FAMILY, {0, 0, 1, 24000, 1, 0, 6 / 0.707107f}},
        {"lowpass 24k Q20", DESIGN_LOWPASS_FAMILY, {0, 0, 1, 24000, 1, 0, 20}},
        {"lowpass inverted +6", DESIGN_LOWPASS_FAMILY, {6, 1, 1, 3000, 3, 0, 1}},
        {"lowpass Q factor 0.0001", DESIGN_LOWPASS_FAMILY, {0, 0, 1, 1000, 1, 0, 0.0001f}},
        {"highpass -6 Q1.5", DESIGN_HIGHPASS_FAMILY, {-6, 0, 1, 300, 5, 0, 1.5f}},
        {"highpass off", DESIGN_HIGHPASS_FAMILY, {0, 0, 0, 300, 5, 0, 1}},
    };
    const char* families[3] = {"butterworth", "bessel", "linkwitz-riley"};
    // Adds 2 * 3 * 8 = 48 cases. The name shows index + 1 while the parameter keeps the index, so
    // "lowpass bessel 4" is passed as index 3, family 1.
    for (int lp = 0; lp < 2; ++lp)
        for (int fam = 0; fam < 3; ++fam)
            for (int index = 0; index < 8; ++index) {
                c.push_back({std::string(lp ? "lowpass " : "highpass ") + families[fam] + " " +
                                 std::to_string(index + 1),
                             lp ? DESIGN_LOWPASS_FAMILY : DESIGN_HIGHPASS_FAMILY,
                             {0, 0, 1, 1000, static_cast<float>(index), static_cast<float>(fam), 1}});
            }
    // Kinds 3 and 4 appear twice, so the name needs the frequency as well as the kind to stay
    // unique. The last row, kind -1, lies outside the 0 to 11 of the others.
    const struct {
        int kind;
        float f, g, q;
    } general[] = {{0, 1000, 6, 1.4f}, {1, 300, 6, 1},    {2, 5000, -6, 1},   {3, 5000, 0, 10},
                   {3, 1000, 6, 1.4f}, {4, 300, 6, 2},    {4, 1000, 0, 0.7f}, {5, 2000, 3, 0.7f},
                   {6, 2000, -3, 1},   {7, 120, 0, 0.7f}, {8, 120, 6, 1},     {9, 400, 8, 1},
                   {10, 4000, -8, 1},  {11, 1000, 12, 1}, {-1, 1000, 12, 1}};
    for (const auto& g : general) {
        c.push_back({"general kind " + std::to_string(g.kind) + " " + std::to_string(static_cast<int>(g.f)),
                     DESIGN_GENERAL,
                     {DesignIntegerParameter(g.kind), g.f, g.g, g.q, 1}});
    }
    return c;
}

void Chain(std::string& out, const std::string& name, int type, const std::vector<float>& params,
           const std::vector<structFilterSection>& sections) {
    // The curve both ways a node may draw it: section by section, and in one pass.
    double single[kResponseGridPoints];
    // Both arrays start uninitialised: the first section overwrites `single`, and the one-pass
    // call overwrites `chain`. The sections must not be empty, or the loop would leave `single`
    // unset.
    double chain[kResponseGridPoints];
    for (std::size_t k = 0; k < sections.size(); ++k)
        AddSectionResponse(kResponseGridPoints, sections[k], single, k != 0, true);
    AddSectionsResponse(kResponseGridPoints, sections, chain, false);
    std::vector<double> p;
    // The kind of a general design is an integer packed into a float, so it is unpacked to appear
    // as a plain number such as 3. Other values are widened as they are: 0.7f is written as
    // 0.699999988079071.
    for (std::size_t k = 0; k < params.size(); ++k)
        p.push_back(type == DESIGN_GENERAL && k == 0 ? DesignParameterInteger(params[0]) : params[k]);
    // The name is copied without escaping, so it must contain no quote or backslash.
    out += "{\"name\":\"";
    out += name;
    out += "\",\"type\":" + std::to_string(type) +
           ",\"params\":" + Array(p.data(), static_cast<int>(p.size())) +
           ",\"sections\":" + Sections(sections) + ",\"curve\":" + Array(single, kResponseGridPoints) +
           ",\"chain\":" + Array(chain, kResponseGridPoints) + "}";
}

} // namespace

// The grid has to be built before anything else, because its frequencies open the output and the
// curves are evaluated at them.
int main(int argc, char** argv) {
    BuildResponseGrid();
    const bool onlyGeq = argc > 1 && std::strcmp(argv[1], "geq31") == 0;
    std::string out = "{\"grid\":" + Array(ResponseGrid(), kResponseGridPoints) + ",\"designs\":[";
    // This chain is written in both modes and comes first, so each later design can put its comma
    // in front. Its parameter list is empty because the 31 bands share no single set.
    Chain(out, "graphic eq 31", DESIGN_GRAPHIC_BAND, {}, GraphicEq31());
    if (!onlyGeq) {
        for (const structCase& c : Cases()) {
            std::vector<structFilterSection> sections(static_cast<std::size_t>(DesignSectionCount(c.type)));
            DesignFilterSections(c.type, c.params, sections);
            out += ",";
            Chain(out, c.name, c.type, c.params, sections);
        }
    }
    out += "]}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
