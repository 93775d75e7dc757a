// The local control server: controller values and keyed strings held on the host's side, as a
// unit would hold them.
//
// A CServer is a table of values for controller numbers 0 to 10000 (-1: not served) with a dirty
// flag per controller, plus a child list of served records: CServerCtrl for a control that the
// host or a peer has set, asked for or subscribed to, or CServerString for a keyed string. A
// server holds one kind or the other. The communication port routes operations here when the
// network is not to be used, reads requests from peers into its local servers (PollServer), and
// pushes the changes back to subscribers through FillSubscriptions (into a CSubscriptionSink, which the
// port implements).
//
// Peer words: every record carries two words that name the peer that asked, its IPv4 address
// (first octet in the top byte) and a second identifying word (for requests read from the
// network, the peer's UDP source port). The host's own calls pass 0 and 0.
//
// Bounds: a server keeps at most kMaxPeerControls control records and kMaxPeerStrings string
// records made for peers (either peer word non-zero); a peer's request for one more is ignored.
// Peers are not authenticated by this protocol, so without the caps a stream of forged requests
// would grow the lists (and the set of addresses that pushes go to) without end.
#pragma once

#include <tesmar/item/CtrlItem.h>
#include <tesmar/net/ControlRecords.h>
#include <tesmar/net/SubscriptionSink.h>
#include <tesmar/platform/Export.h>

#include <cstdint>

class CIPCommPort;

// A served control: one record per controller that was set, asked for or subscribed to.
class TESMAR_API CServerCtrl : public CCtrlItem {
public:
    CServerCtrl();
    CServerCtrl(int controller, std::uint32_t peerAddress, std::uint32_t peerPort, std::int32_t* valueCell,
                std::int32_t* dirtyCell);

    int GetRS485Controller() const { return m_Controller; }

    // Each answers 1 when this record is the one addressed, else 0.
    // The number matches: the record stops being pending.
    int ClearOp(int controller);
    // The number matches: the record becomes pending.
    int GetController(int controller);
    // The number matches and the record has a cell: stores the value (with flags bit 0x20 added to
    // a served value and held to 0..65535), sets the dirty flag and makes the record pending.
    int SendController(int controller, int value, std::uint32_t flags);
    // The number and both peer words match and the record has a cell: pending.
    int UpdateController(int controller, std::uint32_t peerAddress, std::uint32_t peerPort);
    // A pending record with a served value fills numberSpace, controller and value of `out` and
    // stops being pending.
    int PollClient(int numberSpace, structControllerValue& out);
    // A subscription (both peer words, a served value) whose value changed or that is pending is
    // handed to the sink (the port's push packet).
    int FillSubscriptions(tesmar::net::CSubscriptionSink& sink);
    // The same through the port; 0 for a null port.
    int FillSubscriptions(CIPCommPort* port);

    bool HasPeer() const { return m_PeerAddress != 0 || m_PeerPort != 0; }

    int m_Pending = 0;
    int m_LastValue = -1;
    int m_Controller = 0;
    std::uint32_t m_PeerAddress = 0;
    std::uint32_t m_PeerPort = 0;
    int m_Reserved = 0;
    std::int32_t* m_pValue = nullptr; // the server's cell for this controller
    std::int32_t* m_pDirty = nullptr;
};

// A served string: a key (length-prefixed, up to 31 units) and its value (up to 4095 units).
class TESMAR_API CServerString : public CCtrlItem {
public:
    CServerString();
    // The key is copied (its length held to 31), the value's first 256 units (length held to 255);
    // a null key or value reads as empty.
    CServerString(const std::uint16_t* key, std::uint32_t peerAddress, std::uint32_t peerPort,
                  const std::uint16_t* value);
    ~CServerString() override;

    // Copy the key (32 units) or min(size, 4096) units of the value into `out` when it is not
    // null; return the record's own key or value.
    std::uint16_t* GetKey(std::uint16_t* out);
    std::uint16_t* GetValue(std::uint16_t* out, int size);
    // 0 for an equal key, else -1 or 1 in the key order (see CompareKeys).
    int CompareKey(const std::uint16_t* key) const;

    // Each answers 1 when this record is the one addressed, else 0. Keys passed here are already
    // held to 31 units (CServer does that).
    // An equal key: stops being pending.
    int ClearOp(const std::uint16_t* key);
    // Equal key and peer address: copies the value out and becomes pending.
    int GetString(const std::uint16_t* key, std::uint32_t peerAddress, std::uint16_t* out, int size);
    // Equal key and peer address: takes the value (one of 4095 units or more is refused) and
    // becomes pending.
    int SetString(const std::uint16_t* key, std::uint32_t peerAddress, const std::uint16_t* value);
    // Equal key and peer address: one fragment of a value (see CServer::SendString).
    int SendController(const std::uint16_t* key, std::uint32_t peerAddress, const std::uint16_t* value,
                       std::uint32_t flags);
    // Equal key and both peer words: pending.
    int UpdateController(const std::uint16_t* key, std::uint32_t peerAddress, std::uint32_t peerPort);
    // A pending record fills ip, numberSpace, key and value of `out` (mode is left as it is) and
    // stops being pending.
    int PollClient(int numberSpace, structLongStringValue& out);
    // A subscription (a key, both peer words) answers 1. Its value is pushed through the sink when
    // the record is pending or the value differs from the one pushed last.
    int FillSubscriptions(tesmar::net::CSubscriptionSink& sink);
    // The same through the port; 0 for a null port.
    int FillSubscriptions(CIPCommPort* port);

    bool HasPeer() const { return m_PeerAddress != 0 || m_PeerPort != 0; }

    int m_Pending = 0;
    int m_Unused = -1;
    std::uint32_t m_PeerAddress = 0;
    std::uint32_t m_PeerPort = 0;
    int m_Reserved = 0;
    std::uint16_t m_Key[tesmar::net::kKeyUnits] = {};
    std::uint16_t m_Value[tesmar::net::kValueUnits] = {};
    int m_Assembled = 0;
    // What was pushed last, so that an unchanged value is not pushed again.
    std::uint64_t m_PushedHash = 0;
    int m_Pushed = 0;
};

class TESMAR_API CServer : public CCtrlItem {
public:
    static constexpr int kMaxController = 10000;
    static constexpr int kMaxPeerControls = 4096;
    static constexpr int kMaxPeerStrings = 256;

    CServer();
    ~CServer() override;

    // Slot 8: destroys every record, then every value becomes -1 and every dirty flag 0.
    void ClearAll() override;

    // For 0 <= controller <= 10000 and value != -1: stores the value and clears its dirty flag.
    void AddServerControl(int controller, int value);
    // For 0 <= controller <= 10000: not served any more, dirty flag cleared.
    void RemoveServerControl(int controller);
    // The two tables (10001 cells each), for the host to read and clear directly.
    std::int32_t* GetControlValueArray() { return m_ControlValue; }
    std::int32_t* GetControlDirtyArray() { return m_ControlDirty; }
    // Every dirty flag becomes -1.
    void SetServerDirty();

    // ---- controls: find the first record that answers, else make one for these peer words.
    // Each returns 1 when a record took the operation, 0 when it was ignored (controller outside
    // 0..10000, no record could be made).
    int SendController(int controller, int value, std::uint32_t flags, std::uint32_t peerAddress,
                       std::uint32_t peerPort);
    int GetController(int controller, int* ignored, std::uint32_t peerAddress, std::uint32_t peerPort);
    int UpdateController(int controller, int value, int extra, std::uint32_t flag, std::uint32_t peerAddress,
                         std::uint32_t peerPort);
    // The first record of this controller stops being pending (no record is made).
    int ClearOp(int controller);

    // Pending records into values[index...capacity-1], in list order; the number written.
    int PollClient(int numberSpace, structControllerValue* values, int index, int& capacity);
    int PollClient(int numberSpace, structLongStringValue* values, int index, int& capacity);
    // Pushes the changed or pending control subscriptions through the sink, then has it send what
    // was collected; the number pushed.
    int FillSubscriptions(tesmar::net::CSubscriptionSink& sink);
    // The same through the port; 0 for a null port. The second argument is not used.
    int FillSubscriptions(CIPCommPort* port, std::uint32_t unused);

    // Bulk read: pairs (controller, low 16 bits of the value) of the listed numbers, or of every
    // served controller from..to (each held to 1..10000) without a list. -1 when a pair does not
    // fit in 2 * maxPairs cells (the pairs written stay); else the number of pairs.
    int GetServerData(const std::uint16_t* numbers, int count, int from, int to, std::uint16_t* pairs,
                      int maxPairs);
    int GetServerData(const std::uint32_t* numbers, int count, int from, int to, std::uint32_t* pairs,
                      int maxPairs);
    // Bulk write of (controller, value) pairs; pairs in ascending order are matched to the sorted
    // records in one walk.
    void SetServerData(const std::uint16_t* pairs, int count);
    void SetServerData(const std::uint32_t* pairs, int count);

    // ---- strings: the record of this key and peer address, found or made.
    // One fragment of a value. Flags with 0x0800 and 0x1000 mark the first fragment, 0x1000 alone
    // a middle one, anything else a final or single one; fragments are assembled in one buffer for
    // the whole process. Returns 1 when neither 0x0800 nor 0x1000 is set, and then copies the
    // record's whole value (4096 units) back into `value`; 0 otherwise.
    int SendString(const std::uint16_t* key, std::uint16_t* value, std::uint32_t flags,
                   std::uint32_t peerAddress, std::uint32_t peerPort);
    // SendString with peer port 0.
    int AddServerString(const std::uint16_t* key, std::uint16_t* value, std::uint16_t flags,
                        std::uint32_t peerAddress);
    // A report read from the network: AddServerString, and a completed value is taken as
    // delivered (the record does not report it a second time through PollClient).
    int TakeStringReport(const std::uint16_t* key, std::uint16_t* value, std::uint16_t flags,
                         std::uint32_t peerAddress);
    // Copies min(size, 4096) units of the value into `out` (when not null); the record becomes
    // pending. A record made for it starts with the first 256 units of `out`.
    int GetString(const std::uint16_t* key, std::uint16_t* out, int size, std::uint32_t peerAddress,
                  std::uint32_t peerPort);
    int SetString(const std::uint16_t* key, const std::uint16_t* value, int flag, std::uint32_t peerAddress,
                  std::uint32_t peerPort);
    // Pairs of pointers (record key, record value) into 2 * maxPairs slots: for each listed key
    // every record with that key, or every record without a list. -1 when one does not fit. The
    // pointers stay valid until the records are destroyed.
    int GetServerStrings(std::uint16_t** keys, int count, std::uint16_t** pairs, int maxPairs);
    // SetString(key, value, 1, 0, 0) for each (key, value) pair.
    void SetServerStrings(std::uint16_t** pairs, int count);

    // Sorted insertion: before the first record with a greater number (key), else at the tail.
    void InsertCtrl(CServerCtrl* record);
    void InsertString(CServerString* record);

    std::int32_t m_ControlValue[kMaxController + 1];
    std::int32_t m_ControlDirty[kMaxController + 1];

private:
    CServerCtrl* MakeCtrl(int controller, std::uint32_t peerAddress, std::uint32_t peerPort, int peerRecords);
    // Offers an operation to every control record; when none takes it, a new record for
    // (controller, peer) takes it. `apply(record)` answers whether the record took it.
    template <class Apply>
    int OfferToControls(int controller, std::uint32_t peerAddress, std::uint32_t peerPort, Apply apply);
    CServerString* FindString(const std::uint16_t* key, std::uint32_t peerAddress, int* peerRecords);
    CServerString* MakeString(const std::uint16_t* key, std::uint32_t peerAddress, std::uint32_t peerPort,
                              const std::uint16_t* value, int peerRecords);
    CServerString* SendStringRecord(const std::uint16_t* key, std::uint16_t* value, std::uint32_t flags,
                                    std::uint32_t peerAddress, std::uint32_t peerPort, int& result);
};

namespace tesmar::net {
// The key order of the server: the characters of `a` and `b`, two bytes each, low byte first, over
// the length of `b` (held to 31), then the two length words, low byte first; the first differing
// byte decides (-1 when a's byte is smaller). 0 for equal keys.
int CompareKeys(const std::uint16_t* a, const std::uint16_t* b);
// A key as the server holds it: 32 units, the length held to 31, zeros after the characters.
void NormalizeKey(const std::uint16_t* key, std::uint16_t* out32);
// Whether a string assembly is under way (for tests of the process-wide buffer).
bool StringAssemblyActive();
} // namespace tesmar::net
