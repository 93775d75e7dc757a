/*
 * Sets the argument limits and type name of the filter and equaliser nodes. Argument slots count
 * from 0, so a minimum of 3 makes slot 3 the first optional one. Except in Node and GraphicEQ,
 * that first optional slot is where GetColor looks for the handle, so these limits and the slot
 * numbers there must change together. In a derived node the base constructor runs first and its
 * limits are then overwritten. The names are string literals, which callers must not free.
 */
#include <tesmar/logic/FilterNodes.h>

CParametric::CParametric() {
    m_MinArgs = 3;
    m_MaxArgs = 5;
}
CParametric::~CParametric() = default;
const char* CParametric::GetTypeName() { return "Parametric"; }

CLogicFlexEQ::CLogicFlexEQ() {
    m_MinArgs = 4;
    m_MaxArgs = 6;
}
CLogicFlexEQ::~CLogicFlexEQ() = default;
const char* CLogicFlexEQ::GetTypeName() { return "FlexEQ"; }

CParametricFF::CParametricFF() {
    m_MinArgs = 3;
    m_MaxArgs = 5;
}
CParametricFF::~CParametricFF() = default;
const char* CParametricFF::GetTypeName() { return "ParametricFF"; }

CHighpass1::CHighpass1() {
    m_MinArgs = 5;
    m_MaxArgs = 7;
}
CHighpass1::~CHighpass1() = default;
const char* CHighpass1::GetTypeName() { return "Highpass1"; }

// CHighpass1 has already set 5 and 7, so only the maximum changes, to 6. The inherited GetColor
// reads slot 5, which is still the last one allowed.
CHighpass::CHighpass() {
    m_MinArgs = 5;
    m_MaxArgs = 6;
}
CHighpass::~CHighpass() = default;
const char* CHighpass::GetTypeName() { return "Highpass"; }

CRumble::CRumble() {
    m_MinArgs = 1;
    m_MaxArgs = 3;
}
CRumble::~CRumble() = default;
const char* CRumble::GetTypeName() { return "Rumble"; }

CProgBandpass1::CProgBandpass1() {
    m_MinArgs = 9;
    m_MaxArgs = 13;
}
CProgBandpass1::~CProgBandpass1() = default;
const char* CProgBandpass1::GetTypeName() { return "ProgBandpass1"; }

CProgBandpass::CProgBandpass() {
    m_MinArgs = 9;
    m_MaxArgs = 13;
}
CProgBandpass::~CProgBandpass() = default;
const char* CProgBandpass::GetTypeName() { return "ProgBandpass"; }

CLowpass1::CLowpass1() {
    m_MinArgs = 5;
    m_MaxArgs = 7;
}
CLowpass1::~CLowpass1() = default;
const char* CLowpass1::GetTypeName() { return "Lowpass1"; }

CLowpass::CLowpass() {
    m_MinArgs = 5;
    m_MaxArgs = 7;
}
CLowpass::~CLowpass() = default;
const char* CLowpass::GetTypeName() { return "Lowpass"; }

CLowShelf::CLowShelf() {
    m_MinArgs = 2;
    m_MaxArgs = 4;
}
CLowShelf::~CLowShelf() = default;
const char* CLowShelf::GetTypeName() { return "LowShelf"; }

CHighShelf::CHighShelf() {
    m_MinArgs = 2;
    m_MaxArgs = 4;
}
CHighShelf::~CHighShelf() = default;
const char* CHighShelf::GetTypeName() { return "HighShelf"; }

CLowShelf1::CLowShelf1() {
    m_MinArgs = 3;
    m_MaxArgs = 5;
}
CLowShelf1::~CLowShelf1() = default;
const char* CLowShelf1::GetTypeName() { return "LowShelf1"; }

CHighShelf1::CHighShelf1() {
    m_MinArgs = 3;
    m_MaxArgs = 5;
}
CHighShelf1::~CHighShelf1() = default;
const char* CHighShelf1::GetTypeName() { return "HighShelf1"; }

// Slot 1 is optional but is not the handle: GetColor reads slot 2, so a node with two arguments
// takes the base colour.
CNode::CNode() {
    m_MinArgs = 1;
    m_MaxArgs = 4;
}
CNode::~CNode() = default;
const char* CNode::GetTypeName() { return "Node"; }

CCD_Horn::CCD_Horn() {
    m_MinArgs = 2;
    m_MaxArgs = 4;
}
CCD_Horn::~CCD_Horn() = default;
// The name drops the underscore of the class name.
const char* CCD_Horn::GetTypeName() { return "CDHorn"; }

CAllpass::CAllpass() {
    m_MinArgs = 4;
    m_MaxArgs = 6;
}
CAllpass::~CAllpass() = default;
const char* CAllpass::GetTypeName() { return "Allpass"; }

CSmallSpeakerEQ::CSmallSpeakerEQ() {
    m_MinArgs = 1;
    m_MaxArgs = 3;
}
CSmallSpeakerEQ::~CSmallSpeakerEQ() = default;
const char* CSmallSpeakerEQ::GetTypeName() { return "SmallSpeakerEQ"; }

// Only the band count in slot 0 is required, as the number of gains after it depends on its value.
CLogicGraphicEQ::CLogicGraphicEQ() {
    m_MinArgs = 1;
    m_MaxArgs = 35;
}
CLogicGraphicEQ::~CLogicGraphicEQ() = default;
const char* CLogicGraphicEQ::GetTypeName() { return "GraphicEQ"; }
