#include <tesmar/logic/BooleanNodes.h>

CAnd::CAnd() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
CAnd::~CAnd() = default;
const char* CAnd::GetTypeName() { return "And"; }

CBitAnd::CBitAnd() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
CBitAnd::~CBitAnd() = default;
const char* CBitAnd::GetTypeName() { return "BitAnd"; }

COr::COr() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
COr::~COr() = default;
const char* COr::GetTypeName() { return "Or"; }

CNot::CNot() {
    m_MinArgs = 1;
    m_MaxArgs = 1;
}
CNot::~CNot() = default;
const char* CNot::GetTypeName() { return "Not"; }

CXor::CXor() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
CXor::~CXor() = default;
const char* CXor::GetTypeName() { return "Xor"; }

COver::COver() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
COver::~COver() = default;
const char* COver::GetTypeName() { return "Over"; }

CUnder::CUnder() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
CUnder::~CUnder() = default;
const char* CUnder::GetTypeName() { return "Under"; }
