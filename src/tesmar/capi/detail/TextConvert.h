// Text at the C boundary: UTF-8 checks, length-prefixed 16-bit strings, dotted addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tesmar::capi {

// The byte offset of the first byte that breaks UTF-8 (overlong forms, surrogates and code
// points above U+10FFFF included), or npos when the whole text is valid.
std::size_t FindInvalidUtf8(std::string_view text);
// A C string argument as UTF-8 text: TESMAR_ERR_NULL for null, TESMAR_ERR_ARGUMENT when not
// valid UTF-8 (`what` names the argument in the message).
std::string_view Utf8Argument(const char* text, const char* what);
// The text with every byte that breaks UTF-8 replaced by U+FFFD, for text the library made
// from bytes it did not check (display strings, labels).
std::string ValidUtf8(std::string_view text);
// The longest prefix of `text` of at most `limit` bytes that ends on a character boundary.
std::size_t Utf8Prefix(std::string_view text, std::size_t limit);

// Line (1-based, LF, CR LF and CR end a line) and column (1-based, in code points) of a byte
// offset.
void LineAndColumn(std::string_view text, std::size_t offset, int& line, int& column);

// UTF-8 text as a length-prefixed string of `units` 16-bit units (at most units - 1
// characters); TESMAR_ERR_ARGUMENT when it does not fit or is shorter than `minimum`.
void ToPascal(std::string_view utf8, std::uint16_t* out, int units, int minimum, const char* what);
// A length-prefixed string as UTF-8 (its length held to units - 1; unpaired surrogates become
// U+FFFD).
std::string FromPascal(const std::uint16_t* pascal, int units);

// The address as "a.b.c.d" (first octet in the top byte).
std::string FormatAddress(std::uint32_t address);
// A unit address: one host (not 0, not a broadcast, not multicast or reserved) in dotted text;
// TESMAR_ERR_ARGUMENT otherwise.
std::uint32_t UnitAddress(const char* text, const char* what);

} // namespace tesmar::capi
