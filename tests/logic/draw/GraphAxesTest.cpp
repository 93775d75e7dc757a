// Axes of a graph, and the numbers handle curves are dragged by, checked against what inverse
// evaluation answers for each handle curve of a combined graph.
#include "ResponseTree.h"

#include <tesmar/logic/GraphAxes.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace resptest;
using tesmar::logic::AxesOf;
using tesmar::logic::DragCurveIndex;

namespace {

CLogic* Allpass() { return N("Allpass", {Num(1000), Num(0), Num(1), Num(1)}); }
CLogic* Peak() { return N("Parametric", {Num(1000), Num(6), Num(2)}); }

std::string Y(CLogic* node, int type = 3) {
    std::unique_ptr<CLogic> tree(node);
    Draw(*tree, type);
    return AxesOf(*tree).y.column;
}

} // namespace

TEST(GraphAxes, FollowTheResponseTypeAndPhaseGraphs) {
    EXPECT_EQ(Y(Peak()), "gain_db");
    EXPECT_EQ(Y(Allpass()), "phase_deg");
    EXPECT_EQ(Y(N("Add", {Allpass(), Allpass(), Num(10)})), "phase_deg"); // phases of a chain add
    EXPECT_EQ(Y(N("Add", {Allpass(), Peak()})), "gain_db");
    EXPECT_EQ(Y(N("Add", {Num(1), Num(2)})), "gain_db");
    EXPECT_EQ(Y(N("IfElse", {Num(1), Allpass(), Peak()})), "phase_deg"); // the chosen branch
    EXPECT_EQ(Y(N("IfElse", {Num(0), Allpass(), Peak()})), "gain_db");
    EXPECT_EQ(Y(N("Dynamics", {Num(0), Num(-20), Num(4)}), 4), "output_db");
    EXPECT_EQ(Y(N("Taper", {Num(0), Num(60), Num(1), Num(50), Num(3)}), 5), "output_percent");

    std::unique_ptr<CLogic> peak(Peak());
    Draw(*peak);
    EXPECT_STREQ(AxesOf(*peak).x.column, "frequency_hz");
    EXPECT_TRUE(AxesOf(*peak).x.logarithmic);
    EXPECT_EQ(AxesOf(*peak).x.low, 15.0);
    EXPECT_EQ(AxesOf(*peak).x.high, 24000.0);
}

TEST(GraphAxes, DragCurveIndexIsWhatInverseEvaluationAnswersTo) {
    // Three handle curves after the sum: one of the band, two of the band-pass.
    std::unique_ptr<CLogic> tree(
        N("Add", {N("Parametric", {N("LogControl", {Num(1), Num(20), Num(20000)}), Num(0), Num(1), Num(1)}),
                  N("ProgBandpass1", {Num(0), N("LogControl", {Num(2), Num(20), Num(20000)}), Num(1), Num(3),
                                      Num(2), N("LogControl", {Num(3), Num(20), Num(20000)}), Num(1), Num(3),
                                      Num(2), Num(1), Num(1)})}));
    Draw(*tree);
    const structLogicGraphBlock& block = Block(*tree);
    ASSERT_EQ(block.count, 4);
    EXPECT_EQ(DragCurveIndex(block, 0), -1); // the sum is no handle curve
    for (int c = 1; c < block.count; ++c) {
        const int drag = DragCurveIndex(block, c);
        ASSERT_EQ(drag, c - 1);
        int controller = -1, value = -1;
        ASSERT_EQ(tree->Devaluate(drag, 0, 0, 1000.0, controller, value, 1), 1) << "curve " << c;
        EXPECT_EQ(controller, c); // LogControl c feeds the c-th handle
    }
    EXPECT_EQ(DragCurveIndex(block, 4), -1);
    EXPECT_EQ(DragCurveIndex(block, -1), -1);

    std::unique_ptr<CLogic> dynamics(N("Dynamics", {Num(0), Num(-20), Num(4), Num(1)}));
    Draw(*dynamics, 4);
    EXPECT_EQ(DragCurveIndex(Block(*dynamics), 0), -1); // the transfer curve
    EXPECT_EQ(DragCurveIndex(Block(*dynamics), 1), 0);
}
