// Shared pieces of the network tests: where a test may bind, a private lock directory (so
// the tests never share instance numbers with a real host), a trace capture, and a scripted
// unit that answers discovery requests from its own thread.
//
// The test launcher (tests/support/isolate.sh) runs every test in a network namespace of its
// own where the system allows one; then the fixed ports of every address are the test's. Where
// it does not, the test shares the machine's network with other tests and programs: the
// launcher then hands it a /24 of loopback addresses no other test uses (TESMAR_TEST_NET),
// tests that bind every interface or broadcast are skipped, and so are tests whose fixed
// ports a program outside the tests holds on every interface.
#pragma once

#include "support/Registry.h"
#include "support/System.h"

#include <tesmar/net/ControlProtocol.h>
#include <tesmar/net/IPCommPort.h>
#include <tesmar/platform/Trace.h>
#include <tesmar/platform/UdpSocket.h>
#include <tesmar/platform/detail/Clock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

constexpr std::uint32_t kLoopback = 0x7F000001; // 127.0.0.1
// The source port of a test's discovery request. An ephemeral one may fall into the discovery
// block, whose requests are never answered, and a test would fail once in a thousand runs.
constexpr unsigned kAskerPort = 30001;
constexpr std::uint32_t kLoopNet = 0x7F000000;  // 127.0.0.0
constexpr std::uint32_t kLoopMask = 0xFF000000; // broadcast 127.255.255.255

// True when the launcher could not give this test a network of its own.
inline bool SharedNetwork() {
    const char* isolation = std::getenv("TESMAR_TEST_ISOLATION");
    return isolation && std::string(isolation) == "none";
}

inline constexpr const char* kOwnNetworkReason =
    "binds every interface or broadcasts, so it needs a network namespace of its own; the launcher "
    "could make none (it needs root, or unprivileged user namespaces)";

// The network of a test's loopback addresses: the launcher's private /24 when the network is
// shared, else `usual` (the test's own choice, free inside its namespace).
inline std::uint32_t TestNet(std::uint32_t usual) {
    const char* text = std::getenv("TESMAR_TEST_NET");
    if (!SharedNetwork() || !text) return usual;
    const std::uint32_t net = tesmar::net::ParseIPv4(std::string_view(text));
    return net ? (net & 0xFFFFFF00u) : usual;
}

// Why a test on the shared network cannot have the fixed ports of `address` (a program
// outside the tests holds one on every interface), or empty when it can.
inline std::string FixedPortsTaken(std::uint32_t address) {
    if (!SharedNetwork()) return {};
    for (unsigned base : {49152u, 49184u, 49216u, 49248u, 49312u, 49344u}) {
        tesmar::platform::CUdpSocket probe;
        if (!probe.Create(base, address))
            return "port " + std::to_string(base) + " of " + tesmar::net::FormatIPv4(address).ToUtf8() +
                   " is taken (another program holds it on every interface) and this test could get no "
                   "network namespace of its own";
    }
    return {};
}

} // namespace nettest

// Skips a test that binds every interface or broadcasts when it has no network of its own.
#define TESMAR_NEEDS_OWN_NETWORK()                                                                           \
    do {                                                                                                     \
        if (nettest::SharedNetwork()) GTEST_SKIP() << nettest::kOwnNetworkReason;                            \
    } while (0)

// Skips a test whose fixed ports on `address` another program holds.
#define TESMAR_NEEDS_FIXED_PORTS(address)                                                                    \
    do {                                                                                                     \
        if (const std::string why = nettest::FixedPortsTaken(address); !why.empty()) GTEST_SKIP() << why;    \
    } while (0)

namespace nettest {

// Every port test runs with its own lock directory and restores the process-wide port
// settings it may have changed.
class PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Temp.Ok());
        m_Dir = m_Temp.Path();
        testsupport::UsePrivateRegistry(m_Dir + "/locks");
        CIPCommPort::SetInterfaceIP(0);
        CIPCommPort::SetDisableIP(0);
    }
    void TearDown() override {
        tesmar::platform::SetTraceHook(nullptr, nullptr);
        CIPCommPort::SetInterfaceIP(0);
        CIPCommPort::SetDisableIP(0);
        testsupport::UseMachineRegistry();
    }
    testsupport::TempDir m_Temp{"tesmar-nettest"};
    std::string m_Dir;
};

// A port test that binds every interface or broadcasts: skipped without a network of its own.
class OwnNetworkPortTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        if (SharedNetwork()) GTEST_SKIP() << kOwnNetworkReason;
    }
};

struct TraceLine {
    tesmar::platform::TraceKind kind;
    std::string title, text;
};

// Collects trace lines while it lives.
class TraceCapture {
public:
    TraceCapture() { tesmar::platform::SetTraceHook(&TraceCapture::Hook, this); }
    ~TraceCapture() { tesmar::platform::SetTraceHook(nullptr, nullptr); }
    std::vector<TraceLine> lines;

private:
    static void Hook(tesmar::platform::TraceKind kind, std::string_view title, std::string_view text,
                     void* self) {
        static_cast<TraceCapture*>(self)->lines.push_back({kind, std::string(title), std::string(text)});
    }
};

// The answer a unit of the given kind sends.
inline IP_DISCO_HDR UnitAnswer(std::uint8_t headerVersion, std::uint8_t family, std::uint8_t type,
                               std::uint8_t subType, std::uint8_t system, std::uint16_t siteId16,
                               const char* name) {
    IP_DISCO_HDR h{};
    h.marker = 0x80;
    h.headerVersion = headerVersion;
    h.family = family;
    h.type = type;
    h.subType = subType;
    h.system = system;
    h.unitId = 3;
    for (int i = 0; name[i] && i < 31; ++i)
        h.name[i] = name[i];
    h.siteId16[0] = static_cast<std::uint8_t>(siteId16 & 0xFF);
    h.siteId16[1] = static_cast<std::uint8_t>(siteId16 >> 8);
    return h;
}

// A unit on loopback: a socket on a discovery port (of every interface unless an address is
// given) that answers every request it reads
// with `repeat` copies of `answer`, from its own thread, until stopped (at most 10 s).
class FakeUnit {
public:
    FakeUnit(unsigned port, IP_DISCO_HDR answer, int repeat = 1, std::uint32_t address = 0)
        : m_Answer(answer), m_Repeat(repeat) {
        m_Ok = m_Socket.Create(port, address);
        if (m_Ok) m_Thread = std::thread([this] { Run(); });
    }
    ~FakeUnit() { Stop(); }
    void Stop() {
        m_Stop = true;
        if (m_Thread.joinable()) m_Thread.join();
    }
    bool Ok() const { return m_Ok; }
    int Requests() const { return m_Requests; }

private:
    void Run() {
        const std::uint32_t start = tesmar::platform::GetTickMs();
        while (!m_Stop && tesmar::platform::GetTickMs() - start < 10000) {
            if (!m_Socket.WaitReadable(5)) continue;
            std::uint8_t buffer[256];
            std::uint32_t ip = 0;
            unsigned port = 0;
            if (m_Socket.ReceiveFrom(buffer, sizeof buffer, ip, port) < 0) continue;
            ++m_Requests;
            for (int i = 0; i < m_Repeat; ++i)
                m_Socket.SendTo(&m_Answer, sizeof m_Answer, port, ip);
        }
    }
    tesmar::platform::CUdpSocket m_Socket;
    IP_DISCO_HDR m_Answer;
    int m_Repeat;
    bool m_Ok = false;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Requests{0};
    std::thread m_Thread;
};

} // namespace nettest
