// The control port facade: its ports per number space, the routing of each operation by the
// description's transport, polling over every source, discovery passthroughs, the server tables,
// the serial ports, the counters and the static helpers.
//
// Traffic stays on loopback: the facade's ports bind 127.0.6.1; scripted units (plain sockets on
// 127.0.6.3 and .4) read what it sends, and a second communication port on 127.0.6.2, with a lock
// directory of its own so that it wins instance 0 as a separate machine would, serves a number
// space to it. Serial descriptions reach a pseudo-terminal. Cases that need no socket switch the
// network off (IP disabled): their ports then hold only the server tables.
#include "NetTestSupport.h"
#include "PacketText.h"
#include "support/SerialPair.h"

#include <tesmar/net/COMPort.h>
#include <tesmar/net/CtrlPort.h>
#include <tesmar/net/Server.h>
#include <tesmar/platform/SerialPort.h>
#include <tesmar/platform/detail/Interfaces.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace nettest;
using namespace tesmar::net;
using tesmar::platform::CUdpSocket;

namespace {

// 127.0.6.x in a network of the test's own, else the launcher's private /24.
const std::uint32_t kNet = nettest::TestNet(0x7F000600);
// The addresses are offsets from kNet, so the whole group moves together when the launcher
// supplies another network.
const std::uint32_t kHostIp = kNet + 1;   // 127.0.6.1, the facade
const std::uint32_t kServerIp = kNet + 2; // 127.0.6.2, a host serving number space 1
const std::uint32_t kUnitA = kNet + 3;    // 127.0.6.3
const std::uint32_t kUnitB = kNet + 4;    // 127.0.6.4
// Describe puts this number into its descriptions, and the serial fixture maps the same number to
// its pseudo-terminal.
constexpr int kCom = 7;

using Bytes = std::vector<std::uint8_t>;

// A scripted unit: a socket that reads what the facade sends.
struct Unit {
    CUdpSocket socket;
    // The default port is the one a server socket of instance 0 binds, as OpenServer asserts, so
    // sets addressed to a unit's IP arrive here without further set-up.
    bool Open(std::uint32_t ip, unsigned port = 49184) { return socket.Create(port, ip); }
    // Takes one datagram. A timeout or a failed read gives no value, which stays distinct from an
    // empty datagram, and the sender fields change only when a datagram was read.
    std::optional<Bytes> Receive(std::uint32_t ms = 1000) {
        if (!socket.WaitReadable(ms)) return std::nullopt;
        std::uint8_t buffer[2048];
        std::uint32_t ip = 0;
        unsigned port = 0;
        const int n = socket.ReceiveFrom(buffer, sizeof buffer, ip, port);
        if (n < 0) return std::nullopt;
        from = ip;
        fromPort = port;
        return Bytes(buffer, buffer + n);
    }
    // Looks without reading: a datagram that makes this false stays queued for the next Receive.
    bool Quiet(std::uint32_t ms = 50) { return !socket.WaitReadable(ms); }
    std::uint32_t from = 0;
    unsigned fromPort = 0;
};

// Zeroes the whole record before filling it, so the resolved address in ip stays 0 while targetIP
// holds the destination. Tests that need ip must call ResolveIp or set it themselves. The number
// space has an effect only with the local mode; otherwise the description belongs to port -1.
std::unique_ptr<structControlDescriptionData> Describe(int transport, enumControllerMode mode, int controller,
                                                       std::uint32_t target = 0, int numberSpace = 1) {
    auto d = std::make_unique<structControlDescriptionData>();
    std::memset(d.get(), 0, sizeof *d);
    d->transport = transport;
    d->groupCount = 1;
    d->comPort = kCom;
    d->controllerMode = mode;
    d->controller = controller;
    d->numberSpace = numberSpace;
    d->targetIP = target;
    std::strcpy(d->serialSettings, "57600,8,N,1");
    return d;
}

// A comparable and printable copy of a polled value, so that a whole poll can be checked against a
// list and a mismatch shows readable entries.
struct Value {
    int controller, value, numberSpace;
    bool operator==(const Value&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Value& v) {
    return os << "(" << v.controller << "=" << v.value << " ns " << v.numberSpace << ")";
}
using Values = std::vector<Value>;

class CtrlPortTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        // GoogleTest runs TearDown even when SetUp skips or fails, so both process-wide settings
        // are saved before the port check and the restore always has real values to write back.
        m_SiteId = CIPCommPort::GetSiteID();
        m_DefaultMode = CIPCommPort::GetDefaultConnectionMode();
        TESMAR_NEEDS_FIXED_PORTS(kHostIp);
        Host("facade", kHostIp);
    }
    void TearDown() override {
        // The ports are destroyed first, while the serial path and the lock directory they were
        // made with are still in place; the base class cleans up last.
        facade.reset();
        server.reset();
        tesmar::platform::SetSerialDevicePath(kCom, "");
        CIPCommPort::SetSiteID(m_SiteId);
        CIPCommPort::SetDefaultConnectionMode(m_DefaultMode);
        PortTest::TearDown();
    }

    // Ports made from now on take their instance from the lock directory of `host` and bind `ip`.
    void Host(const char* host, std::uint32_t ip) {
        // Each host name gets a directory of its own below m_Dir, so instance numbers are counted
        // per host and two hosts can both hold instance 0 in one process.
        testsupport::UsePrivateRegistry(m_Dir + "/" + host);
        CIPCommPort::SetInterfaceIP(ip);
    }
    // A host at 127.0.6.2 serving number space 1 (server sockets only).
    void OpenServer() {
        Host("server", kServerIp);
        // This port is made directly, outside any facade, so its tables are separate from the
        // facade's and show what really crossed the network.
        server = std::make_unique<CIPCommPort>(1);
        ASSERT_EQ(server->Initialize(0, 1, 0, 0), 1);
        ASSERT_EQ(server->ServerSocket().GetBoundPort(), 49184u);
        // Switching back matters because the facade makes its ports later, on first use; without
        // it they would bind the server's address and compete for its instances.
        Host("facade", kHostIp);
    }
    // Waits up to a second for the socket the test expects traffic on, then lets the server handle
    // what has arrived. The wait's result is not used: the caller's check of the returned count
    // decides.
    int Serve(bool strings = false) {
        (strings ? server->StringServerSocket() : server->ServerSocket()).WaitReadable(1000);
        return server->PollServer();
    }

    Values Poll(int numberSpace, int capacity) {
        // Two spare entries follow the capacity and everything is preset to 0x5A5A. The first
        // spare exposes a write past the end, and a field that a source leaves alone keeps the
        // preset, which the serial tests rely on.
        std::vector<structControllerValue> out(static_cast<std::size_t>(capacity) + 2);
        for (auto& v : out)
            v.controller = v.value = v.numberSpace = 0x5A5A;
        const int n = facade->PollClient(numberSpace, out.data(), capacity);
        EXPECT_EQ(out[static_cast<std::size_t>(capacity)].controller, 0x5A5A) << "written past the capacity";
        Values values;
        for (int i = 0; i < n; ++i)
            values.push_back({out[i].controller, out[i].value, out[i].numberSpace});
        return values;
    }

    // Built with the fixture, before SetUp chooses address and lock directory. That works because
    // a facade makes no port until one is asked for.
    std::unique_ptr<CCtrlPort> facade = std::make_unique<CCtrlPort>();
    std::unique_ptr<CIPCommPort> server;
    int m_SiteId = 0;
    enumConnectionMode m_DefaultMode = CONNECTION_MODE_CHECKED;
};

} // namespace

// ---- ports per number space -----------------------------------------------------------------

TEST_F(CtrlPortTest, PortsAreMadeOnFirstUseWithTheFlagsOfTheirTime) {
    // The free number follows the ports in the list: 1 while it is empty, 3 once 1 and 2 exist.
    EXPECT_EQ(facade->GetFreeLocalNumberSpace(), 1);
    EXPECT_EQ(facade->GetIpCommPort(1), nullptr);
    EXPECT_TRUE(facade->m_Ports.IsEmpty()) << "looking never creates";

    // The first flag asks for client sockets and the third for discovery, as the port usage below
    // shows. CheckIP applies whatever flags are current when it makes a port.
    facade->Initialize(1, 0, 0, 0);
    CIPCommPort* one = facade->CheckIP(1, 0);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetLocalNumberspace(), 1);
    EXPECT_EQ(one->m_Server, facade->m_ValueServer) << "a client port gets the facade's servers";
    EXPECT_EQ(one->m_StringServer, facade->m_StringServer);
    // Starting at 9 proves that GetPortUsage writes every output, including a zero for a socket
    // kind the port does not have.
    unsigned client = 9, stringClient = 9, serverPort = 9, stringServer = 9, discovery = 9, registry = 9;
    facade->GetPortUsage(1, client, stringClient, serverPort, stringServer, discovery, registry);
    EXPECT_EQ(client, 49152u);
    EXPECT_EQ(stringClient, 49312u);
    EXPECT_EQ(serverPort + stringServer + discovery + registry, 0u);

    facade->Initialize(0, 0, 1, 0);
    CIPCommPort* two = facade->CheckIP(2, 0);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->m_Server, nullptr) << "without the client flag no servers are handed over";
    // Instances are claimed per socket kind: port 1 holds client sockets only and port 2 discovery
    // only, so both can have instance 0.
    EXPECT_EQ(facade->GetTesmarInstance(2), 0) << "the first port holds only client sockets";
    facade->GetPortUsage(2, client, stringClient, serverPort, stringServer, discovery, registry);
    EXPECT_EQ(client, 0u);
    EXPECT_EQ(discovery, 49216u);
    // The flags changed after port 1 was made, and asking for its usage must not apply them.
    facade->GetPortUsage(1, client, stringClient, serverPort, stringServer, discovery, registry);
    EXPECT_EQ(client, 49152u) << "an existing port keeps its sockets";

    EXPECT_EQ(facade->CheckIP(1, 0), one);
    EXPECT_EQ(facade->GetIpCommPort(2), two);
    EXPECT_EQ(facade->GetFreeLocalNumberSpace(), 3);

    // Initialized again in place with today's flags, and still listed once.
    EXPECT_EQ(facade->CheckIP(1, 1), one);
    // The second argument 1 forces the initialization again. The pointer stays valid, so holders
    // of the port need no update, and the list must not gain a second entry.
    EXPECT_EQ(facade->m_Ports.GetCount(), 2);
    // Port 1 now follows the discovery-only flags: its client socket is gone, and its discovery
    // port is 49216 plus its new instance 1.
    facade->GetPortUsage(1, client, stringClient, serverPort, stringServer, discovery, registry);
    EXPECT_EQ(client, 0u);
    EXPECT_EQ(discovery, 49217u) << "registered anew for its new socket kinds: port 2 holds 49216";
    EXPECT_EQ(facade->GetTesmarInstance(1), 1);
    EXPECT_EQ(facade->CheckIP(1, 1), one);
    EXPECT_EQ(facade->GetTesmarInstance(1), 1) << "the same kinds keep the instance";

    // Both descriptions store number space 5, so the difference in the results comes from the mode
    // alone.
    auto local = Describe(1, CONTROLLER_MODE_LOCAL, 1, 0, 5);
    auto plain = Describe(1, CONTROLLER_MODE_PLAIN, 1, 0, 5);
    EXPECT_EQ(CCtrlPort::GetLocalNumberSpace(local.get()), 5);
    EXPECT_EQ(CCtrlPort::GetLocalNumberSpace(plain.get()), -1);
    EXPECT_EQ(CCtrlPort::GetLocalNumberSpace(nullptr), -1);
}

// When every instance is taken a port cannot be made: the operations on it do nothing.
TEST_F(CtrlPortTest, AnUninitializablePortIsNotKept) {
    // With IP disabled no socket is opened, yet each port still registers, so 32 of them use up
    // the instances without needing 32 sets of free ports.
    CCtrlPort::SetDisableIP(1);
    for (int n = 1; n <= 32; ++n)
        ASSERT_NE(facade->CheckIP(n, 0), nullptr) << n;
    EXPECT_EQ(facade->GetFreeLocalNumberSpace(), 33);
    // A failed port is not put in the list. Each operation that follows names number space 33, has
    // to cope with getting no port, and must leave the count at 32.
    EXPECT_EQ(facade->CheckIP(33, 0), nullptr);
    EXPECT_EQ(facade->m_Ports.GetCount(), 32);
    EXPECT_EQ(facade->GetTesmarInstance(33), -1);
    unsigned client = 9, stringClient = 9, serverPort = 9, stringServer = 9, discovery = 9, registry = 9;
    facade->GetPortUsage(33, client, stringClient, serverPort, stringServer, discovery, registry);
    EXPECT_EQ(client + stringClient + serverPort + stringServer + discovery + registry, 0u);
    EXPECT_EQ(facade->GetPacketCount(33), 0);
    EXPECT_EQ(facade->SetInterfaceIP(33, kHostIp), 0);
    std::uint16_t pairs[4] = {};
    EXPECT_EQ(facade->GetServerData(33, static_cast<const std::uint16_t*>(nullptr), 0, 1, 100, pairs, 2), 0);
    // The local mode routes this description to number space 33; in plain mode it would go to port
    // -1 and miss the case.
    auto d = Describe(1, CONTROLLER_MODE_LOCAL, 5, kUnitA, 33);
    facade->SendController(d.get(), 1, 0, 0);
    EXPECT_EQ(facade->ResolveIp(d.get()), 0);
    EXPECT_EQ(facade->m_Ports.GetCount(), 32);
}

// ---- sets by transport ----------------------------------------------------------------------

TEST_F(CtrlPortTest, SetsGoToTheUnitsTheTransportNames) {
    TESMAR_SKIP_WITHOUT_LOOPBACK_ADDRESSES();
    Unit a, b;
    ASSERT_TRUE(a.Open(kUnitA));
    ASSERT_TRUE(b.Open(kUnitB));
    // Port -1 serves descriptions without a number space of their own. Setting its mode also sets
    // the facade's, so port 4, made further down, starts in the same mode.
    facade->SetConnectionMode(-1, CONNECTION_MODE_DIRECT);
    CCtrlPort::SetSiteID(9);

    auto one = Describe(1, CONTROLLER_MODE_PLAIN, 5, kUnitA);
    facade->SendController(one.get(), 100, 0, 0);
    auto packet = a.Receive();
    ASSERT_TRUE(packet);
    EXPECT_EQ(a.from, kHostIp);
    // The site number is set through a static call before any set is sent and travels in the
    // header; TearDown restores the old one.
    EXPECT_EQ(Header(*packet).siteId, 9u);
    EXPECT_EQ(Operation(*packet, 0).opcode, 3);
    EXPECT_EQ(Operation(*packet, 0).context, 5u);
    EXPECT_EQ(Operation(*packet, 0).value, 100u);

    auto group = Describe(2, CONTROLLER_MODE_PLAIN, 6, kUnitA);
    // The group count changes the opcode: a count of 3 gives 0x23 where the single set above gave
    // 3.
    group->groupCount = 3;
    facade->SendController(group.get(), 7, 0, 0);
    packet = a.Receive();
    ASSERT_TRUE(packet);
    EXPECT_EQ(Operation(*packet, 0).opcode, 0x23) << "transport 2 carries the group count";

    // Transport 7: every unit of the port's list, counted once per unit.
    const std::uint32_t units[] = {kUnitA, kUnitB};
    facade->SetUnitList(-1, 2, units);
    auto all = Describe(7, CONTROLLER_MODE_PLAIN, 9, kUnitA);
    // Reading the counter also clears it. These 2 are the single and the group set; the next 2 are
    // one set sent to two units.
    EXPECT_EQ(facade->GetTxCount(), 2);
    facade->SendController(all.get(), 1, 0, 0);
    for (Unit* u : {&a, &b}) {
        packet = u->Receive();
        ASSERT_TRUE(packet);
        EXPECT_EQ(Operation(*packet, 0).context, 9u);
    }
    EXPECT_EQ(facade->GetTxCount(), 2);

    // Without a port of its own, or with an empty list, transport 7 is a single set.
    auto elsewhere = Describe(7, CONTROLLER_MODE_LOCAL, 10, kUnitB, 4);
    // This description names number space 4, whose port is made on the spot and has no unit list.
    // The list given to port -1 does not apply, so only the target address receives the set.
    facade->SendController(elsewhere.get(), 2, 0, 0);
    packet = b.Receive();
    ASSERT_TRUE(packet);
    // The context packs the number space above the controller: 4 shifted left by 16 bits plus 10
    // gives 0x0004000A.
    EXPECT_EQ(Operation(*packet, 0).context, 0x0004000Au);
    ASSERT_NE(facade->GetIpCommPort(4), nullptr);
    EXPECT_TRUE(a.Quiet());
    EXPECT_EQ(facade->GetTxCount(), 1);

    // Other transports, and no description, go nowhere.
    for (int transport : {0, 4, 5, 6, 8, -1}) {
        // Transport 3 is missing from the list because it is served by the serial ports. These
        // descriptions aim at the first unit, so a set wrongly sent would show up there.
        auto other = Describe(transport, CONTROLLER_MODE_PLAIN, 11, kUnitA);
        facade->SendController(other.get(), 3, 0, 0);
        facade->UpdateController(other.get(), 3, 0, 0);
        EXPECT_EQ(facade->InitializePort(other.get()), 0);
    }
    facade->SendController(nullptr, 3, 0, 0);
    facade->UpdateController(nullptr, 3, 0, 0);
    EXPECT_TRUE(a.Quiet());
    EXPECT_EQ(facade->GetTxCount(), 0);
}

TEST_F(CtrlPortTest, PerPortOperationsReachThePortOfTheNumberSpace) {
    Unit a;
    ASSERT_TRUE(a.Open(kUnitA));
    facade->SetConnectionMode(-1, CONNECTION_MODE_DIRECT);
    // The lookup itself never makes a port; this one exists because the connection mode was just
    // set for -1.
    CIPCommPort* general = facade->GetIpCommPort(-1);
    ASSERT_NE(general, nullptr);

    facade->SetDefaultNetworkIP(-1, kNet);
    facade->SetDefaultSubnetMask(-1, 0xFFFFFF00);
    EXPECT_EQ(general->GetDefaultNetworkIP(), kNet);
    EXPECT_EQ(general->GetDefaultSubnetMask(), 0xFFFFFF00u);
    // Cleared by hand so that the 1 read afterwards can only come from Restart.
    general->m_NeedDiscovery = 0;
    facade->Restart(-1);
    EXPECT_EQ(general->m_NeedDiscovery, 1);
    facade->SetDefaultNetworkIP(-1, 0); // no discovery broadcasts from here on
    facade->SetDefaultSubnetMask(-1, 0);

    auto d = Describe(1, CONTROLLER_MODE_PLAIN, 5, kUnitA);
    // Describe fills only targetIP, so the address found in ip was put there by ResolveIp.
    EXPECT_EQ(facade->ResolveIp(d.get()), 1);
    EXPECT_EQ(d->ip, kUnitA);
    EXPECT_EQ(facade->ResolveIp(nullptr), 0);

    // Batched sets wait for the host's flush.
    const int packets = CIPCommPort::GetPacketCount();
    // The last argument holds the set back until BookRequests. The packet counter is process-wide
    // and includes earlier tests, so it is compared with a value taken just before.
    facade->SendController(d.get(), 1, 0, 1);
    EXPECT_TRUE(a.Quiet());
    facade->BookRequests(-1, 1);
    ASSERT_TRUE(a.Receive());
    EXPECT_EQ(facade->GetPacketCount(-1), packets + 1);

    // Clears for several descriptions go out as one packet and count one each.
    auto c1 = Describe(1, CONTROLLER_MODE_PLAIN, 1, kUnitA),
         c2 = Describe(1, CONTROLLER_MODE_PLAIN, 2, kUnitA),
         c3 = Describe(1, CONTROLLER_MODE_PLAIN, 3, kUnitA);
    // The clears read the resolved address, which Describe leaves at 0. Giving all three the same
    // one lets them share a packet.
    structControlDescriptionData* clears[] = {c1.get(), c2.get(), c3.get()};
    for (auto* c : clears)
        c->ip = kUnitA;
    // The result is dropped on purpose: reading clears the count, so the 3 below stands for the
    // clears alone.
    facade->GetTxCount();
    facade->ClearPushes(clears, 3);
    auto packet = a.Receive();
    ASSERT_TRUE(packet);
    EXPECT_EQ(Header(*packet).count, 3u);
    // Operations are numbered from 0, so index 2 is the third clear. The transmit counter counts
    // descriptions and not packets: one packet, but 3.
    EXPECT_EQ(Operation(*packet, 2).context, 3u);
    EXPECT_EQ(Operation(*packet, 2).flags, 0);
    EXPECT_EQ(facade->GetTxCount(), 3);
    // A null array or a count of zero must send nothing, not even a packet without operations.
    facade->ClearPushes(nullptr, 3);
    facade->ClearPushes(clears, 0);
    EXPECT_TRUE(a.Quiet());

    // RemoveController takes the value out of the facade's table, through any port.
    facade->m_ValueServer->AddServerControl(8, 80);
    facade->RemoveController(-1, 8);
    // A slot without a value reads -1, so the 80 stored just before must be gone.
    EXPECT_EQ(facade->m_ValueServer->GetControlValueArray()[8], -1);

    // The interface address is process-wide; the port asked for is made with it.
    EXPECT_EQ(facade->SetInterfaceIP(3, kNet + 5), 1);
    // The address is read back from the socket, since the stored setting alone would not show that
    // the new port is bound to it. The setting outlives this test, and the next SetUp replaces it
    // through Host.
    std::uint32_t bound = 0;
    unsigned port = 0;
    ASSERT_TRUE(facade->GetIpCommPort(3)->ClientSocket().GetSockName(bound, port));
    EXPECT_EQ(bound, kNet + 5u);
    EXPECT_EQ(CIPCommPort::GetInterfaceAddress(), kNet + 5u);
}

TEST_F(CtrlPortTest, ConnectionModesReachThePorts) {
    CCtrlPort::SetDisableIP(1);
    EXPECT_EQ(facade->GetConnectionMode(), CONNECTION_MODE_CHECKED);
    CIPCommPort* one = facade->CheckIP(1, 0);
    // Naming a port does three things: it makes the port if needed, sets its mode, and changes the
    // mode the facade hands to ports made later. Port 1, which already exists, keeps its own.
    facade->SetConnectionMode(2, CONNECTION_MODE_OFF);
    CIPCommPort* two = facade->GetIpCommPort(2);
    ASSERT_NE(two, nullptr) << "the port named is made";
    EXPECT_EQ(two->GetConnectionMode(), CONNECTION_MODE_OFF);
    EXPECT_EQ(one->GetConnectionMode(), CONNECTION_MODE_CHECKED) << "only the port named";
    EXPECT_EQ(facade->GetConnectionMode(), CONNECTION_MODE_OFF);
    EXPECT_EQ(facade->CheckIP(3, 0)->GetConnectionMode(), CONNECTION_MODE_OFF)
        << "new ports take the facade's";

    // With -1 the mode reaches the existing ports as well, so the loop expects it on all four
    // numbers, port -1 included.
    facade->SetConnectionMode(-1, CONNECTION_MODE_DIRECT);
    for (int n : {-1, 1, 2, 3})
        EXPECT_EQ(facade->GetIpCommPort(n)->GetConnectionMode(), CONNECTION_MODE_DIRECT) << n;

    // Facades and ports made later start in the default mode.
    CCtrlPort::SetDefaultConnectionMode(CONNECTION_MODE_OFF);
    // The default is read when a facade is constructed, which is why a new one is needed here; the
    // fixture's facade keeps its mode.
    CCtrlPort later;
    EXPECT_EQ(later.GetConnectionMode(), CONNECTION_MODE_OFF);
    // A lock directory of its own lets this facade claim instances without meeting those held by
    // the first facade's ports.
    Host("later", kHostIp);
    EXPECT_EQ(later.CheckIP(1, 0)->GetConnectionMode(), CONNECTION_MODE_OFF);
}

// ---- a second host serving the facade -------------------------------------------------------

TEST_F(CtrlPortTest, ServedNumberSpaceTakesSetsSubscriptionsAndStrings) {
    OpenServer();
    // This call also makes port 1, which takes instance 0 in the facade's own lock directory
    // although the server holds instance 0 in its own.
    facade->SetConnectionMode(1, CONNECTION_MODE_DIRECT);
    ASSERT_EQ(facade->GetTesmarInstance(1), 0) << "the only port: client port 49152";
    CServer* table = server->GetLocalServer();

    auto set = Describe(1, CONTROLLER_MODE_LOCAL, 5, kServerIp);
    facade->SendController(set.get(), 1234, 0, 0);
    // The set is sent with number space 1 in its context, but the served table is indexed by the
    // controller alone, so the value is found at 5.
    EXPECT_EQ(Serve(), 1);
    EXPECT_EQ(table->GetControlValueArray()[5], 1234);

    // A subscription is queued until the flush; the server's push comes back through polling.
    auto watch = Describe(2, CONTROLLER_MODE_LOCAL, 5, kServerIp);
    // The description's target is the server, so the subscription is kept there. It must be
    // flushed and served before the server has anyone to push to.
    facade->UpdateController(watch.get(), -1, 0, 0);
    facade->BookRequests(1, 1);
    EXPECT_EQ(Serve(), 1);
    // The server pushes only when its subscriptions are filled, so the order is fixed: flush,
    // serve, fill, then poll the client.
    EXPECT_EQ(table->FillSubscriptions(server.get(), 0), 1);
    // The push crosses loopback as a datagram, so the test waits for it to be readable before it
    // polls once.
    facade->GetIpCommPort(1)->ClientSocket().WaitReadable(1000);
    EXPECT_EQ(Poll(1, 8), (Values{{5, 1234, 0}})) << "a push carries a plain context";
    EXPECT_EQ(facade->m_ValueServer->GetControlValueArray()[5], 1234) << "kept in the facade's table";
    // The second read gives 0 because reading the counter clears it.
    EXPECT_EQ(facade->GetRxCount(), 1);
    EXPECT_EQ(facade->GetRxCount(), 0);

    // Strings: a set lands in the served string table; a get and an update count as sent.
    const Units key = Pascal(u"title", kKeyUnits), value = Pascal(u"Main mix", kValueUnits);
    // Keys and values are Pascal strings: the first unit holds the length and the characters
    // follow. They use the string sockets, so Serve is called with true from here on.
    EXPECT_EQ(facade->SetString(set.get(), key.data(), value.data(), 0, 0), 1);
    EXPECT_EQ(Serve(true), 1);
    std::uint16_t* pairs[2] = {};
    // A null key list with count 0 asks for everything. Each string fills two pointers, its key
    // and then its value, which is why the array has twice the capacity passed in.
    ASSERT_EQ(server->GetLocalStringServer()->GetServerStrings(nullptr, 0, pairs, 1), 1);
    EXPECT_EQ(Text(pairs[0]), u"title");
    EXPECT_EQ(Text(pairs[1]), u"Main mix");
    Units out(kValueUnits, 0);
    EXPECT_EQ(facade->GetString(set.get(), key.data(), out.data(), kValueUnits, 0), 1);
    EXPECT_EQ(facade->UpdateString(set.get(), key.data(), value.data(), 0), 1);
    EXPECT_EQ(Serve(true), 2);
    // The sum covers the whole test so far: one set, one subscription, and the set, get and update
    // of a string.
    EXPECT_EQ(facade->GetTxCount(), 5);

    // Transport 3 is refused with 0 although the target address is valid, and the refused calls
    // must leave the transmit counter alone.
    auto serial = Describe(3, CONTROLLER_MODE_LOCAL, 5, kServerIp);
    EXPECT_EQ(facade->SetString(serial.get(), key.data(), value.data(), 0, 0), 0)
        << "strings travel by IP only";
    EXPECT_EQ(facade->GetString(serial.get(), key.data(), out.data(), kValueUnits, 0), 0);
    EXPECT_EQ(facade->UpdateString(serial.get(), key.data(), value.data(), 0), 0);
    EXPECT_EQ(facade->GetTxCount(), 0);
}

// ---- the server tables ----------------------------------------------------------------------

TEST_F(CtrlPortTest, WithTheNetworkOffValuesComeBackThroughPolling) {
    CCtrlPort::SetDisableIP(1);
    // The first call puts port -1 and the facade in the off mode; the second makes port 2, so that
    // polling number space 2 has a port to read.
    facade->SetConnectionMode(-1, CONNECTION_MODE_OFF);
    facade->SetConnectionMode(2, CONNECTION_MODE_OFF);

    // Sets of mode 0 land in the facade's table, mode-3 sets in the port's own; the facade's
    // pending values come first (number space -1, in controller order), then the port's.
    for (int c : {30, 10, 20}) {
        // The sets are made in the order 30, 10, 20 so that the sorted result cannot be mistaken
        // for the order of arrival.
        auto d = Describe(1, CONTROLLER_MODE_PLAIN, c, kUnitA);
        facade->SendController(d.get(), c * 10, 0, 0);
    }
    auto local = Describe(1, CONTROLLER_MODE_LOCAL, 7, kUnitA, 2);
    facade->SendController(local.get(), 77, 0, 0);
    // The set in local mode must land in port 2's own table, which is why it is later reported
    // with number space 2 and not -1.
    EXPECT_EQ(facade->GetIpCommPort(2)->GetLocalServer()->GetControlValueArray()[7], 77);
    EXPECT_EQ(Poll(2, 10), (Values{{10, 100, -1}, {20, 200, -1}, {30, 300, -1}, {7, 77, 2}}));
    // A pending value is handed out once, although the tables still hold it.
    EXPECT_EQ(Poll(2, 10), Values{});

    // A subscription with the network off stores its value and reports it.
    auto watch = Describe(1, CONTROLLER_MODE_PLAIN, 40, kUnitA);
    facade->UpdateController(watch.get(), 400, 0, 0);
    EXPECT_EQ(Poll(-1, 10), (Values{{40, 400, -1}}));

    // Never more than the capacity, over all sources; the rest waits for the next poll.
    for (int c = 1; c <= 12; ++c) {
        // Twelve values for the facade and one for port 2 make 13 pending. With capacity 10 the
        // first poll returns controllers 1 to 10 and the second the last three.
        auto d = Describe(1, CONTROLLER_MODE_PLAIN, c, kUnitA);
        facade->SendController(d.get(), c, 0, 0);
    }
    facade->SendController(local.get(), 78, 0, 0);
    // One capacity is shared by all sources. If each source got all 10, the value of port 2 would
    // come along here and make 11.
    EXPECT_EQ(Poll(2, 10).size(), 10u);
    EXPECT_EQ(Poll(2, 10), (Values{{11, 11, -1}, {12, 12, -1}, {7, 78, 2}}));
    // With nothing lost or reported twice, both counters agree: four values, one subscription,
    // then thirteen.
    EXPECT_EQ(facade->GetRxCount(), 4 + 1 + 13);
    EXPECT_EQ(facade->GetTxCount(), 4 + 1 + 13);

    structControllerValue one[1];
    int zero = 0;
    // A capacity of zero and a null array must both end in 0 without a write.
    EXPECT_EQ(facade->PollClient(2, one, zero), 0);
    int capacity = 1;
    EXPECT_EQ(facade->PollClient(2, static_cast<structControllerValue*>(nullptr), capacity), 0);

    // Strings of the facade's string server come back the same way.
    const Units key = Pascal(u"k", kKeyUnits), value = Pascal(u"v1", kValueUnits);
    auto text = Describe(1, CONTROLLER_MODE_PLAIN, 0, kUnitA);
    EXPECT_EQ(facade->SetString(text.get(), key.data(), value.data(), 0, 0), 1);
    auto strings = std::make_unique<structLongStringValue[]>(3);
    capacity = 3;
    // The array type selects the string form of the poll. Number space 2 is polled, yet the entry
    // says -1 because it came from the facade's own string table.
    ASSERT_EQ(facade->PollClient(2, strings.get(), capacity), 1);
    EXPECT_EQ(strings[0].numberSpace, -1);
    EXPECT_EQ(Text(strings[0].value), u"v1");
}

TEST_F(CtrlPortTest, ServerTablesOfTheFacadeAndOfEachPort) {
    CCtrlPort::SetDisableIP(1);
    // The arrays are flat pairs, controller then value, and the count passed along is in pairs:
    // four numbers here are 2 pairs.
    const std::uint16_t facadePairs[] = {5, 100, 6, 200};
    const std::uint32_t portPairs[] = {5, 5000};
    facade->SetServerData(-1, facadePairs, 2);
    facade->SetServerData(3, portPairs, 1);
    EXPECT_EQ(facade->m_ValueServer->GetControlValueArray()[5], 100);
    // Controller 5 exists in both tables with different values, 100 and 5000, so a mix-up between
    // facade and port cannot go unnoticed.
    EXPECT_EQ(facade->GetIpCommPort(3)->GetLocalServer()->GetControlValueArray()[5], 5000);

    std::uint16_t pairs16[8] = {};
    EXPECT_EQ(facade->GetServerData(-1, static_cast<const std::uint16_t*>(nullptr), 0, 1, 10000, pairs16, 4),
              2);
    // Index 2 begins the second pair, so the output reads 5, 100, 6, 200.
    EXPECT_EQ(pairs16[2], 6);
    EXPECT_EQ(pairs16[3], 200);
    std::uint32_t pairs32[4] = {};
    // Controller 6 is asked for but exists only in the facade's table. The port returns 1 pair: a
    // wanted controller without a value takes no place in the output.
    const std::uint32_t wanted[] = {5, 6};
    EXPECT_EQ(facade->GetServerData(3, wanted, 2, 1, 10000, pairs32, 2), 1);
    EXPECT_EQ(pairs32[1], 5000u);

    const Units key = Pascal(u"name", kKeyUnits), value = Pascal(u"Desk", kValueUnits);
    // The call takes an array of non-const pointers, alternating key and value, so the constness
    // of the local buffers has to be cast away.
    std::uint16_t* in[] = {const_cast<std::uint16_t*>(key.data()), const_cast<std::uint16_t*>(value.data())};
    facade->SetServerStrings(3, in, 1);
    std::uint16_t* out[2] = {};
    EXPECT_EQ(facade->GetServerStrings(-1, nullptr, 0, out, 1), 0) << "the facade's table is another";
    ASSERT_EQ(facade->GetServerStrings(3, nullptr, 0, out, 1), 1);
    EXPECT_EQ(Text(out[1]), u"Desk");

    // One call empties both the value table and the string table of the port; the two checks that
    // follow cover one each.
    facade->ClearServer(3);
    EXPECT_EQ(facade->GetServerData(3, static_cast<const std::uint32_t*>(nullptr), 0, 1, 10000, pairs32, 2),
              0);
    EXPECT_EQ(facade->GetServerStrings(3, nullptr, 0, out, 1), 0);
    EXPECT_EQ(facade->m_ValueServer->GetControlValueArray()[6], 200) << "the facade's table stays";
    // With -1 the same call clears the facade's own table, and its slots read -1 again.
    facade->ClearServer(-1);
    EXPECT_EQ(facade->m_ValueServer->GetControlValueArray()[6], -1);
}

// ---- serial ports ---------------------------------------------------------------------------

class CtrlPortSerialTest : public CtrlPortTest {
protected:
    void SetUp() override {
        CtrlPortTest::SetUp();
        if (!m_Pty.Ok()) GTEST_SKIP() << m_Pty.Reason();
        // The path has to be mapped before a test sends its first serial description, because that
        // is when the line is opened.
        tesmar::platform::SetSerialDevicePath(kCom, m_Pty.LinePath());
    }
    // The buffer starts full of '#', so a first character still '#' means GetCOM_String wrote
    // nothing. It is larger than the 36 passed, and strnlen stops at that size if no terminator
    // was written.
    std::string Settings(int com) {
        char text[40];
        std::memset(text, '#', sizeof text);
        facade->GetCOM_String(com, text, 36);
        if (text[0] == '#') return "(untouched)";
        return std::string(text, strnlen(text, 36));
    }
    testsupport::SerialPair m_Pty;
};

TEST_F(CtrlPortSerialTest, SerialDescriptionsReachTheirCOMPort) {
    auto d = Describe(3, CONTROLLER_MODE_PLAIN, 12);
    std::strcpy(d->serialSettings, "9600,7,E,2");
    facade->SendController(d.get(), 345, 0, 0);
    facade->UpdateController(d.get(), -1, 0, 0);
    // The set becomes a command with controller and value, the subscription one with the
    // controller only; each ends in a carriage return and a line feed, and they arrive in the
    // order of the calls.
    EXPECT_EQ(m_Pty.Receive(), "CS 12 345\r\nGE 12\r\n");
    EXPECT_EQ(facade->GetTxCount(), 2);
    ASSERT_NE(facade->m_ComPorts[kCom], nullptr);
    EXPECT_EQ(facade->m_ComPorts[kCom]->IsOpen(), 1);
    // The port holds a pointer to the facade's value table and not one of its own, so serial and
    // IP values end up in the same place.
    EXPECT_EQ(facade->m_ComPorts[kCom]->GetServer(), facade->m_ValueServer);
    EXPECT_EQ(Settings(kCom), "9600,7,E,2");
    EXPECT_TRUE(facade->m_Ports.IsEmpty()) << "no IP port for a serial description";

    // Opened on demand once: later settings change nothing until InitializePort reopens.
    auto changed = Describe(3, CONTROLLER_MODE_PLAIN, 13);
    std::strcpy(changed->serialSettings, "31250,9,X,3");
    facade->SendController(changed.get(), 1, 0, 0);
    EXPECT_EQ(m_Pty.Receive(), "CS 13 1\r\n");
    EXPECT_EQ(Settings(kCom), "9600,7,E,2");
    // Each unusable field falls back on its own: 31250 becomes 38400, 9 data bits become 8, parity
    // X becomes N and 3 stop bits become 1.
    EXPECT_EQ(facade->InitializePort(changed.get()), 1);
    EXPECT_EQ(Settings(kCom), "38400,8,N,1");
    EXPECT_STREQ(changed->serialSettings, "38400,8,N,1") << "the description is normalised too";
    facade->SendController(changed.get(), 2, 0, 0);
    EXPECT_EQ(m_Pty.Receive(), "CS 13 2\r\n");

    // Numbers outside 1 to 100 reach no port and count nothing.
    facade->GetTxCount();
    // 0 and 101 sit directly outside the range, and -1 and 1000 lie further off. The number is
    // used as an index into the port table, so it must be checked before any access.
    for (int com : {0, 101, -1, 1000}) {
        auto none = Describe(3, CONTROLLER_MODE_PLAIN, 14);
        none->comPort = com;
        facade->SendController(none.get(), 1, 0, 0);
        facade->UpdateController(none.get(), 1, 0, 0);
        EXPECT_EQ(facade->InitializePort(none.get()), 0);
        EXPECT_EQ(Settings(com), "(untouched)") << com;
    }
    // Counting the filled slots shows that the refused numbers created nothing: the one port is
    // the one opened above.
    int ports = 0;
    for (CCOM_Port* p : facade->m_ComPorts)
        ports += p != nullptr;
    EXPECT_EQ(ports, 1);
    EXPECT_EQ(facade->m_ComPorts[0], nullptr);
    EXPECT_EQ(facade->GetTxCount(), 0);
    EXPECT_EQ(m_Pty.Receive(), "");

    // A line that cannot be opened stays closed and ignores commands.
    tesmar::platform::SetSerialDevicePath(8, m_Dir + "/no-such-line");
    auto missing = Describe(3, CONTROLLER_MODE_PLAIN, 15);
    missing->comPort = 8;
    facade->SendController(missing.get(), 1, 0, 0);
    // The port object is made even though its line cannot be opened. It keeps the settings of the
    // description, which can still be read.
    ASSERT_NE(facade->m_ComPorts[8], nullptr);
    EXPECT_EQ(facade->m_ComPorts[8]->IsOpen(), 0);
    EXPECT_EQ(Settings(8), "57600,8,N,1");
    // TearDown resets only the path of kCom, so this test takes back its own mapping for port 8.
    tesmar::platform::SetSerialDevicePath(8, "");

    // A mode change reaches the serial ports with the facade's server.
    CCtrlPort::SetDisableIP(1);
    // The server pointer is taken away by hand first, so finding it again afterwards proves that
    // the facade's mode change put it back.
    facade->m_ComPorts[kCom]->SetConnectionMode(CONNECTION_MODE_OFF, nullptr);
    facade->SetConnectionMode(-1, CONNECTION_MODE_DIRECT);
    EXPECT_EQ(facade->m_ComPorts[kCom]->GetServer(), facade->m_ValueServer);
}

// The facade's table first, then the IP port, then the serial lines, all within one capacity.
TEST_F(CtrlPortSerialTest, PollingGathersEverySourceInOrder) {
    CCtrlPort::SetDisableIP(1);
    facade->SetConnectionMode(-1, CONNECTION_MODE_OFF);
    auto serial = Describe(3, CONTROLLER_MODE_PLAIN, 1);
    // No serial set is sent in this test, so the line must be opened explicitly before the replies
    // are written to it.
    facade->InitializePort(serial.get());
    for (int c : {20, 10}) {
        auto d = Describe(1, CONTROLLER_MODE_PLAIN, c);
        facade->SendController(d.get(), c + 1, 0, 0);
    }
    // The second reply has no line ending and still counts: the end of the received chunk finishes
    // it.
    ASSERT_TRUE(m_Pty.Send("#5=50\r\n#6=60"));
    EXPECT_EQ(Poll(-1, 10), (Values{{10, 11, -1}, {20, 21, -1}, {5, 50, 0x5A5A}, {6, 60, 0x5A5A}}))
        << "serial replies carry only controller and value";

    for (int c : {20, 10}) {
        auto d = Describe(1, CONTROLLER_MODE_PLAIN, c);
        facade->SendController(d.get(), c + 2, 0, 0);
    }
    ASSERT_TRUE(m_Pty.Send("#5=51\r\n#6=61\r\n#7=71\r\n"));
    // The two values from the facade's table leave room for one of the three serial replies. Table
    // values beyond the capacity would have waited, but serial text is consumed when read, so 6
    // and 7 are lost.
    EXPECT_EQ(Poll(-1, 3), (Values{{10, 12, -1}, {20, 22, -1}, {5, 51, 0x5A5A}}));
    EXPECT_EQ(Poll(-1, 3), Values{}) << "replies beyond the capacity are dropped with their chunk";
    // Four values from the first poll and three from the second; the dropped replies are not
    // counted.
    EXPECT_EQ(facade->GetRxCount(), 7);
}

// ---- discovery ------------------------------------------------------------------------------

TEST_F(CtrlPortTest, DiscoveryGoesThroughAnExistingPortOnly) {
    // The two arrays run in parallel, one base port for each target, with a single count for both.
    const std::uint32_t targets[] = {kUnitA};
    const std::uint32_t bases[] = {40216};
    EXPECT_EQ(facade->DiscoverIP(1, 10, kNet, 0xFFFFFF00), nullptr);
    CStringW error;
    EXPECT_EQ(facade->DiscoverIP(1, 10, kNet, 0xFFFFFF00, &error, 1), nullptr);
    EXPECT_EQ(facade->BackgroundDiscover(1, 10, 10, kNet, 0xFFFFFF00, 1), nullptr);
    EXPECT_EQ(facade->TargetedDiscover(1, 10, targets, bases, 1, 1), nullptr);
    EXPECT_EQ(facade->BackgroundTargetedDiscover(1, 10, 10, targets, bases, 1), nullptr);
    // None of the five calls above may create a port as a side effect or count as sent.
    EXPECT_TRUE(facade->m_Ports.IsEmpty());
    EXPECT_EQ(facade->GetTxCount(), 0);

    std::unique_ptr<CDiscoList> dummy(facade->CreateDummyDiscoList(1, kNet, 0xFFFFFF00));
    ASSERT_NE(dummy, nullptr) << "made through a port created for it";
    EXPECT_EQ(dummy->GetType(), DISCO_LIST_DIRECT);
    EXPECT_EQ(dummy->GetSearchMask(), 0xFFFFFF00u);
    CIPCommPort* port = facade->GetIpCommPort(1);
    ASSERT_NE(port, nullptr);

    // A targeted discovery through the facade finds a unit that answers.
    FakeUnit unit(40216, UnitAnswer(9, 1, 4, 0, 0, 0, "Amp"), 1, kUnitA);
    ASSERT_TRUE(unit.Ok());
    // This list belongs to the caller and is freed here. The background form returns the port's
    // own cache instead, so its result is only compared and never deleted.
    std::unique_ptr<CDiscoList> found(facade->TargetedDiscover(1, 300, targets, bases, 1, 1));
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->GetCount(), 1);
    CStringW name;
    found->GetHead()->GetName(name);
    EXPECT_EQ(name.ToUtf8(), "Amp");
    EXPECT_EQ(port->GetIpCache()->GetCount(), 1) << "the port keeps its cache";
    EXPECT_EQ(facade->BackgroundTargetedDiscover(1, 10000, 10000, targets, bases, 1), port->GetIpCache());
    EXPECT_EQ(facade->GetTxCount(), 2);
    unit.Stop();

    // The facade's port answers other hosts' discovery requests.
    Unit asker;
    ASSERT_TRUE(asker.Open(kUnitB, kAskerPort));
    std::uint8_t request[128] = {0x80, 9, 1, 0};
    // 49216 is the discovery port of instance 0, which the facade's port 1 holds as the only port
    // in its lock directory.
    asker.socket.SendTo(request, sizeof request, 49216, kHostIp);
    // The request has to arrive before the single poll below, which answers what is waiting and
    // returns the number of answers.
    port->DiscoverySocket().WaitReadable(1000);
    EXPECT_EQ(facade->PollDiscovery(1, "Desk"), 1);
    auto answer = asker.Receive();
    ASSERT_TRUE(answer);
    IP_DISCO_HDR h{};
    ASSERT_TRUE(DecodeDiscoPacket(answer->data(), answer->size(), h));
    EXPECT_EQ(h.family, 6);
    EXPECT_EQ(h.type, 25);
    EXPECT_STREQ(h.name, "Desk");
}

// ---- static helpers -------------------------------------------------------------------------

TEST(CtrlPortStatics, PascalStringsConvertWithinTheirBuffers) {
    struct ToPascal {
        const char16_t* text;
        int size;
        std::u16string stored;
    };
    // The size counts units including the length word: size 3 leaves room for "ab", size 4 for all
    // of "abc", and size 1 for an empty string.
    const ToPascal toPascal[] = {
        {u"abc", 3, u"ab"}, {u"abc", 4, u"abc"}, {u"abc", 10, u"abc"}, {u"", 5, u""}, {u"abc", 1, u""},
    };
    for (const ToPascal& c : toPascal) {
        // The buffer is longer than every size used and filled with 0xEEEE, so both the zero fill
        // up to the size and the untouched unit behind it can be checked.
        Units dst(12, 0xEEEE);
        CCtrlPort::GetPascalValue(dst.data(), c.text, c.size);
        EXPECT_EQ(Text(dst.data()), c.stored) << c.size;
        for (int i = 1 + static_cast<int>(c.stored.size()); i < c.size; ++i)
            EXPECT_EQ(dst[static_cast<std::size_t>(i)], 0) << "zero-filled at " << i;
        EXPECT_EQ(dst[static_cast<std::size_t>(c.size)], 0xEEEE) << "nothing past the size";
    }
    Units untouched(4, 0xEEEE);
    // A size of 0 or a null destination writes nothing, while a null text is stored as an empty
    // string with length 0.
    CCtrlPort::GetPascalValue(untouched.data(), u"abc", 0);
    CCtrlPort::GetPascalValue(nullptr, u"abc", 4);
    EXPECT_EQ(untouched[0], 0xEEEE);
    CCtrlPort::GetPascalValue(untouched.data(), nullptr, 4);
    EXPECT_EQ(untouched[0], 0);

    // Back: the terminator lands at min(size - 1, length); only the counted characters are
    // read, so a short string's buffer is never read past.
    const Units hello = {5, u'h', u'e', u'l', u'l', u'o'};
    struct FromPascal {
        int size;
        std::u16string text;
    };
    for (const FromPascal& c :
         {FromPascal{8, u"hello"}, FromPascal{6, u"hello"}, FromPascal{3, u"he"}, FromPascal{1, u""}}) {
        std::u16string dst(10, u'#');
        CCtrlPort::SetPascalValue(dst.data(), c.size, hello.data());
        EXPECT_EQ(std::u16string(dst.c_str()), c.text) << c.size;
        EXPECT_EQ(dst[static_cast<std::size_t>(c.size)], u'#') << "nothing past the size";
    }
    std::u16string dst(4, u'#');
    // A null source still terminates the destination, so the caller gets an empty string and not
    // leftover text.
    CCtrlPort::SetPascalValue(dst.data(), 4, nullptr);
    EXPECT_EQ(dst[0], u'\0');
}

TEST(CtrlPortStatics, ComparePascalOrdersByteByByte) {
    struct Case {
        Units a, b;
        int result;
    };
    // In the fifth case a has the units a, b and 0 while b is longer: the 0 is compared with 'c'
    // and decides. In the last case one character is compared and is equal, then the length words
    // differ in their high byte.
    const Case cases[] = {
        {{3, 'a', 'b', 'c'}, {3, 'a', 'b', 'c'}, 0},
        {{3, 'a', 'b', 'c'}, {3, 'a', 'b', 'd'}, -1},
        {{3, 'a', 'b', 'e'}, {3, 'a', 'b', 'd'}, 1},
        // Low byte first: 0x0201 sorts before 0x0102.
        {{1, 0x0201}, {1, 0x0102}, -1},
        // Over b's length only, then the length words.
        {{3, 'a', 'b', 'c'}, {2, 'a', 'b'}, 1},
        {{2, 'a', 'b', 0}, {3, 'a', 'b', 'c'}, -1},
        {{0}, {0}, 0},
        {{0x0101, 'x'}, {0x0001, 'x'}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCtrlPort::ComparePascal(c.a.data(), c.b.data()), c.result) << "case " << (&c - cases);
    // A length word beyond the longest string stops at 4095 characters.
    Units big(kValueUnits, 'x'), same(kValueUnits, 'x');
    // Both length words claim 65535 characters, far more than the buffers are meant for; the bound
    // keeps the comparison inside them.
    big[0] = same[0] = 0xFFFF;
    EXPECT_EQ(CCtrlPort::ComparePascal(big.data(), same.data()), 0);
}

TEST(CtrlPortStatics, HardwareNamesWithTheirFallbacks) {
    CStringW name;
    for (int code : {0, 13, 52, 70, 77, 160, -1, 1000}) {
        CCtrlPort::GetHardwareTypeName(code, name);
        EXPECT_EQ(name.ToUtf8(), "Unknown hardware") << code;
    }
    // Each lookup has a reference and a pointer form, and the tests switch between them so that
    // both are covered.
    CCtrlPort::GetHardwareTypeName(31, &name);
    EXPECT_EQ(name.ToUtf8(), "Unknown Hardware");
    CCtrlPort::GetHardwareTypeName(25, name);
    EXPECT_EQ(name.ToUtf8(), HardwareTypeName(25));
    for (int code : {0, 11, 30, 32, 34, 255}) {
        CCtrlPort::GetHardwareFamilyName(code, &name);
        EXPECT_EQ(name.ToUtf8(), "Unknown Family") << code;
    }
    CCtrlPort::GetHardwareFamilyName(6, name);
    EXPECT_EQ(name.ToUtf8(), HardwareFamilyName(6));
    // Comparing with HardwareFamilyName alone would also pass if both gave the fallback, so a real
    // label is demanded as well.
    EXPECT_NE(name.ToUtf8(), "Unknown Family");
    CCtrlPort::GetHardwareFamilyName(6, static_cast<CStringW*>(nullptr));

    // The buffer form: at most `size` characters, the last unit always the terminator.
    std::u16string buffer(10, u'#');
    CCtrlPort::GetHardwareFamilyName(0, buffer.data(), 5);
    // The expected text has a terminator in its middle, so its length is given explicitly;
    // otherwise the untouched '#' units after it would not be compared.
    EXPECT_EQ(buffer, std::u16string(u"Unkn\0#####", 10));
    CCtrlPort::GetHardwareTypeName(0, buffer.data(), 10);
    EXPECT_EQ(buffer, std::u16string(u"Unknown h\0", 10));
    std::u16string roomy(20, u'#');
    CCtrlPort::GetHardwareFamilyName(0, roomy.data(), 20);
    EXPECT_EQ(std::u16string(roomy.c_str()), u"Unknown Family");
    EXPECT_EQ(roomy[19], u'\0') << "zero-filled to the size";
    // A size of 0 or a null buffer must do nothing, so the text of the previous call is still
    // there.
    CCtrlPort::GetHardwareTypeName(0, buffer.data(), 0);
    CCtrlPort::GetHardwareTypeName(0, nullptr, 10);
    EXPECT_EQ(buffer[0], u'U');
}

TEST(CtrlPortStatics, CountersAndName) {
    CCtrlPort port;
    port.m_RxCount = 4;
    EXPECT_EQ(port.GetRxCount(), 4);
    EXPECT_EQ(port.GetRxCount(), 0);
    // The old content shows that an unnamed facade overwrites the caller's string and does not
    // leave it as it was.
    CStringW name(u"old");
    port.GetName(name);
    EXPECT_EQ(name.ToUtf8(), "");
    port.SetName(CStringW(u"Control"));
    port.GetName(name);
    EXPECT_EQ(name.ToUtf8(), "Control");
}

// What this machine has is unknown; what is listed must be the system's primary addresses
// without 0 and 127.0.0.1, within the bound. The namespace tests check a known host exactly.
TEST(CtrlPortStatics, IpListKeepsToPrimaryAddressesAndTheBound) {
    std::uint32_t addresses[64] = {}, masks[64] = {};
    const int n = CCtrlPort::GetIP_List(addresses, masks, 64);
    // Secondary addresses are left out, so an address listed by the facade that is only secondary
    // fails the lookup below.
    std::map<std::uint32_t, std::uint32_t> primaries;
    for (const auto& row : tesmar::platform::ListIPv4Interfaces())
        if (row.primary) primaries[row.address] = row.mask;
    for (int i = 0; i < n; ++i) {
        EXPECT_NE(addresses[i], 0u);
        EXPECT_NE(addresses[i], 0x7F000001u);
        // This has to stop the test before the next line, because indexing the map with a missing
        // address would insert it with mask 0.
        ASSERT_TRUE(primaries.count(addresses[i])) << FormatIPv4(addresses[i]).ToUtf8();
        EXPECT_EQ(masks[i], primaries[addresses[i]]);
    }
    EXPECT_EQ(CCtrlPort::GetIP_List(nullptr, nullptr, 64), n) << "the arrays are optional";
    EXPECT_EQ(CCtrlPort::GetIP_List(addresses, masks, 0), 0);
    // Whether the machine has a usable address is not known in advance, so the expected count
    // comes from the first call.
    EXPECT_EQ(CCtrlPort::GetIP_List(addresses, nullptr, 1), n > 0 ? 1 : 0);
}
