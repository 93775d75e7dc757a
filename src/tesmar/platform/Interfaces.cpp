#include <tesmar/platform/Interfaces.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace tesmar::platform {

std::vector<InterfaceAddress> ListIPv4Interfaces() {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        InterfaceAddress row{};
        row.name = a->ifa_name ? a->ifa_name : "";
        row.address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        row.mask =
            a->ifa_netmask ? ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr) : 0;
        row.up = (a->ifa_flags & IFF_UP) != 0;
        row.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        row.primary = std::none_of(out.begin(), out.end(),
                                   [&](const InterfaceAddress& seen) { return seen.name == row.name; });
        out.push_back(std::move(row));
    }
    freeifaddrs(list);
    return out;
}

} // namespace tesmar::platform
