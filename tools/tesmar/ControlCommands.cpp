// Daily control work on units: set, read and watch controllers over IP or a serial port, set
// strings, and serve controls on this host so that another instance can talk to it.
//
// Every operation names its unit: there is no default address and broadcast addresses are
// refused, so a typo never reaches every unit of a network. The client side runs in
// connection mode 1 (the address is taken as given, no discovery broadcast), and a unit's
// answers come back to port 49152 of the address the client binds (--bind); a client that
// cannot hold that port does not wait for answers that cannot come. The reports a command takes
// are those of the unit it named: a report from any other sender is ignored, so a forged
// datagram cannot put a value in the unit's mouth.
//
// UDP may lose any datagram. A get asks again on a fixed schedule within its timeout (at 0,
// 100, 300, 700 and 1500 ms, then every second); a set is sent once and printed as "sent",
// unless --verify asks the unit for the value afterwards (the get's schedule) and compares it:
// only a report of the value set is a success, and a set that never arrived is a failure.
#include "Commands.h"

#include <tesmar/net/COMPort.h>
#include <tesmar/net/ControlProtocol.h>
#include <tesmar/net/CtrlPort.h>
#include <tesmar/net/IPCommPort.h>
#include <tesmar/net/Server.h>
#include <tesmar/platform/SerialPort.h>
#include <tesmar/platform/detail/Clock.h>
#include <tesmar/platform/detail/Console.h>
#include <tesmar/platform/detail/Interfaces.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tool {
namespace {

using tesmar::net::kKeyUnits;
using tesmar::net::kValueUnits;

constexpr int kPollBatch = 64;
constexpr std::uint32_t kWaitSliceMs = 50;


// A unit address names one host: not 0, not the limited broadcast, not multicast or reserved,
// not the broadcast of the loopback network or of a subnet of this machine.
const char* RefusedUnitAddress(std::uint32_t a) {
    if (a == 0) return "0.0.0.0 names no unit";
    if (a == 0xFFFFFFFFu) return "broadcast addresses are refused; name one unit";
    if ((a >> 28) >= 0xE) return "multicast and reserved addresses are refused; name one unit";
    if (a == 0x7FFFFFFFu) return "broadcast addresses are refused; name one unit";
    for (const auto& i : tesmar::platform::ListIPv4Interfaces())
        if (i.mask != 0 && i.mask != 0xFFFFFFFFu && a == tesmar::net::SubnetBroadcast(i.address, i.mask))
            return "broadcast addresses are refused; name one unit";
    return nullptr;
}

bool CheckAddress(const std::string& text, const char* what, std::uint32_t& out, bool unit) {
    if (!tesmar::net::ParseStrictIPv4(text, out)) {
        std::fprintf(stderr, "%s is not a dotted IPv4 address: %s\n", what, text.c_str());
        return false;
    }
    if (unit)
        if (const char* why = RefusedUnitAddress(out)) {
            std::fprintf(stderr, "%s %s: %s\n", what, text.c_str(), why);
            return false;
        }
    return true;
}

// What names a unit and a controller on it; shared by set, get and watch.
struct Target {
    std::string ip, bind, serial = "38400,8,N,1";
    int com = 0;         // 1 to 100: serial transport
    int numberSpace = 0; // 1 to 65535: the unit's local number space (context mode 3)
};

struct Session {
    CCtrlPort facade;
    std::vector<std::unique_ptr<structControlDescriptionData>> d;
    int numberSpace = -1; // the facade's port for these descriptions
    CIPCommPort* port = nullptr;
    std::uint32_t unit = 0; // the unit's address; 0 for a serial unit
};

void Describe(const Target& t, std::uint32_t ip, int controller, structControlDescriptionData& d) {
    if (t.com) {
        d.transport = 3;
        d.comPort = t.com;
        std::snprintf(d.serialSettings, sizeof d.serialSettings, "%s", t.serial.c_str());
    } else {
        d.transport = 1;
        d.targetIP = ip;
    }
    d.controller = controller;
    if (t.numberSpace) {
        d.controllerMode = CONTROLLER_MODE_LOCAL;
        d.numberSpace = t.numberSpace;
    } else {
        d.controllerMode = CONTROLLER_MODE_PLAIN;
    }
}

// Checks the target, opens what it needs and makes one description per controller.
std::unique_ptr<Session> Open(const Target& t, const std::vector<int>& controllers) {
    if (t.com && !t.ip.empty()) {
        std::fprintf(stderr, "give either --ip or --com, not both\n");
        return nullptr;
    }
    if (!t.com && t.ip.empty()) {
        std::fprintf(stderr, "--ip is required (or --com for a serial unit)\n");
        return nullptr;
    }
    if (t.com && t.serial.size() >= sizeof(structControlDescriptionData::serialSettings)) {
        std::fprintf(stderr, "--serial is too long: at most 35 characters such as 57600,8,N,1\n");
        return nullptr;
    }
    std::uint32_t ip = 0, bind = 0;
    if (!t.com && !CheckAddress(t.ip, "--ip", ip, true)) return nullptr;
    if (!t.bind.empty() && !CheckAddress(t.bind, "--bind", bind, true)) return nullptr;

    CIPCommPort::SetInterfaceIP(bind);
    CCtrlPort::SetDefaultConnectionMode(CONNECTION_MODE_DIRECT);
    auto s = std::make_unique<Session>();
    s->facade.Initialize(1, 0, 0, 0); // client sockets only: no discovery, no serving
    for (int c : controllers) {
        s->d.push_back(std::make_unique<structControlDescriptionData>());
        Describe(t, ip, c, *s->d.back());
    }
    if (t.com) {
        s->facade.InitializePort(s->d.front().get());
        CCOM_Port* com = s->facade.m_ComPorts[t.com];
        if (!com || !com->IsOpen()) {
            std::fprintf(stderr, "could not open serial port %d (%s)\n", t.com,
                         tesmar::platform::SerialDevicePath(t.com).c_str());
            return nullptr;
        }
        return s;
    }
    s->numberSpace = CCtrlPort::GetLocalNumberSpace(s->d.front().get());
    s->port = s->facade.CheckIP(s->numberSpace, 0);
    s->unit = ip;
    // The user named this unit, so it is on this client's link even behind a router.
    s->facade.AllowNetwork(s->numberSpace, ip, 0xFFFFFFFFu);
    if (!s->port || !s->port->ClientSocket().IsOpen()) {
        std::fprintf(stderr, "could not open the client socket%s%s\n", t.bind.empty() ? "" : " on ",
                     t.bind.c_str());
        return nullptr;
    }
    return s;
}

// When a get is sent again: at these offsets from the first, then every second.
constexpr std::uint32_t kAskAgainMs[] = {100, 300, 700, 1500};
constexpr std::uint32_t kAskEveryMs = 1000;

std::uint32_t NextAsk(int asked) {
    const int n = static_cast<int>(sizeof kAskAgainMs / sizeof kAskAgainMs[0]);
    if (asked <= n) return kAskAgainMs[asked - 1];
    return kAskAgainMs[n - 1] + kAskEveryMs * static_cast<std::uint32_t>(asked - n);
}

// Reports of the session's unit until `done` says so or the time is up; false on timeout or
// SIGINT. `ask` (when given) is called at the start and again on the get schedule.
template <typename Done, typename Ask> bool Collect(Session& s, std::uint32_t ms, Done done, Ask ask) {
    const std::uint32_t start = tesmar::platform::GetTickMs();
    int asked = 0;
    structControllerReport reports[kPollBatch];
    for (;;) {
        const std::uint32_t spent = tesmar::platform::GetTickMs() - start;
        if (ask && (asked == 0 || spent >= NextAsk(asked))) {
            ask();
            ++asked;
        }
        int capacity = kPollBatch;
        const int n = s.facade.PollClient(s.numberSpace, reports, capacity);
        for (int i = 0; i < n; ++i)
            if ((s.unit == 0 || reports[i].senderIP == s.unit) && done(reports[i].value)) return true;
        if (tesmar::platform::StopRequested() || spent >= ms) return false;
        if (n > 0) continue;
        std::uint32_t slice = std::min(kWaitSliceMs, ms - spent);
        if (ask) slice = std::min(slice, NextAsk(asked) > spent ? NextAsk(asked) - spent : 1u);
        if (s.port)
            s.port->ClientSocket().WaitReadable(slice);
        else
            tesmar::platform::SleepMs(slice); // the serial poll has its own short read timeouts
    }
}
template <typename Done> bool Collect(Session& s, std::uint32_t ms, Done done) {
    return Collect(s, ms, done, std::function<void()>());
}

// Asks for one value: a get packet over IP (again on each call), the serial request once.
std::function<void()> Asker(Session& s) {
    structControlDescriptionData* d = s.d.front().get();
    if (s.port) return [&s, d] { s.port->GetController(d, nullptr); };
    return [&s, d, once = false]() mutable {
        if (!once) s.facade.UpdateController(d, -1, 0, 0);
        once = true;
    };
}

// Answers come to fixed ports of the client's address (49152, strings 49312). A client that
// could not have them would wait for nothing, so get and watch stop and say what to do.
bool HoldsReplyPort(const Session& s) {
    if (!s.port) return true;
    const structReplyPorts& r = s.port->GetReplyPorts();
    if (r.status != REPLY_PORTS_LOST) return true;
    using tesmar::platform::InstanceHolder;
    const std::string address = r.address ? tesmar::net::FormatIPv4(r.address).ToUtf8() : "0.0.0.0";
    std::string who, todo;
    switch (r.holder) {
    case InstanceHolder::SameAddress:
        who = "another client bound to " + address;
        break;
    case InstanceHolder::EveryInterface:
        who = "a program bound to every interface (0.0.0.0:" + std::to_string(r.port) + ")";
        todo =
            "no --bind address helps while it runs: end it, or start it with an address of its own (--bind)";
        break;
    case InstanceHolder::OtherAddresses:
        who = "clients bound to single addresses of this machine";
        break;
    default:
        who = "a program outside tesmar's instance registration";
        break;
    }
    if (todo.empty())
        todo = "give this client an address of this machine that no other client uses (--bind; on one "
               "machine any 127.x.y.z serves, e.g. --bind " +
               tesmar::net::FormatIPv4(r.address ? r.address + 1 : 0x7F000B02u).ToUtf8() + ")";
    std::fprintf(stderr,
                 "answers come to %s:%u, held by %s, so this client (port %u) would hear nothing\n%s\n",
                 address.c_str(), r.port, who.c_str(), r.bound, todo.c_str());
    return false;
}

// ---- set ------------------------------------------------------------------------------------

Target setTarget;
int setController = 0, setValue = 0, setTimeout = 1000;
bool setVerify = false;

int Set() {
    auto s = Open(setTarget, {setController});
    if (!s || (setVerify && !HoldsReplyPort(*s))) return 1;
    if (setVerify) tesmar::platform::CatchStopRequests();
    s->facade.SendController(s->d.front().get(), setValue, 0, 0);
    if (!setVerify) {
        std::printf("sent controller %d = %d\n", setController, setValue);
        return 0;
    }
    int seen = -1;
    const bool took = Collect(
        *s, static_cast<std::uint32_t>(setTimeout),
        [&](const structControllerValue& v) {
            if (v.controller != setController) return false;
            seen = v.value;
            return v.value == setValue;
        },
        Asker(*s));
    if (took) {
        std::printf("set controller %d = %d (verified)\n", setController, setValue);
        return 0;
    }
    if (seen >= 0)
        std::fprintf(stderr, "not verified: controller %d reads %d, not %d, after %d ms\n", setController, seen,
                     setValue, setTimeout);
    else
        std::fprintf(stderr, "not verified: no report of controller %d within %d ms\n", setController,
                     setTimeout);
    return 1;
}

// ---- get ------------------------------------------------------------------------------------

Target getTarget;
int getController = 0, getTimeout = 1000;

int Get() {
    auto s = Open(getTarget, {getController});
    if (!s || !HoldsReplyPort(*s)) return 1;
    tesmar::platform::CatchStopRequests();
    int value = -1;
    const bool got = Collect(
        *s, static_cast<std::uint32_t>(getTimeout),
        [&](const structControllerValue& v) {
            if (v.controller != getController) return false;
            value = v.value;
            return true;
        },
        Asker(*s));
    if (!got) {
        std::fprintf(stderr, "no report of controller %d within %d ms\n", getController, getTimeout);
        return 1;
    }
    std::printf("controller %d = %d\n", getController, value);
    return 0;
}

// ---- watch ----------------------------------------------------------------------------------

Target watchTarget;
std::vector<int> watchControllers;
int watchSeconds = 10;

int Watch() {
    auto s = Open(watchTarget, watchControllers);
    if (!s || !HoldsReplyPort(*s)) return 1;
    tesmar::platform::CatchStopRequests();
    for (auto& d : s->d)
        s->facade.UpdateController(d.get(), -1, 0, 0);
    if (s->port) s->facade.BookRequests(s->numberSpace, 1);
    std::printf("watching %zu controller%s for %d s\n", s->d.size(), s->d.size() == 1 ? "" : "s",
                watchSeconds);
    std::fflush(stdout);
    int reports = 0;
    Collect(*s, static_cast<std::uint32_t>(watchSeconds) * 1000u, [&](const structControllerValue& v) {
        std::printf("controller %d = %d\n", v.controller, v.value);
        std::fflush(stdout);
        ++reports;
        return false;
    });
    if (s->port) {
        std::vector<structControlDescriptionData*> list;
        for (auto& d : s->d)
            list.push_back(d.get());
        s->facade.ClearPushes(list.data(), static_cast<int>(list.size()));
    }
    std::printf("%d report%s\n", reports, reports == 1 ? "" : "s");
    return 0;
}

// ---- string set -----------------------------------------------------------------------------

Target stringTarget;
std::string stringKey, stringValue;

// Length-prefixed 16-bit text of at most `units` - 1 characters; false when it does not fit.
bool ToPascal(const std::string& utf8, std::uint16_t* out, int units) {
    const std::u16string wide(CStringW::FromUtf8(utf8).GetString());
    if (wide.size() >= static_cast<std::size_t>(units)) return false;
    CCtrlPort::GetPascalValue(out, wide.c_str(), units);
    return true;
}

int StringSet() {
    if (stringTarget.com) {
        std::fprintf(stderr, "strings travel over IP only; give --ip\n");
        return 1;
    }
    std::uint16_t key[kKeyUnits] = {};
    auto value = std::make_unique<std::uint16_t[]>(kValueUnits);
    if (stringKey.empty() || !ToPascal(stringKey, key, kKeyUnits)) {
        std::fprintf(stderr, "--key must have 1 to %d characters\n", kKeyUnits - 1);
        return 1;
    }
    if (!ToPascal(stringValue, value.get(), kValueUnits)) {
        std::fprintf(stderr, "--value must have at most %d characters\n", kValueUnits - 1);
        return 1;
    }
    auto s = Open(stringTarget, {0});
    if (!s) return 1;
    s->facade.SetString(s->d.front().get(), key, value.get(), 0, 0);
    std::printf("set string \"%s\"\n", stringKey.c_str());
    return 0;
}

// ---- serve-controls -------------------------------------------------------------------------

int serveSeconds = 10, serveNumberSpace = 1;
std::string serveBind;
std::vector<std::string> serveValues;

bool ParseServed(const std::string& text, int& controller, int& value) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) return false;
    try {
        std::size_t used = 0;
        controller = std::stoi(text.substr(0, eq), &used);
        if (used != eq) return false;
        const std::string v = text.substr(eq + 1);
        value = std::stoi(v, &used);
        if (used != v.size() || v.empty()) return false;
    } catch (const std::exception&) {
        return false;
    }
    return controller >= 0 && controller <= CServer::kMaxController && value >= 0 && value <= 65535;
}

std::string FromPascal(const std::uint16_t* p, int units) {
    const int n = std::min<int>(p[0], units - 1);
    return CStringW(std::u16string(p + 1, p + 1 + n)).ToUtf8();
}

int ServeControls() {
    std::vector<std::pair<int, int>> initial;
    for (const auto& text : serveValues) {
        int c = 0, v = 0;
        if (!ParseServed(text, c, v)) {
            std::fprintf(stderr, "--value takes CONTROLLER=VALUE, controller 0 to %d, value 0 to 65535: %s\n",
                         CServer::kMaxController, text.c_str());
            return 1;
        }
        initial.emplace_back(c, v);
    }
    std::uint32_t bind = 0;
    if (!serveBind.empty() && !CheckAddress(serveBind, "--bind", bind, true)) return 1;
    CIPCommPort::SetInterfaceIP(bind);
    CIPCommPort port(serveNumberSpace);
    if (!port.Initialize(0, 1, 0, 0) || !port.ServerSocket().IsOpen()) {
        std::fprintf(stderr, "could not bind the server sockets on %s (instance %d)\n",
                     serveBind.empty() ? "every interface" : serveBind.c_str(), port.GetTesmarInstance());
        return 1;
    }
    CServer* values = port.GetLocalServer();
    CServer* strings = port.GetLocalStringServer();
    for (const auto& [c, v] : initial)
        values->AddServerControl(c, v);

    tesmar::platform::CatchStopRequests();
    std::printf("serving number space %d on %s port %u for %d s\n", serveNumberSpace,
                serveBind.empty() ? "every interface" : serveBind.c_str(), port.ServerSocket().GetBoundPort(),
                serveSeconds);
    std::fflush(stdout);

    std::int32_t* value = values->GetControlValueArray();
    std::int32_t* dirty = values->GetControlDirtyArray();
    auto peerStrings = std::make_unique<structLongStringValue[]>(4);
    int sets = 0;
    const std::uint32_t start = tesmar::platform::GetTickMs();
    while (!tesmar::platform::StopRequested() &&
           tesmar::platform::GetTickMs() - start < static_cast<std::uint32_t>(serveSeconds) * 1000u) {
        port.ServerSocket().WaitReadable(kWaitSliceMs);
        if (port.PollServer() == 0) continue;
        // A peer's set raises the controller's dirty flag; this host is the one that lowers it.
        for (int c = 0; c <= CServer::kMaxController; ++c)
            if (dirty[c] != 0) {
                dirty[c] = 0;
                std::printf("peer set controller %d = %d\n", c, value[c]);
                ++sets;
            }
        int capacity = 4;
        const int n = strings->PollClient(serveNumberSpace, peerStrings.get(), 0, capacity);
        for (int i = 0; i < n; ++i)
            std::printf("peer string \"%s\" = \"%s\"\n", FromPascal(peerStrings[i].key, kKeyUnits).c_str(),
                        FromPascal(peerStrings[i].value, kValueUnits).c_str());
        std::fflush(stdout);
        values->FillSubscriptions(&port, 0); // answers gets and subscriptions, pushes changes
    }
    std::printf("%d set%s by peers\n", sets, sets == 1 ? "" : "s");
    return 0;
}

// ---- options --------------------------------------------------------------------------------

void AddTarget(CLI::App* cmd, Target& t) {
    cmd->add_option("--ip", t.ip, "The unit's IPv4 address (one unit; broadcasts are refused)");
    cmd->add_option("--com", t.com, "Serial port number 1 to 100 instead of --ip")->check(CLI::Range(1, 100));
    cmd->add_option("--serial", t.serial, "Serial line settings baud,data,parity,stop (default 38400,8,N,1)");
    cmd->add_option("--number-space", t.numberSpace, "The unit's local number space 1 to 65535")
        ->check(CLI::Range(1, 65535));
    cmd->add_option("--bind", t.bind, "Local address to send from and receive answers on (port 49152)");
}

} // namespace

void AddControlCommands(CLI::App& net) {
    const std::string controllerHelp = "Controller number 0 to " + std::to_string(CServer::kMaxController);
    const auto controllerRange = CLI::Range(0, CServer::kMaxController);

    auto* set = net.add_subcommand("set", "Set one controller value on a unit");
    AddTarget(set, setTarget);
    set->add_option("--controller", setController, controllerHelp)->required()->check(controllerRange);
    set->add_option("--value", setValue, "Value 0 to 65535")->required()->check(CLI::Range(0, 65535));
    set->add_flag("--verify", setVerify,
                  "Ask the unit for the value afterwards and compare; exit 1 unless it reports the value set");
    set->add_option("--timeout", setTimeout, "Milliseconds to wait for the report with --verify")
        ->check(CLI::Range(1, 60000));
    set->callback([] { Status() = Set(); });

    auto* get = net.add_subcommand("get", "Ask a unit for one controller value and print the report");
    AddTarget(get, getTarget);
    get->add_option("--controller", getController, controllerHelp)->required()->check(controllerRange);
    get->add_option("--timeout", getTimeout,
                    "Milliseconds to wait for the report; the get is sent again at 100, 300, 700 and 1500 ms, "
                    "then every second")
        ->check(CLI::Range(1, 60000));
    get->callback([] { Status() = Get(); });

    auto* watch = net.add_subcommand("watch", "Subscribe to controllers and print their reports");
    AddTarget(watch, watchTarget);
    watch->add_option("--controller", watchControllers, controllerHelp + " (repeat for more)")
        ->required()
        ->check(controllerRange);
    watch->add_option("--seconds", watchSeconds, "How long to watch")->check(CLI::Range(1, 86400));
    watch->callback([] { Status() = Watch(); });

    auto* string = net.add_subcommand("string", "Keyed strings of a unit");
    string->require_subcommand(1);
    auto* stringSet = string->add_subcommand("set", "Set a keyed string on a unit");
    AddTarget(stringSet, stringTarget);
    stringSet->add_option("--key", stringKey, "Key, 1 to 31 characters")->required();
    stringSet->add_option("--value", stringValue, "Value, at most 4095 characters")->required();
    stringSet->callback([] { Status() = StringSet(); });

    auto* serve =
        net.add_subcommand("serve-controls", "Serve controls to peers for a while and print their sets");
    serve->add_option("--seconds", serveSeconds, "How long to serve")->check(CLI::Range(1, 86400));
    serve->add_option("--number-space", serveNumberSpace, "Local number space 1 to 65535")
        ->check(CLI::Range(1, 65535));
    serve->add_option("--bind", serveBind, "Local address to serve on (default: every interface)");
    serve->add_option("--value", serveValues, "CONTROLLER=VALUE to serve from the start (repeatable)");
    serve->callback([] { Status() = ServeControls(); });
}

} // namespace tool
