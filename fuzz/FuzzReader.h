// The fuzz input read in order, as the targets take it apart; past the end everything reads as 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool More() const { return pos < size; }
    std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    // `bytes` bytes, the first the most significant.
    std::uint32_t Word(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | Byte();
        return v;
    }
    // Up to `n` bytes from here: how many there were, `out` pointing at them.
    std::size_t Take(std::size_t n, const std::uint8_t*& out) {
        n = std::min(n, size - pos);
        out = data + pos;
        pos += n;
        return n;
    }
};
