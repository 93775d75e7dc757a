// A connected pair of serial lines for the serial tests: the code under test opens LinePath()
// as its line, the test plays the unit on the other end. No real device of the machine is
// ever opened.
//   - POSIX systems: a pseudo-terminal; the unit is its master side.
//   - Windows: two COM ports joined back to back (a null-modem cable or a virtual pair), named
//     in TESMAR_TEST_SERIAL_PAIRS as "COMa:COMb[,COMc:COMd...]"; the code under test gets the
//     first, the unit the second. A pair that another test holds is passed over (a named mutex
//     per pair marks it: Wine does not refuse a second opener of a COM port).
//     scripts/test-windows.sh makes such pairs for Wine. Without one the tests skip (Reason()).
#pragma once

#include <tesmar/platform/SerialPort.h>

#include <chrono>
#include <string>
#include <string_view>

namespace testsupport {

class SerialPair {
public:
    SerialPair();
    ~SerialPair();
    SerialPair(const SerialPair&) = delete;
    SerialPair& operator=(const SerialPair&) = delete;

    bool Ok() const { return !m_LinePath.empty(); }
    // Why there is no pair.
    const std::string& Reason() const { return m_Reason; }
    // The device the code under test opens.
    const std::string& LinePath() const { return m_LinePath; }

    // The unit sends bytes down the line. False when they could not all go within two seconds.
    bool Send(std::string_view bytes) const;
    // What the code under test has written: everything that arrives until the line has been
    // quiet for `quietMs`.
    std::string Receive(int quietMs = 50) const;
    // The unit lets go of its end. On a pseudo-terminal that hangs the line up.
    void CloseUnit();

    // Whether the line reports its data bits and parity back. A pseudo-terminal always reports
    // 8 bits and no parity, and so do Wine's COM ports, which are pseudo-terminals underneath.
    static bool ReportsFraming();

#if !defined(_WIN32)
    int Master() const { return m_Master; }
#endif

private:
    std::string m_LinePath;
    std::string m_Reason;
#if defined(_WIN32)
    mutable tesmar::platform::CSerialPort m_Unit;
    void* m_Claim = nullptr; // the named mutex that marks the pair as this test's
#else
    int m_Master = -1;
#endif
};

// Milliseconds since `start`.
inline long long ElapsedMs(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace testsupport

// Skips the test when there is no pair, with the reason.
#define TESMAR_REQUIRE_SERIAL_PAIR(pair)                                                             \
    do {                                                                                             \
        if (!(pair).Ok()) GTEST_SKIP() << (pair).Reason();                                           \
    } while (0)
