// The serial transport's reading of a unit's text: the bytes of each input are what the unit
// sends down the line before one poll. The line is a pseudo-terminal made once (the port opens
// its slave, the input is written to its master), so no device is touched. The settings text of
// a description goes through its parser directly.
#include <tesmar/net/COMPort.h>
#include <tesmar/platform/SerialPort.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kCom = 9;
int g_Master = -1;
CCOM_Port* g_Port = nullptr;

// What the line holds when the poll starts: the pseudo-terminal takes about 4 KB.
void Feed(const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(g_Master, data + done, size - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break; // full: the rest is dropped
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (g_Master < 0 || grantpt(g_Master) != 0 || unlockpt(g_Master) != 0 ||
        ptsname_r(g_Master, name, sizeof name) != 0)
        std::abort();
    fcntl(g_Master, F_SETFL, fcntl(g_Master, F_GETFL) | O_NONBLOCK);
    tesmar::platform::SetSerialDevicePath(kCom, name);
    auto d = std::make_unique<structControlDescriptionData>();
    std::memset(d.get(), 0, sizeof *d);
    d->transport = 3;
    d->comPort = kCom;
    std::memcpy(d->serialSettings, "115200,8,N,1", 12);
    g_Port = new CCOM_Port;
    g_Port->Open(d.get());
    if (!g_Port->IsOpen()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // Byte 0: length of a settings text for the parser; bytes 1-2: first index and capacity.
    const std::size_t settingsLength = std::min<std::size_t>(data[0] % 40, size - 3);
    const std::string settings(reinterpret_cast<const char*>(data + 3), settingsLength);
    const tesmar::net::SerialSettingsText parsed = tesmar::net::ParseSerialSettings(settings);
    (void)tesmar::net::FormatSerialSettings(parsed);

    const int first = static_cast<int>(static_cast<std::int8_t>(data[1]));
    int capacity = static_cast<int>(static_cast<std::int8_t>(data[2]));
    auto values = std::make_unique<structControllerValue[]>(128);
    Feed(data + 3, size - 3);
    // Entries below `first` or at `capacity` and beyond are not the port's to write: the array
    // is only as long as both allow.
    const int end = std::max(first, capacity);
    structControllerValue* out = (first >= 0 && end <= 128) ? values.get() : nullptr;
    if (out)
        g_Port->PollClient(out, first, capacity);
    else {
        int none = 0;
        g_Port->PollClient(values.get(), 0, none); // drains the line without storing
    }
    return 0;
}
