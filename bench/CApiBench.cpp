// The host's per-change work on the 31-band graphic equaliser, evaluate and then calculate and
// read the curves: through the C++ classes, and through the C interface (which copies each
// curve's points once into the caller's array). bench/python_ratio.py sets the Python package's
// time for the same work against these.
#include "BenchTree.h"

#include <tesmar/logic/LogicNodes.h>
#include <tesmar/response/GraphBlock.h>
#include <tesmar/tesmar.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

void BM_GraphicEQ31EvaluateResponseCpp(benchmark::State& state) {
    std::unique_ptr<CLogic> tree(CLogic::ParseLogic(bench::GraphicEq31Text().c_str()));
    CStringA display;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree->Evaluate(display));
        tree->CalculateResponse();
        const structLogicGraphBlock* block = tree->GetResponse();
        double sum = 0;
        for (int c = 0; c < block->count; ++c)
            sum += block->curve[c].data[block->curve[c].points - 1].y;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_GraphicEQ31EvaluateResponseCpp)->Unit(benchmark::kMicrosecond);

void BM_GraphicEQ31EvaluateResponseC(benchmark::State& state) {
    tesmar_logic* logic = nullptr;
    if (tesmar_parse(bench::GraphicEq31Text().c_str(), &logic, nullptr) != TESMAR_OK) {
        state.SkipWithError("parse failed");
        return;
    }
    std::vector<double> xy;
    char display[64];
    for (auto _ : state) {
        double value = 0;
        tesmar_logic_evaluate(logic, nullptr, 0, &value, nullptr);
        tesmar_logic_display(logic, display, sizeof display, nullptr);
        tesmar_logic_response(logic, TESMAR_RESPONSE_FREQUENCY);
        std::size_t count = 0;
        tesmar_logic_curve_count(logic, &count);
        for (std::size_t c = 0; c < count; ++c) {
            tesmar_curve curve;
            tesmar_logic_curve(logic, c, &curve);
            xy.resize(2 * static_cast<std::size_t>(curve.points));
            std::size_t points = 0;
            tesmar_logic_curve_points(logic, c, xy.data(), static_cast<std::size_t>(curve.points), &points);
        }
        benchmark::DoNotOptimize(xy.data());
    }
    tesmar_logic_free(logic);
}
BENCHMARK(BM_GraphicEQ31EvaluateResponseC)->Unit(benchmark::kMicrosecond);

} // namespace
