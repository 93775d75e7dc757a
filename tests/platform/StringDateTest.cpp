/*
 * Runs the string classes and the date conversion over tables of inputs and expected results. Text
 * goes both ways between UTF-8 and UTF-16, and malformed input has to decode to U+FFFD instead of
 * failing. Dates are day counts from 30 December 1899 with the time of day as a fraction, and
 * impossible calendar fields are refused through the return value. The tests share no state.
 */
#include <tesmar/platform/OleDateTime.h>
#include <tesmar/platform/String.h>

#include <gtest/gtest.h>

#include <string>

TEST(Strings, Utf8AndUtf16ConvertBothWays) {
    struct Case {
        const char* utf8;
        std::u16string utf16;
    };
    // The literals are split after an escape because \x swallows every hex digit that follows:
    // "\x9Fe" would be one escape, not a byte and an 'e'.
    const Case cases[] = {
        {"", u""},
        {"Mix", u"Mix"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         u"Gr\u00FC\u00DFe"},                // two-byte sequences
        {"\xE2\x82\xAC 5", u"\u20AC 5"},     // three bytes
        {"\xF0\x9F\x8E\x9B", u"\U0001F39B"}, // four bytes: a surrogate pair
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CStringW::FromUtf8(c.utf8).str(), c.utf16) << c.utf8;
        EXPECT_EQ(CStringW(c.utf16).ToUtf8(), c.utf8) << c.utf8;
    }
}

TEST(Strings, MalformedTextBecomesReplacementCharacters) {
    struct Case {
        const char* utf8;
        std::u16string utf16;
    };
    // The number of replacements is part of the rule: F4 90 80 80 gives one U+FFFD, not four.
    const Case cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},                   // a byte that starts nothing
        {"\xC3", u"\uFFFD"},             // cut before its continuation
        {"\xC0\xAF", u"\uFFFD"},         // overlong form of '/'
        {"\xED\xA0\x80", u"\uFFFD"},     // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD"}, // beyond U+10FFFF
        {"\xE2\x82"
         "x",
         u"\uFFFDx"}, // the character after a cut sequence survives
    };
    for (const Case& c : cases)
        EXPECT_EQ(CStringW::FromUtf8(c.utf8).str(), c.utf16);
    // A lone surrogate in UTF-16 leaves as U+FFFD.
    EXPECT_EQ(CStringW(std::u16string(1, u'\xD800')).ToUtf8(), "\xEF\xBF\xBD");
}

TEST(Strings, EditingAndComparison) {
    CStringA a("Gain");
    a += " 2";
    EXPECT_EQ(a, "Gain 2");
    EXPECT_EQ(a.GetLength(), 6);
    EXPECT_EQ(a[10], '\0'); // outside the text reads as the terminator
    EXPECT_EQ(a.CompareNoCase("GAIN 2"), 0);
    EXPECT_LT(a.CompareNoCase("gain 3"), 0);
    EXPECT_EQ(a.Left(4), "Gain");
    EXPECT_EQ(a.Mid(5), "2");
    EXPECT_EQ(a.Right(1), "2");
    EXPECT_EQ(a.Find("in"), 2);
    EXPECT_EQ(a.Find('x'), -1);
    CStringA r("a%b%c");
    // Inserted text must not be searched again, since "%%" itself contains "%".
    EXPECT_EQ(r.Replace("%", "%%"), 2);
    EXPECT_EQ(r, "a%%b%%c");
    CStringW w(u"mix");
    EXPECT_EQ(w.CompareNoCase(CStringW(u"MIX")), 0);
    w.SetAt(5, u'x'); // out of range: nothing happens
    EXPECT_EQ(w, u"mix");
}

TEST(OleDate, CalendarDatesAndCurrentTime) {
    struct Case {
        int y, mo, d, h, mi, s;
        double want;
    };
    // 29 December 1899 is day -1, and 06:00 adds a quarter to the magnitude, giving -1.25 rather
    // than -0.75.
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0.0},    {1900, 1, 1, 0, 0, 0, 2.0},     {2000, 1, 1, 12, 0, 0, 36526.5},
        {1970, 1, 1, 6, 0, 0, 25569.25}, {1899, 12, 29, 6, 0, 0, -1.25}, // before the epoch the fraction
                                                                         // counts up
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so an output left unwritten cannot pass as the 0.0 of
        // the first row.
        double date = 99;
        ASSERT_TRUE(COleDateTime::ToOleDate(c.y, c.mo, c.d, c.h, c.mi, c.s, date));
        EXPECT_DOUBLE_EQ(date, c.want) << c.y << "-" << c.mo << "-" << c.d;
    }
    double date = 0;
    EXPECT_FALSE(COleDateTime::ToOleDate(2023, 2, 29, 0, 0, 0, date));
    EXPECT_TRUE(COleDateTime::ToOleDate(2024, 2, 29, 0, 0, 0, date));
    EXPECT_FALSE(COleDateTime::ToOleDate(2024, 13, 1, 0, 0, 0, date));
    EXPECT_FALSE(COleDateTime::ToOleDate(2024, 1, 1, 24, 0, 0, date));

    const COleDateTime now = COleDateTime::GetCurrentTime();
    EXPECT_EQ(now.GetStatus(), COleDateTime::valid);
    EXPECT_GT(now.m_dt, 46000.0); // after 2025
}
