/*
 * Fixes how many arguments each of these nodes accepts and the type name it reports. Every
 * constructor sets m_MinArgs and m_MaxArgs to the same number, so no argument is optional: Range
 * takes exactly 5, Last exactly 1. The names and counts agree with the entries in the keyword
 * reference table, so change both together.
 */
#include <tesmar/logic/FlowNodes.h>

CLogicRange::CLogicRange() {
    m_MinArgs = 5;
    m_MaxArgs = 5;
}
CLogicRange::~CLogicRange() = default;
const char* CLogicRange::GetTypeName() { return "Range"; }

CSelectIn::CSelectIn() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
CSelectIn::~CSelectIn() = default;
const char* CSelectIn::GetTypeName() { return "SelectIn"; }

CSelectOut::CSelectOut() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
CSelectOut::~CSelectOut() = default;
const char* CSelectOut::GetTypeName() { return "SelectOut"; }

CLimit::CLimit() {
    m_MinArgs = 3;
    m_MaxArgs = 3;
}
CLimit::~CLimit() = default;
const char* CLimit::GetTypeName() { return "Limit"; }

CLast::CLast() {
    m_MinArgs = 1;
    m_MaxArgs = 1;
}
CLast::~CLast() = default;
const char* CLast::GetTypeName() { return "Last"; }

CIfElse::CIfElse() {
    m_MinArgs = 3;
    m_MaxArgs = 3;
}
CIfElse::~CIfElse() = default;
const char* CIfElse::GetTypeName() { return "IfElse"; }

CLogicCounter::CLogicCounter() {
    m_MinArgs = 4;
    m_MaxArgs = 4;
}
CLogicCounter::~CLogicCounter() = default;
const char* CLogicCounter::GetTypeName() { return "Counter"; }
