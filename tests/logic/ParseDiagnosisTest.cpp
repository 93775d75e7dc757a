// Parse failures explained: the parser's own failure for a text, then where it is in lines and
// columns and what the hint says about it.
#include <tesmar/logic/KeywordReference.h>
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/logic/ParseDiagnosis.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace tesmar::logic;

namespace {

struct Case {
    const char* text;
    const char* message; // the parser's
    int position;
    int line, column;
    const char* hint;    // a part of the hint
    const char* keyword; // the keyword the hint is about, or ""
    const char* nearest; // the first nearest keyword, or ""
};

const Case kCases[] = {
    {"Add(1,Foo(2))", "Keyword or numeric not found", 6, 1, 7, "unknown keyword 'Foo'", "Add", ""},
    {"Paramtric(1000, 6, 2)", "Keyword or numeric not found", 0, 1, 1, "nearest: Parametric", "",
     "Parametric"},
    {"Add(1,\n  Mul(2, 3))", "Keyword or numeric not found", 9, 2, 3, "unknown keyword 'Mul'", "Add",
     "Multiply"},
    {"add(1)", "Comma not found", 5, 1, 6, "Add takes 2 to 32 arguments, separated by commas", "Add", ""},
    {"Not(1,2)", "Right parenthesis not found", 5, 1, 6, "Not takes 1 argument; a ) belongs after", "Not",
     ""},
    {"Add(1,2", "Right parenthesis not found", 7, 1, 8, "argument list of Add is not closed", "Add", ""},
    {"Add 1,2)", "Left parenthesis not found", 4, 1, 5, "Add is followed by its arguments in parentheses",
     "Add", ""},
    {"Highpassx(1,2,3,4,5)", "Left parenthesis not found", 8, 1, 9, "unknown keyword 'Highpassx'", "",
     "Highpass"},
    {"Add(1,)", "Keyword or numeric not found", 6, 1, 7, "an argument of Add is expected here", "Add", ""},
    {"Add(1,", "Keyword or numeric not found", 6, 1, 7, "the text ends where an argument of Add", "Add", ""},
    {"  \r\n", "Keyword or numeric not found", 4, 2, 1, "the text is empty", "", ""},
    {"Add(1,\"open)", "Keyword or numeric not found", 6, 1, 7, "quoted text is not closed", "Add", ""},
    // A line break of carriage return and line feed is one break; a UTF-8 sequence one column.
    {"Format(\"\xC3\xA9\xC3\xA9\",\r\n Foo)", "Keyword or numeric not found", 17, 2, 2,
     "unknown keyword 'Foo'", "Format", ""},
    // A whole expression followed by text that is none.
    {"Add(1,2) )", "Keyword or numeric not found", 9, 1, 10, "is expected here", "", ""},
};

} // namespace

TEST(ParseDiagnosis, ExplainsWhereAndWhatForEachKindOfFailure) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        ParseFailure failure;
        std::unique_ptr<CLogic> tree(ParseWholeText(c.text, failure));
        ASSERT_EQ(tree, nullptr);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(failure.position, c.position);
        const ParseDiagnosis d = DiagnoseParseFailure(c.text, failure);
        EXPECT_EQ(d.at.line, c.line);
        EXPECT_EQ(d.at.column, c.column);
        EXPECT_NE(d.hint.find(c.hint), std::string::npos) << d.hint;
        EXPECT_STREQ(d.keyword ? d.keyword->keyword : "", c.keyword);
        EXPECT_EQ(d.nearest.empty() ? std::string() : d.nearest.front(), c.nearest);
    }
}

TEST(ParseDiagnosis, CountsTheArgumentsGivenInTheListThatFailed) {
    ParseFailure failure;
    std::unique_ptr<CLogic> tree(ParseWholeText("Parametric(1000, Add(1, 2), 2, 1, \"a\", 7)", failure));
    ASSERT_EQ(tree, nullptr);
    const ParseDiagnosis d = DiagnoseParseFailure("Parametric(1000, Add(1, 2), 2, 1, \"a\", 7)", failure);
    ASSERT_NE(d.keyword, nullptr);
    EXPECT_STREQ(d.keyword->keyword, "Parametric");
    EXPECT_EQ(d.argumentsGiven, 5); // the nested list and the literal count once each
    EXPECT_NE(d.hint.find("3 to 5 arguments"), std::string::npos) << d.hint;
}

TEST(ParseDiagnosis, LineAndColumnHoldTheOffsetToTheText) {
    EXPECT_EQ(LineAndColumn("abc", -4).column, 1);
    EXPECT_EQ(LineAndColumn("abc", 99).column, 4);
    EXPECT_EQ(LineAndColumn("a\rb", 2).line, 2); // a lone carriage return ends a line too
    EXPECT_EQ(LineAndColumn("a\r\nb", 3).line, 2);
    EXPECT_EQ(LineAndColumn("a\r\nb", 2).line, 1); // between the two halves of one break
}

TEST(ParseDiagnosis, ParseWholeTextReadsSequencesAndTheWholeLength) {
    ParseFailure failure;
    std::unique_ptr<CLogic> one(ParseWholeText("  Add(1,2)\n", failure));
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(one->GetTypeName(), "Add");
    std::unique_ptr<CLogic> two(ParseWholeText("Add(1,2) Not(0)\n", failure));
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(two->GetTypeName(), "Logic");
    EXPECT_EQ(two->GetCount(), 2);
    // The parser's C entry points stop at a NUL; this does not take what follows for the end.
    const std::string withNul("Add(1,2)\0Foo", 12);
    std::unique_ptr<CLogic> cut(ParseWholeText(withNul, failure));
    EXPECT_EQ(cut, nullptr);
    EXPECT_EQ(failure.position, 8);
}

TEST(ParseDiagnosis, NearestKeywordsPreferCloseSpellingsThenPrefixes) {
    EXPECT_EQ(NearestKeywords("lowpas").front(), "Lowpass");
    EXPECT_EQ(NearestKeywords("SendN0").front(), "SendNO");  // a zero for the letter O
    EXPECT_EQ(NearestKeywords("Log").front(), "LogControl"); // prefixes, in the parser's order
    EXPECT_TRUE(NearestKeywords("Zebra").empty());
    EXPECT_TRUE(NearestKeywords("").empty());
    EXPECT_LE(NearestKeywords("Lo", 2).size(), 2u);
}

TEST(ParseDiagnosis, ArgumentCountTextCoversEveryShape) {
    EXPECT_EQ(ArgumentCountText(*FindKeywordReference("Output")), "no arguments");
    EXPECT_EQ(ArgumentCountText(*FindKeywordReference("Not")), "1 argument");
    EXPECT_EQ(ArgumentCountText(*FindKeywordReference("SendStereo")), "4 arguments");
    EXPECT_EQ(ArgumentCountText(*FindKeywordReference("Controller")), "up to 2 arguments");
    EXPECT_EQ(ArgumentCountText(*FindKeywordReference("Add")), "2 to 32 arguments");
}
