// Text helpers of evaluation: locale-free number display, the "%s"-only formatter of
// Format, the one-integer scanner of GetInt and Controller, literal escape decoding, and
// guarded double-to-int conversions. Internal to the library (not exported).
//
// Formats and scan patterns come from logic text, which is outside input, so none of this
// goes through the C library's printf/scanf family: the formatter only ever substitutes
// strings, the scanner only ever writes one int, and neither depends on the C locale.
#pragma once

#include <climits>
#include <string>
#include <string_view>

namespace tesmar::logic {

// Truncation toward zero to a signed 32-bit integer, defined for every double: NaN gives 0,
// values beyond the range saturate at INT_MIN / INT_MAX (a plain cast would be undefined).
constexpr int TruncateToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483648.0) return INT_MAX;
    if (v <= -2147483649.0) return INT_MIN;
    return static_cast<int>(v);
}

// "Rounded" in the language: add 0.5, then truncate toward zero (so -2.4 gives -1).
constexpr int RoundToInt32(double v) { return TruncateToInt32(v + 0.5); }

constexpr int LimitInt(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

// The float nearest to v, as an IEEE conversion rounds: beyond the largest float a value rounds
// to it up to the midpoint towards 2^128, and to infinity from there on (a plain cast of such a
// double is undefined behaviour). NaN stays NaN. Parsed numbers are floats of this kind.
float NearestFloat(double v);

// The display string of a value: "%d" when the value is a 32-bit integer exactly, else
// "%f" with six decimals, always with a decimal point whatever the C locale says. NaN is
// "nan" (sign dropped: it varies by platform and means nothing), infinities "inf"/"-inf".
void FormatDisplayNumber(std::string& out, double value);

// One pass of Format: copies `format` into `out`, "%%" becoming "%" and the first "%s"
// becoming `arg`. Everything else is copied as written, a second "%s" of the same pass and
// any other conversion ("%d", "%n", "%5s", a trailing "%") included, so later passes see it
// again and no text can make the formatter read or write anything but these two strings.
void FormatPass(std::string& out, std::string_view format, std::string_view arg);

// The scanf subset that GetInt and Controller accept: ordinary characters match themselves,
// whitespace matches any run of input whitespace (none included), "%%" matches "%" after
// optional whitespace, and one "%d" reads optional whitespace, a sign and decimal digits
// (saturating at the int range). Scanning stops at the first mismatch or at any other
// directive ("%x", "%n", "%*d", "%5d", ...), which converts nothing. Returns true and sets
// `value` when the "%d" converted; `value` is untouched otherwise.
bool ScanOneInt(std::string_view input, std::string_view format, int& value);

// Literal decoding: "\n", "\r", "\dDDD" (decimal code), "\xHH" (hex code), any other
// escaped character stands for itself; plain bytes pass unchanged. Reads at most the
// first kLiteralMaxSource bytes of the source. See the definition for the edge cases.
constexpr std::size_t kLiteralMaxSource = 1023;
void DecodeLiteral(std::string& out, std::string_view source);

// Appends the 8-bit form of one character code from a "\d" or "\x" escape. 8-bit text is
// UTF-8 on this platform, so this is the UTF-8 encoding; a build whose 8-bit text is an
// ANSI code page converts here, and only here.
void AppendCharacterCode(std::string& out, char32_t code);

} // namespace tesmar::logic
