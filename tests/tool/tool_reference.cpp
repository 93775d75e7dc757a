// The library's own numbers for the tool tests to compare the tool's output with. It prints in a
// plain line format of its own (no JSON), with every double in %.17g, so that the comparison
// checks the tool's formatting and not a shared serializer.
//
//   tool_reference eval TEXT [CONTROLLER=VALUE ...]
//   tool_reference response frequency|dynamics|taper TEXT [CONTROLLER=VALUE ...]
//   tool_reference tree TEXT
//   tool_reference invert-display TEXT TYPED [CONTROLLER=VALUE ...]
//   tool_reference invert-drag TYPE TEXT CURVE POINT AXIS VALUE
//   tool_reference keywords
//   tool_reference interfaces
#include <tesmar/logic/DisplayInverse.h>
#include <tesmar/logic/KeywordReference.h>
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/logic/ParseDiagnosis.h>
#include <tesmar/platform/detail/Interfaces.h>
#include <tesmar/logic/GraphAxes.h>
#include <tesmar/response/GraphBlock.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Parses the whole text or ends the process: a failure prints "error POSITION MESSAGE" on stdout
// and exits with 1, so callers get a tree that is never null and need no check. The raw pointer
// from ParseWholeText is owned from here on.
std::unique_ptr<CLogic> Parse(const char* text) {
    tesmar::logic::ParseFailure failure;
    std::unique_ptr<CLogic> tree(tesmar::logic::ParseWholeText(text, failure));
    if (!tree) {
        std::printf("error %d %s\n", failure.position, failure.message.c_str());
        std::exit(1);
    }
    return tree;
}

// Any word other than "dynamics" and "taper" selects frequency; there is no error for an unknown
// type.
enumInputControlMode Type(const char* name) {
    if (std::strcmp(name, "dynamics") == 0) return INPUT_CONTROL_DYNAMICS;
    if (std::strcmp(name, "taper") == 0) return INPUT_CONTROL_TAPER;
    return INPUT_CONTROL_FREQUENCY;
}

// The host's order: evaluate, take the values, evaluate.
std::string Evaluate(CLogic& tree, int argc, char** argv, int first, double& value) {
    // The text and value returned are those of the second evaluation; the first runs before any
    // value is matched.
    CStringA shown;
    tree.Evaluate(shown);
    for (int i = first; i < argc; ++i) {
        // "5=1234" gives controller 5 and v 1234. An argument that does not scan as two integers
        // is passed over. The cast keeps the low 16 bits, so 65536 reaches the tree as 0.
        int controller = 0, v = 0, matches = 0;
        if (std::sscanf(argv[i], "%d=%d", &controller, &v) == 2)
            tree.MatchController(controller, static_cast<unsigned short>(v), matches);
    }
    value = tree.Evaluate(shown);
    return shown.str();
}

// Reads the response stored in the node, so CalculateResponse must have run on the tree first. A
// node without a response, or with no curves, prints nothing at all, not even the "graph" line.
void PrintGraph(CLogic& node, int expression) {
    const structLogicGraphBlock* block = node.GetResponse();
    if (!block || block->count == 0) return;
    const tesmar::logic::GraphAxes axes = tesmar::logic::AxesOf(node);
    std::printf("graph %d %s %s %s\n", expression, node.GetTypeName(), axes.x.column, axes.y.column);
    for (int c = 0; c < block->count; ++c) {
        const structLogicGraphCurve& curve = block->curve[c];
        // The label is read up to a zero or 16 characters, whichever comes first, so a label that
        // fills its field without a terminator prints correctly. The brackets keep an empty label
        // visible.
        std::printf("curve %d %d %u %d [%.*s]\n", c, curve.style, static_cast<unsigned>(curve.color),
                    tesmar::logic::DragCurveIndex(*block, c), static_cast<int>(strnlen(curve.label, 16)),
                    curve.label);
        for (int i = 0; i < curve.points; ++i)
            std::printf("%.17g %.17g\n", curve.data[i].x, curve.data[i].y);
    }
}

// Writes the tree recursively on one line: numbers and quoted literals are the leaves, a node with
// a child list becomes {a;b}, and everything else becomes NAME(a,b). A number such as 0.1 prints
// as 0.10000000000000001, which identifies the double exactly.
void Dump(CLogic* node) {
    if (auto* n = dynamic_cast<CNumber*>(node)) {
        std::printf("%.17g", n->m_Value);
        return;
    }
    if (auto* l = dynamic_cast<CLiteral*>(node)) {
        std::printf("\"%s\"", l->m_Value.GetString());
        return;
    }
    // The list is tested before the arguments, so a node with children prints neither its type
    // name nor its arguments.
    if (node->GetHeadPosition()) {
        std::printf("{");
        for (CMyNode* p = node->GetHeadPosition(); p; p = p->m_Next) {
            if (p != node->GetHeadPosition()) std::printf(";");
            Dump(dynamic_cast<CLogic*>(p->m_Item));
        }
        std::printf("}");
        return;
    }
    std::printf("%s(", node->GetTypeName());
    for (int i = 0; i < node->GetArgs(); ++i) {
        if (i) std::printf(",");
        Dump(node->GetArg(i));
    }
    std::printf(")");
}

// The "second" line appears only when the answer needs two controllers, so a reader must accept
// one line or two.
void PrintAnswer(const tesmar::logic::InverseAnswer& a) {
    std::printf("controller %d value %d\n", a.controller, a.value);
    if (a.hasSecond) std::printf("second %d value %d\n", a.controller2, a.value2);
}

} // namespace

// Exit status 0 means an answer was printed, 1 a parse failure or no inverse, and 2 a usage error.
// A known mode with too few arguments matches no branch and also ends at the final return 2.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "eval" && argc >= 3) {
        auto tree = Parse(argv[2]);
        double value = 0;
        const std::string display = Evaluate(*tree, argc, argv, 3, value);
        CStringA text;
        const COLORREF colour = tree->GetColor(text);
        int count = 0;
        const unsigned first = tree->GetController(count);
        // Starting at -1 makes a bound that the call leaves alone recognizable in the output.
        int low = -1, high = -1;
        const int n = tree->GetControllerRange(low, high, 0);
        std::printf("value %.17g\ndisplay %s\ncolour %u\ncontroller %u %d\nrange %d %d %d\n", value,
                    display.c_str(), static_cast<unsigned>(colour), first, count, n, low, high);
        return 0;
    }
    if (mode == "response" && argc >= 4) {
        auto tree = Parse(argv[3]);
        // The response type is chosen before evaluating and calculating, as the curves printed
        // afterwards come from that calculation.
        tree->SetResponseType(Type(argv[2]));
        double value = 0;
        Evaluate(*tree, argc, argv, 4, value);
        tree->CalculateResponse();
        // A list prints one graph per item, numbered by position. An item without a response still
        // uses its number: if the second of three has none, the output holds graphs 0 and 2.
        if (tree->GetHeadPosition()) {
            int e = 0;
            for (CMyNode* p = tree->GetHeadPosition(); p; p = p->m_Next, ++e)
                PrintGraph(*dynamic_cast<CLogic*>(p->m_Item), e);
        } else {
            PrintGraph(*tree, 0);
        }
        return 0;
    }
    if (mode == "tree" && argc >= 3) {
        auto tree = Parse(argv[2]);
        Dump(tree.get());
        std::printf("\n");
        return 0;
    }
    if (mode == "invert-display" && argc >= 4) {
        auto tree = Parse(argv[2]);
        double value = 0;
        const std::string display = Evaluate(*tree, argc, argv, 4, value);
        tesmar::logic::InverseAnswer a;
        std::string why;
        // The typed text is inverted against the display produced with the given controller
        // values, so those arguments decide the starting point.
        if (!tesmar::logic::InvertTypedValue(*tree, display, argv[3], a, why)) {
            std::printf("none %s\n", why.c_str());
            return 1;
        }
        PrintAnswer(a);
        return 0;
    }
    if (mode == "invert-drag" && argc >= 8) {
        auto tree = Parse(argv[3]);
        tree->SetResponseType(Type(argv[2]));
        // This mode takes no controller values, so one evaluation before the calculation is
        // enough.
        tree->Evaluate();
        tree->CalculateResponse();
        tesmar::logic::InverseAnswer a;
        std::string why;
        if (!tesmar::logic::InvertDrag(*tree, std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                                       std::strtod(argv[7], nullptr), a, why)) {
            std::printf("none %s\n", why.c_str());
            return 1;
        }
        PrintAnswer(a);
        return 0;
    }
    if (mode == "keywords") {
        for (int i = 0; i < tesmar::logic::KeywordReferenceCount(); ++i) {
            const tesmar::logic::KeywordReference* k = tesmar::logic::KeywordReferenceAt(i);
            // The example comes last on the line because it may hold spaces, while the fields
            // before it are split at them.
            std::printf("%s %d %d %d %s\n", k->keyword, k->minArgs, k->maxArgs, k->argumentCount, k->example);
        }
        return 0;
    }
    if (mode == "interfaces") {
        // Address and mask are printed as plain unsigned integers, and the three flags as 0 or 1.
        for (const auto& i : tesmar::platform::ListIPv4Interfaces())
            std::printf("%s %u %u %d %d %d\n", i.name.c_str(), i.address, i.mask, i.up, i.loopback,
                        i.primary);
        return 0;
    }
    return 2;
}
