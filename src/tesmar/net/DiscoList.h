// Discovered units: one CDiscoItem per answer to a discovery request, kept as it was
// received, and the CDiscoList that collects them with its lookups. A list owns its items;
// who owns a list depends on the call that returned it (see CIPCommPort's discovery).
#pragma once

#include <tesmar/item/CtrlItem.h>
#include <tesmar/net/ControlProtocol.h>
#include <tesmar/net/ControlRecords.h>
#include <tesmar/platform/Export.h>

#include <cstdint>

class TESMAR_API CDiscoItem : public CCtrlItem {
public:
    CDiscoItem();
    // From an answer: the header as received, the port it came from and the sender's
    // address text. The name becomes the item's name, the site identifier (`system`, or
    // `siteId16` from header version 7 on) the item's site identifier. A null header
    // reads as 128 zero bytes.
    CDiscoItem(const IP_DISCO_HDR* header, std::uint32_t sourcePort, const CStringW& ipText);
    // Copies everything, the MAC address included; the copy is marked modified.
    explicit CDiscoItem(CDiscoItem* source);
    ~CDiscoItem() override;

    CCtrlItem* Duplicate() override;

    // Copies the header into `out` when it is not null; returns the stored header.
    IP_DISCO_HDR* GetDeviceInfo(IP_DISCO_HDR* out);
    // The sender's address, 0 when the text is not four octets.
    std::uint32_t GetIP_Address() const;
    void SetIP_Address(std::uint32_t ip);
    void SetIP_Address(const CStringW& text);
    // Six bytes; a null pointer copies nothing.
    void GetMAC(unsigned char* out) const;
    void SetMAC(const unsigned char* mac);
    // The UDP port the answer came from (the unit's registry socket).
    std::uint32_t GetRegistrySocket() const { return m_SourcePort; }
    int GetUnitType() const { return m_Header.type; }
    int GetUnitFamily() const { return m_Header.family; }
    int IsMainFirmware() const { return m_Header.subType == 0; }
    int IsSubFirmware(int n) const { return m_Header.subType == n; }
    void GetDescription(CStringW& out) const { out = m_Description; }
    // "<name>, (Wrapper: Port:<port>, IP:<address>)".
    void GetTitle(CStringW& out) const;
    const CStringW& GetIPText() const { return m_IPText; }

    IP_DISCO_HDR m_Header{};
    std::uint32_t m_SourcePort = 0;
    CStringW m_IPText;
    unsigned char m_MAC[6] = {}; // set only with SetMAC
    CStringW m_Description;
};

class TESMAR_API CDiscoList : public CCtrlItem {
public:
    CDiscoList();
    // Copies the search address, mask and type, and duplicates the items.
    explicit CDiscoList(CDiscoList* source);
    ~CDiscoList() override;

    CCtrlItem* Duplicate() override;

    // The first main-firmware item with this address; null if none. Virtual: appended after the
    // item's operations.
    virtual CDiscoItem* FindItemByIP(std::uint32_t ip);
    // An answer received from (ip, port) as a new item at the tail; with `unique`, nothing when
    // an item of that address and port is listed already. The item added, or null.
    CDiscoItem* AddAnswer(const IP_DISCO_HDR& answer, std::uint32_t ip, std::uint32_t port, bool unique);
    // The first item with this address and source port.
    CDiscoItem* FindItemByIpPort(std::uint32_t ip, std::uint32_t port);
    // The first item with the same address as `item`.
    CDiscoItem* FindDisco(CDiscoItem* item);
    // Over main-firmware items: an item of `type` at `ip` at once, else the last item of
    // `type`; when there is none and typeOnly is zero, the same by `family`. Null for an
    // empty list.
    CDiscoItem* FindItemByFamily(enumHardwareType type, enumHardwareFamily family, int typeOnly,
                                 std::uint32_t ip);
    CDiscoItem* FindItemByType(enumHardwareType type, enumHardwareFamily family, int typeOnly,
                               std::uint32_t ip);

    std::uint32_t GetSearchIP() const { return m_SearchIP; }
    void SetSearchIP(std::uint32_t ip) { m_SearchIP = ip; }
    std::uint32_t GetSearchMask() const { return m_SearchMask; }
    void SetSearchMask(std::uint32_t mask) { m_SearchMask = mask; }
    enumDiscoListType GetType() const { return m_Type; }
    void SetType(enumDiscoListType type) { m_Type = type; }

    std::uint32_t m_SearchMask = 0;
    std::uint32_t m_SearchIP = 0;
    enumDiscoListType m_Type = DISCO_LIST_DIRECT;
};
