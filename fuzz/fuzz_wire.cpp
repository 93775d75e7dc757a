// Any datagram through every decoder a peer's packet meets, and what each decoder promises: a
// decoded header or discovery packet encodes back to the bytes it came from, reports come from
// inside the datagram, and a string report's value stays within what the datagram carried.
#include <tesmar/net/AddressText.h>
#include <tesmar/net/ControlProtocol.h>
#include <tesmar/net/ControlRecords.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

using namespace tesmar::net;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// A decoded string value: its length word within the chunk's 255 units and the units the
// datagram holds, zeros after it.
void CheckValue(const structLongStringValue& v, std::size_t length) {
    const std::size_t held = length > 90 ? (std::min<std::size_t>(length, kStringPacketBytes) - 90) / 2 : 0;
    Check(v.value[0] <= kStringChunkUnits && v.value[0] <= held);
    for (int i = 1 + v.value[0]; i < kValueUnits; ++i)
        Check(v.value[i] == 0);
    Check(v.key[0] < kKeyUnits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IP_CTRL_HDR_FIELDS_V2 header{};
    if (DecodeCtrlHeader(data, size, header)) {
        std::uint8_t again[kCtrlHeaderBytes];
        EncodeCtrlHeader(header, again);
        Check(std::memcmp(again, data, sizeof again) == 0);
        IP_CTRL_OPERATION_V2 op{};
        int i = 0;
        for (; i < 200 && DecodeCtrlOperation(data, size, i, op); ++i) {
            EncodeCtrlOperation(op, again);
            Check(std::memcmp(again, data + kCtrlHeaderBytes * (1 + static_cast<std::size_t>(i)), sizeof again) == 0);
            structControllerValue value{};
            DecodeControllerReport(op, value);
            Check(value.mode == ReportContextMode(op.flags) && value.value == static_cast<int>(op.value));
        }
        Check(static_cast<std::size_t>(i) == std::min<std::size_t>((size - kCtrlHeaderBytes) / kCtrlOperationBytes, 200));
        (void)AcceptValueReportHeader(header, 0);
    } else {
        Check(size < kCtrlHeaderBytes);
    }
    CValueReportReader reader(data, size, 0);
    Check(reader.GetOperationCount() <= kMaxCtrlOperations);
    Check(reader.GetOperationCount() == 0 ||
          kCtrlHeaderBytes * (1 + static_cast<std::size_t>(reader.GetOperationCount())) <= size);
    structControllerValue value{};
    int reports = 0;
    while (reports < 200 && reader.Next(value))
        ++reports;
    Check(reports <= reader.GetOperationCount());

    auto text = std::make_unique<structLongStringValue>();
    std::uint16_t flags = 0;
    if (DecodeStringReport(data, size, 0x7F000001u, *text, flags)) {
        Check(text->ip == 0x7F000001u);
        CheckValue(*text, size);
    }
    if (DecodeStringPush(data, size, 0x7F000002u, *text, flags)) {
        Check(text->ip == 0x7F000002u);
        CheckValue(*text, size);
    }

    IP_DISCO_HDR disco{};
    if (DecodeDiscoPacket(data, size, disco)) {
        std::uint8_t again[kDiscoPacketBytes];
        EncodeDiscoPacket(disco, again);
        Check(std::memcmp(again, data, 39) == 0 && again[39] == 0 &&
              std::memcmp(again + 40, data + 40, kDiscoPacketBytes - 40) == 0);
        (void)IsDiscoRequest(disco);
        Check(DiscoName(disco).str().size() < sizeof disco.name);
        (void)DiscoSenderPorts(disco);
        (void)DiscoSiteId(disco);
    } else {
        Check(size < kDiscoPacketBytes);
    }

    // The bytes as address texts: a sender's (lenient), a person's (strict), a network to
    // discover on (up to the first line feed, the rest its mask).
    const std::string_view typed(reinterpret_cast<const char*>(data), size);
    const std::uint32_t ip = ParseIPv4(typed);
    if (ip != 0) Check(ParseIPv4(FormatIPv4(ip)) == ip);
    std::uint32_t strict = 0;
    if (ParseStrictIPv4(typed, strict)) {
        Check(ParseIPv4(typed) == strict);
        std::uint32_t back = 0;
        Check(ParseStrictIPv4(FormatIPv4(strict).ToUtf8(), back) && back == strict);
    }
    const std::size_t newline = typed.find('\n');
    const std::string_view network = typed.substr(0, newline);
    const std::string_view mask = newline == std::string_view::npos ? std::string_view() : typed.substr(newline + 1);
    std::uint32_t address = 0, netmask = 0;
    std::string why;
    if (ParseDiscoveryNetwork(network, mask, address, netmask, why))
        Check(netmask != 0 && IsContiguousMask(netmask) && why.empty());
    else
        Check(!why.empty());
    return 0;
}
