// Filter section design and response over the 409-point grid. Goals (release build): the full
// 31-band graphic equaliser response under 100 us, a four-section high-pass under 20 us.
#include <tesmar/response/detail/FilterDesign.h>
#include <tesmar/response/detail/ResponseGrid.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>

using namespace tesmar::response;

namespace {

// The 31-band layout of the graphic equaliser: the band centres, base Q 4.318473 with the
// node's bandwidth correction, and a busy setting of boosts and cuts. The same bands as the
// "graphic eq 31" case of tests/response/tools/response_dump, which bench/scipy_ratio.py times.
constexpr double kCentres[31] = {20,   25,   31.5, 40,   50,   63,    80,    100,   125,  160,  200,
                                 250,  315,  400,  500,  630,  800,   1000,  1250,  1600, 2000, 2500,
                                 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

std::array<float, 3> BandParameters(int k) {
    const double x = 1.1 * std::numbers::pi * kCentres[k];
    const double q = 4.318473 * (x / 48000.0) / std::tan(x / 48000.0);
    return {static_cast<float>(kCentres[k]), static_cast<float>(12.0 * std::sin(0.7 * k)),
            static_cast<float>(q)};
}

std::array<structFilterSection, 31> DesignBands() {
    std::array<structFilterSection, 31> s{};
    for (int k = 0; k < 31; ++k)
        DesignFilterSections(DESIGN_GRAPHIC_BAND, BandParameters(k),
                             std::span<structFilterSection>(&s[k], 1));
    return s;
}

void Warm() {
    BuildResponseGrid();
    double y[kResponseGridPoints];
    AddSectionResponse(kResponseGridPoints, kBypassSection, y, false, true); // builds the trig table
}

// Designing the 31 bands and drawing them in one pass: what the equaliser node does.
void BM_GraphicEq31(benchmark::State& state) {
    Warm();
    double y[kResponseGridPoints];
    for (auto _ : state) {
        const std::array<structFilterSection, 31> s = DesignBands();
        AddSectionsResponse(kResponseGridPoints, s, y, false);
        benchmark::DoNotOptimize(y);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GraphicEq31);

// The response of 31 designed sections only (what scipy_ratio.py compares with sosfreqz).
void BM_GraphicEq31ResponseOnly(benchmark::State& state) {
    Warm();
    const std::array<structFilterSection, 31> s = DesignBands();
    double y[kResponseGridPoints];
    for (auto _ : state) {
        AddSectionsResponse(kResponseGridPoints, s, y, false);
        benchmark::DoNotOptimize(y);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GraphicEq31ResponseOnly);

// The same 31 sections drawn one AddSectionResponse at a time (a logarithm per section).
void BM_GraphicEq31SectionBySection(benchmark::State& state) {
    Warm();
    const std::array<structFilterSection, 31> s = DesignBands();
    double y[kResponseGridPoints];
    for (auto _ : state) {
        for (int k = 0; k < 31; ++k)
            AddSectionResponse(kResponseGridPoints, s[k], y, k != 0, true);
        benchmark::DoNotOptimize(y);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GraphicEq31SectionBySection);

// An eighth-order Butterworth high-pass: four matched sections designed and drawn.
void BM_Highpass4Sections(benchmark::State& state) {
    Warm();
    const float p[7] = {0, 0, 1, 80, 7, FAMILY_BUTTERWORTH, 1};
    double y[kResponseGridPoints];
    for (auto _ : state) {
        std::array<structFilterSection, 4> s{};
        DesignFilterSections(DESIGN_HIGHPASS_FAMILY, p, s);
        AddSectionsResponse(kResponseGridPoints, s, y, false);
        benchmark::DoNotOptimize(y);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Highpass4Sections);

void BM_Highpass4SectionsSectionBySection(benchmark::State& state) {
    Warm();
    const float p[7] = {0, 0, 1, 80, 7, FAMILY_BUTTERWORTH, 1};
    double y[kResponseGridPoints];
    for (auto _ : state) {
        std::array<structFilterSection, 4> s{};
        DesignFilterSections(DESIGN_HIGHPASS_FAMILY, p, s);
        for (int k = 0; k < 4; ++k)
            AddSectionResponse(kResponseGridPoints, s[k], y, k != 0, true);
        benchmark::DoNotOptimize(y);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Highpass4SectionsSectionBySection);

// One matched design alone, for scale.
void BM_DesignMatchedPeaking(benchmark::State& state) {
    double f = 1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DesignMatchedPeaking(f, 6, 1.4, true));
        f = f < 20000 ? f * 1.01 : 1000;
    }
}
BENCHMARK(BM_DesignMatchedPeaking);

} // namespace
