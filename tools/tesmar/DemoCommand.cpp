// The main job without hardware: a module's logic goes through every stage a host runs,
// and two ports of this process find each other on loopback.
#include "Commands.h"

#include <tesmar/logic/LogicNodes.h>
#include <tesmar/net/DiscoList.h>
#include <tesmar/net/IPCommPort.h>
#include <tesmar/platform/detail/Clock.h>
#include <tesmar/response/GraphBlock.h>

#include <cstdio>
#include <memory>

namespace tool {
namespace {

// A parametric band: frequency, gain and width from three controls, each with a display.
constexpr const char* kModule =
    "Parametric(LogControl(Add(100,1),20,20000), LinearControl(Add(100,2),-15,15), "
    "LogControl(Add(100,3),0.1,10), 1, Format(\"%s Hz\", LogControl(Add(100,1),20,20000)))";

void Step(const char* title) { std::printf("\n== %s\n", title); }

int LogicDemo() {
    Step("parse");
    std::printf("text:      %s\n", kModule);
    auto tree = ParseLogicText(kModule);
    if (!tree) return 1;
    CStringA printed;
    tree->PrintLogic(printed);
    std::printf("canonical: %s\n", printed.GetString());

    Step("evaluate (controls at their initial positions)");
    CStringA shown;
    tree->Evaluate(shown);
    for (int i = 0; i < 3; ++i)
        std::printf("argument %d shows %-14s (controller %d)\n", i, tree->m_ArgString[i].GetString(),
                    dynamic_cast<CLinearControl*>(tree->GetArg(i))
                        ? dynamic_cast<CLinearControl*>(tree->GetArg(i))->m_Controller
                    : dynamic_cast<CLogControl*>(tree->GetArg(i))
                        ? dynamic_cast<CLogControl*>(tree->GetArg(i))->m_Controller
                        : -1);
    int low = -1, high = -1;
    const int controllers = tree->GetControllerRange(low, high, 0);
    std::printf("the tree uses %d controllers, %d to %d\n", controllers, low, high);

    Step("values arrive from a unit: 101=49152, 102=52428, 103=32768");
    int matches = 0;
    int changed = tree->MatchController(101, 49152, matches);
    changed |= tree->MatchController(102, 52428, matches);
    changed |= tree->MatchController(103, 32768, matches);
    std::printf("%d nodes matched, changed=%d\n", matches, changed);
    tree->Evaluate(shown);
    for (int i = 0; i < 3; ++i)
        std::printf("argument %d now shows %s\n", i, tree->m_ArgString[i].GetString());

    Step("frequency response");
    tree->CalculateResponse();
    PrintGraph(*tree, false);
    if (structLogicGraphBlock* block = tree->GetResponse(); block && block->count > 0) {
        const structLogicGraphCurve& c = block->curve[0];
        int peak = 0;
        for (int i = 1; i < c.points; ++i)
            if (c.data[i].y > c.data[peak].y) peak = i;
        std::printf("peak %.2f dB at %.1f Hz\n", c.data[peak].y, c.data[peak].x);
    }

    Step("drag the handle to 1000 Hz");
    int controller = 0, value = 0;
    if (tree->Devaluate(0, 0, 0, 1000.0, controller, value, 1)) {
        std::printf("send controller %d = %d\n", controller, value);
        tree->MatchController(controller, static_cast<unsigned short>(value), matches);
        tree->Evaluate(shown);
        std::printf("frequency now shows %s\n", tree->m_ArgString[0].GetString());
    } else {
        std::printf("no control answered the drag\n");
    }
    return 0;
}

int NetworkDemo() {
    Step("discovery on loopback");
    auto unit = std::make_unique<CIPCommPort>(-1);
    auto host = std::make_unique<CIPCommPort>(-1);
    if (!unit->Initialize(1, 1, 1, 1) || !host->Initialize(1, 1, 1, 1)) {
        std::printf("could not open two ports on this machine; skipping\n");
        return 0;
    }
    std::printf("unit port: instance %d, host port: instance %d\n", unit->GetTesmarInstance(),
                host->GetTesmarInstance());
    const std::uint32_t net = 0x7F000000u, mask = 0xFF000000u; // 127.0.0.0/8: never the LAN
    CDiscoList* cache = nullptr;
    const std::uint32_t start = tesmar::platform::GetTickMs();
    while (tesmar::platform::GetTickMs() - start < 1500) {
        cache = host->BackgroundDiscover(200, 5000, net, mask, 32);
        unit->PollDiscovery("Demo unit");
        host->PollDiscovery("Demo host");
        if (cache && host->GetDiscoveryState() == 1) break;
        tesmar::platform::SleepMs(5);
    }
    int found = 0;
    if (cache)
        for (CMyNode* pos = cache->GetHeadPosition(); pos;) {
            auto* item = dynamic_cast<CDiscoItem*>(cache->GetNext(pos));
            if (!item) continue;
            CStringW name;
            item->GetName(name);
            std::printf("found %-12s at %s port %u\n", name.ToUtf8().c_str(),
                        item->GetIPText().ToUtf8().c_str(), static_cast<unsigned>(item->GetRegistrySocket()));
            ++found;
        }
    std::printf("%d answer%s\n", found, found == 1 ? "" : "s");
    return 0;
}

} // namespace

void AddDemoCommand(CLI::App& app) {
    auto* demo =
        app.add_subcommand("demo", "Run a module's logic through every stage, then discover on loopback");
    static bool noNetwork = false;
    demo->add_flag("--no-network", noNetwork, "Skip the loopback discovery");
    demo->callback([] {
        Status() = LogicDemo();
        if (Status() == 0 && !noNetwork) Status() = NetworkDemo();
    });
}

} // namespace tool
