// The handles of the C interface. A handle is not a pointer to the object: it is a slot number
// with the slot's generation, so that a handle that was never made, was freed already, or names
// an object of another kind is recognised as such instead of being dereferenced.
//
// The table is shared by every thread and takes no locks: slots live in segments that are never
// freed, and a slot's state, the segment list and the free list change only by atomic
// operations. Different handles may be used on different threads at once; one handle is used by
// one thread at a time (so one thread never frees a handle while another uses it).
#pragma once

#include <cstdint>

namespace tesmar::capi {

enum class enumHandleKind : std::uint32_t {
    Logic = 1,
    Port = 2,
    Units = 3,
    Tree = 4,
};

class CHandleTable {
public:
    // Live handles at most; a slot is reused once its handle is freed.
    static constexpr std::uint32_t kSegmentSlots = 4096;
    static constexpr std::uint32_t kMaxSegments = 256;
    static constexpr std::uint32_t kCapacity = kSegmentSlots * kMaxSegments;

    // A new handle for `object`; 0 when the table is full (or no segment could be made).
    static std::uintptr_t Add(enumHandleKind kind, void* object);
    // The object of a live handle of this kind, else null.
    static void* Find(std::uintptr_t handle, enumHandleKind kind);
    // Ends a live handle of this kind and returns its object (which the caller destroys);
    // null when the handle is not live. Its slot may be handed out again.
    static void* Remove(std::uintptr_t handle, enumHandleKind kind);
};

} // namespace tesmar::capi
