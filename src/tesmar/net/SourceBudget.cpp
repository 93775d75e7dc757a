#include <tesmar/net/detail/SourceBudget.h>

#include <algorithm>

namespace tesmar::net {

CSourceBudget::CSourceBudget(std::uint32_t perSecond, std::uint32_t burst, std::size_t sources)
    : m_PerSecond(perSecond), m_Full(std::uint64_t{burst} * 1000u), m_Sources(sources) {}

// One unit per second is one thousandth per millisecond.
std::uint64_t CSourceBudget::Refilled(const Bucket& b, std::uint32_t now) const {
    const std::uint64_t elapsed = static_cast<std::uint32_t>(now - b.tick);
    return std::min(m_Full, b.milliUnits + elapsed * m_PerSecond);
}

bool CSourceBudget::Take(std::uint32_t address, std::uint32_t now, std::uint32_t cost) {
    const std::uint64_t need = std::uint64_t{cost} * 1000u;
    auto it = m_Buckets.find(address);
    if (it == m_Buckets.end()) {
        if (m_Buckets.size() >= m_Sources) {
            const auto idle = std::find_if(m_Buckets.begin(), m_Buckets.end(),
                                           [&](const auto& entry) { return Refilled(entry.second, now) >= m_Full; });
            if (idle == m_Buckets.end()) return false;
            m_Buckets.erase(idle);
        }
        it = m_Buckets.emplace(address, Bucket{m_Full, now}).first;
    }
    Bucket& b = it->second;
    b.milliUnits = Refilled(b, now);
    b.tick = now;
    if (b.milliUnits < need) return false;
    b.milliUnits -= need;
    return true;
}

} // namespace tesmar::net
