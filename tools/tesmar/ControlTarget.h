// The unit a controller or string command talks to, shared by the net commands and by
// `logic invert --send`: its address (or serial port), the local address answers come back to,
// and the open facade with one description per controller.
//
// Every operation names its unit: there is no default address and broadcast addresses are
// refused, so a typo never reaches every unit of a network. The client side runs in connection
// mode 1 (the address is taken as given, no discovery broadcast), and a unit's answers come back
// to port 49152 of the address the client binds (--bind).
#pragma once

#include <CLI/CLI.hpp>

#include <tesmar/net/CtrlPort.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CIPCommPort;
struct structControllerValue;
struct structLongStringValue;

namespace tool {

struct Target {
    std::string ip, bind, serial = "38400,8,N,1";
    int com = 0;         // 1 to 100: serial transport
    int numberSpace = 0; // 1 to 65535: the unit's local number space (context mode 3)
};

struct Session {
    CCtrlPort facade;
    std::vector<std::unique_ptr<structControlDescriptionData>> d;
    int numberSpace = -1; // the facade's port for these descriptions
    CIPCommPort* port = nullptr;
    std::uint32_t unit = 0; // the unit's address; 0 for a serial unit
};

// --ip, --com, --serial, --number-space, --bind. With `serial` false there is no serial form.
void AddTarget(CLI::App* cmd, Target& t, bool serial = true);

// Checks the target, opens what it needs and makes one description per controller; null on
// failure, reported, with the exit status in `code`.
std::unique_ptr<Session> Open(const Target& t, const std::vector<int>& controllers, int& code);

// A send that the socket refused, reported with the system's reason; 0 when it went out.
int CheckSent(Session& s, const std::string& what);

// Sends requests while reports are collected: called at the start and again once the
// milliseconds it answered last have passed (tesmar::net::CRenewSchedule::kNever: not again).
using Sender = std::function<std::uint32_t()>;

// Polls the reports of the session's unit (a report from any other sender is ignored, so a forged
// datagram cannot put a value in the unit's mouth) until `done` says so, the time is up (`ms`, 0
// for no limit) or a stop is requested; true when `done` said so. `send`, when given, sends the
// requests that are due (a watch's renewals).
bool Collect(Session& s, std::uint32_t ms, const std::function<bool(const structControllerValue&)>& done,
             const Sender& send);
// The same for string reports (each a whole value, its chunks assembled).
bool CollectStrings(Session& s, std::uint32_t ms, const std::function<bool(const structLongStringValue&)>& done,
                    const Sender& send);
// `ask`, when given, is called at the start and again on a fixed schedule (100, 300, 700 and
// 1500 ms, then every second), since UDP may lose a request or its answer.
Sender AskOnSchedule(std::function<void()> ask);
// Asks once for the first description's value: a get packet over IP (again on each call), the
// serial request on the first call only.
std::function<void()> Asker(Session& s);

// Answers come to fixed ports of the client's address (49152, strings 49312). A client that
// could not have them would wait for nothing; this reports who holds them and what to do, and
// answers its exit status (0 when the client holds them).
int CheckReplyPort(Session& s);

// --seconds and --count of the commands that run until stopped (0: no limit); `count` may be null.
void AddRunLimits(CLI::App* cmd, int& seconds, int* count);
// --renew of the watches: milliseconds between re-sent subscriptions, 0 or 100 to 300000.
void AddRenew(CLI::App* cmd, int& renewMs);

// --allow of the serving commands: networks beyond the link whose peers are served too.
void AddAllowOption(CLI::App* cmd, std::vector<std::string>& networks);
// Widens `port`'s link by each of `networks` ("NETWORK/LENGTH", an address alone for one host,
// "0.0.0.0/0" for every source): kExitOk, or the exit status of a refusal, with its reason.
int AllowNetworks(CIPCommPort& port, const std::vector<std::string>& networks);

// The UTF-8 text of a length-prefixed 16-bit string of at most `units` - 1 characters, and the
// other way round (false when the text does not fit).
std::string FromPascal(const std::uint16_t* p, int units);
bool ToPascal(const std::string& utf8, std::uint16_t* out, int units);

// Sends one controller value through the session's facade.
void SendValue(Session& s, structControlDescriptionData& d, int value);

} // namespace tool
