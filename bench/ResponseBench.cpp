// Response calculation. Goal: the curve of a LogicFIR node over a 1024-tap table (409 grid
// points) under 2 ms. The straight formula, one sine and one cosine per tap and point, is
// measured beside it for comparison.
#include "BenchTree.h"

#include <tesmar/logic/FIRTable.h>
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/response/GraphBlock.h>
#include <tesmar/response/detail/ResponseGrid.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <vector>

using namespace tesmar::response;

namespace {

using bench::Node;
using bench::Number;

std::vector<float> Taps(int n) {
    std::vector<float> h(static_cast<std::size_t>(n));
    unsigned seed = 12345;
    for (float& v : h) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return h;
}

void BM_LogicFIRCurve(benchmark::State& state) {
    const int taps = static_cast<int>(state.range(0));
    CLogic::ClearFIRTables();
    std::vector<float> h = Taps(taps);
    CLogic::DownloadFIRTable(0, taps, h.data());
    std::unique_ptr<CLogic> fir(Node("LogicFIR", {Number(0)}));
    fir->Evaluate();
    for (auto _ : state) {
        fir->CalculateResponse();
        benchmark::DoNotOptimize(fir->GetResponse()->curve[0].data[100].y);
    }
    CLogic::ClearFIRTables();
}
BENCHMARK(BM_LogicFIRCurve)->Arg(1024)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_DirectFIRFormula(benchmark::State& state) {
    const int taps = static_cast<int>(state.range(0));
    std::vector<float> h = Taps(taps);
    CLogic grid; // builds the grid
    std::vector<double> y(kResponseGridPoints);
    for (auto _ : state) {
        for (int i = 0; i < kResponseGridPoints; ++i) {
            const double w = 2 * std::numbers::pi * GridFrequency(i) / kResponseSampleRate;
            double re = 0, im = 0;
            for (int k = 0; k < taps; ++k) {
                re += h[static_cast<std::size_t>(k)] * std::cos(k * w);
                im += h[static_cast<std::size_t>(k)] * std::sin(k * w);
            }
            y[static_cast<std::size_t>(i)] = 20 * std::log10(std::sqrt(re * re + im * im));
        }
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_DirectFIRFormula)->Arg(1024)->Unit(benchmark::kMicrosecond);

// A typical combined graph: Add of four handle nodes and a dynamics node, under type 3.
void BM_AddOfHandleNodes(benchmark::State& state) {
    CLogic* add = Node("Add", {});
    for (int a = 0; a < 4; ++a)
        add->SetArg(a, Node("Node", {Number(100.0 * (a + 1)), Number(a), Number(1), Number(2)}));
    add->SetArg(4, Node("Dynamics", {Number(0), Number(-20), Number(4), Number(1)}));
    std::unique_ptr<CLogic> tree(add);
    tree->Evaluate();
    for (auto _ : state) {
        tree->CalculateResponse();
        benchmark::DoNotOptimize(tree->GetResponse()->count);
    }
}
BENCHMARK(BM_AddOfHandleNodes)->Unit(benchmark::kMicrosecond);

} // namespace
