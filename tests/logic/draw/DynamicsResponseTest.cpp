/*
 * Draws small Dynamics, AGC and Taper trees and compares the resulting curves with points worked
 * out by hand or by a second copy of the formula. A case builds its tree from N and Num, hands it
 * to a Tree, calls Draw with a graph type and then reads Block for what that draw left behind.
 * Curve 0 holds the law, and curve 1 holds the handles when the node has its handle argument.
 * Dynamics and AGC are drawn under types 3 and 4, Taper under type 5.
 */
#include "ResponseTree.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace resptest;
using namespace tesmar::response;

namespace {

struct Pt {
    double x, y;
};

constexpr COLORREF kGreen = 0x00FF00;

// Checks style, colour, empty label and points of one curve. The point count is asserted before
// the loop because pts is indexed up to c.points; a mismatch leaves only this helper, and the
// calling test goes on.
void ExpectCurve(const structLogicGraphCurve& c, int style, const std::vector<Pt>& pts) {
    EXPECT_EQ(c.style, style);
    EXPECT_EQ(c.color, kGreen);
    EXPECT_EQ(Label(c), "");
    ASSERT_EQ(c.points, static_cast<int>(pts.size()));
    for (int i = 0; i < c.points; ++i) {
        EXPECT_NEAR(c.data[i].x, pts[i].x, 1e-12) << "point " << i;
        EXPECT_NEAR(c.data[i].y, pts[i].y, 1e-12) << "point " << i;
    }
}

// Dynamics(kind, threshold, ratio or range, handle).
CLogic* Dyn(double kind, double t, double r, bool handle = true) {
    // The handle counts by being present, not by its value: Num(0) is enough to get the second
    // curve, while nullptr leaves the slot empty.
    return N("Dynamics", {Num(kind), Num(t), Num(r), handle ? Num(0) : nullptr});
}

} // namespace

// The transfer curve replaces the base curve under any type, and its handles repeat it.
TEST(DynamicsResponse, TransferCurvesByKind) {
    // Kind 0 continues above the threshold with slope 1/r: -20 + 20/4 = -15 at 0 dB. From ratio 20
    // up it is flat, where the formula would give -19. Kind 1 adds its range below the threshold
    // and then jumps: -48 - 20 = -68, but -40 - 60 stops at -96. Kind 2 starts where the output
    // reaches -48: -30 - 18/2 = -39.
    const struct {
        const char* what;
        double kind, t, r;
        std::vector<Pt> pts;
    } cases[] = {
        {"compressor 4:1", 0, -20, 4, {{-48, -48}, {-20, -20}, {0, -15}}},
        {"compressor 2:1", 0, -10, 2, {{-48, -48}, {-10, -10}, {0, -5}}},
        {"limiter at 20", 0, -20, 20, {{-48, -48}, {-20, -20}, {0, -20}}},
        {"limiter above 20", 0, -6, 100, {{-48, -48}, {-6, -6}, {0, -6}}},
        {"kind 0.4 rounds to 0", 0.4, -20, 4, {{-48, -48}, {-20, -20}, {0, -15}}},
        {"kind -1 rounds to 0 too", -1, -20, 4, {{-48, -48}, {-20, -20}, {0, -15}}}, // -0.5 truncated
        {"gate floor -96", 1, -40, -60, {{-40, -96}, {-40, -96}, {-40, -40}, {0, 0}}},
        {"gate -20 below -30", 1, -30, -20, {{-48, -68}, {-30, -50}, {-30, -30}, {0, 0}}},
        {"expander 2", 2, -30, 2, {{-39, -48}, {-30, -30}, {0, 0}}},
        {"expander 4", 2, -40, 4, {{-42, -48}, {-40, -40}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Type 3 has a flat base curve of its own and type 4 has none, so the same count of 2
        // under both shows that the base curve was replaced, not added to.
        for (int type : {4, 3}) {
            Tree tree(Dyn(c.kind, c.t, c.r));
            Draw(*tree, type);
            const structLogicGraphBlock& b = Block(*tree);
            ASSERT_EQ(b.count, 2);
            ExpectCurve(b.curve[0], GRAPH_STYLE_TRANSFER, c.pts);
            ExpectCurve(b.curve[1], GRAPH_STYLE_HANDLES, c.pts);
        }
    }
}

TEST(DynamicsResponse, WithoutAHandleOnlyTheTransferCurve) {
    Tree tree(Dyn(0, -20, 4, false));
    Draw(*tree, 4);
    ASSERT_EQ(Block(*tree).count, 1);
    EXPECT_EQ(Block(*tree).curve[0].style, GRAPH_STYLE_TRANSFER);
}

// An unknown kind or a missing required argument leaves the base graph: nothing under type
// 4, the flat curve under type 3.
TEST(DynamicsResponse, UnknownKindOrMissingArgumentKeepsTheBaseGraph) {
    // Kinds are rounded by adding 0.5 and truncating toward zero, so -2 becomes -1.5 and then -1,
    // which is no known kind, whereas -1 would still end up as 0. The last two trees lack the
    // ratio or range and the AGC's third value.
    std::vector<CLogic*> trees = {Dyn(3, -20, 4), Dyn(-2, -20, 4) /* rounds to -1 */,
                                  N("Dynamics", {Num(0), Num(-20)}), N("AGC", {Num(-20), Num(2)})};
    for (CLogic* raw : trees) {
        Tree tree(raw);
        Draw(*tree, 4);
        EXPECT_EQ(Block(*tree).count, 0);
        Draw(*tree, 3);
        ASSERT_EQ(Block(*tree).count, 1);
        EXPECT_EQ(Block(*tree).curve[0].style, GRAPH_STYLE_CURVE);
        EXPECT_EQ(Block(*tree).curve[0].points, 409);
    }
}

TEST(AGCResponse, TransferCurveAndHandles) {
    // The top point is L - L/r, for example -10 + 10/2 = -5. The handles add the point (L, L) to
    // the three of the transfer curve. In the second row the raised threshold also enters the
    // gain: (-10 + 48) / 2 = 19, so -48 maps to -29. In the last row L equals the threshold, so
    // the gain is 0 and the handle point appears twice.
    const struct {
        double t, r, l;
        std::vector<Pt> pts, handles;
    } cases[] = {
        // gain (L - t)(1 - 1/r) = 10 below -30, slope 1/2 above, -10 maps onto itself
        {-30, 2, -10, {{-48, -38}, {-30, -20}, {0, -5}}, {{-48, -38}, {-30, -20}, {-10, -10}, {0, -5}}},
        // a threshold below -48 is raised to -48
        {-60, 2, -10, {{-48, -29}, {-48, -29}, {0, -5}}, {{-48, -29}, {-48, -29}, {-10, -10}, {0, -5}}},
        {-20, 4, -20, {{-48, -48}, {-20, -20}, {0, -15}}, {{-48, -48}, {-20, -20}, {-20, -20}, {0, -15}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        Tree tree(N("AGC", {Num(c.t), Num(c.r), Num(c.l), Num(1)}));
        Draw(*tree, 4);
        const structLogicGraphBlock& b = Block(*tree);
        ASSERT_EQ(b.count, 2);
        ExpectCurve(b.curve[0], GRAPH_STYLE_TRANSFER, c.pts);
        ExpectCurve(b.curve[1], GRAPH_STYLE_HANDLES, c.handles);
    }
}

// Ratios of 0 divide by zero; the points stay finite.
TEST(DynamicsResponse, DegenerateRatiosStayFinite) {
    // Both forms of the division are covered: 0/0 where the threshold lies on the end of the range
    // (0 for kind 0, -48 for kind 2), and a non-zero distance over 0 elsewhere.
    std::vector<CLogic*> trees = {Dyn(0, 0, 0),
                                  Dyn(0, -20, 0),
                                  Dyn(2, -48, 0),
                                  Dyn(2, -20, 0),
                                  N("AGC", {Num(0), Num(0), Num(0), Num(1)}),
                                  N("AGC", {Num(-20), Num(0), Num(-10), Num(1)})};
    for (CLogic* raw : trees) {
        Tree tree(raw);
        Draw(*tree, 4);
        const structLogicGraphBlock& b = Block(*tree);
        ASSERT_EQ(b.count, 2);
        for (int e = 0; e < 2; ++e)
            for (int i = 0; i < b.curve[e].points; ++i)
                EXPECT_TRUE(std::isfinite(b.curve[e].data[i].x) && std::isfinite(b.curve[e].data[i].y));
    }
}

namespace {

// The laws as written, for a position p from 0 to 1.
double Law(int law, double p, double r, bool zeroFirst) {
    // Results are fractions of full scale; the caller multiplies by 100. An unknown law gives 0 at
    // every position, which is the flat base curve.
    switch (law) {
    case 0:
        return zeroFirst ? 0 : std::pow(2.0, (p - 1) * r / 6.0206);
    case 1:
        // The cut lies at about 2^(-1/r), where the logarithmic expression itself crosses zero, so
        // the curve has no jump there. With r = 2 it is about 0.707: positions up to 70 give 0,
        // and 71 is the first above it.
        return p >= std::pow(10.0, -(6.0206 / r) / 20) ? 1 + r * std::log10(p) / std::log10(2.0) : 0;
    case 2:
        // The factor 0.85 is the width of the exponential part, so at p = 0.15 it cancels and
        // leaves 2^(-r/6.0206), nearly the 10^(-r/20) at which the linear part ends.
        return p <= 0.15 ? std::pow(10.0, -r / 20) * p / 0.15 : std::pow(2.0, (p - 1) * r / (6.0206 * 0.85));
    default:
        return 0;
    }
}

// Taper(law, R, zero-at-bottom, handle x, handle y, handle).
CLogic* Taper(double law, double r, double zero, bool handle = false) {
    return N("Taper", {Num(law), Num(r), Num(zero), Num(40), Num(25), handle ? Num(0) : nullptr});
}

} // namespace

TEST(TaperResponse, LawsOverThePositions) {
    // The row for law 2 with the zero flag set expects the same curve as without it, and law 4
    // stands for an unknown law.
    const struct {
        int law;
        double r, zero;
    } cases[] = {{0, 60, 0}, {0, 60, 1}, {0, 24, 0}, {1, 2, 0},
                 {1, 1, 0},  {2, 40, 0}, {2, 20, 1}, {4, 10, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "law " << c.law << " R " << c.r);
        Tree tree(Taper(c.law, c.r, c.zero));
        Draw(*tree, 5);
        const structLogicGraphBlock& b = Block(*tree);
        ASSERT_EQ(b.count, 1);
        const structLogicGraphCurve& curve = b.curve[0];
        ASSERT_EQ(curve.points, 101);
        for (int i = 0; i < 101; ++i) {
            EXPECT_EQ(curve.data[i].x, i);
            // The flag changes a single point: position 0 of law 0. Position 1 is already back on
            // the exponential.
            const bool zeroFirst = c.law == 0 && c.zero != 0 && i == 0;
            EXPECT_NEAR(curve.data[i].y, 100 * Law(c.law, i / 100.0, c.r, zeroFirst), 1e-9) << i;
        }
    }
}

TEST(TaperResponse, EndPointsAndTheJoinOfLaw2) {
    Tree law0(Taper(0, 60, 1));
    Draw(*law0, 5);
    EXPECT_EQ(Block(*law0).curve[0].data[0].y, 0.0);
    EXPECT_NEAR(Block(*law0).curve[0].data[100].y, 100.0, 1e-12);

    // Without the zero flag the bottom is 2^(-R/6.0206), about -R dB.
    Tree law0b(Taper(0, 60, 0));
    Draw(*law0b, 5);
    EXPECT_NEAR(Block(*law0b).curve[0].data[0].y, 0.1, 1e-5);

    // Law 2: linear to 15 then exponential; the two parts meet at position 15.
    Tree law2(Taper(2, 40, 0));
    Draw(*law2, 5);
    const structLogicGraphCurve& c = Block(*law2).curve[0];
    EXPECT_NEAR(c.data[15].y, 1.0, 1e-9); // 100 * 10^(-40/20)
    // The two parts use 10^(-R/20) and the rounded constant 6.0206, so they agree closely but not
    // exactly; hence the wider tolerance than for the point itself.
    const double exponentialAt15 = 100 * std::pow(2.0, -0.85 * 40 / (6.0206 * 0.85));
    EXPECT_NEAR(c.data[15].y, exponentialAt15, 1e-4);
    EXPECT_GT(c.data[16].y, c.data[15].y);
    // The step from 15 to 16 is about 0.056, so the bound would catch a jump at the join.
    EXPECT_LT(c.data[16].y - c.data[15].y, 0.2);
}

TEST(TaperResponse, HandlePoint) {
    Tree tree(Taper(0, 60, 0, true));
    Draw(*tree, 5);
    const structLogicGraphBlock& b = Block(*tree);
    ASSERT_EQ(b.count, 2);
    // The handle is plotted where its two arguments put it, not moved onto the curve, which is
    // only about 1.6 at position 40.
    ExpectCurve(b.curve[1], GRAPH_STYLE_HANDLES, {{40, 25}});
}

TEST(TaperResponse, MissingArgumentKeepsTheFlatCurve) {
    // Only the handle's y is missing, yet the law is not drawn either, and the handle argument in
    // the last slot adds no second curve.
    Tree tree(N("Taper", {Num(0), Num(60), Num(0), Num(40), nullptr, Num(1)}));
    Draw(*tree, 5);
    ASSERT_EQ(Block(*tree).count, 1);
    for (int i = 0; i < 101; ++i)
        ASSERT_EQ(Block(*tree).curve[0].data[i].y, 0.0);
}

// Law 1 at position 0 is the logarithm of 0; R = 0 and negative R make the threshold 0 or
// above 1. The curve stays finite throughout.
TEST(TaperResponse, DegenerateParametersStayFinite) {
    // An infinite R moves the trouble to the top: at position 100 the formulas multiply infinity
    // by 0, which is NaN. With 1e-300 the threshold of law 1 underflows to 0, so position 0
    // reaches the logarithm just as R = 0 does.
    for (double r : {0.0, -3.0, 1e-300, std::numeric_limits<double>::infinity()}) {
        for (int law : {0, 1, 2}) {
            Tree tree(Taper(law, r, 0));
            Draw(*tree, 5);
            const structLogicGraphCurve& c = Block(*tree).curve[0];
            for (int i = 0; i < c.points; ++i)
                ASSERT_TRUE(std::isfinite(c.data[i].y)) << "law " << law << " R " << r << " point " << i;
        }
    }
    // Finite alone would not fix the values, so R = 0 is pinned down: position 0 falls back to 0,
    // while later positions are at full scale.
    Tree law1(Taper(1, 0, 0));
    Draw(*law1, 5);
    EXPECT_EQ(Block(*law1).curve[0].data[0].y, 0.0);
    EXPECT_EQ(Block(*law1).curve[0].data[50].y, 100.0); // R = 0: 1 + 0 * log
}
