// Who is on a communication port's link: the sources the port takes requests and reports from.
//
// The control protocol authenticates nobody and a UDP source is easily forged, so a port
// listens to its own link only, as trusted discovery daemons answer on-link queries only. On
// the link are:
//  - this machine: 127.0.0.0/8 (the system drops loopback sources that arrive from outside);
//  - the subnet of each interface the port listens on: the interface that carries the bound
//    address, or every interface when the sockets are bound to every interface;
//  - the network and mask the port is configured with (its discovery defaults), when both are
//    set;
//  - the networks the host allows, at most kMaxAllowed: a unit behind a router, one host
//    (mask 255.255.255.255), or every source with network 0 and mask 0.
// The interface subnets are read when first needed and again, at most once per kRefreshMs,
// when a source is not on the link, so an address given to the machine later is taken within
// seconds while a stream of off-link datagrams costs at most one interface listing per period.
#pragma once

#include <tesmar/platform/detail/Interfaces.h>

#include <cstdint>
#include <vector>

namespace tesmar::net {

class CLinkFilter {
public:
    static constexpr int kMaxAllowed = 32;
    static constexpr std::uint32_t kRefreshMs = 5000;

    using Lister = std::vector<tesmar::platform::InterfaceAddress> (*)();
    // `lister` reads the machine's interfaces (the system's list unless a caller gives another).
    explicit CLinkFilter(Lister lister = &tesmar::platform::ListIPv4Interfaces) : m_Lister(lister) {}

    // The address the port's sockets are bound to (0: every interface). The interface subnets
    // are read again at the next check.
    void SetBoundAddress(std::uint32_t address);

    // Adds a network to the allow-list (an entry already there counts as added): 1, or 0 when
    // the list is full. The network is taken under its mask.
    int Allow(std::uint32_t network, std::uint32_t mask);
    void ClearAllowed() { m_Allowed.clear(); }
    // Up to `max` entries into the arrays (either may be null); the number of entries.
    int GetAllowed(std::uint32_t* networks, std::uint32_t* masks, int max) const;

    // Whether `ip` is on the link; `network` and `mask` are the port's configured ones (ignored
    // when either is 0).
    bool Accepts(std::uint32_t ip, std::uint32_t network, std::uint32_t mask);
    // Whether `ip` is a broadcast address: the limited one, or the broadcast address of an
    // interface subnet of the link or of the configured network.
    bool IsBroadcast(std::uint32_t ip, std::uint32_t network, std::uint32_t mask);

private:
    struct Net {
        std::uint32_t network;
        std::uint32_t mask;
    };
    static bool Within(std::uint32_t ip, const Net& n) { return (ip & n.mask) == (n.network & n.mask); }
    void ReadInterfaces();
    bool OnLink(std::uint32_t ip, std::uint32_t network, std::uint32_t mask) const;

    Lister m_Lister;
    std::uint32_t m_Bound = 0;
    std::vector<Net> m_Interfaces; // subnets of the interfaces listened on
    std::vector<Net> m_Allowed;
    bool m_Read = false;
    std::uint32_t m_ReadAt = 0; // tick of the last listing
};

} // namespace tesmar::net
