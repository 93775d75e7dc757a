#include <tesmar/platform/detail/Profile.h>

#include <climits>

namespace tesmar::platform {

namespace {

constexpr std::size_t kMaxProfileBytes = 64 * 1024;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

int ParseInt(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<int>(v);
}

// UTF-16LE text with its mark becomes 8-bit text; units beyond ASCII become '?', which
// can never form part of a section or key name we look for.
std::string NarrowUtf16(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[i]);
        const auto hi = static_cast<unsigned char>(bytes[i + 1]);
        out += (hi == 0 && lo < 0x80) ? static_cast<char>(lo) : '?';
    }
    return out;
}

std::string& PathOverride() {
    static std::string path;
    return path;
}

} // namespace

int ProfileIntFromText(std::string_view text, std::string_view section, std::string_view key, int fallback) {
    bool inSection = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            if (close == std::string_view::npos) continue; // a broken header changes nothing
            if (inSection) return fallback;                // the section ended without the key
            inSection = SameNoCase(Trim(line.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (SameNoCase(Trim(line.substr(0, eq)), key)) return ParseInt(Trim(line.substr(eq + 1)));
    }
    return fallback;
}

int ProfileIntFromFile(const std::string& path, std::string_view section, std::string_view key,
                       int fallback) {
    std::string bytes = ReadSmallFile(path, kMaxProfileBytes);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        bytes = NarrowUtf16(bytes);
    else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    return ProfileIntFromText(bytes, section, key, fallback);
}

std::string DebugSettingsPath() {
    if (!PathOverride().empty()) return PathOverride();
    const std::string folder = ExecutableFolder();
    if (folder.empty()) return {};
    return folder + kPathSeparator + "Debug.INI";
}

void SetDebugSettingsPath(std::string path) { PathOverride() = std::move(path); }

int SocketsDebugInfo() {
    const std::string path = DebugSettingsPath();
    if (path.empty()) return 0;
    return ProfileIntFromFile(path, "Sockets Debug", "Info", 0);
}

} // namespace tesmar::platform
