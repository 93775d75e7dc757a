// Which sources a serving port answers: its own link, and the ranges the host allows besides.
//
// The link is the network and mask the port is configured with (SetDefaultNetworkIP and
// SetDefaultSubnetMask). A port without them serves the subnets of the machine's interfaces: of
// the interface it is bound to, or of every interface when it listens on all of them. Loopback
// sources are always served (they can only come from this machine); a port bound to a loopback
// address hears nothing else. Requests from elsewhere (off the link, or forged from there) are
// dropped before anything is made for them. To serve further sources the host adds ranges with
// Allow; Allow(0, 0) serves every address, as the port did before it had this rule.
#pragma once

#include <cstdint>
#include <vector>

namespace tesmar::net {

class CLinkFilter {
public:
    static constexpr int kMaxAllowed = 16;
    // How long the interface subnets are kept before a source they do not hold makes the port
    // list the interfaces again.
    static constexpr std::uint32_t kInterfaceRefreshMs = 10000;

    // Adds network/mask to the ranges served besides the link; false when 16 are set already.
    bool Allow(std::uint32_t network, std::uint32_t mask);
    void ClearAllowed() { m_Allowed.clear(); }
    int AllowedCount() const { return static_cast<int>(m_Allowed.size()); }

    // Whether `source` is served by a port configured with network/mask (mask 0: none) and bound
    // to `bound` (0: every interface), at tick `now`.
    bool Accepts(std::uint32_t source, std::uint32_t network, std::uint32_t mask, std::uint32_t bound,
                 std::uint32_t now);
    // The interface subnets are listed again at the next source that needs them.
    void ForgetInterfaces() { m_Listed = false; }

private:
    struct Range {
        std::uint32_t network, mask;
        bool Holds(std::uint32_t ip) const { return (ip & mask) == (network & mask); }
    };
    bool InInterfaces(std::uint32_t source, std::uint32_t bound) const;
    std::vector<Range> m_Allowed;
    struct Subnet {
        std::uint32_t address, mask;
    };
    std::vector<Subnet> m_Interfaces;
    bool m_Listed = false;
    std::uint32_t m_ListedAt = 0;
};

} // namespace tesmar::net
