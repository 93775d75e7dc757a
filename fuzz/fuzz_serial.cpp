// The serial transport's reading of a unit's text, on bytes: the reply reader that PollClient
// runs over the line, fed from the input instead of a device, so no input waits out a read
// timeout. The settings text of a description goes through its parser as well.
//
// Input: byte 0 the length of a settings text (mod 40) and whether the text pauses; bytes 1-2
// the first index and capacity of each poll; then the unit's text. With pauses, every byte 0x1F
// of the text is a moment the line goes quiet (a read that gets nothing), as when the unit stops
// between replies; the polls go on until the text is used up, as a host keeps polling.
#include <tesmar/net/COMPort.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kValues = 128;

struct Line {
    const std::uint8_t* data;
    std::size_t size;
    bool pauses;
    std::size_t pos = 0;
    int Read(char* byte) {
        if (pos >= size) return 0;
        const std::uint8_t b = data[pos++];
        if (pauses && b == 0x1F) return 0;
        *byte = static_cast<char>(b);
        return 1;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t settingsLength = std::min<std::size_t>(data[0] % 40, size - 3);
    const std::string settings(reinterpret_cast<const char*>(data + 3), settingsLength);
    const tesmar::net::SerialSettingsText parsed = tesmar::net::ParseSerialSettings(settings);
    const std::string text = tesmar::net::FormatSerialSettings(parsed);
    // The normalised text reads back as itself.
    if (tesmar::net::FormatSerialSettings(tesmar::net::ParseSerialSettings(text)) != text) std::abort();

    const int first = static_cast<int>(static_cast<std::int8_t>(data[1]));
    const int capacity = static_cast<int>(static_cast<std::int8_t>(data[2]));
    // Entries below `first` or at `capacity` and beyond are not the reader's to write: the array
    // is only as long as both allow, with a guard entry after it that must stay untouched.
    const int end = std::max({first, capacity, 0});
    const bool fits = first >= 0 && end <= kValues;
    auto values = std::make_unique<structControllerValue[]>(kValues + 1);
    values[kValues].controller = 0x5A5A5A5A;
    auto buffer = std::make_unique<char[]>(CCOM_Port::kChunkSize + 1);

    Line line{data + 3, size - 3, (data[0] & 0x80) != 0};
    const tesmar::net::SerialByteRead read = [&line](char* byte) { return line.Read(byte); };
    const int room = fits ? std::max(capacity - first, 0) : 0;
    while (line.pos < line.size) {
        const int n = tesmar::net::ReadSerialReplies(read, buffer.get(), fits ? values.get() : nullptr, first,
                                                     capacity);
        if (n < 0 || n > room) std::abort();
    }
    if (values[kValues].controller != 0x5A5A5A5A) std::abort();
    return 0;
}
