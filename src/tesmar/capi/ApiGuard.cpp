// The frame shared by the entry points, and the version and status functions.
#include <tesmar/capi/detail/ApiGuard.h>

#include <algorithm>
#include <cstring>

#ifndef TESMAR_VERSION_TEXT
// Used only when the build does not define the text itself.
#define TESMAR_VERSION_TEXT "0.0.0"
#endif

namespace tesmar::capi {
namespace {

// A fixed buffer: recording a failure never allocates, so it cannot fail itself.
constexpr std::size_t kMessageBytes = 512;
// One buffer per thread, so a failure on one thread cannot overwrite the message another is about
// to read.
thread_local char t_Message[kMessageBytes] = {};

} // namespace

// Never returns, and the checks in CopyText rely on that: they have no return after a failed test.
void Throw(tesmar_status status, std::string message) { throw CApiError{status, std::move(message)}; }

void SetLastError(std::string_view message) {
    // At most 511 bytes are kept, which leaves room for the terminator written at index n.
    const std::size_t n = Utf8Prefix(message, kMessageBytes - 1);
    std::memcpy(t_Message, message.data(), n);
    t_Message[n] = '\0';
}

void ClearLastError() { t_Message[0] = '\0'; }

// The address stays the same for a thread, but the next SetLastError or ClearLastError there
// changes the text behind it.
const char* LastError() { return t_Message; }

// A null buffer with capacity 0 asks for the size alone, terminator included: "0.0.0" gives 6.
tesmar_status CopyText(std::string_view text, char* buffer, std::size_t capacity, std::size_t* needed) {
    if (!buffer && capacity != 0) Throw(TESMAR_ERR_NULL, "the buffer is null but its capacity is not 0");
    const std::size_t size = text.size() + 1;
    if (!buffer) {
        Require(needed, "needed");
        *needed = size;
        return TESMAR_OK;
    }
    // Set before the capacity test, so a caller whose buffer is too small still learns the size to
    // retry with.
    if (needed) *needed = size;
    if (capacity < size) {
        buffer[0] = '\0';
        Throw(TESMAR_ERR_BUFFER, "the buffer holds " + std::to_string(capacity) + " bytes, " +
                                     std::to_string(size) + " are needed");
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return TESMAR_OK;
}

} // namespace tesmar::capi

using namespace tesmar::capi;

extern "C" {

const char* tesmar_version(void) { return TESMAR_VERSION_TEXT; }

int tesmar_abi_version(void) { return TESMAR_ABI_VERSION; }

tesmar_status tesmar_check_abi(int abi) {
    return Guard([&] {
        // Only an exact match passes; a host built for a lower or a higher number is refused
        // alike.
        if (abi != TESMAR_ABI_VERSION)
            Throw(TESMAR_ERR_ABI, "the host was built for C interface version " + std::to_string(abi) +
                                      ", this library has version " + std::to_string(TESMAR_ABI_VERSION));
        return TESMAR_OK;
    });
}

const char* tesmar_last_error(void) { return LastError(); }

const char* tesmar_status_name(tesmar_status status) {
    // Indexed by the status value, so the order must follow the enum's numbering.
    static const char* const kNames[] = {"TESMAR_OK",         "TESMAR_ERR_NULL",      "TESMAR_ERR_HANDLE",
                                         "TESMAR_ERR_ARGUMENT", "TESMAR_ERR_BUFFER",  "TESMAR_ERR_PARSE",
                                         "TESMAR_ERR_NOT_FOUND", "TESMAR_ERR_STATE",  "TESMAR_ERR_NETWORK",
                                         "TESMAR_ERR_TIMEOUT",  "TESMAR_ERR_IO",      "TESMAR_ERR_FORMAT",
                                         "TESMAR_ERR_ABI",      "TESMAR_ERR_NO_MEMORY", "TESMAR_ERR_INTERNAL"};
    if (status < 0 || status >= static_cast<int>(std::size(kNames))) return "unknown status";
    return kNames[status];
}

} // extern "C"
