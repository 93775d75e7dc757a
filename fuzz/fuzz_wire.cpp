// Any datagram through every decoder a peer's packet meets.
#include <tesmar/net/ControlProtocol.h>
#include <tesmar/net/ControlRecords.h>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace tesmar::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IP_CTRL_HDR_FIELDS_V2 header{};
    if (DecodeCtrlHeader(data, size, header)) {
        IP_CTRL_OPERATION_V2 op{};
        for (int i = 0; i < 200 && DecodeCtrlOperation(data, size, i, op); ++i) {
            structControllerValue value{};
            DecodeControllerReport(op, value);
        }
    }
    CValueReportReader reader(data, size, 0);
    structControllerValue value{};
    for (int i = 0; i < 200 && reader.Next(value); ++i) {
    }
    auto text = std::make_unique<structLongStringValue>();
    std::uint16_t flags = 0;
    DecodeStringReport(data, size, 0x7F000001u, *text, flags);
    IP_DISCO_HDR disco{};
    DecodeDiscoPacket(data, size, disco);
    return 0;
}
