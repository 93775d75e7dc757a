// A budget per source address: a token bucket each, refilled at `perSecond` units a second up
// to `burst` units. It keeps a host from doing more for one address than a few times a second
// (answers to discovery, bytes pushed), however fast that address sends.
//
// The table holds at most `sources` addresses. When it is full, an address whose bucket has
// refilled (quiet long enough to be as good as new) makes room; while none has, a new address
// gets nothing, so a flood of forged addresses can neither grow the table nor reset the budget
// of an address already in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace tesmar::net {

class CSourceBudget {
public:
    CSourceBudget(std::uint32_t perSecond, std::uint32_t burst, std::size_t sources);

    // Takes `cost` units from the budget of `address` at millisecond tick `now`: true, or
    // false (nothing taken) when the budget holds less.
    bool Take(std::uint32_t address, std::uint32_t now, std::uint32_t cost = 1);
    std::size_t GetTracked() const { return m_Buckets.size(); }

private:
    struct Bucket {
        std::uint64_t milliUnits; // thousandths of a unit
        std::uint32_t tick;       // when it was last refilled
    };
    std::uint64_t Refilled(const Bucket& b, std::uint32_t now) const;

    std::uint64_t m_PerSecond;
    std::uint64_t m_Full; // burst in thousandths
    std::size_t m_Sources;
    std::unordered_map<std::uint32_t, Bucket> m_Buckets;
};

} // namespace tesmar::net
