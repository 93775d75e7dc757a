#include "ResponseTree.h"

#include <tesmar/logic/FIRTable.h>
#include <tesmar/logic/detail/FIRTableList.h>
#include <tesmar/response/detail/ResponseGrid.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using namespace resptest;
using namespace tesmar::logic;
using namespace tesmar::response;

namespace {

// The table list and its counter are process-wide: every test starts and ends with none.
class FIRTables : public testing::Test {
protected:
    void SetUp() override { CLogic::ClearFIRTables(); }
    void TearDown() override { CLogic::ClearFIRTables(); }
};

std::vector<float> Ramp(int n, float scale) {
    std::vector<float> c(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        c[static_cast<std::size_t>(i)] = scale * static_cast<float>(i + 1);
    return c;
}

// A FIR node reports a change (1) when the counter moved since it last looked.
int Changed(CLogicFIR& node) {
    int matches = 0;
    return node.MatchController(12345, 0, matches);
}

} // namespace

TEST_F(FIRTables, DownloadChecksItsArguments) {
    std::vector<float> c = Ramp(1025, 0.001f);
    const struct {
        int index, taps;
        bool coefs;
        int result;
    } cases[] = {
        {3, 1024, true, 1}, {0, 1, true, 1},  {15, 7, true, 1}, {3, 0, true, 0},  {3, 1025, true, 0},
        {-1, 8, true, 0},   {16, 8, true, 0}, {3, 8, false, 0}, {3, -5, true, 0},
    };
    for (const auto& k : cases) {
        const int before = GetFIRTableChangeCount();
        EXPECT_EQ(CLogic::DownloadFIRTable(k.index, k.taps, k.coefs ? c.data() : nullptr), k.result)
            << k.index << " " << k.taps;
        EXPECT_EQ(GetFIRTableChangeCount(), before + k.result);
    }
    EXPECT_EQ(FindFIRTaps(3), 1024);
    EXPECT_EQ(FindFIRCoefs(3)[1023], c[1023]);
    EXPECT_EQ(FindFIRTaps(15), 7);
    EXPECT_EQ(FIRTableList().GetCount(), 3);
}

TEST_F(FIRTables, ADownloadedTableIsNamedFIRAndCopied) {
    std::vector<float> c = {0.5f, -0.25f, 0.125f};
    ASSERT_EQ(CLogic::DownloadFIRTable(4, 3, c.data()), 1);
    c[0] = 9; // the table holds its own copy
    auto* table = dynamic_cast<CLogicFIRTable*>(FIRTableList().GetTail());
    ASSERT_NE(table, nullptr);
    CStringW name;
    EXPECT_EQ(table->GetName(name)->ToUtf8(), "FIR");
    EXPECT_EQ(table->GetIndex(), 4);
    EXPECT_EQ(table->GetTaps(), 3);
    EXPECT_EQ(FindFIRCoefs(4), table->GetCoefs());
    EXPECT_EQ(FindFIRCoefs(4)[0], 0.5f);
    EXPECT_EQ(FindFIRCoefs(4)[2], 0.125f);
}

// The first table of an index wins until the tables are cleared.
TEST_F(FIRTables, AnOlderTableOfTheSameIndexIsKept) {
    std::vector<float> a = {1, 2}, b = {3, 4, 5};
    ASSERT_EQ(CLogic::DownloadFIRTable(2, 2, a.data()), 1);
    ASSERT_EQ(CLogic::DownloadFIRTable(2, 3, b.data()), 1);
    EXPECT_EQ(FindFIRCoefs(2)[0], 1.0f);
    EXPECT_EQ(FindFIRTaps(2), 2);
    CLogic::ClearFIRTables();
    ASSERT_EQ(CLogic::DownloadFIRTable(2, 3, b.data()), 1);
    EXPECT_EQ(FindFIRCoefs(2)[0], 3.0f);
    EXPECT_EQ(FindFIRTaps(2), 3);
}

TEST_F(FIRTables, LookupsWithoutATable) {
    for (int index = -1; index <= 17; ++index) {
        EXPECT_EQ(FindFIRCoefs(index), nullptr);
        EXPECT_EQ(FindFIRTaps(index), 0);
    }
}

// Downloads and clearing are announced through controller matching; adding is not.
TEST_F(FIRTables, ChangesReachTheFIRNodes) {
    CLogicFIR fir;
    EXPECT_EQ(Changed(fir), 1); // a new node has seen no count yet
    EXPECT_EQ(Changed(fir), 0);

    auto* table = new CLogicFIRTable;
    table->SetIndex(5);
    table->SetTaps(1);
    table->SetTap(0, 0.5f);
    CLogic::AddFIR_Filter(table);
    EXPECT_EQ(Changed(fir), 0);
    EXPECT_EQ(FindFIRTaps(5), 1);

    std::vector<float> c = {1};
    ASSERT_EQ(CLogic::DownloadFIRTable(1, 1, c.data()), 1);
    EXPECT_EQ(Changed(fir), 1);
    EXPECT_EQ(Changed(fir), 0);

    CLogic::ClearFIR_Filters(); // the second name of ClearFIRTables
    EXPECT_EQ(Changed(fir), 1);
    for (int index = 0; index <= 16; ++index)
        EXPECT_EQ(FindFIRTaps(index), 0);
    EXPECT_EQ(FIRTableList().GetCount(), 0);
}

// Adding the same table twice would make the list destroy it twice; it is listed once.
// An empty entry is skipped by the lookups.
TEST_F(FIRTables, AddingTwiceOrNothing) {
    auto* table = new CLogicFIRTable;
    table->SetIndex(7);
    CLogic::AddFIR_Filter(table);
    CLogic::AddFIR_Filter(table);
    CLogic::AddFIR_Filter(nullptr);
    EXPECT_EQ(FIRTableList().GetCount(), 2);
    EXPECT_EQ(FindFIRCoefs(7), table->GetCoefs());
    EXPECT_EQ(FindFIRCoefs(0), nullptr);
}

TEST_F(FIRTables, SetTapOutsideTheTableIsIgnored) {
    CLogicFIRTable table;
    table.SetTap(0, 1.0f);
    table.SetTap(-1, 2.0f);
    table.SetTap(1024, 3.0f);
    table.SetTap(1023, 4.0f);
    EXPECT_EQ(table.GetCoefs()[0], 1.0f);
    EXPECT_EQ(table.GetCoefs()[1023], 4.0f);
}

namespace {

// The magnitude in dB straight from the definition, one cosine and one sine per tap, summed
// in long double so that the reference is well below the double rounding noise of the sums
// (which in a -150 dB stopband is already visible in the dB value).
std::vector<double> DirectDft(const std::vector<float>& h) {
    std::vector<double> db(kResponseGridPoints);
    for (int i = 0; i < kResponseGridPoints; ++i) {
        const long double w = 2 * std::numbers::pi_v<long double> * GridFrequency(i) / 48000;
        long double re = 0, im = 0;
        for (std::size_t k = 0; k < h.size(); ++k) {
            re += h[k] * std::cos(static_cast<long double>(k) * w);
            im += h[k] * std::sin(static_cast<long double>(k) * w);
        }
        db[static_cast<std::size_t>(i)] = static_cast<double>(20 * std::log10(std::sqrt(re * re + im * im)));
    }
    return db;
}

// Without a wider long double the reference is as noisy as the curve: check dB higher up.
constexpr double kDbCheckedAbove = std::numeric_limits<long double>::digits > 53 ? -100.0 : -60.0;

const structLogicGraphCurve& FIRCurve(Tree& tree) {
    Draw(*tree);
    EXPECT_EQ(Block(*tree).count, 1);
    return Block(*tree).curve[0];
}

// A windowed-sinc low-pass: a response that spans tens of dB.
std::vector<float> Lowpass(int taps, double cutoff) {
    std::vector<float> h(static_cast<std::size_t>(taps));
    const double mid = (taps - 1) / 2.0;
    for (int k = 0; k < taps; ++k) {
        const double t = k - mid;
        const double sinc =
            t == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (k + 0.5) / taps);
        h[static_cast<std::size_t>(k)] = static_cast<float>(sinc * hann);
    }
    return h;
}

} // namespace

TEST_F(FIRTables, MagnitudeMatchesTheDirectDft) {
    std::mt19937 gen(20240611);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<std::vector<float>> tables;
    for (int taps : {1024, 1000, 33, 31, 3, 1}) {
        std::vector<float> h(static_cast<std::size_t>(taps));
        for (float& v : h)
            v = uniform(gen);
        tables.push_back(h);
    }
    tables.push_back(Lowpass(255, 0.1));
    tables.push_back(Lowpass(1024, 0.02));
    tables.push_back({0.5f});

    for (const std::vector<float>& h : tables) {
        SCOPED_TRACE(h.size());
        CLogic::ClearFIRTables();
        std::vector<float> copy = h;
        ASSERT_EQ(CLogic::DownloadFIRTable(6, static_cast<int>(h.size()), copy.data()), 1);
        Tree tree(N("LogicFIR", {Num(6)}));
        const structLogicGraphCurve& c = FIRCurve(tree);
        ASSERT_EQ(c.points, 409);
        const std::vector<double> want = DirectDft(h);
        double scale = 0; // the size of the sums' rounding noise
        for (float v : h)
            scale += std::abs(v);
        for (int i = 0; i < 409; ++i) {
            ASSERT_EQ(c.data[i].x, GridFrequency(i));
            const double ref = want[static_cast<std::size_t>(i)];
            // In dB wherever the response stands clear of the noise; everywhere as a magnitude
            // (the -200 dB floor drawn as 0), which covers the stopbands and the floor.
            if (ref > kDbCheckedAbove) {
                EXPECT_NEAR(c.data[i].y, ref, 1e-9) << "point " << i;
            }
            const double got = c.data[i].y == -200.0 ? 0.0 : std::pow(10.0, c.data[i].y / 20);
            EXPECT_NEAR(got, std::pow(10.0, ref / 20), 1e-12 * scale) << "point " << i;
        }
    }
}

TEST_F(FIRTables, FlatWithoutATable) {
    Tree tree(N("LogicFIR", {Num(3)}));
    const structLogicGraphCurve& c = FIRCurve(tree);
    for (int i = 0; i < c.points; ++i)
        ASSERT_EQ(c.data[i].y, 0.0);
}

// The index is truncated and limited to 0 ... 16; table 16 can only be added, not downloaded.
TEST_F(FIRTables, IndexIsLimited) {
    auto add = [](int index, float gain) {
        auto* t = new CLogicFIRTable;
        t->SetIndex(index);
        t->SetTaps(1);
        t->SetTap(0, gain);
        CLogic::AddFIR_Filter(t);
    };
    add(16, 0.5f);
    add(0, 2.0f);
    add(9, 10.0f);
    const struct {
        CLogic* index;
        double db;
    } cases[] = {
        {Num(20), -6.0206}, {Num(16), -6.0206}, {Num(-3), 6.0206},
        {nullptr, 6.0206},  {Num(9.9), 20},     {Num(1e300), -6.0206},
    };
    for (const auto& k : cases) {
        Tree tree(N("LogicFIR", {k.index}));
        const structLogicGraphCurve& c = FIRCurve(tree);
        EXPECT_NEAR(c.data[0].y, k.db, 1e-4);
        EXPECT_NEAR(c.data[408].y, k.db, 1e-4);
    }
}

// Where the magnitude is 0 the logarithm is not finite: the curve draws a -200 dB floor.
TEST_F(FIRTables, ZeroMagnitudeDrawsTheFloor) {
    std::vector<float> zeros(64, 0.0f);
    ASSERT_EQ(CLogic::DownloadFIRTable(1, 64, zeros.data()), 1);
    auto* empty = new CLogicFIRTable; // no taps at all: an empty sum
    empty->SetIndex(2);
    CLogic::AddFIR_Filter(empty);
    for (int index : {1, 2}) {
        Tree tree(N("LogicFIR", {Num(index)}));
        const structLogicGraphCurve& c = FIRCurve(tree);
        for (int i = 0; i < c.points; ++i)
            ASSERT_EQ(c.data[i].y, -200.0) << index << " " << i;
    }
}

// A tap count stored past the table's end is read as 1024 taps (ASan checks the reads).
TEST_F(FIRTables, OversizedTapCountReadsOnlyTheTable) {
    auto* t = new CLogicFIRTable;
    t->SetIndex(3);
    t->SetTap(0, 1.0f);
    t->SetTaps(5000);
    CLogic::AddFIR_Filter(t);
    Tree tree(N("LogicFIR", {Num(3)}));
    const structLogicGraphCurve& c = FIRCurve(tree);
    for (int i = 0; i < c.points; ++i)
        ASSERT_NEAR(c.data[i].y, 0.0, 1e-12);
}

// A curve drawn before a table arrives stays flat until the next calculation.
TEST_F(FIRTables, TablesAreReadAtCalculation) {
    Tree tree(N("LogicFIR", {Num(4)}));
    Draw(*tree);
    std::vector<float> c = {0.1f};
    ASSERT_EQ(CLogic::DownloadFIRTable(4, 1, c.data()), 1);
    EXPECT_EQ(Block(*tree).curve[0].data[0].y, 0.0);
    tree->CalculateResponse();
    EXPECT_NEAR(Block(*tree).curve[0].data[0].y, -20.0, 1e-5);
}
