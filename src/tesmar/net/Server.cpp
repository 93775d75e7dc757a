#include <tesmar/net/Server.h>

#include <tesmar/net/ControlProtocol.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <typeinfo>

using tesmar::net::CompareKeys;
using tesmar::net::kFlagRelative;
using tesmar::net::kKeyUnits;
using tesmar::net::kStringFlagChunkMask;
using tesmar::net::kStringFlagFirstChunk;
using tesmar::net::kStringFlagMoreChunks;
using tesmar::net::kValueUnits;
using tesmar::net::NormalizeKey;

namespace {

constexpr int kMaxFragmentLength = 4094;
constexpr int kMaxSetLength = 4094; // a length word of 4095 or more is refused

bool InRange(int controller) { return controller >= 0 && controller <= CServer::kMaxController; }

// The process-wide assembly of a value that arrives in fragments. It remembers the record it
// assembles for: a fragment addressed to another record (another key or peer) does not join it,
// so two peers whose fragments cross on the network cannot splice their strings into each other.
struct Assembly {
    std::uint16_t buffer[kValueUnits] = {};
    bool active = false;
    int writePosition = 0;
    const CServerString* owner = nullptr;
};
Assembly g_Assembly;

void EndAssembly() {
    g_Assembly.active = false;
    g_Assembly.owner = nullptr;
    g_Assembly.writePosition = 0;
}

// Appends the characters of a fragment at the write position, as far as the buffer reaches.
void AppendFragment(const std::uint16_t* fragment, int length) {
    const int n = std::max(0, std::min(length, kValueUnits - g_Assembly.writePosition));
    if (n > 0) std::copy(fragment + 1, fragment + 1 + n, g_Assembly.buffer + g_Assembly.writePosition);
    g_Assembly.buffer[0] = static_cast<std::uint16_t>(g_Assembly.buffer[0] + n);
    g_Assembly.writePosition += n;
}

// Copies a length-prefixed value of `length` characters (already bounded) into a 4096-unit
// value, zeros after it.
void StoreValue(std::uint16_t* target, const std::uint16_t* source, int length) {
    std::fill(target, target + kValueUnits, std::uint16_t{0});
    target[0] = static_cast<std::uint16_t>(length);
    if (length > 0) std::copy(source + 1, source + 1 + length, target + 1);
}

std::uint64_t HashValue(const std::uint16_t* value) {
    std::uint64_t h = 1469598103934665603ull; // FNV-1a
    const int n = std::min<int>(value[0], kValueUnits - 1);
    for (int i = 0; i <= n; ++i) {
        h ^= value[i];
        h *= 1099511628211ull;
    }
    return h;
}

const std::uint16_t kEmpty[kValueUnits] = {};

// Every operation walks the records, so the common case (a record of exactly the server's own
// class) is told by its type alone; other items take the full cast.
template <typename Record> Record* As(CCtrlItem* item) {
    if (!item) return nullptr;
    if (typeid(*item) == typeid(Record)) return static_cast<Record*>(item);
    return dynamic_cast<Record*>(item);
}
CServerCtrl* AsCtrl(CCtrlItem* item) { return As<CServerCtrl>(item); }
CServerString* AsString(CCtrlItem* item) { return As<CServerString>(item); }

} // namespace

namespace tesmar::net {

int CompareKeys(const std::uint16_t* a, const std::uint16_t* b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    const int n = std::min<int>(b[0], kKeyUnits - 1);
    auto byteCompare = [](std::uint16_t x, std::uint16_t y) {
        for (int shift = 0; shift <= 8; shift += 8) {
            const unsigned bx = (x >> shift) & 0xFFu, by = (y >> shift) & 0xFFu;
            if (bx != by) return bx < by ? -1 : 1;
        }
        return 0;
    };
    for (int i = 1; i <= n; ++i)
        if (const int c = byteCompare(a[i], b[i])) return c;
    return byteCompare(a[0], b[0]);
}

void NormalizeKey(const std::uint16_t* key, std::uint16_t* out) {
    std::fill(out, out + kKeyUnits, std::uint16_t{0});
    if (!key) return;
    const int n = std::min<int>(key[0], kKeyUnits - 1);
    out[0] = static_cast<std::uint16_t>(n);
    std::copy(key + 1, key + 1 + n, out + 1);
}

bool StringAssemblyActive() { return g_Assembly.active; }

} // namespace tesmar::net

// ---- CServerCtrl ----------------------------------------------------------------------------

CServerCtrl::CServerCtrl() = default;

CServerCtrl::CServerCtrl(int controller, std::uint32_t peerAddress, std::uint32_t peerPort,
                         std::int32_t* valueCell, std::int32_t* dirtyCell)
    : m_Controller(controller), m_PeerAddress(peerAddress), m_PeerPort(peerPort), m_pValue(valueCell),
      m_pDirty(dirtyCell) {}

int CServerCtrl::ClearOp(int controller) {
    if (controller != m_Controller) return 0;
    m_Pending = 0;
    return 1;
}

int CServerCtrl::GetController(int controller) {
    if (controller != m_Controller) return 0;
    m_Pending = 1;
    return 1;
}

int CServerCtrl::SendController(int controller, int value, std::uint32_t flags) {
    if (controller != m_Controller || !m_pValue) return 0;
    int next = value;
    if ((flags & kFlagRelative) && *m_pValue != -1)
        next = static_cast<int>(std::clamp<long long>(static_cast<long long>(*m_pValue) + value, 0, 65535));
    if (*m_pValue != next) {
        *m_pValue = next;
        m_LastValue = next;
    }
    if (m_pDirty) *m_pDirty = 1;
    m_Pending = 1;
    return 1;
}

int CServerCtrl::UpdateController(int controller, std::uint32_t peerAddress, std::uint32_t peerPort) {
    if (controller != m_Controller || peerAddress != m_PeerAddress || peerPort != m_PeerPort || !m_pValue)
        return 0;
    m_Pending = 1;
    return 1;
}

int CServerCtrl::PollClient(int numberSpace, structControllerValue& out) {
    if (!m_Pending || m_Controller == -1 || !m_pValue || *m_pValue == -1) return 0;
    out.numberSpace = numberSpace;
    out.controller = m_Controller;
    out.value = *m_pValue;
    m_Pending = 0;
    return 1;
}

int CServerCtrl::FillSubscriptions(tesmar::net::CSubscriptionSink& sink) {
    if (m_Controller == -1 || !m_pValue || *m_pValue == -1 || m_PeerAddress == 0 || m_PeerPort == 0)
        return 0;
    const int value = *m_pValue;
    if (value != m_LastValue) m_Pending = 1;
    if (!m_Pending) return 0;
    sink.FillSubscription(m_PeerAddress, m_PeerPort, m_Controller, value);
    m_LastValue = value;
    m_Pending = 0;
    return 1;
}

// ---- CServerString --------------------------------------------------------------------------

CServerString::CServerString() = default;

CServerString::CServerString(const std::uint16_t* key, std::uint32_t peerAddress, std::uint32_t peerPort,
                             const std::uint16_t* value)
    : m_PeerAddress(peerAddress), m_PeerPort(peerPort) {
    NormalizeKey(key, m_Key);
    if (value) {
        // The first 256 units, as the record is first made; the length follows what was copied.
        const int n = std::min<int>(value[0], 255);
        m_Value[0] = static_cast<std::uint16_t>(n);
        std::copy(value + 1, value + 1 + n, m_Value + 1);
    }
}

CServerString::~CServerString() {
    if (g_Assembly.owner == this) EndAssembly();
}

std::uint16_t* CServerString::GetKey(std::uint16_t* out) {
    if (out) std::copy(m_Key, m_Key + kKeyUnits, out);
    return m_Key;
}

std::uint16_t* CServerString::GetValue(std::uint16_t* out, int size) {
    if (out && size > 0) std::copy(m_Value, m_Value + std::min(size, kValueUnits), out);
    return m_Value;
}

int CServerString::CompareKey(const std::uint16_t* key) const { return CompareKeys(m_Key, key); }

int CServerString::ClearOp(const std::uint16_t* key) {
    if (CompareKey(key) != 0) return 0;
    m_Pending = 0;
    return 1;
}

int CServerString::GetString(const std::uint16_t* key, std::uint32_t peerAddress, std::uint16_t* out,
                             int size) {
    if (CompareKey(key) != 0 || peerAddress != m_PeerAddress) return 0;
    GetValue(out, size);
    m_Pending = 1;
    return 1;
}

int CServerString::SetString(const std::uint16_t* key, std::uint32_t peerAddress,
                             const std::uint16_t* value) {
    if (CompareKey(key) != 0 || peerAddress != m_PeerAddress) return 0;
    if (!value) value = kEmpty;
    if (value[0] > kMaxSetLength) return 1; // too long: the old value stays
    StoreValue(m_Value, value, value[0]);
    m_Pending = 1;
    return 1;
}

int CServerString::SendController(const std::uint16_t* key, std::uint32_t peerAddress,
                                  const std::uint16_t* value, std::uint32_t flags) {
    if (CompareKey(key) != 0 || peerAddress != m_PeerAddress) return 0;
    if (!value) value = kEmpty;
    const int length = value[0];
    if (length > kMaxFragmentLength) return 1; // ignored, but handled: no record is made for it
    const bool more = (flags & kStringFlagMoreChunks) != 0;
    const bool first = (flags & kStringFlagFirstChunk) == kStringFlagFirstChunk;
    const bool mine = g_Assembly.active && g_Assembly.owner == this;
    if (first) {
        g_Assembly.active = true;
        g_Assembly.owner = this;
        StoreValue(g_Assembly.buffer, value, length);
        g_Assembly.writePosition = length + 1;
        return 1;
    }
    if (more) {
        if (mine) AppendFragment(value, length);
        return 1;
    }
    if (mine) {
        AppendFragment(value, length);
        std::copy(g_Assembly.buffer, g_Assembly.buffer + kValueUnits, m_Value);
        EndAssembly();
    } else {
        StoreValue(m_Value, value, length);
    }
    m_Assembled = 1;
    m_Pending = 1;
    return 1;
}

int CServerString::UpdateController(const std::uint16_t* key, std::uint32_t peerAddress,
                                    std::uint32_t peerPort) {
    if (CompareKey(key) != 0 || peerAddress != m_PeerAddress || peerPort != m_PeerPort) return 0;
    m_Pending = 1;
    return 1;
}

int CServerString::PollClient(int numberSpace, structLongStringValue& out) {
    if (!m_Pending) return 0;
    out.ip = m_PeerAddress;
    out.numberSpace = numberSpace;
    std::copy(m_Key, m_Key + kKeyUnits, out.key);
    std::copy(m_Value, m_Value + kValueUnits, out.value);
    m_Pending = 0;
    return 1;
}

// The host calls this for each record as often as it likes; only a request (pending) or a new
// value is pushed, so a peer's single request is answered once and not on every call.
int CServerString::FillSubscriptions(tesmar::net::CSubscriptionSink& sink) {
    if (m_Key[0] == 0 || m_PeerAddress == 0 || m_PeerPort == 0) return 0;
    const std::uint64_t hash = HashValue(m_Value);
    if (m_Pending || !m_Pushed || hash != m_PushedHash) {
        sink.FillSubscription(m_PeerAddress, m_PeerPort, m_Key, m_Value);
        m_PushedHash = hash;
        m_Pushed = 1;
        m_Pending = 0;
    }
    return 1;
}

// ---- CServer --------------------------------------------------------------------------------

CServer::CServer() {
    std::fill(std::begin(m_ControlValue), std::end(m_ControlValue), -1);
    std::fill(std::begin(m_ControlDirty), std::end(m_ControlDirty), 0);
}

CServer::~CServer() { ClearAll(); }

void CServer::ClearAll() {
    CCtrlItem::ClearAll();
    std::fill(std::begin(m_ControlValue), std::end(m_ControlValue), -1);
    std::fill(std::begin(m_ControlDirty), std::end(m_ControlDirty), 0);
}

void CServer::AddServerControl(int controller, int value) {
    if (!InRange(controller) || value == -1) return;
    m_ControlValue[controller] = value;
    m_ControlDirty[controller] = 0;
}

void CServer::RemoveServerControl(int controller) {
    if (!InRange(controller)) return;
    m_ControlValue[controller] = -1;
    m_ControlDirty[controller] = 0;
}

void CServer::SetServerDirty() { std::fill(std::begin(m_ControlDirty), std::end(m_ControlDirty), -1); }

CServerCtrl* CServer::MakeCtrl(int controller, std::uint32_t peerAddress, std::uint32_t peerPort,
                               int peerRecords) {
    if ((peerAddress != 0 || peerPort != 0) && peerRecords >= kMaxPeerControls) return nullptr;
    return new (std::nothrow) CServerCtrl(controller, peerAddress, peerPort, &m_ControlValue[controller],
                                          &m_ControlDirty[controller]);
}

template <class Apply>
int CServer::OfferToControls(int controller, std::uint32_t peerAddress, std::uint32_t peerPort, Apply apply) {
    if (!InRange(controller)) return 0;
    int peers = 0;
    for (CMyNode* pos = GetHeadPosition(); pos; pos = pos->m_Next) {
        CServerCtrl* record = AsCtrl(pos->m_Item);
        if (!record) continue;
        if (apply(record)) return 1;
        peers += record->HasPeer();
    }
    CServerCtrl* record = MakeCtrl(controller, peerAddress, peerPort, peers);
    if (!record) return 0;
    apply(record);
    InsertCtrl(record);
    return 1;
}

int CServer::SendController(int controller, int value, std::uint32_t flags, std::uint32_t peerAddress,
                            std::uint32_t peerPort) {
    // The step flag applies to a new record too: a served value is stepped, not replaced by the
    // step (without a served value the rule takes the value as it stands anyway).
    return OfferToControls(controller, peerAddress, peerPort, [&](CServerCtrl* record) {
        return record->SendController(controller, value, flags);
    });
}

int CServer::GetController(int controller, int*, std::uint32_t peerAddress, std::uint32_t peerPort) {
    return OfferToControls(controller, peerAddress, peerPort,
                           [&](CServerCtrl* record) { return record->GetController(controller); });
}

int CServer::UpdateController(int controller, int, int, std::uint32_t, std::uint32_t peerAddress,
                              std::uint32_t peerPort) {
    return OfferToControls(controller, peerAddress, peerPort, [&](CServerCtrl* record) {
        return record->UpdateController(controller, peerAddress, peerPort);
    });
}

int CServer::ClearOp(int controller) {
    for (CMyNode* pos = GetHeadPosition(); pos; pos = pos->m_Next) {
        CServerCtrl* record = AsCtrl(pos->m_Item);
        if (record && record->ClearOp(controller)) return 1;
    }
    return 0;
}

int CServer::PollClient(int numberSpace, structControllerValue* values, int index, int& capacity) {
    if (!values || index < 0) return 0;
    int written = 0;
    for (CMyNode* pos = GetHeadPosition(); pos && index < capacity;) {
        CServerCtrl* record = AsCtrl(GetNext(pos));
        if (record && record->PollClient(numberSpace, values[index])) {
            ++index;
            ++written;
        }
    }
    return written;
}

int CServer::PollClient(int numberSpace, structLongStringValue* values, int index, int& capacity) {
    if (!values || index < 0) return 0;
    int written = 0;
    for (CMyNode* pos = GetHeadPosition(); pos && index < capacity;) {
        CServerString* record = AsString(GetNext(pos));
        if (record && record->PollClient(numberSpace, values[index])) {
            ++index;
            ++written;
        }
    }
    return written;
}

int CServer::FillSubscriptions(tesmar::net::CSubscriptionSink& sink) {
    int pushed = 0;
    for (CMyNode* pos = GetHeadPosition(); pos; pos = pos->m_Next) {
        CServerCtrl* record = AsCtrl(pos->m_Item);
        if (record) pushed += record->FillSubscriptions(sink);
    }
    sink.BookSubscriptions();
    return pushed;
}

namespace {

// The bulk read of both element widths.
template <typename Number>
int ReadServerData(const std::int32_t* values, const Number* numbers, int count, int from, int to,
                   Number* pairs, int maxPairs) {
    from = std::clamp(from, 1, CServer::kMaxController);
    to = std::clamp(to, 1, CServer::kMaxController);
    if (!pairs || maxPairs <= 0) return 0;
    const long long capacity = 2LL * maxPairs;
    long long used = 0;
    int written = 0;
    auto add = [&](int n) {
        if (used + 2 > capacity) return false;
        pairs[used] = static_cast<Number>(n);
        pairs[used + 1] = static_cast<Number>(values[n] & 0xFFFF);
        used += 2;
        ++written;
        return true;
    };
    if (numbers && count != 0) {
        if (count < 1) return 0;
        for (int i = 0; i < count; ++i) {
            const unsigned long long n = numbers[i];
            if (n < static_cast<unsigned>(from) || n > static_cast<unsigned>(to)) continue;
            if (values[n] == -1) continue;
            if (!add(static_cast<int>(n))) return -1;
        }
        return written;
    }
    if (from > to) return 0;
    for (int n = from; n <= to; ++n) {
        if (values[n] == -1) continue;
        if (!add(n)) return -1;
    }
    return written;
}

} // namespace

int CServer::GetServerData(const std::uint16_t* numbers, int count, int from, int to, std::uint16_t* pairs,
                           int maxPairs) {
    return ReadServerData(m_ControlValue, numbers, count, from, to, pairs, maxPairs);
}

int CServer::GetServerData(const std::uint32_t* numbers, int count, int from, int to, std::uint32_t* pairs,
                           int maxPairs) {
    return ReadServerData(m_ControlValue, numbers, count, from, to, pairs, maxPairs);
}

namespace {

// The bulk write: pairs are offered to the records from a search position that moves forward,
// so pairs in ascending order meet the sorted records in one walk.
template <typename Number> void WriteServerData(CServer& server, const Number* pairs, int count) {
    if (!pairs || count <= 0) return;
    CMyNode* search = server.GetHeadPosition();
    for (int i = 0; i < count; ++i) {
        const auto n = static_cast<long long>(pairs[2 * i]);
        const int v = static_cast<int>(pairs[2 * i + 1]);
        if (n > CServer::kMaxController) { // no record or cell can hold it: nothing answers
            search = server.GetHeadPosition();
            continue;
        }
        const int controller = static_cast<int>(n);
        bool answered = false;
        while (search && !answered) {
            CServerCtrl* record = dynamic_cast<CServerCtrl*>(server.GetNext(search));
            answered = record && record->SendController(controller, v, 0);
        }
        if (!answered || !search) {
            server.AddServerControl(controller, v);
            search = server.GetHeadPosition();
        }
    }
}

} // namespace

void CServer::SetServerData(const std::uint16_t* pairs, int count) { WriteServerData(*this, pairs, count); }

void CServer::SetServerData(const std::uint32_t* pairs, int count) { WriteServerData(*this, pairs, count); }

// ---- strings --------------------------------------------------------------------------------

CServerString* CServer::FindString(const std::uint16_t* key, std::uint32_t peerAddress, int* peerRecords) {
    int peers = 0;
    for (CMyNode* pos = GetHeadPosition(); pos;) {
        CServerString* record = AsString(GetNext(pos));
        if (!record) continue;
        if (record->CompareKey(key) == 0 && record->m_PeerAddress == peerAddress) return record;
        peers += record->HasPeer();
    }
    if (peerRecords) *peerRecords = peers;
    return nullptr;
}

CServerString* CServer::MakeString(const std::uint16_t* key, std::uint32_t peerAddress,
                                   std::uint32_t peerPort, const std::uint16_t* value, int peerRecords) {
    if ((peerAddress != 0 || peerPort != 0) && peerRecords >= kMaxPeerStrings) return nullptr;
    auto* record = new (std::nothrow) CServerString(key, peerAddress, peerPort, value);
    if (record) InsertString(record);
    return record;
}

CServerString* CServer::SendStringRecord(const std::uint16_t* rawKey, std::uint16_t* value,
                                         std::uint32_t flags, std::uint32_t peerAddress,
                                         std::uint32_t peerPort, int& result) {
    result = 0;
    if (!rawKey) return nullptr;
    std::uint16_t key[kKeyUnits];
    NormalizeKey(rawKey, key);
    int peers = 0;
    CServerString* record = FindString(key, peerAddress, &peers);
    if (!record) record = MakeString(key, peerAddress, peerPort, value, peers);
    if (!record) return nullptr;
    record->SendController(key, peerAddress, value, flags);
    if ((flags & kStringFlagChunkMask) == 0) {
        result = 1;
        if (value) std::copy(record->m_Value, record->m_Value + kValueUnits, value);
    }
    return record;
}

int CServer::SendString(const std::uint16_t* key, std::uint16_t* value, std::uint32_t flags,
                        std::uint32_t peerAddress, std::uint32_t peerPort) {
    int result = 0;
    SendStringRecord(key, value, flags, peerAddress, peerPort, result);
    return result;
}

int CServer::AddServerString(const std::uint16_t* key, std::uint16_t* value, std::uint16_t flags,
                             std::uint32_t peerAddress) {
    return SendString(key, value, flags, peerAddress, 0);
}

int CServer::TakeStringReport(const std::uint16_t* key, std::uint16_t* value, std::uint16_t flags,
                              std::uint32_t peerAddress) {
    int result = 0;
    CServerString* record = SendStringRecord(key, value, flags, peerAddress, 0, result);
    if (record && result) record->m_Pending = 0;
    return result;
}

int CServer::GetString(const std::uint16_t* rawKey, std::uint16_t* out, int size, std::uint32_t peerAddress,
                       std::uint32_t peerPort) {
    if (!rawKey) return 0;
    std::uint16_t key[kKeyUnits];
    NormalizeKey(rawKey, key);
    int peers = 0;
    CServerString* record = FindString(key, peerAddress, &peers);
    if (!record) record = MakeString(key, peerAddress, peerPort, out, peers);
    if (!record) return 0;
    return record->GetString(key, peerAddress, out, size);
}

int CServer::SetString(const std::uint16_t* rawKey, const std::uint16_t* value, int,
                       std::uint32_t peerAddress, std::uint32_t peerPort) {
    if (!rawKey) return 0;
    std::uint16_t key[kKeyUnits];
    NormalizeKey(rawKey, key);
    int peers = 0;
    CServerString* record = FindString(key, peerAddress, &peers);
    if (!record) record = MakeString(key, peerAddress, peerPort, value, peers);
    if (!record) return 0;
    return record->SetString(key, peerAddress, value);
}

int CServer::GetServerStrings(std::uint16_t** keys, int count, std::uint16_t** pairs, int maxPairs) {
    if (!pairs || maxPairs <= 0) return 0;
    const long long capacity = 2LL * maxPairs;
    long long used = 0;
    int written = 0;
    auto add = [&](CServerString* record) {
        if (used + 2 > capacity) return false;
        pairs[used] = record->m_Key;
        pairs[used + 1] = record->m_Value;
        used += 2;
        ++written;
        return true;
    };
    if (keys && count >= 1) {
        for (int k = 0; k < count; ++k) {
            if (!keys[k]) continue;
            std::uint16_t key[kKeyUnits];
            NormalizeKey(keys[k], key);
            for (CMyNode* pos = GetHeadPosition(); pos;) {
                CServerString* record = AsString(GetNext(pos));
                if (record && record->CompareKey(key) == 0 && !add(record)) return -1;
            }
        }
        return written;
    }
    for (CMyNode* pos = GetHeadPosition(); pos;) {
        CServerString* record = AsString(GetNext(pos));
        if (record && !add(record)) return -1;
    }
    return written;
}

void CServer::SetServerStrings(std::uint16_t** pairs, int count) {
    if (!pairs || count <= 0) return;
    for (int i = 0; i < count; ++i)
        if (pairs[2 * i]) SetString(pairs[2 * i], pairs[2 * i + 1], 1, 0, 0);
}

void CServer::InsertCtrl(CServerCtrl* record) {
    if (!record) return;
    for (CMyNode* pos = GetHeadPosition(); pos; pos = pos->m_Next) {
        const CServerCtrl* other = AsCtrl(pos->m_Item);
        if (other && other->m_Controller > record->m_Controller) {
            InsertBefore(pos, record);
            return;
        }
    }
    AddTail(record);
}

void CServer::InsertString(CServerString* record) {
    if (!record) return;
    for (CMyNode* pos = GetHeadPosition(); pos; pos = pos->m_Next) {
        const CServerString* other = AsString(pos->m_Item);
        if (other && CompareKeys(other->m_Key, record->m_Key) > 0) {
            InsertBefore(pos, record);
            return;
        }
    }
    AddTail(record);
}
