/*
 * Routes controller and string operations to an IP port per number space or a serial port per COM
 * number, chosen by the description's transport, and merges what they receive into one poll.
 * CheckIP and OpenComPort make ports on demand and hand them the facade's servers and connection
 * mode, so those servers must outlive every port. Discovery works only on a port that an earlier
 * call has made. Flags given to Initialize reach a port only when CheckIP initializes it, so they
 * belong before the first operation for its number space.
 */
#include <tesmar/net/CtrlPort.h>
#include <tesmar/net/detail/PollWithoutSender.h>

#include <tesmar/net/COMPort.h>
#include <tesmar/net/IPCommPort.h>
#include <tesmar/net/Server.h>
#include <tesmar/platform/detail/Interfaces.h>

#include <algorithm>
#include <new>
#include <string_view>
#include <utility>

using tesmar::net::kValueUnits;

namespace {

constexpr std::uint32_t kLoopbackAddress = 0x7F000001; // 127.0.0.1

// The longest length-prefixed string there is: a value of 4096 units holds 4095 characters.
constexpr int kMaxPascalLength = kValueUnits - 1;

// A null description answers false, so callers that pass this test may read the description
// without a null check of their own.
bool IsIpTransport(const structControlDescriptionData* d) {
    return d && (d->transport == 1 || d->transport == 2 || d->transport == 7);
}
bool IsSerialTransport(const structControlDescriptionData* d) { return d && d->transport == 3; }

// Widens an 8-bit label into a bounded wide buffer: at most `size` characters, zeros after the
// text, and the last unit always the terminator.
// The wide-text helpers serve char16_t and, on Windows, wchar_t (both UTF-16 there).
template <class Char>
void CopyLabel(const char* label, Char* dst, int size) {
    if (!dst || size <= 0) return;
    const std::u16string wide = CStringW::FromUtf8(label).str();
    const auto n = static_cast<std::size_t>(size);
    const std::size_t copied = std::min(wide.size(), n);
    std::copy_n(wide.begin(), copied, dst);
    std::fill(dst + copied, dst + n, Char{0});
    // A label that fills the buffer loses its last copied unit here: "ABCDE" into size 4 first
    // copies A, B, C, D and ends as A, B, C, 0.
    dst[n - 1] = Char{0};
}

// Unit 0 receives the length and the characters start at unit 1. "abc" into size 6 gives 3, a, b,
// c, 0, 0; clearing the tail keeps old text out of the buffer, which matters to ComparePascal, as
// it can read beyond a string's own length.
template <class Char>
void PascalFromText(std::uint16_t* dst, const Char* src, int size) {
    if (!dst || size <= 0) return;
    // The length word holds at most 65535; a larger buffer is filled no further than that.
    const auto room = static_cast<std::size_t>(std::min(size - 1, 0xFFFF));
    // A null source counts as empty text; building a string_view straight from a null pointer
    // would be undefined behaviour.
    const std::basic_string_view<Char> text = src ? std::basic_string_view<Char>(src) : std::basic_string_view<Char>();
    const std::size_t copied = std::min(text.size(), room);
    std::transform(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(copied), dst + 1,
                   [](Char c) { return static_cast<std::uint16_t>(c); });
    std::fill(dst + 1 + copied, dst + 1 + room, std::uint16_t{0});
    // The length is that of the copied part, not of the source: "abcdef" into size 4 stores 3, a,
    // b, c, with no terminator after it.
    dst[0] = static_cast<std::uint16_t>(copied);
}

// Only the characters the length word counts are read from `src`: a short string is never read
// past its end, whatever `size` is.
template <class Char>
void PascalToText(Char* dst, int size, const std::uint16_t* src) {
    if (!dst || size <= 0) return;
    const auto n = static_cast<std::size_t>(size);
    // One unit is held back for the terminator, so a counted length of 10 with size 4 copies 3
    // characters. A null source has length 0 and yields an empty text.
    const std::size_t length = src ? std::min<std::size_t>(src[0], n - 1) : 0;
    // With a null source both ends of the range are the same null pointer, which makes it empty
    // without doing arithmetic on null.
    std::transform(src ? src + 1 : src, src ? src + 1 + length : src, dst,
                   [](std::uint16_t c) { return static_cast<Char>(c); });
    // The length is at most size - 1, so at least one zero is written here and the text is
    // terminated.
    std::fill(dst + length, dst + n, Char{0});
}

} // namespace

// ---- lifecycle ------------------------------------------------------------------------------

CCtrlPort::CCtrlPort() : m_ConnectionMode(CIPCommPort::GetDefaultConnectionMode()) {
    // A failed allocation leaves the server pointer null instead of throwing, which is why the
    // polling and table operations test it before use.
    m_ValueServer = new (std::nothrow) CServer;
    m_StringServer = new (std::nothrow) CServer;
}

CCtrlPort::~CCtrlPort() {
    // The ports first: they point at the facade's servers.
    m_Ports.ClearAll();
    // Serial ports hold the value server too, from OpenComPort, so they are deleted before it.
    // Unused slots are null, for which delete does nothing.
    for (CCOM_Port*& port : m_ComPorts) {
        delete port;
        port = nullptr;
    }
    delete m_ValueServer;
    delete m_StringServer;
    m_ValueServer = m_StringServer = nullptr;
}

// ---- communication ports --------------------------------------------------------------------

void CCtrlPort::Initialize(int client, int server, int discovery, int registry) {
    // The flags are only stored; CheckIP passes them on when it creates a port, or when it is
    // called with reinit for an existing one.
    m_ClientEnabled = client;
    m_ServerEnabled = server;
    m_DiscoveryEnabled = discovery;
    m_RegistryEnabled = registry;
}

CIPCommPort* CCtrlPort::GetIpCommPort(int numberSpace) {
    for (CMyNode* pos = m_Ports.GetHeadPosition(); pos; pos = pos->m_Next) {
        // The list holds items of a base type, so the cast yields null for anything that is not an
        // IP port and the walk passes over it.
        auto* port = dynamic_cast<CIPCommPort*>(pos->m_Item);
        if (port && port->GetLocalNumberspace() == numberSpace) return port;
    }
    return nullptr;
}

// Lookup and creation in one place: a port is listed only after it has initialized, so the list
// never receives one that failed here.
CIPCommPort* CCtrlPort::CheckIP(int numberSpace, int reinit) {
    if (CIPCommPort* port = GetIpCommPort(numberSpace)) {
        if (reinit) port->Initialize(m_ClientEnabled, m_ServerEnabled, m_DiscoveryEnabled, m_RegistryEnabled);
        return port;
    }
    auto* port = new (std::nothrow) CIPCommPort(numberSpace);
    if (!port) return nullptr;
    if (!port->Initialize(m_ClientEnabled, m_ServerEnabled, m_DiscoveryEnabled, m_RegistryEnabled)) {
        // The failed port was not listed yet, so it is deleted directly, and the next call for
        // this number space tries again with a new one.
        delete port;
        return nullptr;
    }
    // From here the list owns the port, and the destructor releases it through ClearAll.
    m_Ports.AddTail(port);
    // A port made with the client flag off is not given the facade's mode and servers here; a
    // later SetConnectionMode that covers its number space supplies them.
    if (m_ClientEnabled) port->SetConnectionMode(m_ConnectionMode, m_ValueServer, m_StringServer);
    return port;
}

int CCtrlPort::GetLocalNumberSpace(const structControlDescriptionData* d) {
    return tesmar::net::DescriptionNumberSpace(d);
}

int CCtrlPort::GetFreeLocalNumberSpace() {
    // Among count + 1 candidates one is always free.
    const int candidates = m_Ports.GetCount() + 1;
    // With ports 1, 2 and 4 there are 4 candidates and the answer is 3; with ports 1 and 2 it is
    // 3, the last candidate. A port numbered -1 raises the count too, which merely adds a
    // candidate.
    for (int n = 1; n <= candidates; ++n)
        if (!GetIpCommPort(n)) return n;
    return candidates;
}

// ---- serial ports ---------------------------------------------------------------------------

CCOM_Port* CCtrlPort::OpenComPort(int comPort, structControlDescriptionData* d, bool reopen) {
    // The table has 101 entries, so this range check must come before the indexing below.
    if (comPort < 1 || comPort > kMaxComPort) return nullptr;
    // A reference to the table entry, so that the assignments below update the table itself.
    CCOM_Port*& slot = m_ComPorts[comPort];
    // The old object is destroyed before its replacement is made, so two objects never stand for
    // the same COM port at once.
    if (reopen && slot) {
        delete slot;
        slot = nullptr;
    }
    // An open port is returned without a look at the description; changed serial settings need
    // InitializePort, which asks for a reopen.
    if (slot) return slot;
    slot = new (std::nothrow) CCOM_Port;
    if (!slot) return nullptr;
    slot->Open(d);
    // Serial ports take the value server only, since string operations are refused for their
    // transport.
    slot->SetConnectionMode(m_ConnectionMode, m_ValueServer);
    return slot;
}

void CCtrlPort::GetCOM_String(int comPort, char* out, int size) {
    // Without an open port the buffer is left untouched, so the caller should set it to an empty
    // text beforehand.
    if (comPort < 1 || comPort > kMaxComPort || !m_ComPorts[comPort]) return;
    m_ComPorts[comPort]->GetSettings(out, size);
}

// ---- routed operations ----------------------------------------------------------------------

int CCtrlPort::InitializePort(structControlDescriptionData* d) {
    // The two kinds differ on a repeated call: an existing IP port is kept as it is, while the
    // serial port is closed out and built again.
    if (IsIpTransport(d)) return CheckIP(GetLocalNumberSpace(d), 0) ? 1 : 0;
    if (IsSerialTransport(d)) return OpenComPort(d->comPort, d, true) ? 1 : 0;
    return 0;
}

void CCtrlPort::SendController(structControlDescriptionData* d, int value, int local, int batch) {
    if (!d) return;
    switch (d->transport) {
    case 7:
        // The lookup does not create a port, because a new one is not needed to learn that there
        // is no unit list to broadcast to. Without a port or units, control falls through and the
        // value goes out as a single send.
        if (CIPCommPort* port = GetIpCommPort(GetLocalNumberSpace(d)); port && port->GetUnitListCount() > 0) {
            port->SendBroadcastController(d, value, local, batch);
            // A broadcast counts once for each unit: a list of 5 units adds 5.
            m_TxCount += port->GetUnitListCount();
            return;
        }
        [[fallthrough]];
    case 1:
    case 2:
        // IP operations are counted before the port is obtained, serial ones only once their port
        // exists.
        ++m_TxCount;
        if (CIPCommPort* port = CheckIP(GetLocalNumberSpace(d), 0))
            port->SendController(d, value, local, batch);
        return;
    case 3:
        if (CCOM_Port* port = OpenComPort(d->comPort, d, false)) {
            ++m_TxCount;
            // The serial call has no counterpart for local and batch, so both are ignored on this
            // path.
            port->SendController(d, value);
        }
        return;
    default:
        return;
    }
}

// Transport 7 gets no broadcast here: it takes the same path as 1 and 2. For a serial port, value,
// extra and flag have no effect.
void CCtrlPort::UpdateController(structControlDescriptionData* d, int value, int extra, int flag) {
    if (IsIpTransport(d)) {
        ++m_TxCount;
        if (CIPCommPort* port = CheckIP(GetLocalNumberSpace(d), 0))
            port->UpdateController(d, value, extra, flag);
    } else if (IsSerialTransport(d)) {
        if (CCOM_Port* port = OpenComPort(d->comPort, d, false)) {
            ++m_TxCount;
            port->UpdateController(d);
        }
    }
}

int CCtrlPort::GetString(structControlDescriptionData* d, const std::uint16_t* key, std::uint16_t* value,
                         int size, int fromNetwork) {
    // A serial, unknown or null description leaves here before the counter moves, so a refused
    // string operation is not counted.
    if (!IsIpTransport(d)) return 0;
    ++m_TxCount;
    CIPCommPort* port = CheckIP(GetLocalNumberSpace(d), 0);
    return port ? port->GetString(d, key, value, size, fromNetwork) : 0;
}

int CCtrlPort::SetString(structControlDescriptionData* d, const std::uint16_t* key,
                         const std::uint16_t* value, int flag, int fromNetwork) {
    if (!IsIpTransport(d)) return 0;
    ++m_TxCount;
    CIPCommPort* port = CheckIP(GetLocalNumberSpace(d), 0);
    return port ? port->SetString(d, key, value, flag, fromNetwork) : 0;
}

int CCtrlPort::UpdateString(structControlDescriptionData* d, const std::uint16_t* key,
                            const std::uint16_t* value, int fromNetwork) {
    if (!IsIpTransport(d)) return 0;
    ++m_TxCount;
    CIPCommPort* port = CheckIP(GetLocalNumberSpace(d), 0);
    return port ? port->UpdateString(d, key, value, fromNetwork) : 0;
}

// ---- polling --------------------------------------------------------------------------------

int CCtrlPort::PollClient(int numberSpace, structControllerValue* out, int& capacity) {
    if (!out || capacity <= 0) return 0;
    // The running total is also the index at which the next source starts writing. If the server
    // gives 3 records and the IP port 20, the serial ports continue at out[23], so sources polled
    // early have first claim on the room.
    int total = 0;
    if (m_ValueServer) total += m_ValueServer->PollClient(-1, out, total, capacity);
    // Polling can itself create and initialize the port of this number space.
    if (CIPCommPort* port = CheckIP(numberSpace, 0)) total += port->PollClient(out, total, capacity);
    // Open serial ports are visited in COM number order; polling does not open any.
    for (int com = 1; com <= kMaxComPort; ++com)
        if (m_ComPorts[com]) total += m_ComPorts[com]->PollClient(out, total, capacity);
    m_RxCount += total;
    return total;
}

int CCtrlPort::PollClient(int numberSpace, structControllerReport* out, int& capacity) {
    if (!out || capacity <= 0) return 0;
    using tesmar::net::PollWithoutSender;
    int total = 0;
    // The server delivers records without a sender, so they pass through a values array of their
    // own. The callback fills that array from index 0, not from total, and may use no more than
    // the room it is given.
    if (m_ValueServer)
        total += PollWithoutSender(out, total, capacity, [this](structControllerValue* values, int room) {
            return m_ValueServer->PollClient(-1, values, 0, room);
        });
    // The IP port has a poll for reports of its own, so its records need no conversion and are
    // written at out[total] directly.
    if (CIPCommPort* port = CheckIP(numberSpace, 0)) total += port->PollClient(out, total, capacity);
    for (int com = 1; com <= kMaxComPort; ++com)
        if (CCOM_Port* serial = m_ComPorts[com])
            total += PollWithoutSender(out, total, capacity, [serial](structControllerValue* values, int room) {
                return serial->PollClient(values, 0, room);
            });
    m_RxCount += total;
    return total;
}

int CCtrlPort::PollClient(int numberSpace, structLongStringValue* out, int& capacity) {
    if (!out || capacity <= 0) return 0;
    int total = 0;
    // Only the string server and the IP port are asked, as serial ports carry no strings.
    if (m_StringServer) total += m_StringServer->PollClient(-1, out, total, capacity);
    if (CIPCommPort* port = CheckIP(numberSpace, 0)) total += port->PollClient(out, total, capacity);
    m_RxCount += total;
    return total;
}

// ---- discovery ------------------------------------------------------------------------------

CDiscoList* CCtrlPort::DiscoverIP(int numberSpace, std::uint32_t timeout, std::uint32_t network,
                                  std::uint32_t mask) {
    return DiscoverIP(numberSpace, timeout, network, mask, nullptr, -1);
}

CDiscoList* CCtrlPort::DiscoverIP(int numberSpace, std::uint32_t timeout, std::uint32_t network,
                                  std::uint32_t mask, CStringW* error, int portCount) {
    CIPCommPort* port = GetIpCommPort(numberSpace);
    if (!port) return nullptr;
    ++m_TxCount;
    return port->Discover(timeout, network, mask, error, portCount);
}

CDiscoList* CCtrlPort::BackgroundDiscover(int numberSpace, std::uint32_t wait, std::uint32_t interval,
                                          std::uint32_t network, std::uint32_t mask, int portCount) {
    CIPCommPort* port = GetIpCommPort(numberSpace);
    if (!port) return nullptr;
    // Each call counts as one operation, so a background search driven by repeated calls raises
    // the counter at every step.
    ++m_TxCount;
    return port->BackgroundDiscover(wait, interval, network, mask, portCount);
}

CDiscoList* CCtrlPort::TargetedDiscover(int numberSpace, std::uint32_t timeout,
                                        const std::uint32_t* addresses, const std::uint32_t* basePorts,
                                        int targets, int portCount) {
    CIPCommPort* port = GetIpCommPort(numberSpace);
    if (!port) return nullptr;
    // One call adds one to the counter, whatever the number of targets.
    ++m_TxCount;
    return port->TargetedDiscover(timeout, addresses, basePorts, targets, portCount);
}

CDiscoList* CCtrlPort::BackgroundTargetedDiscover(int numberSpace, std::uint32_t wait, std::uint32_t interval,
                                                  const std::uint32_t* addresses, const std::uint32_t* ports,
                                                  int targets) {
    CIPCommPort* port = GetIpCommPort(numberSpace);
    if (!port) return nullptr;
    ++m_TxCount;
    return port->BackgroundTargetedDiscover(wait, interval, addresses, ports, targets);
}

CDiscoList* CCtrlPort::CreateDummyDiscoList(int numberSpace, std::uint32_t ip, std::uint32_t mask) {
    CIPCommPort* port = CheckIP(numberSpace, 0);
    return port ? port->CreateDummyDiscoList(ip, mask) : nullptr;
}

int CCtrlPort::PollDiscovery(int numberSpace, const char* name) {
    CIPCommPort* port = CheckIP(numberSpace, 0);
    return port ? port->PollDiscovery(name) : 0;
}

// ---- per-port operations --------------------------------------------------------------------

void CCtrlPort::BookRequests(int numberSpace, int resetPace) {
    if (CIPCommPort* port = CheckIP(numberSpace, 0)) port->BookRequests(resetPace);
}

void CCtrlPort::ClearPushes(structControlDescriptionData** d, int count) {
    // Checked first because the first array element is read below to choose the port. The whole
    // batch goes through that port, so descriptions of different number spaces belong in separate
    // calls.
    if (!d || count <= 0) return;
    if (CIPCommPort* port = CheckIP(GetLocalNumberSpace(d[0]), 0)) {
        port->ClearPushes(d, count);
        m_TxCount += count;
    }
}

void CCtrlPort::RemoveController(int numberSpace, int controller) {
    if (CIPCommPort* port = CheckIP(numberSpace, 0)) port->RemoveController(controller);
}

int CCtrlPort::ResolveIp(structControlDescriptionData* d) {
    // Only null is refused; the transport is not looked at, so any description leads to the IP
    // port of its number space.
    if (!d) return 0;
    CIPCommPort* port = CheckIP(GetLocalNumberSpace(d), 0);
    return port ? port->ResolveIp(d) : 0;
}

void CCtrlPort::Restart(int numberSpace) {
    if (CIPCommPort* port = CheckIP(numberSpace, 0)) port->Restart();
}

void CCtrlPort::SetDefaultNetworkIP(int numberSpace, std::uint32_t ip) {
    if (CIPCommPort* port = CheckIP(numberSpace, 0)) port->SetDefaultNetworkIP(ip);
}

int CCtrlPort::AllowNetwork(int numberSpace, std::uint32_t network, std::uint32_t mask) {
    CIPCommPort* port = CheckIP(numberSpace, 0);
    return port ? port->AllowNetwork(network, mask) : 0;
}

void CCtrlPort::SetDefaultSubnetMask(int numberSpace, std::uint32_t mask) {
    if (CIPCommPort* port = CheckIP(numberSpace, 0)) port->SetDefaultSubnetMask(mask);
}

// This list decides how SendController treats transport 7: a broadcast while the port counts at
// least one unit, otherwise a single send.
void CCtrlPort::SetUnitList(int numberSpace, int count, const std::uint32_t* addresses) {
    if (CIPCommPort* port = CheckIP(numberSpace, 0)) port->SetUnitList(count, addresses);
}

int CCtrlPort::GetPacketCount(int numberSpace) {
    // The count belongs to the class rather than to a port, so every number space with a port gets
    // the same figure. The number space only decides between that figure and 0.
    return CheckIP(numberSpace, 0) ? CIPCommPort::GetPacketCount() : 0;
}

void CCtrlPort::GetPortUsage(int numberSpace, unsigned& client, unsigned& stringClient, unsigned& server,
                             unsigned& stringServer, unsigned& discovery, unsigned& registry) {
    // Cleared first so that the caller has defined values even when no port can be made.
    client = stringClient = server = stringServer = discovery = registry = 0;
    if (CIPCommPort* port = CheckIP(numberSpace, 0))
        port->GetPortUsage(numberSpace, client, stringClient, server, stringServer, discovery, registry);
}

int CCtrlPort::GetTesmarInstance(int numberSpace) {
    CIPCommPort* port = CheckIP(numberSpace, 0);
    return port ? port->GetTesmarInstance() : -1;
}

// ---- settings -------------------------------------------------------------------------------

int CCtrlPort::SetInterfaceIP(int numberSpace, std::uint32_t ip) {
    // The address must be set before CheckIP: a port created by that call opens its sockets during
    // initialization, and in the reverse order it would use the earlier address.
    CIPCommPort::SetInterfaceIP(ip);
    return CheckIP(numberSpace, 0) ? 1 : 0;
}

void CCtrlPort::SetDisableIP(int disable) { CIPCommPort::SetDisableIP(disable); }

void CCtrlPort::SetConnectionMode(int numberSpace, enumConnectionMode mode) {
    // Stored before CheckIP, because a port created there reads this field for its first mode.
    m_ConnectionMode = mode;
    if (CIPCommPort* port = CheckIP(numberSpace, 0))
        port->SetConnectionMode(mode, m_ValueServer, m_StringServer);
    // All open serial ports take the new mode whatever the number space, as they belong to none.
    for (CCOM_Port* port : m_ComPorts)
        if (port) port->SetConnectionMode(mode, m_ValueServer);
    // -1 is both a number space of its own and the sign for all ports. The port numbered -1 is
    // therefore set twice, with the same arguments; for any other number the remaining IP ports
    // keep their mode.
    if (numberSpace == -1) {
        for (CMyNode* pos = m_Ports.GetHeadPosition(); pos; pos = pos->m_Next)
            if (auto* port = dynamic_cast<CIPCommPort*>(pos->m_Item))
                port->SetConnectionMode(mode, m_ValueServer, m_StringServer);
    }
}

void CCtrlPort::SetDefaultConnectionMode(enumConnectionMode mode) {
    // Existing control ports are unaffected, as each copied the default into its own field when it
    // was constructed.
    CIPCommPort::SetDefaultConnectionMode(mode);
}

void CCtrlPort::SetSiteID(int siteId) { CIPCommPort::SetSiteID(siteId); }

// ---- server tables --------------------------------------------------------------------------

CServer* CCtrlPort::ServerFor(int numberSpace, bool strings) {
    // -1 always selects the facade's servers, so the local servers of a port numbered -1 cannot be
    // reached this way. The answer may be null, and callers turn that into no action or 0.
    if (numberSpace == -1) return strings ? m_StringServer : m_ValueServer;
    CIPCommPort* port = CheckIP(numberSpace, 0);
    if (!port) return nullptr;
    return strings ? port->GetLocalStringServer() : port->GetLocalServer();
}

void CCtrlPort::SetServerData(int numberSpace, const std::uint16_t* pairs, int count) {
    if (CServer* server = ServerFor(numberSpace, false)) server->SetServerData(pairs, count);
}

void CCtrlPort::SetServerData(int numberSpace, const std::uint32_t* pairs, int count) {
    // Both pair widths go to the same server object for a given number space.
    if (CServer* server = ServerFor(numberSpace, false)) server->SetServerData(pairs, count);
}

int CCtrlPort::GetServerData(int numberSpace, const std::uint16_t* numbers, int count, int from, int to,
                             std::uint16_t* pairs, int maxPairs) {
    CServer* server = ServerFor(numberSpace, false);
    return server ? server->GetServerData(numbers, count, from, to, pairs, maxPairs) : 0;
}

int CCtrlPort::GetServerData(int numberSpace, const std::uint32_t* numbers, int count, int from, int to,
                             std::uint32_t* pairs, int maxPairs) {
    CServer* server = ServerFor(numberSpace, false);
    return server ? server->GetServerData(numbers, count, from, to, pairs, maxPairs) : 0;
}

void CCtrlPort::SetServerStrings(int numberSpace, std::uint16_t** pairs, int count) {
    if (CServer* server = ServerFor(numberSpace, true)) server->SetServerStrings(pairs, count);
}

int CCtrlPort::GetServerStrings(int numberSpace, std::uint16_t** keys, int count, std::uint16_t** pairs,
                                int maxPairs) {
    CServer* server = ServerFor(numberSpace, true);
    return server ? server->GetServerStrings(keys, count, pairs, maxPairs) : 0;
}

void CCtrlPort::ClearServer(int numberSpace) {
    // The two servers are looked up separately, so one that is missing does not keep the other
    // from being cleared.
    if (CServer* values = ServerFor(numberSpace, false)) values->ClearAll();
    if (CServer* strings = ServerFor(numberSpace, true)) strings->ClearAll();
}

// ---- counters -------------------------------------------------------------------------------

int CCtrlPort::GetRxCount() { return std::exchange(m_RxCount, 0); }

// Reading is destructive: after 7 operations the first call answers 7 and the next 0, so two
// readers would split the count between them.
int CCtrlPort::GetTxCount() { return std::exchange(m_TxCount, 0); }

// ---- static helpers -------------------------------------------------------------------------

int CCtrlPort::GetIP_List(std::uint32_t* addresses, std::uint32_t* masks, int max) {
    if (max <= 0) return 0;
    int count = 0;
    for (const auto& row : tesmar::platform::ListIPv4Interfaces()) {
        if (count >= max) break;
        // Skipped rows take no place in the output, so the results stay contiguous from index 0.
        if (row.address == 0 || row.address == kLoopbackAddress || !row.primary) continue;
        // Both arrays share one index, so address and mask of a row stay paired. With both
        // pointers null the call just counts, still up to max.
        if (addresses) addresses[count] = row.address;
        if (masks) masks[count] = row.mask;
        ++count;
    }
    return count;
}

// In both directions size is the capacity of the destination in 16-bit units, though its place in
// the parameter list differs.
void CCtrlPort::GetPascalValue(std::uint16_t* dst, const char16_t* src, int size) { PascalFromText(dst, src, size); }
void CCtrlPort::SetPascalValue(char16_t* dst, int size, const std::uint16_t* src) { PascalToText(dst, size, src); }
#if defined(_WIN32)
// char16_t and wchar_t are distinct types in C++ even where both have 16 bits, so Windows callers
// need these overloads to pass wchar_t text without a cast.
void CCtrlPort::GetPascalValue(std::uint16_t* dst, const wchar_t* src, int size) { PascalFromText(dst, src, size); }
void CCtrlPort::SetPascalValue(wchar_t* dst, int size, const std::uint16_t* src) { PascalToText(dst, size, src); }
void CCtrlPort::GetHardwareFamilyName(int code, wchar_t* dst, int size) {
    CopyLabel(tesmar::net::HardwareFamilyName(code), dst, size);
}
void CCtrlPort::GetHardwareTypeName(int code, wchar_t* dst, int size) {
    CopyLabel(tesmar::net::HardwareTypeName(code), dst, size);
}
#endif

// The length of `b` is held to that of the longest string there is (4095 characters), so that
// a damaged length word cannot send the comparison past a value buffer.
int CCtrlPort::ComparePascal(const std::uint16_t* a, const std::uint16_t* b) {
    // Null sorts before any string, and two nulls are equal.
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    // Compares the low byte first, which is not numeric order: 0x0141 comes before 0x0042 because
    // 0x41 is below 0x42.
    auto bytes = [](std::uint16_t x, std::uint16_t y) {
        for (int shift = 0; shift <= 8; shift += 8) {
            const unsigned bx = (x >> shift) & 0xFFu, by = (y >> shift) & 0xFFu;
            if (bx != by) return bx < by ? -1 : 1;
        }
        return 0;
    };
    // The loop follows b's length, not a's, so a must be readable that far. With a = "ab",
    // zero-filled, and b = "abc", the third step compares 0 with c and gives -1.
    const int length = std::min<int>(b[0], kMaxPascalLength);
    for (int i = 1; i <= length; ++i)
        if (const int c = bytes(a[i], b[i])) return c;
    // Reached when all compared characters match. "abc" against "ab" gives 1 from lengths 3 and 2,
    // but lengths 256 and 1 give -1, as the low bytes are 0 and 1. Data sorted by this order must
    // be searched with it too.
    return bytes(a[0], b[0]);
}

void CCtrlPort::GetHardwareFamilyName(int code, CStringW& name) {
    name = CStringW::FromUtf8(tesmar::net::HardwareFamilyName(code));
}
void CCtrlPort::GetHardwareFamilyName(int code, CStringW* name) {
    // A null target is ignored; otherwise the reference overload does the work.
    if (name) GetHardwareFamilyName(code, *name);
}
void CCtrlPort::GetHardwareFamilyName(int code, char16_t* dst, int size) {
    CopyLabel(tesmar::net::HardwareFamilyName(code), dst, size);
}

void CCtrlPort::GetHardwareTypeName(int code, CStringW& name) {
    name = CStringW::FromUtf8(tesmar::net::HardwareTypeName(code));
}
void CCtrlPort::GetHardwareTypeName(int code, CStringW* name) {
    if (name) GetHardwareTypeName(code, *name);
}
void CCtrlPort::GetHardwareTypeName(int code, char16_t* dst, int size) {
    CopyLabel(tesmar::net::HardwareTypeName(code), dst, size);
}
