// A host's whole walk through the library, built against the installed package only (the walk
// docs/host-guide.md describes): parse a module's logic, evaluate it, bind it to controller
// values, draw its response, drag a handle, then find a unit by discovery, send to it and read
// back what it holds.
//
// The unit is a second copy of the library's serving side in this process: a communication port
// on 127.0.0.1 (the loopback interface's own address, so that it hears discovery broadcasts)
// serving number space 1. The host's control port binds 127.0.20.2. Both addresses are loopback
// and discovery always names its network and mask (127.0.0.0/8), so nothing leaves the machine;
// the package test runs this in a network namespace of its own (and with --no-network, which
// leaves out the second half, where it can have none).
#include <tesmar/item/CtrlItem.h>
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/net/CtrlPort.h>
#include <tesmar/net/DiscoList.h>
#include <tesmar/net/IPCommPort.h>
#include <tesmar/net/Server.h>
#include <tesmar/response/GraphBlock.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// A parametric band: frequency, gain and width from three controls, a handle, and a label that
// shows the frequency. A second module mirrors the gain control's value to controller 120.
constexpr const char* kBand =
    "Parametric(LogControl(101,20,20000), LinearControl(102,-15,15), LogControl(103,0.1,10), "
    "1, Format(\"%s Hz\", LogControl(101,20,20000)))";
constexpr const char* kMirror = "Send(120, Input(102))";

constexpr std::uint32_t kUnitIP = 0x7F000001;  // 127.0.0.1
constexpr std::uint32_t kHostIP = 0x7F001402;  // 127.0.20.2
constexpr std::uint32_t kNetwork = 0x7F000000; // 127.0.0.0
constexpr std::uint32_t kMask = 0xFF000000;    // 255.0.0.0: broadcasts go to 127.255.255.255

int g_Failures = 0;

bool Check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++g_Failures;
    }
    return ok;
}

void Step(const char* title) { std::printf("\n== %s\n", title); }

std::uint32_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string Dotted(std::uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
           std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

// The items of an archive come back as they went.
bool ItemRoundTrip() {
    CCtrlItem root;
    root.SetName(u"Mix");
    auto* child = new CCtrlItem; // the list owns it
    child->SetName(u"Gain");
    root.AddTail(child);
    CMemoryArchiveFile file;
    root.Serialize(&file, true);
    file.Rewind();
    CCtrlItem loaded;
    loaded.Serialize(&file, false);
    CStringW name;
    if (loaded.GetHead()) loaded.GetHead()->GetName(name);
    std::printf("%zu archive bytes, child %s\n", file.Bytes().size(), name.ToUtf8().c_str());
    return Check(!file.Failed() && loaded.GetCount() == 1 && name == u"Gain", "archive round trip");
}

// Parses one whole text: `pos` goes in as the start and comes out just past the expression, so
// a text with anything after its expression is refused here.
std::unique_ptr<CLogic> ParseWhole(const char* text) {
    const CStringA source(text);
    int pos = 0, errPos = 0;
    CStringA err;
    std::unique_ptr<CLogic> tree(CLogic::ParseLogic(source, pos, errPos, err));
    if (!tree) {
        std::printf("parse failed at %d: %s\n", errPos, err.GetString());
        return nullptr;
    }
    if (pos != source.GetLength()) {
        std::printf("text after the expression at %d\n", pos);
        return nullptr;
    }
    return tree;
}

void Show(CLogic& band) {
    CStringA text;
    band.Evaluate(text);
    // Slot k of m_ArgString is what argument k showed: frequency, gain, width, handle, label.
    std::printf("shows %s Hz, %s dB, Q %s, label \"%s\"\n", band.m_ArgString[0].GetString(),
                band.m_ArgString[1].GetString(), band.m_ArgString[2].GetString(),
                band.m_ArgString[4].GetString());
}

// The logic half: parse, evaluate, bind, respond, drag. Leaves the dragged controller and value.
bool LogicWalk(CLogic& band, int& dragController, int& dragValue) {
    Step("parse");
    {
        int pos = 0, errPos = 0;
        CStringA err;
        std::unique_ptr<CLogic> bad(CLogic::ParseLogic(CStringA("Add(1)"), pos, errPos, err));
        std::printf("Add(1): %s at %d (pos stays %d)\n", err.GetString(), errPos, pos);
        Check(!bad && errPos == 5 && pos == 0, "a failed parse tells its message and position");
    }
    CStringA printed;
    band.PrintLogic(printed);
    std::printf("canonical: %s\n", printed.GetString());

    Step("bind before the first evaluation: the nodes have no controller numbers yet");
    int matches = 0;
    const int early = band.MatchController(101, 32768, matches);
    std::printf("MatchController(101) changed %d, %d nodes matched\n", early, matches);
    Check(early == 0 && matches == 0, "an unevaluated tree matches nothing");

    Step("evaluate");
    Show(band);
    int low = -1, high = -1;
    const int controllers = band.GetControllerRange(low, high, 0);
    std::printf("%d controllers from %d to %d\n", controllers, low, high);
    Check(controllers == 4 && low == 101 && high == 103, "the controllers the tree uses");

    Step("bind: values from a unit");
    structControllerValue values[3] = {};
    const int positions[3] = {32768, 49152, 26214};
    for (int i = 0; i < 3; ++i) {
        values[i].controller = 101 + i;
        values[i].value = positions[i];
    }
    matches = 0; // a running total: zero it before each call
    const int changed = band.MatchController(values, 3, matches);
    std::printf("changed %d, %d nodes matched (controller 101 is read by two controls)\n", changed, matches);
    Check(changed == 1 && matches == 4, "values taken by the controls");
    Show(band);

    Step("respond");
    band.CalculateResponse();
    const structLogicGraphBlock* block = band.GetResponse();
    if (!Check(block && block->count == 2, "a response curve and a handle curve")) return false;
    const structLogicGraphCurve& curve = block->curve[0];
    int peak = 0;
    for (int i = 1; i < curve.points; ++i)
        if (curve.data[i].y > curve.data[peak].y) peak = i;
    std::printf("curve 0: %d points, peak %.2f dB at %.1f Hz\n", curve.points, curve.data[peak].y,
                curve.data[peak].x);
    const structLogicGraphCurve& handle = block->curve[1];
    std::printf("curve 1: handle at (%.1f Hz, %.2f dB), label \"%s\"\n", handle.data[0].x, handle.data[0].y,
                handle.label);
    Check(handle.style == GRAPH_STYLE_HANDLES && handle.points == 1, "the handle curve");

    Step("drag the handle to 1000 Hz");
    // Devaluate counts handle curves only: curve 0 is the first handle curve, block->curve[1].
    const int reached = band.Devaluate(0, 0, 0, 1000.0, dragController, dragValue, 1);
    std::printf("reached %d: send controller %d = %d\n", reached, dragController, dragValue);
    if (!Check(reached == 1 && dragController == 101, "the drag reaches the frequency control")) return false;
    matches = 0;
    band.MatchController(dragController, static_cast<unsigned short>(dragValue), matches);
    Show(band);
    // m_ArgValue[0] is the frequency argument's value from that evaluation.
    Check(band.m_ArgValue[0] > 999.0 && band.m_ArgValue[0] < 1001.0, "the frequency follows the drag");
    return true;
}

// Runs the unit's side (answering requests, pushing what is due) and polls the host until a
// report of `controller` from the unit arrives or a second passes.
bool AwaitReport(CCtrlPort& host, CIPCommPort& hostPort, CIPCommPort& unit, int controller, int& value) {
    const std::uint32_t start = NowMs();
    while (NowMs() - start < 1000) {
        unit.PollServer();
        unit.GetLocalServer()->FillSubscriptions(&unit, 0);
        structControllerReport reports[64];
        int capacity = 64; // room for a whole datagram (up to 50 reports); what does not fit is lost
        const int n = host.PollClient(-1, reports, capacity);
        for (int i = 0; i < n; ++i)
            if (reports[i].senderIP == kUnitIP && reports[i].value.controller == controller) {
                value = reports[i].value.value;
                return true;
            }
        if (n == 0) hostPort.ClientSocket().WaitReadable(5);
    }
    return false;
}

// The network half: discover the unit, send to it, get and subscribe.
bool NetworkWalk(CLogic& band, int dragController, int dragValue) {
    Step("a unit on loopback: a serving port of this process");
    CIPCommPort::SetInterfaceIP(kUnitIP); // process-wide: sockets opened from now on bind here
    CIPCommPort unit(1);                  // number space 1: it serves controls of its own
    if (!unit.Initialize({.server = true, .discovery = true}) ||
        unit.ServerSocket().GetBoundPort() != 49184 || unit.DiscoverySocket().GetBoundPort() != 49216) {
        std::printf("network walk skipped: the fixed ports of %s are taken by another program\n",
                    Dotted(kUnitIP).c_str());
        return true;
    }
    unit.GetLocalServer()->AddServerControl(103, 26214);

    CCtrlPort host;
    host.Initialize({.client = true, .registry = true}); // for the ports it makes from now on
    host.SetInterfaceIP(-1, kHostIP);                    // makes the general port, bound to kHostIP
    CIPCommPort* hostPort = host.GetIpCommPort(-1);
    if (!Check(hostPort != nullptr, "the host's port")) return false;
    // Units answer to port 49152 of the requesting address: this client must hold it.
    const structReplyPorts& reply = hostPort->GetReplyPorts();
    if (reply.status != REPLY_PORTS_HELD) {
        std::printf("network walk skipped: answers to %s cannot reach this client (port %u taken)\n",
                    Dotted(kHostIP).c_str(), reply.port);
        return true;
    }
    host.SetDefaultNetworkIP(-1, kNetwork);
    host.SetDefaultSubnetMask(-1, kMask);

    Step("discover");
    CDiscoList* found = nullptr;
    CDiscoItem* item = nullptr;
    const std::uint32_t start = NowMs();
    while (!item && NowMs() - start < 2000) {
        // One step each call; the list is the port's cache: read it, never delete it.
        found = host.BackgroundDiscover(-1, 100, 5000, kNetwork, kMask, 1);
        unit.PollDiscovery("Bench unit");
        for (CMyNode* pos = found ? found->GetHeadPosition() : nullptr; pos;)
            if (auto* i = dynamic_cast<CDiscoItem*>(found->GetNext(pos)); i && i->GetIP_Address() == kUnitIP)
                item = i;
        if (!item) hostPort->RegistrySocket().WaitReadable(10);
    }
    if (!Check(item != nullptr, "discovery finds the unit")) return false;
    CStringW name, type;
    item->GetName(name);
    CCtrlPort::GetHardwareTypeName(item->GetUnitType(), type);
    std::printf("found \"%s\" (%s) at %s\n", name.ToUtf8().c_str(), type.ToUtf8().c_str(),
                item->GetIPText().ToUtf8().c_str());

    Step("send");
    // Another copy of the library answers discovery as control software, not as a unit's main
    // firmware, so the checked mode would not take it as a target: address it directly.
    host.SetConnectionMode(-1, CONNECTION_MODE_DIRECT);
    auto d = std::make_unique<structControlDescriptionData>(); // zeroed: 28 KB, keep it off the stack
    d->transport = 1;
    d->targetIP = kUnitIP;
    d->controllerMode = CONTROLLER_MODE_PLAIN;
    d->controller = dragController;
    host.SendController(d.get(), dragValue, 0, 0); // batch 0: sent at once
    // A tree sends through its Send nodes, with the values of its last evaluation.
    std::unique_ptr<CLogic> mirror = ParseWhole(kMirror);
    if (!Check(mirror != nullptr, "the mirror parses")) return false;
    CStringA text;
    mirror->Evaluate(text); // learns its controller numbers
    int matches = 0;
    mirror->MatchController(102, 49152, matches);
    mirror->Evaluate(text); // the Send now holds the gain control's value
    mirror->SendController(&host, d.get(), 0, 0);
    std::printf("description's controller after the walk: %d\n", d->controller);
    const std::int32_t* served = unit.GetLocalServer()->GetControlValueArray();
    for (std::uint32_t t = NowMs();
         NowMs() - t < 1000 && (served[dragController] != dragValue || served[120] != 49152);)
        if (unit.PollServer() == 0) unit.ServerSocket().WaitReadable(5);
    std::printf("the unit holds controller %d = %d and 120 = %d\n", dragController, served[dragController],
                served[120]);
    Check(served[dragController] == dragValue && served[120] == 49152, "the unit took both sets");

    Step("get");
    d->controller = 103;
    int value = -1;
    hostPort->GetController(d.get(), nullptr); // one value, once: the answer comes with a poll
    if (!Check(AwaitReport(host, *hostPort, unit, 103, value) && value == 26214, "the get is answered"))
        return false;
    std::printf("controller 103 reads %d\n", value);

    Step("subscribe and poll");
    d->controller = 101;
    // A unit forgets a subscription that is not renewed (a library host after 10 minutes), and
    // UDP may lose it: a host that keeps one sends it again, say every 30 s, and soon again
    // while no report has answered it. This walk holds it for a second.
    host.UpdateController(d.get(), -1, 0, 0); // queued
    host.BookRequests(-1, 1);                 // sent
    if (!Check(AwaitReport(host, *hostPort, unit, 101, value) && value == dragValue,
               "the subscription starts"))
        return false;
    unit.GetLocalServer()->AddServerControl(101, 65535); // the unit's own host turns the knob
    if (!Check(AwaitReport(host, *hostPort, unit, 101, value) && value == 65535, "the change is pushed"))
        return false;
    matches = 0;
    band.MatchController(101, static_cast<unsigned short>(value), matches);
    Show(band);
    std::printf("network walk ok\n");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const bool network = !(argc > 1 && std::string(argv[1]) == "--no-network");
    Step("items");
    ItemRoundTrip();

    std::unique_ptr<CLogic> band = ParseWhole(kBand);
    if (!Check(band != nullptr, "the band parses")) return 1;
    int controller = -1, value = -1;
    if (LogicWalk(*band, controller, value)) {
        if (network)
            NetworkWalk(*band, controller, value);
        else
            std::printf("\nnetwork walk skipped: --no-network\n");
    }

    if (g_Failures) {
        std::printf("\n%d check%s failed\n", g_Failures, g_Failures == 1 ? "" : "s");
        return 1;
    }
    std::printf("\nconsumer ok\n");
    return 0;
}
