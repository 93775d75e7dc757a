// CalculateResponse of whole filter nodes, as the host calls it after each evaluation: the base
// graph, the graphs of every argument, the handle curve and the node's own curve. Goals
// (release build): a 31-band GraphicEQ under 100 us, a four-section Highpass1 under 20 us.
#include "BenchTree.h"

#include <tesmar/logic/LogicNodes.h>
#include <tesmar/response/GraphBlock.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

std::unique_ptr<CLogic> Evaluated(const std::string& text) {
    std::unique_ptr<CLogic> tree(CLogic::ParseLogic(text.c_str()));
    if (tree) tree->Evaluate();
    return tree;
}

void Run(benchmark::State& state, const std::string& text) {
    const std::unique_ptr<CLogic> tree = Evaluated(text);
    if (!tree) {
        state.SkipWithError("parse failed");
        return;
    }
    for (auto _ : state) {
        tree->CalculateResponse();
        benchmark::DoNotOptimize(tree->GetResponse());
        benchmark::ClobberMemory();
    }
}

// 31 bands of boosts and cuts, the Q mode and a handle: 34 argument nodes.
void BM_GraphicEQNode31(benchmark::State& state) { Run(state, bench::GraphicEq31Text()); }
BENCHMARK(BM_GraphicEQNode31);

// Slope index 7: an eighth-order Butterworth high-pass, four second-order sections.
void BM_Highpass1Node4Sections(benchmark::State& state) {
    Run(state, "Highpass1(80,-3,1,7,0,Color(255,0,0),\"HP\")");
}
BENCHMARK(BM_Highpass1Node4Sections);

// The same node with its five parameter arguments only (no handle node, no label).
void BM_Highpass1Node4SectionsNoHandle(benchmark::State& state) { Run(state, "Highpass1(80,-3,1,7,0)"); }
BENCHMARK(BM_Highpass1Node4SectionsNoHandle);

// For comparison: an analog-formula node and a single matched section.
void BM_ParametricFFNode(benchmark::State& state) { Run(state, "ParametricFF(1000,6,2,Color(255,0,0))"); }
BENCHMARK(BM_ParametricFFNode);

void BM_ParametricNode(benchmark::State& state) { Run(state, "Parametric(1000,6,2,Color(255,0,0))"); }
BENCHMARK(BM_ParametricNode);

// For scale: what the base graph costs for each argument node (a number).
void BM_NumberNode(benchmark::State& state) { Run(state, "1"); }
BENCHMARK(BM_NumberNode);

} // namespace
