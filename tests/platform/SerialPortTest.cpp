// The serial line layer against pseudo-terminals, and the terminal record it builds.
#include "PtyPair.h"

#include <tesmar/platform/SerialPort.h>
#include <tesmar/platform/detail/SerialLine.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <termios.h>
#include <vector>

using namespace tesmar::platform;
using serialtest::CPtyPair;
using serialtest::ElapsedMs;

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

} // namespace

TEST(SerialDevicePath, NumbersMapToBuiltInPortsUnlessOverridden) {
    unsetenv("TESMAR_COM7");
    EXPECT_EQ(SerialDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(SerialDevicePath(7), "/dev/ttyS6");
    EXPECT_EQ(SerialDevicePath(100), "/dev/ttyS99");
    EXPECT_EQ(SerialDevicePath(0), "");
    EXPECT_EQ(SerialDevicePath(-3), "");

    setenv("TESMAR_COM7", "", 1); // an empty variable names nothing
    EXPECT_EQ(SerialDevicePath(7), "/dev/ttyS6");
    setenv("TESMAR_COM7", "/dev/ttyUSB0", 1);
    EXPECT_EQ(SerialDevicePath(7), "/dev/ttyUSB0");
    EXPECT_EQ(SerialDevicePath(17), "/dev/ttyS16") << "TESMAR_COM7 must not match COM17";

    SetSerialDevicePath(7, "/dev/serial/by-id/unit");
    EXPECT_EQ(SerialDevicePath(7), "/dev/serial/by-id/unit") << "the override comes before the variable";
    SetSerialDevicePath(7, "");
    EXPECT_EQ(SerialDevicePath(7), "/dev/ttyUSB0");
    unsetenv("TESMAR_COM7");
}

TEST(SerialPort, OpensOnlyTerminals) {
    char file[] = "/tmp/tesmar-serial-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);

    struct Case {
        std::string path;
        int err;
    } cases[] = {{"", ENOENT}, {"/nonexistent/tty", ENOENT}, {file, ENOTTY}, {"/tmp", EISDIR}};
    for (const auto& c : cases) {
        CSerialPort port;
        EXPECT_FALSE(port.Open(c.path)) << c.path;
        EXPECT_FALSE(port.IsOpen()) << c.path;
        EXPECT_EQ(port.GetLastError(), c.err) << c.path;
        EXPECT_EQ(port.Read(file, 1), -1);
        EXPECT_EQ(port.Write("x", 1), -1);
        EXPECT_FALSE(port.Configure(SerialLineSettings{}));
    }
    unlink(file);
}

TEST(SerialPort, ALineHasOneHolderAtATime) {
    CPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    CSerialPort first, second;
    ASSERT_TRUE(first.Open(pty.SlavePath()));
    EXPECT_FALSE(second.Open(pty.SlavePath()));
    EXPECT_EQ(second.GetLastError(), EBUSY);
    first.Close();
    EXPECT_TRUE(second.Open(pty.SlavePath()));
}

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
TEST(SerialPort, ConfigureReachesTheDriver) {
    CPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));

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

TEST(SerialPort, ReadsWhatIsThereAndWaitsNoLongerThanTheTimeouts) {
    CPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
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
    EXPECT_EQ(port.GetLastError(), EINVAL);
}

TEST(SerialPort, WritesBytesUnchangedAndGivesUpAtTheWriteTimeout) {
    CPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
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

TEST(SerialPort, AClosedPeerEndsReadsAndWritesAtOnce) {
    CPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    CSerialPort port;
    ASSERT_TRUE(port.Open(pty.SlavePath()));
    ASSERT_TRUE(port.Configure(SerialLineSettings{}));
    ASSERT_TRUE(port.SetTimeouts(SerialTimeouts{0, 0, 0, 0, 0})); // no limits: only the hang-up ends them

    SerialStatus status;
    ASSERT_TRUE(pty.Send("12345"));
    // The bytes reach the line's queue a moment after the unit has sent them.
    for (int i = 0; i < 200 && status.inQueue < 5; ++i) {
        EXPECT_EQ(port.ClearErrors(&status), 0);
        if (status.inQueue < 5) usleep(10000);
    }
    EXPECT_EQ(status.inQueue, 5);
    char buffer[8];
    EXPECT_EQ(port.Read(buffer, 5), 5);

    pty.CloseMaster();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(buffer, 8), -1);
    EXPECT_EQ(port.Write("x", 1), -1);
    EXPECT_LT(ElapsedMs(start), kNoHangMs);
    EXPECT_EQ(port.ClearErrors() & kSerialIoError, kSerialIoError);
    EXPECT_EQ(port.ClearErrors(), 0) << "cleared by the first call";
}
