// The machine's IPv4 interface addresses, in the order the system lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tesmar::platform {

struct InterfaceAddress {
    std::string name;      // interface name, e.g. "eth0"
    std::uint32_t address; // first octet in the top byte
    std::uint32_t mask;    // same order
    bool up;               // the interface is administratively up
    bool loopback;
    // Not a secondary address (a further address in the subnet of an earlier one on the
    // same interface).
    bool primary;
};

// How long the system may take to answer, in all: the list is asked of the kernel over a
// socket, and an answer that does not come must not hold the caller.
inline constexpr int kInterfaceListTimeoutMs = 1000;

// The list; false (with the list empty and the reason in `error`) when the system did not
// answer within kInterfaceListTimeoutMs or could not be asked.
bool ListIPv4Interfaces(std::vector<InterfaceAddress>& out, std::string& error);
// The same; empty when the listing failed.
std::vector<InterfaceAddress> ListIPv4Interfaces();

} // namespace tesmar::platform
