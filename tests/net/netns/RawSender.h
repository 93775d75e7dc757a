// Sends UDP datagrams with any IPv4 source address through a raw socket (the header built here),
// as a forger on the link would; for the namespace tests only (it needs CAP_NET_RAW, which root
// has inside a test host).
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace netns {

class RawSender {
public:
    RawSender() {
        m_Fd = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
        const int on = 1;
        if (m_Fd >= 0) setsockopt(m_Fd, IPPROTO_IP, IP_HDRINCL, &on, sizeof on);
    }
    ~RawSender() {
        if (m_Fd >= 0) close(m_Fd);
    }
    RawSender(const RawSender&) = delete;
    RawSender& operator=(const RawSender&) = delete;
    bool Ok() const { return m_Fd >= 0; }

    // One datagram from source:sourcePort to destination:destinationPort (addresses with the
    // first octet in the top byte); the bytes on the wire (payload + 28), or -1.
    int Send(std::uint32_t source, std::uint16_t sourcePort, std::uint32_t destination,
             std::uint16_t destinationPort, const std::uint8_t* payload, std::size_t length) {
        std::vector<std::uint8_t> packet(28 + length, 0);
        std::uint8_t* ip = packet.data();
        ip[0] = 0x45;                                  // IPv4, 20-byte header
        Put16(ip + 2, static_cast<std::uint16_t>(packet.size()));
        ip[8] = 64;                                    // TTL
        ip[9] = IPPROTO_UDP;
        Put32(ip + 12, source);
        Put32(ip + 16, destination);
        Put16(ip + 10, Checksum(ip, 20));
        std::uint8_t* udp = ip + 20;
        Put16(udp, sourcePort);
        Put16(udp + 2, destinationPort);
        Put16(udp + 4, static_cast<std::uint16_t>(8 + length)); // checksum 0: none
        if (length) std::memcpy(udp + 8, payload, length);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(destination);
        const ssize_t n =
            sendto(m_Fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        return n == static_cast<ssize_t>(packet.size()) ? static_cast<int>(n) : -1;
    }

private:
    static void Put16(std::uint8_t* p, std::uint16_t v) {
        p[0] = static_cast<std::uint8_t>(v >> 8);
        p[1] = static_cast<std::uint8_t>(v);
    }
    static void Put32(std::uint8_t* p, std::uint32_t v) {
        Put16(p, static_cast<std::uint16_t>(v >> 16));
        Put16(p + 2, static_cast<std::uint16_t>(v));
    }
    static std::uint16_t Checksum(const std::uint8_t* p, std::size_t n) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i + 1 < n; i += 2)
            sum += static_cast<std::uint32_t>(p[i] << 8 | p[i + 1]);
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        return static_cast<std::uint16_t>(~sum);
    }
    int m_Fd = -1;
};

} // namespace netns
