// Not implemented yet: every operation here answers the neutral result (0, nothing),
// so trees build and link while the behaviour is written.
#include <tesmar/logic/LogicNodes.h>

void CLogic::SendController(CCtrlPort* port, structControlDescriptionData* description, int p3, int p4) {}

void CIfElse::SendController(CCtrlPort* port, structControlDescriptionData* description, int p3, int p4) {
    CLogic::SendController(port, description, p3, p4);
}
void CLogicSendStereo::SendController(CCtrlPort* port, structControlDescriptionData* description, int p3,
                                      int p4) {
    CLogic::SendController(port, description, p3, p4);
}
