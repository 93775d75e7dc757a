/*
 * Checks and converts text and IPv4 addresses where they cross the C interface. One UTF-8 scanner
 * serves two policies: arguments from a caller are rejected with the offset of the bad byte, while
 * other text can be repaired with replacement characters. The remaining functions cut text at
 * character boundaries, locate an offset by line and column, and convert to and from
 * length-prefixed UTF-16. Nothing is kept between calls, and the functions that refuse input do so
 * by throwing through Throw or Require, so they belong inside Guard.
 */
#include <tesmar/capi/detail/ApiGuard.h>
#include <tesmar/capi/detail/TextConvert.h>

#include <tesmar/net/ControlProtocol.h>
#include <tesmar/net/CtrlPort.h>
#include <tesmar/platform/detail/Interfaces.h>
#include <tesmar/platform/String.h>

#include <algorithm>

namespace tesmar::capi {

std::size_t FindInvalidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0, minimum = 0;
        // C0 and C1 are missing because they could only begin overlong two-byte forms; stray
        // continuation bytes end in the else branch too.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
            minimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
            minimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
            minimum = 0x10000;
        } else {
            return i;
        }
        if (i + length > n) return i;
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return i;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past Unicode's end: E0 80 80 decodes to 0,
        // below the minimum 0x800, and ED A0 80 decodes to 0xD800.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += length;
    }
    return std::string_view::npos;
}

std::string_view Utf8Argument(const char* text, const char* what) {
    Require(text, what);
    const std::string_view view(text);
    const std::size_t bad = FindInvalidUtf8(view);
    if (bad != std::string_view::npos)
        Throw(TESMAR_ERR_ARGUMENT, std::string(what) + " is not valid UTF-8 (byte " + std::to_string(bad) + ")");
    return view;
}

std::string ValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t bad = FindInvalidUtf8(text);
        if (bad == std::string_view::npos) {
            out += text;
            break;
        }
        out += text.substr(0, bad);
        out += "\xEF\xBF\xBD";
        // Only one byte is dropped before scanning resumes, so a truncated E2 82 yields two
        // replacement characters.
        text.remove_prefix(bad + 1);
    }
    return out;
}

std::size_t Utf8Prefix(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    // The early return above guarantees that text[limit] exists. For bytes 61 C3 A9 and limit 2,
    // text[2] is a continuation byte, so the result is 1.
    std::size_t n = limit;
    // Step back over continuation bytes to the start of the character that does not fit.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

void LineAndColumn(std::string_view text, std::size_t offset, int& line, int& column) {
    line = 1;
    column = 1;
    offset = std::min(offset, text.size());
    for (std::size_t i = 0; i < offset; ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++column;
        }
    }
}

void ToPascal(std::string_view utf8, std::uint16_t* out, int units, int minimum, const char* what) {
    const CStringW wide = CStringW::FromUtf8(utf8);
    // One of the `units` elements holds the length, so the text may have at most units - 1.
    if (wide.GetLength() >= units || wide.GetLength() < minimum)
        Throw(TESMAR_ERR_ARGUMENT, std::string(what) + " must have " + std::to_string(minimum) + " to " +
                                       std::to_string(units - 1) + " UTF-16 units, it has " +
                                       std::to_string(wide.GetLength()));
    CCtrlPort::GetPascalValue(out, wide.GetString(), units);
}

std::string FromPascal(const std::uint16_t* pascal, int units) {
    // The stored length is clamped so that a count larger than the array cannot read past it.
    const int n = std::min<int>(pascal[0], units - 1);
    return CStringW(std::u16string(pascal + 1, pascal + 1 + n)).ToUtf8();
}


std::string FormatAddress(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
           std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}

std::uint32_t UnitAddress(const char* text, const char* what) {
    const std::string_view view = Utf8Argument(text, what);
    std::uint32_t a = 0;
    if (!tesmar::net::ParseStrictIPv4(view, a))
        Throw(TESMAR_ERR_ARGUMENT, std::string(what) + " is not a dotted IPv4 address: " + std::string(view));
    // The loopback network's broadcast is as much a broadcast as the limited one.
    bool broadcast = a == 0xFFFFFFFFu || a == 0x7FFFFFFFu;
    for (const auto& i : tesmar::platform::ListIPv4Interfaces())
        if (i.mask != 0 && i.mask != 0xFFFFFFFFu && a == tesmar::net::SubnetBroadcast(i.address, i.mask))
            broadcast = true;
    if (a == 0 || broadcast || (a >> 28) >= 0xE)
        Throw(TESMAR_ERR_ARGUMENT, std::string(what) + " " + std::string(view) +
                                       " names no single unit (broadcast, multicast and 0 are refused)");
    return a;
}

} // namespace tesmar::capi
