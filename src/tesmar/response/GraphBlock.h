// The graph a node draws, read by the host by layout: up to 64 curves of (x, y) points.
#pragma once

#include <tesmar/platform/Types.h>

#include <cstddef>
#include <cstdint>

enum : std::int32_t {
    GRAPH_STYLE_HANDLES = 2,  // points the user can drag, one per parameter pair
    GRAPH_STYLE_CURVE = 4,    // the node's own response over the grid
    GRAPH_STYLE_TRANSFER = 6, // a transfer curve given by its corner points
};

struct structLogicGraphPoint {
    double x;
    double y;
};

struct structLogicGraphCurve {
    std::int32_t points;
    std::int32_t style;
    COLORREF color;
    std::int32_t stride; // bytes per point, always 16
    structLogicGraphPoint* data;
    char label[16];
};

namespace tesmar::response {
inline constexpr int kMaxGraphCurves = 64;
} // namespace tesmar::response

struct structLogicGraphBlock {
    std::int32_t count;
    structLogicGraphCurve curve[tesmar::response::kMaxGraphCurves];
};

// The host reads these by offset: keep the layout fixed.
static_assert(sizeof(structLogicGraphPoint) == 16);
static_assert(offsetof(structLogicGraphCurve, points) == 0);
static_assert(offsetof(structLogicGraphCurve, style) == 4);
static_assert(offsetof(structLogicGraphCurve, color) == 8);
static_assert(offsetof(structLogicGraphCurve, stride) == 12);
static_assert(offsetof(structLogicGraphCurve, data) == 16);
static_assert(offsetof(structLogicGraphCurve, label) == 16 + sizeof(void*));
static_assert(sizeof(structLogicGraphCurve) == 32 + sizeof(void*));
static_assert(offsetof(structLogicGraphBlock, count) == 0);
static_assert(offsetof(structLogicGraphBlock, curve) == alignof(void*));
static_assert(sizeof(structLogicGraphBlock) == alignof(void*) + 64 * sizeof(structLogicGraphCurve));
