// The push packets a port sends to subscribers, as the subscribers receive them on loopback.
//
// A serving port on 127.0.0.2 (number space 1) pushes to subscribers on 127.0.0.3 and .4, which
// listen where pushes go (port 49152 of their address). Pushes for one subscriber (its address
// and its identifying word) share a packet of at most 50; the packet is sent when full, when
// the next push is for another subscriber, and when the host books what was collected.
#include "NetTestSupport.h"
#include "PacketText.h"
#include "WireBytes.h"

#include <tesmar/net/Server.h>

#include <memory>
#include <optional>
#include <vector>

using namespace nettest;
using tesmar::platform::CUdpSocket;

namespace {

const std::uint32_t kNet = nettest::TestNet(0x7F000000);
const std::uint32_t kServerIp = kNet + 2;
const std::uint32_t kSubscriberA = kNet + 3;
const std::uint32_t kSubscriberB = kNet + 4;
constexpr unsigned kPushPort = 49152;

struct Push {
    int controller, value;
    bool operator==(const Push&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Push& p) { return os << p.controller << "=" << p.value; }
using Packet = std::vector<Push>;

class PushPackets : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        m_Site = CIPCommPort::GetSiteID();
        CIPCommPort::SetSiteID(0);
        TESMAR_NEEDS_FIXED_PORTS(kSubscriberA);
        TESMAR_NEEDS_FIXED_PORTS(kSubscriberB);
        CIPCommPort::SetInterfaceIP(kServerIp);
        port = std::make_unique<CIPCommPort>(1);
        ASSERT_EQ(port->Initialize(0, 1, 0, 0), 1);
        ASSERT_TRUE(subscriberA.Create(kPushPort, kSubscriberA));
        ASSERT_TRUE(subscriberB.Create(kPushPort, kSubscriberB));
    }
    void TearDown() override {
        port.reset();
        CIPCommPort::SetSiteID(m_Site);
        PortTest::TearDown();
    }

    // The push packets a subscriber has received, each as its pushes; every packet is checked
    // to be a well-formed value report from the serving port.
    std::vector<Packet> Received(CUdpSocket& subscriber, std::size_t expected) {
        std::vector<Packet> packets;
        while (subscriber.WaitReadable(packets.size() < expected ? 1000 : 0)) {
            std::uint8_t buffer[2048];
            std::uint32_t ip = 0;
            unsigned from = 0;
            const int n = subscriber.ReceiveFrom(buffer, sizeof buffer, ip, from);
            if (n < 0) break;
            const Bytes b(buffer, buffer + n);
            EXPECT_EQ(ip, kServerIp);
            EXPECT_EQ(from, port->ServerSocket().GetBoundPort()) << "pushes leave from the server socket";
            const IP_CTRL_HDR_FIELDS_V2 h = Header(b);
            EXPECT_EQ(h.version, 0x200u);
            EXPECT_GE(h.count, 1u);
            EXPECT_LE(h.count, 50u);
            EXPECT_EQ(b.size(), 16 + 16 * static_cast<std::size_t>(h.count));
            Packet packet;
            for (int i = 0; i < static_cast<int>(h.count); ++i) {
                const IP_CTRL_OPERATION_V2 op = Operation(b, i);
                EXPECT_EQ(op.opcode, 1) << "a report";
                EXPECT_EQ(op.flags, 0);
                EXPECT_EQ(op.extra, 0u);
                packet.push_back({static_cast<int>(op.context), static_cast<int>(op.value)});
            }
            packets.push_back(packet);
        }
        return packets;
    }

    std::unique_ptr<CIPCommPort> port;
    CUdpSocket subscriberA, subscriberB;
    int m_Site = 0;
};

Packet Pushes(int first, int last, int valueBase) {
    Packet p;
    for (int c = first; c <= last; ++c)
        p.push_back({c, valueBase + c});
    return p;
}

} // namespace

// A subscriber of 120 controllers gets all 120 values, in packets of 50, 50 and 20, and gets
// them again (all of them) when they all change.
TEST_F(PushPackets, ASubscriberOfManyControllersGetsEveryValue) {
    CServer* table = port->GetLocalServer();
    ASSERT_NE(table, nullptr);
    constexpr std::uint32_t kId = 40000; // the subscriber's identifying word (its UDP port)
    for (int c = 1; c <= 120; ++c) {
        table->AddServerControl(c, 1000 + c);
        ASSERT_EQ(table->UpdateController(c, -1, 0, 0, kSubscriberA, kId), 1) << c;
    }
    EXPECT_EQ(table->FillSubscriptions(port.get(), 0), 120);
    EXPECT_EQ(Received(subscriberA, 3),
              (std::vector<Packet>{Pushes(1, 50, 1000), Pushes(51, 100, 1000), Pushes(101, 120, 1000)}));

    EXPECT_EQ(table->FillSubscriptions(port.get(), 0), 0) << "nothing changed";
    EXPECT_TRUE(Received(subscriberA, 0).empty());

    for (int c = 1; c <= 120; ++c)
        table->AddServerControl(c, 2000 + c);
    EXPECT_EQ(table->FillSubscriptions(port.get(), 0), 120);
    EXPECT_EQ(Received(subscriberA, 3),
              (std::vector<Packet>{Pushes(1, 50, 2000), Pushes(51, 100, 2000), Pushes(101, 120, 2000)}));
    EXPECT_TRUE(Received(subscriberB, 0).empty());
}

// The port's push path itself: a full packet goes at once, a change of subscriber sends what
// was collected first, whether the address or only the identifying word changed; booking
// sends the rest and leaves nothing pending.
TEST_F(PushPackets, APacketHoldsOneSubscribersPushesUpToFifty) {
    constexpr std::uint32_t kId = 40000, kOtherId = 40001;
    for (int c = 1; c <= 120; ++c)
        port->FillSubscription(kSubscriberA, kId, c, c);
    EXPECT_EQ(Received(subscriberA, 2), (std::vector<Packet>{Pushes(1, 50, 0), Pushes(51, 100, 0)}))
        << "full packets go at once";
    port->BookSubscriptions();
    EXPECT_EQ(Received(subscriberA, 1), (std::vector<Packet>{Pushes(101, 120, 0)}));

    port->FillSubscription(kSubscriberA, kId, 1, 10);
    port->FillSubscription(kSubscriberA, kId, 2, 20);
    port->FillSubscription(kSubscriberA, kOtherId, 3, 30); // the same address, another subscriber
    port->FillSubscription(kSubscriberA, kId, 4, 40);
    port->FillSubscription(kSubscriberB, kId, 5, 50); // another address, the same word
    port->FillSubscription(kSubscriberB, kId, 6, 60);
    EXPECT_EQ(Received(subscriberA, 3), (std::vector<Packet>{{{1, 10}, {2, 20}}, {{3, 30}}, {{4, 40}}}));
    EXPECT_TRUE(Received(subscriberB, 0).empty()) << "still collecting";
    port->BookSubscriptions();
    EXPECT_EQ(Received(subscriberB, 1), (std::vector<Packet>{{{5, 50}, {6, 60}}}));
    port->BookSubscriptions();
    EXPECT_TRUE(Received(subscriberA, 0).empty()) << "booking twice sends nothing twice";
    EXPECT_TRUE(Received(subscriberB, 0).empty());
}

// Subscribers on one address, told apart by their identifying words alone: pushes through the
// server go into packets of one subscriber each, in the order of the controllers.
TEST_F(PushPackets, SubscribersOnOneAddressGetPacketsOfTheirOwn) {
    CServer* table = port->GetLocalServer();
    constexpr std::uint32_t kFirst = 40000, kSecond = 40001;
    const std::uint32_t owner[] = {kFirst, kFirst, kSecond, kFirst, kSecond, kSecond};
    for (int c = 1; c <= 6; ++c) {
        table->AddServerControl(c, 500 + c);
        ASSERT_EQ(table->UpdateController(c, -1, 0, 0, kSubscriberA, owner[c - 1]), 1);
    }
    EXPECT_EQ(table->FillSubscriptions(port.get(), 0), 6);
    EXPECT_EQ(Received(subscriberA, 4),
              (std::vector<Packet>{{{1, 501}, {2, 502}}, {{3, 503}}, {{4, 504}}, {{5, 505}, {6, 506}}}));
}
