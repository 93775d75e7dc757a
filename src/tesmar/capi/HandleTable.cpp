#include <tesmar/capi/detail/HandleTable.h>

#include <atomic>
#include <new>

namespace tesmar::capi {
namespace {

// A handle is (generation << kIndexBits) | (slot + 1), so 0 is never a handle. The generation
// takes whatever a pointer has left above the index: 32 bits on 64-bit systems, 11 on 32-bit.
constexpr unsigned kIndexBits = 21;
static_assert((std::uintptr_t{1} << kIndexBits) > CHandleTable::kCapacity);
constexpr unsigned kGenerationBits =
    sizeof(std::uintptr_t) * 8 - kIndexBits >= 32 ? 32 : sizeof(std::uintptr_t) * 8 - kIndexBits;
constexpr std::uint64_t kGenerationMask =
    kGenerationBits >= 32 ? 0xFFFFFFFFull : (std::uint64_t{1} << kGenerationBits) - 1;

// Slot state: bit 0 live, bits 1 to 8 the kind, bits 32 to 63 the generation.
constexpr std::uint64_t kLive = 1;

struct structSlot {
    std::atomic<std::uint64_t> state{0};
    std::atomic<void*> object{nullptr};
    std::atomic<std::uint32_t> nextFree{0}; // 1-based slot below this one on the free list
};

struct structTable {
    std::atomic<structSlot*> segments[CHandleTable::kMaxSegments] = {};
    std::atomic<std::uint32_t> fresh{0};    // slots handed out so far, never reused by this count
    std::atomic<std::uint64_t> freeTop{0};  // (tag << 32) | 1-based slot; the tag defeats ABA
};

structTable& Table() {
    static structTable table; // constant-initialised: no construction race
    return table;
}

structSlot* SlotAt(std::uint32_t index, bool make) {
    structTable& t = Table();
    const std::uint32_t segment = index / CHandleTable::kSegmentSlots;
    if (segment >= CHandleTable::kMaxSegments) return nullptr;
    structSlot* slots = t.segments[segment].load(std::memory_order_acquire);
    if (!slots && make) {
        auto* made = new (std::nothrow) structSlot[CHandleTable::kSegmentSlots];
        if (!made) return nullptr;
        structSlot* expected = nullptr;
        if (t.segments[segment].compare_exchange_strong(expected, made, std::memory_order_acq_rel))
            slots = made;
        else {
            delete[] made; // another thread made it first
            slots = expected;
        }
    }
    return slots ? &slots[index % CHandleTable::kSegmentSlots] : nullptr;
}

bool PopFree(std::uint32_t& index) {
    structTable& t = Table();
    std::uint64_t top = t.freeTop.load(std::memory_order_acquire);
    for (;;) {
        const auto slot = static_cast<std::uint32_t>(top);
        if (slot == 0) return false;
        const std::uint32_t next = SlotAt(slot - 1, false)->nextFree.load(std::memory_order_relaxed);
        const std::uint64_t replacement = ((top >> 32) + 1) << 32 | next;
        if (t.freeTop.compare_exchange_weak(top, replacement, std::memory_order_acq_rel)) {
            index = slot - 1;
            return true;
        }
    }
}

void PushFree(std::uint32_t index) {
    structTable& t = Table();
    structSlot* s = SlotAt(index, false);
    std::uint64_t top = t.freeTop.load(std::memory_order_acquire);
    for (;;) {
        s->nextFree.store(static_cast<std::uint32_t>(top), std::memory_order_relaxed);
        const std::uint64_t replacement = ((top >> 32) + 1) << 32 | (index + 1);
        if (t.freeTop.compare_exchange_weak(top, replacement, std::memory_order_acq_rel)) return;
    }
}

// The live slot a handle names, checked against its generation and kind; null otherwise.
structSlot* Live(std::uintptr_t handle, enumHandleKind kind, std::uint64_t& state) {
    const std::uintptr_t slot = handle & ((std::uintptr_t{1} << kIndexBits) - 1);
    if (slot == 0 || slot > Table().fresh.load(std::memory_order_acquire)) return nullptr;
    structSlot* s = SlotAt(static_cast<std::uint32_t>(slot - 1), false);
    if (!s) return nullptr;
    state = s->state.load(std::memory_order_acquire);
    const std::uint64_t generation = (static_cast<std::uint64_t>(handle) >> kIndexBits) & kGenerationMask;
    if (!(state & kLive) || ((state >> 1) & 0xFF) != static_cast<std::uint64_t>(kind) ||
        ((state >> 32) & kGenerationMask) != generation)
        return nullptr;
    return s;
}

} // namespace

std::uintptr_t CHandleTable::Add(enumHandleKind kind, void* object) {
    std::uint32_t index = 0;
    if (!PopFree(index)) {
        structTable& t = Table();
        std::uint32_t n = t.fresh.load(std::memory_order_relaxed);
        do {
            if (n >= kCapacity) return 0;
        } while (!t.fresh.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel));
        index = n;
    }
    structSlot* s = SlotAt(index, true);
    if (!s) return 0; // the slot number stays used; only an exhausted heap gets here
    const std::uint64_t generation = (s->state.load(std::memory_order_relaxed) >> 32) & kGenerationMask;
    s->object.store(object, std::memory_order_relaxed);
    s->state.store(generation << 32 | static_cast<std::uint64_t>(kind) << 1 | kLive, std::memory_order_release);
    return static_cast<std::uintptr_t>(generation) << kIndexBits | (index + 1);
}

void* CHandleTable::Find(std::uintptr_t handle, enumHandleKind kind) {
    std::uint64_t state = 0;
    structSlot* s = Live(handle, kind, state);
    return s ? s->object.load(std::memory_order_relaxed) : nullptr;
}

void* CHandleTable::Remove(std::uintptr_t handle, enumHandleKind kind) {
    std::uint64_t state = 0;
    structSlot* s = Live(handle, kind, state);
    if (!s) return nullptr;
    void* object = s->object.exchange(nullptr, std::memory_order_relaxed);
    const std::uint64_t next = (((state >> 32) + 1) & kGenerationMask) << 32;
    s->state.store(next, std::memory_order_release);
    PushFree(static_cast<std::uint32_t>((handle & ((std::uintptr_t{1} << kIndexBits) - 1)) - 1));
    return object;
}

} // namespace tesmar::capi
