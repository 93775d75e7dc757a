// Node tree to logic text, in the one canonical layout the parser reads back:
// Keyword( arg, arg ), long argument lists broken into lines of about 130 characters.
// A break is written as the two characters backslash and n so that the text stays on one
// physical line until ConvertNewLine turns the marks into real line breaks.
//
// Numbers are formatted with to_chars, never printf: the host may run under a locale whose
// decimal separator is a comma, and the text must read back the same everywhere.
#include <tesmar/logic/detail/EvaluateText.h>
#include <tesmar/logic/LogicNodes.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr std::size_t kLineLength = 130;
constexpr const char kOpen[] = "( ";
constexpr const char kSeparator[] = ", ";
constexpr const char kClose[] = " )";
constexpr const char kBreak[] = "\\n";

} // namespace

void CLogic::PrintLogic(CStringA& text) {
    std::string result;
    if (m_Head) {
        // A sequence container: its children, one per line, and nothing of its own.
        bool first = true;
        for (CMyNode* n = m_Head; n; n = n->m_Next) {
            CStringA child;
            if (auto* logic = dynamic_cast<CLogic*>(n->m_Item)) logic->PrintLogic(child);
            if (!first) result += kBreak;
            result += child.str();
            first = false;
        }
    } else {
        std::string line = GetTypeName();
        line += kOpen;
        const int slots = m_MaxArgs < 0 ? 0 : (m_MaxArgs > kArgSlots ? kArgSlots : m_MaxArgs);
        for (int i = 0; i < slots; ++i) {
            // The separator goes on before the length test, so it ends the earlier line.
            CLogic* node = m_Arg.At(i);
            if (i > 0 && node) line += kSeparator;
            CStringA arg;
            if (node) node->PrintLogic(arg);
            // Lengths alone decide: an argument longer than a line is never split, and
            // the line it starts breaks again at the next slot, even an empty one.
            if (line.size() + arg.str().size() > kLineLength) {
                result += line;
                result += kBreak;
                line = std::move(arg.str());
            } else {
                line += arg.str();
            }
        }
        line += kClose;
        result += line;
    }
    text = CStringA(std::move(result));
}

void CLiteral::PrintLogic(CStringA& text) { text += m_Value; }

// Whole values that fit a 32-bit int print as integers; everything else as the "%f"
// text of the nearest float with its trailing zeros removed (the point stays). NaN and
// the infinities print as the C library spells them: nan, inf, -inf.
void CNumber::PrintLogic(CStringA& text) {
    char buffer[64];
    const double v = m_Value;
    if (v > -2147483649.0 && v < 2147483648.0) {
        const int n = static_cast<int>(v);
        if (static_cast<double>(n) == v) {
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
            text += CStringA(buffer, static_cast<std::size_t>(r.ptr - buffer));
            return;
        }
    }
    // Six decimals of the float widened to double: exactly what "%f" prints for it.
    const auto r =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(tesmar::logic::NearestFloat(v)),
                      std::chars_format::fixed, 6);
    char* end = r.ptr;
    bool point = false;
    for (char* p = buffer; p < end; ++p)
        if (*p == '.') point = true;
    if (point)
        while (end[-1] == '0')
            --end;
    text += CStringA(buffer, static_cast<std::size_t>(end - buffer));
}
