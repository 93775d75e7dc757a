// Length-prefixed 16-bit strings and decoded control packets, as the network tests build and
// read them.
#pragma once

#include <tesmar/net/ControlProtocol.h>
#include <tesmar/net/ControlRecords.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nettest {

using tesmar::net::kKeyUnits;
using tesmar::net::kValueUnits;
using Units = std::vector<std::uint16_t>;

// A length-prefixed string in a buffer of `units` (a whole value by default).
inline Units Pascal(std::u16string_view text, int units = kValueUnits) {
    Units s(static_cast<std::size_t>(units), 0);
    s[0] = static_cast<std::uint16_t>(text.size());
    for (std::size_t i = 0; i < text.size() && i + 1 < s.size(); ++i)
        s[i + 1] = text[i];
    return s;
}
inline Units Key(std::u16string_view text) { return Pascal(text, kKeyUnits); }
inline std::u16string Text(const std::uint16_t* s) { return std::u16string(s + 1, s + 1 + s[0]); }

inline IP_CTRL_HDR_FIELDS_V2 Header(const std::vector<std::uint8_t>& b) {
    IP_CTRL_HDR_FIELDS_V2 h{};
    EXPECT_TRUE(tesmar::net::DecodeCtrlHeader(b.data(), b.size(), h));
    return h;
}
inline IP_CTRL_OPERATION_V2 Operation(const std::vector<std::uint8_t>& b, int i) {
    IP_CTRL_OPERATION_V2 op{};
    EXPECT_TRUE(tesmar::net::DecodeCtrlOperation(b.data(), b.size(), i, op));
    return op;
}

} // namespace nettest
