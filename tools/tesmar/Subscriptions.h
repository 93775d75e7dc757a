// The subscriptions of a watch, kept alive: each is sent again on its renewal schedule (soon
// while no report has answered it, in case UDP lost it; then every --renew milliseconds, since a
// unit forgets a subscription that is not renewed), and the reports they bring are told apart
// from the mere answers to renewals.
//
// A unit answers every subscription, the renewed ones too, with the current value. Such an
// answer says nothing new, so a report that repeats the value last printed for its
// subscription within kEchoMs of a send is not printed again (and does not count for --count).
#pragma once

#include <tesmar/net/detail/RenewSchedule.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tool {

class Subscriptions {
public:
    static constexpr std::uint32_t kEchoMs = 2000;

    // `count` subscriptions, numbered from 0; renewMs 0 sends each once.
    Subscriptions(std::size_t count, std::uint32_t renewMs);

    // Hands each due subscription to `send`, then calls `flush` when any went; answers the
    // milliseconds until the next one is due (tesmar::net::CRenewSchedule::kNever for never).
    std::uint32_t SendDue(const std::function<void(std::size_t)>& send, const std::function<void()>& flush);

    // A report of subscription `index` carrying `value`, which answers it: true when it is
    // news to print, false when it only answers a send.
    bool Fresh(std::size_t index, const std::string& value);

private:
    struct Entry {
        tesmar::net::CRenewSchedule schedule;
        bool printed = false;
        std::string last;
    };
    std::vector<Entry> m_Entries;
};

} // namespace tool
