// The control network: list interfaces, discover units on a given network, answer
// discovery as this host.
#include "Commands.h"

#include <tesmar/net/ControlProtocol.h>
#include <tesmar/net/DiscoList.h>
#include <tesmar/net/IPCommPort.h>
#include <tesmar/platform/detail/Clock.h>
#include <tesmar/platform/detail/Console.h>
#include <tesmar/platform/detail/Interfaces.h>

#include <cstdio>
#include <memory>

namespace tool {
namespace {


std::uint32_t ToAddress(const std::string& text, const char* what, bool& ok) {
    const std::uint32_t a = tesmar::net::ParseIPv4(std::string_view(text));
    if (a == 0 && text != "0.0.0.0") {
        std::fprintf(stderr, "%s is not a dotted IPv4 address: %s\n", what, text.c_str());
        ok = false;
    }
    return a;
}

int Interfaces() {
    for (const auto& i : tesmar::platform::ListIPv4Interfaces())
        std::printf("%-10s %-15s mask %-15s%s%s%s\n", i.name.c_str(),
                    tesmar::net::FormatIPv4(i.address).ToUtf8().c_str(),
                    tesmar::net::FormatIPv4(i.mask).ToUtf8().c_str(), i.up ? " up" : " down",
                    i.loopback ? " loopback" : "", i.primary ? "" : " secondary");
    return 0;
}

std::string network, mask, bindAddress;
int timeoutMs = 1000, ports = 1;

std::unique_ptr<CIPCommPort> OpenPort() {
    bool ok = true;
    if (!bindAddress.empty()) CIPCommPort::SetInterfaceIP(ToAddress(bindAddress, "--bind", ok));
    if (!ok) return nullptr;
    auto port = std::make_unique<CIPCommPort>(-1);
    if (!port->Initialize(1, 1, 1, 1)) {
        std::fprintf(stderr, "could not open the ports (instance %d)\n", port->GetTesmarInstance());
        return nullptr;
    }
    return port;
}

int Discover() {
    bool ok = true;
    const std::uint32_t net = ToAddress(network, "--network", ok), m = ToAddress(mask, "--mask", ok);
    if (!ok) return 1;
    auto port = OpenPort();
    if (!port) return 1;
    CStringW error;
    std::unique_ptr<CDiscoList> list(
        port->Discover(static_cast<std::uint32_t>(timeoutMs), net, m, &error, ports));
    if (!error.IsEmpty()) std::fprintf(stderr, "%s\n", error.ToUtf8().c_str());
    int found = 0;
    if (list)
        for (CMyNode* pos = list->GetHeadPosition(); pos;) {
            auto* item = dynamic_cast<CDiscoItem*>(list->GetNext(pos));
            if (!item) continue;
            CStringW name, title;
            item->GetName(name);
            item->GetTitle(title);
            std::printf("%-15s port %-5u site %-4d %s (%s)\n", item->GetIPText().ToUtf8().c_str(),
                        static_cast<unsigned>(item->GetRegistrySocket()), item->GetSiteId(),
                        name.ToUtf8().c_str(), title.ToUtf8().c_str());
            ++found;
        }
    std::printf("%d unit%s found\n", found, found == 1 ? "" : "s");
    return 0;
}

std::string serveName = "tesmar";
int serveSeconds = 10;

int Serve() {
    auto port = OpenPort();
    if (!port) return 1;
    tesmar::platform::CatchStopRequests();
    std::printf("answering discovery as \"%s\" on port %d for %d s\n", serveName.c_str(),
                port->DiscoverySocket().GetBoundPort(), serveSeconds);
    std::fflush(stdout);
    const std::uint32_t start = tesmar::platform::GetTickMs();
    int answered = 0;
    while (!tesmar::platform::StopRequested() &&
           tesmar::platform::GetTickMs() - start < static_cast<std::uint32_t>(serveSeconds) * 1000u) {
        port->DiscoverySocket().WaitReadable(50);
        answered += port->PollDiscovery(serveName.c_str());
    }
    std::printf("answered %d request%s\n", answered, answered == 1 ? "" : "s");
    return 0;
}

} // namespace

void AddNetCommands(CLI::App& app) {
    auto* net = app.add_subcommand("net", "Control network");
    net->require_subcommand(1);
    net->add_subcommand("interfaces", "List the IPv4 interfaces")->callback([] { Status() = Interfaces(); });

    auto* discover =
        net->add_subcommand("discover", "Broadcast a discovery request on a network and list the answers");
    // No defaults: a discovery always names the network it broadcasts on.
    discover->add_option("--network", network, "Network address, e.g. 127.0.0.0")->required();
    discover->add_option("--mask", mask, "Subnet mask, e.g. 255.0.0.0")->required();
    discover->add_option("--timeout", timeoutMs, "Milliseconds to collect answers")
        ->check(CLI::Range(1, 60000));
    discover->add_option("--ports", ports, "Instances to ask on each host (1 to 32)")
        ->check(CLI::Range(1, 32));
    discover->add_option("--bind", bindAddress,
                         "Local interface address to bind to (default: every interface)");
    discover->callback([] { Status() = Discover(); });

    auto* serve = net->add_subcommand("serve", "Answer discovery requests as this host for a while");
    serve->add_option("--name", serveName, "Name to answer with");
    serve->add_option("--seconds", serveSeconds, "How long to answer")->check(CLI::Range(1, 86400));
    serve->add_option("--bind", bindAddress, "Local interface address to bind to (default: every interface)");
    serve->callback([] { Status() = Serve(); });
}

} // namespace tool
