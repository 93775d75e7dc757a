// Parsing and printing logic: a module's worth of control logic (about 2 KB, a dozen
// controls with their formats, switches and filter sections), and ten modules (about
// 20 KB) to show that the cost grows linearly with the text.
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/logic/detail/ClassTable.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// A four-band equaliser module with filters, gain, mute, polarity, a dynamics section and
// a graphic equaliser, written as the host stores it: one expression per control.
const char kModule[] =
    R"(Format( "%s dB", Send( Add( Controller( 0 ), 1 ), LinearControl( Add( Controller( 0 ), 1 ), -80, 12, 0, 65535, 52000 ) ) )
IfElse( Not( Input( Add( Controller( 0 ), 2 ), 0 ) ), "On", "Muted" )
IfElse( Equal( Input( Add( Controller( 0 ), 3 ) ), 1 ), "Inverted", "Normal" )
Highpass1( LogControl( 10, 20, 20000, 0, 65535 ), SelectOut( Input( 11, 1 ), 4 ), 2, 0, Color( 255, 128, 0 ), 48000 )
Lowpass1( LogControl( 12, 20, 20000, 0, 65535, 65535 ), SelectOut( Input( 13, 2 ), 4 ), 2, 0, Color( 0, 128, 255 ), 48000 )
LowShelf1( LogControl( 20, 20, 2000 ), LinearControl( 21, -15, 15 ), Divide( 1, 1.41421 ), Color( 64, 200, 64 ) )
Parametric( LogControl( 30, 20, 20000 ), LinearControl( 31, -15, 15 ), Log2Lin( LinearControl( 32, 0, 1 ) ), Color( 200, 64, 64 ), Last( Input( 33 ) ) )
Parametric( LogControl( 40, 20, 20000 ), LinearControl( 41, -15, 15 ), Log2Lin( LinearControl( 42, 0, 1 ) ), Color( 200, 200, 64 ) )
HighShelf1( LogControl( 50, 1000, 20000 ), LinearControl( 51, -15, 15 ), Multiply( 0.5, 1.41421 ), Color( 64, 64, 200 ) )
Dynamics( LinearControl( 60, -60, 0 ), Range( Input( 61 ), 0, 65535, 1, 20 ), LinearControl( 62, 0, 24 ), Color( 128, 128, 128, 200 ) )
Format( "%s ms", Limit( Multiply( Lin2Log( LinearControl( 63, 0, 1 ) ), 1000 ), 0.1, 2000 ) )
SendStereo( 0, 70, 71, Over( Input( 72 ), 32768 ) )
GraphicEQ( 10, LinearControl( 80, -12, 12 ), LinearControl( 81, -12, 12 ), LinearControl( 82, -12, 12 ), LinearControl( 83, -12, 12 ), LinearControl( 84, -12, 12 ), LinearControl( 85, -12, 12 ), LinearControl( 86, -12, 12 ), LinearControl( 87, -12, 12 ), LinearControl( 88, -12, 12 ), LinearControl( 89, -12, 12 ), Color( 255, 255, 255 ) )
Format( "%s", Counter( Input( 90 ), 1, 0, 99 ) )
IfElse( And( Input( 92 ), Not( Input( 93 ) ) ), Format( "%s Hz", Range( Input( 94 ), 0, 65535, 20, 20000 ) ), "Bypass" )
Allpass( LogControl( 95, 20, 20000 ), LinearControl( 96, 0.1, 10 ), 1, 0, Color( 160, 32, 240 ) )
Format( "%s %%", Multiply( Divide( Input( 97 ), 65535 ), 100 ) )
)";

std::string Modules(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += kModule;
    return text;
}

// Parsing alone: each tree is released outside the timed part.
void Parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        CLogic* tree = CLogic::ParseResponse(text.c_str());
        benchmark::DoNotOptimize(tree);
        state.PauseTiming();
        delete tree;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}

// Parsing and releasing the tree, both timed.
void ParseAndRelease(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        CLogic* tree = CLogic::ParseResponse(text.c_str());
        benchmark::DoNotOptimize(tree);
        delete tree;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The floor under parsing: creating (and, untimed, releasing) the same nodes as the
// parse of the text makes, without reading any text. Parse minus this is the reader's
// own work.
// A host keeps the trees of its other controls while it parses a new one, so the memory a
// released tree gives back is reused instead of being returned to the system each time.
void ParseWhileHoldingTrees(benchmark::State& state, const std::string& text) {
    constexpr int kHeld = 8;
    CLogic* held[kHeld] = {};
    int next = 0;
    for (auto _ : state) {
        CLogic* tree = CLogic::ParseResponse(text.c_str());
        benchmark::DoNotOptimize(tree);
        state.PauseTiming();
        delete held[next];
        held[next] = tree;
        next = (next + 1) % kHeld;
        state.ResumeTiming();
    }
    for (CLogic* t : held)
        delete t;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void CollectTypes(CLogic* node, std::vector<std::string>& types) {
    if (!node) return;
    types.emplace_back(node->GetTypeName());
    for (CLogic* arg : node->m_Arg)
        CollectTypes(arg, types);
    for (CMyNode* p = node->GetHeadPosition(); p; p = p->m_Next)
        CollectTypes(dynamic_cast<CLogic*>(p->m_Item), types);
}

void CreateNodesOnly(benchmark::State& state, const std::string& text) {
    CLogic* tree = CLogic::ParseResponse(text.c_str());
    std::vector<std::string> types;
    CollectTypes(tree, types);
    delete tree;
    std::vector<CLogic*> nodes;
    nodes.reserve(types.size());
    for (auto _ : state) {
        for (const std::string& type : types) {
            if (type == "Number")
                nodes.push_back(new CNumber);
            else if (type == "Literal")
                nodes.push_back(new CLiteral);
            else if (type == "Logic")
                nodes.push_back(new CLogic);
            else
                nodes.push_back(tesmar::logic::CreateLogicNode(type.c_str()));
        }
        benchmark::DoNotOptimize(nodes.data());
        state.PauseTiming();
        for (CLogic* n : nodes)
            delete n;
        nodes.clear();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(types.size());
}

void Print(benchmark::State& state, const std::string& text) {
    CLogic* tree = CLogic::ParseResponse(text.c_str());
    if (!tree) {
        state.SkipWithError("the module text does not parse");
        return;
    }
    CStringA out;
    for (auto _ : state) {
        tree->PrintLogic(out);
        benchmark::DoNotOptimize(out.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * out.GetLength());
    delete tree;
}

const std::string kOne = Modules(1);
const std::string kTen = Modules(10);

BENCHMARK_CAPTURE(Parse, module_2KB, kOne)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Parse, ten_modules_20KB, kTen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseWhileHoldingTrees, module_2KB, kOne)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseWhileHoldingTrees, ten_modules_20KB, kTen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseAndRelease, module_2KB, kOne)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseAndRelease, ten_modules_20KB, kTen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CreateNodesOnly, module_2KB, kOne)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CreateNodesOnly, ten_modules_20KB, kTen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Print, module_2KB, kOne)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Print, ten_modules_20KB, kTen)->Unit(benchmark::kMicrosecond);

} // namespace
