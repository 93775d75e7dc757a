// What tests, benchmarks and the fuzzers reach inside a server and a communication port beyond
// the host's interface: the clock a server ages its peer records by, the check that its list and
// index agree, and the handling of one request datagram without a socket. Internal: the shared
// library does not export these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CIPCommPort;
class CServer;

namespace tesmar::net {

struct ServerPeer {
    // The millisecond tick the server ages records by (platform/Clock's unless set; null
    // restores it).
    static void SetClock(CServer& server, std::uint32_t (*tick)());
    // Whether the list and the index agree: sorted, one record kind, the limits held, every
    // record indexed once. `why` (when not null) tells the first fault. Debug builds check this
    // after the operations that change the list.
    static bool CheckInvariants(const CServer& server, std::string* why = nullptr);
};

struct IPCommPortPeer {
    // One request datagram from (ip, sourcePort), as PollServer applies it to the port's local
    // servers; the operations applied.
    static int ServeValueRequest(CIPCommPort& port, const std::uint8_t* data, std::size_t length,
                                 std::uint32_t ip, unsigned sourcePort);
    static int ServeStringRequest(CIPCommPort& port, const std::uint8_t* data, std::size_t length,
                                  std::uint32_t ip, unsigned sourcePort);
    // The same into the given server (null: nothing), serving the contexts of `numberSpace`, as
    // PollServer(values, strings, numberSpace) does.
    static int ServeValueRequest(CIPCommPort& port, CServer* server, int numberSpace, const std::uint8_t* data,
                                 std::size_t length, std::uint32_t ip, unsigned sourcePort);
    static int ServeStringRequest(CIPCommPort& port, CServer* server, const std::uint8_t* data,
                                  std::size_t length, std::uint32_t ip, unsigned sourcePort);
};

} // namespace tesmar::net
