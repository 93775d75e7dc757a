// The bytes of the UDP control protocol: ports, the control packet and its operations, the
// controller context, the string packet, the discovery packet and length-prefixed strings.
//
// Everything that reads a datagram goes through the decoders here, and every length, count and
// length word that comes from the wire is bounded before use: a short, long or lying datagram is
// rejected or clipped, never read past its end. Decoders take a byte span (pointer + length).
//
// Two kinds of wire record:
//  - IP_CTRL_HDR_FIELDS_V2, IP_CTRL_OPERATION_V2, IP_CTRL_HDR_V2 and IP_CTRL_STRING_V2 hold
//    host-order values in the field order and at the offsets of the wire; bytes exist only after
//    Encode*, which applies the byte order (big-endian fields, the little-endian exceptions).
//  - IP_DISCO_HDR is the 128-byte image exactly as it travels, because discovery keeps answers
//    as received and hands them to the host; its multi-byte fields are byte pairs, read through
//    the Disco* accessors.
//
// The port, discovery and client operations (CIPCommPort and friends) build on these: their
// members GetControllerContext, RequestSetHdr, RequestUpdateHdr, ClearHdr, SubscriptionHdr and the
// packet checks of value and string polling are meant to call the free functions and the two
// small classes below (CCtrlRequestPacket for queueing, CValueReportReader for reports).
#pragma once

#include <tesmar/platform/Export.h>

#include <tesmar/net/ControlRecords.h>
#include <tesmar/platform/String.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

// ---- wire records -----------------------------------------------------------------------

// The 16-byte header that starts control and string packets (all four fields u32, big-endian on
// the wire except in string pushes).
struct IP_CTRL_HDR_FIELDS_V2 {
    std::uint32_t version; // 0x200
    std::uint32_t size;    // 32 in queued request packets, 0 in single get/clear, 600 in strings
    std::uint32_t count;   // number of operations
    std::uint32_t siteId;  // the process-wide site identifier
};

// One operation of a control packet (16 bytes, every field big-endian on the wire).
struct IP_CTRL_OPERATION_V2 {
    std::uint16_t opcode; // low nibble: 1 report, 2 update/get/clear, 3 set; bits 4-7: group
    std::uint16_t flags;
    std::uint32_t extra;   // the update's third value, else 0
    std::uint32_t context; // controller context as a number; its big-endian bytes are the wire bytes
    std::uint32_t value;
};

// The control packet as declared: the header fields and the first operation, 32 bytes, which is
// what the `size` field of queued request packets states. A packet carries 1 to 50 operations;
// the ones after the first follow this record on the wire.
struct IP_CTRL_HDR_V2 {
    std::uint32_t version;
    std::uint32_t size;
    std::uint32_t count;
    std::uint32_t siteId;
    IP_CTRL_OPERATION_V2 operation;
};

namespace tesmar::net {
// Units of the value carried by one string packet.
inline constexpr int kStringChunkUnits = 255;
} // namespace tesmar::net

// The string packet (always 600 bytes on the wire).
struct IP_CTRL_STRING_V2 {
    IP_CTRL_HDR_FIELDS_V2 header; // version 0x200, size 600, count 1
    std::uint16_t opcode;         // 2 get/update, 3 set (plus the group nibble), 1 report/push
    std::uint16_t flags;
    std::uint32_t numberSpace;                               // mode-3 reports; 0 in packets we send
    std::uint16_t key[tesmar::net::kKeyUnits];               // length-prefixed, units little-endian
    std::uint16_t chunk[1 + tesmar::net::kStringChunkUnits]; // length-prefixed: chunk[0] = 0..255
};

// The discovery packet (requests and answers), as it travels.
struct IP_DISCO_HDR {
    std::uint8_t marker;              // 0x80 in packets we send; ignored on receipt
    std::uint8_t headerVersion;       // 9 in packets we send; >= 7: siteId16 is valid
    std::uint8_t family;              // enumHardwareFamily
    std::uint8_t type;                // enumHardwareType
    std::uint8_t subType;             // firmware part; 0 = main firmware
    std::uint8_t system;              // site identifier of units with headerVersion below 7
    std::uint8_t reserved6;           // not interpreted; 0
    std::uint8_t unitId;              // shown in the unit's description text
    char name[32];                    // NUL-terminated, at most 31 characters
    std::uint8_t clientPort[2];       // big-endian
    std::uint8_t serverPort[2];       // big-endian
    std::uint8_t reserved44[22];      // not interpreted; 0
    std::uint8_t stringClientPort[2]; // big-endian
    std::uint8_t stringServerPort[2]; // big-endian
    std::uint8_t reserved70[36];      // not interpreted; 0
    std::uint8_t portReserved[11];    // the port's reserved discovery bytes, copied into every packet
    std::uint8_t reserved117[5];      // not interpreted; 0
    std::uint8_t siteId16[2];         // little-endian; valid when headerVersion >= 7
    std::uint8_t reserved124[4];      // not interpreted; 0
};

namespace tesmar::net {

// ---- ports ------------------------------------------------------------------------------
// Socket ports are base + instance (0 to 31); the destinations of requests and pushes are fixed.

inline constexpr int kInstanceLimit = 32;
inline constexpr std::uint16_t kClientBasePort = 49152;       // reads value reports
inline constexpr std::uint16_t kServerBasePort = 49184;       // sends value and string pushes
inline constexpr std::uint16_t kDiscoveryBasePort = 49216;    // answers discovery requests
inline constexpr std::uint16_t kRegistryBasePort = 49248;     // sends requests, reads answers
inline constexpr std::uint16_t kStringClientBasePort = 49312; // string requests and reports
inline constexpr std::uint16_t kStringServerBasePort = 49344; // never read

inline constexpr std::uint16_t kUnitControlPort = 49184; // control requests go to the unit here
inline constexpr std::uint16_t kSubscriberPort = 49152;  // pushes go to the subscriber here
inline constexpr std::uint16_t kUnitStringPort = 49344;  // string requests go to the unit here

// ---- IPv4 addresses ---------------------------------------------------------------------
// An address is a u32 with the first octet in the top byte.

// "%d.%d.%d.%d", octets from the top byte down.
TESMAR_API CStringW FormatIPv4(std::uint32_t address);
// Four decimal octets 0-255 separated by dots (blanks before a number are skipped, text after
// the fourth number is ignored); anything else gives 0.
TESMAR_API std::uint32_t ParseIPv4(const CStringW& text);
TESMAR_API std::uint32_t ParseIPv4(std::string_view text);
// An address typed by a person: exactly four decimal octets 0-255 of at most three digits,
// separated by single dots, nothing before or after. False (and `out` untouched) otherwise.
TESMAR_API bool ParseStrictIPv4(std::string_view text, std::uint32_t& out);
constexpr std::uint32_t SubnetBroadcast(std::uint32_t network, std::uint32_t mask) { return network | ~mask; }

// ---- control packet ---------------------------------------------------------------------

inline constexpr std::uint32_t kCtrlVersion = 0x200;
inline constexpr std::size_t kCtrlHeaderBytes = 16;
inline constexpr std::size_t kCtrlOperationBytes = 16;
inline constexpr int kMaxCtrlOperations = 50;
inline constexpr std::size_t kMaxRequestPacketBytes = kCtrlHeaderBytes * (kMaxCtrlOperations + 1); // 816
// `size` of queued request packets: the declared packet record, a header with one operation.
inline constexpr std::uint32_t kRequestSizeField = sizeof(IP_CTRL_HDR_V2);

// Operation kinds (low nibble of the opcode; bits 4-7 carry the group).
inline constexpr std::uint16_t kOpKindMask = 0x000F;
inline constexpr std::uint16_t kOpReport = 1;
inline constexpr std::uint16_t kOpUpdate = 2; // also get and clear
inline constexpr std::uint16_t kOpSet = 3;

// Operation flags. These are the only names of the wire's flag bits: the client, the server,
// the serving side of the port and the tests all use them. The server takes the flags of a set
// or a string fragment as they came off the wire.
inline constexpr std::uint16_t kFlagGet = 0x0001;          // get one value
inline constexpr std::uint16_t kFlagUpdateCaller = 0x0002; // update: the caller's flag argument
inline constexpr std::uint16_t kFlagSubscribe = 0x0008;    // update
inline constexpr std::uint16_t kFlagNoValue = 0x0020;      // update with value -1
inline constexpr std::uint16_t kFlagRelative = 0x0020;     // set: a step from the served value
inline constexpr std::uint16_t kFlagContextMode1 = 0x0800;
inline constexpr std::uint16_t kFlagContextMode2 = 0x1000;
inline constexpr std::uint16_t kFlagContextMode3 = 0x1800;
inline constexpr std::uint16_t kFlagContextMask = 0x1800;
inline constexpr std::uint16_t kFlagSetFlag = 0x4000; // set: the description's setFlag

// The controller context, as a number whose big-endian bytes are the wire bytes:
//   mode 0: controller                         mode 1: context16 << 16 | controller
//   mode 2: byte0 << 24 | byte1 << 16 | controller   mode 3: numberSpace << 16 | controller
// In modes 1-3 each part is cut to its width (16 or 8 bits). Modes other than 0-3 use mode 0.
TESMAR_API std::uint32_t ControllerContext(int mode, int controller, int context16, int contextByte0,
                                           int contextByte1, int numberSpace);
TESMAR_API std::uint32_t ControllerContext(const structControlDescriptionData& description);

// Opcode of an operation for a description: the kind plus ((groupCount - 1) & 0xF) << 4 when the
// description's transport is 2.
TESMAR_API std::uint16_t DescriptionOpcode(const structControlDescriptionData& description,
                                           std::uint16_t kind);

// The operations the library sends.
TESMAR_API IP_CTRL_OPERATION_V2 MakeSetOperation(const structControlDescriptionData& description, int value);
TESMAR_API IP_CTRL_OPERATION_V2 MakeUpdateOperation(const structControlDescriptionData& description,
                                                    int value, int extra, int flag);
TESMAR_API IP_CTRL_OPERATION_V2 MakeGetOperation(const structControlDescriptionData& description);
TESMAR_API IP_CTRL_OPERATION_V2 MakeClearOperation(const structControlDescriptionData& description);
TESMAR_API IP_CTRL_OPERATION_V2 MakePushOperation(int controller, int value); // server to subscriber

// Header with version 0x200 and the given size, count and site identifier.
TESMAR_API IP_CTRL_HDR_FIELDS_V2 MakeCtrlHeader(std::uint32_t size, std::uint32_t count, std::uint32_t siteId);

TESMAR_API void EncodeCtrlHeader(const IP_CTRL_HDR_FIELDS_V2& header, std::uint8_t* out16);
TESMAR_API void EncodeCtrlOperation(const IP_CTRL_OPERATION_V2& operation, std::uint8_t* out16);
// A whole control packet: the header (its `count` replaced by `count`) and `count` operations.
// Returns the bytes written, 16 + 16 * count, or 0 when they do not fit in `capacity` (or count < 0).
TESMAR_API std::size_t EncodeCtrlPacket(const IP_CTRL_HDR_FIELDS_V2& header, const IP_CTRL_OPERATION_V2* operations,
                             int count, std::uint8_t* out, std::size_t capacity);
// A get or clear packet: one operation, `size` 0, sent at once.
TESMAR_API std::size_t EncodeSingleOperationPacket(const IP_CTRL_OPERATION_V2& operation,
                                                   std::uint32_t siteId, std::uint8_t* out,
                                                   std::size_t capacity);

// False when the datagram is shorter than the header.
TESMAR_API bool DecodeCtrlHeader(const std::uint8_t* data, std::size_t length, IP_CTRL_HDR_FIELDS_V2& header);
// Operation `index` (0-based); false when it does not lie wholly inside the datagram.
TESMAR_API bool DecodeCtrlOperation(const std::uint8_t* data, std::size_t length, int index,
                                    IP_CTRL_OPERATION_V2& operation);

enum enumQueueResult : int {
    QUEUE_ADDED = 0,  // appended, count + 1
    QUEUE_MERGED = 1, // an identical operation is already queued; dropped
    QUEUE_FULL = 2,   // 50 operations queued; send the packet first
};

// A pending request (or push) packet: header plus room for 50 operations. Operations with equal
// opcode, flags, context, value and extra are queued once. Byte order is applied only by Encode,
// immediately before sending.
class TESMAR_API CCtrlRequestPacket {
public:
    explicit CCtrlRequestPacket(std::uint32_t siteId, std::uint32_t sizeField = kRequestSizeField);

    enumQueueResult Queue(const IP_CTRL_OPERATION_V2& operation);
    int GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }
    bool IsFull() const { return m_Count >= kMaxCtrlOperations; }
    // Header as it will be sent (count = the queued operations).
    IP_CTRL_HDR_FIELDS_V2 GetHeader() const;
    // Operation i, 0 <= i < GetCount(); null outside.
    const IP_CTRL_OPERATION_V2* GetOperation(int i) const;
    // (count + 1) * 16.
    std::size_t GetEncodedLength() const;
    // Writes the packet; returns GetEncodedLength(), or 0 when capacity is too small.
    std::size_t Encode(std::uint8_t* out, std::size_t capacity) const;
    // Drops every operation (the header stays).
    void Clear() { m_Count = 0; }

private:
    IP_CTRL_HDR_FIELDS_V2 m_Header;
    int m_Count = 0;
    IP_CTRL_OPERATION_V2 m_Operations[kMaxCtrlOperations];
};

// The context mode of a report: flags & 0x1800 gives 0, 0x0800, 0x1000, 0x1800 -> mode 0 to 3.
TESMAR_API enumControllerMode ReportContextMode(std::uint16_t flags);
// A report operation as a received value. The record is cleared first, then: mode, controller and
// value; mode 0 and 2 set context16 = 1; mode 1 sets context16, mode 2 the two context bytes,
// mode 3 numberSpace, each from bytes 0-1 of the context.
TESMAR_API void DecodeControllerReport(const IP_CTRL_OPERATION_V2& operation, structControllerValue& out);
// A value report packet is taken when its site identifier is ours, count <= 50, version <= 0x200.
TESMAR_API bool AcceptValueReportHeader(const IP_CTRL_HDR_FIELDS_V2& header, std::uint32_t localSiteId);

// Walks the reports of one received value datagram: accepted or rejected whole, then every
// operation with opcode 1 that lies wholly inside the datagram (at most `count`, at most 50), in
// order; other operations are skipped.
class TESMAR_API CValueReportReader {
public:
    CValueReportReader(const std::uint8_t* data, std::size_t length, std::uint32_t localSiteId);
    bool IsAccepted() const { return m_Accepted; }
    // Operations present and counted by the header (0 when rejected).
    int GetOperationCount() const { return m_Count; }
    // The next report; false when none is left.
    bool Next(structControllerValue& out);

private:
    const std::uint8_t* m_Data;
    std::size_t m_Length;
    int m_Count = 0;
    int m_Next = 0;
    bool m_Accepted = false;
};

// ---- length-prefixed strings ------------------------------------------------------------

// Characters of a length-prefixed string held in `units` units: min(s[0], units - 1); 0 for null.
TESMAR_API int PascalLength(const std::uint16_t* s, int units);
// Writes `units` little-endian units: the clipped length, the characters, zeros after them.
TESMAR_API void EncodePascalLE(const std::uint16_t* s, int units, std::uint8_t* out);
// Reads `units` little-endian units into `out`, clipping the length word to units - 1 and
// clearing the units after the characters.
TESMAR_API void DecodePascalLE(const std::uint8_t* in, int units, std::uint16_t* out);

// ---- string packet ----------------------------------------------------------------------

inline constexpr std::size_t kStringPacketBytes = 600;
inline constexpr std::uint16_t kStringFlagNetwork = 0x2000;    // request: caller's last argument
inline constexpr std::uint16_t kStringFlagSetCaller = 0x0080;  // set: caller's first flag argument
inline constexpr std::uint16_t kStringFlagChunkStart = 0x0800; // with MoreChunks: the first
inline constexpr std::uint16_t kStringFlagMoreChunks = 0x1000; // every packet but the last
inline constexpr std::uint16_t kStringFlagFirstChunk = kStringFlagChunkStart | kStringFlagMoreChunks;
inline constexpr std::uint16_t kStringFlagChunkMask = kStringFlagFirstChunk; // neither bit: a whole value

enum enumStringRequest : int { STRING_GET = 0, STRING_SET = 1, STRING_UPDATE = 2 };
enum enumWireOrder : int { WIRE_BIG_ENDIAN = 0, WIRE_LITTLE_ENDIAN = 1 };

// Packets a value takes: ceil(length / 255), at least 1 (a null or empty value makes one packet).
TESMAR_API int StringPacketCount(const std::uint16_t* value);
// Chunk flags of packet `index` of `count`: 0x1800 on the first of several, 0x1000 on every one
// but the last, nothing on the last or only one.
TESMAR_API std::uint16_t StringChunkFlags(int index, int count);

// Packet `index` of a string request. Get: one packet, value area zero (pass a null value); set
// and update: the value chunked, StringPacketCount(value) packets. Flags: 0x2000 when fromNetwork
// is non-zero, 0x0080 for a set when flag is non-zero, plus the chunk flags. False when index is
// out of range. Keys are clipped to 31 characters, values to 4095.
TESMAR_API bool MakeStringRequest(enumStringRequest kind, const structControlDescriptionData& description,
                                  const std::uint16_t* key, const std::uint16_t* value, int flag,
                                  int fromNetwork, std::uint32_t siteId, int index, IP_CTRL_STRING_V2& out);
// Packet `index` of a server's push of (key, value): opcode 1, chunk flags; sent little-endian.
TESMAR_API bool MakeStringPush(const std::uint16_t* key, const std::uint16_t* value, std::uint32_t siteId,
                               int index, IP_CTRL_STRING_V2& out);
// 600 bytes. Header, opcode and flags in `order` (requests big-endian, pushes little-endian);
// numberSpace big-endian; key and chunk little-endian.
TESMAR_API void EncodeStringPacket(const IP_CTRL_STRING_V2& packet, enumWireOrder order,
                                   std::uint8_t* out600);

// A received string report: taken when version <= 0x200 and opcode == 1 (both big-endian) and the
// datagram holds at least the chunk's length word (90 bytes; bytes past 600 are ignored). Fills
// `out`: ip = sender, mode 0 when flags carry 0x2000 else 3, numberSpace from bytes 20-23, the key
// (length clipped to 31), the chunk as a length-prefixed value (length clipped to 255 and to the
// units the datagram holds; the rest of the value cleared); and `flags`.
TESMAR_API bool DecodeStringReport(const std::uint8_t* data, std::size_t length, std::uint32_t senderIp,
                        structLongStringValue& out, std::uint16_t& flags);
// A string answer or push in the form the library's own server sends (EncodeStringPacket with
// WIRE_LITTLE_ENDIAN): header, opcode and flags little-endian; taken when version <= 0x200,
// size 600, count 1 and opcode 1, and the datagram holds the chunk's length word. A control
// packet is never taken for one (its big-endian header reads as version 0 with a count far above
// 1, or as a version far above 0x200). The push names no number space (offset 20 is zero): it
// is a value from the network, mode 0, unless 0x2000 is clear and offset 20 names one (mode 3).
// Fills `out` and `flags` as DecodeStringReport does.
TESMAR_API bool DecodeStringPush(const std::uint8_t* data, std::size_t length, std::uint32_t senderIp,
                      structLongStringValue& out, std::uint16_t& flags);

// ---- discovery packet -------------------------------------------------------------------

inline constexpr std::size_t kDiscoPacketBytes = 128;
inline constexpr int kDiscoPortReservedBytes = 11;
inline constexpr std::uint8_t kDiscoMarker = 0x80;
inline constexpr std::uint8_t kDiscoHeaderVersion = 9;
inline constexpr std::uint8_t kDiscoSiteId16Version = 7; // from this headerVersion on

// The port numbers a discovery packet advertises (the sender's recorded ports).
struct structDiscoPorts {
    std::uint16_t client = 0;
    std::uint16_t server = 0;
    std::uint16_t stringClient = 0;
    std::uint16_t stringServer = 0;
};

// A request of one flavour (on-demand, background, targeted, background targeted: list types 2
// to 5); false for other types. `reserved` (11 bytes) may be null for zeros.
TESMAR_API bool MakeDiscoRequest(enumDiscoListType flavour, const structDiscoPorts& ports, const std::uint8_t* reserved,
                      IP_DISCO_HDR& out);
// Whether a received discovery packet is a request: it carries the identity bytes that every
// request builder above writes (family 1 or 6, type 0, subType 0) and no answer carries (an
// answer names its hardware type, and this host's own answers are type 25, subType 1).
TESMAR_API bool IsDiscoRequest(const IP_DISCO_HDR& packet);
// The answer presenting this host: family 6 (control software), type 25 (PC), subType 1, the name
// cut to 31 characters (null: empty).
TESMAR_API IP_DISCO_HDR MakeDiscoAnswer(const char* name, const structDiscoPorts& ports,
                                        const std::uint8_t* reserved);
TESMAR_API void EncodeDiscoPacket(const IP_DISCO_HDR& packet, std::uint8_t* out128);
// Takes the first 128 bytes of a datagram of at least 128; shorter ones are rejected. The name is
// always terminated within its 32 bytes (byte 39 is set to 0).
TESMAR_API bool DecodeDiscoPacket(const std::uint8_t* data, std::size_t length, IP_DISCO_HDR& out);

// The site identifier: siteId16 when headerVersion >= 7, else `system`.
TESMAR_API int DiscoSiteId(const IP_DISCO_HDR& packet);
// The name, read up to its NUL or its 32 bytes, whichever comes first.
TESMAR_API CStringA DiscoName(const IP_DISCO_HDR& packet);
TESMAR_API structDiscoPorts DiscoSenderPorts(const IP_DISCO_HDR& packet);

} // namespace tesmar::net

static_assert(sizeof(IP_CTRL_HDR_FIELDS_V2) == 16);
static_assert(offsetof(IP_CTRL_HDR_FIELDS_V2, version) == 0);
static_assert(offsetof(IP_CTRL_HDR_FIELDS_V2, size) == 4);
static_assert(offsetof(IP_CTRL_HDR_FIELDS_V2, count) == 8);
static_assert(offsetof(IP_CTRL_HDR_FIELDS_V2, siteId) == 12);

static_assert(sizeof(IP_CTRL_HDR_V2) == 32);
static_assert(offsetof(IP_CTRL_HDR_V2, version) == 0);
static_assert(offsetof(IP_CTRL_HDR_V2, size) == 4);
static_assert(offsetof(IP_CTRL_HDR_V2, count) == 8);
static_assert(offsetof(IP_CTRL_HDR_V2, siteId) == 12);
static_assert(offsetof(IP_CTRL_HDR_V2, operation) == 16);

static_assert(sizeof(IP_CTRL_OPERATION_V2) == 16);
static_assert(offsetof(IP_CTRL_OPERATION_V2, opcode) == 0);
static_assert(offsetof(IP_CTRL_OPERATION_V2, flags) == 2);
static_assert(offsetof(IP_CTRL_OPERATION_V2, extra) == 4);
static_assert(offsetof(IP_CTRL_OPERATION_V2, context) == 8);
static_assert(offsetof(IP_CTRL_OPERATION_V2, value) == 12);

static_assert(sizeof(IP_CTRL_STRING_V2) == 600);
static_assert(offsetof(IP_CTRL_STRING_V2, opcode) == 16);
static_assert(offsetof(IP_CTRL_STRING_V2, flags) == 18);
static_assert(offsetof(IP_CTRL_STRING_V2, numberSpace) == 20);
static_assert(offsetof(IP_CTRL_STRING_V2, key) == 24);
static_assert(offsetof(IP_CTRL_STRING_V2, chunk) == 88);

static_assert(sizeof(IP_DISCO_HDR) == 128);
static_assert(offsetof(IP_DISCO_HDR, marker) == 0);
static_assert(offsetof(IP_DISCO_HDR, headerVersion) == 1);
static_assert(offsetof(IP_DISCO_HDR, family) == 2);
static_assert(offsetof(IP_DISCO_HDR, type) == 3);
static_assert(offsetof(IP_DISCO_HDR, subType) == 4);
static_assert(offsetof(IP_DISCO_HDR, system) == 5);
static_assert(offsetof(IP_DISCO_HDR, unitId) == 7);
static_assert(offsetof(IP_DISCO_HDR, name) == 8);
static_assert(offsetof(IP_DISCO_HDR, clientPort) == 40);
static_assert(offsetof(IP_DISCO_HDR, serverPort) == 42);
static_assert(offsetof(IP_DISCO_HDR, reserved44) == 44);
static_assert(offsetof(IP_DISCO_HDR, stringClientPort) == 66);
static_assert(offsetof(IP_DISCO_HDR, stringServerPort) == 68);
static_assert(offsetof(IP_DISCO_HDR, reserved70) == 70);
static_assert(offsetof(IP_DISCO_HDR, portReserved) == 106);
static_assert(offsetof(IP_DISCO_HDR, reserved117) == 117);
static_assert(offsetof(IP_DISCO_HDR, siteId16) == 122);
static_assert(offsetof(IP_DISCO_HDR, reserved124) == 124);
