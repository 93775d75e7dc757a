// Polls of the specified form (records without a sender) appended to polls that give each
// report's sender.
#pragma once

#include <tesmar/net/ControlRecords.h>

namespace tesmar::net {
// Runs a poll of the specified form, poll(values, capacity) -> number written from values[0],
// for a source that has no sender (server tables, serial units), and appends what it gives to
// out[index...capacity-1] with sender 0. A chunk that comes back full is followed by another.
template <typename Poll>
int PollWithoutSender(structControllerReport* out, int index, int capacity, Poll poll) {
    constexpr int kChunk = 64;
    structControllerValue chunk[kChunk];
    int written = 0;
    while (index + written < capacity) {
        int room = capacity - index - written;
        if (room > kChunk) room = kChunk;
        const int n = poll(chunk, room);
        for (int i = 0; i < n && i < room; ++i)
            out[index + written++] = {chunk[i], 0, 0};
        if (n < room) break;
    }
    return written;
}
} // namespace tesmar::net
