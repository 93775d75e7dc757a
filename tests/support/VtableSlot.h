// The vtable slot that a pointer to a virtual member function names, so that tests can pin the
// slot order hosts are built against. Read from the member pointer's representation under the
// Itanium C++ ABI (gcc and clang, MinGW included); other ABIs answer -1 and the tests skip.
//
// Slots are numbered as hosts count them: the virtual destructor is one slot. The Itanium ABI
// gives it two entries (the complete-object and the deleting destructor), so entries after the
// destructor's are one further on; VtableSlot takes that out for a class whose destructor slot
// is given.
#pragma once

#include <cstddef>
#include <cstring>

namespace testsupport {

inline constexpr bool kItaniumAbi =
#if defined(__GXX_ABI_VERSION)
    true;
#else
    false;
#endif

// The vtable entry a member pointer names, -1 when it names no virtual function or the ABI is
// not known.
template <class Member> long VtableEntry(Member member) {
    struct Representation {
        std::ptrdiff_t ptr;
        std::ptrdiff_t adj;
    } rep{};
    static_assert(sizeof(Member) == sizeof(Representation));
    std::memcpy(&rep, &member, sizeof rep);
    if (!kItaniumAbi) return -1;
#if defined(__arm__) || defined(__aarch64__)
    // ARM keeps the virtual bit in adj and the byte offset in ptr.
    if ((rep.adj & 1) == 0) return -1;
    return static_cast<long>(rep.ptr / static_cast<std::ptrdiff_t>(sizeof(void*)));
#else
    if ((rep.ptr & 1) == 0) return -1;
    return static_cast<long>((rep.ptr - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
#endif
}

// The host's slot number of a virtual member function of a class whose virtual destructor is
// slot `destructorSlot`.
template <class Member> long VtableSlot(Member member, long destructorSlot) {
    const long entry = VtableEntry(member);
    return entry > destructorSlot ? entry - 1 : entry;
}

} // namespace testsupport
