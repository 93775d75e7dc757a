// Reparseable text: what it prints reads back to the same tree, and printing that tree again
// gives the same text; trees that no text reads back to are refused with a reason.
#include "TreeText.h"
#include "support/LogicTree.h"

#include <tesmar/logic/KeywordReference.h>
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/logic/ParseDiagnosis.h>
#include <tesmar/logic/ReparseableText.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace tesmar::logic;
using tree_text::Dump;

namespace {

std::unique_ptr<CLogic> Parse(const std::string& text) {
    ParseFailure failure;
    std::unique_ptr<CLogic> tree(ParseWholeText(text, failure));
    EXPECT_TRUE(tree) << text << ": " << failure.message << " at " << failure.position;
    return tree;
}

void ExpectRoundTrip(const std::string& text) {
    SCOPED_TRACE(text);
    auto tree = Parse(text);
    if (!tree) return;
    std::string printed;
    ASSERT_TRUE(PrintReparseable(*tree, printed)) << printed;
    auto again = Parse(printed);
    if (!again) return;
    EXPECT_EQ(Dump(again.get()), Dump(tree.get())) << printed;
    std::string twice;
    ASSERT_TRUE(PrintReparseable(*again, twice));
    EXPECT_EQ(twice, printed);
}

} // namespace

TEST(ReparseableText, LiteralsAndNumbersReadBackExactly) {
    const std::vector<std::string>
        texts =
            {
                "LogControl(5,20,\"x\")",
                "Format(\"%s, (Hz)\", 1000)",        // punctuation of the language inside a literal
                "Format(\"a\\nb \\x41\", \"\")",     // escapes and an empty literal stay as written
                "Add(0.1, 0.0000002, -0.25, 1.5.5)", // digits beyond six decimals, a run read in part
                "Add(-0, 3000000000, 123456789)",    // negative zero, beyond int, not a float
                "Add(1000000000000000000000000000000000000000000, "
                "-99999999999999999999999999999999999999999)", // infinities
                "Parametric(1000, 6, 2, Color(255, 0, 0), \"band 1\")",
                "GraphicEQ(31, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, "
                "21, 22, 23, "
                "24, 25, 26, 27, 28, 29, 30, 1)", // longer than a printed line: no break marks
                "Output()",
                "Add(1,2) Not(0)\r\nFormat(\"z\", 1)", // a sequence
            };
    for (const std::string& t : texts)
        ExpectRoundTrip(t);
}

TEST(ReparseableText, EveryReferenceExampleRoundTrips) {
    for (int i = 0; i < KeywordReferenceCount(); ++i)
        ExpectRoundTrip(KeywordReferenceAt(i)->example);
}

TEST(ReparseableText, KeepsTheLayoutOfTheLibrarysPrinterOnOneLine) {
    auto tree = Parse("add( 1 , LogControl(5,20,\"x\"))");
    std::string printed;
    ASSERT_TRUE(PrintReparseable(*tree, printed));
    EXPECT_EQ(printed, "Add( 1, LogControl( 5, 20, \"x\" ) )");
}

TEST(ReparseableText, RefusesTreesNoTextReadsBackTo) {
    using testsupport::Lit;
    using testsupport::N;
    using testsupport::Num;
    struct Case {
        CLogic* tree;
        const char* reason;
    };
    CLogic* gap = N("Add");
    gap->SetArg(0, Num(1));
    gap->SetArg(2, Num(2));
    auto* nested = new CLogic;
    nested->AddTail(Num(1));
    nested->AddTail(Num(2));
    const Case cases[] = {
        {N("Add", {Num(1), Num(std::numeric_limits<double>::quiet_NaN())}), "NaN"},
        {N("Format", {Lit("say \"hi\"")}), "double quote"},
        {gap, "gap"},
        {N("Add", {Num(1)}), "fewer than it needs"},
        {N("Add", {Num(1), nested}), "sequence"},
        {new CLogic, "empty sequence"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CLogic> tree(c.tree);
        std::string out;
        EXPECT_FALSE(PrintReparseable(*tree, out));
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    }
}
