// Discovery packets against hand-written bytes, received answers that are short, long or carry
// an unterminated name, and the site identifier rule.
#include "WireBytes.h"

#include <tesmar/net/ControlProtocol.h>

#include <gtest/gtest.h>

#include <memory>

using namespace tesmar::net;

namespace {

// Checks the 128-byte discovery packet in both directions against bytes written out by hand.
// Requests and answers are built from the shared ports and reserved bytes, encoded, and compared
// as hex with the layout that Sent() lays down. Received bytes go the other way: they are decoded,
// read through the accessor functions and in one test encoded again to show that nothing was lost.
// The last tests cover names that fill their field and the choice of site identifier by header
// version.
const structDiscoPorts kPorts{49153, 49185, 49313, 49345};
const std::uint8_t kReserved[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

Bytes Encode(const IP_DISCO_HDR& h) {
    Bytes b(128);
    EncodeDiscoPacket(h, b.data());
    return b;
}

// The fields every packet we send shares: ports and the port's reserved bytes.
Bytes Sent(const char* first8, const char* name) {
    // Starts from zeros, so any byte the encoder sets outside the fields placed here makes the
    // comparison fail.
    Bytes b(128, 0);
    Place(b, 0, first8);
    PlaceText(b, 8, name);
    // Ports travel high byte first: 49153 is C001 and 49185 is C021. The four ports sit in two
    // separate pairs, the string ports at offset 66, and all differ, so swapped fields would show.
    Place(b, 40, "C001 C021");
    Place(b, 66, "C0A1 C0C1");
    Place(b, 106, "0102030405060708090A0B");
    return b;
}

TEST(DiscoPacket, RequestOfEachFlavour) {
    struct Case {
        enumDiscoListType flavour;
        const char* first8;
        const char* name;
    };
    // The background targeted flavour shares its name with the targeted one and differs only in
    // byte 2, the family, which is 6 instead of 1.
    const Case cases[] = {
        {DISCO_LIST_ON_DEMAND, "80 09 01 00 00 00 00 00", "OnDemandDiscovery"},
        {DISCO_LIST_BACKGROUND, "80 09 01 00 00 00 00 00", "BackgroundDiscovery"},
        {DISCO_LIST_TARGETED, "80 09 01 00 00 00 00 00", "TargetedDiscovery"},
        {DISCO_LIST_BACKGROUND_TARGETED, "80 09 06 00 00 00 00 00", "TargetedDiscovery"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IP_DISCO_HDR h{};
        ASSERT_TRUE(MakeDiscoRequest(c.flavour, kPorts, kReserved, h));
        EXPECT_EQ(ToHex(Encode(h)), ToHex(Sent(c.first8, c.name)));
    }
    // Flavours without a request of their own, including values outside the table such as 6, are
    // refused through the return value.
    IP_DISCO_HDR h{};
    EXPECT_FALSE(MakeDiscoRequest(DISCO_LIST_DIRECT, kPorts, kReserved, h));
    EXPECT_FALSE(MakeDiscoRequest(static_cast<enumDiscoListType>(6), kPorts, kReserved, h));
}

TEST(DiscoPacket, AnswerPresentsAPcRunningControlSoftware) {
    const IP_DISCO_HDR h = MakeDiscoAnswer("Desk", kPorts, kReserved);
    EXPECT_EQ(ToHex(Encode(h)), ToHex(Sent("80 09 06 19 01 00 00 00", "Desk")));

    // A null name and null reserved bytes are accepted and leave their fields zero; the fixed
    // leading bytes are still written.
    const IP_DISCO_HDR none = MakeDiscoAnswer(nullptr, {}, nullptr);
    Bytes expected(128, 0);
    Place(expected, 0, "80 09 06 19 01 00 00 00");
    EXPECT_EQ(ToHex(Encode(none)), ToHex(expected));
}

TEST(DiscoPacket, AnswerNameIsCutToThirtyOneCharacters) {
    const std::string longName(40, 'n');
    const Bytes b = Encode(MakeDiscoAnswer(longName.c_str(), kPorts, nullptr));
    // The name field covers offsets 8 to 39. Of the 40 characters 31 fit, the last at 38, with the
    // terminator at 39; the port at 40 must stay untouched.
    EXPECT_EQ(b[38], 'n');
    EXPECT_EQ(b[39], 0);
    EXPECT_EQ(ToHex(b.data() + 40, 4), "C0 01 C0 21");
}

TEST(DiscoPacket, ReceivedAnswersAreTakenWhole) {
    // The 0xAB filler marks every byte not placed below, so a field dropped by decoding or
    // encoding would show up as a difference.
    Bytes answer(200, 0xAB);
    Place(answer, 0, "80 07 03 1A 00 05 00 2A");
    PlaceText(answer, 8, "Unit");
    Place(answer, 12, "00");
    Place(answer, 40, "C000 C020");
    Place(answer, 66, "C0A0 C0C0");
    // Unlike the ports, the site identifier is stored low byte first, so 34 12 reads as 0x1234.
    Place(answer, 122, "3412");

    struct Case {
        const char* name;
        std::size_t length;
        bool accepted;
    };
    const Case cases[] = {
        {"empty", 0, false},
        {"one byte", 1, false},
        {"one byte short", 127, false},
        {"exact", 128, true},
        {"longer: the rest is ignored", 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a buffer of its own size, so the decoder has to go by the length and
        // cannot find the rest of the answer behind a short packet. The extra byte keeps the empty
        // case from allocating nothing.
        auto buffer = std::make_unique<std::uint8_t[]>(c.length + 1);
        std::copy(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(c.length), buffer.get());
        IP_DISCO_HDR h{};
        ASSERT_EQ(DecodeDiscoPacket(c.length ? buffer.get() : nullptr, c.length, h), c.accepted);
        if (!c.accepted) continue;
        Bytes expected(answer.begin(), answer.begin() + 128);
        // Offset 39 held filler and is the one byte that decoding changes; the other 127 must come
        // back as received.
        expected[39] = 0; // the name's last byte, always a terminator once received
        EXPECT_EQ(ToHex(Encode(h)), ToHex(expected));
        EXPECT_EQ(h.family, 3);
        EXPECT_EQ(h.type, 0x1A);
        EXPECT_EQ(h.unitId, 0x2A);
        EXPECT_EQ(DiscoName(h), "Unit");
        EXPECT_EQ(DiscoSiteId(h), 0x1234);
        const structDiscoPorts p = DiscoSenderPorts(h);
        EXPECT_EQ(p.client, 49152);
        EXPECT_EQ(p.server, 49184);
        EXPECT_EQ(p.stringClient, 49312);
        EXPECT_EQ(p.stringServer, 49344);
    }
}

TEST(DiscoPacket, NameWithoutTerminatorStaysInItsThirtyTwoBytes) {
    Bytes answer(128, 0);
    Place(answer, 0, "80 09 01 02");
    for (std::size_t i = 8; i < 40; ++i)
        answer[i] = 'A';
    answer[40] = 'Z'; // what a reader running past the name would pick up

    IP_DISCO_HDR raw{};
    // Copies the bytes straight over the structure, bypassing the decoder and its terminator. This
    // relies on the structure having the same layout as the packet. DiscoName must then stop after
    // 32 characters by itself and not reach the Z.
    std::copy(answer.begin(), answer.end(), reinterpret_cast<std::uint8_t*>(&raw));
    EXPECT_EQ(DiscoName(raw), std::string(32, 'A')) << "read as it stands, bounded by the field";

    IP_DISCO_HDR h{};
    ASSERT_TRUE(DecodeDiscoPacket(answer.data(), answer.size(), h));
    EXPECT_EQ(h.name[31], '\0') << "a received name is always terminated";
    EXPECT_EQ(DiscoName(h), std::string(31, 'A'));
}

TEST(DiscoPacket, SiteIdentifierFollowsTheHeaderVersion) {
    struct Case {
        std::uint8_t headerVersion;
        int siteId;
    };
    // Rows 6 and 7 sit on either side of the switch from the byte at offset 5 to the two bytes at
    // 122. Version 255 checks that a high value is not taken as negative.
    const Case cases[] = {{0, 5}, {6, 5}, {7, 0x1234}, {9, 0x1234}, {255, 0x1234}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headerVersion);
        Bytes b(128, 0);
        b[1] = c.headerVersion;
        b[5] = 5;
        Place(b, 122, "34 12");
        IP_DISCO_HDR h{};
        ASSERT_TRUE(DecodeDiscoPacket(b.data(), b.size(), h));
        EXPECT_EQ(DiscoSiteId(h), c.siteId);
    }
}

} // namespace
