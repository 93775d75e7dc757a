// The logic printer: the canonical layout, number formatting, line breaking at 130
// characters, sequence containers, and the round trip through the parser.
#include "KeywordArity.h"
#include "TreeText.h"
#include "support/CommaLocale.h"
#include "support/LogicTree.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

using testsupport::Lit;
using testsupport::N;
using testsupport::Num;
using tree_text::Dump;

namespace {

std::string Print(CLogic* node, const char* before = "") {
    CStringA text(before);
    node->PrintLogic(text);
    delete node;
    return text.str();
}

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(PrintLogic, WritesTheCanonicalLayout) {
    EXPECT_EQ(Print(N("Add", {Num(1), Num(2)})), "Add( 1, 2 )");
    EXPECT_EQ(Print(N("Add", {N("Multiply", {Num(1), Num(2)}), Num(2)})), "Add( Multiply( 1, 2 ), 2 )");
    EXPECT_EQ(Print(N("Output", {})), "Output(  )");
    EXPECT_EQ(Print(N("Controller", {})), "Controller(  )");
    EXPECT_EQ(Print(N("Controller", {Num(1)})), "Controller( 1 )");
    EXPECT_EQ(Print(N("CDHorn", {Num(1), Num(2)})), "CDHorn( 1, 2 )");
    EXPECT_EQ(Print(N("Format", {Lit("%s dB"), N("Input", {Num(3)})})), "Format( %s dB, Input( 3 ) )");
    EXPECT_EQ(Print(Lit("abc")), "abc"); // no quotes
    EXPECT_EQ(Print(Lit("")), "");
}

// A number or literal root extends the text it is given; any other node replaces it.
TEST(PrintLogic, NumbersAndLiteralsAppendOthersReplace) {
    EXPECT_EQ(Print(Num(5), "x="), "x=5");
    EXPECT_EQ(Print(Lit("abc"), "say "), "say abc");
    EXPECT_EQ(Print(N("Not", {Num(0)}), "old text"), "Not( 0 )");
    EXPECT_EQ(Print(N("Not", {Lit("b")}), "a"), "Not( b )"); // arguments start empty
}

struct NumberCase {
    double value;
    const char* text;
};

const NumberCase kNumbers[] = {
    {5.0, "5"},
    {-3.0, "-3"},
    {0.0, "0"},
    {-0.0, "0"},
    {0.5, "0.5"},
    {0.1, "0.1"},
    {1.0 / 3.0, "0.333333"},
    {-2.25, "-2.25"},
    {0.0000002, "0."}, // all six decimals zero: the point stays
    {-0.0000002, "-0."},
    {0.0000005, "0."}, // its float lies just below half a millionth
    {0.0000006, "0.000001"},
    {123.456, "123.456001"}, // the float nearest to the value is what prints
    {2147483647.0, "2147483647"},
    {-2147483648.0, "-2147483648"},
    {2147483648.0, "2147483648."}, // beyond the int range: the "%f" path
    {-2147483649.0, "-2147483648."},
    {1e10, "10000000000."},
    {1e30, "1000000015047466219876688855040."},
    {3.4028235e38, "340282346638528859811704183484516925440."}, // rounds down to the largest float
    {3.5e38, "inf"},                                            // rounds up past it
    {-1e300, "-inf"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
};

TEST(PrintLogic, FormatsNumbers) {
    for (const NumberCase& c : kNumbers) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Print(Num(c.value)), c.text);
    }
}

// "%f" of the float, digit for digit, for values all over the float range.
TEST(PrintLogic, FormatsNonWholeNumbersAsPrintfDoes) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> exponent(-8.0, 12.0);
    for (int i = 0; i < 5000; ++i) {
        double v = std::pow(10.0, exponent(rng)) * (rng() % 2 ? 1 : -1);
        if (v == std::trunc(v) && std::fabs(v) < 2147483648.0) continue; // whole: the %d path
        char expected[128];
        std::snprintf(expected, sizeof expected, "%f", static_cast<double>(static_cast<float>(v)));
        std::string want = expected;
        while (want.back() == '0')
            want.pop_back();
        EXPECT_EQ(Print(Num(v)), want) << v;
    }
}

TEST(PrintLogic, IgnoresTheLocale) {
    CommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << CommaLocale::kMissing;

    EXPECT_EQ(Print(N("Add", {Num(0.5), Num(-1.0 / 3.0)})), "Add( 0.5, -0.333333 )");
    EXPECT_EQ(Print(Num(3e9)), "3000000000.");
}

// ---- line breaking ---------------------------------------------------------------------

// Arguments go on while the line stays within 130 characters; the ", " before the first
// argument that would pass it stays at the end of the earlier line, and a break is the
// two characters backslash and n.
TEST(PrintLogic, BreaksLongArgumentListsAt130Characters) {
    CLogic* eq = N("GraphicEQ");
    eq->SetArg(0, Num(12345));
    for (int i = 1; i < 35; ++i)
        eq->SetArg(i, Num(1234));
    // "GraphicEQ( 12345" is 16 characters, every further argument 6 more: after 19 of
    // them ", 1234" ends at exactly 130, which still fits; the 20th does not.
    const std::string first = "GraphicEQ( 12345" + Repeat(", 1234", 19) + ", ";
    const std::string second = "1234" + Repeat(", 1234", 14) + " )";
    EXPECT_EQ(Print(eq), first + "\\n" + second);
}

TEST(PrintLogic, BreaksAGraphicEqOfThirtyFiveBandsIntoLines) {
    CLogic* eq = N("GraphicEQ");
    eq->SetArg(0, Num(31));
    for (int i = 1; i < 34; ++i)
        eq->SetArg(i, N("LinearControl", {Num(99 + i), Num(-12), Num(12.5)}));
    eq->SetArg(34, Num(8000));
    CStringA text;
    eq->PrintLogic(text);

    // No line is longer than 130 characters plus the ", " that ends it, and the lines put
    // together give back the unbroken text.
    std::string whole;
    std::string rest = text.str();
    int lines = 0;
    for (size_t cut; (cut = rest.find("\\n")) != std::string::npos; rest.erase(0, cut + 2)) {
        EXPECT_LE(cut, 132U);
        EXPECT_EQ(rest.substr(cut - 2, 2), ", ");
        whole += rest.substr(0, cut);
        ++lines;
    }
    whole += rest;
    EXPECT_GE(lines, 7);
    std::string expected = "GraphicEQ( 31";
    for (int i = 1; i < 34; ++i)
        expected += ", LinearControl( " + std::to_string(99 + i) + ", -12, 12.5 )";
    EXPECT_EQ(whole, expected + ", 8000 )");

    // What the host does with it: marks to line breaks, and back into the same tree.
    CLogic::ConvertNewLine(text, 0);
    CLogic* back = CLogic::ParseLogic(text.GetString());
    EXPECT_EQ(Dump(back), Dump(eq));
    delete back;
    delete eq;
}

// An argument longer than a line is never split; the line that it starts breaks again at
// the next slot, filled or empty.
TEST(PrintLogic, LongArgumentsBreakAroundThemselves) {
    const std::string longText(140, 'x');
    EXPECT_EQ(Print(N("Not", {Lit(longText.c_str())})), "Not( \\n" + longText + " )");
    EXPECT_EQ(Print(N("Add", {Lit(longText.c_str()), Num(1)})), "Add( \\n" + longText + ", \\n1 )");
    EXPECT_EQ(Print(N("Format", {Lit(longText.c_str())})), "Format( \\n" + longText + "\\n )");
}

// ---- sequence containers ---------------------------------------------------------------

TEST(PrintLogic, JoinsTheItemsOfAContainerWithBreakMarks) {
    auto* container = new CLogic;
    container->AddTail(N("Add", {Num(1), Num(2)}));
    container->AddTail(N("Not", {Num(0)}));
    container->SetArg(0, Num(9)); // a container's own slots are not printed
    EXPECT_EQ(Print(container, "old"), "Add( 1, 2 )\\nNot( 0 )");

    auto* one = new CLogic;
    one->AddTail(Num(7));
    EXPECT_EQ(Print(one), "7");

    CLogic* read = CLogic::ParseResponse("Add(1,2) Not(0) 0.5");
    CStringA text;
    read->PrintLogic(text);
    EXPECT_EQ(text.str(), "Add( 1, 2 )\\nNot( 0 )\\n0.5");
    CLogic::ConvertNewLine(text, 0);
    CLogic* again = CLogic::ParseResponse(text.GetString());
    EXPECT_EQ(Dump(again), Dump(read));
    delete again;
    delete read;
}

TEST(PrintLogic, APlainNodeWithoutItemsPrintsItsKeyword) {
    auto* empty = new CLogic; // 35 empty slots
    EXPECT_EQ(Print(empty), "Logic(  )");
}

// ---- round trip ------------------------------------------------------------------------

// Numbers that print without loss: whole values (also beyond the int range, as floats
// hold them), and floats nearest to decimals of at most six places.
double RandomNumber(std::mt19937& rng) {
    switch (rng() % 5) {
    case 0:
        return static_cast<double>(static_cast<int>(rng() % 200001) - 100000);
    case 1:
        return static_cast<double>(static_cast<float>(static_cast<double>(rng() % 1000 + 1) * 1e9));
    default: {
        const int places = 1 + static_cast<int>(rng() % 6);
        std::string text = std::to_string(static_cast<int>(rng() % 2000001) - 1000000);
        while (static_cast<int>(text.size()) <= places + (text[0] == '-' ? 1 : 0))
            text.insert(text[0] == '-' ? 1 : 0, "0");
        text.insert(text.size() - static_cast<size_t>(places), ".");
        float f = 0.0f;
        std::from_chars(text.data(), text.data() + text.size(), f);
        return f == 0.0f ? 0.0 : static_cast<double>(f); // no -0: it prints as 0
    }
    }
}

CLogic* RandomTree(std::mt19937& rng, int depth) {
    // Leaves grow likelier with depth, so trees stay in the hundreds of nodes.
    if (depth > 0 && static_cast<int>(rng() % 10) < 3 + 2 * depth) return Num(RandomNumber(rng));
    const KeywordArity& k = kKeywordArity[rng() % (sizeof kKeywordArity / sizeof kKeywordArity[0])];
    const int count = k.min + static_cast<int>(rng() % static_cast<unsigned>(k.max - k.min + 1));
    CLogic* node = N(k.keyword);
    for (int i = 0; i < count; ++i)
        node->SetArg(i, RandomTree(rng, depth + 1));
    return node;
}

// Same class, same number in every leaf, same arguments in the same slots.
bool SameTree(CLogic* a, CLogic* b, std::string& why) {
    if (!a || !b) {
        why = "missing node";
        return a == b;
    }
    if (std::string(a->GetTypeName()) != b->GetTypeName()) {
        why = std::string(a->GetTypeName()) + " vs " + b->GetTypeName();
        return false;
    }
    auto* na = dynamic_cast<CNumber*>(a);
    auto* nb = dynamic_cast<CNumber*>(b);
    if (na || nb) {
        if (na && nb && na->m_Value == nb->m_Value) return true;
        why =
            "number " + std::to_string(na ? na->m_Value : 0) + " vs " + std::to_string(nb ? nb->m_Value : 0);
        return false;
    }
    if (a->GetArgs() != b->GetArgs()) {
        why = std::string(a->GetTypeName()) + " arity";
        return false;
    }
    for (int i = 0; i < CLogic::kArgSlots; ++i)
        if (!SameTree(a->m_Arg[i], b->m_Arg[i], why)) return false;
    return true;
}

TEST(PrintLogic, RandomTreesReadBackEqual) {
    std::mt19937 rng(1234567);
    int breaks = 0;
    for (int i = 0; i < 3000; ++i) {
        CLogic* tree = RandomTree(rng, 0);
        CStringA text;
        tree->PrintLogic(text);
        if (text.Find("\\n") >= 0) ++breaks;
        CLogic::ConvertNewLine(text, 0);
        int pos = 0;
        int errPos = 0;
        CStringA err;
        CLogic* back = CLogic::ParseLogic(text, pos, errPos, err);
        std::string why;
        EXPECT_TRUE(SameTree(tree, back, why)) << "tree " << i << ": " << why << "\n"
                                               << text.str() << "\n"
                                               << err.str() << " at " << errPos;
        EXPECT_EQ(pos, text.GetLength());
        delete back;
        delete tree;
    }
    EXPECT_GT(breaks, 300); // line breaks are exercised, not just short trees
}

// Several trees in a container print as one text that ParseResponse reads back.
TEST(PrintLogic, RandomContainersReadBackEqual) {
    std::mt19937 rng(42);
    for (int i = 0; i < 300; ++i) {
        auto* container = new CLogic;
        const int items = 2 + static_cast<int>(rng() % 4);
        for (int j = 0; j < items; ++j)
            container->AddTail(RandomTree(rng, 0));
        CStringA text;
        container->PrintLogic(text);
        CLogic::ConvertNewLine(text, 0);
        CLogic* back = CLogic::ParseResponse(text.GetString());
        ASSERT_NE(back, nullptr) << text.str();
        ASSERT_EQ(back->GetCount(), items);
        CMyNode* p = container->GetHeadPosition();
        CMyNode* q = back->GetHeadPosition();
        for (; p && q; p = p->m_Next, q = q->m_Next) {
            std::string why;
            EXPECT_TRUE(SameTree(static_cast<CLogic*>(p->m_Item), static_cast<CLogic*>(q->m_Item), why))
                << why;
        }
        delete back;
        delete container;
    }
}

} // namespace
