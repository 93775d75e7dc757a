// Not implemented yet: every operation here answers the neutral result (0, nothing),
// so trees build and link while the behaviour is written.
#include <tesmar/logic/LogicNodes.h>

double CLogic::Evaluate() {
    CStringA text;
    return Evaluate(text);
}
double CLogic::Evaluate(CStringA& text) {
    text.Empty();
    return 0.0;
}
double CLogic::EvaluateString(CStringA& text, double value) { return Evaluate(text); }
COLORREF CLogic::GetColor(CStringA& text) { return 0; }

double CFormat::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CGetInt::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLogicController::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLiteral::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLiteral::EvaluateString(CStringA& text, double value) { return CLogic::EvaluateString(text, value); }
double CNumber::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CEqual::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CColor::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CColor::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CAdd::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CSubtract::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CMultiply::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CSQRT::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CDivide::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CRecipricol::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CInvert::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CChangeSign::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CPower::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CSquare::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLn::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLog10::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLog2Lin::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLin2Log::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CAnd::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CBitAnd::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double COr::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CNot::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CXor::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double COver::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CUnder::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLogicRange::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CSelectIn::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CSelectOut::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLimit::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLast::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CIfElse::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CIfElse::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CLogicCounter::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLogicInput::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLogicSend::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLogicSendStereo::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLogicCombiner::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLogicOutput::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CParametric::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CParametric::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CLogicFlexEQ::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CLogicFlexEQ::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CParametricFF::Evaluate(CStringA& text) { return CParametric::Evaluate(text); }
COLORREF CParametricFF::GetColor(CStringA& text) { return CParametric::GetColor(text); }
double CHighpass::Evaluate(CStringA& text) { return CHighpass1::Evaluate(text); }
double CProgBandpass::Evaluate(CStringA& text) { return CProgBandpass1::Evaluate(text); }
double CLowpass::Evaluate(CStringA& text) { return CLowpass1::Evaluate(text); }
double CHighpass1::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CHighpass1::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CRumble::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CRumble::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CProgBandpass1::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CProgBandpass1::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CLowpass1::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CLowpass1::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CLowShelf::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CLowShelf::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CHighShelf::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CHighShelf::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CLowShelf1::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CLowShelf1::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CHighShelf1::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CHighShelf1::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CNode::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CNode::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CCD_Horn::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CCD_Horn::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CAllpass::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CAllpass::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CSmallSpeakerEQ::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CSmallSpeakerEQ::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CLogicGraphicEQ::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CLogicGraphicEQ::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CLogicFIR::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CLogicFIR::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CLinearControl::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLogControl::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLinearControlStereo::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLogControlStereo::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
double CLogicDynamics::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CLogicDynamics::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CLogicAGC::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CLogicAGC::GetColor(CStringA& text) { return CLogic::GetColor(text); }
double CLogicTaper::Evaluate(CStringA& text) { return CLogic::Evaluate(text); }
COLORREF CLogicTaper::GetColor(CStringA& text) { return CLogic::GetColor(text); }
