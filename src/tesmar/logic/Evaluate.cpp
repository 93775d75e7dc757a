// Evaluation of the base node and of the value nodes: numbers, literals, Format, GetInt,
// Controller and Color. Every node first evaluates its arguments bottom-up into m_ArgValue
// and m_ArgString, then derives its own value and display string from them.
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/logic/detail/EvaluateText.h>

using tesmar::logic::TruncateToInt32;

namespace {

// Slots that evaluation walks, kept inside the array whatever m_MaxArgs says.
int SlotsInUse(int maxArgs) {
    return maxArgs < 0 ? 0 : (maxArgs > CLogic::kArgSlots ? CLogic::kArgSlots : maxArgs);
}

} // namespace

double CLogic::Evaluate() {
    CStringA text;
    return Evaluate(text);
}

double CLogic::Evaluate(CStringA& text) {
    text.Empty();
    // Only the sequence container has children; their strings run together in list order.
    if (m_Head) {
        CStringA scratch;
        for (CMyNode* n = m_Head; n; n = n->m_Next) {
            auto* child = dynamic_cast<CLogic*>(n->m_Item);
            if (!child) continue;
            child->Evaluate(scratch);
            text += scratch;
        }
    }
    // An empty slot reads 0 and "" again; that costs no storage where none was ever written.
    const int slots = SlotsInUse(m_MaxArgs);
    for (int k = 0; k < slots; ++k) {
        if (CLogic* arg = m_Arg.At(k)) {
            m_ArgString[k].Empty();
            m_ArgValue[k] = arg->Evaluate(m_ArgString[k]);
        } else {
            m_ArgValue.Reset(k);
            m_ArgString.Reset(k);
        }
    }
    return 0.0;
}

double CLogic::EvaluateString(CStringA& text, double value) {
    tesmar::logic::FormatDisplayNumber(text.str(), value);
    return value;
}

COLORREF CLogic::GetColor(CStringA& text) {
    CLogic* arg = m_Arg.At(0);
    return arg ? arg->GetColor(text) : 0;
}

double CNumber::Evaluate(CStringA& text) {
    CLogic::Evaluate(text);
    return EvaluateString(text, m_Value);
}

double CLiteral::Evaluate(CStringA& text) {
    CLogic::Evaluate(text);
    return EvaluateString(text, 0.0);
}

// A literal's display string is its decoded text, whatever the value.
double CLiteral::EvaluateString(CStringA& text, double value) {
    tesmar::logic::DecodeLiteral(text.str(), m_Value.str());
    return value;
}

// Format("... %s ... %%s ...", v1, v2, ...): one pass per value, each pass substituting one
// string and halving the doubled percent signs, so the n-th value's "%s" is written with its
// percent sign doubled n-1 times. Only "%s" and "%%" are understood (see FormatPass).
double CFormat::Evaluate(CStringA& text) {
    CLogic::Evaluate(text);
    if (!m_Arg[0]) return 0.0;
    const int slots = SlotsInUse(m_MaxArgs);
    const std::string* source = &m_ArgString[0].str();
    std::string scratch;
    bool first = true;
    for (int k = 1; k < slots; ++k) {
        if (!m_Arg[k]) continue;
        if (first) {
            tesmar::logic::FormatPass(text.str(), *source, m_ArgString[k].str());
            first = false;
        } else {
            tesmar::logic::FormatPass(scratch, text.str(), m_ArgString[k].str());
            text.str().swap(scratch);
        }
    }
    if (first) text = m_ArgString[0];
    return 0.0;
}

// GetInt(text, pattern): the integer that the pattern's one "%d" reads from the text, or 0
// when the scan converts nothing.
double CGetInt::Evaluate(CStringA& text) {
    CLogic::Evaluate(text);
    int value = 0;
    tesmar::logic::ScanOneInt(m_ArgString[0].str(), m_ArgString[1].str(), value);
    return EvaluateString(text, value);
}

// Controller(text, pattern) takes its number from a scan like GetInt; a scan that converts
// nothing leaves the node unbound (-1) rather than keeping a number the text no longer names.
double CLogicController::Evaluate(CStringA& text) {
    CLogic::Evaluate(text);
    if (m_Arg[1]) {
        int value = -1;
        tesmar::logic::ScanOneInt(m_ArgString[0].str(), m_ArgString[1].str(), value);
        m_Controller = value;
    }
    return EvaluateString(text, m_Controller);
}

double CColor::Evaluate(CStringA& text) {
    CLogic::Evaluate(text);
    return static_cast<double>(GetColor(text));
}

// Components are truncated and taken modulo 256 the two's-complement way (-1 gives 255);
// the colour word is 0xAABBGGRR, alpha 255 unless a fourth argument gives it.
COLORREF CColor::GetColor(CStringA& text) {
    auto component = [](double v) {
        return static_cast<COLORREF>(static_cast<unsigned>(TruncateToInt32(v)) & 0xFFu);
    };
    const COLORREF red = component(m_ArgValue[0]);
    const COLORREF green = component(m_ArgValue[1]);
    const COLORREF blue = component(m_ArgValue[2]);
    const bool hasAlpha = m_Arg[3] != nullptr;
    const COLORREF alpha = hasAlpha ? component(m_ArgValue[3]) : 0xFFu;
    std::string& out = text.str();
    out.assign(hasAlpha ? "ARGB(" : "RGB(");
    out += m_ArgString[0].str();
    out += ',';
    out += m_ArgString[1].str();
    out += ',';
    out += m_ArgString[2].str();
    if (hasAlpha) {
        out += ',';
        out += m_ArgString[3].str();
    }
    out += ')';
    return alpha << 24 | blue << 16 | green << 8 | red;
}
