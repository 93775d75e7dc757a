/*
 * Translates between host-order records and the datagram bytes of the control, string and
 * discovery traffic, and parses and prints IPv4 addresses. Outgoing data takes two steps: a Make*
 * function fills a record, then an Encode* function lays it out at fixed offsets;
 * CCtrlRequestPacket sits between the two and gathers operations for one packet. Incoming data
 * goes the other way, with length checks ahead of the field reads and the version, site or opcode
 * tests after them. Control fields are big-endian, key and chunk units little-endian, and string
 * headers may be either, so the byte helpers at the top carry the whole byte-order policy. The
 * functions share no mutable global state; only the queue and the report reader keep any between
 * calls.
 */
#include <tesmar/net/ControlProtocol.h>

#include <tesmar/item/CtrlItem.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace tesmar::net {

namespace {

// Byte order. Big-endian fields go through the item's byte swaps; on a big-endian host the
// swaps move to the little-endian fields instead.
constexpr bool kLittleHost = std::endian::native == std::endian::little;

// The result is a number whose bytes in memory are in wire order, not a value to calculate with:
// on a little-endian host ToBE16(0x0102) is 0x0201, which is stored as 01 02.
std::uint16_t ToBE16(std::uint16_t v) { return kLittleHost ? CCtrlItem::ByteSwap16U(v) : v; }
std::uint32_t ToBE32(std::uint32_t v) { return kLittleHost ? CCtrlItem::ByteSwap32U(v) : v; }
std::uint16_t ToLE16(std::uint16_t v) { return kLittleHost ? v : CCtrlItem::ByteSwap16U(v); }
std::uint32_t ToLE32(std::uint32_t v) { return kLittleHost ? v : CCtrlItem::ByteSwap32U(v); }

// The memcpy calls here and in Raw16 and Raw32 let p have any alignment, which a cast to a wider
// pointer type would not.
void Put16(std::uint8_t* p, std::uint16_t wire) { std::memcpy(p, &wire, 2); }
void Put32(std::uint8_t* p, std::uint32_t wire) { std::memcpy(p, &wire, 4); }
std::uint16_t Raw16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
std::uint32_t Raw32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void PutBE16(std::uint8_t* p, std::uint16_t v) { Put16(p, ToBE16(v)); }
void PutBE32(std::uint8_t* p, std::uint32_t v) { Put32(p, ToBE32(v)); }
void PutLE16(std::uint8_t* p, std::uint16_t v) { Put16(p, ToLE16(v)); }
void PutLE32(std::uint8_t* p, std::uint32_t v) { Put32(p, ToLE32(v)); }
std::uint16_t GetBE16(const std::uint8_t* p) { return ToBE16(Raw16(p)); } // the swap is its own inverse
std::uint32_t GetBE32(const std::uint8_t* p) { return ToBE32(Raw32(p)); }
std::uint16_t GetLE16(const std::uint8_t* p) { return ToLE16(Raw16(p)); }

// These overloads choose the byte order at run time, which only EncodeStringPacket needs because
// the same record travels in both orders.
void Put16(std::uint8_t* p, std::uint16_t v, enumWireOrder order) {
    order == WIRE_BIG_ENDIAN ? PutBE16(p, v) : PutLE16(p, v);
}
void Put32(std::uint8_t* p, std::uint32_t v, enumWireOrder order) {
    order == WIRE_BIG_ENDIAN ? PutBE32(p, v) : PutLE32(p, v);
}

// Conversion to unsigned is modulo 2^32, so negative arguments keep their bit pattern (-1 becomes
// 0xFFFFFFFF) and the masks and shifts applied afterwards are well defined.
std::uint32_t U32(int v) { return static_cast<std::uint32_t>(v); }

// Parses one octet at text[i]: blanks first (as a scanned %d would skip them), an optional '+',
// then decimal digits whose value must stay within 0-255.
template <typename Char>
bool ParseOctet(const Char* text, std::size_t n, std::size_t& i, std::uint32_t& octet) {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                     text[i] == '\v' || text[i] == '\f'))
        ++i;
    // Blanks are not skipped again after the sign, so "+ 5" ends with no digits and fails.
    if (i < n && text[i] == '+') ++i;
    std::size_t digits = 0;
    std::uint32_t v = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
        // Testing inside the loop also rules out overflow: v is at most 255 before each step, so
        // it never exceeds 2559. Leading zeros are not limited, and "0007" reads as 7.
        if (v > 255) return false;
        ++i;
        ++digits;
    }
    octet = v;
    return digits > 0;
}

template <typename Char> std::uint32_t ParseDotted(const Char* text, std::size_t n) {
    std::size_t i = 0;
    std::uint32_t address = 0;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            if (i >= n || text[i] != '.') return 0;
            ++i;
        }
        std::uint32_t octet = 0;
        if (!ParseOctet(text, n, i, octet)) return 0;
        address = (address << 8) | octet;
    }
    return address;
}

// Copies a length-prefixed string into `units` units of out: clipped length, characters, zeros.
void CopyPascal(const std::uint16_t* s, int units, std::uint16_t* out) {
    // A null s counts as length 0, so the output becomes an empty string. The clip to units - 1
    // keeps both the read from s and the write to out inside `units` units.
    const int n = PascalLength(s, units);
    std::fill(out, out + units, std::uint16_t{0});
    out[0] = static_cast<std::uint16_t>(n);
    if (n > 0) std::copy(s + 1, s + 1 + n, out + 1);
}

// Fills the chunk of packet `index` from a length-prefixed value; returns the chunk flags.
std::uint16_t FillChunk(const std::uint16_t* value, int index, IP_CTRL_STRING_V2& out) {
    // Callers check `index` against StringPacketCount first. A value of 600 characters makes three
    // packets: indexes 0 and 1 carry 255 characters each, and index 2 carries 600 - 510 = 90.
    const int length = PascalLength(value, kValueUnits);
    const int count = StringPacketCount(value);
    const int first = index * kStringChunkUnits;
    // The lower bound of 0 covers an empty or null value, which still takes one packet with
    // nothing in it.
    const int n = std::clamp(length - first, 0, kStringChunkUnits);
    std::fill(std::begin(out.chunk), std::end(out.chunk), std::uint16_t{0});
    out.chunk[0] = static_cast<std::uint16_t>(n);
    // The extra 1 steps over the length word of the source, and `first` counts characters, not
    // units of the array.
    if (n > 0) std::copy(value + 1 + first, value + 1 + first + n, out.chunk + 1);
    return StringChunkFlags(index, count);
}

} // namespace

// ---- IPv4 -------------------------------------------------------------------------------

CStringW FormatIPv4(std::uint32_t address) {
    std::u16string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift != 24) text += u'.';
        const unsigned octet = (address >> shift) & 0xFFu;
        if (octet >= 100) text += static_cast<char16_t>(u'0' + octet / 100);
        // The test is on the whole octet, not on the tens digit, so an inner zero survives: 105
        // prints as "1", "0", "5", while 5 prints one digit only.
        if (octet >= 10) text += static_cast<char16_t>(u'0' + octet / 10 % 10);
        text += static_cast<char16_t>(u'0' + octet % 10);
    }
    return CStringW(std::move(text));
}

std::uint32_t ParseIPv4(const CStringW& text) { return ParseDotted(text.str().data(), text.str().size()); }

std::uint32_t ParseIPv4(std::string_view text) { return ParseDotted(text.data(), text.size()); }

bool ParseStrictIPv4(std::string_view text, std::uint32_t& out) {
    std::uint32_t address = 0;
    std::size_t i = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
        std::size_t digits = 0;
        unsigned v = 0;
        // Taking up to four digits lets the check below see that there were too many, so "0001" is
        // refused although its value is small. It also bounds v at 9999, which cannot overflow.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            v = v * 10 + static_cast<unsigned>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || v > 255) return false;
        address = address << 8 | v;
    }
    // Anything left after the fourth octet, such as a blank or a fifth ".1", makes the text
    // invalid. `out` is written only after this test.
    if (i != text.size()) return false;
    out = address;
    return true;
}

// ---- control packet ---------------------------------------------------------------------

std::uint32_t ControllerContext(int mode, int controller, int context16, int contextByte0, int contextByte1,
                                int numberSpace) {
    // Cutting the controller to 16 bits keeps it from spilling into the context half: 65537
    // becomes 1 in modes 1 to 3.
    const std::uint32_t low = U32(controller) & 0xFFFFu;
    switch (mode) {
    case CONTROLLER_MODE_CONTEXT16:
        // With context16 = 2 and controller = 10 this gives 0x0002000A.
        return (U32(context16) & 0xFFFFu) << 16 | low;
    case CONTROLLER_MODE_BYTES:
        // With bytes 1 and 2 and controller = 3 this gives 0x01020003; DecodeControllerReport
        // takes the same number apart again.
        return (U32(contextByte0) & 0xFFu) << 24 | (U32(contextByte1) & 0xFFu) << 16 | low;
    case CONTROLLER_MODE_LOCAL:
        return (U32(numberSpace) & 0xFFFFu) << 16 | low;
    default:
        // Without a context the controller may use all 32 bits, so nothing is masked here.
        return U32(controller);
    }
}

std::uint32_t ControllerContext(const structControlDescriptionData& d) {
    return ControllerContext(d.controllerMode, d.controller, d.context16, d.contextByte0, d.contextByte1,
                             d.numberSpace);
}

std::uint16_t DescriptionOpcode(const structControlDescriptionData& d, std::uint16_t kind) {
    std::uint16_t opcode = kind & 0x0Fu;
    // The group is stored less one and cut to four bits: a groupCount of 3 with kOpSet gives 0x23.
    // A groupCount of 0 wraps to nibble 0xF, and 17 gives the same nibble as 1.
    if (d.transport == 2) opcode |= static_cast<std::uint16_t>((U32(d.groupCount - 1) & 0xFu) << 4);
    return opcode;
}

// The context number alone does not show which mode built it. For a set, only the local mode is
// marked in the flags.
IP_CTRL_OPERATION_V2 MakeSetOperation(const structControlDescriptionData& d, int value) {
    std::uint16_t flags = 0;
    if (d.setFlag != 0) flags |= kFlagSetFlag;
    if (d.controllerMode == CONTROLLER_MODE_LOCAL) flags |= kFlagContextMode3;
    return {DescriptionOpcode(d, kOpSet), flags, 0, ControllerContext(d), U32(value)};
}

// Update, get and clear share one opcode kind, so the receiver has only the flags to tell them
// apart; kFlagSubscribe is what marks an update.
IP_CTRL_OPERATION_V2 MakeUpdateOperation(const structControlDescriptionData& d, int value, int extra,
                                         int flag) {
    std::uint16_t flags = kFlagSubscribe;
    if (flag != 0) flags |= kFlagUpdateCaller;
    // The value field still carries 0xFFFFFFFF in this case; the flag is what distinguishes a
    // missing value from other values.
    if (value == -1) flags |= kFlagNoValue;
    if (d.controllerMode == CONTROLLER_MODE_LOCAL) flags |= kFlagContextMode3;
    if (d.controllerMode == CONTROLLER_MODE_CONTEXT16) flags |= kFlagContextMode1;
    return {DescriptionOpcode(d, kOpUpdate), flags, U32(extra), ControllerContext(d), U32(value)};
}

IP_CTRL_OPERATION_V2 MakeGetOperation(const structControlDescriptionData& d) {
    return {DescriptionOpcode(d, kOpUpdate), kFlagGet, 0, ControllerContext(d), 0};
}

// All flags stay zero, even the context mode bits. Setting kFlagGet or kFlagSubscribe here would
// turn the operation into a get or an update.
IP_CTRL_OPERATION_V2 MakeClearOperation(const structControlDescriptionData& d) {
    return {DescriptionOpcode(d, kOpUpdate), 0, 0, ControllerContext(d), 0};
}

// The controller goes out uncut and without mode bits, which ReportContextMode reads as the plain
// mode, so the receiver takes all 32 bits as the controller.
IP_CTRL_OPERATION_V2 MakePushOperation(int controller, int value) {
    return {kOpReport, 0, 0, U32(controller), U32(value)};
}

IP_CTRL_HDR_FIELDS_V2 MakeCtrlHeader(std::uint32_t size, std::uint32_t count, std::uint32_t siteId) {
    return {kCtrlVersion, size, count, siteId};
}

// Writes 16 bytes without a bounds check; EncodeCtrlPacket compares the total with the capacity
// before it calls this or EncodeCtrlOperation.
void EncodeCtrlHeader(const IP_CTRL_HDR_FIELDS_V2& h, std::uint8_t* out) {
    PutBE32(out + 0, h.version);
    PutBE32(out + 4, h.size);
    PutBE32(out + 8, h.count);
    PutBE32(out + 12, h.siteId);
}

void EncodeCtrlOperation(const IP_CTRL_OPERATION_V2& op, std::uint8_t* out) {
    PutBE16(out + 0, op.opcode);
    PutBE16(out + 2, op.flags);
    PutBE32(out + 4, op.extra);
    PutBE32(out + 8, op.context);
    PutBE32(out + 12, op.value);
}

std::size_t EncodeCtrlPacket(const IP_CTRL_HDR_FIELDS_V2& header, const IP_CTRL_OPERATION_V2* operations,
                             int count, std::uint8_t* out, std::size_t capacity) {
    if (count < 0 || (count > 0 && !operations) || !out) return 0;
    // The full size is worked out before anything is written, so a buffer that is too small stays
    // untouched instead of holding half a packet. Two operations need 16 + 32 = 48 bytes.
    const std::size_t bytes = kCtrlHeaderBytes + kCtrlOperationBytes * static_cast<std::size_t>(count);
    if (bytes > capacity) return 0;
    IP_CTRL_HDR_FIELDS_V2 h = header;
    // Taking the count from the argument keeps the header in step with the operations that follow;
    // CCtrlRequestPacket relies on this, because its stored header keeps a count of 0.
    h.count = U32(count);
    EncodeCtrlHeader(h, out);
    for (int i = 0; i < count; ++i)
        EncodeCtrlOperation(operations[i],
                            out + kCtrlHeaderBytes + kCtrlOperationBytes * static_cast<std::size_t>(i));
    return bytes;
}

std::size_t EncodeSingleOperationPacket(const IP_CTRL_OPERATION_V2& operation, std::uint32_t siteId,
                                        std::uint8_t* out, std::size_t capacity) {
    return EncodeCtrlPacket(MakeCtrlHeader(0, 1, siteId), &operation, 1, out, capacity);
}

bool DecodeCtrlHeader(const std::uint8_t* data, std::size_t length, IP_CTRL_HDR_FIELDS_V2& h) {
    if (!data || length < kCtrlHeaderBytes) return false;
    h.version = GetBE32(data + 0);
    h.size = GetBE32(data + 4);
    h.count = GetBE32(data + 8);
    h.siteId = GetBE32(data + 12);
    return true;
}

bool DecodeCtrlOperation(const std::uint8_t* data, std::size_t length, int index, IP_CTRL_OPERATION_V2& op) {
    if (!data || index < 0) return false;
    const std::size_t at = kCtrlHeaderBytes + kCtrlOperationBytes * static_cast<std::size_t>(index);
    // The first test must come before the subtraction, which is unsigned and would wrap. For
    // length 40 and index 1, `at` is 32 and the 8 bytes left are too few for an operation.
    if (length < at || length - at < kCtrlOperationBytes) return false;
    const std::uint8_t* p = data + at;
    op.opcode = GetBE16(p + 0);
    op.flags = GetBE16(p + 2);
    op.extra = GetBE32(p + 4);
    op.context = GetBE32(p + 8);
    op.value = GetBE32(p + 12);
    return true;
}

// ---- request queue ----------------------------------------------------------------------

CCtrlRequestPacket::CCtrlRequestPacket(std::uint32_t siteId, std::uint32_t sizeField)
    : m_Header(MakeCtrlHeader(sizeField, 0, siteId)), m_Operations{} {}

// The scan for a duplicate comes before the test for room, so repeating a queued operation returns
// QUEUE_MERGED even when the packet is full. An operation that differs in one field, such as the
// value, takes a new slot and does not replace the old one, and the queued order is the order
// sent.
enumQueueResult CCtrlRequestPacket::Queue(const IP_CTRL_OPERATION_V2& op) {
    for (int i = 0; i < m_Count; ++i) {
        const IP_CTRL_OPERATION_V2& q = m_Operations[i];
        if (q.opcode == op.opcode && q.flags == op.flags && q.context == op.context && q.value == op.value &&
            q.extra == op.extra)
            return QUEUE_MERGED;
    }
    if (IsFull()) return QUEUE_FULL;
    m_Operations[m_Count++] = op;
    return QUEUE_ADDED;
}

IP_CTRL_HDR_FIELDS_V2 CCtrlRequestPacket::GetHeader() const {
    IP_CTRL_HDR_FIELDS_V2 h = m_Header;
    h.count = U32(m_Count);
    return h;
}

// The pointer refers to the object's own array: it must not outlive the packet, and after Clear a
// later Queue may overwrite what it points to.
const IP_CTRL_OPERATION_V2* CCtrlRequestPacket::GetOperation(int i) const {
    return i >= 0 && i < m_Count ? &m_Operations[i] : nullptr;
}

std::size_t CCtrlRequestPacket::GetEncodedLength() const {
    return kCtrlHeaderBytes + kCtrlOperationBytes * static_cast<std::size_t>(m_Count);
}

std::size_t CCtrlRequestPacket::Encode(std::uint8_t* out, std::size_t capacity) const {
    return EncodeCtrlPacket(m_Header, m_Operations, m_Count, out, capacity);
}

// ---- reports ----------------------------------------------------------------------------

enumControllerMode ReportContextMode(std::uint16_t flags) {
    // The two bits form one number and must be compared together: mode 3 has both bits set, so
    // testing them singly would also match modes 1 and 2.
    switch (flags & kFlagContextMask) {
    case kFlagContextMode1:
        return CONTROLLER_MODE_CONTEXT16;
    case kFlagContextMode2:
        return CONTROLLER_MODE_BYTES;
    case kFlagContextMode3:
        return CONTROLLER_MODE_LOCAL;
    default:
        return CONTROLLER_MODE_PLAIN;
    }
}

void DecodeControllerReport(const IP_CTRL_OPERATION_V2& op, structControllerValue& out) {
    // Clearing first matters when the caller reuses one record, because each mode below fills only
    // its own fields and would otherwise leave values from the previous report.
    out = {};
    out.mode = ReportContextMode(op.flags);
    const int high = static_cast<int>(op.context >> 16);
    const int low = static_cast<int>(op.context & 0xFFFFu);
    switch (out.mode) {
    case CONTROLLER_MODE_PLAIN:
        // The plain mode uses the whole context word, not `low`, to match the uncut controller
        // that ControllerContext produces.
        out.controller = static_cast<int>(op.context);
        out.context16 = 1;
        break;
    case CONTROLLER_MODE_CONTEXT16:
        out.controller = low;
        out.context16 = high;
        break;
    case CONTROLLER_MODE_BYTES:
        out.controller = low;
        out.contextByte0 = static_cast<int>(op.context >> 24);
        out.contextByte1 = static_cast<int>((op.context >> 16) & 0xFFu);
        out.context16 = 1;
        break;
    case CONTROLLER_MODE_LOCAL:
        out.controller = low;
        out.numberSpace = high;
        break;
    }
    // The bits are taken as signed, so 0xFFFFFFFF on the wire arrives as -1.
    out.value = static_cast<int>(op.value);
}

bool AcceptValueReportHeader(const IP_CTRL_HDR_FIELDS_V2& h, std::uint32_t localSiteId) {
    return h.siteId == localSiteId && h.count <= U32(kMaxCtrlOperations) && h.version <= kCtrlVersion;
}

CValueReportReader::CValueReportReader(const std::uint8_t* data, std::size_t length,
                                       std::uint32_t localSiteId)
    : m_Data(data), m_Length(length) {
    IP_CTRL_HDR_FIELDS_V2 h{};
    // The header must decode first: that proves the length is at least 16, so the subtraction
    // below cannot wrap. After an early return m_Count is still 0 and Next reports nothing. The
    // reader keeps the data pointer without copying, so the buffer must live as long as the reader
    // does.
    if (!DecodeCtrlHeader(data, length, h) || !AcceptValueReportHeader(h, localSiteId)) return;
    m_Accepted = true;
    // A count larger than the datagram is believed only as far as whole operations are present.
    const std::size_t present = (length - kCtrlHeaderBytes) / kCtrlOperationBytes;
    // For a count of 3 in a 50-byte datagram, (50 - 16) / 16 leaves 2. The accepted header limits
    // the count to 50, so the cast to int loses nothing.
    m_Count = static_cast<int>(std::min<std::size_t>(h.count, present));
}

bool CValueReportReader::Next(structControllerValue& out) {
    while (m_Next < m_Count) {
        IP_CTRL_OPERATION_V2 op{};
        // m_Next advances before the opcode is looked at; otherwise a skipped operation would be
        // read again forever.
        if (!DecodeCtrlOperation(m_Data, m_Length, m_Next++, op)) return false;
        if (op.opcode != kOpReport) continue;
        DecodeControllerReport(op, out);
        return true;
    }
    return false;
}

// ---- length-prefixed strings ------------------------------------------------------------

int PascalLength(const std::uint16_t* s, int units) {
    if (!s || units <= 0) return 0;
    // `units` includes the length word itself, hence the - 1: with 32 units, a stated length of 40
    // becomes 31.
    return std::min<int>(s[0], units - 1);
}

void EncodePascalLE(const std::uint16_t* s, int units, std::uint8_t* out) {
    if (!out || units <= 0) return;
    const int n = PascalLength(s, units);
    PutLE16(out, static_cast<std::uint16_t>(n));
    // All units are written, 2 * units bytes in total, so the field has a fixed size whatever the
    // length. For a null s, n is 0 and the test i <= n keeps s from being read.
    for (int i = 1; i < units; ++i)
        PutLE16(out + 2 * i, i <= n ? s[i] : std::uint16_t{0});
}

// The caller must supply 2 * units readable bytes, since the length word itself is read without a
// check. A null pointer or a `units` of 0 or less leaves `out` as it was.
void DecodePascalLE(const std::uint8_t* in, int units, std::uint16_t* out) {
    if (!in || !out || units <= 0) return;
    const int n = std::min<int>(GetLE16(in), units - 1);
    out[0] = static_cast<std::uint16_t>(n);
    for (int i = 1; i < units; ++i)
        out[i] = i <= n ? GetLE16(in + 2 * i) : std::uint16_t{0};
}

// ---- string packet ----------------------------------------------------------------------

int StringPacketCount(const std::uint16_t* value) {
    const int length = PascalLength(value, kValueUnits);
    // Rounds up: 255 characters take one packet and 256 take two. Zero is handled apart because
    // the formula would give no packet, and an empty value could then not be sent.
    return length == 0 ? 1 : (length + kStringChunkUnits - 1) / kStringChunkUnits;
}

std::uint16_t StringChunkFlags(int index, int count) {
    std::uint16_t flags = 0;
    // The first-chunk constant already includes the more-chunks bit, so the next test adds nothing
    // for index 0. For three packets the flags run 0x1800, 0x1000, 0.
    if (count > 1 && index == 0) flags |= kStringFlagFirstChunk;
    if (index < count - 1) flags |= kStringFlagMoreChunks;
    return flags;
}

bool MakeStringRequest(enumStringRequest kind, const structControlDescriptionData& d,
                       const std::uint16_t* key, const std::uint16_t* value, int flag, int fromNetwork,
                       std::uint32_t siteId, int index, IP_CTRL_STRING_V2& out) {
    // A get ignores `value` and accepts index 0 only. For the other kinds the caller steps index
    // from 0 up to the packet count, and `out` is left alone when the index is out of range.
    const int count = kind == STRING_GET ? 1 : StringPacketCount(value);
    if (index < 0 || index >= count) return false;
    out = {};
    out.header = MakeCtrlHeader(static_cast<std::uint32_t>(kStringPacketBytes), 1, siteId);
    out.opcode = DescriptionOpcode(d, kind == STRING_SET ? kOpSet : kOpUpdate);
    if (kind != STRING_SET) out.opcode &= 0x0Fu; // the group nibble goes with sets only
    std::uint16_t flags = 0;
    if (fromNetwork != 0) flags |= kStringFlagNetwork;
    if (kind == STRING_SET && flag != 0) flags |= kStringFlagSetCaller;
    CopyPascal(key, kKeyUnits, out.key);
    // The chunk flags are added to the request flags, so both groups share one word; a get leaves
    // the chunk zeroed by the reset above.
    if (kind != STRING_GET) flags |= FillChunk(value, index, out);
    out.flags = flags;
    return true;
}

bool MakeStringPush(const std::uint16_t* key, const std::uint16_t* value, std::uint32_t siteId, int index,
                    IP_CTRL_STRING_V2& out) {
    if (index < 0 || index >= StringPacketCount(value)) return false;
    // The reset also leaves numberSpace at 0, and with kStringFlagNetwork not set that zero is
    // what makes DecodeStringPush report the plain mode.
    out = {};
    out.header = MakeCtrlHeader(static_cast<std::uint32_t>(kStringPacketBytes), 1, siteId);
    out.opcode = kOpReport;
    CopyPascal(key, kKeyUnits, out.key);
    out.flags = FillChunk(value, index, out);
    return true;
}

void EncodeStringPacket(const IP_CTRL_STRING_V2& p, enumWireOrder order, std::uint8_t* out) {
    if (!out) return;
    Put32(out + 0, p.header.version, order);
    Put32(out + 4, p.header.size, order);
    Put32(out + 8, p.header.count, order);
    Put32(out + 12, p.header.siteId, order);
    Put16(out + 16, p.opcode, order);
    Put16(out + 18, p.flags, order);
    // This field and the strings after it ignore `order`. Both string decoders read offset 20 as
    // big-endian, so changing it here would break them.
    PutBE32(out + 20, p.numberSpace);
    // The 32 key units fill bytes 24 to 87, and the length word plus 255 chunk units fill bytes 88
    // to 599, so the whole 600 bytes are written.
    EncodePascalLE(p.key, kKeyUnits, out + 24);
    EncodePascalLE(p.chunk, 1 + kStringChunkUnits, out + 88);
}

namespace {

constexpr std::size_t kStringChunkAt = 88;

// Key and chunk of a string report whose header has been checked.
void DecodeStringBody(const std::uint8_t* data, std::size_t length, std::uint32_t senderIp,
                      structLongStringValue& out) {
    // Both callers have checked that at least 90 bytes are present, which covers the key and keeps
    // the subtraction below from wrapping.
    length = std::min(length, kStringPacketBytes);
    out.ip = senderIp;
    DecodePascalLE(data + 24, kKeyUnits, out.key);

    // The chunk holds at most 255 units, and no more than the datagram carries.
    const int present = static_cast<int>((length - kStringChunkAt - 2) / 2);
    // A 96-byte datagram holds (96 - 88 - 2) / 2 = 3 units, so a length word of 10 is cut to 3.
    const int n = std::min({static_cast<int>(GetLE16(data + kStringChunkAt)), kStringChunkUnits, present});
    // The value array has room for several chunks while one packet fills at most the first 255
    // characters. Joining the chunks is left to the caller, guided by `flags`.
    std::fill(std::begin(out.value), std::end(out.value), std::uint16_t{0});
    out.value[0] = static_cast<std::uint16_t>(n);
    for (int i = 1; i <= n; ++i)
        out.value[i] = GetLE16(data + kStringChunkAt + 2 * static_cast<std::size_t>(i));
}

std::uint32_t GetLE32(const std::uint8_t* p) { return ToLE32(Raw32(p)); }

} // namespace

bool DecodeStringReport(const std::uint8_t* data, std::size_t length, std::uint32_t senderIp,
                        structLongStringValue& out, std::uint16_t& flags) {
    // Both the fixed fields and the key lie below offset 88, so this one test covers each read
    // that follows except the chunk characters, which DecodeStringBody limits itself.
    if (!data || length < kStringChunkAt + 2) return false;
    if (GetBE32(data + 0) > kCtrlVersion || GetBE16(data + 16) != kOpReport) return false;
    flags = GetBE16(data + 18);
    out.mode = (flags & kStringFlagNetwork) ? CONTROLLER_MODE_PLAIN : CONTROLLER_MODE_LOCAL;
    out.numberSpace = static_cast<int>(GetBE32(data + 20));
    DecodeStringBody(data, length, senderIp, out);
    return true;
}

bool DecodeStringPush(const std::uint8_t* data, std::size_t length, std::uint32_t senderIp,
                      structLongStringValue& out, std::uint16_t& flags) {
    if (!data || length < kStringChunkAt + 2) return false;
    // A big-endian version 0x200 arrives as bytes 00 00 02 00 and reads here as 0x20000, so a
    // report in the other byte order fails at the first comparison.
    if (GetLE32(data + 0) > kCtrlVersion || GetLE32(data + 4) != kStringPacketBytes || GetLE32(data + 8) != 1 ||
        GetLE16(data + 16) != kOpReport)
        return false;
    flags = GetLE16(data + 18);
    out.numberSpace = static_cast<int>(GetBE32(data + 20));
    // numberSpace has to be read before this line because the mode depends on it: zero means the
    // plain mode even when the network flag is clear.
    out.mode = (flags & kStringFlagNetwork) || out.numberSpace == 0 ? CONTROLLER_MODE_PLAIN : CONTROLLER_MODE_LOCAL;
    DecodeStringBody(data, length, senderIp, out);
    return true;
}

// ---- discovery packet -------------------------------------------------------------------

namespace {

// Characters before the NUL, looking at no more than `limit` bytes.
std::size_t BoundedLength(const char* text, std::size_t limit) {
    // Returns `limit` when no NUL is found, so a name that fills its field is still measured
    // without reading past it.
    return static_cast<std::size_t>(std::find(text, text + limit, '\0') - text);
}

void PutPort(std::uint8_t* field, std::uint16_t port) { PutBE16(field, port); }

IP_DISCO_HDR MakeDisco(std::uint8_t family, std::uint8_t type, std::uint8_t subType, const char* name,
                       const structDiscoPorts& ports, const std::uint8_t* reserved) {
    // Zeroing supplies what is not set below: the site identifier bytes, the reserved areas and
    // the NUL after the name, of which at most 31 characters are copied.
    IP_DISCO_HDR h{};
    h.marker = kDiscoMarker;
    h.headerVersion = kDiscoHeaderVersion;
    h.family = family;
    h.type = type;
    h.subType = subType;
    if (name) std::memcpy(h.name, name, BoundedLength(name, sizeof h.name - 1));
    PutPort(h.clientPort, ports.client);
    PutPort(h.serverPort, ports.server);
    PutPort(h.stringClientPort, ports.stringClient);
    PutPort(h.stringServerPort, ports.stringServer);
    if (reserved) std::memcpy(h.portReserved, reserved, sizeof h.portReserved);
    return h;
}

} // namespace

bool MakeDiscoRequest(enumDiscoListType flavour, const structDiscoPorts& ports, const std::uint8_t* reserved,
                      IP_DISCO_HDR& out) {
    switch (flavour) {
    case DISCO_LIST_ON_DEMAND:
        // The first three flavours differ only in the name they carry; the fourth changes the
        // family as well. Type and subType stay 0 in each, which is what IsDiscoRequest looks for.
        out = MakeDisco(1, 0, 0, "OnDemandDiscovery", ports, reserved);
        return true;
    case DISCO_LIST_BACKGROUND:
        out = MakeDisco(1, 0, 0, "BackgroundDiscovery", ports, reserved);
        return true;
    case DISCO_LIST_TARGETED:
        out = MakeDisco(1, 0, 0, "TargetedDiscovery", ports, reserved);
        return true;
    case DISCO_LIST_BACKGROUND_TARGETED:
        out = MakeDisco(HARDWARE_FAMILY_CONTROL_SOFTWARE, 0, 0, "TargetedDiscovery", ports, reserved);
        return true;
    default:
        return false;
    }
}

bool IsDiscoRequest(const IP_DISCO_HDR& packet) {
    return (packet.family == 1 || packet.family == HARDWARE_FAMILY_CONTROL_SOFTWARE) && packet.type == 0 &&
           packet.subType == 0;
}

IP_DISCO_HDR MakeDiscoAnswer(const char* name, const structDiscoPorts& ports, const std::uint8_t* reserved) {
    // The non-zero type and subType keep this answer from being taken for a request, although it
    // shares its family with the background targeted request.
    return MakeDisco(HARDWARE_FAMILY_CONTROL_SOFTWARE, HARDWARE_TYPE_PC, 1, name, ports, reserved);
}

void EncodeDiscoPacket(const IP_DISCO_HDR& packet, std::uint8_t* out) {
    // A plain copy is enough because the record consists of bytes only, with neither padding nor
    // host-order numbers.
    if (out) std::memcpy(out, &packet, kDiscoPacketBytes);
}

bool DecodeDiscoPacket(const std::uint8_t* data, std::size_t length, IP_DISCO_HDR& out) {
    if (!data || length < kDiscoPacketBytes) return false;
    std::memcpy(&out, data, kDiscoPacketBytes);
    // This changes the last name byte of the stored image, so a received name of 32 characters
    // loses its last one.
    out.name[sizeof out.name - 1] = '\0';
    return true;
}

int DiscoSiteId(const IP_DISCO_HDR& packet) {
    // The 16-bit field is little-endian, unlike the ports in the same packet: bytes 34 12 (hex)
    // mean 0x1234.
    if (packet.headerVersion >= kDiscoSiteId16Version) return GetLE16(packet.siteId16);
    return packet.system;
}

CStringA DiscoName(const IP_DISCO_HDR& packet) {
    // The length is bounded here too, because a packet that did not come through DecodeDiscoPacket
    // may have no NUL in its name.
    return CStringA(packet.name, BoundedLength(packet.name, sizeof packet.name));
}

structDiscoPorts DiscoSenderPorts(const IP_DISCO_HDR& packet) {
    structDiscoPorts ports;
    ports.client = GetBE16(packet.clientPort);
    ports.server = GetBE16(packet.serverPort);
    ports.stringClient = GetBE16(packet.stringClientPort);
    ports.stringServer = GetBE16(packet.stringServerPort);
    return ports;
}

} // namespace tesmar::net
