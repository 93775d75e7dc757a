/*
 * Lists the machine's IPv4 addresses with mask, interface name and state. On Linux it asks the
 * kernel over one netlink socket: first a dump of the links, kept in a map by index, then a dump
 * of the addresses, each joined to its link to make a row. The links must come first, because an
 * address message carries the index while its row needs the link's name and flags. Both dumps
 * share one deadline, and a failure in either leaves the list empty with an error text. Other
 * systems use getifaddrs instead.
 */
#include <tesmar/platform/detail/Interfaces.h>
#include <tesmar/platform/detail/NetlinkDump.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#if defined(__linux__)
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#else
#include <ifaddrs.h>
#endif

namespace tesmar::platform {

#if defined(__linux__)

namespace detail {

// Done means that the closing message of this dump was seen. Messages passed on before any other
// result are an incomplete list, which the caller must drop.
DumpResult ReadNetlinkDump(int fd, std::uint32_t sequence, int timeoutMs, const DumpMessage& onMessage) {
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole dump, not for each datagram, so a peer that sends slowly cannot
    // stretch it. A negative timeout counts as 0 and times out before the first read.
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    alignas(nlmsghdr) unsigned char buffer[16384];
    // A dump of every address of a large host takes a few dozen datagrams; far more means a
    // peer that never ends it.
    for (int reads = 0; reads < 4096; ++reads) {
        // Rounded up, so that a remainder of 0.3 ms waits 1 ms instead of ending as 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return DumpResult::TimedOut;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return DumpResult::Failed;
        if (ready == 0) return DumpResult::TimedOut;
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // Nothing to read after all: go round again, with the time left worked out anew.
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) return DumpResult::Failed;
        // Messages and attributes are walked by hand, every length checked against what is left.
        const auto n = static_cast<std::size_t>(got);
        for (std::size_t at = 0; at + sizeof(nlmsghdr) <= n;) {
            nlmsghdr h{};
            std::memcpy(&h, buffer + at, sizeof h);
            // A length of 0 would keep the walk in place, and one past the datagram would read
            // beyond it; either way the rest of the datagram is dropped.
            if (h.nlmsg_len < sizeof h || h.nlmsg_len > n - at) break;
            const std::size_t body = at + NLMSG_HDRLEN;
            const std::size_t length = h.nlmsg_len > NLMSG_HDRLEN ? h.nlmsg_len - NLMSG_HDRLEN : 0;
            // Messages start at multiples of 4: one of 61 bytes moves the walk by 64. After the
            // last one this may pass n, which the loop condition catches.
            at += NLMSG_ALIGN(h.nlmsg_len);
            // Messages of another request on this socket are skipped, even its end or error
            // message.
            if (h.nlmsg_seq != sequence) continue;
            if (h.nlmsg_type == NLMSG_DONE) return DumpResult::Done;
            if (h.nlmsg_type == NLMSG_ERROR) return DumpResult::Failed;
            onMessage(h.nlmsg_type, buffer + body, length);
        }
    }
    return DumpResult::Failed;
}

} // namespace detail

namespace {

// What an address row needs from its interface, looked up by index.
struct Link {
    std::string name;
    unsigned flags = 0;
};

// Calls f(type, data, length) for every routing attribute in [first, end) of a payload.
template <class F>
void ForEachAttribute(const unsigned char* payload, std::size_t first, std::size_t end, F f) {
    for (std::size_t a = first; a + sizeof(rtattr) <= end;) {
        rtattr attr{};
        std::memcpy(&attr, payload + a, sizeof attr);
        // The same two checks as for messages: the walk must move on and stay inside the payload.
        if (attr.rta_len < sizeof attr || attr.rta_len > end - a) break;
        f(attr.rta_type, payload + a + RTA_LENGTH(0), static_cast<std::size_t>(attr.rta_len - RTA_LENGTH(0)));
        // Attributes are padded to 4 bytes: the name eth0 with its closing zero takes 4 + 5 = 9,
        // and the next attribute begins 12 further on.
        a += RTA_ALIGN(attr.rta_len);
    }
}

bool SendDumpRequest(int fd, std::uint16_t type, unsigned char family, std::uint32_t sequence) {
    struct {
        nlmsghdr header;
        ifaddrmsg message; // ifinfomsg begins with its family byte too; the rest is zero
        unsigned char pad[sizeof(ifinfomsg) > sizeof(ifaddrmsg) ? sizeof(ifinfomsg) - sizeof(ifaddrmsg) : 0];
    } request{};
    // The body has to match the type: 16 bytes for links, 8 for addresses. The pad makes the
    // record large enough for the longer one.
    const std::size_t body = type == RTM_GETLINK ? sizeof(ifinfomsg) : sizeof(ifaddrmsg);
    request.header.nlmsg_len = static_cast<std::uint32_t>(NLMSG_LENGTH(body));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.message.ifa_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                  sizeof kernel) >= 0;
}

const char* DumpError(detail::DumpResult r) {
    return r == detail::DumpResult::TimedOut ? "the system did not answer the interface query in time"
                                             : "the interface query failed";
}

// The kernel's own lists: links (name and flags by index), then the IPv4 addresses in the
// order it keeps them. Each answer must come within the time left of kInterfaceListTimeoutMs.
bool ListFromKernel(std::vector<InterfaceAddress>& out, std::string& error) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        error = "cannot open the interface query: " + std::string(std::strerror(errno));
        return false;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kInterfaceListTimeoutMs);
    // Time used up by the link dump is missing from the address dump's share.
    const auto timeLeft = [&] {
        return static_cast<int>(std::max<long long>(
            0, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    };

    std::map<int, Link> links;
    const auto onLink = [&](std::uint16_t type, const unsigned char* payload, std::size_t length) {
        if (type != RTM_NEWLINK || length < sizeof(ifinfomsg)) return;
        ifinfomsg info{};
        std::memcpy(&info, payload, sizeof info);
        // Makes the entry even if no name attribute follows; the name then stays empty.
        Link& link = links[info.ifi_index];
        link.flags = info.ifi_flags;
        ForEachAttribute(payload, NLMSG_ALIGN(sizeof(ifinfomsg)), length,
                         [&](unsigned short kind, const unsigned char* data, std::size_t size) {
                             if (kind == IFLA_IFNAME)
                                 link.name.assign(reinterpret_cast<const char*>(data),
                                                  strnlen(reinterpret_cast<const char*>(data), size));
                         });
    };
    const auto onAddress = [&](std::uint16_t type, const unsigned char* payload, std::size_t length) {
        if (type != RTM_NEWADDR || length < sizeof(ifaddrmsg)) return;
        ifaddrmsg msg{};
        std::memcpy(&msg, payload, sizeof msg);
        if (msg.ifa_family != AF_INET) return;
        // The fixed header has room for 8 flag bits; an IFA_FLAGS attribute carries 32 and
        // replaces them.
        std::uint32_t flags = msg.ifa_flags;
        std::uint32_t address = 0;
        bool haveAddress = false;
        ForEachAttribute(payload, NLMSG_ALIGN(sizeof(ifaddrmsg)), length,
                         [&](unsigned short kind, const unsigned char* data, std::size_t size) {
                             if (kind == IFA_FLAGS && size >= sizeof flags)
                                 std::memcpy(&flags, data, sizeof flags);
                             // IFA_LOCAL is the interface's own address; IFA_ADDRESS is the peer's on
                             // point-to-point links, so the local one wins when both are present.
                             if ((kind == IFA_LOCAL || (kind == IFA_ADDRESS && !haveAddress)) &&
                                 size >= sizeof address) {
                                 std::memcpy(&address, data, sizeof address);
                                 haveAddress = true;
                             }
                         });
        if (!haveAddress) return;
        // An interface that appeared between the two dumps has no entry: its row gets an empty
        // name and counts as down.
        const auto link = links.find(static_cast<int>(msg.ifa_index));
        InterfaceAddress row{};
        row.name = link != links.end() ? link->second.name : std::string();
        row.address = ntohl(address);
        // Prefix 24 gives ~0u << 8, that is 0xFFFFFF00. Prefix 0 is handled apart, because
        // shifting by all 32 bits is undefined.
        row.mask = msg.ifa_prefixlen == 0 ? 0 : ~0u << (32 - std::min<int>(msg.ifa_prefixlen, 32));
        const unsigned linkFlags = link != links.end() ? link->second.flags : 0;
        row.up = (linkFlags & IFF_UP) != 0;
        row.loopback = (linkFlags & IFF_LOOPBACK) != 0;
        row.primary = (flags & IFA_F_SECONDARY) == 0;
        out.push_back(std::move(row));
    };

    // One dump at a time: a socket refuses a second while the first is still being read.
    bool ok = false;
    if (!SendDumpRequest(fd, RTM_GETLINK, AF_UNSPEC, 1)) {
        error = "cannot send the interface query: " + std::string(std::strerror(errno));
    } else if (const auto r = detail::ReadNetlinkDump(fd, 1, timeLeft(), onLink);
               r != detail::DumpResult::Done) {
        error = DumpError(r);
    } else if (!SendDumpRequest(fd, RTM_GETADDR, AF_INET, 2)) {
        error = "cannot send the interface query: " + std::string(std::strerror(errno));
    } else if (const auto r2 = detail::ReadNetlinkDump(fd, 2, timeLeft(), onAddress);
               r2 != detail::DumpResult::Done) {
        error = DumpError(r2);
    } else {
        ok = true;
    }
    close(fd);
    // Rows gathered before a failure are dropped, so that a partial list is not taken for the
    // whole.
    if (!ok) out.clear();
    return ok;
}

} // namespace

bool ListIPv4Interfaces(std::vector<InterfaceAddress>& out, std::string& error) {
    out.clear();
    error.clear();
    return ListFromKernel(out, error);
}

#else

// Elsewhere the C library's list is the system's; it tells no secondary addresses, so every
// address counts as primary.
bool ListIPv4Interfaces(std::vector<InterfaceAddress>& out, std::string& error) {
    out.clear();
    error.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        error = "cannot list the interfaces";
        return false;
    }
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // An entry without an address has a null pointer here, so that is tested before the
        // family.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        InterfaceAddress row{};
        row.name = a->ifa_name ? a->ifa_name : "";
        row.address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        row.mask =
            a->ifa_netmask ? ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr) : 0;
        row.up = (a->ifa_flags & IFF_UP) != 0;
        row.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        row.primary = true;
        out.push_back(std::move(row));
    }
    freeifaddrs(list);
    return true;
}

#endif

} // namespace tesmar::platform
