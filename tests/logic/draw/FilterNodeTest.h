// Shared by the filter and equaliser node tests: trees from logic text (as the host builds
// them) or from the factory, drawn as the host draws them, and the curve checks.
#pragma once

#include "ResponseTree.h"
#include "response/FilterTestUtil.h"

#include <tesmar/response/GraphBlock.h>
#include <tesmar/response/detail/ResponseGrid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace filternodes {

using namespace resptest;
using namespace tesmar::response;

// Text pieces and numbers (as std::to_string writes them) joined by appending: g++ 12 at -O2
// warns falsely (-Wrestrict) on some chains of string operator+.
template <class... Parts> std::string Cat(const Parts&... parts) {
    std::string s;
    const auto add = [&s](const auto& p) {
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(p)>>)
            s += std::to_string(p);
        else
            s += std::string_view(p);
    };
    (add(parts), ...);
    return s;
}

// "a,b,c" of numbers.
inline std::string Args(std::initializer_list<double> values) {
    std::string s;
    for (double v : values) {
        if (!s.empty()) s += ',';
        s += std::to_string(v);
    }
    return s;
}

// Parses and draws as the host does (type 3: evaluate, then calculate).
inline Tree Drawn(const std::string& text) {
    Tree tree = Parse(text);
    Draw(*tree);
    return tree;
}

inline const structLogicGraphCurve& Curve(const CLogic& node, int e) {
    static const structLogicGraphCurve kNone{};
    const structLogicGraphBlock& b = Block(node);
    EXPECT_LT(e, b.count);
    return e < b.count ? b.curve[e] : kNone;
}

// The y of curve 0 at grid index i.
inline double Y(const CLogic& node, int i) {
    const structLogicGraphCurve& c = Curve(node, 0);
    return c.data && i >= 0 && i < c.points ? c.data[i].y : NAN;
}

// The grid index of a grid frequency (the anchors 8000 and 16000 Hz, say).
inline int GridIndexOf(double f) {
    BuildResponseGrid(); // the first node builds it; a test run alone may ask before that
    for (int i = 0; i < kResponseGridPoints; ++i)
        if (std::fabs(GridFrequency(i) - f) < 1e-6 * f) return i;
    ADD_FAILURE() << f << " Hz is not a grid frequency";
    return 0;
}

// Every point of curve 0 within tol of reference(grid index).
inline void ExpectCurve(const CLogic& node, const std::function<double(int)>& reference, double tol,
                        const std::string& what = "") {
    const structLogicGraphCurve& c = Curve(node, 0);
    ASSERT_EQ(c.points, kResponseGridPoints) << what;
    ASSERT_NE(c.data, nullptr) << what;
    for (int i = 0; i < c.points; ++i) {
        ASSERT_EQ(c.data[i].x, GridFrequency(i)) << what;
        ASSERT_NEAR(c.data[i].y, reference(i), tol)
            << what << ": point " << i << ", " << GridFrequency(i) << " Hz";
    }
}

// Curve 0 of two nodes point by point.
inline void ExpectSameCurve(const CLogic& a, const CLogic& b, double tol, const std::string& what = "") {
    ExpectCurve(
        a, [&](int i) { return Y(b, i); }, tol, what);
}

inline void ExpectFlatCurve(const CLogic& node, const std::string& what = "") {
    ExpectCurve(
        node, [](int) { return 0.0; }, 0.0, what);
}

// Every curve of every block in the tree holds finite numbers only.
inline void ExpectFiniteTree(const CLogic& node, const std::string& what) {
    if (const structLogicGraphBlock* b = node.GetResponse()) {
        for (int e = 0; e < b->count; ++e)
            for (int i = 0; i < b->curve[e].points; ++i)
                ASSERT_TRUE(std::isfinite(b->curve[e].data[i].x) && std::isfinite(b->curve[e].data[i].y))
                    << what << ": curve " << e << " point " << i;
    }
    for (CLogic* arg : node.m_Arg)
        if (arg) ExpectFiniteTree(*arg, what);
}

// Numbers in logic text read as the nearest float, widened: references use the same value.
inline double Parsed(double v) { return static_cast<float>(v); }

// Pre-warped grid frequency as an independent copy of the formula.
inline double Prewarped(double f) {
    return std::tan(testfilters::kPi * f / 48000.0) * 48000.0 / testfilters::kPi;
}

// Sum over sections of their magnitude in dB at grid point i, evaluated independently.
template <class Sections> double SectionsDb(const Sections& sections, int i) {
    double y = 0;
    for (const structFilterSection& s : sections)
        y += testfilters::DigitalDb(s, GridFrequency(i));
    return y;
}

} // namespace filternodes
