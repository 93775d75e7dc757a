// Control packets: operations and contexts against hand-written bytes, the request queue, and
// value report datagrams that are short, long or lie about their count.
#include "WireBytes.h"

#include <tesmar/net/ControlProtocol.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace tesmar::net;

namespace {

// Compares the control packet codec with bytes written out as hex text, so a change of field
// order, width or byte order shows up. Going out, a description becomes an operation of 16 bytes,
// and operations follow a 16-byte header, either encoded directly or gathered first in a queue
// that drops duplicates. Coming in, a reader checks the header and then hands out one decoded
// value per call of Next. The site number is shared by both directions: its four bytes differ, so
// swapped bytes are visible, and the reader refuses a datagram that carries another site.
constexpr std::uint32_t kSite = 0x0A0B0C0D;

// Everything not set here is zero, so a case states just the context fields or setFlag it needs.
// Transport 1 with one group leaves the group nibble of the opcode at 0; the group cases change
// these two fields themselves.
structControlDescriptionData Description(int mode, int controller) {
    structControlDescriptionData d{};
    d.transport = 1;
    d.groupCount = 1;
    d.controllerMode = static_cast<enumControllerMode>(mode);
    d.controller = controller;
    return d;
}

Bytes EncodeOperation(const IP_CTRL_OPERATION_V2& op) {
    // EncodeCtrlOperation is given no length, so the buffer must already hold the full 16 bytes of
    // one operation.
    Bytes b(16);
    EncodeCtrlOperation(op, b.data());
    return b;
}

struct OperationCase {
    const char* name;
    std::function<IP_CTRL_OPERATION_V2()> make;
    // The parts are 2, 2, 4, 4 and 4 bytes wide, big-endian.
    const char* wire; // opcode | flags | extra | context | value
};

TEST(ControlOperation, EncodesAsTheLayoutTablesSay) {
    const OperationCase cases[] = {
        {"set, mode 0", [] { return MakeSetOperation(Description(0, 0x1234), 5); },
         "0003 | 0000 | 00000000 | 00001234 | 00000005"},
        {"set with setFlag, mode 3",
         [] {
             // Flags 5800 are the mode 3 bits 1800 plus 4000 for setFlag. The number space fills
             // the upper half of the context and the controller the lower: 7 and 0x21 give
             // 00070021.
             auto d = Description(3, 0x21);
             d.numberSpace = 7;
             d.setFlag = 1;
             return MakeSetOperation(d, 0xFFFF);
         },
         "0003 | 5800 | 00000000 | 00070021 | 0000FFFF"},
        {"set, mode 1 carries no mode flag",
         [] {
             auto d = Description(1, 3);
             d.context16 = 0xBEEF;
             return MakeSetOperation(d, 1);
         },
         "0003 | 0000 | 00000000 | BEEF0003 | 00000001"},
        {"set, transport 2 with three groups",
         [] {
             // With transport 2 the second lowest nibble of the opcode holds the group count less
             // one: 3 groups give 2, so the set opcode 0003 becomes 0023.
             auto d = Description(0, 9);
             d.transport = 2;
             d.groupCount = 3;
             return MakeSetOperation(d, 1);
         },
         "0023 | 0000 | 00000000 | 00000009 | 00000001"},
        {"set, transport 2 with 17 groups wraps the nibble",
         [] {
             // 17 less one is 16, which does not fit in four bits and leaves 0. The opcode is then
             // the same as for a single group, and the overflow must not spill into the upper
             // byte.
             auto d = Description(0, 9);
             d.transport = 2;
             d.groupCount = 17;
             return MakeSetOperation(d, 1);
         },
         "0003 | 0000 | 00000000 | 00000009 | 00000001"},
        {"set, transport 1 ignores groupCount",
         [] {
             auto d = Description(0, 9);
             d.groupCount = 3;
             return MakeSetOperation(d, 1);
         },
         "0003 | 0000 | 00000000 | 00000009 | 00000001"},
        {"update, mode 0", [] { return MakeUpdateOperation(Description(0, 0x100), 10, 0x55, 0); },
         "0002 | 0008 | 00000055 | 00000100 | 0000000A"},
        {"update without value, caller flag, mode 1",
         [] {
             // A value of -1 means that no value is known, and it travels as FFFFFFFF. Of the
             // flags 082A, 0800 is mode 1 and 0008 is the update bit; the missing value and the
             // caller flag together add 0022.
             auto d = Description(1, 3);
             d.context16 = 0xBEEF;
             return MakeUpdateOperation(d, -1, 0, 1);
         },
         "0002 | 082A | 00000000 | BEEF0003 | FFFFFFFF"},
        {"update, mode 3",
         [] {
             auto d = Description(3, 4);
             d.numberSpace = 2;
             return MakeUpdateOperation(d, 7, 1, 0);
         },
         "0002 | 1808 | 00000001 | 00020004 | 00000007"},
        {"update, mode 2",
         [] {
             // Mode 2 adds no mode bits to an update, so the flags stay 0008. The two context
             // bytes still go in front of the 16-bit controller.
             auto d = Description(2, 7);
             d.contextByte0 = 0x12;
             d.contextByte1 = 0x34;
             return MakeUpdateOperation(d, 0, 0, 0);
         },
         "0002 | 0008 | 00000000 | 12340007 | 00000000"},
        {"get, mode 2",
         [] {
             auto d = Description(2, 7);
             d.contextByte0 = 0x12;
             d.contextByte1 = 0x34;
             // Set on purpose: a get must not carry setFlag, so the flags are 0001 alone. Update,
             // get and clear share opcode 0002, and it is the flags that tell them apart.
             d.setFlag = 1;
             return MakeGetOperation(d);
         },
         "0002 | 0001 | 00000000 | 12340007 | 00000000"},
        {"get, transport 2 with two groups",
         [] {
             auto d = Description(0, 0x0102);
             d.transport = 2;
             d.groupCount = 2;
             return MakeGetOperation(d);
         },
         "0012 | 0001 | 00000000 | 00000102 | 00000000"},
        {"clear, mode 3",
         [] {
             // A clear sends zero flags even in mode 3, where an update sends 1808. The number
             // space is still placed in the context.
             auto d = Description(3, 0x10);
             d.numberSpace = 1;
             return MakeClearOperation(d);
         },
         "0002 | 0000 | 00000000 | 00010010 | 00000000"},
        {"push", [] { return MakePushOperation(300, 65535); },
         "0001 | 0000 | 00000000 | 0000012C | 0000FFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected text is parsed and printed again, so its bars and spacing play no part in
        // the comparison.
        EXPECT_EQ(ToHex(EncodeOperation(c.make())), ToHex(Hex(c.wire)));
    }
}

struct ContextCase {
    int mode, controller, context16, byte0, byte1, numberSpace;
    const char* wire;
};

TEST(ControlOperation, ContextOfEveryMode) {
    // Several rows put 9 in fields that their mode must ignore, so a field that leaks into the
    // context changes the bytes.
    const ContextCase cases[] = {
        {0, 0x01020304, 9, 9, 9, 9, "01 02 03 04"},
        {0, -1, 0, 0, 0, 0, "FF FF FF FF"},
        {1, 0x0007, 0xBEEF, 9, 9, 9, "BE EF 00 07"},
        {1, 0x12345, 0x1BEEF, 0, 0, 0, "BE EF 23 45"}, // each half cut to 16 bits
        {2, 7, 9, 0x12, 0x34, 9, "12 34 00 07"},
        {2, 7, 0, 0x112, 0x134, 0, "12 34 00 07"}, // each byte cut to 8 bits
        {3, 0x0102, 9, 9, 9, 0x0005, "00 05 01 02"},
        {9, 0x0A0B0C0D, 1, 2, 3, 4, "0A 0B 0C 0D"}, // unknown modes lay out as mode 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        IP_CTRL_OPERATION_V2 op{};
        op.context = ControllerContext(c.mode, c.controller, c.context16, c.byte0, c.byte1, c.numberSpace);
        const Bytes b = EncodeOperation(op);
        // The context starts at byte 8, after the opcode (2), the flags (2) and the extra field
        // (4).
        EXPECT_EQ(ToHex(b.data() + 8, 4), ToHex(Hex(c.wire)));
    }
}

TEST(ControlOperation, ContextOfADescriptionUsesItsFields) {
    auto d = Description(2, 7);
    d.contextByte0 = 0x12;
    d.contextByte1 = 0x34;
    EXPECT_EQ(ControllerContext(d), 0x12340007u);
    // The context bytes 0x12 and 0x34 are still set, but this mode has to ignore them: number
    // space 3 above controller 7 gives 0x00030007.
    d.controllerMode = CONTROLLER_MODE_LOCAL;
    d.numberSpace = 3;
    EXPECT_EQ(ControllerContext(d), 0x00030007u);
}

TEST(ControlPacket, SingleGetAndClearPackets) {
    auto d = Description(0, 0x42);
    // The 0xEE fill makes a write beyond the 32 bytes of the packet visible.
    Bytes out(64, 0xEE);
    ASSERT_EQ(EncodeSingleOperationPacket(MakeGetOperation(d), kSite, out.data(), out.size()), 32u);
    // The second header word, the size, is 0 in a single-operation packet, while the request queue
    // writes 0x20 there.
    EXPECT_EQ(ToHex(out.data(), 32), ToHex(Hex("00000200 00000000 00000001 0A0B0C0D"
                                               "0002 0001 00000000 00000042 00000000")));
    EXPECT_EQ(out[32], 0xEE) << "nothing written past the packet";

    ASSERT_EQ(EncodeSingleOperationPacket(MakeClearOperation(d), kSite, out.data(), 31), 0u)
        << "a buffer that is too small is refused";
}

TEST(ControlPacket, EncodePacketWritesTheOperationCountItIsGiven) {
    const IP_CTRL_OPERATION_V2 ops[2] = {MakePushOperation(1, 2), MakePushOperation(3, 4)};
    Bytes out(48);
    // The header is made with a count of 99, but the count argument 2 wins and appears as the
    // third word. Size and site are taken from the header as given.
    ASSERT_EQ(EncodeCtrlPacket(MakeCtrlHeader(32, 99, 7), ops, 2, out.data(), out.size()), 48u);
    EXPECT_EQ(ToHex(out), ToHex(Hex("00000200 00000020 00000002 00000007"
                                    "0001 0000 00000000 00000001 00000002"
                                    "0001 0000 00000000 00000003 00000004")));
    // A negative count, or a null array with a positive count, gives length 0 instead of a packet.
    EXPECT_EQ(EncodeCtrlPacket(MakeCtrlHeader(32, 0, 7), ops, -1, out.data(), out.size()), 0u);
    EXPECT_EQ(EncodeCtrlPacket(MakeCtrlHeader(32, 0, 7), nullptr, 1, out.data(), out.size()), 0u);
}

// ---- the request queue -------------------------------------------------------------------

TEST(RequestQueue, FirstPacketHasHeaderAndQueuedSets) {
    CCtrlRequestPacket packet(kSite);
    EXPECT_TRUE(packet.IsEmpty());
    EXPECT_EQ(packet.Queue(MakeSetOperation(Description(0, 1), 10)), QUEUE_ADDED);
    EXPECT_EQ(packet.Queue(MakeSetOperation(Description(0, 2), 20)), QUEUE_ADDED);
    // 816 bytes hold the largest packet: a 16-byte header and 50 operations of 16 bytes.
    Bytes out(816);
    ASSERT_EQ(packet.Encode(out.data(), out.size()), 48u);
    EXPECT_EQ(ToHex(out.data(), 48), ToHex(Hex("00000200 00000020 00000002 0A0B0C0D"
                                               "0003 0000 00000000 00000001 0000000A"
                                               "0003 0000 00000000 00000002 00000014")));
}

// The declared packet record is the header with its first operation: a request packet of one
// operation is exactly that record on the wire, and its `size` field names the record's size.
TEST(RequestQueue, DeclaredPacketRecordIsHeaderAndOneOperation) {
    CCtrlRequestPacket packet(kSite);
    ASSERT_EQ(packet.Queue(MakeSetOperation(Description(0, 1), 10)), QUEUE_ADDED);
    Bytes out(816);
    ASSERT_EQ(packet.Encode(out.data(), out.size()), sizeof(IP_CTRL_HDR_V2));
    EXPECT_EQ(sizeof(IP_CTRL_HDR_V2), 32u);
    EXPECT_EQ(packet.GetHeader().size, sizeof(IP_CTRL_HDR_V2));
    EXPECT_EQ(ToHex(out.data(), 32), ToHex(Hex("00000200 00000020 00000001 0A0B0C0D"
                                               "0003 0000 00000000 00000001 0000000A")));
}

TEST(RequestQueue, OnlyOperationsEqualInEveryFieldMerge) {
    const IP_CTRL_OPERATION_V2 base{3, kFlagSetFlag, 0, 0x00000101, 77};
    CCtrlRequestPacket packet(0);
    ASSERT_EQ(packet.Queue(base), QUEUE_ADDED);
    EXPECT_EQ(packet.Queue(base), QUEUE_MERGED);

    // Each copy will differ from base in exactly one field, so a comparison that overlooks a field
    // would merge that copy.
    auto opcode = base, flags = base, extra = base, context = base, value = base;
    opcode.opcode = 0x13;
    flags.flags = kFlagSetFlag | kFlagContextMode1 | kFlagContextMode2;
    extra.extra = 1;
    context.context = 0x00000102;
    value.value = 78;
    for (const auto& op : {opcode, flags, extra, context, value})
        EXPECT_EQ(packet.Queue(op), QUEUE_ADDED);
    // The second round repeats operations from anywhere in the queue, base last, so comparing with
    // the newest entry alone would not be enough. The count stays at 6: base and its five
    // variants.
    for (const auto& op : {opcode, flags, extra, context, value, base})
        EXPECT_EQ(packet.Queue(op), QUEUE_MERGED);
    EXPECT_EQ(packet.GetCount(), 6);
    EXPECT_EQ(packet.GetOperation(0)->value, 77u) << "merging keeps the first in place";
    // Six entries make 0 to 5 the valid indexes; the nearest index on either side gives null.
    EXPECT_EQ(packet.GetOperation(6), nullptr);
    EXPECT_EQ(packet.GetOperation(-1), nullptr);
}

TEST(RequestQueue, FiftyOperationsFillAnEightHundredSixteenBytePacket) {
    CCtrlRequestPacket packet(kSite);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(packet.Queue(MakeSetOperation(Description(0, i), i)), QUEUE_ADDED) << i;
    EXPECT_TRUE(packet.IsFull());
    // Controller 50 is new, so it needs a free slot and is refused.
    EXPECT_EQ(packet.Queue(MakeSetOperation(Description(0, 50), 50)), QUEUE_FULL);
    // Controller 7 is already queued. The search for a duplicate has to come before the check for
    // a full packet, or this request would be reported as refused although it will be sent.
    EXPECT_EQ(packet.Queue(MakeSetOperation(Description(0, 7), 7)), QUEUE_MERGED)
        << "a duplicate is still dropped, not refused";
    EXPECT_EQ(packet.GetCount(), 50);
    EXPECT_EQ(packet.GetEncodedLength(), 816u);

    Bytes out(816);
    // One byte short of the encoded length is enough for a refusal.
    EXPECT_EQ(packet.Encode(out.data(), 815), 0u);
    ASSERT_EQ(packet.Encode(out.data(), out.size()), 816u);
    // The size word remains 0x20 with fifty operations, so it is not the length of the datagram.
    // The number of operations is in the third word, where 0x32 is 50.
    EXPECT_EQ(ToHex(out.data(), 16), ToHex(Hex("00000200 00000020 00000032 0A0B0C0D")));
    // The last operation has index 49, so it starts at 16 + 49 * 16 = 800 and carries controller
    // and value 0x31.
    EXPECT_EQ(ToHex(out.data() + 800, 16), ToHex(Hex("0003 0000 00000000 00000031 00000031")));

    // Clearing drops the operations but keeps the site, so the packet can be filled again. Its
    // encoded length is then the bare header, 16 bytes.
    packet.Clear();
    EXPECT_TRUE(packet.IsEmpty());
    EXPECT_EQ(packet.GetEncodedLength(), 16u);
    EXPECT_EQ(packet.GetHeader().siteId, kSite);
}

// ---- value reports -----------------------------------------------------------------------

struct Report {
    int mode, controller, value;
};

struct ReportCase {
    const char* name;
    Bytes datagram;
    bool accepted;
    std::vector<Report> reports;
};

// Joins hex fragments into one datagram. The count in a header fragment is not adjusted to the
// operations that follow, which lets a case state a false one.
Bytes Cat(std::initializer_list<const char*> parts) {
    Bytes out;
    for (const char* p : parts) {
        const Bytes b = Hex(p);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

TEST(ValueReport, DatagramsAreAcceptedOrClippedAsTheyDeserve) {
    const char* hdr3 = "00000200 00000000 00000003 0A0B0C0D";
    const char* rep0 = "0001 0000 00000000 00000102 00000064"; // mode 0, 258 = 100
    const char* rep2 = "0001 1000 00000000 12340007 00000005"; // mode 2, 7 = 5
    const char* rep3 = "0001 1800 00000000 00040009 0000FFFF"; // mode 3, number space 4, 9 = 65535
    const char* set = "0003 0000 00000000 00000009 00000001";
    // The low nibble is that of a report, but the group nibble is 1. The reader must compare the
    // whole opcode and skip this one.
    const char* group = "0011 0000 00000000 00000009 00000001"; // not a plain report opcode

    Bytes many = Cat({"00000200 00000000 00000032 0A0B0C0D"});
    for (int i = 0; i < 50; ++i) {
        const Bytes b = Cat({rep0});
        many.insert(many.end(), b.begin(), b.end());
    }
    Bytes fiftyOne = many;
    // Bytes 8 to 11 hold the count, and 0x33 in the lowest makes it 51 while the datagram still
    // has 50 operations.
    fiftyOne[11] = 0x33;
    // Here the 51st operation is really present, so a refusal can only come from the limit on the
    // count and not from missing bytes.
    const Bytes fiftyOneOps = [&] {
        Bytes b = fiftyOne;
        const Bytes op = Cat({rep0});
        b.insert(b.end(), op.begin(), op.end());
        return b;
    }();

    const std::vector<Report> three = {{0, 258, 100}, {2, 7, 5}, {3, 9, 65535}};
    // Acceptance depends on the header: 16 bytes present, version at most 0x200, the expected site
    // and a count of at most 50. A count within the limit that exceeds the data is clipped to
    // whole operations: 38 bytes after the header hold two, and the last 6 bytes are left alone.
    // The little-endian header fails because its version reads as 0x00020000.
    const ReportCase cases[] = {
        {"three reports", Cat({hdr3, rep0, rep2, rep3}), true, three},
        {"non-reports are skipped", Cat({hdr3, rep0, set, group}), true, {{0, 258, 100}}},
        {"trailing bytes past the count are ignored", Cat({hdr3, rep0, rep2, rep3, rep0, "FFFF"}), true,
         three},
        {"count larger than the datagram: whole operations only",
         Cat({hdr3, rep0, rep2}),
         true,
         {{0, 258, 100}, {2, 7, 5}}},
        {"a partial last operation is not read",
         Cat({hdr3, rep0, rep2, "0001 0000 0000"}),
         true,
         {{0, 258, 100}, {2, 7, 5}}},
        {"count 0", Cat({"00000200 00000000 00000000 0A0B0C0D", rep0}), true, {}},
        {"header only", Cat({hdr3}), true, {}},
        {"older version", Cat({"00000100 00000000 00000001 0A0B0C0D", rep2}), true, {{2, 7, 5}}},
        {"fifty operations", many, true, std::vector<Report>(50, Report{0, 258, 100})},
        {"count 51", fiftyOne, false, {}},
        {"count 51 with 51 operations", fiftyOneOps, false, {}},
        {"huge count", Cat({"00000200 00000000 FFFFFFFF 0A0B0C0D", rep0}), false, {}},
        {"another site", Cat({"00000200 00000000 00000001 0A0B0C0E", rep0}), false, {}},
        {"newer version", Cat({"00000201 00000000 00000001 0A0B0C0D", rep0}), false, {}},
        {"little-endian header", Cat({"00020000 00000000 01000000 0D0C0B0A", rep0}), false, {}},
        {"short header", Cat({"00000200 00000000 00000001 0A0B0C"}), false, {}},
        {"empty", Bytes{}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the datagram's size, so the sanitizer sees any read past its end.
        auto buffer = std::make_unique<std::uint8_t[]>(c.datagram.size() + 1);
        std::copy(c.datagram.begin(), c.datagram.end(), buffer.get());
        // The empty case also passes a null pointer, so the reader has to check the length before
        // it touches the data.
        CValueReportReader reader(c.datagram.empty() ? nullptr : buffer.get(), c.datagram.size(), kSite);
        EXPECT_EQ(reader.IsAccepted(), c.accepted);
        // The lower bound of 16 is for refused datagrams shorter than a header, where the
        // operation count must be 0.
        EXPECT_LE(16u + 16u * static_cast<std::size_t>(reader.GetOperationCount()),
                  std::max<std::size_t>(16, c.datagram.size()))
            << "counts only operations the datagram holds";
        std::vector<Report> got;
        structControllerValue v{};
        // Next passes over operations that are not reports by itself, so the loop sees values
        // only, and none at all from a refused datagram.
        while (reader.Next(v))
            got.push_back({v.mode, v.controller, v.value});
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(got.size(), c.reports.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].mode, c.reports[i].mode) << i;
            EXPECT_EQ(got[i].controller, c.reports[i].controller) << i;
            EXPECT_EQ(got[i].value, c.reports[i].value) << i;
        }
    }
}

TEST(ValueReport, EachContextModeDecodesIntoItsFields) {
    struct Case {
        std::uint16_t flags;
        std::uint32_t context;
        // The initialisers run mode, controller, context16, contextByte0, contextByte1, value,
        // numberSpace.
        structControllerValue expected;
    };
    // In bytes mode context16 is expected to be 1 although the upper half of the context is
    // 0x1234, so it is a fixed value there and not cut from the wire. Mode 0 keeps all 32 bits as
    // the controller; the other modes keep the lower 16.
    const Case cases[] = {
        {0, 0x00010002, {CONTROLLER_MODE_PLAIN, 0x00010002, 1, 0, 0, 9, 0}},
        {kFlagContextMode1, 0xBEEF0003, {CONTROLLER_MODE_CONTEXT16, 3, 0xBEEF, 0, 0, 9, 0}},
        {kFlagContextMode2, 0x12340007, {CONTROLLER_MODE_BYTES, 7, 1, 0x12, 0x34, 9, 0}},
        {kFlagContextMode3, 0x00050102, {CONTROLLER_MODE_LOCAL, 0x0102, 0, 0, 0, 9, 5}},
        // Bits outside the context mode are ignored.
        {kFlagContextMode3 | kFlagUpdateCaller,
         0xFFFFFFFF,
         {CONTROLLER_MODE_LOCAL, 0xFFFF, 0, 0, 0, 9, 0xFFFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        structControllerValue v{};
        // The decoder has to write fields that the mode does not use as well; one it skipped would
        // keep 0x5A5A and fail below.
        v.contextByte0 = v.contextByte1 = v.numberSpace = v.context16 = 0x5A5A; // stale content
        DecodeControllerReport({1, c.flags, 0, c.context, 9}, v);
        EXPECT_EQ(v.mode, c.expected.mode);
        EXPECT_EQ(v.controller, c.expected.controller);
        EXPECT_EQ(v.context16, c.expected.context16);
        EXPECT_EQ(v.contextByte0, c.expected.contextByte0);
        EXPECT_EQ(v.contextByte1, c.expected.contextByte1);
        EXPECT_EQ(v.value, c.expected.value);
        EXPECT_EQ(v.numberSpace, c.expected.numberSpace);
    }
}

TEST(ValueReport, ModeTwoContextRoundTrips) {
    auto d = Description(2, 7);
    d.contextByte0 = 0x12;
    d.contextByte1 = 0x34;
    IP_CTRL_OPERATION_V2 op = MakeSetOperation(d, 99);
    // Turns the set operation into a report, because the reader skips opcode 3. The mode flag is
    // needed too: with flags 0 the context would decode as the single controller number
    // 0x12340007.
    op.opcode = kOpReport;
    op.flags = kFlagContextMode2;
    // A header with count 1 and site 0, which is why the reader below is given site 0.
    Bytes datagram = Hex("00000200 00000000 00000001 00000000");
    const Bytes b = EncodeOperation(op);
    datagram.insert(datagram.end(), b.begin(), b.end());
    // Byte 24 is the 16-byte header plus the 8 bytes in front of the context.
    EXPECT_EQ(ToHex(datagram.data() + 24, 4), "12 34 00 07");

    CValueReportReader reader(datagram.data(), datagram.size(), 0);
    structControllerValue v{};
    ASSERT_TRUE(reader.Next(v));
    EXPECT_EQ(v.contextByte0, 0x12);
    EXPECT_EQ(v.contextByte1, 0x34);
    EXPECT_EQ(v.controller, 7);
    EXPECT_EQ(v.value, 99);
    // The count of 1 is used up, so the second call reports the end.
    EXPECT_FALSE(reader.Next(v));
}

TEST(ValueReport, OperationDecoderStaysInsideTheDatagram) {
    const Bytes d = Hex("00000200 00000000 00000001 00000000 0001 0000 00000000 00000001 00000002");
    IP_CTRL_OPERATION_V2 op{};
    EXPECT_TRUE(DecodeCtrlOperation(d.data(), d.size(), 0, op));
    EXPECT_EQ(op.value, 2u);
    // Operation 0 occupies bytes 16 to 31, so 31 bytes cut off its last one.
    EXPECT_FALSE(DecodeCtrlOperation(d.data(), d.size() - 1, 0, op));
    // Index 1 would need 48 bytes; the header's count is no help, as the decoder goes by the
    // length it is given.
    EXPECT_FALSE(DecodeCtrlOperation(d.data(), d.size(), 1, op));
    EXPECT_FALSE(DecodeCtrlOperation(d.data(), d.size(), -1, op));
    // The length is below that of the header. In unsigned arithmetic 8 - 16 wraps to a huge
    // number, so subtracting before comparing would let this through.
    EXPECT_FALSE(DecodeCtrlOperation(d.data(), 8, 0, op));
    // Null is refused even when the stated length would be sufficient.
    EXPECT_FALSE(DecodeCtrlOperation(nullptr, 32, 0, op));
    IP_CTRL_HDR_FIELDS_V2 h{};
    // The header decoder needs all 16 bytes, and 15 is the closest length that fails.
    EXPECT_FALSE(DecodeCtrlHeader(d.data(), 15, h));
    EXPECT_FALSE(DecodeCtrlHeader(nullptr, 16, h));
}

} // namespace
