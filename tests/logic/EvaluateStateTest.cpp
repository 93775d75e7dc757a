// The state that evaluation leaves in the nodes: memories, counters, control positions,
// controller numbers and the arguments that some nodes write back.
#include "EvalTree.h"

#include <cmath>
#include <vector>

using namespace evaltest;

namespace {

TEST(EvaluateState, LastDelaysByOneEvaluation) {
    CNumber* source = Num(3);
    Tree last(N("Last", {source}));
    const double inputs[] = {3, 3, 4, 4};
    const double values[] = {0, 3, 3, 4};
    const char* const texts[] = {"", "3", "3", "4"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        source->m_Value = inputs[i];
        double value = -1;
        EXPECT_EQ(Eval(*last, &value), texts[i]);
        EXPECT_EQ(value, values[i]);
    }
}

TEST(EvaluateState, LastKeepsTheStringOfItsArgument) {
    Tree last(N("Last", {Lit("on")}));
    Eval(*last);
    double value = -1;
    EXPECT_EQ(Eval(*last, &value), "on");
    EXPECT_EQ(value, 0.0);
}

struct CounterStep {
    double trigger, reset;
    double count;
};

TEST(EvaluateState, CounterCountsRisingEdgesAndResetWins) {
    CNumber* trigger = Num(0);
    CNumber* reset = Num(0);
    Tree counter(N("Counter", {trigger, Num(1), reset, Num(10)}));
    const std::vector<CounterStep> steps = {
        {0, 0, 0},  {1, 0, 1},  {1, 0, 1},   {0, 0, 1}, {1, 0, 2}, // edges only
        {0, 0, 2},  {1, 1, 10},                                    // reset beats a rising edge
        {1, 0, 10}, {0, 0, 10}, {-3, 0, 11},                       // any non-zero value triggers
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        trigger->m_Value = steps[i].trigger;
        reset->m_Value = steps[i].reset;
        double value = -1;
        Eval(*counter, &value);
        EXPECT_EQ(value, steps[i].count);
    }
    EXPECT_EQ(As<CLogicCounter>(counter.get())->m_PrevTrigger, -3.0);
}

// Position p is what the binding operations store in m_LastValue.
double ControlAt(CLogic& control, double position) {
    if (auto* c = dynamic_cast<CLinearControl*>(&control)) c->m_LastValue = position;
    if (auto* c = dynamic_cast<CLogControl*>(&control)) c->m_LastValue = position;
    if (auto* c = dynamic_cast<CLinearControlStereo*>(&control)) c->m_LastValue = position;
    if (auto* c = dynamic_cast<CLogControlStereo*>(&control)) c->m_LastValue = position;
    double value = 0;
    Eval(control, &value);
    return value;
}

TEST(EvaluateControls, LinearLawAndExactCentre) {
    Tree control(N("LinearControl", {Num(1), Num(-10), Num(10)}));
    EXPECT_EQ(ControlAt(*control, 32768), 0.0);
    EXPECT_EQ(ControlAt(*control, 65535), 10.0);
    EXPECT_EQ(ControlAt(*control, 0), -10.0);
    EXPECT_DOUBLE_EQ(ControlAt(*control, 32767), 32767 * 20.0 / 65535 - 10);
    EXPECT_EQ(As<CLinearControl>(control.get())->m_Position, 32767 * 20.0 / 65535 - 10);
    // The empty position range became the full scale and was written back.
    EXPECT_EQ(control->m_ArgValue[3], 0.0);
    EXPECT_EQ(control->m_ArgValue[4], 65535.0);
}

TEST(EvaluateControls, CentreRuleNeedsTheWholeSymmetricCase) {
    // Not symmetric: the formula's value, a little off zero.
    Tree lopsided(N("LinearControl", {Num(1), Num(-9), Num(10)}));
    EXPECT_DOUBLE_EQ(ControlAt(*lopsided, 32768), 32768 * 19.0 / 65535 - 9);
    // Symmetric but with its own position range: the formula again.
    Tree ranged(N("LinearControl", {Num(1), Num(-10), Num(10), Num(0), Num(65534)}));
    EXPECT_DOUBLE_EQ(ControlAt(*ranged, 32768), 32768 * 20.0 / 65534 - 10);
    // A position range maps onto minimum..maximum.
    Tree narrow(N("LinearControl", {Num(1), Num(0), Num(100), Num(1000), Num(2000)}));
    EXPECT_EQ(ControlAt(*narrow, 1500), 50.0);
}

TEST(EvaluateControls, LogLaw) {
    Tree control(N("LogControl", {Num(1), Num(20), Num(20000), Num(100), Num(200)}));
    EXPECT_NEAR(ControlAt(*control, 0), 20.0, 1e-9);
    EXPECT_NEAR(ControlAt(*control, 65535), 20000.0, 1e-9);
    EXPECT_NEAR(ControlAt(*control, 32767.5), 632.456, 1e-3);
    // The position range takes no part in the law.
    EXPECT_NEAR(ControlAt(*control, 150), 20 * std::pow(1000.0, 150 / 65535.0), 1e-9);
    // A zero bound stands for 10^-3.65.
    Tree fromZero(N("LogControl", {Num(1), Num(0), Num(1)}));
    EXPECT_NEAR(ControlAt(*fromZero, 0), std::pow(10.0, -3.65), 1e-12);
    EXPECT_NEAR(ControlAt(*fromZero, 65535), 1.0, 1e-12);
}

TEST(EvaluateControls, LogLawWithNegativeBoundIsNaNNotACrash) {
    Tree control(N("LogControl", {Num(1), Num(-20), Num(20000)}));
    EXPECT_TRUE(std::isnan(ControlAt(*control, 1000)));
    EXPECT_EQ(Eval(*control), "nan");
}

TEST(EvaluateControls, InitialPositionIsTakenOnce) {
    CNumber* initial = Num(1000);
    Tree control(N("LinearControl", {Num(1), Num(0), Num(65535), nullptr, nullptr, initial}));
    auto* linear = As<CLinearControl>(control.get());
    double value = 0;
    Eval(*control, &value);
    EXPECT_EQ(linear->m_LastValue, 1000.0);
    EXPECT_EQ(value, 1000.0);
    initial->m_Value = 2000;
    Eval(*control, &value);
    EXPECT_EQ(value, 1000.0);

    Tree stereo(
        N("LinearControlStereo", {Num(0), Num(1), Num(2), Num(0), Num(65535), nullptr, nullptr, Num(1000)}));
    Eval(*stereo, &value);
    EXPECT_EQ(As<CLinearControlStereo>(stereo.get())->m_LastValue, 1000.0);
    EXPECT_EQ(value, 1000.0);

    Tree noInitial(N("LogControl", {Num(1), Num(20), Num(20000)}));
    Eval(*noInitial);
    EXPECT_EQ(As<CLogControl>(noInitial.get())->m_LastValue, 0.0);
}

TEST(EvaluateControls, ControllerNumbers) {
    CNumber* number = Num(12.9);
    Tree linear(N("LinearControl", {number, Num(0), Num(1)}));
    auto* l = As<CLinearControl>(linear.get());
    Eval(*linear);
    EXPECT_EQ(l->m_Controller, 12);
    number->m_Value = -5;
    Eval(*linear);
    EXPECT_EQ(l->m_Controller, 0);
    number->m_Value = 1e12;
    Eval(*linear);
    EXPECT_EQ(l->m_Controller, 10000);

    CNumber* logNumber = Num(40);
    Tree log(N("LogControl", {logNumber, Num(1), Num(10)}));
    auto* g = As<CLogControl>(log.get());
    Eval(*log);
    EXPECT_EQ(g->m_Controller, 40);
    logNumber->m_Value = -1; // keeps the number it had
    Eval(*log);
    EXPECT_EQ(g->m_Controller, 40);
    logNumber->m_Value = 20000;
    Eval(*log);
    EXPECT_EQ(g->m_Controller, 10000);

    // The stereo classes take both numbers unlimited.
    Tree stereo(N("LogControlStereo", {Num(0), Num(20000), Num(-3), Num(1), Num(10)}));
    auto* s = As<CLogControlStereo>(stereo.get());
    Eval(*stereo);
    EXPECT_EQ(s->m_Controller, 20000);
    EXPECT_EQ(s->m_Controller2, -3);
    Tree stereoLinear(N("LinearControlStereo", {Num(0), Num(7.7), Num(8), Num(1), Num(10)}));
    Eval(*stereoLinear);
    EXPECT_EQ(As<CLinearControlStereo>(stereoLinear.get())->m_Controller, 7);
    EXPECT_EQ(As<CLinearControlStereo>(stereoLinear.get())->m_Controller2, 8);
}

TEST(EvaluateBindings, InputTakesItsInitialValueOnce) {
    CNumber* initial = Num(100);
    Tree input(N("Input", {Num(20000.7), initial}));
    auto* in = As<CLogicInput>(input.get());
    double value = 0;
    Eval(*input, &value);
    EXPECT_EQ(value, 100.0);
    EXPECT_EQ(in->m_Controller, 20000); // truncated, not limited
    initial->m_Value = 5;
    in->m_LastValue = 777; // a value received from the unit
    Eval(*input, &value);
    EXPECT_EQ(value, 777.0);

    Tree negative(N("InputNO", {Num(-4.5)}));
    Eval(*negative);
    EXPECT_EQ(As<CLogicInput>(negative.get())->m_Controller, -4);
}

TEST(EvaluateBindings, SendKeepsItsNumberForNegativeControllers) {
    CNumber* controller = Num(12000);
    CNumber* value = Num(3.5);
    Tree send(N("Send", {controller, value}));
    auto* s = As<CLogicSend>(send.get());
    Eval(*send);
    EXPECT_EQ(s->m_Controller, 10000);
    EXPECT_EQ(s->m_LastValue, 3.5);
    controller->m_Value = 5;
    Eval(*send);
    EXPECT_EQ(s->m_Controller, 5);
    controller->m_Value = -1;
    value->m_Value = 9;
    Eval(*send);
    EXPECT_EQ(s->m_Controller, 5);
    EXPECT_EQ(s->m_LastValue, 9.0);

    Tree stereo(N("SendStereo", {nullptr, Num(20001), Num(-2), Num(4)}));
    auto* st = As<CLogicSendStereo>(stereo.get());
    double result = 0;
    Eval(*stereo, &result);
    EXPECT_EQ(result, 4.0);
    EXPECT_EQ(st->m_Controller, 20001);
    EXPECT_EQ(st->m_Controller2, -2);
    EXPECT_EQ(st->m_LastValue, 4.0);
}

TEST(EvaluateBindings, OutputShowsTheStoredValue) {
    Tree output(N("Output"));
    auto* o = As<CLogicOutput>(output.get());
    o->m_OutputValue = 1234.9;
    double value = 0;
    EXPECT_EQ(Eval(*output, &value), "1234");
    EXPECT_EQ(value, 1234.0);
    o->m_OutputValue = std::nan("");
    EXPECT_EQ(Eval(*output, &value), "0");
}

TEST(EvaluateBindings, ControllerScanReplacesTheNumber) {
    CLiteral* text = Lit("in 7");
    Tree controller(N("Controller", {text, Lit("in %d")}));
    auto* c = As<CLogicController>(controller.get());
    Eval(*controller);
    EXPECT_EQ(c->m_Controller, 7);
    text->m_Value = "out 7"; // no longer names a controller: unbound
    EXPECT_EQ(Eval(*controller), "-1");
    EXPECT_EQ(c->m_Controller, -1);

    // Without a pattern the number set from outside stays.
    Tree fixed(N("Controller", {Lit("in 3")}));
    As<CLogicController>(fixed.get())->m_Controller = 42;
    EXPECT_EQ(Eval(*fixed), "42");
}

TEST(EvaluateWriteBack, RangeAndSelectInStoreTheirDefaults) {
    Tree range(N("Range", {Num(10), Num(7), Num(7), Num(0), Num(100)}));
    double value = 0;
    Eval(*range, &value);
    EXPECT_EQ(range->m_ArgValue[1], 0.0);
    EXPECT_EQ(range->m_ArgValue[2], 65535.0);
    EXPECT_EQ(value, 100.0 * 10 / 65535);

    Tree select(N("SelectIn", {Num(70000), Num(4)}));
    Eval(*select, &value);
    EXPECT_EQ(select->m_ArgValue[0], 65535.0);
    EXPECT_EQ(value, 4.0);
    Tree below(N("SelectIn", {Num(-70000), Num(4)}));
    Eval(*below, &value);
    EXPECT_EQ(below->m_ArgValue[0], 0.0);
    EXPECT_EQ(value, 1.0);
}

// Links are set here as the binding operations would set them.
class CombinerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mask = Num(7);
        a = Num(0);
        b = Num(2);
        tree.reset(N("Combiner", {mask, a, b, Num(500), Num(600)}));
        combiner = As<CLogicCombiner>(tree.get());
    }
    void Link(int w, unsigned short state, unsigned short end0, unsigned short end1) {
        combiner->m_LinkState[w] = state;
        combiner->m_LinkAreas[2 * w] = end0;
        combiner->m_LinkAreas[2 * w + 1] = end1;
    }
    double Joined(double areaA, double areaB) {
        a->m_Value = areaA;
        b->m_Value = areaB;
        double value = -1;
        Eval(*tree, &value);
        return value;
    }
    CNumber *mask, *a, *b;
    Tree tree;
    CLogicCombiner* combiner = nullptr;
};

TEST_F(CombinerTest, CountsAndControllers) {
    EXPECT_EQ(Joined(0, 0), 65535.0);
    EXPECT_EQ(combiner->m_LinkCount, 28);
    EXPECT_EQ(combiner->m_AreaCount, 8);
    EXPECT_EQ(combiner->m_LinkController, 500);
    EXPECT_EQ(combiner->m_AreaController, 600);
    EXPECT_EQ(combiner->m_Result, 65535.0);
    As<CNumber>(combiner->m_Arg[3])->m_Value = 20000;
    As<CNumber>(combiner->m_Arg[4])->m_Value = -5.6;
    Joined(0, 0);
    EXPECT_EQ(combiner->m_LinkController, 9972);
    EXPECT_EQ(combiner->m_AreaController, 0);
    As<CNumber>(combiner->m_Arg[4])->m_Value = 9999.4;
    Joined(0, 0);
    EXPECT_EQ(combiner->m_AreaController, 9944);
}

TEST_F(CombinerTest, JoinsThroughChainsOfOpenLinks) {
    EXPECT_EQ(Joined(0, 1), 0.0);
    Link(0, 40000, 0, 1);
    Link(1, 65535, 2, 1); // either end may hold the area
    EXPECT_EQ(Joined(0, 2), 65535.0);
    EXPECT_EQ(Joined(2, 0), 65535.0);
    EXPECT_EQ(Joined(1.4, 2), 65535.0); // areas are rounded
    mask->m_Value = 5;                  // area 1 takes no part: the chain is broken
    EXPECT_EQ(Joined(0, 2), 0.0);
    EXPECT_EQ(Joined(1, 1), 0.0);
}

TEST_F(CombinerTest, OpenFromHalfScale) {
    Link(0, 32727, 0, 1);
    EXPECT_EQ(Joined(0, 1), 0.0);
    Link(0, 32728, 0, 1);
    EXPECT_EQ(Joined(0, 1), 65535.0);
}

// Areas, the mask and the controller numbers are rounded (halves up), never truncated: with no
// link open, an area is joined only to itself, so each case tells which area a fraction named.
TEST_F(CombinerTest, FractionalArgumentsAreRounded) {
    EXPECT_EQ(Joined(0.6, 1), 65535.0);
    EXPECT_EQ(Joined(0.5, 1), 65535.0);
    EXPECT_EQ(Joined(0.4, 1), 0.0);
    EXPECT_EQ(Joined(2, 1.5), 65535.0);
    EXPECT_EQ(Joined(1, 1.4), 65535.0);
    mask->m_Value = 6.5; // 7: area 0 takes part
    EXPECT_EQ(Joined(0, 0), 65535.0);
    mask->m_Value = 6.4; // 6: it does not
    EXPECT_EQ(Joined(0, 0), 0.0);
    As<CNumber>(combiner->m_Arg[3])->m_Value = 499.5;
    As<CNumber>(combiner->m_Arg[4])->m_Value = 599.6;
    Joined(0, 0);
    EXPECT_EQ(combiner->m_LinkController, 500);
    EXPECT_EQ(combiner->m_AreaController, 600);
}

TEST_F(CombinerTest, StrayAreaNumbersAndValuesAreHarmless) {
    Link(0, 65535, 0, 300); // an end outside 0..7 joins nothing
    Link(1, 65535, 300, 2);
    EXPECT_EQ(Joined(0, 2), 0.0);
    mask->m_Value = std::nan("");
    EXPECT_EQ(Joined(0, 0), 0.0);
    mask->m_Value = 255; // every area
    for (int w = 0; w < 7; ++w)
        Link(w, 65535, static_cast<unsigned short>(w), static_cast<unsigned short>(w + 1));
    EXPECT_EQ(Joined(0, 7), 65535.0);
    EXPECT_EQ(Joined(1e300, 7), 0.0);
    EXPECT_EQ(Joined(7, -1e300), 0.0);
}

} // namespace
