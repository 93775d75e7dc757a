// The control network: list interfaces, discover units on a given network, answer discovery as
// this host.
#include "Commands.h"
#include "ControlTarget.h"
#include "Interrupt.h"
#include "Output.h"

#include <tesmar/net/AddressText.h>
#include <tesmar/net/ControlProtocol.h>
#include <tesmar/net/CtrlPort.h>
#include <tesmar/net/DiscoList.h>
#include <tesmar/net/IPCommPort.h>
#include <tesmar/platform/detail/Clock.h>
#include <tesmar/platform/detail/Interfaces.h>
#include <tesmar/platform/UdpSocket.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tool {
namespace {

using tesmar::net::FormatIPv4;

std::string Dotted(std::uint32_t a) { return FormatIPv4(a).ToUtf8(); }

int Interfaces() {
    Json list = Json::array();
    for (const auto& i : tesmar::platform::ListIPv4Interfaces()) {
        if (JsonMode())
            list.push_back({{"name", i.name},
                            {"address", Dotted(i.address)},
                            {"mask", Dotted(i.mask)},
                            {"up", i.up},
                            {"loopback", i.loopback},
                            {"primary", i.primary}});
        else
            std::printf("%-10s %-15s mask %-15s%s%s%s\n", i.name.c_str(), Dotted(i.address).c_str(),
                        Dotted(i.mask).c_str(), i.up ? " up" : " down", i.loopback ? " loopback" : "",
                        i.primary ? "" : " secondary");
    }
    if (JsonMode()) PrintJson(list);
    return kExitOk;
}

std::string network, mask, bindAddress;
int timeoutMs = 1000, ports = CIPCommPort::kInstanceLimit;

std::unique_ptr<CIPCommPort> OpenPort(int& code) {
    std::uint32_t bind = 0;
    if (!bindAddress.empty() && !tesmar::net::ParseStrictIPv4(bindAddress, bind)) {
        code = Fail(kExitBadInput, "--bind is not a dotted IPv4 address: " + bindAddress);
        return nullptr;
    }
    CIPCommPort::SetInterfaceIP(bind);
    auto port = std::make_unique<CIPCommPort>(-1);
    if (!port->Initialize(1, 1, 1, 1)) {
        int error = 0;
        for (auto* s : {&port->RegistrySocket(), &port->DiscoverySocket(), &port->ClientSocket()})
            if (!s->IsOpen() && s->GetLastError()) error = s->GetLastError();
        code = Fail(kExitNothing,
                    "could not open the ports (instance " + std::to_string(port->GetTesmarInstance()) + ")" +
                        (error ? ": " + tesmar::platform::SocketErrorText(error) : ""),
                    "--bind must be an address of this machine (tesmar net interfaces lists them)");
        return nullptr;
    }
    return port;
}

// The socket error code at the end of one of the library's discovery messages.
int TrailingCode(const std::string& text) {
    std::size_t i = text.size();
    while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9')
        --i;
    return i < text.size() ? std::atoi(text.c_str() + i) : 0;
}

Json UnitJson(CDiscoItem& item, const IP_DISCO_HDR& h) {
    CStringW name, family, type;
    item.GetName(name);
    CCtrlPort::GetHardwareFamilyName(h.family, family);
    CCtrlPort::GetHardwareTypeName(h.type, type);
    return {{"address", item.GetIPText().ToUtf8()},
            {"port", item.GetRegistrySocket()},
            {"instance",
             static_cast<int>(item.GetRegistrySocket()) - static_cast<int>(tesmar::net::kDiscoveryBasePort)},
            {"site", item.GetSiteId()},
            {"name", name.ToUtf8()},
            {"family", {{"code", h.family}, {"name", family.ToUtf8()}}},
            {"type", {{"code", h.type}, {"name", type.ToUtf8()}}},
            {"sub_type", h.subType},
            {"unit_id", h.unitId}};
}

int Discover() {
    std::uint32_t net = 0, m = 0;
    std::string why;
    if (!tesmar::net::ParseDiscoveryNetwork(network, mask, net, m, why)) return Fail(kExitBadInput, why);
    int code = 0;
    auto port = OpenPort(code);
    if (!port) return code;
    CStringW error;
    std::unique_ptr<CDiscoList> list(
        port->Discover(static_cast<std::uint32_t>(timeoutMs), net, m, &error, ports));
    Json units = Json::array();
    if (list)
        for (CMyNode* pos = list->GetHeadPosition(); pos;) {
            auto* item = dynamic_cast<CDiscoItem*>(list->GetNext(pos));
            if (!item) continue;
            IP_DISCO_HDR h{};
            item->GetDeviceInfo(&h);
            const Json unit = UnitJson(*item, h);
            units.push_back(unit);
            if (!JsonMode())
                std::printf("%-15s port %-5u site %-4d %s (%s, %s)\n", item->GetIPText().ToUtf8().c_str(),
                            static_cast<unsigned>(item->GetRegistrySocket()), item->GetSiteId(),
                            unit["name"].get<std::string>().c_str(),
                            unit["family"]["name"].get<std::string>().c_str(),
                            unit["type"]["name"].get<std::string>().c_str());
        }
    const std::string where = Dotted(net) + "/" + Dotted(m);
    std::string failure;
    if (!error.IsEmpty()) {
        failure = error.ToUtf8();
        if (const int c = TrailingCode(failure)) failure += " (" + tesmar::platform::SocketErrorText(c) + ")";
    }
    if (JsonMode() && !units.empty()) PrintJson({{"network", where}, {"units", units}});
    if (units.empty()) {
        if (!failure.empty())
            return Fail(kExitNothing, failure,
                        "no interface of this machine reaches " + where +
                            " (tesmar net interfaces lists them)");
        return Fail(kExitNothing,
                    "no unit answered on " + where + " within " + std::to_string(timeoutMs) + " ms");
    }
    if (!failure.empty()) Note("note: " + failure);
    Note(std::to_string(units.size()) + " unit" + (units.size() == 1 ? "" : "s") + " found");
    return kExitOk;
}

std::string serveName = "tesmar";
int serveSeconds = 0;
std::vector<std::string> serveAllowed;

int Serve() {
    int code = 0;
    auto port = OpenPort(code);
    if (!port) return code;
    if (const int refused = AllowNetworks(*port, serveAllowed)) return refused;
    CatchInterrupt();
    Note("answering discovery as " + Quoted(serveName) + " on port " +
         std::to_string(port->DiscoverySocket().GetBoundPort()) +
         (serveSeconds ? " for " + std::to_string(serveSeconds) + " s" : " until Ctrl-C"));
    const std::uint32_t start = tesmar::platform::GetTickMs();
    int answered = 0;
    while (!Interrupted() && (serveSeconds == 0 || tesmar::platform::GetTickMs() - start <
                                                       static_cast<std::uint32_t>(serveSeconds) * 1000u)) {
        port->DiscoverySocket().WaitReadable(50);
        const int n = port->PollDiscovery(serveName.c_str());
        if (n <= 0) continue;
        answered += n;
        if (JsonMode())
            PrintJson({{"time", Timestamp()}, {"event", "answered"}, {"requests", n}});
        else
            std::printf("answered %d discovery request%s\n", n, n == 1 ? "" : "s");
        std::fflush(stdout);
    }
    Note("answered " + std::to_string(answered) + " request" + (answered == 1 ? "" : "s"));
    const auto& c = port->GetDiscoveryCounters();
    if (c.overBudget)
        Note("note: " + std::to_string(c.overBudget) + " requests over their source's budget went unanswered (" +
             std::to_string(c.slipped) + " over it were answered all the same)");
    if (c.firstContactsDropped || c.failingDropped)
        Note("note: " + std::to_string(c.firstContactsDropped) + " answers to hosts never heard on the link and " +
             std::to_string(c.failingDropped) + " to hosts that stopped answering were dropped");
    if (c.sendFailures)
        Note("note: " + std::to_string(c.sendFailures) + " answers could not be sent (last: " +
             tesmar::platform::SocketErrorText(c.lastSendError) + ")");
    return Interrupted() ? kExitInterrupted : kExitOk;
}

} // namespace

void AddNetCommands(CLI::App& app) {
    auto* net = app.add_subcommand("net", "Control network");
    net->require_subcommand(1);
    SetFooter(net, "tesmar net discover --network 127.0.0.0/8 --bind 127.0.11.4");
    auto* interfaces = net->add_subcommand("interfaces", "List the IPv4 interfaces");
    AddJsonFlag(interfaces);
    SetFooter(interfaces, "tesmar net interfaces --json");
    interfaces->callback([] { Status() = Interfaces(); });

    auto* discover =
        net->add_subcommand("discover", "Ask every unit on a network to answer, and list the answers");
    // No default: a discovery always names the network it broadcasts on.
    discover
        ->add_option("--network", network, "Network as NETWORK/LENGTH (127.0.0.0/8), or NETWORK with --mask")
        ->required();
    discover->add_option("--mask", mask, "Subnet mask, e.g. 255.0.0.0 (contiguous)");
    discover->add_option("--timeout", timeoutMs, "Milliseconds to collect answers")
        ->check(CLI::Range(1, 60000));
    discover->add_option("--ports", ports, "Instances to ask on each host (1 to 32)")
        ->check(CLI::Range(1, 32));
    discover->add_option("--bind", bindAddress,
                         "Local interface address to bind to (default: every interface)");
    AddJsonFlag(discover);
    SetFooter(discover, "tesmar net discover --network 127.0.0.0/8 --bind 127.0.11.4 --timeout 500");
    discover->callback([] { Status() = Discover(); });

    auto* serve = net->add_subcommand("serve", "Answer discovery requests as this host");
    serve->add_option("--name", serveName, "Name to answer with");
    AddAllowOption(serve, serveAllowed);
    AddRunLimits(serve, serveSeconds, nullptr);
    serve->add_option("--bind", bindAddress, "Local interface address to bind to (default: every interface)");
    AddJsonFlag(serve);
    SetFooter(serve, "tesmar net serve --name Bench --bind 127.0.11.1 --seconds 30");
    serve->callback([] { Status() = Serve(); });
}

} // namespace tool
