// Hand-written wire fixtures: hex text to bytes and back, for readable comparisons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Hex digits in pairs; blanks and '|' separate fields and are skipped.
inline Bytes Hex(std::string_view text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ' || c == '|' || c == '\n')
            continue;
        else
            throw std::invalid_argument("bad hex fixture");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd hex fixture");
    return out;
}

// Writes hex bytes into `buffer` at `offset` (the buffer must be large enough).
inline void Place(Bytes& buffer, std::size_t offset, std::string_view text) {
    const Bytes b = Hex(text);
    if (offset + b.size() > buffer.size()) throw std::out_of_range("fixture outside its buffer");
    for (std::size_t i = 0; i < b.size(); ++i)
        buffer[offset + i] = b[i];
}

// ASCII text as bytes at `offset`.
inline void PlaceText(Bytes& buffer, std::size_t offset, std::string_view text) {
    if (offset + text.size() > buffer.size()) throw std::out_of_range("fixture outside its buffer");
    for (std::size_t i = 0; i < text.size(); ++i)
        buffer[offset + i] = static_cast<std::uint8_t>(text[i]);
}

inline std::string ToHex(const std::uint8_t* data, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i && i % 16 == 0)
            s += '\n';
        else if (i)
            s += ' ';
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }
