/*
 * Sets the argument limits and type names of the nodes that bind controllers or take an output
 * value. The slot positions matter as well as the counts, because renumbering looks for written
 * controller numbers in fixed slots.
 */
#include <tesmar/logic/BindingNodes.h>

CLogicInput::CLogicInput() {
    m_MinArgs = 1;
    m_MaxArgs = 2;
}
CLogicInput::~CLogicInput() = default;
const char* CLogicInput::GetTypeName() { return "Input"; }

CLogicInputNo::CLogicInputNo() {
    m_MinArgs = 1;
    m_MaxArgs = 2;
}
CLogicInputNo::~CLogicInputNo() = default;
const char* CLogicInputNo::GetTypeName() { return "InputNO"; }

CLogicSend::CLogicSend() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
CLogicSend::~CLogicSend() = default;
const char* CLogicSend::GetTypeName() { return "Send"; }

// Renumbering expects the two written controller numbers in slots 1 and 2.
CLogicSendStereo::CLogicSendStereo() {
    m_MinArgs = 4;
    m_MaxArgs = 4;
}
CLogicSendStereo::~CLogicSendStereo() = default;
const char* CLogicSendStereo::GetTypeName() { return "SendStereo"; }

CLogicSendNo::CLogicSendNo() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
CLogicSendNo::~CLogicSendNo() = default;
const char* CLogicSendNo::GetTypeName() { return "SendNO"; }

// Slots 3 and 4 carry the first link and first area numbers.
CLogicCombiner::CLogicCombiner() {
    m_MinArgs = 5;
    m_MaxArgs = 5;
}
CLogicCombiner::~CLogicCombiner() = default;
const char* CLogicCombiner::GetTypeName() { return "Combiner"; }

// With no argument slots, only the child list is walked.
CLogicOutput::CLogicOutput() {
    m_MinArgs = 0;
    m_MaxArgs = 0;
}
CLogicOutput::~CLogicOutput() = default;
const char* CLogicOutput::GetTypeName() { return "Output"; }
