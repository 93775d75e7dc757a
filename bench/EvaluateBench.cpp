// Evaluation of typical control trees, display strings included. Goal: a 10-node control
// tree (a logarithmic frequency control shown through Format) under 1 microsecond.
#include "BenchTree.h"

#include <tesmar/logic/LogicNodes.h>
#include <tesmar/logic/detail/EvaluateText.h>

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace {

using bench::Literal;
using bench::Node;
using bench::Number;

// Positions that give fractional values, so every evaluation formats six decimals.
double Position(unsigned i) { return static_cast<double>((i * 7919u) % 65536u); }

// Format("%s Hz", LogControl(Add(100, 12), 20, 20000, 0, 65535)): 10 nodes.
void BM_LogControlFormat(benchmark::State& state) {
    auto* control =
        static_cast<CLogControl*>(Node("LogControl", {Node("Add", {Number(100), Number(12)}), Number(20),
                                                      Number(20000), Number(0), Number(65535)}));
    std::unique_ptr<CLogic> tree(Node("Format", {Literal("%s Hz"), control}));
    CStringA text;
    unsigned i = 0;
    for (auto _ : state) {
        control->m_LastValue = Position(i++);
        benchmark::DoNotOptimize(tree->Evaluate(text));
        benchmark::DoNotOptimize(text.GetString());
    }
    state.counters["nodes"] = 10;
    state.SetLabel(text.GetString());
}
BENCHMARK(BM_LogControlFormat);

// Format("Gain %s dB", LinearControl(3, -20, 20)): 5 nodes.
void BM_LinearControlFormat(benchmark::State& state) {
    auto* control = static_cast<CLinearControl*>(Node("LinearControl", {Number(3), Number(-20), Number(20)}));
    std::unique_ptr<CLogic> tree(Node("Format", {Literal("Gain %s dB"), control}));
    CStringA text;
    unsigned i = 0;
    for (auto _ : state) {
        control->m_LastValue = Position(i++);
        benchmark::DoNotOptimize(tree->Evaluate(text));
        benchmark::DoNotOptimize(text.GetString());
    }
    state.SetLabel(text.GetString());
}
BENCHMARK(BM_LinearControlFormat);

// The display string alone: "%f"-style six decimals without the C library.
void BM_DisplayNumber(benchmark::State& state) {
    std::string out;
    unsigned i = 0;
    for (auto _ : state) {
        tesmar::logic::FormatDisplayNumber(out, 20.0 + Position(i++) / 3.0);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DisplayNumber);

} // namespace
