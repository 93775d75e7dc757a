/*
 * Runs a POSIX terminal device as a serial port with timed reads and writes. Open takes the port
 * exclusively and sets m_Handle, which the other calls need; Configure then changes the terminal
 * record through ApplyLineSettings. Read and Write try the non-blocking descriptor first and go to
 * WaitFor when it would block, with deadlines made from m_Timeouts. Fail keeps the latest errno
 * value in m_LastError, while failed transfers also set a flag in m_Errors, which ClearErrors
 * hands over together with the errors the driver counted.
 */
#include <tesmar/platform/SerialPort.h>
#include <tesmar/platform/detail/SerialLine.h>
#include <tesmar/platform/detail/SerialSpeed.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/serial.h>
#endif

namespace tesmar::platform {

namespace {

// Microseconds of a monotonic clock, in 64 bits so that deadlines never wrap. Finer than the
// millisecond timeouts, so that no wait comes out shorter than asked.
std::int64_t NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

constexpr std::int64_t kNoDeadline = -1;

constexpr std::int64_t Us(std::int64_t ms) { return ms * 1000; }

// The deadline of a total timeout of multiplier * bytes + constant ms, or none when both are 0.
std::int64_t TotalDeadline(std::int64_t start, std::uint32_t multiplier, std::uint32_t constant, int bytes) {
    // Both 0 means no time limit, not a limit of 0 ms.
    if (multiplier == 0 && constant == 0) return kNoDeadline;
    // A multiplier of 2 and a constant of 50 for 10 bytes give 2 * 10 + 50 = 70 ms, so start +
    // 70000. Widened before multiplying, since the product may exceed 32 bits.
    return start + Us(static_cast<std::int64_t>(multiplier) * bytes + constant);
}

struct SpeedCode {
    unsigned baud;
    speed_t code;
};

// The rates with a terminal code; others go through SetRawSpeed.
constexpr SpeedCode kSpeedCodes[] = {
    {50, B50},         {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},       {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

bool SpeedToCode(unsigned baud, speed_t& code) {
    for (const SpeedCode& s : kSpeedCodes)
        if (s.baud == baud) {
            code = s.code;
            return true;
        }
    return false;
}

// 0 stands for a code outside the table; GetLineSettings then asks GetRawSpeed.
unsigned CodeToSpeed(speed_t code) {
    for (const SpeedCode& s : kSpeedCodes)
        if (s.code == code) return s.baud;
    return 0;
}

} // namespace

bool ApplyLineSettings(termios& t, const SerialLineSettings& settings) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);

    // Old bits must go before new ones are set by OR: CS5 is zero on Linux, so a CS8 left in place
    // would survive it.
    tcflag_t clear = CSIZE | PARENB | PARODD | CSTOPB;
#ifdef CRTSCTS
    clear |= CRTSCTS;
#endif
#ifdef CMSPAR
    clear |= CMSPAR;
#endif
    t.c_cflag &= ~clear;
    t.c_cflag |= CREAD | CLOCAL;
    switch (settings.dataBits) {
    case 5:
        t.c_cflag |= CS5;
        break;
    case 6:
        t.c_cflag |= CS6;
        break;
    case 7:
        t.c_cflag |= CS7;
        break;
    default:
        t.c_cflag |= CS8;
        break;
    }
    switch (settings.parity) {
    case kParityOdd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case kParityEven:
        t.c_cflag |= PARENB;
        break;
#ifdef CMSPAR
    case kParityMark: // the parity bit always 1
        t.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case kParitySpace: // always 0
        t.c_cflag |= PARENB | CMSPAR;
        break;
#endif
    default:
        break;
    }
    if (settings.stopBits == kStopTwo || settings.stopBits == kStopOneAndHalf) t.c_cflag |= CSTOPB;

    // Reads never wait inside the driver (the descriptor is non-blocking, the waits are ours,
    // see Read); VMIN 1 makes an empty line answer "would block" rather than 0, which is left
    // to tell a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

#if defined(__linux__)
    speed_t code = 0;
    // The record keeps its former speed here; Configure sets the wanted one afterwards.
    if (!SpeedToCode(settings.baud, code)) return false;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    return true;
#else
    // Here speed_t is the rate itself.
    if (settings.baud == 0) return false;
    return cfsetispeed(&t, settings.baud) == 0 && cfsetospeed(&t, settings.baud) == 0;
#endif
}

void CSerialPort::Fail(int err) { m_LastError = err; }

bool CSerialPort::Open(const std::string& path) {
    // The old port is given up first, even if opening the new one then fails.
    Close();
    if (path.empty()) {
        Fail(ENOENT);
        return false;
    }
    // Non-blocking from the start: opening a modem line must not wait for its carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        Fail(errno);
        return false;
    }
    if (!isatty(fd)) {
        ::close(fd);
        Fail(ENOTTY);
        return false;
    }
    // Exclusive like a Windows COM port. The lock holds for every user, the terminal's own
    // exclusive mode keeps out openers that do not lock (except the superuser).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close, which may change errno. EBUSY tells that another holder has the port.
        const int err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        Fail(err);
        return false;
    }
    (void)ioctl(fd, TIOCEXCL);
    m_Handle = fd;
    m_LastError = 0;
    m_Errors = 0;
    // Reads start out immediate and writes without a time limit; SetTimeouts therefore has to
    // follow Open.
    m_Timeouts = SerialTimeouts{SerialTimeouts::kImmediate, 0, 0, 0, 0};
    ClearErrors(); // counts from before the opening are not ours
    m_Errors = 0;
    return true;
}

void CSerialPort::Close() {
    // A second call does nothing. The exclusive mode belongs to the terminal rather than to the
    // descriptor, so it is taken back before the close.
    if (m_Handle < 0) return;
    (void)ioctl(m_Handle, TIOCNXCL);
    ::close(m_Handle);
    m_Handle = -1;
}

bool CSerialPort::Configure(const SerialLineSettings& settings) {
    if (m_Handle < 0) {
        Fail(EBADF);
        return false;
    }
    if (settings.baud == 0) { // speed 0 would hang up the line
        Fail(EINVAL);
        return false;
    }
    termios t{};
    if (tcgetattr(m_Handle, &t) != 0) {
        Fail(errno);
        return false;
    }
    // Works on the current record, so that fields ApplyLineSettings does not touch keep their
    // values.
    const bool coded = ApplyLineSettings(t, settings);
    if (tcsetattr(m_Handle, TCSANOW, &t) != 0) {
        Fail(errno);
        return false;
    }
    // The raw speed goes last, because tcsetattr writes the former speed that t still holds. If
    // this fails, the other settings are already in force.
    if (!coded && !SetRawSpeed(m_Handle, settings.baud)) {
        Fail(EINVAL);
        return false;
    }
    return true;
}

// Reports what the terminal holds, not what Configure was given: 1.5 stop bits come back as two.
// False leaves settings untouched and records no error.
bool CSerialPort::GetLineSettings(SerialLineSettings& settings) const {
    termios t{};
    if (m_Handle < 0 || tcgetattr(m_Handle, &t) != 0) return false;
    unsigned baud = 0;
#if defined(__linux__)
    baud = CodeToSpeed(cfgetospeed(&t));
    if (baud == 0) baud = GetRawSpeed(m_Handle);
#else
    baud = static_cast<unsigned>(cfgetospeed(&t));
#endif
    settings.baud = baud;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        settings.dataBits = 5;
        break;
    case CS6:
        settings.dataBits = 6;
        break;
    case CS7:
        settings.dataBits = 7;
        break;
    default:
        settings.dataBits = 8;
        break;
    }
    settings.parity = kParityNone;
    if (t.c_cflag & PARENB) {
        const bool odd = (t.c_cflag & PARODD) != 0;
#ifdef CMSPAR
        // With CMSPAR the parity bit is constant, and PARODD picks its value: set for mark, clear
        // for space.
        if (t.c_cflag & CMSPAR)
            settings.parity = odd ? kParityMark : kParitySpace;
        else
#endif
            settings.parity = odd ? kParityOdd : kParityEven;
    }
    settings.stopBits = (t.c_cflag & CSTOPB) ? kStopTwo : kStopOne;
    return true;
}

bool CSerialPort::SetTimeouts(const SerialTimeouts& timeouts) {
    if (m_Handle < 0) {
        Fail(EBADF);
        return false;
    }
    m_Timeouts = timeouts;
    return true;
}

namespace {

// Changes the given line and leaves the other modem lines alone. A failure shows in the result,
// not in m_LastError.
bool SetModemLine(int fd, int line, bool on) {
    return fd >= 0 && ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0;
}

} // namespace

bool CSerialPort::SetDtr(bool on) { return SetModemLine(m_Handle, TIOCM_DTR, on); }
bool CSerialPort::SetRts(bool on) { return SetModemLine(m_Handle, TIOCM_RTS, on); }

// Hands over the errors gathered since the last call and forgets them, so that each is reported
// once.
int CSerialPort::ClearErrors(SerialStatus* status) {
    int errors = m_Errors;
    m_Errors = 0;
    if (m_Handle >= 0) {
#if defined(__linux__) && defined(TIOCGICOUNT)
        // Drivers of real lines count their errors; a pseudo-terminal has none to count.
        serial_icounter_struct c{};
        if (ioctl(m_Handle, TIOCGICOUNT, &c) == 0) {
            // The driver's counts run on, so a change since the last call is the sign of an error:
            // 7 against a stored 5 sets the flag, then 7 is stored and the next call stays quiet.
            if (c.frame != m_FrameCount) errors |= kSerialFrameError;
            const int overruns = c.overrun + c.buf_overrun; // the line's and the driver's buffer
            if (overruns != m_OverrunCount) errors |= kSerialOverrun;
            if (c.parity != m_ParityCount) errors |= kSerialParityError;
            if (c.brk != m_BreakCount) errors |= kSerialBreak;
            m_FrameCount = c.frame;
            m_OverrunCount = overruns;
            m_ParityCount = c.parity;
            m_BreakCount = c.brk;
        }
#endif
    }
    if (status) {
        int in = 0, out = 0;
        if (m_Handle < 0 || ioctl(m_Handle, FIONREAD, &in) != 0) in = 0;
        if (m_Handle < 0 || ioctl(m_Handle, TIOCOUTQ, &out) != 0) out = 0;
        status->inQueue = in;
        status->outQueue = out;
    }
    return errors;
}

// Gives 1 when the descriptor is ready, 0 when the deadline has passed, -1 on failure with the
// code in m_LastError. Signals do not end the wait; the time left is worked out again.
int CSerialPort::WaitFor(short events, std::int64_t deadlineUs) {
    for (;;) {
        int timeout = -1;
        if (deadlineUs != kNoDeadline) {
            // 1500 us left become 2 ms; rounding down would end the poll before the deadline. A
            // deadline already past gives 0, which still polls once.
            const std::int64_t left = (deadlineUs - NowUs() + 999) / 1000; // rounded up
            timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, 0x7FFFFFFF));
        }
        pollfd p{m_Handle, events, 0};
        const int n = poll(&p, 1, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(errno);
            return -1;
        }
        // A hung-up terminal also reports itself readable and writable; it must not be retried.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            Fail(EIO);
            return -1;
        }
        if (p.revents & events) return 1;
        // A wait longer than poll can take in one go is not over yet and starts another round.
        if (timeout == 0 || (deadlineUs != kNoDeadline && NowUs() >= deadlineUs)) return 0;
    }
}

// Returns size when all bytes came, fewer or 0 when time ran out, -1 when it failed with nothing
// read. It reads before it waits, so bytes already there are delivered even with no time to wait.
int CSerialPort::Read(void* buffer, int size) {
    if (m_Handle < 0) {
        Fail(EBADF);
        return -1;
    }
    if (size < 0 || (size > 0 && !buffer)) {
        Fail(EINVAL);
        return -1;
    }
    if (size == 0) return 0;
    const SerialTimeouts& to = m_Timeouts;
    // With a multiplier or constant, kImmediate is not immediate: the total deadline applies,
    // without a gap limit.
    const bool immediate =
        to.readInterval == SerialTimeouts::kImmediate && to.readMultiplier == 0 && to.readConstant == 0;
    const bool byInterval = to.readInterval != 0 && to.readInterval != SerialTimeouts::kImmediate;
    // Based on the size asked for, and not extended as bytes arrive.
    const std::int64_t total = TotalDeadline(NowUs(), to.readMultiplier, to.readConstant, size);
    std::int64_t lastByte = 0;

    auto* bytes = static_cast<unsigned char*>(buffer);
    int got = 0;
    for (;;) {
        const ssize_t n = ::read(m_Handle, bytes + got, static_cast<std::size_t>(size - got));
        if (n > 0) {
            got += static_cast<int>(n);
            if (got == size) return got;
            lastByte = NowUs();
            continue;
        }
        // With VMIN 1 a non-blocking terminal answers "would block" when nothing is there and
        // 0 only when the line has hung up.
        int err = EIO;
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
        }
        if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
            std::int64_t deadline = immediate ? NowUs() : total;
            // The gap limit starts with the first byte. With an interval of 20 ms, a total ending
            // at 100 ms and the last byte at 30 ms, the wait ends at min(100, 50) = 50 ms.
            if (byInterval && got > 0) {
                const std::int64_t gap = lastByte + Us(to.readInterval);
                deadline = deadline == kNoDeadline ? gap : std::min(deadline, gap);
            }
            const int w = WaitFor(POLLIN, deadline);
            if (w > 0) continue;
            if (w == 0) return got;
            err = m_LastError;
        }
        m_Errors |= kSerialIoError;
        Fail(err);
        // Bytes read before the failure are still delivered; the failure then shows in m_LastError
        // and ClearErrors.
        return got > 0 ? got : -1;
    }
}

// Returns size once the driver has taken all bytes, though some may still wait in its output
// queue. A smaller count means that time ran out or the line failed midway.
int CSerialPort::Write(const void* data, int size) {
    if (m_Handle < 0) {
        Fail(EBADF);
        return -1;
    }
    if (size < 0 || (size > 0 && !data)) {
        Fail(EINVAL);
        return -1;
    }
    if (size == 0) return 0;
    const std::int64_t deadline =
        TotalDeadline(NowUs(), m_Timeouts.writeMultiplier, m_Timeouts.writeConstant, size);
    const auto* bytes = static_cast<const unsigned char*>(data);
    int done = 0;
    for (;;) {
        const ssize_t n = ::write(m_Handle, bytes + done, static_cast<std::size_t>(size - done));
        if (n > 0) {
            done += static_cast<int>(n);
            if (done == size) return done;
            continue;
        }
        int err = EIO; // a terminal that takes no byte of a write and says nothing is broken
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
        }
        if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
            // The deadline was fixed at the start, so partial writes do not extend it.
            const int w = WaitFor(POLLOUT, deadline);
            if (w > 0) continue;
            if (w == 0) return done;
            err = m_LastError;
        }
        m_Errors |= kSerialIoError;
        Fail(err);
        return done > 0 ? done : -1;
    }
}

} // namespace tesmar::platform
