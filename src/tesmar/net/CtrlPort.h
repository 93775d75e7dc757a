// The control port: the one object the host (and a logic tree's SendController) talks to.
//
// It owns one communication port per local number space (created on first use), up to 100
// serial ports (index = COM port number 1 to 100), and the value and string servers that stand
// in for the network. Every description-taking operation is routed by the description's
// `transport`:
//   1, 2   one unit over IP: the communication port of the description's number space
//   7      every unit of that port's unit list (sets only; other operations as 1)
//   3      the serial port `comPort` (sets and requests only), opened on demand
//   other  nothing happens
// The process-wide settings (site identifier, default connection mode, interface address,
// IP-disable flag) are held by CIPCommPort; the static operations here set them.
//
// Nothing reports an error: an operation on a port that cannot be made does nothing and answers
// 0, -1 or null as its type suggests. Use a control port from one thread at a time; the order a
// host calls these in is in docs/host-guide.md.
#pragma once

#include <tesmar/item/CtrlItem.h>
#include <tesmar/net/ControlRecords.h>
#include <tesmar/platform/Export.h>
#include <tesmar/platform/String.h>

#include <cstdint>

class CCOM_Port;
class CDiscoList;
class CIPCommPort;
class CServer;

class TESMAR_API CCtrlPort {
public:
    static constexpr int kMaxComPort = 100;

    // Creates the two servers; the flags for new ports are client 1, server 0, discovery 1,
    // registry 1, the connection mode the process default.
    CCtrlPort();
    virtual ~CCtrlPort();
    CCtrlPort(const CCtrlPort&) = delete;
    CCtrlPort& operator=(const CCtrlPort&) = delete;

    // ---- communication ports ----
    // Flags for ports created from now on (existing ports keep theirs): client, server,
    // discovery, registry, in that order (structPortSockets names them).
    void Initialize(int client, int server, int discovery, int registry);
    void Initialize(const structPortSockets& sockets) {
        Initialize(sockets.client, sockets.server, sockets.discovery, sockets.registry);
    }
    // The port of `numberSpace`, created and initialized when missing (null when that fails);
    // with `reinit` an existing port is initialized again in place.
    CIPCommPort* CheckIP(int numberSpace, int reinit);
    // The listed port of `numberSpace`, or null; never creates one.
    CIPCommPort* GetIpCommPort(int numberSpace);
    // The number space a description addresses: its numberSpace in controller mode 3, else -1.
    static int GetLocalNumberSpace(const structControlDescriptionData* d);
    // The smallest number space from 1 on that has no port.
    int GetFreeLocalNumberSpace();

    // ---- routed operations ----
    // Makes the description's port ready: transports 1, 2, 7 the communication port; transport
    // 3 (re)opens the serial port with the description, so changed settings take effect.
    // 1 when the port is there, else 0.
    int InitializePort(structControlDescriptionData* d);
    // Sets the description's controller to `value`; `local` and `batch` as for
    // CIPCommPort::SendController (a batched set waits for BookRequests, 50 queued, or a set to
    // another address).
    void SendController(structControlDescriptionData* d, int value, int local, int batch);
    // Subscribes to the description's controller (serial: asks for its value once). Queued: it
    // goes out with BookRequests (or 50 queued, or an operation for another address); value -1
    // sends none.
    void UpdateController(structControlDescriptionData* d, int value, int extra, int flag);
    // The string operations of the communication port (transports 1, 2, 7 only); their
    // results, 0 when nothing was done.
    int GetString(structControlDescriptionData* d, const std::uint16_t* key, std::uint16_t* value, int size,
                  int fromNetwork);
    int SetString(structControlDescriptionData* d, const std::uint16_t* key, const std::uint16_t* value,
                  int flag, int fromNetwork);
    int UpdateString(structControlDescriptionData* d, const std::uint16_t* key, const std::uint16_t* value,
                     int fromNetwork);

    // ---- polling ----
    // Fills out[0 ... capacity-1]: the facade's server's pending values (number space -1), then
    // what the port of `numberSpace` (made when missing) received and its local server holds,
    // then the replies of every serial port. Returns the number written; the receive counter
    // grows by it; `capacity` is not changed. Reads at most one datagram, of up to 50 reports,
    // and drops those that find no room: leave room for them.
    int PollClient(int numberSpace, structControllerValue* out, int& capacity);
    // The same values with their sender (0 for the servers' and the serial ports' values), for a
    // host that takes the reports of the units it asked only.
    int PollClient(int numberSpace, structControllerReport* out, int& capacity);
    // The same for strings: the facade's string server, then the port's string poll.
    int PollClient(int numberSpace, structLongStringValue* out, int& capacity);

    // ---- discovery (an existing port only; null when it is missing: make it first, with CheckIP,
    // SetInterfaceIP or a routed operation). Ownership and the network and mask as for the
    // CIPCommPort calls: DiscoverIP and TargetedDiscover return the caller's list, the background
    // steps the port's cache. ----
    CDiscoList* DiscoverIP(int numberSpace, std::uint32_t timeout, std::uint32_t network, std::uint32_t mask);
    CDiscoList* DiscoverIP(int numberSpace, std::uint32_t timeout, std::uint32_t network, std::uint32_t mask,
                           CStringW* error, int portCount);
    CDiscoList* BackgroundDiscover(int numberSpace, std::uint32_t wait, std::uint32_t interval,
                                   std::uint32_t network, std::uint32_t mask, int portCount);
    CDiscoList* TargetedDiscover(int numberSpace, std::uint32_t timeout, const std::uint32_t* addresses,
                                 const std::uint32_t* basePorts, int targets, int portCount);
    CDiscoList* BackgroundTargetedDiscover(int numberSpace, std::uint32_t wait, std::uint32_t interval,
                                           const std::uint32_t* addresses, const std::uint32_t* ports,
                                           int targets);
    // These two create the port when needed.
    CDiscoList* CreateDummyDiscoList(int numberSpace, std::uint32_t ip, std::uint32_t mask);
    int PollDiscovery(int numberSpace, const char* name);

    // ---- per-port operations (the port is created when needed) ----
    void BookRequests(int numberSpace, int resetPace);
    // Clear packets for `count` descriptions, through the port of the first one's number space.
    void ClearPushes(structControlDescriptionData** d, int count);
    void RemoveController(int numberSpace, int controller);
    int ResolveIp(structControlDescriptionData* d);
    void Restart(int numberSpace);
    void SetDefaultNetworkIP(int numberSpace, std::uint32_t ip);
    void SetDefaultSubnetMask(int numberSpace, std::uint32_t mask);
    void SetUnitList(int numberSpace, int count, const std::uint32_t* addresses);
    // Widens the port's link (CIPCommPort::AllowNetwork): 1 when allowed, 0 when the list is
    // full or the port could not be made.
    int AllowNetwork(int numberSpace, std::uint32_t network, std::uint32_t mask);
    // Request packets sent by the process (0 when the port is missing).
    int GetPacketCount(int numberSpace);
    // The bound ports of the port's sockets; all 0 when the port is missing.
    void GetPortUsage(int numberSpace, unsigned& client, unsigned& stringClient, unsigned& server,
                      unsigned& stringServer, unsigned& discovery, unsigned& registry);
    // The port's instance number, -1 when the port is missing.
    int GetTesmarInstance(int numberSpace);

    // ---- settings ----
    // Sets the process-wide interface address for sockets opened from now on; 1 when the port
    // of `numberSpace` is (or could be made) there. A port made here binds to `ip`; ports made
    // before keep their sockets.
    int SetInterfaceIP(int numberSpace, std::uint32_t ip);
    static void SetDisableIP(int disable);
    // The facade's mode, given with the facade's servers to the port of `numberSpace` (created
    // when needed), to every serial port and, when `numberSpace` is -1, to every listed port.
    void SetConnectionMode(int numberSpace, enumConnectionMode mode);
    enumConnectionMode GetConnectionMode() const { return m_ConnectionMode; }
    // The mode of ports and facades created from now on.
    static void SetDefaultConnectionMode(enumConnectionMode mode);
    static void SetSiteID(int siteId);

    // ---- server tables: number space -1 is the facade's servers, others a port's own (the
    // port is made when missing) ----
    void SetServerData(int numberSpace, const std::uint16_t* pairs, int count);
    void SetServerData(int numberSpace, const std::uint32_t* pairs, int count);
    int GetServerData(int numberSpace, const std::uint16_t* numbers, int count, int from, int to,
                      std::uint16_t* pairs, int maxPairs);
    int GetServerData(int numberSpace, const std::uint32_t* numbers, int count, int from, int to,
                      std::uint32_t* pairs, int maxPairs);
    void SetServerStrings(int numberSpace, std::uint16_t** pairs, int count);
    int GetServerStrings(int numberSpace, std::uint16_t** keys, int count, std::uint16_t** pairs,
                         int maxPairs);
    // Clears the value and the string server of the pair.
    void ClearServer(int numberSpace);

    // ---- counters: each returns its count and starts it again from 0 ----
    int GetRxCount();
    int GetTxCount();

    void GetName(CStringW& name) const { name = m_Name; }
    void SetName(const CStringW& name) { m_Name = name; }
    // The open serial port's normalized settings text (at most `size` bytes, as strncpy).
    void GetCOM_String(int comPort, char* out, int size);

    // ---- static helpers ----
    // The machine's primary IPv4 addresses other than 0 and 127.0.0.1, in the system's order, at
    // most `max`; addresses and masks (first octet in the top byte) go to the arrays that are
    // given. Returns the count; 0 when the system cannot tell.
    static int GetIP_List(std::uint32_t* addresses, std::uint32_t* masks, int max);
    // A terminated wide text into a length-prefixed string of `size` units (at most size - 1
    // characters).
    static void GetPascalValue(std::uint16_t* dst, const char16_t* src, int size);
    // A length-prefixed string into a terminated wide text of `size` units.
    static void SetPascalValue(char16_t* dst, int size, const std::uint16_t* src);
    // The key order of the servers: the characters, byte by byte, low byte first, over b's
    // length, then the two length words the same way. -1, 0 or 1.
    static int ComparePascal(const std::uint16_t* a, const std::uint16_t* b);
    // Labels of the discovery family and type bytes ("Unknown Family", "Unknown hardware" for
    // codes without one). The buffer form copies at most `size` characters and always ends with
    // a terminator at dst[size - 1].
    static void GetHardwareFamilyName(int code, CStringW& name);
    static void GetHardwareFamilyName(int code, CStringW* name);
    static void GetHardwareFamilyName(int code, char16_t* dst, int size);
    static void GetHardwareTypeName(int code, CStringW& name);
    static void GetHardwareTypeName(int code, CStringW* name);
    static void GetHardwareTypeName(int code, char16_t* dst, int size);

    // Fields, in the order of the facade's data model.
    CCtrlItem m_Ports;                           // the CIPCommPorts, owned
    CCOM_Port* m_ComPorts[kMaxComPort + 1] = {}; // by COM port number; index 0 stays empty
    int m_RxCount = 0;                           // records delivered by polling
    int m_TxCount = 0;                           // operations sent
    CServer* m_ValueServer = nullptr;            // owned; the facade servers of every port
    CServer* m_StringServer = nullptr;
    int m_ServerEnabled = 0;
    int m_ClientEnabled = 1;
    int m_DiscoveryEnabled = 1;
    int m_RegistryEnabled = 1;
    CStringW m_Name;
    enumConnectionMode m_ConnectionMode;

private:
    // The serial port object of `comPort` (1 to 100), made and opened with `d` when missing;
    // with `reopen` an existing one is replaced. Null for other numbers.
    CCOM_Port* OpenComPort(int comPort, structControlDescriptionData* d, bool reopen);
    // The server of the pair for `numberSpace`: the facade's for -1, else the port's own.
    CServer* ServerFor(int numberSpace, bool strings);
};
