// The logic parser: a table of texts with the tree or the error they give, the keyword
// table, the "%f" number scan checked against the C library, nesting depth, the several
// entry points, sequence containers and line-break conversion.
#include "KeywordArity.h"
#include "TreeText.h"
#include "support/CommaLocale.h"

#include <tesmar/logic/detail/ParseLimits.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <strings.h>

using tree_text::Dump;

namespace {

constexpr const char* kKeywordNotFound = "Keyword or numeric not found";
constexpr const char* kLeftParen = "Left parenthesis not found";
constexpr const char* kComma = "Comma not found";
constexpr const char* kRightParen = "Right parenthesis not found";
constexpr const char* kTooDeep = "Logic nested too deeply";
constexpr const char* kTooLong = "Logic text too long";
constexpr const char* kTooManyNodes = "Logic has too many nodes";

struct ParseOutcome {
    CLogic* node;
    int pos;
    int errPos;
    std::string err;
};

ParseOutcome Parse(const std::string& text, int pos = 0, int errPos = 0) {
    CStringA err = "untouched";
    CLogic* node = CLogic::ParseLogic(CStringA(text), pos, errPos, err);
    return {node, pos, errPos, err.str()};
}

// ---- one table: texts that parse ------------------------------------------------------

struct GoodCase {
    const char* text;
    const char* tree; // Dump() of the result
    int pos;          // where the expression ends
};

const GoodCase kGood[] = {
    {"Add(1,2)", "Add(1,2)", 8},
    {"add(1,2)", "Add(1,2)", 8},
    {"aDD ( 1 , 2 )", "Add(1,2)", 13},
    {" \t\r\nAdd\t(\r\n1\n,  2\t)", "Add(1,2)", 19},
    {"Add(1,2) Not(0) and more words", "Add(1,2)", 8}, // text after an expression is not read
    {"Add(1,2,3,4)", "Add(1,2,3,4)", 12},
    {"Add(Multiply(1,2),Not(0))", "Add(Multiply(1,2),Not(0))", 25},
    {"Output()", "Output()", 8},
    {"Output(  )", "Output()", 10},
    {"Controller()", "Controller()", 12},
    {"Controller(1)", "Controller(1)", 13},
    {"Controller(1,2)", "Controller(1,2)", 15},
    // Prefix keywords: the shorter, earlier entry fails at "(" and the longer one is found.
    {"Highpass1(1,2,3,4,5)", "Highpass1(1,2,3,4,5)", 20},
    {"HIGHPASS1 (1,2,3,4,5,6,7)", "Highpass1(1,2,3,4,5,6,7)", 25},
    {"Highpass(1,2,3,4,5)", "Highpass(1,2,3,4,5)", 19},
    {"SendStereo(1,2,3,4)", "SendStereo(1,2,3,4)", 19},
    {"sendno(1,2)", "SendNO(1,2)", 11},
    {"InputNO(7)", "InputNO(7)", 10},
    {"ParametricFF(1,2,3)", "ParametricFF(1,2,3)", 19},
    {"LinearControlStereo(0,1,2,3,4)", "LinearControlStereo(0,1,2,3,4)", 30},
    {"LogControl(1,20,20000)", "LogControl(1,20,20000)", 22},
    {"Log10(100)", "Log10(100)", 10},
    {"Ln(1)", "Ln(1)", 5},
    // Numbers: the longest run of [0-9.-], read as "%f" reads it, consumed whole.
    {"1e5", "1", 1},
    {"-0.25", "-0.25", 5},
    {"1.5.5", "1.5", 5},
    {"1-2", "1", 3},
    {"0.1", "0.10000000149011612", 3}, // the float nearest to 0.1, widened
    {"-.5", "-0.5", 3},
    {"5.", "5", 2},
    {".5", "0.5", 2},
    {"007", "7", 3},
    {"-0", "-0", 2},
    {"5.-", "5", 3},
    {"  42", "42", 4},
    {"16777217", "16777216", 8}, // beyond 2^24 a float cannot hold every integer
    {"1000000000000000000000000000000000000000", "inf", 40},
    {"-1000000000000000000000000000000000000000", "-inf", 41},
    {"0.00000000000000000000000000000000000000000000000001", "0", 52},
    {"Add(1-2,3)", "Add(1,3)", 10},
    {"Add(-1,-2.5)", "Add(-1,-2.5)", 12},
    // Literals: no escapes, everything up to the next double quote.
    {"\"a, b)\"", "\"a, b)\"", 7},
    {"\"\"", "\"\"", 2},
    {" \"x\"", "\"x\"", 4},
    {"Format(\"%s dB\",Input(3))", "Format(\"%s dB\",Input(3))", 24},
    {"Format(\"\",1)", "Format(\"\",1)", 12},
};

TEST(ParseLogic, ReadsTheTextsOfTheTable) {
    for (const GoodCase& c : kGood) {
        SCOPED_TRACE(c.text);
        ParseOutcome r = Parse(c.text);
        EXPECT_EQ(Dump(r.node), c.tree);
        EXPECT_EQ(r.pos, c.pos);
        delete r.node;
    }
}

// ---- one table: texts that fail --------------------------------------------------------

struct BadCase {
    const char* text;
    const char* err;
    int errPos;
};

const BadCase kBad[] = {
    {"Add(1)", kComma, 5},
    {"Add()", kKeywordNotFound, 4},
    {"Add(1,2", kRightParen, 7},
    {"Add 1,2)", kLeftParen, 4},
    {"Not(1,2)", kRightParen, 5}, // after the only argument no comma is looked for
    {"Add(1,2,)", kKeywordNotFound, 8},
    {"Ad", kKeywordNotFound, 0}, // shorter than the keyword: no match
    {"Add(1,Ad", kKeywordNotFound, 6},
    {"", kKeywordNotFound, 0},
    {" \t ", kKeywordNotFound, 3},
    {"x", kKeywordNotFound, 0},
    {")", kKeywordNotFound, 0},
    {"-", kKeywordNotFound, 0},
    {".", kKeywordNotFound, 0},
    {"--5", kKeywordNotFound, 0},
    {"-.", kKeywordNotFound, 0},
    {"\"", kKeywordNotFound, 0}, // a lone quote is no literal
    {"\"abc", kKeywordNotFound, 0},
    {"Output(1)", kRightParen, 7},
    {"Controller(1,2,3)", kRightParen, 14},
    {"Highpass(1,2,3,4)", kComma, 16},
    {"Add(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33)",
     kRightParen, 90}, // after the 32nd argument no comma is looked for
    // The farthest failure wins over earlier ones, whichever attempt made it.
    {"Highpass1 x", kLeftParen, 10},      // "Highpass" failed at 8, "Highpass1" at 10
    {"SendStereo(1,2,3)", kComma, 16},    // "Send" failed at 4
    {"Add(1,Not(2,3))", kRightParen, 11}, // an argument's own failure is passed up
    {"Add(Add(1,2),Add(3))", kComma, 18},
    {"Add(1,Add(2,Add(3,)))", kKeywordNotFound, 18},
    {"Not(Not(x))", kKeywordNotFound, 8},
    // An optional first argument that fails is given up, and its deeper failure with it.
    {"Controller(Add(1)", kRightParen, 11},
};

TEST(ParseLogic, ReportsTheFarthestFailureOfTheTable) {
    for (const BadCase& c : kBad) {
        SCOPED_TRACE(c.text);
        ParseOutcome r = Parse(c.text);
        EXPECT_EQ(r.node, nullptr);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.errPos, c.errPos);
        EXPECT_EQ(r.pos, 0) << "a failed parse leaves pos alone";
        delete r.node;
    }
}

// A failure at exactly the recorded position replaces what was recorded there, so among
// failures at one position the one tried last is reported. From a fresh start different
// messages never meet at one position, so the caller's errPos sets up the tie.
TEST(ParseLogic, AFailureAtTheRecordedPositionWinsTheTie) {
    ParseOutcome tie = Parse("Add(1)", 0, 5);
    EXPECT_EQ(tie.node, nullptr);
    EXPECT_EQ(tie.err, kComma);
    EXPECT_EQ(tie.errPos, 5);

    // Not farther than the recorded position: the reset message stays.
    ParseOutcome behind = Parse("Add(1)", 0, 6);
    EXPECT_EQ(behind.err, kKeywordNotFound);
    EXPECT_EQ(behind.errPos, 6);
}

TEST(ParseLogic, SuccessStillResetsTheErrorText) {
    ParseOutcome r = Parse("Add(1,2)");
    ASSERT_NE(r.node, nullptr);
    EXPECT_EQ(r.err, kKeywordNotFound);
    EXPECT_EQ(r.errPos, 0);
    delete r.node;
}

TEST(ParseLogic, StartsAtTheGivenPosition) {
    ParseOutcome r = Parse("Add(1,2) Not(0)", 8, 8);
    EXPECT_EQ(Dump(r.node), "Not(0)");
    EXPECT_EQ(r.pos, 15);
    delete r.node;

    for (int pos : {-3, 16, 1000}) {
        ParseOutcome out = Parse("Add(1,2) Not(0)", pos, 0);
        EXPECT_EQ(out.node, nullptr) << pos;
        EXPECT_EQ(out.pos, pos);
    }
}

// Every keyword, in any case, with its fewest and most arguments, builds its own class;
// one argument too many or too few fails. The counts are the language's, transcribed here
// independently of the parser's table.

std::string Call(const std::string& keyword, int args) {
    std::string text = keyword + "(";
    for (int i = 0; i < args; ++i) {
        if (i) text += ',';
        text += std::to_string(i + 1);
    }
    return text + ")";
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

TEST(ParseLogic, EveryKeywordTakesItsArgumentCounts) {
    for (const KeywordArity& a : kKeywordArity) {
        SCOPED_TRACE(a.keyword);
        for (int n : {a.min, a.max}) {
            for (const std::string& word : {std::string(a.keyword), Lower(a.keyword)}) {
                CLogic* node = CLogic::ParseLogic(Call(word, n).c_str());
                ASSERT_NE(node, nullptr) << Call(word, n);
                EXPECT_STREQ(node->GetTypeName(), a.keyword);
                EXPECT_EQ(node->GetArgs(), n);
                EXPECT_EQ(node->m_MinArgs, a.min);
                EXPECT_EQ(node->m_MaxArgs, a.max);
                delete node;
            }
        }
        EXPECT_EQ(CLogic::ParseLogic(Call(a.keyword, a.max + 1).c_str()), nullptr);
        if (a.min > 0) {
            EXPECT_EQ(CLogic::ParseLogic(Call(a.keyword, a.min - 1).c_str()), nullptr);
        }
    }
}

// ---- against a plain reading of the rules ----------------------------------------------

// The parsing rules written out as plainly as possible: every keyword tried in table
// order through the one token matcher, messages kept as strings, numbers read with
// sscanf. The parser takes shortcuts (a first-letter index, message codes); on any text
// it must leave the same result, position, error position and message as this.
// (Messages are pointers to the texts, to keep the reference quick in debug builds.)
class ReferenceParser {
public:
    explicit ReferenceParser(const std::string& text) : m_Text(text) {}

    bool Expression(int& pos, int& errPos, const char*& err, std::string& tree) {
        err = kKeywordNotFound;
        if (Number(pos, tree)) return true;
        for (const KeywordArity& k : kKeywordArity)
            if (Keyword(k, pos, errPos, err, tree)) return true;
        if (Literal(pos, tree)) return true;
        if (pos > errPos) errPos = pos;
        return false;
    }

private:
    int Skip(int i) const {
        while (i < static_cast<int>(m_Text.size()) &&
               std::strchr(" \t\r\n", m_Text[static_cast<size_t>(i)]) &&
               m_Text[static_cast<size_t>(i)] != '\0')
            ++i;
        return i;
    }

    bool MatchToken(int& cur, const char* token, int& ep) const {
        const int s = Skip(cur);
        const size_t n = std::strlen(token);
        if (m_Text.size() - static_cast<size_t>(s) >= n && strncasecmp(m_Text.c_str() + s, token, n) == 0) {
            cur = s + static_cast<int>(n);
            return true;
        }
        ep = s;
        return false;
    }

    bool Number(int& pos, std::string& tree) const {
        const int s = Skip(pos);
        const size_t run = m_Text.find_first_not_of("0123456789.-", static_cast<size_t>(s));
        const std::string digits =
            m_Text.substr(static_cast<size_t>(s),
                          run == std::string::npos ? std::string::npos : run - static_cast<size_t>(s));
        float f = 0.0f;
        if (digits.empty() || std::sscanf(digits.c_str(), "%f", &f) != 1) return false;
        char buffer[64];
        tree.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(f)).ptr);
        pos = s + static_cast<int>(digits.size());
        return true;
    }

    bool Literal(int& pos, std::string& tree) const {
        const int s = Skip(pos);
        if (m_Text.size() - static_cast<size_t>(s) < 2 || m_Text[static_cast<size_t>(s)] != '"') return false;
        const size_t close = m_Text.find('"', static_cast<size_t>(s) + 1);
        if (close == std::string::npos) return false;
        tree = m_Text.substr(static_cast<size_t>(s), close - static_cast<size_t>(s) + 1);
        pos = static_cast<int>(close) + 1;
        return true;
    }

    bool Keyword(const KeywordArity& k, int& pos, int& errPos, const char*& err, std::string& tree) {
        int cur = pos;
        int ep = errPos;
        const char* msg = err;
        std::string args;
        const auto fail = [&](const char* m) {
            if (m) msg = m;
            if (ep >= errPos) {
                errPos = ep;
                err = msg;
            }
            return false;
        };
        if (!MatchToken(cur, k.keyword, ep)) return fail(kKeywordNotFound);
        if (!MatchToken(cur, "(", ep)) return fail(kLeftParen);
        for (int i = 0; i < k.max; ++i) {
            std::string arg;
            if (!Expression(cur, ep, msg, arg)) {
                if (i == 0 && k.min == 0) break;
                return fail(nullptr);
            }
            args += (i ? "," : "") + arg;
            if (i < k.max - 1 && !MatchToken(cur, ",", ep)) {
                if (i < k.min - 1) return fail(kComma);
                break;
            }
        }
        if (!MatchToken(cur, ")", ep)) return fail(kRightParen);
        tree = std::string(k.keyword) + "(" + args + ")";
        pos = cur;
        return true;
    }

    const std::string& m_Text;
};

// Random texts made of the language's pieces, a little garbage, and near misses (keyword
// prefixes, wrong case, missing parts).
std::string RandomText(std::mt19937& rng) {
    static const char* const pieces[] = {
        "(",        "(",          ")",      ")",   ",",        ",",      " ",       "\t", "\r\n",  "1",
        "-2.5",     "0.1",        "1-2",    "-",   ".",        "\"",     "\"a,b\"", "x",  "Ad",    "Send",
        "Highpass", "Controller", "Output", "Not", "Lowpass1", "SendNO", "LOG10",   "ln", "Format"};
    std::string text;
    const int n = 1 + static_cast<int>(rng() % 14);
    for (int i = 0; i < n; ++i) {
        if (rng() % 3 == 0) {
            std::string word = kKeywordArity[rng() % 67].keyword;
            if (rng() % 4 == 0) word = Lower(word);
            text += word;
        } else {
            text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        }
    }
    return text;
}

// A valid nested text with one character removed, replaced or inserted: failures deep
// inside real expressions.
std::string DamagedText(std::mt19937& rng) {
    std::function<std::string(int)> expression = [&](int depth) -> std::string {
        if (depth > 3 || rng() % 3 == 0) return rng() % 5 ? std::to_string(rng() % 100) : "\"s\"";
        const KeywordArity& k = kKeywordArity[rng() % 67];
        const int count = k.min + static_cast<int>(rng() % static_cast<unsigned>(k.max - k.min + 1));
        std::string text = std::string(k.keyword) + (rng() % 4 ? "(" : " ( ");
        for (int i = 0; i < count; ++i)
            text += (i ? (rng() % 2 ? "," : " , ") : "") + expression(depth + 1);
        return text + ")";
    };
    std::string text = expression(0);
    const size_t at = rng() % text.size();
    switch (rng() % 3) {
    case 0:
        text.erase(at, 1);
        break;
    case 1:
        text[at] = "(),1 x\""[rng() % 7];
        break;
    default:
        text.insert(at, 1, "(),1 x\""[rng() % 7]);
        break;
    }
    return text;
}

TEST(ParseLogic, AgreesWithAPlainReadingOfTheRules) {
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    std::mt19937 rng(99);
    int failures = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = i % 2 ? RandomText(rng) : DamagedText(rng);
        // Mostly from the start; sometimes from inside, with errPos at or before pos.
        int pos = i % 5 ? 0 : static_cast<int>(rng() % (text.size() + 1));
        int errPos = pos ? static_cast<int>(rng() % static_cast<unsigned>(pos + 1)) : 0;
        int refPos = pos;
        int refErrPos = errPos;
        const char* refErr = "untouched";
        std::string refTree;
        const bool refOk = ReferenceParser(text).Expression(refPos, refErrPos, refErr, refTree);

        ParseOutcome r = Parse(text, pos, errPos);
        SCOPED_TRACE("from " + std::to_string(pos) + " with errPos " + std::to_string(errPos) + ": " + text);
        ASSERT_EQ(r.node != nullptr, refOk);
        if (refOk) {
            EXPECT_EQ(Dump(r.node), refTree);
        }
        EXPECT_EQ(r.pos, refPos);
        EXPECT_EQ(r.errPos, refErrPos);
        EXPECT_EQ(r.err, refErr);
        if (!refOk) ++failures;
        delete r.node;
    }
    EXPECT_GT(failures, 5000); // both outcomes are well represented
    EXPECT_LT(failures, 17000);
}

// ---- numbers against the C library's "%f" ----------------------------------------------

// Runs of [0-9.-] read exactly as sscanf("%f") into a float reads them in the C locale:
// the same texts are numbers, with the same float, and the whole run is consumed.
// Returns whether the run is a number.
bool ExpectSameAsScanf(const std::string& run) {
    SCOPED_TRACE(run);
    float expected = 0.0f;
    const bool isNumber = std::sscanf(run.c_str(), "%f", &expected) == 1;
    ParseOutcome r = Parse(run);
    EXPECT_EQ(r.node != nullptr, isNumber);
    if (!isNumber || !r.node) {
        delete r.node;
        return false;
    }
    auto* n = dynamic_cast<CNumber*>(r.node);
    EXPECT_NE(n, nullptr);
    const double want = static_cast<double>(expected);
    if (n) {
        EXPECT_TRUE(n->m_Value == want && std::signbit(n->m_Value) == std::signbit(want))
            << n->m_Value << " vs " << want;
    }
    EXPECT_EQ(r.pos, static_cast<int>(run.size()));
    delete r.node;
    return true;
}

TEST(ParseNumber, AgreesWithScanfOnRandomRuns) {
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    std::mt19937 rng(20240611);
    const char alphabet[] = "0123456789.-";
    int numbers = 0;
    for (int iteration = 0; iteration < 20000; ++iteration) {
        std::string run;
        const int length = 1 + static_cast<int>(rng() % (iteration % 10 == 0 ? 60 : 8));
        for (int i = 0; i < length; ++i) {
            // Digits more often than the two punctuation marks, as in real numbers.
            const unsigned pick = rng() % 16;
            run += pick < 10 ? alphabet[pick] : pick < 13 ? '.' : '-';
        }
        if (ExpectSameAsScanf(run)) ++numbers;
    }
    EXPECT_GT(numbers, 5000); // the sample holds plenty of both kinds
}

// The ends of the float range: too large (infinity), subnormal, too small (zero), and
// the neighbourhood of the largest float.
TEST(ParseNumber, AgreesWithScanfAtTheEndsOfTheRange) {
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    for (int zeros = 35; zeros <= 50; ++zeros) {
        for (const char* sign : {"", "-"}) {
            std::string run(sign);
            run += '1';
            run.append(static_cast<size_t>(zeros), '0');
            EXPECT_TRUE(ExpectSameAsScanf(run));
            for (const char* digits : {"1", "5", "7", "15", "99"})
                EXPECT_TRUE(
                    ExpectSameAsScanf(sign + ("0." + std::string(static_cast<size_t>(zeros), '0') + digits)));
        }
    }
    for (const char* run :
         {"340282346638528859811704183484516925440", "340282356779733661637539395458142568447",
          "340282356779733661637539395458142568448", "340282366920938463463374607431768211456.5",
          "0000000000000000000000000000000000000000000000000000000000001.5-", "-0.0", "-.0"})
        EXPECT_TRUE(ExpectSameAsScanf(run));
}

// The decimal point is always ".", whatever the C locale says.
TEST(ParseNumber, IgnoresTheLocale) {
    CommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << CommaLocale::kMissing;

    ParseOutcome r = Parse("Add(0.5,-1.25)");
    EXPECT_EQ(Dump(r.node), "Add(0.5,-1.25)");
    delete r.node;
    CLogic* tenth = CLogic::ParseLogic("0.1");
    EXPECT_EQ(Dump(tenth), "0.10000000149011612");
    delete tenth;
}

// ---- nesting depth ---------------------------------------------------------------------

std::string Nested(const char* open, int levels, const char* inner, const char* close) {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < levels; ++i)
        text += close;
    return text;
}

int Depth(CLogic* node) {
    int depth = 0;
    while (node && node->GetArg(0)) {
        node = node->GetArg(0);
        ++depth;
    }
    return depth;
}

TEST(ParseLogic, AcceptsTwoHundredLevelsOfNesting) {
    ParseOutcome r = Parse(Nested("Not(", 200, "1", ")"));
    ASSERT_NE(r.node, nullptr);
    EXPECT_EQ(Depth(r.node), 200);
    EXPECT_EQ(r.pos, 200 * 5 + 1);
    delete r.node;
}

TEST(ParseLogic, RefusesDeeperNestingWithItsOwnMessage) {
    ParseOutcome r = Parse(Nested("Not(", 201, "1", ")"));
    EXPECT_EQ(r.node, nullptr);
    EXPECT_EQ(r.err, kTooDeep);
    EXPECT_EQ(r.errPos, 201 * 4); // where the too-deep argument starts
    EXPECT_EQ(r.pos, 0);

    // The limit counts argument lists, not keywords: the arguments of a wide node at the
    // last allowed level are still read.
    ParseOutcome wide = Parse(Nested("Not(", 199, "Add(1,2,3)", ")"));
    EXPECT_NE(wide.node, nullptr);
    delete wide.node;
}

// A hostile text nested as deep as the text limit lets it (up to a million levels) fails at
// once, whatever the keyword: it neither exhausts the stack nor is walked to its end. An
// optional first argument (Controller) must not swallow the failure either.
TEST(ParseLogic, SurvivesAMillionLevels) {
    struct Opening {
        const char* text;
        int errPos; // where the argument list of the 201st level starts
    };
    for (const Opening& open : {Opening{"Not(", 200 * 4 + 4}, Opening{"Controller(", 200 * 11 + 11},
                                Opening{"Add(1,", 200 * 6 + 4}, Opening{" IfElse ( 1 , ", 200 * 14 + 10}}) {
        SCOPED_TRACE(open.text);
        const int kLevels =
            std::min<int>(1000000, (CLogic::kMaxParseText - 1) / static_cast<int>(std::strlen(open.text)));
        std::string text;
        for (int i = 0; i < kLevels; ++i)
            text += open.text;
        ParseOutcome r = Parse(text);
        EXPECT_EQ(r.node, nullptr);
        EXPECT_EQ(r.err, kTooDeep);
        EXPECT_EQ(r.errPos, open.errPos);
        text += "1";
        EXPECT_EQ(CLogic::ParseResponse(text.c_str()), nullptr);
    }
}

// ---- the bounds of one parse ------------------------------------------------------------

// A text of up to kMaxParseText characters is read; a longer one is refused whole, by every
// entry point, with its own message at the first character past the limit.
TEST(ParseLogic, TextLongerThanTheLimitIsRefusedWhole) {
    std::string text = "Add(1,2)";
    text.resize(static_cast<std::size_t>(CLogic::kMaxParseText), ' ');
    ParseOutcome fits = Parse(text);
    ASSERT_NE(fits.node, nullptr);
    EXPECT_EQ(fits.pos, 8);
    delete fits.node;

    text += ' ';
    ParseOutcome r = Parse(text, 3, 1);
    EXPECT_EQ(r.node, nullptr);
    EXPECT_EQ(r.err, kTooLong);
    EXPECT_EQ(r.errPos, CLogic::kMaxParseText);
    EXPECT_EQ(r.pos, 3);
    char buffer[64];
    int pos = 0, errPos = 0;
    EXPECT_EQ(CLogic::ParseLogic(text.c_str(), pos, errPos, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, kTooLong);
    EXPECT_EQ(CLogic::ParseLogic(text.c_str()), nullptr);
    text.back() = '1'; // ParseResponse drops trailing whitespace first; this is none
    EXPECT_EQ(CLogic::ParseResponse(text.c_str()), nullptr);
}

// The node budget (kMaxParseNodes in the entry points, small ones here) counts every node
// the parse makes. The one that would exceed it ends the whole parse with its own message at
// that node's expression; nothing is left behind and no empty argument list takes its place.
TEST(ParseLogic, NodeBudgetEndsTheParseWhereItRunsOut) {
    const struct {
        const char* text;
        int budget;
        int errPos; // -1: the text parses
    } cases[] = {
        {"Add(1,2,3,4)", 5, -1},           {"Add(1,2,3,4)", 4, 0}, // the numbers fit, the Add does not
        {"Add(1,2,3,4,5)", 3, 10},                                 // the fourth number does not
        {"Add(Add(1,2),Add(3,4))", 7, -1}, {"Add(Add(1,2),Add(3,4))", 5, 13}, // the second inner Add
        {"Controller(Add(1,2))", 2, 11},                                      // not taken for Controller()
        {"IfElse(1,\"a\",\"b\")", 2, 13},                                     // literals count too
    };
    for (const auto& c : cases) {
        int pos = 0, errPos = 0;
        CStringA err;
        CLogic* node = tesmar::logic::ParseLogicWithNodeLimit(CStringA(c.text), pos, errPos, err, c.budget);
        if (c.errPos < 0) {
            EXPECT_NE(node, nullptr) << c.text;
            EXPECT_EQ(pos, static_cast<int>(std::strlen(c.text))) << c.text;
        } else {
            EXPECT_EQ(node, nullptr) << c.text;
            EXPECT_EQ(err.str(), kTooManyNodes) << c.text;
            EXPECT_EQ(errPos, c.errPos) << c.text;
            EXPECT_EQ(pos, 0) << c.text;
        }
        delete node;
    }
    // ParseResponse shares one budget among its expressions and their container.
    const char* two = "Add(1,2) Not(0)";
    CLogic* joined = tesmar::logic::ParseResponseWithNodeLimit(two, 6);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->GetCount(), 2);
    delete joined;
    EXPECT_EQ(tesmar::logic::ParseResponseWithNodeLimit(two, 5), nullptr);
    EXPECT_EQ(tesmar::logic::ParseResponseWithNodeLimit(two, 4), nullptr);
    CLogic* single = tesmar::logic::ParseResponseWithNodeLimit("Add(1,2)", 3);
    EXPECT_NE(single, nullptr);
    delete single;
}

// ---- the other entry points ------------------------------------------------------------

TEST(ParseLogic, BufferOverloadCopiesTheMessage) {
    char buffer[64];
    int pos = 0;
    int errPos = 0;
    std::memset(buffer, 'x', sizeof buffer);
    CLogic* node = CLogic::ParseLogic("Add(1,2)", pos, errPos, buffer, sizeof buffer);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(buffer, kKeywordNotFound); // copied on success too
    EXPECT_EQ(pos, 8);
    delete node;

    pos = errPos = 0;
    EXPECT_EQ(CLogic::ParseLogic("Add(1,2", pos, errPos, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, kRightParen);
    EXPECT_EQ(errPos, 7);

    // A short buffer gets what fits and its NUL right after; nothing beyond is written.
    std::memset(buffer, 'x', sizeof buffer);
    pos = errPos = 0;
    EXPECT_EQ(CLogic::ParseLogic("Add 1", pos, errPos, buffer, 5), nullptr);
    EXPECT_STREQ(buffer, "Left");
    EXPECT_EQ(buffer[5], 'x');
    pos = errPos = 0;
    EXPECT_EQ(CLogic::ParseLogic("Add 1", pos, errPos, buffer, 1), nullptr);
    EXPECT_STREQ(buffer, "");

    pos = errPos = 0;
    EXPECT_EQ(CLogic::ParseLogic("Add 1", pos, errPos, nullptr, 10), nullptr);
    EXPECT_EQ(errPos, 4);
    pos = errPos = 0;
    EXPECT_EQ(CLogic::ParseLogic(nullptr, pos, errPos, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, kKeywordNotFound);
}

TEST(ParseLogic, PlainOverload) {
    CLogic* node = CLogic::ParseLogic("  IfElse(Over(Input(3),0.5),\"on\",\"off\") trailing");
    EXPECT_EQ(Dump(node), "IfElse(Over(Input(3),0.5),\"on\",\"off\")");
    delete node;
    EXPECT_EQ(CLogic::ParseLogic("IfElse(1,2)"), nullptr);
    EXPECT_EQ(CLogic::ParseLogic(static_cast<const char*>(nullptr)), nullptr);
}

// Failed attempts that had read arguments (nested too) leave nothing behind; the leak
// checker of the sanitizer build watches these.
TEST(ParseLogic, FailedAttemptsReleaseTheirArguments) {
    for (const char* text :
         {"Add(1,2,3,Not(4),\"x\",Add(5,6)", "IfElse(Add(1,2),Not(0),Add(1)",
          "GraphicEQ(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,"
          "29,30,31,32,33,34,35,36)",
          "Controller(Add(1,2),Not(Add(3,4)),5)"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CLogic::ParseLogic(text), nullptr);
    }
}

// ---- ParseResponse ---------------------------------------------------------------------

TEST(ParseResponse, JoinsSeveralExpressionsInAContainer) {
    CLogic* all = CLogic::ParseResponse("Add(1,2) Not(0)\r\n");
    ASSERT_NE(all, nullptr);
    EXPECT_STREQ(all->GetTypeName(), "Logic");
    EXPECT_EQ(all->GetCount(), 2);
    EXPECT_EQ(all->GetArgs(), 0);
    EXPECT_EQ(Dump(all), "Logic{Add(1,2);Not(0)}");
    delete all;

    CLogic* three = CLogic::ParseResponse(" 1 \"two\"\r\n\tAdd(3,4)\t ");
    EXPECT_EQ(Dump(three), "Logic{1;\"two\";Add(3,4)}");
    delete three;
}

TEST(ParseResponse, OneExpressionIsReturnedItself) {
    CLogic* one = CLogic::ParseResponse("Add(1,2)");
    EXPECT_EQ(Dump(one), "Add(1,2)");
    delete one;
    CLogic* padded = CLogic::ParseResponse("\r\n Add(1,2) \t\r\n");
    EXPECT_EQ(Dump(padded), "Add(1,2)");
    delete padded;
}

TEST(ParseResponse, FailsUnlessTheWholeTextIsRead) {
    for (const char* text : {"Add(1,2) )", "", " \t\r\n ", "Add(1,2) Not(", "Add(1,2) Not(0) x", "\"open"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CLogic::ParseResponse(text), nullptr);
    }
    EXPECT_EQ(CLogic::ParseResponse(nullptr), nullptr);
}

// ---- ConvertNewLine --------------------------------------------------------------------

struct NewLineCase {
    const char* in;
    int toEscape;
    const char* out;
};

const NewLineCase kNewLine[] = {
    {"Add( 1,\r\n2 )", 1, "Add( 1,\\n2 )"},
    {"Add( 1,\\n2 )", 0, "Add( 1,\r\n2 )"},
    {"\r\n\r\n", 1, "\\n\\n"},
    {"\\n\\n", 0, "\r\n\r\n"},
    {"", 1, ""},
    {"", 0, ""},
    {"\r", 1, "\r"},
    {"\\", 0, "\\"},
    {"a\rb\nc\n\r", 1, "a\rb\nc\n\r"}, // lone CR and LF stay
    {"\r\r\n", 1, "\r\\n"},
    {"\\\r\n", 1, "\\\\n"}, // backslash, backslash, n
    {"\\\\n", 0, "\\\r\n"},
    {"\\n\r\n", 1, "\\n\\n"},
    {"\r\n\\n", 0, "\r\n\r\n"},
};

TEST(ConvertNewLine, ConvertsBothWaysInPlace) {
    for (const NewLineCase& c : kNewLine) {
        CStringA text(c.in);
        CLogic::ConvertNewLine(text, c.toEscape);
        EXPECT_EQ(text.str(), c.out) << "case " << (&c - kNewLine);
        EXPECT_EQ(text.GetLength(), static_cast<int>(std::strlen(c.in)));
    }
}

TEST(ConvertNewLine, MarksBetweenTokensReadBackAfterConversion) {
    CStringA text("Add( 1,\\n2 )");
    EXPECT_EQ(CLogic::ParseLogic(text.GetString()), nullptr); // the mark is not whitespace
    CLogic::ConvertNewLine(text, 0);
    CLogic* node = CLogic::ParseLogic(text.GetString());
    EXPECT_EQ(Dump(node), "Add(1,2)");
    delete node;
}

} // namespace
