// Not implemented yet: every operation here answers the neutral result (0, nothing),
// so trees build and link while the behaviour is written.
#include <tesmar/logic/LogicNodes.h>
#include <tesmar/response/GraphBlock.h>

// The forwarding calls of the nodes end here, including those of the filter nodes, so a change to
// this body affects them all. It releases the response and builds no new one.
void CLogic::CalculateResponse() { ReleaseResponse(); }

// Each override below names CLogic explicitly, which skips its own version and prevents endless
// recursion.
void CLiteral::CalculateResponse() { CLogic::CalculateResponse(); }
void CNumber::CalculateResponse() { CLogic::CalculateResponse(); }
void CColor::CalculateResponse() { CLogic::CalculateResponse(); }
void CAdd::CalculateResponse() { CLogic::CalculateResponse(); }
void CSubtract::CalculateResponse() { CLogic::CalculateResponse(); }
void CIfElse::CalculateResponse() { CLogic::CalculateResponse(); }
void CNode::CalculateResponse() { CLogic::CalculateResponse(); }
void CLogicFIR::CalculateResponse() { CLogic::CalculateResponse(); }
void CLinearControl::CalculateResponse() { CLogic::CalculateResponse(); }
void CLogControl::CalculateResponse() { CLogic::CalculateResponse(); }
// The stereo controls call CLogic directly, not CLinearControl or CLogControl, so a change to a
// mono body does not carry over to them.
void CLinearControlStereo::CalculateResponse() { CLogic::CalculateResponse(); }
void CLogControlStereo::CalculateResponse() { CLogic::CalculateResponse(); }
void CLogicDynamics::CalculateResponse() { CLogic::CalculateResponse(); }
void CLogicAGC::CalculateResponse() { CLogic::CalculateResponse(); }
void CLogicTaper::CalculateResponse() { CLogic::CalculateResponse(); }
