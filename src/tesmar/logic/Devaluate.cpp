// Not implemented yet: every operation here answers the neutral result (0, nothing),
// so trees build and link while the behaviour is written.
#include <tesmar/logic/LogicNodes.h>

int CLogic::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                      int first) {
    return 0;
}

int CAdd::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                    int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CSubtract::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                         int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CIfElse::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                       int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CParametric::Devaluate(int curve, int point, int axis, double value, int& controller,
                           int& controllerValue, int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CLogicFlexEQ::Devaluate(int curve, int point, int axis, double value, int& controller,
                            int& controllerValue, int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CHighpass1::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                          int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CRumble::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                       int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CProgBandpass1::Devaluate(int curve, int point, int axis, double value, int& controller,
                              int& controllerValue, int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CLowpass1::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                         int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CLowShelf::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                         int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CHighShelf::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                          int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CLowShelf1::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                          int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CHighShelf1::Devaluate(int curve, int point, int axis, double value, int& controller,
                           int& controllerValue, int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CNode::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                     int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CCD_Horn::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                        int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CAllpass::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                        int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CLogicGraphicEQ::Devaluate(int curve, int point, int axis, double value, int& controller,
                               int& controllerValue, int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CLogicFIR::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                         int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CLinearControl::Devaluate(int curve, int point, int axis, double value, int& controller,
                              int& controllerValue, int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CLogControl::Devaluate(int curve, int point, int axis, double value, int& controller,
                           int& controllerValue, int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CLinearControlStereo::Devaluate(int curve, int point, int axis, double value, int& controller,
                                    int& controllerValue, int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CLogControlStereo::Devaluate(int curve, int point, int axis, double value, int& controller,
                                 int& controllerValue, int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CLogicDynamics::Devaluate(int curve, int point, int axis, double value, int& controller,
                              int& controllerValue, int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
int CLogicAGC::Devaluate(int curve, int point, int axis, double value, int& controller, int& controllerValue,
                         int first) {
    return CLogic::Devaluate(curve, point, axis, value, controller, controllerValue, first);
}
