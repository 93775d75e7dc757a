/*
 * Sets, for each arithmetic node, the argument limits and the type name that the CLogic base works
 * with. The limits are written once, in the constructor, into the inherited m_MinArgs and
 * m_MaxArgs. The tree walks in CLogic visit slots 0 to m_MaxArgs-1, so the upper limit also
 * decides which arguments receive offsets, controller values and renumbering.
 */
#include <tesmar/logic/ArithmeticNodes.h>

CEqual::CEqual() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
CEqual::~CEqual() = default;
// HoldsNumber recognises a number written in the logic text by comparing this string with
// "Number", so an operator must not return that name.
const char* CEqual::GetTypeName() { return "Equal"; }

// The one node here with a variable argument count. A sum of three terms fills slots 0 to 2, and
// the walks skip the empty slots after them.
CAdd::CAdd() {
    m_MinArgs = 2;
    m_MaxArgs = 32;
}
CAdd::~CAdd() = default;
const char* CAdd::GetTypeName() { return "Add"; }

// Only slots 0 and 1 are walked, so a binding node in a higher slot would miss its controller
// values.
CSubtract::CSubtract() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
CSubtract::~CSubtract() = default;
const char* CSubtract::GetTypeName() { return "Subtract"; }

CMultiply::CMultiply() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
CMultiply::~CMultiply() = default;
const char* CMultiply::GetTypeName() { return "Multiply"; }

CSQRT::CSQRT() {
    m_MinArgs = 1;
    m_MaxArgs = 1;
}
CSQRT::~CSQRT() = default;
const char* CSQRT::GetTypeName() { return "SQRT"; }

CDivide::CDivide() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
CDivide::~CDivide() = default;
const char* CDivide::GetTypeName() { return "Divide"; }

CRecipricol::CRecipricol() {
    m_MinArgs = 1;
    m_MaxArgs = 1;
}
CRecipricol::~CRecipricol() = default;
const char* CRecipricol::GetTypeName() { return "Recipricol"; }

CInvert::CInvert() {
    m_MinArgs = 1;
    m_MaxArgs = 1;
}
CInvert::~CInvert() = default;
const char* CInvert::GetTypeName() { return "Invert"; }

CChangeSign::CChangeSign() {
    m_MinArgs = 1;
    m_MaxArgs = 1;
}
CChangeSign::~CChangeSign() = default;
const char* CChangeSign::GetTypeName() { return "ChangeSign"; }

CPower::CPower() {
    m_MinArgs = 2;
    m_MaxArgs = 2;
}
CPower::~CPower() = default;
const char* CPower::GetTypeName() { return "Power"; }

CSquare::CSquare() {
    m_MinArgs = 1;
    m_MaxArgs = 1;
}
CSquare::~CSquare() = default;
const char* CSquare::GetTypeName() { return "Square"; }

CLn::CLn() {
    m_MinArgs = 1;
    m_MaxArgs = 1;
}
CLn::~CLn() = default;
const char* CLn::GetTypeName() { return "Ln"; }

CLog10::CLog10() {
    m_MinArgs = 1;
    m_MaxArgs = 1;
}
CLog10::~CLog10() = default;
const char* CLog10::GetTypeName() { return "Log10"; }

CLog2Lin::CLog2Lin() {
    m_MinArgs = 1;
    m_MaxArgs = 1;
}
CLog2Lin::~CLog2Lin() = default;
const char* CLog2Lin::GetTypeName() { return "Log2Lin"; }

CLin2Log::CLin2Log() {
    m_MinArgs = 1;
    m_MaxArgs = 1;
}
CLin2Log::~CLin2Log() = default;
const char* CLin2Log::GetTypeName() { return "Lin2Log"; }
