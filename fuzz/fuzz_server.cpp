// A peer's datagrams as the local servers meet them: value and string requests (with the
// sender's address and port taken from the input), value and string reports read by the client
// poll, string fragments handed to the server directly, and the pushes and polls that follow.
//
// One port is built once, with a number space (so it has its local servers) and its client
// sockets on loopback; every input starts from empty servers. Pushes are only built and handed to
// a server socket that is never opened, and their addresses are held to 127.0.0.0/8 besides.
#include <tesmar/net/ControlProtocol.h>
#include <tesmar/net/IPCommPort.h>
#include <tesmar/net/Server.h>
#include <tesmar/net/detail/ServerPeer.h>
#include <tesmar/platform/UdpSocket.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace tesmar::net;

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;
constexpr int kNumberSpace = 5;

CIPCommPort* g_Port = nullptr;
CServer* g_Facade = nullptr;
CServer* g_FacadeStrings = nullptr;
tesmar::platform::CUdpSocket* g_Sender = nullptr;

// Reads input bytes in order; past the end everything reads as 0.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool More() const { return pos < size; }
    std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    std::uint32_t Word(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | Byte();
        return v;
    }
    std::size_t Take(std::size_t n, const std::uint8_t*& out) {
        n = std::min(n, size - pos);
        out = data + pos;
        pos += n;
        return n;
    }
};

void SendToClient(const std::uint8_t* bytes, std::size_t n, unsigned port) {
    if (port == 0) return;
    g_Sender->SendTo(bytes, static_cast<int>(n), port, kLoopback);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/tesmar-fuzz-server-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    setenv("TESMAR_LOCK_DIR", (std::string(pattern) + "/locks").c_str(), 1);
    CIPCommPort::SetInterfaceIP(kLoopback);
    g_Port = new CIPCommPort(kNumberSpace);
    if (!g_Port->Initialize(1, 0, 0, 0)) std::abort();
    g_Port->SetDefaultNetworkIP(0x7F000000);
    g_Port->SetDefaultSubnetMask(0xFF000000);
    g_Facade = new CServer;
    g_FacadeStrings = new CServer;
    g_Port->SetConnectionMode(CONNECTION_MODE_CHECKED, g_Facade, g_FacadeStrings);
    g_Sender = new tesmar::platform::CUdpSocket;
    if (!g_Sender->Create(0, kLoopback)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CServer* local = g_Port->GetLocalServer();
    CServer* localStrings = g_Port->GetLocalStringServer();
    local->ClearAll();
    localStrings->ClearAll();
    g_Facade->ClearAll();
    g_FacadeStrings->ClearAll();

    Reader in{data, size};
    const bool loopbackPeers = (in.Byte() & 1) != 0;
    auto values = std::make_unique<structControllerValue[]>(64);
    auto strings = std::make_unique<structLongStringValue[]>(4);
    for (int step = 0; step < 64 && in.More(); ++step) {
        const int action = in.Byte() % 8;
        std::uint32_t ip = in.Word(4);
        const unsigned port = in.Word(2);
        if (loopbackPeers) ip = 0x7F000000u | (ip & 0x00FFFFFFu);
        const std::size_t want = in.Word(2) % 2049;
        const std::uint8_t* bytes = nullptr;
        const std::size_t n = in.Take(want, bytes);
        switch (action) {
        case 0:
            tesmar::net::IPCommPortPeer::ServeValueRequest(*g_Port, bytes, n, ip, port);
            break;
        case 1:
            tesmar::net::IPCommPortPeer::ServeStringRequest(*g_Port, bytes, n, ip, port);
            break;
        case 2: {
            SendToClient(bytes, n, static_cast<unsigned>(g_Port->GetRecordedClientPort()));
            int capacity = 64;
            g_Port->PollClient(values.get(), 0, capacity);
            break;
        }
        case 3: {
            SendToClient(bytes, n, static_cast<unsigned>(g_Port->GetRecordedStringClientPort()));
            int capacity = 4;
            g_Port->PollClient(strings.get(), 0, capacity);
            break;
        }
        case 4: {
            // A fragment straight to a server: key, flags and value from the input.
            std::uint16_t key[kKeyUnits] = {};
            auto value = std::make_unique<std::uint16_t[]>(kValueUnits);
            std::memcpy(key, bytes, std::min(n, sizeof key));
            std::memcpy(value.get(), bytes + std::min(n, sizeof key),
                        std::min(n - std::min(n, sizeof key), kValueUnits * sizeof(std::uint16_t)));
            CServer* server = (port & 1) ? localStrings : g_FacadeStrings;
            if (port & 2)
                server->TakeStringReport(key, value.get(), static_cast<std::uint16_t>(ip), port >> 2);
            else
                server->SendString(key, value.get(), ip & 0xFFFFu, ip >> 16, port >> 2);
            break;
        }
        case 5:
            if (loopbackPeers) local->FillSubscriptions(g_Port, 0);
            break;
        case 6:
            if (loopbackPeers)
                for (CServer* s : {localStrings, g_FacadeStrings})
                    for (CMyNode* pos = s->GetHeadPosition(); pos; pos = pos->m_Next)
                        if (auto* record = dynamic_cast<CServerString*>(pos->m_Item))
                            record->FillSubscriptions(g_Port);
            break;
        default: {
            int capacity = 64;
            local->PollClient(kNumberSpace, values.get(), 0, capacity);
            int stringCapacity = 4;
            localStrings->PollClient(kNumberSpace, strings.get(), 0, stringCapacity);
            break;
        }
        }
    }
    return 0;
}
