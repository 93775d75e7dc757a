// Small host-facing types: the view the host shows an item in and the colour word.
#pragma once

#include <cstdint>

// The host's view class lives in the host; the library only stores and passes pointers to it.
class CView;

// 0x00BBGGRR. On Windows the system's own type (DWORD, an unsigned long), so that the two
// declarations agree whichever header comes first; elsewhere 32 bits.
#if defined(_WIN32)
typedef unsigned long COLORREF;
#else
using COLORREF = std::uint32_t;
#endif

// <windows.h> has RGB as a macro of the same meaning; this one is for hosts without it.
#ifndef RGB
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
    return static_cast<COLORREF>((r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16));
}
#endif
