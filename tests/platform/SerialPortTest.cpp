// The serial line layer against a serial pair (a pseudo-terminal, or two joined COM ports on
// Windows), and on POSIX systems the terminal record it builds.
#include "support/SerialPair.h"
#include "support/System.h"

#include <tesmar/platform/SerialPort.h>
#include <tesmar/platform/detail/SerialLine.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <cerrno>
#include <tesmar/platform/detail/SerialLine.h>
#include <termios.h>
#include <unistd.h>
#endif

using namespace tesmar::platform;
using testsupport::ElapsedMs;
using testsupport::SerialPair;

namespace {

// A generous ceiling for "returned instead of hanging": far above every timeout used here.
constexpr long long kNoHangMs = 5000;

SerialLineSettings Line(unsigned baud, int dataBits, int parity, int stopBits) {
    SerialLineSettings s;
    s.baud = baud;
    s.dataBits = dataBits;
    s.parity = parity;
    s.stopBits = stopBits;
    return s;
}

// The device of a COM port number when nothing overrides it.
std::string BuiltIn(int com) {
#if defined(_WIN32)
    return "\\\\.\\COM" + std::to_string(com);
#else
    return "/dev/ttyS" + std::to_string(com - 1);
#endif
}

} // namespace

TEST(SerialDevicePath, NumbersMapToBuiltInPortsUnlessOverridden) {
    testsupport::UnsetEnv("TESMAR_COM7");
    EXPECT_EQ(SerialDevicePath(1), BuiltIn(1));
    EXPECT_EQ(SerialDevicePath(7), BuiltIn(7));
    EXPECT_EQ(SerialDevicePath(100), BuiltIn(100));
    EXPECT_EQ(SerialDevicePath(0), "");
    EXPECT_EQ(SerialDevicePath(-3), "");

    testsupport::SetEnv("TESMAR_COM7", ""); // an empty variable names nothing
    EXPECT_EQ(SerialDevicePath(7), BuiltIn(7));
    testsupport::SetEnv("TESMAR_COM7", "/dev/ttyUSB0");
    EXPECT_EQ(SerialDevicePath(7), "/dev/ttyUSB0");
    EXPECT_EQ(SerialDevicePath(17), BuiltIn(17)) << "TESMAR_COM7 must not match COM17";

    SetSerialDevicePath(7, "/dev/serial/by-id/unit");
    EXPECT_EQ(SerialDevicePath(7), "/dev/serial/by-id/unit") << "the override comes before the variable";
    SetSerialDevicePath(7, "");
    EXPECT_EQ(SerialDevicePath(7), "/dev/ttyUSB0");
    testsupport::UnsetEnv("TESMAR_COM7");
}

TEST(SerialPort, OpensOnlySerialLines) {
    testsupport::TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string file = dir / "plain";
    std::ofstream(file) << "not a line";

    struct Case {
        std::string path;
        int err;
    } cases[] = {
        {"", testsupport::NoSuchFileError()},
        {dir / "missing", testsupport::NoSuchFileError()},
        {file, testsupport::NotASerialLineError()},
#if !defined(_WIN32)
        {dir.Path(), EISDIR},
#endif
    };
    for (const auto& c : cases) {
        CSerialPort port;
        EXPECT_FALSE(port.Open(c.path)) << c.path;
        EXPECT_FALSE(port.IsOpen()) << c.path;
        EXPECT_EQ(port.GetLastError(), c.err) << c.path;
        char byte = 0;
        EXPECT_EQ(port.Read(&byte, 1), -1);
        EXPECT_EQ(port.Write("x", 1), -1);
        EXPECT_FALSE(port.Configure(SerialLineSettings{}));
    }
}

TEST(SerialPort, ALineHasOneHolderAtATime) {
    if (testsupport::UnderWine()) GTEST_SKIP() << "Wine lets a COM port be opened twice (no exclusive open)";
    SerialPair pair;
    TESMAR_REQUIRE_SERIAL_PAIR(pair);
    CSerialPort first, second;
    ASSERT_TRUE(first.Open(pair.LinePath()));
    EXPECT_FALSE(second.Open(pair.LinePath()));
    EXPECT_EQ(second.GetLastError(), testsupport::DeviceBusyError());
    first.Close();
    EXPECT_TRUE(second.Open(pair.LinePath()));
}

#if !defined(_WIN32)

// The terminal record, from a cooked start with every translation and flow control on.
TEST(SerialLineSettings, TerminalRecordIsRawWithTheLineFraming) {
    struct Case {
        SerialLineSettings line;
        tcflag_t size;
        tcflag_t parity; // PARENB | PARODD | CMSPAR bits
        bool twoStop;
        speed_t speed;
    } cases[] = {
        {Line(9600, 8, kParityNone, kStopOne), CS8, 0, false, B9600},
        {Line(9600, 7, kParityEven, kStopTwo), CS7, PARENB, true, B9600},
        {Line(115200, 8, kParityOdd, kStopOneAndHalf), CS8, PARENB | PARODD, true, B115200},
        {Line(1200, 6, kParityMark, kStopOne), CS6, PARENB | PARODD | CMSPAR, false, B1200},
        {Line(110, 5, kParitySpace, kStopOne), CS5, PARENB | CMSPAR, false, B110},
        {Line(57600, 9, 7, 9), CS8, 0, false, B57600}, // unknown codes: 8 bits, no parity, one stop
    };
    for (const auto& c : cases) {
        termios t{};
        t.c_iflag =
            IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY;
        t.c_oflag = OPOST | ONLCR;
        t.c_lflag = ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN;
        t.c_cflag = CS5 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 5;
        ASSERT_TRUE(ApplyLineSettings(t, c.line)) << c.line.baud;
        EXPECT_EQ(t.c_iflag, 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag, 0u);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << "CTS must not hold back our output";
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        EXPECT_NE(t.c_cflag & HUPCL, 0u) << "settings the line had stay";
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
    }
    termios t{};
    cfsetospeed(&t, B4800);
    EXPECT_FALSE(ApplyLineSettings(t, Line(14400, 8, kParityNone, kStopOne))) << "no terminal code";
    EXPECT_EQ(cfgetospeed(&t), B4800);
}

// A pseudo-terminal keeps speed, stop bits and the parity kind, but always reports 8 bits and no
// parity enable; those two are covered by the record test above.
TEST(SerialPort, ConfigureReachesTheTerminal) {
    SerialPair pty;
    TESMAR_REQUIRE_SERIAL_PAIR(pty);
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.LinePath()));

    struct Case {
        SerialLineSettings line;
        tcflag_t parityKind; // PARODD | CMSPAR bits
        bool twoStop;
    } cases[] = {
        {Line(9600, 8, kParityEven, kStopTwo), 0, true},
        {Line(14400, 8, kParityOdd, kStopOne), PARODD, false},
        {Line(56000, 8, kParityMark, kStopOne), PARODD | CMSPAR, false},
        {Line(128000, 8, kParitySpace, kStopTwo), CMSPAR, true},
        {Line(256000, 8, kParityNone, kStopOne), 0, false},
        {Line(115200, 8, kParityOdd, kStopOneAndHalf), PARODD, true},
        {Line(38400, 8, kParityNone, kStopOne), 0, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(port.Configure(c.line)) << c.line.baud;
        termios t{};
        ASSERT_EQ(tcgetattr(port.Handle(), &t), 0);
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parityKind) << c.line.baud;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop) << c.line.baud;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        SerialLineSettings back;
        ASSERT_TRUE(port.GetLineSettings(back));
        EXPECT_EQ(back.baud, c.line.baud);
    }
    termios t{};
    ASSERT_EQ(tcgetattr(port.Handle(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B38400) << "a coded rate after a raw one is coded again";

    EXPECT_FALSE(port.Configure(Line(0, 8, kParityNone, kStopOne))) << "speed 0 would hang the line up";
    SerialLineSettings back;
    ASSERT_TRUE(port.GetLineSettings(back));
    EXPECT_EQ(back.baud, 38400u);
}

#else

// The driver's record of the line: what Configure asked for, 1.5 stop bits only with 5 data bits
// (data bits and parity where the line reports them).
TEST(SerialPort, ConfigureReachesTheDriver) {
    SerialPair pair;
    TESMAR_REQUIRE_SERIAL_PAIR(pair);
    CSerialPort port;
    ASSERT_TRUE(port.Open(pair.LinePath()));
    struct Case {
        SerialLineSettings line;
        int stopBits;
    } cases[] = {
        {Line(9600, 8, kParityEven, kStopTwo), kStopTwo},
        {Line(19200, 7, kParityOdd, kStopOne), kStopOne},
        {Line(57600, 8, kParityMark, kStopOne), kStopOne},
        {Line(1200, 8, kParitySpace, kStopTwo), kStopTwo},
        {Line(115200, 8, kParityOdd, kStopOneAndHalf), kStopTwo},
        {Line(38400, 8, kParityNone, kStopOne), kStopOne},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(port.Configure(c.line)) << c.line.baud;
        SerialLineSettings back;
        ASSERT_TRUE(port.GetLineSettings(back));
        EXPECT_EQ(back.baud, c.line.baud);
        EXPECT_EQ(back.stopBits, c.stopBits) << c.line.baud;
        if (SerialPair::ReportsFraming()) {
            EXPECT_EQ(back.dataBits, c.line.dataBits) << c.line.baud;
            EXPECT_EQ(back.parity, c.line.parity) << c.line.baud;
        }
    }
    EXPECT_FALSE(port.Configure(Line(0, 8, kParityNone, kStopOne))) << "speed 0 is no line";
}

#endif

TEST(SerialPort, ReadsWhatIsThereAndWaitsNoLongerThanTheTimeouts) {
    SerialPair pty;
    TESMAR_REQUIRE_SERIAL_PAIR(pty);
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.LinePath()));
    ASSERT_TRUE(port.Configure(SerialLineSettings{}));
    char buffer[16] = {};

    // A new port returns at once.
    EXPECT_EQ(port.GetTimeouts().readInterval, SerialTimeouts::kImmediate);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, 4), 0);
    EXPECT_LT(ElapsedMs(start), kNoHangMs);

    // Totals: a read of n waits at most 10 * n + 20 ms for its bytes.
    ASSERT_TRUE(port.SetTimeouts(SerialTimeouts{0, 10, 20, 0, 0}));
    ASSERT_TRUE(pty.Send("ab\r\n"));
    EXPECT_EQ(port.Read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "ab\r\n") << "no translation of line ends";

    // With 2 bytes of 4 there it waits the whole 60 ms for the rest, then answers 2.
    ASSERT_TRUE(pty.Send("xy"));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, 4), 2);
    const long long waited = ElapsedMs(start);
    EXPECT_GE(waited, 60);
    EXPECT_LT(waited, kNoHangMs);
    EXPECT_EQ(std::string(buffer, 2), "xy");

    // Interval only: after the first byte a gap of 40 ms ends the read.
    ASSERT_TRUE(port.SetTimeouts(SerialTimeouts{40, 0, 0, 0, 0}));
    ASSERT_TRUE(pty.Send("pqr"));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, 10), 3);
    EXPECT_GE(ElapsedMs(start), 40);
    EXPECT_LT(ElapsedMs(start), kNoHangMs);

    // A full read needs no wait at all.
    ASSERT_TRUE(port.SetTimeouts(SerialTimeouts{0, 0, 0, 0, 0}));
    ASSERT_TRUE(pty.Send("123"));
    EXPECT_EQ(port.Read(buffer, 3), 3);

    EXPECT_EQ(port.Read(buffer, 0), 0);
    EXPECT_EQ(port.Read(nullptr, 1), -1);
    EXPECT_EQ(port.GetLastError(), testsupport::InvalidArgumentError());
}

TEST(SerialPort, WritesBytesUnchangedAndGivesUpAtTheWriteTimeout) {
    SerialPair pty;
    TESMAR_REQUIRE_SERIAL_PAIR(pty);
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.LinePath()));
    ASSERT_TRUE(port.Configure(SerialLineSettings{}));
    ASSERT_TRUE(port.SetTimeouts(SerialTimeouts{0, 10, 20, 1, 25}));

    const std::string command = "CS 1 2\r\n\n\x11\x13";
    EXPECT_EQ(port.Write(command.data(), static_cast<int>(command.size())), static_cast<int>(command.size()));
    EXPECT_EQ(pty.Receive(), command) << "no output translation, XON/XOFF are data";
    ASSERT_TRUE(pty.Send("back"));
    EXPECT_EQ(pty.Receive(), "") << "no echo of what the unit sends";

    // Nobody reads the other end: the write ends after its constant, with part written.
    ASSERT_TRUE(port.SetTimeouts(SerialTimeouts{0, 0, 0, 0, 50}));
    const std::vector<char> big(1 << 20, 'z');
    const auto start = std::chrono::steady_clock::now();
    const int n = port.Write(big.data(), static_cast<int>(big.size()));
    EXPECT_GE(ElapsedMs(start), 50);
    EXPECT_LT(ElapsedMs(start), kNoHangMs);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, static_cast<int>(big.size()));
    EXPECT_EQ(port.ClearErrors(), 0) << "a timeout is no line error";
}

// The receive queue counts what has come and not been read.
TEST(SerialPort, TheQueueCountsWhatWaits) {
    SerialPair pty;
    TESMAR_REQUIRE_SERIAL_PAIR(pty);
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.LinePath()));
    ASSERT_TRUE(port.Configure(SerialLineSettings{}));
    ASSERT_TRUE(port.SetTimeouts(SerialTimeouts{0, 0, 0, 0, 0}));

    SerialStatus status;
    ASSERT_TRUE(pty.Send("12345"));
    // The bytes reach the line's queue a moment after the unit has sent them.
    for (int i = 0; i < 200 && status.inQueue < 5; ++i) {
        EXPECT_EQ(port.ClearErrors(&status), 0);
        if (status.inQueue < 5) testsupport::SleepMs(10);
    }
    EXPECT_EQ(status.inQueue, 5);
    char buffer[8];
    EXPECT_EQ(port.Read(buffer, 5), 5);
    EXPECT_EQ(port.ClearErrors(&status), 0);
    EXPECT_EQ(status.inQueue, 0);
}

#if !defined(_WIN32)
// A pseudo-terminal whose master closes hangs up; a COM port has no such event.
TEST(SerialPort, AHungUpTerminalEndsReadsAndWritesAtOnce) {
    SerialPair pty;
    TESMAR_REQUIRE_SERIAL_PAIR(pty);
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.LinePath()));
    ASSERT_TRUE(port.Configure(SerialLineSettings{}));
    ASSERT_TRUE(port.SetTimeouts(SerialTimeouts{0, 0, 0, 0, 0})); // no limits: only the hang-up ends them
    char buffer[8];

    pty.CloseUnit();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, 8), -1);
    EXPECT_EQ(port.Write("x", 1), -1);
    EXPECT_LT(ElapsedMs(start), kNoHangMs);
    EXPECT_EQ(port.ClearErrors() & kSerialIoError, kSerialIoError);
    EXPECT_EQ(port.ClearErrors(), 0) << "cleared by the first call";
}
#endif
