// The keyword reference against the language itself: its keywords and counts against an
// independent transcription, and each argument role against what the nodes really do with the
// slot (a handle slot draws a handle, a colour slot gives the colour, a controller slot binds).
#include "KeywordArity.h"

#include <tesmar/logic/KeywordReference.h>
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/response/GraphBlock.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <string>

using namespace tesmar::logic;

namespace {

// Both offsets start at 0 and the returned pointer owns the tree. A failed parse is recorded as a
// non-fatal failure and comes back null, so each caller tests for null and goes on to the next
// keyword.
std::unique_ptr<CLogic> ParseExample(const KeywordReference& k) {
    int pos = 0, errPos = 0;
    CStringA err;
    std::unique_ptr<CLogic> tree(CLogic::ParseLogic(CStringA(k.example), pos, errPos, err));
    EXPECT_TRUE(tree) << k.keyword << ": " << k.example << " fails at " << errPos << ": " << err.GetString();
    if (tree) {
        // ParseLogic stops where the first expression ends and ignores what follows, so only
        // comparing the end position with the length catches stray text in an example.
        EXPECT_EQ(pos, static_cast<int>(std::strlen(k.example))) << k.example << " has trailing text";
    }
    return tree;
}

// Any curve text other than the two compared here gives the frequency mode. That includes the
// empty text, which marks a node that draws no curve of its own.
enumInputControlMode CurveType(const KeywordReference& k) {
    if (std::strcmp(k.curve, "dynamics") == 0) return INPUT_CONTROL_DYNAMICS;
    if (std::strcmp(k.curve, "taper") == 0) return INPUT_CONTROL_TAPER;
    return INPUT_CONTROL_FREQUENCY;
}

// Evaluated and drawn as a host would.
void Draw(CLogic& tree, const KeywordReference& k) {
    // The tests read the argument values, colour and graph block after these three calls. The
    // response type goes first so that the evaluation and the drawing both run under it.
    tree.SetResponseType(CurveType(k));
    tree.Evaluate();
    tree.CalculateResponse();
}

// A node without a graph block counts as having no handle, and one handle-styled curve among the
// block's curves is enough.
bool HasHandleCurve(CLogic& node) {
    const structLogicGraphBlock* block = node.GetResponse();
    if (!block) return false;
    for (int c = 0; c < block->count; ++c)
        if (block->curve[c].style == GRAPH_STYLE_HANDLES) return true;
    return false;
}

// How often the example repeats its repeated argument: GraphicEQ's first argument counts its
// bands; every other list runs to its end.
int Repeats(const KeywordReference& k, CLogic& tree) {
    // -1 stands for no known count. For GraphicEQ the tree must be evaluated first, because the
    // band count is read from the evaluated value of argument 0.
    if (std::strcmp(k.keyword, "GraphicEQ") != 0) return -1;
    tree.Evaluate();
    return static_cast<int>(tree.m_ArgValue[0]);
}

} // namespace

TEST(KeywordReference, ListsTheParsersKeywordsInItsOrderWithItsCounts) {
    // This has to stop the test on a mismatch: the loop indexes kKeywordArity with the reference's
    // count, and a longer reference would read past the array.
    ASSERT_EQ(KeywordReferenceCount(), static_cast<int>(std::size(kKeywordArity)));
    for (int i = 0; i < KeywordReferenceCount(); ++i) {
        const KeywordReference* k = KeywordReferenceAt(i);
        ASSERT_NE(k, nullptr);
        EXPECT_STREQ(k->keyword, kKeywordArity[i].keyword);
        EXPECT_EQ(k->minArgs, kKeywordArity[i].min) << k->keyword;
        EXPECT_EQ(k->maxArgs, kKeywordArity[i].max) << k->keyword;
    }
    // Indexes just outside either end give null; they are not clamped to the nearest entry.
    EXPECT_EQ(KeywordReferenceAt(-1), nullptr);
    EXPECT_EQ(KeywordReferenceAt(KeywordReferenceCount()), nullptr);
}

TEST(KeywordReference, FindsKeywordsWhateverTheirCase) {
    ASSERT_NE(FindKeywordReference("parametric"), nullptr);
    EXPECT_STREQ(FindKeywordReference("parametric")->keyword, "Parametric");
    EXPECT_STREQ(FindKeywordReference("SENDNO")->keyword, "SendNO");
    EXPECT_EQ(FindKeywordReference("Param"), nullptr);       // no prefixes
    EXPECT_EQ(FindKeywordReference("Parametrics"), nullptr); // no longer words
    // "Logic" is the type name of the container that holds several expressions, not a word the
    // parser accepts.
    EXPECT_EQ(FindKeywordReference("Logic"), nullptr);
    EXPECT_EQ(FindKeywordReference(nullptr), nullptr);
}

TEST(KeywordReference, DescribesEverySlotAndWhatAnAbsentOneMeans) {
    for (int i = 0; i < KeywordReferenceCount(); ++i) {
        const KeywordReference& k = *KeywordReferenceAt(i);
        SCOPED_TRACE(k.keyword);
        EXPECT_NE(*k.summary, '\0');
        for (int slot = 0; slot < k.maxArgs; ++slot) {
            const KeywordArgument* a = KeywordArgumentForSlot(k, slot);
            ASSERT_NE(a, nullptr) << "slot " << slot;
            EXPECT_NE(*a->name, '\0');
            EXPECT_NE(*a->meaning, '\0');
            // Add takes 2 to 32 arguments through one entry: slots 0 and 1 are required, 2 to 31
            // optional. A single absent text cannot fit both, so slots in a run are left out of
            // the check below.
            if (k.repeated >= 0 && slot >= k.repeated) continue; // one entry answers for a run
            // Required slots have no default; optional ones say what their absence means.
            EXPECT_EQ(a->absent == nullptr, slot < k.minArgs) << "slot " << slot;
        }
        // maxArgs is the first slot past the end. For a keyword without arguments, such as Output,
        // that is already slot 0.
        EXPECT_EQ(KeywordArgumentForSlot(k, k.maxArgs), nullptr);
        EXPECT_EQ(KeywordArgumentForSlot(k, -1), nullptr);
    }
    const KeywordReference& p = *FindKeywordReference("Parametric");
    EXPECT_STREQ(KeywordArgumentForSlot(p, 0)->unit, "Hz");
    EXPECT_STREQ(KeywordArgumentForSlot(p, 1)->unit, "dB");
    EXPECT_TRUE(KeywordArgumentForSlot(p, 3)->roles & kArgColour);
    EXPECT_TRUE(KeywordArgumentForSlot(p, 4)->roles & kArgLabel);
    const KeywordReference& add = *FindKeywordReference("Add");
    // The pointers are compared, so the last of the 32 slots must share the very entry of the
    // first.
    EXPECT_EQ(KeywordArgumentForSlot(add, 31), KeywordArgumentForSlot(add, 0));
    // Ten bands: slots 2 to 11 are gains, slot 12 the handle, and nothing follows it.
    const KeywordReference& geq = *FindKeywordReference("GraphicEQ");
    EXPECT_STREQ(KeywordArgumentForSlot(geq, 11, 10)->name, "band gain");
    EXPECT_TRUE(KeywordArgumentForSlot(geq, 12, 10)->roles & kArgHandle);
    EXPECT_EQ(KeywordArgumentForSlot(geq, 13, 10), nullptr);
    // Without a band count the run of gains has no known end, so the same slot 12 that was the
    // handle above is read as one more gain.
    EXPECT_STREQ(KeywordArgumentForSlot(geq, 12)->name, "band gain");
}

TEST(KeywordReference, EveryExampleParsesWithItsKeywordAtTheRootAndDraws) {
    for (int i = 0; i < KeywordReferenceCount(); ++i) {
        const KeywordReference& k = *KeywordReferenceAt(i);
        SCOPED_TRACE(k.example);
        auto tree = ParseExample(k);
        if (!tree) continue;
        // The type name has the keyword's table spelling, so this also fails when the keyword only
        // appears nested inside another node.
        EXPECT_STREQ(tree->GetTypeName(), k.keyword);
        EXPECT_GE(tree->GetArgs(), k.minArgs);
        EXPECT_LE(tree->GetArgs(), k.maxArgs);
        Draw(*tree, k);
        if (*k.curve) {
            // Fatal because the next line dereferences the block; a failure here also ends the
            // loop over the remaining keywords.
            ASSERT_NE(tree->GetResponse(), nullptr);
            EXPECT_GT(tree->GetResponse()->count, 0) << "a graph node's example draws a curve";
        }
    }
}

TEST(KeywordReference, AHandleSlotThatIsFilledDrawsAHandle) {
    int checked = 0;
    for (int i = 0; i < KeywordReferenceCount(); ++i) {
        const KeywordReference& k = *KeywordReferenceAt(i);
        if (!*k.curve) continue; // nodes that pass graphs on show their arguments' handles
        auto tree = ParseExample(k);
        if (!tree) continue;
        bool filledHandle = false;
        const int repeats = Repeats(k, *tree);
        // GetArgs counts the arguments the example really gives, so a handle role on one of these
        // slots means the handle is filled.
        for (int slot = 0; slot < tree->GetArgs(); ++slot)
            if (KeywordArgumentForSlot(k, slot, repeats)->roles & kArgHandle) filledHandle = true;
        Draw(*tree, k);
        // Equality checks both directions: a filled slot must draw a handle, and a node whose
        // handle slot is left out must draw none.
        EXPECT_EQ(HasHandleCurve(*tree), filledHandle) << k.example;
        checked += filledHandle;
    }
    EXPECT_GE(checked, 20); // the examples show their handles
}

TEST(KeywordReference, AColourSlotGivesTheNodeOrItsHandlesTheColour) {
    // Red is the lowest byte, so 1, 2, 3 become 01, 02 and 03 from the low end up, with FF in the
    // top byte. The comparisons below cover all four bytes.
    constexpr COLORREF kProbe = 0xFF030201; // Color(1, 2, 3)
    int checked = 0;
    for (int i = 0; i < KeywordReferenceCount(); ++i) {
        const KeywordReference& k = *KeywordReferenceAt(i);
        auto tree = ParseExample(k);
        if (!tree) continue;
        const int repeats = Repeats(k, *tree);
        for (int slot = 0; slot < tree->GetArgs(); ++slot) {
            if (!(KeywordArgumentForSlot(k, slot, repeats)->roles & kArgColour)) continue;
            SCOPED_TRACE(std::string(k.example) + " slot " + std::to_string(slot));
            std::unique_ptr<CLogic> probe(CLogic::ParseLogic("Color(1, 2, 3)"));
            // The tree owns its arguments, so the old one is freed before its slot is overwritten.
            // release() then hands the probe over; keeping it in the unique_ptr too would delete
            // it twice.
            delete tree->m_Arg[slot];
            tree->m_Arg[slot] = probe.release();
            // Drawing comes after the swap, since Repeats may already have evaluated the tree with
            // the old argument.
            Draw(*tree, k);
            CStringA text;
            bool found = tree->GetColor(text) == kProbe;
            if (const structLogicGraphBlock* block = tree->GetResponse())
                for (int c = 0; c < block->count; ++c)
                    found = found || block->curve[c].color == kProbe;
            EXPECT_TRUE(found);
            ++checked;
        }
    }
    // A minimum number of checks keeps the test from passing when examples fail to fill their
    // colour slots.
    EXPECT_GT(checked, 20);
}

TEST(KeywordReference, AControllerSlotIsWhatTheNodeBindsTo) {
    int checked = 0;
    for (int i = 0; i < KeywordReferenceCount(); ++i) {
        const KeywordReference& k = *KeywordReferenceAt(i);
        auto tree = ParseExample(k);
        if (!tree) continue;
        Draw(*tree, k);
        int low = -1, high = -1;
        const int controllers = tree->GetControllerRange(low, high, 0);
        int count = 0;
        const int first = tree->GetController(count);
        for (int slot = 0; slot < tree->GetArgs(); ++slot) {
            const unsigned roles = KeywordArgumentForSlot(k, slot)->roles;
            // A controller given as text has no usable number in m_ArgValue, so it is left to the
            // separate check at the end.
            if (!(roles & kArgController) || (roles & kArgText)) continue;
            const double number = tree->m_ArgValue[slot];
            SCOPED_TRACE(std::string(k.example) + " slot " + std::to_string(slot));
            // A node may report its binding as an inclusive range or as a first controller. Each
            // is believed only with a positive count, as low and high start at -1 and would
            // otherwise match a value of -1.
            EXPECT_TRUE((controllers > 0 && low <= number && number <= high) ||
                        (count > 0 && first == number));
            ++checked;
        }
    }
    EXPECT_GE(checked, 14);
    // The controller keyword reads its number from the text.
    std::unique_ptr<CLogic> c(CLogic::ParseLogic(FindKeywordReference("Controller")->example));
    c->Evaluate();
    int count = 0;
    // The 7 comes from the reference's own example text, so changing that example means changing
    // this number too.
    EXPECT_EQ(c->GetController(count), 7);
}
