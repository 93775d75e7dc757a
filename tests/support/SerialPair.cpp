/*
 * Provides a test with two connected serial ends and plays the unit on one of them. The
 * constructor either fills m_LinePath, which makes Ok() true, or leaves it empty and puts the
 * cause in m_Reason. On Windows it searches the configured COM pairs for a free one and holds it
 * by a mutex; elsewhere it makes a pseudo-terminal and keeps the master side. Send and Receive
 * then work on the unit's end, with time limits so that a silent or blocked line cannot hang the
 * test.
 */
#include "support/SerialPair.h"
#include "support/System.h"

#include <cstdlib>

#if defined(_WIN32)
#include <tesmar/platform/win32/Win32.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace testsupport {

#if defined(_WIN32)

namespace {

// COM20 becomes \\.\COM20; without the prefix, Windows does not find ports above COM9.
std::string DevicePath(const std::string& name) { return "\\\\.\\" + name; }

// Marks the pair as ours for as long as the handle lives; null when another test has it.
HANDLE Claim(const std::string& unit) {
    const std::wstring name = L"Local\\tesmar-test-serial-pair-" + std::wstring(unit.begin(), unit.end());
    // The mutex is not locked; its mere existence is the mark. The system removes it with its last
    // handle, so a crashed test does not keep the pair.
    const HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
    // For a name that exists, CreateMutexW still returns a valid handle, which has to be closed or
    // it would prolong the other test's claim.
    if (h && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(h);
        return nullptr;
    }
    return h;
}

} // namespace

SerialPair::SerialPair() {
    const char* list = std::getenv("TESMAR_TEST_SERIAL_PAIRS");
    if (!list || !*list) {
        m_Reason = "no serial pair on this Windows machine: set TESMAR_TEST_SERIAL_PAIRS to connected "
                   "COM ports, e.g. COM20:COM21 (scripts/test-windows.sh makes pairs under Wine)";
        return;
    }
    std::string_view rest = list;
    while (!rest.empty()) {
        // From COM20:COM21,COM22:COM23 the first round takes COM20:COM21 and leaves COM22:COM23.
        // An entry without a colon is passed over.
        const auto comma = rest.find(',');
        const std::string_view pair = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const auto colon = pair.find(':');
        if (colon == std::string_view::npos) continue;
        // Several test programs run at once; the first pair nobody has claimed is ours.
        const std::string unit(pair.substr(colon + 1));
        const HANDLE claim = Claim(unit);
        if (!claim) continue;
        // A port that cannot be opened gives its claim back before the next pair is tried.
        if (!m_Unit.Open(DevicePath(unit))) {
            CloseHandle(claim);
            continue;
        }
        m_Claim = claim;
        m_Unit.Configure(tesmar::platform::SerialLineSettings{});
        m_LinePath = DevicePath(std::string(pair.substr(0, colon)));
        // What an earlier test left on the way, in either direction, is not this test's.
        tesmar::platform::CSerialPort line;
        if (line.Open(m_LinePath)) {
            line.SetTimeouts(tesmar::platform::SerialTimeouts{30, 0, 30, 0, 0});
            char scrap[4096];
            // Stops at the first round in which both directions stay silent for 30 ms. The limit
            // of 1000 rounds keeps a device that sends without pause from holding the constructor
            // forever.
            for (int i = 0; i < 1000 && (line.Read(scrap, sizeof scrap) > 0 || !Receive(30).empty()); ++i) {
            }
        }
        return;
    }
    // Reached when no entry was usable: malformed, claimed by another test, or impossible to open.
    m_Reason = std::string("no free serial pair among TESMAR_TEST_SERIAL_PAIRS=") + list;
}

SerialPair::~SerialPair() {
    // The port is closed before the claim goes, so the next test to claim the pair does not find
    // it still open.
    m_Unit.Close();
    if (m_Claim) CloseHandle(static_cast<HANDLE>(m_Claim));
}

bool SerialPair::Send(std::string_view bytes) const {
    if (!m_Unit.IsOpen()) return false;
    // Send and Receive share one port and need different timeouts, so both set their own on entry.
    // Here the write gets 2000 ms, and a short count after that is a failure.
    m_Unit.SetTimeouts(tesmar::platform::SerialTimeouts{tesmar::platform::SerialTimeouts::kImmediate, 0, 0, 0, 2000});
    return m_Unit.Write(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

std::string SerialPair::Receive(int quietMs) const {
    std::string got;
    if (!m_Unit.IsOpen()) return got;
    const auto quiet = static_cast<std::uint32_t>(quietMs);
    // Each read ends after `quiet` ms without a byte (before the first: the constant).
    m_Unit.SetTimeouts(tesmar::platform::SerialTimeouts{quiet, 0, quiet, 0, 0});
    char buffer[4096];
    for (;;) {
        const int n = m_Unit.Read(buffer, sizeof buffer);
        if (n <= 0) return got;
        got.append(buffer, static_cast<std::size_t>(n));
    }
}

void SerialPair::CloseUnit() { m_Unit.Close(); }

#else

SerialPair::SerialPair() {
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test program. O_CLOEXEC
    // keeps the master out of helper processes, where a copy would stop CloseUnit from hanging up
    // the line.
    m_Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_Master < 0) {
        m_Reason = "no pseudo-terminal could be made";
        return;
    }
    char name[128] = {};
    // The slave side can be opened only after grantpt and unlockpt, so its path is published after
    // both have succeeded.
    if (grantpt(m_Master) != 0 || unlockpt(m_Master) != 0 || ptsname_r(m_Master, name, sizeof name) != 0) {
        CloseUnit();
        m_Reason = "no pseudo-terminal could be made";
        return;
    }
    m_LinePath = name;
    // With a non-blocking master, the waiting happens in poll, where Send and Receive can limit
    // it.
    fcntl(m_Master, F_SETFL, fcntl(m_Master, F_GETFL) | O_NONBLOCK);
}

SerialPair::~SerialPair() { CloseUnit(); }

void SerialPair::CloseUnit() {
    if (m_Master >= 0) close(m_Master);
    // The reset lets a test call CloseUnit itself and the destructor call it again without closing
    // a reused descriptor.
    m_Master = -1;
}

bool SerialPair::Send(std::string_view bytes) const {
    std::size_t done = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (done < bytes.size()) {
        const ssize_t n = write(m_Master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // The deadline is looked at only when a write made no progress, so at least one write is
        // tried. A full buffer is then waited on in steps of 20 ms.
        if (std::chrono::steady_clock::now() >= until) return false;
        pollfd p{m_Master, POLLOUT, 0};
        poll(&p, 1, 20);
    }
    return true;
}

std::string SerialPair::Receive(int quietMs) const {
    std::string got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(m_Master, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return got; // no slave open
        pollfd p{m_Master, POLLIN, 0};
        // The quiet time starts anew after each batch of bytes: with 50 ms, bytes arriving 40 ms
        // apart are gathered in one call. A hang-up without data also ends the wait.
        if (poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN)) return got;
    }
}

#endif

bool SerialPair::ReportsFraming() {
#if defined(_WIN32)
    return !UnderWine();
#else
    return false;
#endif
}

} // namespace testsupport
