// Addresses as people type them: networks with a prefix length or a mask, and the checks that keep
// a command aimed at one unit, or a discovery at one network. Single addresses are read strictly
// by ParseStrictIPv4 (ControlProtocol.h): input from people and scripts, where a typo must be
// refused rather than read as some other address.
#pragma once

#include <tesmar/platform/Export.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tesmar::net {

// A mask whose one bits all stand above its zero bits (255.255.240.0, not 255.0.255.0).
TESMAR_API bool IsContiguousMask(std::uint32_t mask);
// The mask of a prefix length 0 to 32.
TESMAR_API std::uint32_t PrefixMask(int length);

// The network to discover on, from "NETWORK/LENGTH" or from "NETWORK" and "MASK" (`mask` empty
// in the first form). Refused, with the reason in `why`: malformed text, both forms at once, no
// mask, a mask that is not contiguous, and mask 0, whose broadcast would reach every network.
TESMAR_API bool ParseDiscoveryNetwork(std::string_view network, std::string_view mask, std::uint32_t& address,
                                      std::uint32_t& netmask, std::string& why);

// Why `address` names no single unit, or null when it does: 0, the limited broadcast, multicast
// and reserved addresses, the loopback network's broadcast, and the broadcast of a subnet of this
// machine.
TESMAR_API const char* RefusedUnitAddress(std::uint32_t address);

} // namespace tesmar::net
