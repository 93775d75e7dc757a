#include <tesmar/platform/detail/Interfaces.h>
#include <tesmar/platform/win32/Win32.h>

#include <iphlpapi.h>

#include <map>
#include <memory>

namespace tesmar::platform {

namespace {

struct AdapterFacts {
    std::string name;
    bool up = false;
    bool loopback = false;
};

// Name and state of every IPv4 interface, by interface index. The address table tells
// neither; a failure here leaves them blank and down, not the list empty.
std::map<DWORD, AdapterFacts> Adapters() {
    std::map<DWORD, AdapterFacts> out;
    ULONG size = 16 * 1024;
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::unique_ptr<unsigned char[]> buffer;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the size query and the read; a few rounds settle it.
    for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer = std::make_unique<unsigned char[]>(size);
        rc = GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()),
                                  &size);
    }
    if (rc != NO_ERROR) return out;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()); a; a = a->Next) {
        AdapterFacts facts;
        facts.name = a->FriendlyName ? win32::Narrow(a->FriendlyName) : std::string();
        facts.up = a->OperStatus == IfOperStatusUp;
        facts.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        out[a->IfIndex] = std::move(facts);
    }
    return out;
}

} // namespace

bool ListIPv4Interfaces(std::vector<InterfaceAddress>& out, std::string& error) {
    out.clear();
    error.clear();
    // A first call with room for one row; when that is too small the system says how much. The
    // IP Helper answers from the system's tables at once; it has no wait to bound.
    ULONG size = sizeof(MIB_IPADDRTABLE);
    std::unique_ptr<unsigned char[]> buffer;
    DWORD rc = ERROR_INSUFFICIENT_BUFFER;
    for (int attempt = 0; attempt < 4 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer = std::make_unique<unsigned char[]>(size);
        rc = GetIpAddrTable(reinterpret_cast<MIB_IPADDRTABLE*>(buffer.get()), &size, FALSE);
    }
    if (rc != NO_ERROR) {
        error = "cannot list the interfaces: " + win32::SystemMessage(rc);
        return false;
    }
    const auto* table = reinterpret_cast<const MIB_IPADDRTABLE*>(buffer.get());
    const std::map<DWORD, AdapterFacts> adapters = Adapters();
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPADDRROW& r = table->table[i];
        InterfaceAddress row{};
        row.address = ntohl(r.dwAddr);
        row.mask = ntohl(r.dwMask);
        row.primary = (r.wType & MIB_IPADDR_PRIMARY) != 0;
        const auto facts = adapters.find(r.dwIndex);
        if (facts != adapters.end()) {
            row.name = facts->second.name;
            row.up = facts->second.up && !(r.wType & MIB_IPADDR_DISCONNECTED);
            row.loopback = facts->second.loopback;
        } else {
            row.up = !(r.wType & MIB_IPADDR_DISCONNECTED);
            row.loopback = (row.address >> 24) == 127;
        }
        out.push_back(std::move(row));
    }
    return true;
}

} // namespace tesmar::platform
