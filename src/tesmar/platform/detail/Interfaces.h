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

// Empty when the system cannot tell.
std::vector<InterfaceAddress> ListIPv4Interfaces();

} // namespace tesmar::platform
