// What every filter and equaliser node's graph has in common: the curves it appends, their
// labels, colours and handle points, a flat curve when parameters are missing, and finite
// curves whatever its arguments are.
#include "FilterNodeTest.h"

#include <tesmar/logic/draw/detail/GraphBuilder.h>

#include <string>
#include <vector>

using namespace filternodes;
using namespace tesmar::response;
using namespace tesmar::logic::draw;

namespace {

constexpr COLORREF kRed = Opaque(RGB(200, 10, 20));
constexpr COLORREF kBlue = Opaque(RGB(5, 6, 250));
const std::string kRedHandle = "Color(200,10,20)";
const std::string kBlueHandle = "Color(5,6,250)";

struct HandleCase {
    std::string text;
    const char* label;
    double x, y;
};

// Every class with a handle, with a handle node and (where the class has one) a label.
std::vector<HandleCase> HandleCases() {
    const std::string h = kRedHandle;
    return {
        {"Parametric(1000,6,2," + h + ",\"Mid\")", "Mid", 1000, 6},
        {"ParametricFF(2000,-3,1," + h + ",\"Air\")", "Air", 2000, -3},
        {"FlexEQ(3,500,4,1," + h + ",\"Flex\")", "Flex", 500, 4},
        {"Highpass1(80,-2,1,3,0," + h + ",\"HP\")", "HP", 80, -2},
        {"Highpass(80,-2,1,24,0," + h + ")", "", 80, -2},
        {"Lowpass1(5000,1.5,1,1,1," + h + ",\"LP\")", "LP", 5000, 1.5},
        {"Lowpass(5000,1.5,1,12,1," + h + ",\"LP2\")", "LP2", 5000, 1.5},
        {"Rumble(30," + h + ",\"Rumble\")", "Rumble", 30, 0},
        {"LowShelf(100,5," + h + ",\"Low\")", "Low", 100, 5},
        {"HighShelf(8000,-4," + h + ",\"High\")", "High", 8000, -4},
        {"CDHorn(3000,8," + h + ",\"Horn\")", "Horn", 3000, 8},
        {"LowShelf1(150,3,1," + h + ",\"L1\")", "L1", 150, 3},
        {"HighShelf1(6000,-6,0.5," + h + ",\"H1\")", "H1", 6000, -6},
        {"Allpass(700,9,1,1," + h + ",\"Phase\")", "Phase", 700, 0},
        // Labels are cut to 15 characters.
        {"Parametric(100,1,1," + h + ",\"A label of many letters\")", "A label of many", 100, 1},
    };
}

} // namespace

TEST(FilterFrame, OneHandleCurveAfterTheBaseCurve) {
    for (const HandleCase& c : HandleCases()) {
        Tree tree = Drawn(c.text);
        const structLogicGraphBlock& b = Block(*tree);
        ASSERT_EQ(b.count, 2) << c.text;
        EXPECT_EQ(b.curve[0].style, GRAPH_STYLE_CURVE) << c.text;
        EXPECT_EQ(b.curve[0].points, kResponseGridPoints) << c.text;
        EXPECT_EQ(b.curve[0].color, kRed) << c.text;
        EXPECT_EQ(Label(b.curve[0]), "") << c.text;
        const structLogicGraphCurve& h = b.curve[1];
        EXPECT_EQ(h.style, GRAPH_STYLE_HANDLES) << c.text;
        EXPECT_EQ(h.color, kRed) << c.text;
        EXPECT_EQ(h.stride, 16) << c.text;
        EXPECT_EQ(Label(h), c.label) << c.text;
        ASSERT_EQ(h.points, 1) << c.text;
        EXPECT_EQ(h.data[0].x, c.x) << c.text;
        EXPECT_EQ(h.data[0].y, c.y) << c.text;
    }
}

// Without a handle node there is only the curve; the shelf's fourth slot alone (a label
// without a handle) adds nothing.
TEST(FilterFrame, NoHandleNodeNoHandleCurve) {
    for (const char* text :
         {"Parametric(1000,6,2)", "FlexEQ(0,500,4,1)", "Highpass1(80,0,1,3,0)", "Lowpass(5000,0,1,12,0)",
          "Rumble(30)", "CDHorn(3000,8)", "HighShelf1(6000,-6,0.5)", "Allpass(700,0,1,1)",
          "ProgBandpass1(0,100,1,1,0,5000,1,1,0)", "GraphicEQ(2,1,3,4)", "SmallSpeakerEQ(0)",
          "SmallSpeakerEQ(0,Color(1,2,3),\"x\")"}) {
        Tree tree = Drawn(text);
        EXPECT_EQ(Block(*tree).count, 1) << text;
    }
}

// The band-pass has a handle per part, each in its own handle node's colour, with the labels
// of slots 11 and 12; both handles sit at the gain, one at each corner.
TEST(FilterFrame, BandpassHasAHandlePerPart) {
    for (const char* keyword : {"ProgBandpass1", "ProgBandpass"}) {
        const bool db = std::string(keyword) == "ProgBandpass";
        const std::string slopes = db ? "12" : "1";
        Tree tree = Drawn(std::string(keyword) + "(-4,90,1," + slopes + ",0,9000,1," + slopes + ",2," +
                          kRedHandle + "," + kBlueHandle + ",\"low end\",\"high end\")");
        const structLogicGraphBlock& b = Block(*tree);
        ASSERT_EQ(b.count, 3) << keyword;
        const struct {
            COLORREF color;
            const char* label;
            double x;
        } expected[] = {{kRed, "low end", 90}, {kBlue, "high end", 9000}};
        for (int k = 0; k < 2; ++k) {
            const structLogicGraphCurve& h = b.curve[1 + k];
            EXPECT_EQ(h.style, GRAPH_STYLE_HANDLES);
            EXPECT_EQ(h.color, expected[k].color) << keyword << " " << k;
            EXPECT_EQ(Label(h), expected[k].label) << keyword << " " << k;
            ASSERT_EQ(h.points, 1);
            EXPECT_EQ(h.data[0].x, expected[k].x) << keyword << " " << k;
            EXPECT_EQ(h.data[0].y, -4.0) << keyword << " " << k;
        }
    }
    // Only the second handle: it is the only handle curve and keeps its own colour and label.
    Tree tree(N("ProgBandpass1", {Num(2), Num(90), Num(1), Num(1), Num(0), Num(9000), Num(1), Num(1), Num(0),
                                  nullptr, Parse(kBlueHandle).release(), Lit("a"), Lit("b")}));
    Draw(*tree);
    ASSERT_EQ(Block(*tree).count, 2);
    EXPECT_EQ(Block(*tree).curve[1].color, kBlue);
    EXPECT_EQ(Label(Block(*tree).curve[1]), "b");
    EXPECT_EQ(Block(*tree).curve[1].data[0].x, 9000);
}

// Filter graphs combine like any other: an Add of two equalisers sums their curves and keeps
// both handles in argument order.
TEST(FilterFrame, AddOfTwoEqualisersSumsCurvesAndKeepsBothHandles) {
    Tree sum = Drawn("Add(Parametric(100,6,1," + kRedHandle + ",\"a\"),HighShelf(4000,-3," + kBlueHandle +
                     ",\"b\"))");
    Tree low = Drawn("Parametric(100,6,1)");
    Tree high = Drawn("HighShelf(4000,-3)");
    ExpectCurve(
        *sum, [&](int i) { return Y(*low, i) + Y(*high, i); }, 1e-12);
    ASSERT_EQ(Block(*sum).count, 3);
    EXPECT_EQ(Label(Block(*sum).curve[1]), "a");
    EXPECT_EQ(Label(Block(*sum).curve[2]), "b");
    EXPECT_EQ(Block(*sum).curve[2].data[0].x, 4000);
}

// A node that lacks a required parameter keeps its flat curve; its handle curve is still
// appended and keeps the point it was allocated with.
TEST(FilterFrame, MissingParametersDrawFlatAndLeaveTheHandleAtTheOrigin) {
    const struct {
        const char* keyword;
        std::vector<double> params; // NaN marks an empty slot
        int handleSlot;
    } cases[] = {
        {"Parametric", {1000, 6, NAN}, 3},
        {"ParametricFF", {NAN, 6, 1}, 3},
        {"FlexEQ", {0, 1000, 6, NAN}, 4},
        {"Highpass1", {100, 0, 1, 3, NAN}, 5},
        {"Highpass", {100, 0, NAN, 24, 0}, 5},
        {"Lowpass1", {NAN, 0, 1, 3, 0}, 5},
        {"Lowpass", {1000, 0, 1, NAN, 0}, 5},
        {"Rumble", {NAN}, 1},
        {"LowShelf", {1000, NAN}, 2},
        {"HighShelf", {NAN, 6}, 2},
        {"CDHorn", {1000, NAN}, 2},
        {"LowShelf1", {1000, 6, NAN}, 3},
        {"HighShelf1", {NAN, 6, 1}, 3},
        {"Allpass", {1000, 0, 1, NAN}, 4},
        {"ProgBandpass1", {NAN, 100, 1, 3, 0, 5000, 1, 3, 0}, 9},
    };
    for (const auto& c : cases) {
        Tree tree(N(c.keyword));
        for (int k = 0; k < static_cast<int>(c.params.size()); ++k)
            if (!std::isnan(c.params[k])) tree->SetArg(k, Num(c.params[k]));
        tree->SetArg(c.handleSlot, Parse(kRedHandle).release());
        Draw(*tree);
        ExpectFlatCurve(*tree, c.keyword);
        ASSERT_EQ(Block(*tree).count, 2) << c.keyword;
        EXPECT_EQ(Block(*tree).curve[1].data[0].x, 0.0) << c.keyword;
        EXPECT_EQ(Block(*tree).curve[1].data[0].y, 0.0) << c.keyword;
    }
}

// Other response types: no base curve under type 4 (only the handle), and a taper-type graph
// of 101 points drawn over the first 101 grid frequencies, never past its point array.
TEST(FilterFrame, OtherResponseTypes) {
    for (const char* text :
         {"Parametric(1000,6,2,Color(1,2,3),\"p\")", "GraphicEQ(10,1,1,2,3,4,5,6,7,8,9,10,0)",
          "ParametricFF(1000,6,2,Color(1,2,3))", "SmallSpeakerEQ(1)"}) {
        Tree tree = Parse(text);
        Draw(*tree, 4);
        for (int e = 0; e < Block(*tree).count; ++e)
            EXPECT_EQ(Block(*tree).curve[e].style, GRAPH_STYLE_HANDLES) << text;
        Draw(*tree, 5);
        ASSERT_GE(Block(*tree).count, 1) << text;
        EXPECT_EQ(Block(*tree).curve[0].points, 101) << text;
        ExpectFiniteTree(*tree, text);
        Draw(*tree, 3);
        EXPECT_EQ(Block(*tree).curve[0].points, kResponseGridPoints) << text;
    }
}

// Whatever the argument values (NaN, infinities, huge, zero, negative, at and past the
// Nyquist frequency), every class draws finite curves. Each parameter slot gets each value
// in turn with the others at ordinary settings, then all slots get it at once.
TEST(FilterFrame, AnyArgumentValuesGiveFiniteCurves) {
    const struct {
        const char* keyword;
        std::vector<std::string> params;
    } classes[] = {
        {"Parametric", {"1000", "6", "2"}},
        {"ParametricFF", {"1000", "6", "2"}},
        {"FlexEQ", {"0", "1000", "6", "2"}},
        {"FlexEQ", {"3", "1000", "6", "2"}},
        {"FlexEQ", {"4", "1000", "6", "2"}},
        {"FlexEQ", {"5", "1000", "6", "2"}},
        {"FlexEQ", {"8", "1000", "6", "2"}},
        {"FlexEQ", {"10", "1000", "6", "2"}},
        {"Highpass1", {"100", "0", "1", "3", "1"}},
        {"Highpass", {"100", "0", "1", "24", "2"}},
        {"Lowpass1", {"1000", "0", "1", "3", "1"}},
        {"Lowpass", {"1000", "0", "1", "24", "0"}},
        {"ProgBandpass1", {"0", "100", "1", "3", "0", "5000", "1", "3", "1"}},
        {"ProgBandpass", {"0", "100", "1", "24", "2", "5000", "1", "24", "0"}},
        {"Rumble", {"30"}},
        {"LowShelf", {"1000", "6"}},
        {"HighShelf", {"1000", "6"}},
        {"CDHorn", {"1000", "16"}},
        {"LowShelf1", {"1000", "6", "1"}},
        {"HighShelf1", {"1000", "6", "1"}},
        {"Allpass", {"1000", "0", "1", "1"}},
        {"Allpass", {"1000", "0", "1", "0"}},
        {"GraphicEQ", {"10", "1", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"SmallSpeakerEQ", {"1"}},
    };
    const char* values[] = {"Ln(-1)",
                            "Power(10,400)",
                            "ChangeSign(Power(10,400))",
                            "Power(10,300)",
                            "ChangeSign(Power(10,300))",
                            "0",
                            "-1",
                            "0.00001",
                            "24000",
                            "30000",
                            "-30000",
                            "47999"};
    for (const auto& cls : classes) {
        const int n = static_cast<int>(cls.params.size());
        for (const char* v : values) {
            for (int slot = -1; slot < n; ++slot) {
                std::string text = std::string(cls.keyword) + "(";
                for (int k = 0; k < n; ++k)
                    text += (k ? "," : "") + (slot == k || slot < 0 ? std::string(v) : cls.params[k]);
                text += ",Color(1,2,3))";
                Tree tree = Drawn(text);
                ASSERT_GE(Block(*tree).count, 1) << text;
                ExpectFiniteTree(*tree, text);
            }
        }
    }
}

// When memory runs out part-way the node keeps what it could build and never writes
// through a curve it does not have.
TEST(FilterFrame, AllocationFailureAnywhereLeavesASaneGraph) {
    for (const char* text : {"Parametric(1000,6,2,Color(1,2,3),\"p\")",
                             "ProgBandpass1(0,100,1,3,0,5000,1,3,0,"
                             "Color(1,2,3),Color(4,5,6))",
                             "GraphicEQ(3,1,1,2,3,Color(1,2,3))"}) {
        Tree tree = Parse(text);
        tree->Evaluate();
        for (int budget = 0; budget < 12; ++budget) {
            SetGraphAllocationBudget(budget);
            tree->CalculateResponse();
            SetGraphAllocationBudget(-1);
            const structLogicGraphBlock* b = tree->GetResponse();
            for (int e = 0; b && e < b->count; ++e)
                EXPECT_NE(b->curve[e].data, nullptr) << text << " budget " << budget;
        }
    }
}
