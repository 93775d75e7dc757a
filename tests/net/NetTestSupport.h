// Shared pieces of the network tests: a private lock directory (so the tests never share
// instance numbers with a real host), a trace capture, and a scripted unit that answers
// discovery requests from its own thread.
#pragma once

#include "support/Registry.h"
#include "support/System.h"

#include <tesmar/net/ControlProtocol.h>
#include <tesmar/net/IPCommPort.h>
#include <tesmar/platform/Clock.h>
#include <tesmar/platform/Trace.h>
#include <tesmar/platform/UdpSocket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

constexpr std::uint32_t kLoopback = 0x7F000001; // 127.0.0.1
constexpr std::uint32_t kLoopNet = 0x7F000000;  // 127.0.0.0
constexpr std::uint32_t kLoopMask = 0xFF000000; // broadcast 127.255.255.255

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

// A unit on loopback: a socket on a discovery port that answers every request it reads
// with `repeat` copies of `answer`, from its own thread, until stopped (at most 10 s).
class FakeUnit {
public:
    FakeUnit(unsigned port, IP_DISCO_HDR answer, int repeat = 1) : m_Answer(answer), m_Repeat(repeat) {
        m_Ok = m_Socket.Create(port, 0);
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
