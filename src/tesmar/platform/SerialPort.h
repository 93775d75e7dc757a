// A serial line on a POSIX terminal device, with the few operations the serial transport needs:
// open by COM port number, line settings, read and write timeouts, error status, read, write.
//
// Port numbers. The host names serial lines the way Windows does, "COM1" to "COM100". The one
// place that turns such a number into a device path is SerialDevicePath:
//   1. a path set with SetSerialDevicePath (tests, or a host that knows better);
//   2. else the environment variable TESMAR_COM<n>, for example TESMAR_COM3=/dev/ttyUSB0;
//   3. else /dev/ttyS<n-1>: COM1 is /dev/ttyS0, the usual naming of built-in ports.
// USB adapters (/dev/ttyUSB*, /dev/ttyACM*) come and go and are numbered in order of arrival, so
// no fixed rule can name them; they are reached through 1 or 2, ideally by their stable
// /dev/serial/by-id/ link. That is also why the device is opened without O_NOFOLLOW: those
// names are symbolic links by design, and the path comes from the host or the administrator,
// never from a peer. What is checked instead is that the opened file is a terminal.
//
// Timeouts follow the Windows COMMTIMEOUTS model the callers were written against, so that a
// caller states them once and gets the same waits here:
//   - a read of n bytes returns when n bytes are in, or when multiplier * n + constant ms have
//     passed since the call (0 for both: no total limit), or when more than `interval` ms pass
//     between two bytes after the first (0: no interval limit);
//   - interval kImmediate with both totals 0 returns at once with what is already there;
//   - all three 0 waits until n bytes are in.
//   - a write of n bytes gives up after multiplier * n + constant ms (both 0: no limit).
// The device is kept non-blocking (with VMIN 1 and VTIME 0, so that an empty line reads "would
// block" and a read of 0 means a hang-up) and every wait is a poll() with the time that remains:
// no read or write waits longer than its limit, whatever the driver does, and a hung-up line
// ends every wait at once.
#pragma once

#include <tesmar/platform/Export.h>

#include <cstdint>
#include <string>

namespace tesmar::platform {

// The path for COM port n, or "" when n is below 1.
TESMAR_API std::string SerialDevicePath(int comPort);
// Points COM port n at `path` for the rest of the process; an empty path removes the override.
TESMAR_API void SetSerialDevicePath(int comPort, std::string path);

// Parity codes, numbered as in the Windows serial settings record.
enum SerialParity : int {
    kParityNone = 0,
    kParityOdd = 1,
    kParityEven = 2,
    kParityMark = 3,
    kParitySpace = 4
};
// Stop-bit codes, numbered the same way.
enum SerialStopBits : int { kStopOne = 0, kStopOneAndHalf = 1, kStopTwo = 2 };

struct SerialLineSettings {
    unsigned baud = 38400;
    int dataBits = 8;         // 5 to 8
    int parity = kParityNone; // SerialParity
    int stopBits = kStopOne;  // SerialStopBits
};

struct SerialTimeouts {
    static constexpr std::uint32_t kImmediate = 0xFFFFFFFFu;
    std::uint32_t readInterval = 0;
    std::uint32_t readMultiplier = 0;
    std::uint32_t readConstant = 0;
    std::uint32_t writeMultiplier = 0;
    std::uint32_t writeConstant = 0;
};

// Line errors seen since the last ClearErrors, as bits.
enum SerialErrorBits : int {
    kSerialFrameError = 0x1,
    kSerialOverrun = 0x2,
    kSerialParityError = 0x4,
    kSerialBreak = 0x8,
    kSerialIoError = 0x10, // a read or write failed (device gone, peer hung up)
};

struct SerialStatus {
    int inQueue = 0;  // received bytes waiting to be read
    int outQueue = 0; // bytes written but not yet sent
};

class TESMAR_API CSerialPort {
public:
    CSerialPort() = default;
    ~CSerialPort() { Close(); }
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens the device for reading and writing, exclusively: a second opener of the same
    // device, in this process or another, fails while this one holds it (an advisory lock,
    // which binds every user, and the terminal's exclusive mode). Only terminals are accepted.
    // The open port starts with timeouts that return at once. An open port is closed first.
    // False on failure, with errno in GetLastError().
    bool Open(const std::string& path);
    bool OpenComPort(int comPort) { return Open(SerialDevicePath(comPort)); }
    void Close();
    bool IsOpen() const { return m_Fd >= 0; }

    // Sets the line; false when the driver refuses (the line then keeps what it had, or part).
    bool Configure(const SerialLineSettings& settings);
    // Reads back what the driver holds; false when not open.
    bool GetLineSettings(SerialLineSettings& settings) const;

    bool SetTimeouts(const SerialTimeouts& timeouts);
    SerialTimeouts GetTimeouts() const { return m_Timeouts; }

    // Raises or drops the modem control lines; false when the device has none (a pseudo-terminal).
    bool SetDtr(bool on);
    bool SetRts(bool on);

    // The SerialErrorBits seen since the last call, and resets them. `status`, when given,
    // receives the queue counts.
    int ClearErrors(SerialStatus* status = nullptr);

    // Bytes read into `buffer` (0 when none came within the timeouts), or -1 when the read
    // failed or the peer hung up before any byte came.
    int Read(void* buffer, int size);
    // Bytes written (fewer than `size` when the write timeout passed), or -1 when the write
    // failed before any byte went out.
    int Write(const void* data, int size);

    int GetLastError() const { return m_LastError; }
    int Handle() const { return m_Fd; }

private:
    void Fail(int err);
    // Waits for `events` until the deadline (steady clock, us); 1 ready, 0 timed out, -1 failed or hung up.
    int WaitFor(short events, std::int64_t deadlineUs);

    int m_Fd = -1;
    int m_LastError = 0;
    int m_Errors = 0;
    SerialTimeouts m_Timeouts{SerialTimeouts::kImmediate, 0, 0, 0, 0};
    // Line error counters at the last ClearErrors (drivers that count them).
    int m_FrameCount = 0, m_OverrunCount = 0, m_ParityCount = 0, m_BreakCount = 0;
};

} // namespace tesmar::platform
