// Not implemented yet: every operation here answers the neutral result (0, nothing),
// so trees build and link while the behaviour is written.
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/response/GraphBlock.h>

// The qualified name selects the base version; a plain call would make the function call itself.
void CParametric::CalculateResponse() { CLogic::CalculateResponse(); }
void CLogicFlexEQ::CalculateResponse() { CLogic::CalculateResponse(); }
// Goes through CParametric, so a change to that body reaches this class too.
void CParametricFF::CalculateResponse() { CParametric::CalculateResponse(); }
// Passes through CHighpass1 before reaching CLogic. CProgBandpass and CLowpass are chained to
// their own counterparts in the same way, so work added to one of those three bodies also runs for
// the class that forwards to it.
void CHighpass::CalculateResponse() { CHighpass1::CalculateResponse(); }
void CProgBandpass::CalculateResponse() { CProgBandpass1::CalculateResponse(); }
void CLowpass::CalculateResponse() { CLowpass1::CalculateResponse(); }
void CHighpass1::CalculateResponse() { CLogic::CalculateResponse(); }
void CRumble::CalculateResponse() { CLogic::CalculateResponse(); }
void CProgBandpass1::CalculateResponse() { CLogic::CalculateResponse(); }
void CLowpass1::CalculateResponse() { CLogic::CalculateResponse(); }
// Unlike the high-pass and low-pass pairs, the shelves do not chain: CLowShelf and CLowShelf1 each
// go straight to CLogic, so a change to one leaves the other as it was.
void CLowShelf::CalculateResponse() { CLogic::CalculateResponse(); }
void CHighShelf::CalculateResponse() { CLogic::CalculateResponse(); }
void CLowShelf1::CalculateResponse() { CLogic::CalculateResponse(); }
void CHighShelf1::CalculateResponse() { CLogic::CalculateResponse(); }
void CCD_Horn::CalculateResponse() { CLogic::CalculateResponse(); }
void CAllpass::CalculateResponse() { CLogic::CalculateResponse(); }
void CSmallSpeakerEQ::CalculateResponse() { CLogic::CalculateResponse(); }
void CLogicGraphicEQ::CalculateResponse() { CLogic::CalculateResponse(); }
