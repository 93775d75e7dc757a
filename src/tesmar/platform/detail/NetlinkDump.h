// The reader of a routing-netlink dump answer behind the interface list, on a descriptor of
// the caller's choosing, so that a peer that never answers (or answers wrongly) can be tried.
// Internal: not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tesmar::platform::detail {

enum class DumpResult {
    Done,     // the dump ended (NLMSG_DONE)
    TimedOut, // no end within the time given
    Failed,   // a read error, an error answer, or more messages than any real dump has
};

// One message of the dump: its type and its payload (after the message header).
using DumpMessage = std::function<void(std::uint16_t type, const unsigned char* payload, std::size_t length)>;

// Reads datagrams from `fd` until the message that ends dump `sequence` arrives or
// `timeoutMs` has passed in all, and hands every message of that sequence to `onMessage`;
// messages of other sequences are skipped. Never blocks beyond the time given: the
// descriptor is polled and read without waiting.
DumpResult ReadNetlinkDump(int fd, std::uint32_t sequence, int timeoutMs, const DumpMessage& onMessage);

} // namespace tesmar::platform::detail
