// Serial lines on Windows COM ports: the driver keeps the line settings and applies the
// timeouts itself.
#include <tesmar/platform/SerialPort.h>
#include <tesmar/platform/win32/Win32.h>

namespace tesmar::platform {

namespace {

HANDLE Native(FileHandle h) { return static_cast<HANDLE>(h); }

} // namespace

void CSerialPort::Fail(int err) { m_LastError = err; }

bool CSerialPort::Open(const std::string& path) {
    Close();
    const std::wstring wide = win32::Widen(path);
    if (wide.empty()) {
        Fail(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // No sharing: the line has one holder at a time. Not overlapped: every wait is the
    // driver's, bounded by the timeouts.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail(static_cast<int>(::GetLastError()));
        return false;
    }
    // Only serial lines: a file or another device in the name's place has no line state.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &dcb)) {
        CloseHandle(h);
        Fail(ERROR_NOT_SUPPORTED);
        return false;
    }
    m_Handle = h;
    m_LastError = 0;
    m_Timeouts = SerialTimeouts{SerialTimeouts::kImmediate, 0, 0, 0, 0};
    SetTimeouts(m_Timeouts);
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR); // what waited in the driver is not ours
    ClearErrors();                               // nor are errors from before the opening
    m_Errors = 0;
    return true;
}

void CSerialPort::Close() {
    if (m_Handle == kNoFile) return;
    CloseHandle(Native(m_Handle));
    m_Handle = kNoFile;
}

bool CSerialPort::Configure(const SerialLineSettings& settings) {
    if (m_Handle == kNoFile) {
        Fail(ERROR_INVALID_HANDLE);
        return false;
    }
    if (settings.baud == 0) {
        Fail(ERROR_INVALID_PARAMETER);
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(Native(m_Handle), &dcb)) {
        Fail(static_cast<int>(::GetLastError()));
        return false;
    }
    dcb.BaudRate = settings.baud;
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits >= 5 && settings.dataBits <= 8 ? settings.dataBits : 8);
    dcb.Parity = static_cast<BYTE>(settings.parity >= kParityNone && settings.parity <= kParitySpace
                                       ? settings.parity
                                       : kParityNone);
    // The driver knows 1.5 stop bits only with 5 data bits; otherwise two, which a receiver set
    // to 1.5 reads just as well (as on the other platforms).
    int stop = settings.stopBits >= kStopOne && settings.stopBits <= kStopTwo ? settings.stopBits : kStopOne;
    if (stop == kStopOneAndHalf && dcb.ByteSize != 5) stop = kStopTwo;
    dcb.StopBits = static_cast<BYTE>(stop);
    // The line discipline of the units: DTR on, RTS as receive flow control, a line error
    // stops the transfer until it is collected; bytes pass unchanged, no software flow
    // control, CTS and DSR not watched, no parity check on input.
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fAbortOnError = TRUE;
    if (!SetCommState(Native(m_Handle), &dcb)) {
        Fail(static_cast<int>(::GetLastError()));
        return false;
    }
    return true;
}

bool CSerialPort::GetLineSettings(SerialLineSettings& settings) const {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (m_Handle == kNoFile || !GetCommState(Native(m_Handle), &dcb)) return false;
    settings.baud = dcb.BaudRate;
    settings.dataBits = dcb.ByteSize;
    settings.parity = dcb.Parity <= kParitySpace ? static_cast<int>(dcb.Parity) : static_cast<int>(kParityNone);
    settings.stopBits = dcb.StopBits <= kStopTwo ? static_cast<int>(dcb.StopBits) : static_cast<int>(kStopOne);
    return true;
}

bool CSerialPort::SetTimeouts(const SerialTimeouts& timeouts) {
    if (m_Handle == kNoFile) {
        Fail(ERROR_INVALID_HANDLE);
        return false;
    }
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = timeouts.readInterval;
    t.ReadTotalTimeoutMultiplier = timeouts.readMultiplier;
    t.ReadTotalTimeoutConstant = timeouts.readConstant;
    t.WriteTotalTimeoutMultiplier = timeouts.writeMultiplier;
    t.WriteTotalTimeoutConstant = timeouts.writeConstant;
    if (!SetCommTimeouts(Native(m_Handle), &t)) {
        Fail(static_cast<int>(::GetLastError()));
        return false;
    }
    m_Timeouts = timeouts;
    return true;
}

bool CSerialPort::SetDtr(bool on) {
    return m_Handle != kNoFile && EscapeCommFunction(Native(m_Handle), on ? SETDTR : CLRDTR);
}

bool CSerialPort::SetRts(bool on) {
    // Refused while RTS is the receive flow control (the driver then owns it).
    return m_Handle != kNoFile && EscapeCommFunction(Native(m_Handle), on ? SETRTS : CLRRTS);
}

void CSerialPort::CollectErrors(SerialStatus* status) {
    DWORD errors = 0;
    COMSTAT stat{};
    if (m_Handle == kNoFile || !ClearCommError(Native(m_Handle), &errors, &stat)) {
        if (status) *status = SerialStatus{};
        return;
    }
    if (errors & CE_FRAME) m_Errors |= kSerialFrameError;
    if (errors & (CE_OVERRUN | CE_RXOVER)) m_Errors |= kSerialOverrun;
    if (errors & CE_RXPARITY) m_Errors |= kSerialParityError;
    if (errors & CE_BREAK) m_Errors |= kSerialBreak;
    if (status) {
        status->inQueue = static_cast<int>(stat.cbInQue);
        status->outQueue = static_cast<int>(stat.cbOutQue);
    }
}

int CSerialPort::ClearErrors(SerialStatus* status) {
    CollectErrors(status);
    const int errors = m_Errors;
    m_Errors = 0;
    return errors;
}

int CSerialPort::Read(void* buffer, int size) {
    if (m_Handle == kNoFile) {
        Fail(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (size < 0 || (size > 0 && !buffer)) {
        Fail(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (size == 0) return 0;
    DWORD got = 0;
    if (ReadFile(Native(m_Handle), buffer, static_cast<DWORD>(size), &got, nullptr))
        return static_cast<int>(got);
    Fail(static_cast<int>(::GetLastError()));
    m_Errors |= kSerialIoError;
    CollectErrors(nullptr); // a line error aborted the read: collecting it lets the next one run
    return got > 0 ? static_cast<int>(got) : -1;
}

int CSerialPort::Write(const void* data, int size) {
    if (m_Handle == kNoFile) {
        Fail(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (size < 0 || (size > 0 && !data)) {
        Fail(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (size == 0) return 0;
    DWORD put = 0;
    if (WriteFile(Native(m_Handle), data, static_cast<DWORD>(size), &put, nullptr))
        return static_cast<int>(put); // fewer than asked when the write timeout passed
    Fail(static_cast<int>(::GetLastError()));
    m_Errors |= kSerialIoError;
    CollectErrors(nullptr);
    return put > 0 ? static_cast<int>(put) : -1;
}

} // namespace tesmar::platform
