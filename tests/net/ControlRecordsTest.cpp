// Hardware labels and their fallbacks, the number space of a description, and dotted addresses.
#include <tesmar/net/ControlProtocol.h>
#include <tesmar/net/ControlRecords.h>

#include <gtest/gtest.h>

#include <string>

using namespace tesmar::net;

namespace {

// The probes lie below, inside and above the ranges of named codes, so a label added for one of
// these codes must also be taken out of this list.
TEST(HardwareNames, FallbacksAreExact) {
    for (int code : {-1, 0, 11, 30, 31, 32, 34, 100, 255, 256})
        EXPECT_STREQ(HardwareFamilyName(code), "Unknown Family") << code;
    for (int code : {-5, 0, 13, 52, 70, 77, 160, 255, 1000})
        EXPECT_STREQ(HardwareTypeName(code), "Unknown hardware") << code;
    // Code 31 has a label of its own that differs from the fallback in its capital H, and the
    // comparison is case-sensitive.
    EXPECT_STREQ(HardwareTypeName(31), "Unknown Hardware");
}

TEST(HardwareNames, EveryNamedCodeHasItsOwnLabel) {
    EXPECT_STREQ(HardwareFamilyName(HARDWARE_FAMILY_CONTROL_SOFTWARE), "Control Software");
    EXPECT_STREQ(HardwareTypeName(HARDWARE_TYPE_PC), "PC");
    // The skipped codes are the ones inside 1 to 33 that the fallback test expects to be unknown;
    // the second loop does the same for 1 to 159, where 31 is left out for its own spelling.
    for (int code = 1; code <= 33; ++code) {
        if (code == 11 || (code >= 30 && code <= 32)) continue;
        const std::string name = HardwareFamilyName(code);
        EXPECT_FALSE(name.empty()) << code;
        EXPECT_EQ(name.find("Unknown"), std::string::npos) << code;
    }
    for (int code = 1; code <= 159; ++code) {
        if (code == 13 || code == 31 || code == 52 || code == 70 || code == 77) continue;
        const std::string name = HardwareTypeName(code);
        EXPECT_FALSE(name.empty()) << code;
        EXPECT_EQ(name.find("Unknown"), std::string::npos) << code;
    }
}

TEST(Description, NumberSpaceOnlyInLocalMode) {
    // The empty braces zero the record, so the mode is not local at first and the stored 4 must be
    // ignored in favour of -1.
    structControlDescriptionData d{};
    d.numberSpace = 4;
    EXPECT_EQ(DescriptionNumberSpace(&d), -1);
    d.controllerMode = CONTROLLER_MODE_LOCAL;
    EXPECT_EQ(DescriptionNumberSpace(&d), 4);
    EXPECT_EQ(DescriptionNumberSpace(nullptr), -1);
}

TEST(IPv4, FormatsOctetsFromTheTopByte) {
    EXPECT_EQ(FormatIPv4(0xC0A80105).ToUtf8(), "192.168.1.5");
    EXPECT_EQ(FormatIPv4(0).ToUtf8(), "0.0.0.0");
    EXPECT_EQ(FormatIPv4(0xFFFFFFFF).ToUtf8(), "255.255.255.255");
    EXPECT_EQ(FormatIPv4(0x0A00640A).ToUtf8(), "10.0.100.10");
}

TEST(IPv4, ParsesFourOctetsOrGivesZero) {
    struct Case {
        const char* text;
        std::uint32_t address;
    };
    const Case cases[] = {
        {"192.168.1.5", 0xC0A80105},
        {"198.18.0.1", 0xC6120001},
        {"10.0.0.1:49152", 0x0A000001}, // text after the fourth number is ignored
        {" 10. 0.0.1", 0x0A000001},     // blanks before a number are skipped
        {"255.255.255.255", 0xFFFFFFFF},
        {"256.1.1.1", 0},
        {"1.2.3.4294967297", 0},
        {"1.2.3", 0},
        {"1.2.3.", 0},
        {"1..2.3", 0},
        {"-1.2.3.4", 0},
        {"a.b.c.d", 0},
        {"", 0},
    };
    // The narrow and the wide overload are held to the same table, so a change to one must be made
    // in the other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIPv4(std::string_view(c.text)), c.address);
        EXPECT_EQ(ParseIPv4(CStringW::FromUtf8(c.text)), c.address);
    }
    EXPECT_EQ(ParseIPv4(FormatIPv4(0xC612FF01)), 0xC612FF01u);
}

// What a person types: the same addresses, but nothing the lenient reader lets pass.
TEST(IPv4, StrictParseTakesOnlyWholeDottedQuads) {
    const struct {
        const char* text;
        bool ok;
        std::uint32_t address;
    } cases[] = {
        {"192.168.1.5", true, 0xC0A80105}, {"01.2.3.004", true, 0x01020304}, {"0.0.0.0", true, 0},
        {"10.0.0.1:49152", false, 0},      {" 10.0.0.1", false, 0},          {"10.0.0.1 ", false, 0},
        {"256.1.1.1", false, 0},           {"1.2.3.0004", false, 0},         {"1.2.3", false, 0},
        {"1.2.3.", false, 0},              {"1..2.3", false, 0},             {"-1.2.3.4", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The preset value shows that a refused text leaves the caller's variable unchanged.
        std::uint32_t out = 0x12345678;
        EXPECT_EQ(ParseStrictIPv4(c.text, out), c.ok);
        EXPECT_EQ(out, c.ok ? c.address : 0x12345678u);
    }
}

TEST(IPv4, SubnetBroadcast) {
    // The host bits are all set: the inverse of 0xFFFE0000 is 0x0001FFFF, and joined to 0xC6120000
    // it gives 0xC613FFFF.
    EXPECT_EQ(SubnetBroadcast(0xC6120000, 0xFFFE0000), 0xC613FFFFu);
    EXPECT_EQ(SubnetBroadcast(0x7F000000, 0xFF000000), 0x7FFFFFFFu);
}

} // namespace
