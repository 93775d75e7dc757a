// The keyword factory. The table is in the order of the language's class list;
// comparison is exact, letter case included.
#include <tesmar/logic/detail/ClassTable.h>

#include <tesmar/logic/LogicNodes.h>

#include <cstring>
#include <new>

namespace {

struct Entry {
    const char* keyword;
    CLogic* (*create)();
};

template <class T> CLogic* Make() { return new (std::nothrow) T; }

constexpr Entry kClassTable[] = {
    {"Format", Make<CFormat>},
    {"GetInt", Make<CGetInt>},
    {"Controller", Make<CLogicController>},
    {"Literal", Make<CLiteral>},
    {"Number", Make<CNumber>},
    {"Equal", Make<CEqual>},
    {"Color", Make<CColor>},
    {"Add", Make<CAdd>},
    {"Subtract", Make<CSubtract>},
    {"Multiply", Make<CMultiply>},
    {"SQRT", Make<CSQRT>},
    {"Divide", Make<CDivide>},
    {"Recipricol", Make<CRecipricol>},
    {"Invert", Make<CInvert>},
    {"ChangeSign", Make<CChangeSign>},
    {"Power", Make<CPower>},
    {"Square", Make<CSquare>},
    {"Ln", Make<CLn>},
    {"Log10", Make<CLog10>},
    {"Log2Lin", Make<CLog2Lin>},
    {"Lin2Log", Make<CLin2Log>},
    {"And", Make<CAnd>},
    {"BitAnd", Make<CBitAnd>},
    {"Or", Make<COr>},
    {"Not", Make<CNot>},
    {"Xor", Make<CXor>},
    {"Over", Make<COver>},
    {"Under", Make<CUnder>},
    {"Range", Make<CLogicRange>},
    {"SelectIn", Make<CSelectIn>},
    {"SelectOut", Make<CSelectOut>},
    {"Limit", Make<CLimit>},
    {"Last", Make<CLast>},
    {"IfElse", Make<CIfElse>},
    {"Counter", Make<CLogicCounter>},
    {"Input", Make<CLogicInput>},
    {"InputNO", Make<CLogicInputNo>},
    {"Send", Make<CLogicSend>},
    {"SendStereo", Make<CLogicSendStereo>},
    {"SendNO", Make<CLogicSendNo>},
    {"Combiner", Make<CLogicCombiner>},
    {"Output", Make<CLogicOutput>},
    {"Parametric", Make<CParametric>},
    {"FlexEQ", Make<CLogicFlexEQ>},
    {"ParametricFF", Make<CParametricFF>},
    {"Highpass", Make<CHighpass>},
    {"ProgBandpass", Make<CProgBandpass>},
    {"Lowpass", Make<CLowpass>},
    {"Highpass1", Make<CHighpass1>},
    {"Rumble", Make<CRumble>},
    {"ProgBandpass1", Make<CProgBandpass1>},
    {"Lowpass1", Make<CLowpass1>},
    {"LowShelf", Make<CLowShelf>},
    {"HighShelf", Make<CHighShelf>},
    {"LowShelf1", Make<CLowShelf1>},
    {"HighShelf1", Make<CHighShelf1>},
    {"Node", Make<CNode>},
    {"CDHorn", Make<CCD_Horn>},
    {"Allpass", Make<CAllpass>},
    {"SmallSpeakerEQ", Make<CSmallSpeakerEQ>},
    {"GraphicEQ", Make<CLogicGraphicEQ>},
    {"LogicFIR", Make<CLogicFIR>},
    {"LinearControl", Make<CLinearControl>},
    {"LogControl", Make<CLogControl>},
    {"LinearControlStereo", Make<CLinearControlStereo>},
    {"LogControlStereo", Make<CLogControlStereo>},
    {"Dynamics", Make<CLogicDynamics>},
    {"AGC", Make<CLogicAGC>},
    {"Taper", Make<CLogicTaper>},
};

} // namespace

CLogic* tesmar::logic::CreateLogicNode(const char* keyword) {
    if (!keyword) return nullptr;
    // The first letter rules out most entries before a whole comparison is made.
    for (const Entry& e : kClassTable)
        if (e.keyword[0] == keyword[0] && std::strcmp(e.keyword, keyword) == 0) return e.create();
    return nullptr;
}
