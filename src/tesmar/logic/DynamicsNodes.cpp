/*
 * Gives four node types their type names and argument limits; CLogic::Evaluate walks the slots
 * below m_MaxArgs, capped at kArgSlots, so an argument beyond the maximum set here would not be
 * evaluated.
 */
#include <tesmar/logic/DynamicsNodes.h>

CLogicFIR::CLogicFIR() {
    m_MinArgs = 1;
    m_MaxArgs = 2;
}
CLogicFIR::~CLogicFIR() = default;
const char* CLogicFIR::GetTypeName() { return "LogicFIR"; }

CLogicDynamics::CLogicDynamics() {
    m_MinArgs = 3;
    m_MaxArgs = 4;
}
CLogicDynamics::~CLogicDynamics() = default;
const char* CLogicDynamics::GetTypeName() { return "Dynamics"; }

CLogicAGC::CLogicAGC() {
    m_MinArgs = 3;
    m_MaxArgs = 4;
}
CLogicAGC::~CLogicAGC() = default;
const char* CLogicAGC::GetTypeName() { return "AGC"; }

CLogicTaper::CLogicTaper() {
    m_MinArgs = 5;
    m_MaxArgs = 6;
}
CLogicTaper::~CLogicTaper() = default;
const char* CLogicTaper::GetTypeName() { return "Taper"; }
