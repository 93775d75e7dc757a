#include <tesmar/net/LinkFilter.h>

#include <tesmar/platform/detail/Interfaces.h>

namespace tesmar::net {

namespace {
constexpr bool IsLoopback(std::uint32_t ip) { return (ip >> 24) == 127; }
} // namespace

bool CLinkFilter::Allow(std::uint32_t network, std::uint32_t mask) {
    if (static_cast<int>(m_Allowed.size()) >= kMaxAllowed) return false;
    m_Allowed.push_back({network & mask, mask});
    return true;
}

bool CLinkFilter::InInterfaces(std::uint32_t source, std::uint32_t bound) const {
    for (const Subnet& s : m_Interfaces) {
        if (bound != 0 && s.address != bound) continue;
        if (s.mask != 0 && (source & s.mask) == (s.address & s.mask)) return true;
    }
    return false;
}

bool CLinkFilter::Accepts(std::uint32_t source, std::uint32_t network, std::uint32_t mask, std::uint32_t bound,
                          std::uint32_t now) {
    if (IsLoopback(source)) return true;
    for (const Range& r : m_Allowed)
        if (r.Holds(source)) return true;
    if (IsLoopback(bound)) return false;
    if (mask != 0) return (source & mask) == (network & mask);
    // No network configured: the link is what the interfaces are on. They are listed when first
    // needed and again, at most every few seconds, for a source they do not hold (an address
    // the machine took since), so a flood from off the link costs one listing per period.
    if (m_Listed && InInterfaces(source, bound)) return true;
    if (m_Listed && now - m_ListedAt < kInterfaceRefreshMs) return false;
    m_Interfaces.clear();
    for (const auto& i : tesmar::platform::ListIPv4Interfaces())
        if (i.up && !i.loopback) m_Interfaces.push_back({i.address, i.mask});
    m_Listed = true;
    m_ListedAt = now;
    return InInterfaces(source, bound);
}

} // namespace tesmar::net
