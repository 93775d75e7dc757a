// Not implemented yet: every operation here answers the neutral result (0, nothing),
// so trees build and link while the behaviour is written.
#include <tesmar/logic/LogicNodes.h>

void CLogic::SetGroupOffset(int offset) { m_GroupOffset = offset; }
void CLogic::SetControllerOffset(int offset) {
    if (offset >= 0) m_ControllerOffset = offset;
}
int CLogic::MatchController(int controller, unsigned short value, int& matches) { return 0; }
int CLogic::MatchController(structControllerValue* values, int count, int& matches) { return 0; }
unsigned short CLogic::GetController(int& count) { return 0; }
double CLogic::GetLastValue() { return 0.0; }
int CLogic::SetControlValue(unsigned short value) { return 0; }
int CLogic::SetController(unsigned short controller) { return 0; }
int CLogic::ControlModify(int delta, int low, int high) { return 0; }
int CLogic::GetControllerRange(int& low, int& high, int base) { return 0; }

unsigned short CLogicController::GetController(int& count) { return CLogic::GetController(count); }
int CLogicController::SetController(unsigned short controller) { return CLogic::SetController(controller); }
int CLogicController::ControlModify(int delta, int low, int high) {
    return CLogic::ControlModify(delta, low, high);
}
int CLiteral::MatchController(int controller, unsigned short value, int& matches) {
    return CLogic::MatchController(controller, value, matches);
}
int CLiteral::MatchController(structControllerValue* values, int count, int& matches) {
    return CLogic::MatchController(values, count, matches);
}
int CNumber::MatchController(int controller, unsigned short value, int& matches) {
    return CLogic::MatchController(controller, value, matches);
}
int CNumber::MatchController(structControllerValue* values, int count, int& matches) {
    return CLogic::MatchController(values, count, matches);
}
void CLogicInput::SetGroupOffset(int offset) { CLogic::SetGroupOffset(offset); }
void CLogicInput::SetControllerOffset(int offset) { CLogic::SetControllerOffset(offset); }
int CLogicInput::MatchController(int controller, unsigned short value, int& matches) {
    return CLogic::MatchController(controller, value, matches);
}
int CLogicInput::MatchController(structControllerValue* values, int count, int& matches) {
    return CLogic::MatchController(values, count, matches);
}
unsigned short CLogicInput::GetController(int& count) { return CLogic::GetController(count); }
double CLogicInput::GetLastValue() { return CLogic::GetLastValue(); }
int CLogicInput::ControlModify(int delta, int low, int high) {
    return CLogic::ControlModify(delta, low, high);
}
int CLogicInput::GetControllerRange(int& low, int& high, int base) {
    return CLogic::GetControllerRange(low, high, base);
}
int CLogicInputNo::MatchController(int controller, unsigned short value, int& matches) {
    return CLogicInput::MatchController(controller, value, matches);
}
int CLogicInputNo::MatchController(structControllerValue* values, int count, int& matches) {
    return CLogicInput::MatchController(values, count, matches);
}
unsigned short CLogicInputNo::GetController(int& count) { return CLogicInput::GetController(count); }
int CLogicInputNo::GetControllerRange(int& low, int& high, int base) {
    return CLogicInput::GetControllerRange(low, high, base);
}
void CLogicSend::SetGroupOffset(int offset) { CLogic::SetGroupOffset(offset); }
void CLogicSend::SetControllerOffset(int offset) { CLogic::SetControllerOffset(offset); }
int CLogicSend::MatchController(int controller, unsigned short value, int& matches) {
    return CLogic::MatchController(controller, value, matches);
}
int CLogicSend::MatchController(structControllerValue* values, int count, int& matches) {
    return CLogic::MatchController(values, count, matches);
}
unsigned short CLogicSend::GetController(int& count) { return CLogic::GetController(count); }
double CLogicSend::GetLastValue() { return CLogic::GetLastValue(); }
int CLogicSend::ControlModify(int delta, int low, int high) {
    return CLogic::ControlModify(delta, low, high);
}
int CLogicSend::GetControllerRange(int& low, int& high, int base) {
    return CLogic::GetControllerRange(low, high, base);
}
void CLogicSendStereo::SetGroupOffset(int offset) { CLogic::SetGroupOffset(offset); }
void CLogicSendStereo::SetControllerOffset(int offset) { CLogic::SetControllerOffset(offset); }
int CLogicSendStereo::MatchController(int controller, unsigned short value, int& matches) {
    return CLogic::MatchController(controller, value, matches);
}
int CLogicSendStereo::MatchController(structControllerValue* values, int count, int& matches) {
    return CLogic::MatchController(values, count, matches);
}
unsigned short CLogicSendStereo::GetController(int& count) { return CLogic::GetController(count); }
double CLogicSendStereo::GetLastValue() { return CLogic::GetLastValue(); }
int CLogicSendStereo::ControlModify(int delta, int low, int high) {
    return CLogic::ControlModify(delta, low, high);
}
int CLogicSendStereo::GetControllerRange(int& low, int& high, int base) {
    return CLogic::GetControllerRange(low, high, base);
}
int CLogicSendNo::MatchController(int controller, unsigned short value, int& matches) {
    return CLogicSend::MatchController(controller, value, matches);
}
int CLogicSendNo::MatchController(structControllerValue* values, int count, int& matches) {
    return CLogicSend::MatchController(values, count, matches);
}
unsigned short CLogicSendNo::GetController(int& count) { return CLogicSend::GetController(count); }
int CLogicSendNo::GetControllerRange(int& low, int& high, int base) {
    return CLogicSend::GetControllerRange(low, high, base);
}
int CLogicCombiner::MatchController(int controller, unsigned short value, int& matches) {
    return CLogic::MatchController(controller, value, matches);
}
int CLogicCombiner::MatchController(structControllerValue* values, int count, int& matches) {
    return CLogic::MatchController(values, count, matches);
}
unsigned short CLogicCombiner::GetController(int& count) { return CLogic::GetController(count); }
int CLogicCombiner::ControlModify(int delta, int low, int high) {
    return CLogic::ControlModify(delta, low, high);
}
int CLogicCombiner::GetControllerRange(int& low, int& high, int base) {
    return CLogic::GetControllerRange(low, high, base);
}
int CLogicOutput::SetControlValue(unsigned short value) { return CLogic::SetControlValue(value); }
int CLogicFIR::MatchController(int controller, unsigned short value, int& matches) {
    return CLogic::MatchController(controller, value, matches);
}
int CLogicFIR::MatchController(structControllerValue* values, int count, int& matches) {
    return CLogic::MatchController(values, count, matches);
}
void CLinearControl::SetGroupOffset(int offset) { CLogic::SetGroupOffset(offset); }
void CLinearControl::SetControllerOffset(int offset) { CLogic::SetControllerOffset(offset); }
int CLinearControl::MatchController(int controller, unsigned short value, int& matches) {
    return CLogic::MatchController(controller, value, matches);
}
int CLinearControl::MatchController(structControllerValue* values, int count, int& matches) {
    return CLogic::MatchController(values, count, matches);
}
unsigned short CLinearControl::GetController(int& count) { return CLogic::GetController(count); }
double CLinearControl::GetLastValue() { return CLogic::GetLastValue(); }
int CLinearControl::ControlModify(int delta, int low, int high) {
    return CLogic::ControlModify(delta, low, high);
}
int CLinearControl::GetControllerRange(int& low, int& high, int base) {
    return CLogic::GetControllerRange(low, high, base);
}
void CLogControl::SetGroupOffset(int offset) { CLogic::SetGroupOffset(offset); }
void CLogControl::SetControllerOffset(int offset) { CLogic::SetControllerOffset(offset); }
int CLogControl::MatchController(int controller, unsigned short value, int& matches) {
    return CLogic::MatchController(controller, value, matches);
}
int CLogControl::MatchController(structControllerValue* values, int count, int& matches) {
    return CLogic::MatchController(values, count, matches);
}
unsigned short CLogControl::GetController(int& count) { return CLogic::GetController(count); }
double CLogControl::GetLastValue() { return CLogic::GetLastValue(); }
int CLogControl::ControlModify(int delta, int low, int high) {
    return CLogic::ControlModify(delta, low, high);
}
int CLogControl::GetControllerRange(int& low, int& high, int base) {
    return CLogic::GetControllerRange(low, high, base);
}
void CLinearControlStereo::SetGroupOffset(int offset) { CLogic::SetGroupOffset(offset); }
void CLinearControlStereo::SetControllerOffset(int offset) { CLogic::SetControllerOffset(offset); }
int CLinearControlStereo::MatchController(int controller, unsigned short value, int& matches) {
    return CLogic::MatchController(controller, value, matches);
}
int CLinearControlStereo::MatchController(structControllerValue* values, int count, int& matches) {
    return CLogic::MatchController(values, count, matches);
}
unsigned short CLinearControlStereo::GetController(int& count) { return CLogic::GetController(count); }
double CLinearControlStereo::GetLastValue() { return CLogic::GetLastValue(); }
int CLinearControlStereo::ControlModify(int delta, int low, int high) {
    return CLogic::ControlModify(delta, low, high);
}
int CLinearControlStereo::GetControllerRange(int& low, int& high, int base) {
    return CLogic::GetControllerRange(low, high, base);
}
void CLogControlStereo::SetGroupOffset(int offset) { CLogic::SetGroupOffset(offset); }
void CLogControlStereo::SetControllerOffset(int offset) { CLogic::SetControllerOffset(offset); }
int CLogControlStereo::MatchController(int controller, unsigned short value, int& matches) {
    return CLogic::MatchController(controller, value, matches);
}
int CLogControlStereo::MatchController(structControllerValue* values, int count, int& matches) {
    return CLogic::MatchController(values, count, matches);
}
unsigned short CLogControlStereo::GetController(int& count) { return CLogic::GetController(count); }
double CLogControlStereo::GetLastValue() { return CLogic::GetLastValue(); }
int CLogControlStereo::ControlModify(int delta, int low, int high) {
    return CLogic::ControlModify(delta, low, high);
}
int CLogControlStereo::GetControllerRange(int& low, int& high, int base) {
    return CLogic::GetControllerRange(low, high, base);
}
