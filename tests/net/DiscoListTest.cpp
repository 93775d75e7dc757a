// Discovered-unit items and their list lookups.
#include "NetTestSupport.h"

#include <tesmar/net/DiscoList.h>

#include <cstring>
#include <memory>

using namespace nettest;

namespace {

// Builds discovered-unit items from made-up answer headers and checks what they report, then how a
// list finds and copies them. Unit() makes a version 9 header, wraps it in a heap item with a port
// and an address, appends it to the list and returns the raw pointer, which the tests compare with
// lookup results. Order of appending matters, because several lookups depend on which matching
// item comes first or last. Expected addresses are 32-bit numbers with the first octet in the
// highest byte.
CDiscoItem* Unit(CDiscoList& list, const char* ip, std::uint8_t family, std::uint8_t type,
                 std::uint8_t subType = 0, std::uint32_t port = 49248, const char* name = "u") {
    const IP_DISCO_HDR h = UnitAnswer(9, family, type, subType, 0, 0, name);
    auto* item = new CDiscoItem(&h, port, CStringW::FromUtf8(ip));
    list.AddTail(item);
    return item;
}

} // namespace

// Header versions up to 6 give the one-byte system field as the site, and versions from 7 on give
// the 16-bit field. The version 9 row has 0 in the wide field and 5 in the narrow one and still
// expects 0, so a zero does not fall back to the byte. The 200 row would turn negative if the byte
// were read as signed.
TEST(DiscoItem, SiteIdentifierFollowsTheHeaderVersion) {
    struct Case {
        std::uint8_t version;
        std::uint8_t system;
        std::uint16_t site16;
        int expected;
    } cases[] = {{6, 5, 0x0102, 5}, {7, 5, 0x0203, 0x0203}, {9, 5, 0, 0}, {0, 200, 0xFFFF, 200}};
    for (const auto& c : cases) {
        const IP_DISCO_HDR h = UnitAnswer(c.version, 1, 2, 0, c.system, c.site16, "X");
        CDiscoItem item(&h, 1, u"1.2.3.4");
        EXPECT_EQ(item.GetSiteId(), c.expected) << "header version " << int(c.version);
    }
}

TEST(DiscoItem, DescriptionTitleAndAccessors) {
    const IP_DISCO_HDR h = UnitAnswer(7, 6, 25, 1, 9, 12, "Desk PC");
    CDiscoItem item(&h, 49249, u"198.18.0.7");
    CStringW name, text;
    item.GetName(name);
    EXPECT_EQ(name, CStringW(u"Desk PC"));
    item.GetDescription(text);
    // The text labelled system shows the site identifier, not the raw system byte: the header has
    // system 9 and site 12, and because its version is 7 the text reads 12.
    EXPECT_EQ(text.ToUtf8(), std::string("Fam=") + tesmar::net::HardwareFamilyName(6) +
                                 ", Type=" + tesmar::net::HardwareTypeName(25) +
                                 ", subType=1, system=12, ID=3, Name=Desk PC");
    item.GetTitle(text);
    EXPECT_EQ(text, CStringW(u"Desk PC, (Wrapper: Port:49249, IP:198.18.0.7)"));
    EXPECT_EQ(item.GetIP_Address(), 0xC6120007u);
    EXPECT_EQ(item.GetRegistrySocket(), 49249u);
    EXPECT_EQ(item.GetUnitType(), 25);
    EXPECT_FALSE(item.IsMainFirmware());
    EXPECT_TRUE(item.IsSubFirmware(1));

    IP_DISCO_HDR out{};
    EXPECT_EQ(std::memcmp(item.GetDeviceInfo(&out), &h, sizeof h), 0);
    EXPECT_EQ(std::memcmp(&out, &h, sizeof h), 0);
    // The output buffer is optional: the item returns a pointer to a header whether or not it also
    // copies one out.
    EXPECT_NE(item.GetDeviceInfo(nullptr), nullptr);

    item.SetIP_Address(0x7F000001u);
    EXPECT_EQ(item.GetIPText(), CStringW(u"127.0.0.1"));
    item.SetIP_Address(CStringW(u"not an address"));
    EXPECT_EQ(item.GetIP_Address(), 0u);

    const unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
    item.SetMAC(mac);
    // A null MAC is ignored, so the copy made next must still carry the six bytes set just before.
    item.SetMAC(nullptr);
    std::unique_ptr<CCtrlItem> copy(item.Duplicate());
    auto* disco = dynamic_cast<CDiscoItem*>(copy.get());
    ASSERT_NE(disco, nullptr) << "a duplicate stays a discovered unit";
    unsigned char got[6] = {};
    disco->GetMAC(got);
    EXPECT_EQ(std::memcmp(got, mac, 6), 0);
    EXPECT_EQ(disco->GetSiteId(), 12);
    EXPECT_TRUE(disco->IsModified());
}

TEST(DiscoItem, UnterminatedNameAndNullHeader) {
    IP_DISCO_HDR h = UnitAnswer(9, 1, 1, 0, 0, 0, "");
    // Fills all 32 bytes so that no terminator is left. The item gives up the last character,
    // hence a length of 31.
    std::memset(h.name, 'A', sizeof h.name);
    CDiscoItem item(&h, 1, u"1.1.1.1");
    CStringW name;
    item.GetName(name);
    EXPECT_EQ(name.GetLength(), 31) << "the name ends inside its 32 bytes";

    CDiscoItem empty(nullptr, 0, u"");
    EXPECT_EQ(empty.GetUnitType(), 0);
    EXPECT_EQ(empty.GetSiteId(), 0);
}

TEST(DiscoList, AddressLookups) {
    CDiscoList list;
    EXPECT_EQ(list.GetType(), DISCO_LIST_DIRECT);
    EXPECT_EQ(list.FindItemByIP(1), nullptr);
    // The sub-firmware item goes in before the main one at the same address, so a lookup that
    // merely took the first match would return the wrong item below.
    CDiscoItem* sub = Unit(list, "10.0.0.1", 1, 4, 2, 49248);
    CDiscoItem* main = Unit(list, "10.0.0.1", 1, 4, 0, 49249);
    list.AddTail(nullptr);       // null entries are skipped
    list.AddTail(new CCtrlItem); // and so are items that are not units
    CDiscoItem* other = Unit(list, "10.0.0.2", 1, 4, 0, 49248);

    EXPECT_EQ(list.FindItemByIP(0x0A000001), main) << "main firmware only";
    EXPECT_EQ(list.FindItemByIpPort(0x0A000001, 49248), sub);
    EXPECT_EQ(list.FindItemByIpPort(0x0A000001, 49250), nullptr);
    // The argument is matched by address and not by pointer: passing main returns sub, which was
    // added earlier.
    EXPECT_EQ(list.FindDisco(main), sub) << "the first with the same address";
    EXPECT_EQ(list.FindDisco(other), other);
    EXPECT_EQ(list.FindDisco(nullptr), nullptr);
}

TEST(DiscoList, FamilyAndTypeSearch) {
    CDiscoList list;
    EXPECT_EQ(list.FindItemByFamily(HARDWARE_TYPE_PC, HARDWARE_FAMILY_CONTROL_SOFTWARE, 0, 0), nullptr);
    CDiscoItem* a = Unit(list, "10.0.0.1", 3, 7);
    CDiscoItem* b = Unit(list, "10.0.0.2", 3, 7);
    CDiscoItem* c = Unit(list, "10.0.0.3", 3, 7);
    CDiscoItem* fam = Unit(list, "10.0.0.4", 6, 8);
    Unit(list, "10.0.0.5", 6, 9, 1); // sub-firmware: never a candidate
    (void)a;
    (void)c;

    const auto type = [](int t) { return static_cast<enumHardwareType>(t); };
    const auto family = [](int f) { return static_cast<enumHardwareFamily>(f); };
    struct Case {
        int type, family, typeOnly;
        const char* ip;
        CDiscoItem* expected;
    } cases[] = {
        {7, 0, 0, "10.0.0.2", b},        // type at the address: at once
        {7, 0, 0, "10.0.0.9", c},        // type elsewhere: the last one seen
        {99, 6, 0, "10.0.0.1", fam},     // no item of the type: by family at another address
        {99, 6, 1, "10.0.0.4", nullptr}, // ... unless typeOnly
        {9, 6, 0, "10.0.0.5", fam},      // the sub-firmware item of type 9 does not count
        {99, 42, 0, "10.0.0.1", nullptr},
    };
    for (const auto& k : cases) {
        const std::uint32_t ip = tesmar::net::ParseIPv4(std::string_view(k.ip));
        EXPECT_EQ(list.FindItemByFamily(type(k.type), family(k.family), k.typeOnly, ip), k.expected)
            << k.type << "/" << k.family << " at " << k.ip;
        EXPECT_EQ(list.FindItemByType(type(k.type), family(k.family), k.typeOnly, ip), k.expected);
    }
}

TEST(DiscoList, CopiesKeepTheirFieldsAndItemKinds) {
    CDiscoList list;
    list.SetType(DISCO_LIST_BACKGROUND);
    list.SetSearchIP(0xC6120000);
    list.SetSearchMask(0xFFFFFF00);
    Unit(list, "10.0.0.1", 3, 7);
    Unit(list, "10.0.0.2", 3, 7);
    std::unique_ptr<CCtrlItem> copy(list.Duplicate());
    auto* dup = dynamic_cast<CDiscoList*>(copy.get());
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->GetType(), DISCO_LIST_BACKGROUND);
    EXPECT_EQ(dup->GetSearchIP(), 0xC6120000u);
    EXPECT_EQ(dup->GetSearchMask(), 0xFFFFFF00u);
    ASSERT_EQ(dup->GetCount(), 2);
    EXPECT_NE(dup->FindItemByIP(0x0A000002), nullptr) << "items are duplicated as units";
    // Different head pointers show that the copy holds items of its own and does not share those
    // of the source list.
    EXPECT_NE(dup->GetHead(), list.GetHead());
}
