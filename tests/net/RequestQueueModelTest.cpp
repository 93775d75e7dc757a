// The client's request batching and pacing against a reference model, over real sockets.
//
// A model queue (one pending packet and its destination, identical operations merged, sent at
// 50, on a change of destination and on a flush; a pace count that pauses 10 ms before every
// 12th packet in a row) is driven by random operation sequences side by side with a client port
// on 127.0.0.1. Scripted units on 127.0.0.3 to .5 capture what reaches their control and string
// ports. After every step the captured datagrams must be the model's, byte for byte and in
// order per socket, and the port's pending packet, destination, pace count and packet counter
// must be the model's; a step in which the model pauses must take at least 10 ms per pause.
// The operations' bytes come from the model's own encoding of the wire layout.
#include "NetTestSupport.h"
#include "WireBytes.h"

#include <tesmar/net/Server.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace nettest;
using tesmar::platform::CUdpSocket;

namespace {

const std::uint32_t kNet = nettest::TestNet(0x7F000000);
const std::uint32_t kClientIp = kNet + 1;
constexpr int kUnits = 3;
const std::uint32_t kUnitIp[kUnits] = {kNet + 3, kNet + 4, kNet + 5};
constexpr unsigned kControlPort = 49184, kStringPort = 49344;

// ---- the reference encoding -----------------------------------------------------------------

struct Op {
    std::uint16_t opcode = 0, flags = 0;
    std::uint32_t extra = 0, context = 0, value = 0;
    bool operator==(const Op&) const = default;
};

void PutBE(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes ControlPacket(std::uint32_t size, std::uint32_t site, const std::vector<Op>& ops) {
    Bytes out;
    PutBE(out, 0x200, 4);
    PutBE(out, size, 4);
    PutBE(out, static_cast<std::uint32_t>(ops.size()), 4);
    PutBE(out, site, 4);
    for (const Op& op : ops) {
        PutBE(out, op.opcode, 2);
        PutBE(out, op.flags, 2);
        PutBE(out, op.extra, 4);
        PutBE(out, op.context, 4);
        PutBE(out, op.value, 4);
    }
    return out;
}

std::uint32_t Context(const structControlDescriptionData& d) {
    const auto low = static_cast<std::uint32_t>(d.controller) & 0xFFFFu;
    switch (d.controllerMode) {
    case CONTROLLER_MODE_CONTEXT16:
        return (static_cast<std::uint32_t>(d.context16) & 0xFFFFu) << 16 | low;
    case CONTROLLER_MODE_BYTES:
        return (static_cast<std::uint32_t>(d.contextByte0) & 0xFFu) << 24 |
               (static_cast<std::uint32_t>(d.contextByte1) & 0xFFu) << 16 | low;
    case CONTROLLER_MODE_LOCAL:
        return (static_cast<std::uint32_t>(d.numberSpace) & 0xFFFFu) << 16 | low;
    default:
        return static_cast<std::uint32_t>(d.controller);
    }
}

std::uint16_t Opcode(const structControlDescriptionData& d, std::uint16_t kind) {
    return d.transport == 2 ? static_cast<std::uint16_t>(kind | ((d.groupCount - 1) & 0xF) << 4) : kind;
}

Op SetOp(const structControlDescriptionData& d, int value) {
    const std::uint16_t flags = static_cast<std::uint16_t>(
        (d.setFlag ? 0x4000 : 0) | (d.controllerMode == CONTROLLER_MODE_LOCAL ? 0x1800 : 0));
    return {Opcode(d, 3), flags, 0, Context(d), static_cast<std::uint32_t>(value)};
}

Op UpdateOp(const structControlDescriptionData& d, int value, int extra, int flag) {
    const std::uint16_t flags =
        static_cast<std::uint16_t>(0x08 | (flag ? 0x02 : 0) | (value == -1 ? 0x20 : 0) |
                                   (d.controllerMode == CONTROLLER_MODE_LOCAL ? 0x1800 : 0) |
                                   (d.controllerMode == CONTROLLER_MODE_CONTEXT16 ? 0x0800 : 0));
    return {Opcode(d, 2), flags, static_cast<std::uint32_t>(extra), Context(d),
            static_cast<std::uint32_t>(value)};
}

// ---- the model ------------------------------------------------------------------------------

struct Datagram {
    std::uint32_t ip = 0;
    unsigned port = 0;
    Bytes bytes; // control packets: the whole datagram; string packets: see StringSummary
    bool paused = false;
};

// What the model checks of a 600-byte string update: opcode and flags (big-endian), the
// chunk's length word and units (little-endian).
Bytes StringSummary(std::uint16_t flags, const std::u16string& chunk) {
    Bytes out;
    PutBE(out, 2, 2);
    PutBE(out, flags, 2);
    out.push_back(static_cast<std::uint8_t>(chunk.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(chunk.size() >> 8));
    for (char16_t u : chunk) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}
Bytes StringSummary(const Bytes& packet) {
    if (packet.size() != 600)
        return Bytes(packet.begin(), packet.begin() + std::min<std::size_t>(packet.size(), 8));
    const std::size_t units = static_cast<std::size_t>(packet[88] | packet[89] << 8);
    Bytes out(packet.begin() + 16, packet.begin() + 20);
    out.insert(out.end(), packet.begin() + 88, packet.begin() + 90 + 2 * std::min<std::size_t>(units, 255));
    return out;
}

// How often each rule of the queue came into play, over all sequences.
struct Coverage {
    int packets = 0, merged = 0, fullAt50 = 0, fullOnQueue = 0, changed = 0, pauses = 0, strings = 0;
};

class QueueModel {
public:
    QueueModel(std::uint32_t site, Coverage& seen) : m_Site(site), m_Seen(seen) {}

    void Set(const structControlDescriptionData& d, int value, int batch) {
        Queue(d.ip, SetOp(d, value));
        if (batch == 0)
            Book(1);
        else
            BookWhenFull();
    }
    void Update(const structControlDescriptionData& d, int value, int extra, int flag) {
        Queue(d.ip, UpdateOp(d, value, extra, flag));
        BookWhenFull();
    }
    // Queued without the flush at 50 that the operations above do.
    void Queue(std::uint32_t ip, const Op& op) {
        if (m_Packet && ip != m_Ip) {
            ++m_Seen.changed;
            Book(0);
        }
        if (!m_Packet) {
            m_Packet = true;
            m_Ip = 0;
        }
        if (std::find(m_Ops.begin(), m_Ops.end(), op) != m_Ops.end()) {
            ++m_Seen.merged;
            return;
        }
        if (m_Ops.size() == 50) { // full: sent, and a new packet for the same destination
            ++m_Seen.fullOnQueue;
            const std::uint32_t ip0 = m_Ip;
            Book(0);
            m_Packet = true;
            m_Ip = ip0;
        }
        m_Ops.push_back(op);
        m_Ip = ip;
    }
    void Book(int resetPace) {
        if (m_Packet && !m_Ops.empty()) {
            const bool paused = Pace();
            m_Sent.push_back({m_Ip, kControlPort, ControlPacket(32, m_Site, m_Ops), paused});
            ++m_Counted;
            ++m_Seen.packets;
        }
        m_Packet = false;
        m_Ops.clear();
        m_Ip = 0;
        if (resetPace) m_Pace = 0;
    }
    // A get or a clear: one operation at once, size 0, neither paced nor counted.
    void Single(const structControlDescriptionData& d, std::uint16_t flags) {
        m_Sent.push_back(
            {d.ip, kControlPort, ControlPacket(0, m_Site, {{Opcode(d, 2), flags, 0, Context(d), 0}}), false});
    }
    // String updates: one packet per 255 units (one for an empty value), each paced.
    void StringUpdate(const structControlDescriptionData& d, const std::u16string& value, int fromNetwork) {
        const std::size_t packets = value.empty() ? 1 : (value.size() + 254) / 255;
        for (std::size_t i = 0; i < packets; ++i) {
            std::uint16_t flags = fromNetwork ? 0x2000 : 0;
            if (i + 1 < packets) flags |= i == 0 ? 0x1800 : 0x1000;
            const bool paused = Pace();
            ++m_Seen.strings;
            m_Sent.push_back({d.ip, kStringPort, StringSummary(flags, value.substr(255 * i, 255)), paused});
        }
    }

    // What this step sent; taken once.
    std::vector<Datagram> TakeSent() { return std::exchange(m_Sent, {}); }
    int PendingCount() const { return static_cast<int>(m_Ops.size()); }
    std::uint32_t PendingIp() const { return m_Ip; }
    int PaceCount() const { return m_Pace; }
    int Counted() const { return m_Counted; }

private:
    void BookWhenFull() {
        if (m_Ops.size() < 50) return;
        ++m_Seen.fullAt50;
        Book(0);
    }
    // Before every packet: after 11 in a row, a pause and the count starts again.
    bool Pace() {
        if (m_Pace > 10) {
            m_Pace = 1;
            ++m_Seen.pauses;
            return true;
        }
        ++m_Pace;
        return false;
    }

    std::uint32_t m_Site;
    Coverage& m_Seen;
    bool m_Packet = false;
    std::vector<Op> m_Ops;
    std::uint32_t m_Ip = 0;
    int m_Pace = 0;
    int m_Counted = 0;
    std::vector<Datagram> m_Sent;
};

// ---- the port and the units -------------------------------------------------------------------

class RequestQueueModel : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        m_Site = CIPCommPort::GetSiteID();
        for (std::uint32_t ip : kUnitIp)
            TESMAR_NEEDS_FIXED_PORTS(ip);
        setenv("TESMAR_LOCK_DIR", (m_Dir + "/client").c_str(), 1);
        CIPCommPort::SetInterfaceIP(kClientIp);
        port = std::make_unique<CIPCommPort>(1);
        ASSERT_EQ(port->Initialize(1, 0, 0, 0), 1);
        // Connection mode 1: a target address is used as it stands, without discovery.
        port->SetConnectionMode(CONNECTION_MODE_DIRECT, &values, &strings);
        for (int u = 0; u < kUnits; ++u) {
            ASSERT_TRUE(control[u].Create(kControlPort, kUnitIp[u]));
            ASSERT_TRUE(string[u].Create(kStringPort, kUnitIp[u]));
        }
    }
    void TearDown() override {
        port.reset();
        CIPCommPort::SetSiteID(m_Site);
        PortTest::TearDown();
    }

    CUdpSocket& Socket(std::uint32_t ip, unsigned p) {
        for (int u = 0; u < kUnits; ++u)
            if (kUnitIp[u] == ip) return p == kControlPort ? control[u] : string[u];
        ADD_FAILURE() << "no unit at " << tesmar::net::FormatIPv4(ip).ToUtf8();
        return control[0];
    }
    // Reads `expected` datagrams from a socket (waiting for each), then whatever else is there.
    std::vector<Bytes> Capture(CUdpSocket& socket, std::size_t expected, bool summarise) {
        std::vector<Bytes> got;
        for (;;) {
            if (!socket.WaitReadable(got.size() < expected ? 1000 : 0)) break;
            std::uint8_t buffer[2048];
            std::uint32_t ip = 0;
            unsigned from = 0;
            const int n = socket.ReceiveFrom(buffer, sizeof buffer, ip, from);
            if (n < 0) break;
            Bytes b(buffer, buffer + n);
            got.push_back(summarise ? StringSummary(b) : b);
        }
        return got;
    }

    CServer values, strings;
    std::unique_ptr<CIPCommPort> port;
    CUdpSocket control[kUnits], string[kUnits];
    int m_Site = 0;
};

// One random sequence: the shape of its traffic (units, controller spread, how often it
// flushes) is drawn first, so that some sequences merge a lot, some fill packets to 50 and
// some hop between units.
class Driver {
public:
    Driver(unsigned seed, CIPCommPort& port, QueueModel& model) : m_Rng(seed), m_Port(port), m_Model(model) {
        // A third of the sequences fill packets: one unit, many controllers, hardly a flush.
        m_Fill = Pick(3) == 0;
        m_Units = m_Fill ? 1 : 1 + Pick(kUnits);
        m_Controllers = std::vector<int>{3, 20, 200}[static_cast<std::size_t>(Pick(3))];
        if (m_Fill) m_Controllers = 200;
        m_FlushWeight = Pick(3); // 0: rarely, 2: often
        std::uint32_t list[5] = {};
        const int listed = Pick(5);
        for (int i = 0; i < listed; ++i)
            list[i] = Pick(5) == 0 ? 0 : kUnitIp[Pick(m_Units)];
        m_Port.SetUnitList(listed, list);
        m_Listed.assign(list, list + listed);
    }

    // One operation on the port and the model; its description for the trace.
    std::string Step() {
        std::ostringstream log;
        auto d = Description();
        int kind = Pick(100);
        const bool flushes = (kind >= 62 && kind < 66) || kind >= 76;
        if (m_Fill && flushes && Pick(10) != 0) kind = 0;
        if (m_Fill && kind >= 34 && kind < 55 && Pick(3) == 0) kind = 55; // queue past 50 now and then
        if (kind < 34) {
            const int value = Value(), batch = Pick(m_Fill ? 60 : 8) == 0 ? 0 : 1;
            log << "SendController(" << Describe(*d) << ", " << value << ", 0, " << batch << ")";
            m_Port.SendController(d.get(), value, 0, batch);
            m_Model.Set(*d, value, batch);
            m_Last = std::move(d);
            m_LastValue = value;
        } else if (kind < 36) {
            log << "SendController(" << Describe(*d) << ", 1, local 1, 1): not for the network";
            m_Port.SendController(d.get(), 1, 1, 1);
        } else if (kind < 38) {
            d->targetIP = 0;
            log << "SendController(no address)";
            m_Port.SendController(d.get(), 1, 0, 1);
        } else if (kind < 55) {
            const int value = Pick(4) == 0 ? -1 : Value(), extra = Pick(3) == 0 ? Pick(70000) : 0,
                      flag = Pick(2);
            log << "UpdateController(" << Describe(*d) << ", " << value << ", " << extra << ", " << flag
                << ")";
            m_Port.UpdateController(d.get(), value, extra, flag);
            m_Model.Update(*d, value, extra, flag);
        } else if (kind < 62) {
            // The queueing calls alone, without the flush at 50 of the operations.
            d->ip = d->targetIP;
            const int value = Value();
            if (Pick(2)) {
                log << "RequestSetHdr(" << Describe(*d) << ", " << value << ")";
                m_Port.RequestSetHdr(d.get(), value);
                m_Model.Queue(d->ip, SetOp(*d, value));
            } else {
                log << "RequestUpdateHdr(" << Describe(*d) << ", 1, " << value << ", 0)";
                m_Port.RequestUpdateHdr(d.get(), 1, value, 0);
                m_Model.Queue(d->ip, UpdateOp(*d, value, 0, 1));
            }
        } else if (kind < 66) {
            const int value = Value(), batch = Pick(2);
            log << "SendBroadcastController(" << Describe(*d) << ", " << value << ", 0, " << batch << ") to "
                << m_Listed.size() << " listed";
            m_Port.SendBroadcastController(d.get(), value, 0, batch);
            for (std::uint32_t ip : m_Listed) {
                if (ip == 0) continue;
                d->ip = ip;
                m_Model.Set(*d, value, batch);
            }
        } else if (kind < 72) {
            const bool get = Pick(2);
            log << (get ? "GetController(" : "ClearOp(") << Describe(*d) << ")";
            if (get)
                m_Port.GetController(d.get(), nullptr);
            else
                m_Port.ClearOp(d.get());
            d->ip = d->targetIP;
            m_Model.Single(*d, get ? 0x0001 : 0x0000);
        } else if (kind < 76) {
            std::u16string value(static_cast<std::size_t>(Pick(4) == 0 ? 256 + Pick(400) : Pick(60)), u'v');
            for (std::size_t i = 0; i < value.size(); ++i)
                value[i] = static_cast<char16_t>(u'a' + (i * 7 + value.size()) % 26);
            const int fromNetwork = Pick(2);
            std::vector<std::uint16_t> pascal(1 + value.size());
            pascal[0] = static_cast<std::uint16_t>(value.size());
            std::copy(value.begin(), value.end(), pascal.begin() + 1);
            const std::uint16_t key[] = {1, u'k'};
            log << "UpdateString(" << Describe(*d) << ", " << value.size() << " units, " << fromNetwork
                << ")";
            m_Port.UpdateString(d.get(), key, pascal.data(), fromNetwork);
            d->ip = d->targetIP;
            m_Model.StringUpdate(*d, value, fromNetwork);
        } else if (kind < 80 + 8 * m_FlushWeight) {
            const int reset = Pick(2);
            log << "BookRequests(" << reset << ")";
            m_Port.BookRequests(reset);
            m_Model.Book(reset);
        } else {
            // Repeat the last set, which merges while it is pending.
            if (m_Last) {
                log << "SendController(again " << Describe(*m_Last) << ", " << m_LastValue << ", 0, 1)";
                m_Port.SendController(m_Last.get(), m_LastValue, 0, 1);
                m_Model.Set(*m_Last, m_LastValue, 1);
            }
        }
        return log.str();
    }

private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_Rng); }
    int Value() { return std::vector<int>{0, 1, 65535, 100, Pick(65536)}[static_cast<std::size_t>(Pick(5))]; }
    std::unique_ptr<structControlDescriptionData> Description() {
        auto d = std::make_unique<structControlDescriptionData>();
        *d = {};
        d->transport = Pick(4) == 0 ? 2 : 1;
        d->groupCount = 1 + Pick(20);
        d->controllerMode = static_cast<enumControllerMode>(Pick(4));
        d->controller = Pick(m_Controllers);
        d->context16 = Pick(3);
        d->contextByte0 = Pick(300);
        d->contextByte1 = Pick(3);
        d->numberSpace = 1 + Pick(2);
        d->setFlag = Pick(6) == 0;
        d->targetIP = kUnitIp[Pick(m_Units)];
        return d;
    }
    static std::string Describe(const structControlDescriptionData& d) {
        std::ostringstream out;
        out << "unit ." << (d.targetIP & 0xFF) << " mode " << d.controllerMode << " controller "
            << d.controller << (d.transport == 2 ? " group " + std::to_string(d.groupCount) : std::string())
            << (d.setFlag ? " setFlag" : "");
        return out.str();
    }

    std::mt19937 m_Rng;
    CIPCommPort& m_Port;
    QueueModel& m_Model;
    bool m_Fill = false;
    int m_Units = 1, m_Controllers = 3, m_FlushWeight = 0;
    std::vector<std::uint32_t> m_Listed;
    std::unique_ptr<structControlDescriptionData> m_Last;
    int m_LastValue = 0;
};

} // namespace

TEST_F(RequestQueueModel, RandomOperationSequencesSendWhatTheModelQueueSends) {
    constexpr unsigned kBaseSeed = 0x5E7;
    constexpr int kSequences = 80, kSteps = 200;
    Coverage seen;
    for (int s = 0; s < kSequences; ++s) {
        const unsigned seed = kBaseSeed + static_cast<unsigned>(s);
        const std::uint32_t site = seed % 3 == 0 ? seed : 0;
        CIPCommPort::SetSiteID(static_cast<int>(site));
        // A fresh start: nothing pending, the pace count at 0, nothing in flight.
        port->BookRequests(1);
        for (int u = 0; u < kUnits; ++u) {
            Capture(control[u], 0, false);
            Capture(string[u], 0, false);
        }
        QueueModel model(site, seen);
        Driver driver(seed, *port, model);
        const int counted = CIPCommPort::GetPacketCount();
        std::vector<std::string> trace;
        auto fail = [&](const std::string& why) {
            std::ostringstream out;
            out << "seed " << seed << ", step " << trace.size() << ": " << why << "\nlast operations:";
            for (std::size_t i = trace.size() > 25 ? trace.size() - 25 : 0; i < trace.size(); ++i)
                out << "\n  " << i + 1 << ": " << trace[i];
            ADD_FAILURE() << out.str();
        };
        for (int step = 0; step < kSteps; ++step) {
            const auto start = std::chrono::steady_clock::now();
            trace.push_back(driver.Step());
            const auto elapsed = std::chrono::steady_clock::now() - start;
            const std::vector<Datagram> sent = model.TakeSent();

            // Per socket, in order.
            int pauses = 0;
            std::vector<std::pair<std::uint32_t, unsigned>> sockets;
            for (const Datagram& g : sent) {
                pauses += g.paused ? 1 : 0;
                if (std::find(sockets.begin(), sockets.end(), std::make_pair(g.ip, g.port)) == sockets.end())
                    sockets.emplace_back(g.ip, g.port);
            }
            for (int u = 0; u < kUnits; ++u)
                for (unsigned p : {kControlPort, kStringPort})
                    if (std::find(sockets.begin(), sockets.end(), std::make_pair(kUnitIp[u], p)) ==
                        sockets.end())
                        sockets.emplace_back(kUnitIp[u], p);
            for (const auto& [ip, p] : sockets) {
                std::vector<Bytes> want;
                for (const Datagram& g : sent)
                    if (g.ip == ip && g.port == p) want.push_back(g.bytes);
                const std::vector<Bytes> got = Capture(Socket(ip, p), want.size(), p == kStringPort);
                if (got != want) {
                    std::ostringstream why;
                    why << "unit ." << (ip & 0xFF) << " port " << p << " received " << got.size()
                        << " datagrams, the model sent " << want.size();
                    for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
                        why << "\n  #" << i << " got  "
                            << (i < got.size()
                                    ? ToHex(got[i].data(), std::min<std::size_t>(got[i].size(), 48))
                                    : "-");
                        why << "\n  #" << i << " want "
                            << (i < want.size()
                                    ? ToHex(want[i].data(), std::min<std::size_t>(want[i].size(), 48))
                                    : "-");
                    }
                    return fail(why.str());
                }
            }
            const tesmar::net::CCtrlRequestPacket* pending = port->GetRequestPacket();
            const int pendingCount = pending ? pending->GetCount() : 0;
            if (pendingCount != model.PendingCount() || port->GetRequestIP() != model.PendingIp())
                return fail("pending " + std::to_string(pendingCount) + " operations for ." +
                            std::to_string(port->GetRequestIP() & 0xFF) + ", the model " +
                            std::to_string(model.PendingCount()) + " for ." +
                            std::to_string(model.PendingIp() & 0xFF));
            if (port->m_PacketPace != model.PaceCount())
                return fail("pace count " + std::to_string(port->m_PacketPace) + ", the model " +
                            std::to_string(model.PaceCount()));
            if (CIPCommPort::GetPacketCount() - counted != model.Counted())
                return fail("packets counted " + std::to_string(CIPCommPort::GetPacketCount() - counted) +
                            ", the model " + std::to_string(model.Counted()));
            // The pause is a sleep of at least 10 ms, so a step with pauses lasts at least that long.
            if (elapsed < std::chrono::milliseconds(10 * pauses))
                return fail(
                    "the step should have paused " + std::to_string(pauses) + " times but took " +
                    std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) +
                    " us");
        }
    }
    // Every rule came into play, so agreeing with the model means something.
    std::cout << "packets " << seen.packets << ", merged " << seen.merged << ", full at 50 " << seen.fullAt50
              << ", full on queueing " << seen.fullOnQueue << ", destination changes " << seen.changed
              << ", pauses " << seen.pauses << ", string packets " << seen.strings << "\n";
    EXPECT_GT(seen.merged, 0);
    EXPECT_GT(seen.fullAt50, 0);
    EXPECT_GT(seen.fullOnQueue, 0);
    EXPECT_GT(seen.changed, 0);
    EXPECT_GT(seen.pauses, 0);
    EXPECT_GT(seen.strings, 0);
}
