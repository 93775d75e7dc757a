// Not implemented yet: every operation here answers the neutral result (0, nothing),
// so trees build and link while the behaviour is written.
#include <tesmar/logic/LogicNodes.h>

void CLogic::PrintLogic(CStringA& text) { text += GetTypeName(); }

void CLiteral::PrintLogic(CStringA& text) { CLogic::PrintLogic(text); }
void CNumber::PrintLogic(CStringA& text) { CLogic::PrintLogic(text); }
