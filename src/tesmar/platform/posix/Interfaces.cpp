#include <tesmar/platform/detail/Interfaces.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

#if defined(__linux__)
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tesmar::platform {

namespace {

// The addresses the kernel marks secondary (a further address in the subnet of an
// earlier one on the same interface). getifaddrs does not pass that flag on, so it is
// asked for directly; where it cannot be asked, every address counts as primary.
std::vector<std::uint32_t> SecondaryAddresses() {
    std::vector<std::uint32_t> secondary;
#if defined(__linux__)
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return secondary;
    struct {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
        close(fd);
        return secondary;
    }
    alignas(nlmsghdr) unsigned char buffer[16384];
    bool done = false;
    // A dump ends with NLMSG_DONE; the bound keeps a misbehaving peer from holding us.
    // Messages and attributes are walked by hand, every length checked against what is left.
    for (int reads = 0; reads < 1024 && !done; ++reads) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        const std::size_t n = static_cast<std::size_t>(got);
        for (std::size_t at = 0; at + sizeof(nlmsghdr) <= n;) {
            nlmsghdr h{};
            std::memcpy(&h, buffer + at, sizeof h);
            if (h.nlmsg_len < sizeof h || h.nlmsg_len > n - at) break;
            if (h.nlmsg_type == NLMSG_DONE || h.nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            const std::size_t body = at + NLMSG_HDRLEN;
            const std::size_t end = at + h.nlmsg_len;
            at += NLMSG_ALIGN(h.nlmsg_len);
            if (h.nlmsg_type != RTM_NEWADDR || body + sizeof(ifaddrmsg) > end) continue;
            ifaddrmsg msg{};
            std::memcpy(&msg, buffer + body, sizeof msg);
            if (msg.ifa_family != AF_INET) continue;
            std::uint32_t flags = msg.ifa_flags;
            std::uint32_t address = 0;
            bool haveAddress = false;
            for (std::size_t a = body + NLMSG_ALIGN(sizeof(ifaddrmsg)); a + sizeof(rtattr) <= end;) {
                rtattr attr{};
                std::memcpy(&attr, buffer + a, sizeof attr);
                if (attr.rta_len < sizeof attr || attr.rta_len > end - a) break;
                const std::size_t payload = attr.rta_len - RTA_LENGTH(0);
                const unsigned char* data = buffer + a + RTA_LENGTH(0);
                if (attr.rta_type == IFA_FLAGS && payload >= sizeof flags)
                    std::memcpy(&flags, data, sizeof flags);
                // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's on
                // point-to-point links, so the local one wins when both are present.
                if ((attr.rta_type == IFA_LOCAL || (attr.rta_type == IFA_ADDRESS && !haveAddress)) &&
                    payload >= sizeof address) {
                    std::memcpy(&address, data, sizeof address);
                    haveAddress = true;
                }
                a += RTA_ALIGN(attr.rta_len);
            }
            if (haveAddress && (flags & IFA_F_SECONDARY)) secondary.push_back(ntohl(address));
        }
    }
    close(fd);
#endif
    return secondary;
}

} // namespace

std::vector<InterfaceAddress> ListIPv4Interfaces() {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    const std::vector<std::uint32_t> secondary = SecondaryAddresses();
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        InterfaceAddress row{};
        row.name = a->ifa_name ? a->ifa_name : "";
        row.address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        row.mask =
            a->ifa_netmask ? ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr) : 0;
        row.up = (a->ifa_flags & IFF_UP) != 0;
        row.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        row.primary = std::find(secondary.begin(), secondary.end(), row.address) == secondary.end();
        out.push_back(std::move(row));
    }
    freeifaddrs(list);
    return out;
}

} // namespace tesmar::platform
