#include <tesmar/logic/ControlNodes.h>

CLinearControl::CLinearControl() {
    m_MinArgs = 3;
    m_MaxArgs = 6;
}
CLinearControl::~CLinearControl() = default;
const char* CLinearControl::GetTypeName() { return "LinearControl"; }

CLogControl::CLogControl() {
    m_MinArgs = 3;
    m_MaxArgs = 6;
}
CLogControl::~CLogControl() = default;
const char* CLogControl::GetTypeName() { return "LogControl"; }

CLinearControlStereo::CLinearControlStereo() {
    m_MinArgs = 5;
    m_MaxArgs = 8;
}
CLinearControlStereo::~CLinearControlStereo() = default;
const char* CLinearControlStereo::GetTypeName() { return "LinearControlStereo"; }

CLogControlStereo::CLogControlStereo() {
    m_MinArgs = 5;
    m_MaxArgs = 8;
}
CLogControlStereo::~CLogControlStereo() = default;
const char* CLogControlStereo::GetTypeName() { return "LogControlStereo"; }
