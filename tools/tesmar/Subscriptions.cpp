/*
 * Decides which subscriptions to send again and which reports are worth printing: SendDue stamps
 * each send in the entry's schedule, and Fresh measures a report against that stamp.
 */
#include "Subscriptions.h"

#include <tesmar/platform/detail/Clock.h>

#include <algorithm>

namespace tool {

using tesmar::net::CRenewSchedule;

Subscriptions::Subscriptions(std::size_t count, std::uint32_t renewMs)
    : m_Entries(count, Entry{CRenewSchedule(renewMs), false, {}}) {}

std::uint32_t Subscriptions::SendDue(const std::function<void(std::size_t)>& send,
                                     const std::function<void()>& flush) {
    const std::uint32_t now = tesmar::platform::GetTickMs();
    bool sent = false;
    std::uint32_t next = CRenewSchedule::kNever;
    for (std::size_t i = 0; i < m_Entries.size(); ++i) {
        CRenewSchedule& schedule = m_Entries[i].schedule;
        if (schedule.Due(now)) {
            send(i);
            schedule.Sent(now);
            sent = true;
        }
        next = std::min(next, schedule.Wait(now));
    }
    if (sent && flush) flush();
    return next;
}

bool Subscriptions::Fresh(std::size_t index, const std::string& value) {
    Entry& e = m_Entries[index];
    e.schedule.Answered();
    // Unsigned, so the difference stays right when the tick counter wraps. The same value 500 ms
    // after a send is an echo; after 2500 ms it is news.
    const std::uint32_t sinceSend = tesmar::platform::GetTickMs() - e.schedule.LastSent();
    if (e.printed && e.last == value && sinceSend <= kEchoMs) return false;
    e.printed = true;
    e.last = value;
    return true;
}

} // namespace tool
