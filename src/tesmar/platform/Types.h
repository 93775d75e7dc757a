// Small host-facing types: the view the host shows an item in and the colour word.
#pragma once

#include <cstdint>

// The host's view class lives in the host; the library only stores and passes pointers to it.
class CView;

// 0x00BBGGRR.
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) {
    return static_cast<COLORREF>((r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16));
}
