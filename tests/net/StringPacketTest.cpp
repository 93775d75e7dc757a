// String packets: requests and pushes against hand-written bytes, chunking at the 255-unit
// boundaries, and string reports that are short, long or lie in their length words.
#include "WireBytes.h"

#include <tesmar/net/ControlProtocol.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tesmar::net;

namespace {

// A length-prefixed value of `length` characters 'A' + i % 26, in a full 4096-unit buffer.
std::vector<std::uint16_t> Value(int length) {
    // The vector starts zeroed, so units after the characters stay 0, and v[0] holds the length
    // word.
    std::vector<std::uint16_t> v(kValueUnits, 0);
    v[0] = static_cast<std::uint16_t>(length);
    // The second bound keeps a length above 4095 from writing past the buffer, while the length
    // word still carries the number asked for.
    for (int i = 1; i <= length && i < kValueUnits; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>('A' + (i - 1) % 26);
    return v;
}

// Builds a length word followed by the characters, zero-padded to `units`. Nothing is
// bounds-checked, so the text may have at most units - 1 characters: 31 for a key, since unit 0 is
// taken by the length.
std::vector<std::uint16_t> Pascal(std::u16string_view text, int units) {
    std::vector<std::uint16_t> v(static_cast<std::size_t>(units), 0);
    v[0] = static_cast<std::uint16_t>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        v[i + 1] = text[i];
    return v;
}

// A string packet is 600 bytes whatever it carries: 24 bytes of header, opcode and flags, 64 bytes
// of key (32 units) and 512 bytes of chunk (256 units).
Bytes Encode(const IP_CTRL_STRING_V2& p, enumWireOrder order) {
    Bytes b(600);
    EncodeStringPacket(p, order, b.data());
    return b;
}

// Fields other than these two stay zero from the value initialisation.
structControlDescriptionData Description(int transport, int groupCount) {
    structControlDescriptionData d{};
    d.transport = transport;
    d.groupCount = groupCount;
    return d;
}

// Pins the whole layout. The header words, opcode and flags follow the requested byte order, but
// the key at 24 and the chunk at 88 stay little-endian even in a big-endian packet. The sequence
// 0x01020304 has four different bytes, so a swapped order would show.
TEST(StringPacket, SetRequestBytes) {
    const auto key = Pascal(u"K1", kKeyUnits);
    const auto value = Pascal(u"xyz", kValueUnits);
    IP_CTRL_STRING_V2 p{};
    ASSERT_TRUE(
        MakeStringRequest(STRING_SET, Description(2, 2), key.data(), value.data(), 1, 1, 0x01020304, 0, p));

    Bytes expected(600, 0);
    // The second word is the packet's total size, 0x258 = 600, which does not shrink for a short
    // value.
    Place(expected, 0, "00000200 00000258 00000001 01020304");
    Place(expected, 16, "0013 2080 00000000");
    Place(expected, 24, "0200 4B00 3100");
    Place(expected, 88, "0300 7800 7900 7A00");
    EXPECT_EQ(ToHex(Encode(p, WIRE_BIG_ENDIAN)), ToHex(expected));
}

// The caller's flag reaches the wire as 0x0080 for STRING_SET alone; updates and gets drop it. The
// network argument sets 0x2000 for all three kinds.
TEST(StringPacket, FlagsOfEachRequest) {
    const auto key = Pascal(u"k", kKeyUnits);
    const auto value = Pascal(u"v", kValueUnits);
    struct Case {
        enumStringRequest kind;
        int flag, fromNetwork;
        const char* opcodeAndFlags;
    };
    const Case cases[] = {
        {STRING_SET, 0, 0, "0013 0000"},    {STRING_SET, 1, 0, "0013 0080"},
        {STRING_SET, 0, 1, "0013 2000"},    {STRING_UPDATE, 1, 0, "0002 0000"},
        {STRING_UPDATE, 0, 1, "0002 2000"}, {STRING_GET, 1, 0, "0002 0000"},
        {STRING_GET, 0, 1, "0002 2000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcodeAndFlags);
        IP_CTRL_STRING_V2 p{};
        ASSERT_TRUE(MakeStringRequest(c.kind, Description(2, 2), key.data(), value.data(), c.flag,
                                      c.fromNetwork, 0, 0, p));
        const Bytes b = Encode(p, WIRE_BIG_ENDIAN);
        // The expected text goes through Hex and back through ToHex so that its grouping into
        // words does not matter; bytes 16 to 19 hold the opcode and then the flags.
        EXPECT_EQ(ToHex(b.data() + 16, 4), ToHex(Hex(c.opcodeAndFlags)));
    }
}

// A get carries no value, so the 600 characters passed in, which would make three packets for an
// update (255 + 255 + 90), do not affect the count: index 0 works and index 1 is refused. A null
// value pointer is accepted for the same reason.
TEST(StringPacket, GetRequestIsOnePacketWithAnEmptyValueArea) {
    const auto key = Pascal(u"name", kKeyUnits);
    const auto value = Value(600);
    IP_CTRL_STRING_V2 p{};
    ASSERT_TRUE(MakeStringRequest(STRING_GET, Description(1, 1), key.data(), value.data(), 0, 0, 9, 0, p));
    EXPECT_FALSE(MakeStringRequest(STRING_GET, Description(1, 1), key.data(), value.data(), 0, 0, 9, 1, p));

    ASSERT_TRUE(MakeStringRequest(STRING_GET, Description(1, 1), key.data(), nullptr, 0, 0, 9, 0, p));
    Bytes expected(600, 0);
    Place(expected, 0, "00000200 00000258 00000001 00000009");
    Place(expected, 16, "0002 0000 00000000");
    Place(expected, 24, "0400 6E00 6100 6D00 6500");
    EXPECT_EQ(ToHex(Encode(p, WIRE_BIG_ENDIAN)), ToHex(expected));
}

// The same layout as a request with header, opcode and flags byte-swapped: opcode 1 appears as 01
// 00 and sequence 5 as 05 00 00 00. Key and text look the same in either order.
TEST(StringPacket, PushIsLittleEndian) {
    const auto key = Pascal(u"K", kKeyUnits);
    const auto value = Pascal(u"ab", kValueUnits);
    IP_CTRL_STRING_V2 p{};
    ASSERT_TRUE(MakeStringPush(key.data(), value.data(), 5, 0, p));
    Bytes expected(600, 0);
    Place(expected, 0, "00020000 58020000 01000000 05000000");
    Place(expected, 16, "0100 0000 00000000");
    Place(expected, 24, "0100 4B00");
    Place(expected, 88, "0200 6100 6200");
    EXPECT_EQ(ToHex(Encode(p, WIRE_LITTLE_ENDIAN)), ToHex(expected));
}

TEST(StringPacket, KeyIsClippedToThirtyOneCharacters) {
    auto key = Pascal(u"0123456789012345678901234567890", kKeyUnits); // 31 characters
    key[0] = 40;                                                      // and a length word that lies
    IP_CTRL_STRING_V2 p{};
    ASSERT_TRUE(MakeStringRequest(STRING_GET, Description(1, 1), key.data(), nullptr, 0, 0, 0, 0, p));
    const Bytes b = Encode(p, WIRE_BIG_ENDIAN);
    // The length word 40 is written as 0x1F = 31, the most that fits beside it in 32 units.
    // Character 31 is unit 31, at byte 24 + 2 * 31 = 86, directly before the chunk at 88.
    EXPECT_EQ(ToHex(b.data() + 24, 2), "1F 00");
    EXPECT_EQ(ToHex(b.data() + 86, 2), "30 00") << "the 31st character fills the last key unit";
}

struct ChunkCase {
    int length;
    // The units of a case add up to its length, and a packet's position in the vector is the index
    // passed to MakeStringRequest.
    std::vector<std::pair<int, std::uint16_t>> packets; // units, chunk flags
};

TEST(StringPacket, ChunksOfAtMost255Units) {
    // An empty value still takes one packet. The first-chunk flag appears only when more packets
    // follow, and the last packet carries no chunk flag, so a lone packet and a final one look
    // alike. Exact multiples such as 510 and 765 add no empty packet at the end.
    const ChunkCase cases[] = {
        {0, {{0, 0}}},
        {1, {{1, 0}}},
        {254, {{254, 0}}},
        {255, {{255, 0}}},
        {256, {{255, kStringFlagFirstChunk}, {1, 0}}},
        {510, {{255, kStringFlagFirstChunk}, {255, 0}}},
        {511, {{255, kStringFlagFirstChunk}, {255, kStringFlagMoreChunks}, {1, 0}}},
        {765, {{255, kStringFlagFirstChunk}, {255, kStringFlagMoreChunks}, {255, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const auto key = Pascal(u"k", kKeyUnits);
        const auto value = Value(c.length);
        ASSERT_EQ(StringPacketCount(value.data()), static_cast<int>(c.packets.size()));
        // Characters already covered by earlier packets. It keeps the letter pattern running
        // across packets: the second one starts at 'A' + 255 % 26, which is 'V', so a chunk taken
        // from the wrong offset fails.
        int sent = 0;
        for (std::size_t i = 0; i < c.packets.size(); ++i) {
            IP_CTRL_STRING_V2 p{};
            ASSERT_TRUE(MakeStringRequest(STRING_UPDATE, Description(1, 1), key.data(), value.data(), 0, 0, 0,
                                          static_cast<int>(i), p));
            const Bytes b = Encode(p, WIRE_BIG_ENDIAN);
            const int units = c.packets[i].first;
            const std::uint16_t flags = c.packets[i].second;
            // The flags are big-endian here, high byte at 18, whereas the chunk's length word at
            // 88 is read low byte first.
            EXPECT_EQ(b[18], flags >> 8) << i;
            EXPECT_EQ(b[19], flags & 0xFF) << i;
            EXPECT_EQ(b[88] | b[89] << 8, units) << i;
            for (int u = 0; u < units; ++u) {
                // Characters start after the two-byte length word. With 255 units the last one
                // sits at 90 + 2 * 254 = 598, so a full chunk ends exactly at byte 600 and the
                // zero check below has nothing to visit.
                const int at = 90 + 2 * u;
                ASSERT_EQ(b[static_cast<std::size_t>(at)], 'A' + (sent + u) % 26) << i << " unit " << u;
                ASSERT_EQ(b[static_cast<std::size_t>(at + 1)], 0);
            }
            for (std::size_t at = 90 + 2 * static_cast<std::size_t>(units); at < 600; ++at)
                ASSERT_EQ(b[at], 0) << "zero-filled after the chunk, packet " << i;
            sent += units;
        }
        EXPECT_EQ(sent, c.length);
        IP_CTRL_STRING_V2 p{};
        // Indexes count from 0, so the packet count itself is the first index refused.
        EXPECT_FALSE(MakeStringRequest(STRING_UPDATE, Description(1, 1), key.data(), value.data(), 0, 0, 0,
                                       static_cast<int>(c.packets.size()), p));
    }
}

// Request flags are repeated on both packets of the 256-character value, while the first-chunk
// flag disappears from the second. A push has no request flags, leaving the chunk flag alone.
TEST(StringPacket, ChunkFlagsCombineWithRequestFlags) {
    const auto key = Pascal(u"k", kKeyUnits);
    const auto value = Value(256);
    IP_CTRL_STRING_V2 p{};
    ASSERT_TRUE(MakeStringRequest(STRING_SET, Description(1, 1), key.data(), value.data(), 1, 1, 0, 0, p));
    EXPECT_EQ(p.flags, kStringFlagFirstChunk | kStringFlagNetwork | kStringFlagSetCaller);
    ASSERT_TRUE(MakeStringRequest(STRING_SET, Description(1, 1), key.data(), value.data(), 1, 1, 0, 1, p));
    EXPECT_EQ(p.flags, kStringFlagNetwork | kStringFlagSetCaller);
    ASSERT_TRUE(MakeStringPush(key.data(), value.data(), 0, 0, p));
    EXPECT_EQ(p.flags, kStringFlagFirstChunk);
}

TEST(StringPacket, LongestValueAndALyingLengthWord) {
    auto value = Value(4095);
    // 4095 = 16 * 255 + 15, hence 17 packets with 15 characters in the last.
    EXPECT_EQ(StringPacketCount(value.data()), 17);
    value[0] = 0xFFFF; // the caller's length word is believed only up to 4095
    EXPECT_EQ(StringPacketCount(value.data()), 17);
    const auto key = Pascal(u"k", kKeyUnits);
    IP_CTRL_STRING_V2 p{};
    ASSERT_TRUE(MakeStringPush(key.data(), value.data(), 0, 16, p));
    EXPECT_EQ(p.chunk[0], 15);
    // Packet 16 starts after 16 * 255 = 4080 characters, so its 15th character is unit 4095, the
    // last in the buffer. Trusting 0xFFFF instead would read beyond it.
    EXPECT_EQ(p.chunk[15], value[4095]);
    EXPECT_EQ(p.flags, 0);
    EXPECT_FALSE(MakeStringPush(key.data(), value.data(), 0, 17, p));
    // A null value counts like an empty one: one packet.
    EXPECT_EQ(StringPacketCount(nullptr), 1);
}

// The arguments are the packet index and the packet count. Only an index that is neither first nor
// last gets the more-chunks flag.
TEST(StringPacket, ChunkFlagTable) {
    EXPECT_EQ(StringChunkFlags(0, 1), 0);
    EXPECT_EQ(StringChunkFlags(0, 2), kStringFlagFirstChunk);
    EXPECT_EQ(StringChunkFlags(1, 2), 0);
    EXPECT_EQ(StringChunkFlags(1, 3), kStringFlagMoreChunks);
    EXPECT_EQ(StringChunkFlags(2, 3), 0);
}

// ---- string reports ----------------------------------------------------------------------

Bytes ReportFixture() {
    // A valid big-endian report with opcode 1, the network flag, key "K1" and value "hi". The
    // cases below are edits of it.
    Bytes b(600, 0);
    Place(b, 0, "00000200 00000258 00000001 00000000");
    Place(b, 16, "0001 2000 00000000");
    Place(b, 24, "0200 4B00 3100");
    Place(b, 88, "0200 6800 6900");
    return b;
}

// The defaults describe the unedited fixture, so a case states only what its edit changes. They
// are not looked at when the datagram is to be refused.
struct StringReportCase {
    const char* name;
    Bytes datagram;
    bool accepted;
    int mode = 0, numberSpace = 0, keyLength = 2, valueLength = 2;
};

StringReportCase Edit(const char* name, std::size_t length, std::size_t at, const char* hex, bool accepted,
                      int valueLength = 2) {
    Bytes b = ReportFixture();
    // Grow first so that the patch fits, then patch, then cut to the wanted length. This lets
    // `length` end a datagram anywhere, while lengths above 600 are filled with zeros.
    b.resize(std::max(length, at + Hex(hex).size()), 0);
    // An empty string means that only the length changes.
    if (*hex) Place(b, at, hex);
    b.resize(length);
    return {name, b, accepted, 0, 0, 2, valueLength};
}

TEST(StringReport, AcceptanceAndBounds) {
    // The smallest datagram taken is 88 + 2 = 90 bytes. The value length is the least of the
    // length word, 255 and the whole units present: 92 bytes leave one unit, so "hi" becomes "h".
    // The 700-byte case has room for 305 units and claims 0x012C = 300, so there the limit of 255
    // itself is what cuts it.
    std::vector<StringReportCase> cases = {
        Edit("whole packet", 600, 0, "", true),
        Edit("version 0 is older and taken", 600, 0, "00000000", true),
        Edit("newer version", 600, 0, "00000201", false),
        Edit("a request, not a report", 600, 16, "0002", false),
        Edit("opcode with a group nibble", 600, 16, "0011", false),
        Edit("a little-endian push", 600, 0, "00020000 58020000 01000000 00000000 0100 0020", false),
        Edit("shorter than the length word", 89, 0, "", false),
        Edit("only the length word", 90, 0, "", true, 0),
        Edit("chunk cut by the datagram", 92, 0, "", true, 1),
        Edit("chunk ends with the datagram", 94, 0, "", true, 2),
        Edit("length word too large", 600, 88, "FFFF", true, 255),
        Edit("length word 256", 600, 88, "0001", true, 255),
        Edit("longer datagram with a large length word", 700, 88, "2C01", true, 255),
    };
    cases.push_back({"empty", Bytes{}, false});
    {
        // The patch clears the network flag and writes 3 into the longword at 20; both mode and
        // numberSpace are then expected to be 3.
        StringReportCase c = Edit("local number space", 600, 18, "0000 00000003", true);
        c.mode = 3;
        c.numberSpace = 3;
        cases.push_back(c);
    }
    {
        // FF 00 is little-endian 255, clipped to the 31 characters a key can hold.
        StringReportCase c = Edit("key length word too large", 600, 24, "FF00", true);
        c.keyLength = 31;
        cases.push_back(c);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = std::make_unique<std::uint8_t[]>(c.datagram.size() + 1);
        std::copy(c.datagram.begin(), c.datagram.end(), buffer.get());
        auto out = std::make_unique<structLongStringValue>();
        // A non-zero pattern beforehand makes units the decoder fails to clear visible to the loop
        // at the end.
        std::fill(std::begin(out->value), std::end(out->value), std::uint16_t{0x5A5A});
        std::uint16_t flags = 0;
        const bool ok = DecodeStringReport(c.datagram.empty() ? nullptr : buffer.get(), c.datagram.size(),
                                           0xC612000A, *out, flags);
        ASSERT_EQ(ok, c.accepted);
        if (!ok) continue;
        EXPECT_EQ(out->ip, 0xC612000Au);
        EXPECT_EQ(out->mode, c.mode);
        EXPECT_EQ(out->numberSpace, c.numberSpace);
        EXPECT_EQ(out->key[0], c.keyLength);
        EXPECT_EQ(out->key[1], 'K');
        EXPECT_EQ(out->value[0], c.valueLength);
        // The shortened cases lose one or both characters, so each is checked only where the
        // expected length includes it.
        if (c.valueLength >= 1) {
            EXPECT_EQ(out->value[1], 'h');
        }
        if (c.valueLength >= 2) {
            EXPECT_EQ(out->value[2], 'i');
        }
        // Runs over the full 4096 units, not just the 255 a chunk can fill, because the output
        // holds a whole value.
        for (int i = c.valueLength + 1; i < kValueUnits; ++i)
            ASSERT_EQ(out->value[i], 0) << "value cleared after the chunk, unit " << i;
    }
}

// The form the library's own server pushes in: little-endian header, opcode and flags.
TEST(StringReport, PushesOfTheLibrarysServer) {
    const std::uint16_t key[kKeyUnits] = {1, 'K'};
    // 300 characters make chunks of 255 and 45; the test uses index 1, the last one, so its chunk
    // flags are 0 and its length is 45.
    std::uint16_t value[kValueUnits] = {300};
    for (int i = 1; i <= 300; ++i)
        value[i] = static_cast<std::uint16_t>('a' + i % 26);
    IP_CTRL_STRING_V2 push{};
    ASSERT_TRUE(MakeStringPush(key, value, 0, 1, push));
    Bytes pushed(600);
    EncodeStringPacket(push, WIRE_LITTLE_ENDIAN, pushed.data());
    Bytes request(600);
    IP_CTRL_STRING_V2 report = push;
    EncodeStringPacket(report, WIRE_BIG_ENDIAN, request.data()); // a unit's report of the same
    // `push` and `report` say which of the two decoders should take the datagram. Byte order
    // separates them: the same packet is accepted by one and refused by the other.
    struct Case {
        const char* name;
        Bytes datagram;
        bool push, report;
    } cases[] = {
        {"the server's push", pushed, true, false},
        {"a unit's big-endian report", request, false, true},
        {"a push cut to its length word", Bytes(pushed.begin(), pushed.begin() + 90), true, false},
        {"a push shorter than that", Bytes(pushed.begin(), pushed.begin() + 89), false, false},
        {"a value report", Hex("00000200 00000020 00000001 00000000 0001 0000 00000000 00000005 00001092"), false,
         false},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        auto out = std::make_unique<structLongStringValue>();
        // Starts at 0xFFFF so that the check for 0 shows that the decoder wrote the flags.
        std::uint16_t flags = 0xFFFF;
        EXPECT_EQ(DecodeStringPush(c.datagram.data(), c.datagram.size(), 7, *out, flags), c.push);
        if (c.push) {
            EXPECT_EQ(flags, 0) << "the last chunk";
            EXPECT_EQ(out->mode, 0);
            EXPECT_EQ(out->ip, 7u);
            // The 90-byte push still claims 45 characters but carries none, so it decodes as an
            // empty value.
            EXPECT_EQ(out->value[0], c.datagram.size() == 600 ? 45 : 0);
        }
        EXPECT_EQ(DecodeStringReport(c.datagram.data(), c.datagram.size(), 7, *out, flags), c.report);
    }
    // Byte 1 of the version word: a big-endian version read little-endian is far above 0x200.
    Bytes newer = pushed;
    // The little-endian version bytes 00 02 00 00 become 00 03 00 00, or 0x300, which is above
    // 0x200 and refused. A big-endian 0x200 read this way would be 0x20000.
    newer[1] = 0x03;
    auto out = std::make_unique<structLongStringValue>();
    std::uint16_t flags = 0;
    EXPECT_FALSE(DecodeStringPush(newer.data(), newer.size(), 7, *out, flags));
}

TEST(StringReport, FlagsAreHandedBack) {
    Bytes b = ReportFixture();
    Place(b, 18, "3800");
    auto out = std::make_unique<structLongStringValue>();
    std::uint16_t flags = 0;
    ASSERT_TRUE(DecodeStringReport(b.data(), b.size(), 1, *out, flags));
    // 0x3800 is the network flag 0x2000 seen in the request table, with the first-chunk flag
    // supplying the remaining 0x1800.
    EXPECT_EQ(flags, kStringFlagNetwork | kStringFlagFirstChunk);
    EXPECT_EQ(out->mode, 0);
}

// Four units hold a length word and three characters, so claims of 9 and 0xFFFF both come out as
// 3, in either direction.
TEST(PascalString, EncodeAndDecodeClipTheLengthWord) {
    const std::uint16_t s[4] = {9, 'a', 'b', 'c'}; // claims 9 characters in 4 units
    std::uint8_t wire[8] = {};
    EncodePascalLE(s, 4, wire);
    EXPECT_EQ(ToHex(wire, 8), "03 00 61 00 62 00 63 00");

    const std::uint8_t lying[8] = {0xFF, 0xFF, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00};
    std::uint16_t back[4] = {};
    DecodePascalLE(lying, 4, back);
    EXPECT_EQ(back[0], 3);
    EXPECT_EQ(back[3], 'c');

    const std::uint8_t shortOne[8] = {0x01, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00};
    // `back` still holds 'b' and 'c' from the previous decode, which is what makes the cleared
    // unit below a real check. The wire also has characters after the first, and the length word 1
    // keeps them out.
    DecodePascalLE(shortOne, 4, back);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[2], 0) << "units after the characters are cleared";
    // A null pointer and a buffer without room for even the length word both count as length 0.
    EXPECT_EQ(PascalLength(nullptr, 4), 0);
    EXPECT_EQ(PascalLength(s, 0), 0);
}

} // namespace
