/*
 * Turns typed network text into an address and mask, and screens single addresses before a command
 * is aimed at them. Addresses are 32-bit numbers with the first octet in the top bits, which the
 * mask arithmetic and range tests rely on. Failures come back as text for the user.
 */
#include <tesmar/net/AddressText.h>

#include <tesmar/net/ControlProtocol.h>
#include <tesmar/platform/detail/Interfaces.h>

#include <charconv>

namespace tesmar::net {

bool IsContiguousMask(std::uint32_t mask) {
    const std::uint32_t inverted = ~mask;
    return (inverted & (inverted + 1)) == 0; // the zero bits form one run from bit 0 up
}

std::uint32_t PrefixMask(int length) {
    // Length 0 must not reach the shift, since shifting 32 bits by 32 is undefined. Length 20
    // gives ~0xFFF, 255.255.240.0.
    if (length <= 0) return 0;
    if (length >= 32) return 0xFFFFFFFFu;
    return ~((1u << (32 - length)) - 1u);
}

bool ParseDiscoveryNetwork(std::string_view network, std::string_view mask, std::uint32_t& address,
                           std::uint32_t& netmask, std::string& why) {
    const std::size_t slash = network.find('/');
    std::uint32_t a = 0, m = 0;
    // Without a slash, substr takes the whole text.
    if (!ParseStrictIPv4(network.substr(0, slash), a)) {
        why = "network " + std::string(network) + " is not a dotted IPv4 address (e.g. 127.0.0.0/8)";
        return false;
    }
    if (slash != std::string_view::npos) {
        if (!mask.empty()) {
            why = "give the mask either as /LENGTH or as --mask, not both";
            return false;
        }
        const std::string_view digits = network.substr(slash + 1);
        int length = -1;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
        // The end check refuses trailing text such as "8x", which from_chars alone would read as
        // 8.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || length < 0 ||
            length > 32) {
            why = "prefix length /" + std::string(digits) + " is not a number from 0 to 32";
            return false;
        }
        m = PrefixMask(length);
    } else {
        if (mask.empty()) {
            why = "name the mask: " + std::string(network) + "/LENGTH, or --mask";
            return false;
        }
        if (!ParseStrictIPv4(mask, m)) {
            why = "mask " + std::string(mask) + " is not a dotted IPv4 address (e.g. 255.0.0.0)";
            return false;
        }
        if (!IsContiguousMask(m)) {
            why = "mask " + std::string(mask) + " is not contiguous: its one bits must all come first";
            return false;
        }
    }
    // Catches both /0 and a typed 0.0.0.0.
    if (m == 0) {
        why = "a mask of 0 would broadcast to 255.255.255.255, every network; name the network";
        return false;
    }
    address = a;
    netmask = m;
    return true;
}

const char* RefusedUnitAddress(std::uint32_t a) {
    if (a == 0) return "0.0.0.0 names no unit";
    if (a == 0xFFFFFFFFu) return "broadcast addresses are refused; name one unit";
    if ((a >> 28) >= 0xE) return "multicast and reserved addresses are refused; name one unit";
    if (a == 0x7FFFFFFFu) return "broadcast addresses are refused; name one unit";
    // A /32 interface is skipped because its broadcast would equal its own address.
    for (const auto& i : tesmar::platform::ListIPv4Interfaces())
        if (i.mask != 0 && i.mask != 0xFFFFFFFFu && a == SubnetBroadcast(i.address, i.mask))
            return "broadcast addresses are refused; name one unit";
    return nullptr;
}

} // namespace tesmar::net
