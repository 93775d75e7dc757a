// Discovery answers as discovery keeps them: each datagram decoded as the registry socket's
// reader does, turned into an item of a list (once per sender with the one-shot flavours, every
// answer with the background ones), the list duplicated as the port's cache is, and every lookup,
// description and title asked of both. Nothing may crash, and the lookups must hold to what they
// promise.
//
// Input: byte 0 picks the flavour (bit 0: one item per sender); then records of
// [address 1 byte][port 1 byte][length 1 byte][datagram], the address and port picked from small
// sets so that senders repeat, and queries of the same shape between them.
#include "FuzzReader.h"

#include <tesmar/net/DiscoList.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

using namespace tesmar::net;

namespace {

// A few addresses on and off a /24, the zero address and the broadcast, so that lookups hit.
std::uint32_t Address(std::uint8_t b) {
    static constexpr std::uint32_t kAddresses[] = {0xC6120001, 0xC6120002, 0xC61200FF, 0xC6130001,
                                                   0x7F000001, 0x00000000, 0xFFFFFFFF, 0x0A000001};
    const std::uint32_t base = kAddresses[b & 7];
    return (b & 0x80) ? base ^ (static_cast<std::uint32_t>(b >> 3 & 0xF) << 8) : base;
}

unsigned Port(std::uint8_t b) { return (b & 0x80) ? 49216u + (b & 31u) : static_cast<unsigned>(b) * 257u; }

void Check(bool ok) {
    if (!ok) std::abort();
}

// What every lookup promises about what it returns.
void Query(CDiscoList& list, std::uint32_t ip, unsigned port, std::uint8_t type, std::uint8_t family,
           bool typeOnly) {
    if (CDiscoItem* item = list.FindItemByIP(ip)) Check(item->GetIP_Address() == ip && item->IsMainFirmware());
    if (CDiscoItem* item = list.FindItemByIpPort(ip, port))
        Check(item->GetIP_Address() == ip && item->GetRegistrySocket() == port);
    const auto hw = static_cast<enumHardwareType>(type);
    const auto fam = static_cast<enumHardwareFamily>(family);
    CDiscoItem* found = list.FindItemByFamily(hw, fam, typeOnly ? 1 : 0, ip);
    Check(found == list.FindItemByType(hw, fam, typeOnly ? 1 : 0, ip));
    if (found) {
        Check(found->IsMainFirmware());
        Check(found->GetUnitType() == type || (!typeOnly && found->GetUnitFamily() == family));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    const std::uint8_t mode = in.Byte();
    const bool unique = (mode & 1) != 0;
    CDiscoList list;
    list.SetType(unique ? DISCO_LIST_ON_DEMAND : DISCO_LIST_BACKGROUND);
    int added = 0;
    for (int step = 0; step < 64 && in.More(); ++step) {
        const std::uint8_t what = in.Byte();
        const std::uint32_t ip = Address(in.Byte());
        const unsigned port = Port(in.Byte());
        if (what & 1) {
            // An answer: as many bytes as the record says, read as the registry socket reads them.
            const std::uint8_t* bytes = nullptr;
            const std::size_t n = in.Take(in.Byte() + ((what & 2) ? 128u : 0u), bytes);
            IP_DISCO_HDR answer{};
            if (!DecodeDiscoPacket(bytes, n, answer)) continue;
            const bool listed = list.FindItemByIpPort(ip, port) != nullptr;
            CDiscoItem* item = list.AddAnswer(answer, ip, port, unique);
            Check(item ? !(unique && listed) : (unique && listed));
            if (!item) continue;
            ++added;
            // The item is the answer as received, under the sender's address and port.
            IP_DISCO_HDR copy{};
            Check(item->GetDeviceInfo(&copy) == &item->m_Header);
            Check(std::memcmp(&copy, &answer, sizeof copy) == 0);
            Check(item->GetIP_Address() == ip && item->GetRegistrySocket() == port);
            Check(item->m_SiteId == DiscoSiteId(answer));
            CStringW text;
            item->GetDescription(text);
            Check(std::u16string_view(text.str()).substr(0, 4) == u"Fam=");
            item->GetTitle(text);
            Check(std::u16string_view(text.str()).find(u", (Wrapper: Port:") != std::u16string_view::npos);
            Check(item->IsMainFirmware() == item->IsSubFirmware(0));
        } else if (what & 2) {
            // An address text of the host's: parsed or refused, and a parsed one prints back.
            const std::uint8_t* bytes = nullptr;
            const std::size_t n = in.Take(in.Byte() % 24, bytes);
            const std::string_view text(reinterpret_cast<const char*>(bytes), n);
            CDiscoItem item;
            item.SetIP_Address(CStringW::FromUtf8(text));
            const std::uint32_t parsed = item.GetIP_Address();
            Check(parsed == ParseIPv4(text));
            if (parsed != 0) Check(ParseIPv4(FormatIPv4(parsed)) == parsed);
            Check(list.FindDisco(&item) == nullptr || list.FindDisco(&item)->GetIP_Address() == parsed);
        } else {
            Query(list, ip, port, in.Byte(), in.Byte(), (what & 4) != 0);
        }
    }
    Check(list.GetCount() == added);

    // The cache is a duplicate: the same items in the same order, each lookup the same answer.
    std::unique_ptr<CDiscoList> copy(static_cast<CDiscoList*>(list.Duplicate()));
    Check(copy->GetCount() == added && copy->GetType() == list.GetType());
    for (CMyNode *a = list.GetHeadPosition(), *b = copy->GetHeadPosition(); a || b;) {
        Check(a && b);
        auto* x = dynamic_cast<CDiscoItem*>(list.GetNext(a));
        auto* y = dynamic_cast<CDiscoItem*>(copy->GetNext(b));
        Check(x && y && x != y);
        Check(std::memcmp(&x->m_Header, &y->m_Header, sizeof x->m_Header) == 0);
        Check(x->m_SourcePort == y->m_SourcePort && x->GetIP_Address() == y->GetIP_Address());
        CStringW dx, dy;
        x->GetDescription(dx);
        y->GetDescription(dy);
        Check(dx.str() == dy.str());
        x->GetTitle(dx);
        y->GetTitle(dy);
        Check(dx.str() == dy.str());
        Check((list.FindDisco(x) != nullptr) && (copy->FindDisco(y) != nullptr));
        Query(*copy, y->GetIP_Address(), y->m_SourcePort, y->m_Header.type, y->m_Header.family, false);
    }
    return 0;
}
