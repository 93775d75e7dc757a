#include <tesmar/net/detail/LinkFilter.h>

#include <tesmar/platform/detail/Clock.h>

#include <algorithm>

namespace tesmar::net {

namespace {
constexpr std::uint32_t kLoopbackNet = 0x7F000000;
constexpr std::uint32_t kLoopbackMask = 0xFF000000;
} // namespace

void CLinkFilter::SetBoundAddress(std::uint32_t address) {
    m_Bound = address;
    m_Read = false;
    m_Interfaces.clear();
}

int CLinkFilter::Allow(std::uint32_t network, std::uint32_t mask) {
    const Net entry{network & mask, mask};
    for (const Net& n : m_Allowed)
        if (n.network == entry.network && n.mask == entry.mask) return 1;
    if (static_cast<int>(m_Allowed.size()) >= kMaxAllowed) return 0;
    m_Allowed.push_back(entry);
    return 1;
}

int CLinkFilter::GetAllowed(std::uint32_t* networks, std::uint32_t* masks, int max) const {
    const int n = static_cast<int>(m_Allowed.size());
    for (int i = 0; i < n && i < max; ++i) {
        if (networks) networks[i] = m_Allowed[static_cast<std::size_t>(i)].network;
        if (masks) masks[i] = m_Allowed[static_cast<std::size_t>(i)].mask;
    }
    return n;
}

void CLinkFilter::ReadInterfaces() {
    m_Interfaces.clear();
    m_Read = true;
    m_ReadAt = tesmar::platform::GetTickMs();
    if (!m_Lister) return;
    for (const auto& i : m_Lister()) {
        if (i.address == 0 || i.loopback) continue;
        if (m_Bound != 0 && i.address != m_Bound) continue;
        m_Interfaces.push_back({i.address & i.mask, i.mask});
    }
}

bool CLinkFilter::OnLink(std::uint32_t ip, std::uint32_t network, std::uint32_t mask) const {
    if (Within(ip, {kLoopbackNet, kLoopbackMask})) return true;
    if (network != 0 && mask != 0 && Within(ip, {network, mask})) return true;
    const auto within = [ip](const Net& n) { return Within(ip, n); };
    return std::any_of(m_Interfaces.begin(), m_Interfaces.end(), within) ||
           std::any_of(m_Allowed.begin(), m_Allowed.end(), within);
}

bool CLinkFilter::Accepts(std::uint32_t ip, std::uint32_t network, std::uint32_t mask) {
    if (!m_Read) ReadInterfaces();
    if (OnLink(ip, network, mask)) return true;
    if (tesmar::platform::GetTickMs() - m_ReadAt < kRefreshMs) return false;
    ReadInterfaces();
    return OnLink(ip, network, mask);
}

bool CLinkFilter::IsBroadcast(std::uint32_t ip, std::uint32_t network, std::uint32_t mask) {
    if (ip == 0xFFFFFFFFu) return true;
    if (!m_Read) ReadInterfaces();
    // A /31 or /32 has no broadcast address of its own.
    const auto broadcastOf = [ip](const Net& n) { return n.mask < 0xFFFFFFFEu && ip == (n.network | ~n.mask); };
    if (network != 0 && mask != 0 && broadcastOf({network, mask})) return true;
    return broadcastOf({kLoopbackNet, kLoopbackMask}) ||
           std::any_of(m_Interfaces.begin(), m_Interfaces.end(), broadcastOf);
}

} // namespace tesmar::net
