/*
 * Turns raw discovery answers into list items and looks them up again by address, port, type or
 * family. AddAnswer wraps a received header in a CDiscoItem, whose constructor derives the name,
 * site identifier and description once, and appends it to the list. An item keeps its address only
 * as text, so the lookups parse that text again for each item they compare. They walk from the
 * head and return pointers to items still in the list, not copies.
 */
#include <tesmar/net/DiscoList.h>

#include <cstring>
#include <string>

using tesmar::net::FormatIPv4;
using tesmar::net::ParseIPv4;

namespace {

void AppendText(std::u16string& out, const char* text) {
    // A null text adds nothing. The step through unsigned char keeps a byte such as 0xE9 as
    // U+00E9; a signed char would widen it to 0xFFE9.
    for (; text && *text; ++text)
        out += static_cast<char16_t>(static_cast<unsigned char>(*text));
}

void AppendNumber(std::u16string& out, long long n) {
    if (n < 0) {
        out += u'-';
        n = -n;
    }
    // A 64-bit value has at most 19 decimal digits, and the sign goes straight to the output, so
    // 24 places are enough.
    char digits[24];
    int count = 0;
    // The body runs at least once so that 0 gives "0". Digits come out lowest first: 305 is stored
    // as 5, 0, 3 and then read backwards.
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0)
        out += static_cast<char16_t>(digits[--count]);
}

CDiscoItem* AsDisco(CCtrlItem* item) { return dynamic_cast<CDiscoItem*>(item); }

} // namespace

// ---- CDiscoItem -----------------------------------------------------------------------------

CDiscoItem::CDiscoItem() = default;

CDiscoItem::CDiscoItem(const IP_DISCO_HDR* header, std::uint32_t sourcePort, const CStringW& ipText)
    : m_SourcePort(sourcePort), m_IPText(ipText) {
    if (header) {
        m_Header = *header;
        // A unit may fill all 32 name bytes; the name ends there at the latest.
        m_Header.name[sizeof m_Header.name - 1] = '\0';
    }
    // Must follow the termination above, since the name is read from the stored copy of the
    // header.
    const CStringW name = CStringW::FromUtf8(tesmar::net::DiscoName(m_Header).str());
    SetName(name);
    m_SiteId = tesmar::net::DiscoSiteId(m_Header);

    std::u16string d = u"Fam=";
    AppendText(d, tesmar::net::HardwareFamilyName(m_Header.family));
    d += u", Type=";
    AppendText(d, tesmar::net::HardwareTypeName(m_Header.type));
    d += u", subType=";
    AppendNumber(d, m_Header.subType);
    d += u", system=";
    AppendNumber(d, m_SiteId);
    d += u", ID=";
    AppendNumber(d, m_Header.unitId);
    d += u", Name=";
    d += name.str();
    m_Description = CStringW(std::move(d));
}

// The description is copied as text, not built again from the header.
CDiscoItem::CDiscoItem(CDiscoItem* source) : CCtrlItem(source) {
    if (!source) return;
    m_Header = source->m_Header;
    m_SourcePort = source->m_SourcePort;
    m_IPText = source->m_IPText;
    std::memcpy(m_MAC, source->m_MAC, sizeof m_MAC);
    m_Description = source->m_Description;
}

CDiscoItem::~CDiscoItem() = default;

CCtrlItem* CDiscoItem::Duplicate() { return new CDiscoItem(this); }

IP_DISCO_HDR* CDiscoItem::GetDeviceInfo(IP_DISCO_HDR* out) {
    if (out) *out = m_Header;
    // The caller gets the live header: a change made through it affects the type, family and
    // firmware lookups at once, but not the name or description built at construction.
    return &m_Header;
}

std::uint32_t CDiscoItem::GetIP_Address() const { return ParseIPv4(m_IPText); }

void CDiscoItem::SetIP_Address(std::uint32_t ip) { m_IPText = FormatIPv4(ip); }

// The text is stored unchecked. If it doesn't parse, the item's address reads as 0, and a search
// for address 0 matches it.
void CDiscoItem::SetIP_Address(const CStringW& text) { m_IPText = text; }

void CDiscoItem::GetMAC(unsigned char* out) const {
    if (out) std::memcpy(out, m_MAC, sizeof m_MAC);
}

void CDiscoItem::SetMAC(const unsigned char* mac) {
    if (mac) std::memcpy(m_MAC, mac, sizeof m_MAC);
}

void CDiscoItem::GetTitle(CStringW& out) const {
    std::u16string t = m_Name.str();
    t += u", (Wrapper: Port:";
    AppendNumber(t, m_SourcePort);
    t += u", IP:";
    t += m_IPText.str();
    t += u')';
    out = CStringW(std::move(t));
}

// ---- CDiscoList -----------------------------------------------------------------------------

CDiscoList::CDiscoList() = default;

// The base copy duplicates the items through their own Duplicate, so they stay CDiscoItems.
CDiscoList::CDiscoList(CDiscoList* source) : CCtrlItem(source) {
    if (!source) return;
    m_SearchMask = source->m_SearchMask;
    m_SearchIP = source->m_SearchIP;
    m_Type = source->m_Type;
}

CDiscoList::~CDiscoList() = default;

CCtrlItem* CDiscoList::Duplicate() { return new CDiscoList(this); }

// Every walk skips null entries and items that are not discovered units: the list is a
// CCtrlItem list, and the host may put anything in it.

CDiscoItem* CDiscoList::FindItemByIP(std::uint32_t ip) {
    // The loop has no step of its own: GetNext moves pos on, so pos already points past the item
    // under test.
    for (CMyNode* pos = GetHeadPosition(); pos;) {
        CDiscoItem* item = AsDisco(GetNext(pos));
        if (item && item->GetIP_Address() == ip && item->IsMainFirmware()) return item;
    }
    return nullptr;
}

CDiscoItem* CDiscoList::AddAnswer(const IP_DISCO_HDR& answer, std::uint32_t ip, std::uint32_t port, bool unique) {
    // Address and port together make a duplicate, so two answers from one address on different
    // ports are both kept. The test comes before the allocation, so a refused answer creates
    // nothing.
    if (unique && FindItemByIpPort(ip, port)) return nullptr;
    auto* item = new CDiscoItem(&answer, port, FormatIPv4(ip));
    AddTail(item);
    return item;
}

CDiscoItem* CDiscoList::FindItemByIpPort(std::uint32_t ip, std::uint32_t port) {
    for (CMyNode* pos = GetHeadPosition(); pos;) {
        CDiscoItem* item = AsDisco(GetNext(pos));
        if (item && item->GetIP_Address() == ip && item->m_SourcePort == port) return item;
    }
    return nullptr;
}

// Compares addresses only, so the result may be another item than the one passed in, sub-firmware
// included.
CDiscoItem* CDiscoList::FindDisco(CDiscoItem* wanted) {
    if (!wanted) return nullptr;
    const std::uint32_t ip = wanted->GetIP_Address();
    for (CMyNode* pos = GetHeadPosition(); pos;) {
        CDiscoItem* item = AsDisco(GetNext(pos));
        if (item && item->GetIP_Address() == ip) return item;
    }
    return nullptr;
}

CDiscoItem* CDiscoList::FindItemByFamily(enumHardwareType type, enumHardwareFamily family, int typeOnly,
                                         std::uint32_t ip) {
    // One pass: the item matching `code` at `ip` wins at once, else the last match seen.
    const auto pass = [&](auto differs) -> CDiscoItem* {
        CDiscoItem* last = nullptr;
        for (CMyNode* pos = GetHeadPosition(); pos;) {
            CDiscoItem* item = AsDisco(GetNext(pos));
            if (!item || !item->IsMainFirmware() || differs(item)) continue;
            if (item->GetIP_Address() == ip) return item;
            last = item;
        }
        return last;
    };
    // A type match at any address beats a family match at the requested one, because the family
    // pass runs only when no main-firmware item has the type.
    if (CDiscoItem* byType = pass([&](CDiscoItem* i) { return i->GetUnitType() != type; })) return byType;
    if (typeOnly) return nullptr;
    return pass([&](CDiscoItem* i) { return i->GetUnitFamily() != family; });
}

CDiscoItem* CDiscoList::FindItemByType(enumHardwareType type, enumHardwareFamily family, int typeOnly,
                                       std::uint32_t ip) {
    // Gives the same result as FindItemByFamily, so with typeOnly zero it can also return an item
    // that matches by family alone.
    return FindItemByFamily(type, family, typeOnly, ip);
}
