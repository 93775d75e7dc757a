// Parsing and printing logic: a module's worth of control logic (about 2 KB, a dozen
// controls with their formats, switches and filter sections), and ten modules (about
// 20 KB) to show that the cost grows linearly with the text.
#include <tesmar/logic/LogicNodes.h>

#include <benchmark/benchmark.h>

#include <string>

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
)";

std::string Modules(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += kModule;
    return text;
}

// Parsing alone: the trees are released outside the timed part.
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

// What a host pays per text: parsing and releasing the tree.
void ParseAndRelease(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        CLogic* tree = CLogic::ParseResponse(text.c_str());
        benchmark::DoNotOptimize(tree);
        delete tree;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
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
BENCHMARK_CAPTURE(ParseAndRelease, module_2KB, kOne)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ParseAndRelease, ten_modules_20KB, kTen)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Print, module_2KB, kOne)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Print, ten_modules_20KB, kTen)->Unit(benchmark::kMicrosecond);

} // namespace
