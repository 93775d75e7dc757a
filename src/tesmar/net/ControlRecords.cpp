/*
 * Turns raw integer codes and control descriptions into values the rest of the library and the
 * host can use without checks of their own. One part reads a control description and yields its
 * local number space, or -1 when it has none. The other maps hardware family and type codes to
 * text: two public functions each pass their own constant table and fallback text to one shared
 * bounds-checked lookup. Nothing here keeps changeable state, so the functions can be called in
 * any order. The position of a row in its table is its code, so rows must never be reordered or
 * closed up.
 */
#include <tesmar/net/ControlRecords.h>

namespace tesmar::net {

// The null test stands first so that the mode is read only through a valid pointer. The mode
// decides whether numberSpace means anything: a description in CONTROLLER_MODE_CONTEXT16 with
// numberSpace 2 gives -1, while the same one in CONTROLLER_MODE_LOCAL gives 2. The stored number
// is passed on unchanged, with no range check, so a local description that holds -1 reads the same
// as one that is not local.
int DescriptionNumberSpace(const structControlDescriptionData* description) {
    if (!description || description->controllerMode != CONTROLLER_MODE_LOCAL) return -1;
    return description->numberSpace;
}

// ---- hardware labels ------------------------------------------------------------------
// The unit catalogue grows with the product line; the tables below are indexed by code and a
// null entry means "no label", which reads as the fallback text.

namespace {

// Stands in for the unnamed family codes inside the table (0, 11 and 30 to 32) as well as for
// codes outside it, so a caller can't tell the two cases apart from the text.
constexpr const char* kUnknownFamily = "Unknown Family";
// Differs from the table text of type 31, "Unknown Hardware", by the lower-case h. Type 31 is a
// named row and comes from the table, while 13 or 160 comes from here, so a case-sensitive
// comparison with one text does not match the other.
constexpr const char* kUnknownHardware = "Unknown hardware";

// Index = family code; codes 1-10, 12-29 and 33 are named.
constexpr const char* kFamilyNames[] = {
    nullptr,                 // 0
    "Loudspeaker Processor", // 1
    "Power Amplifier",       // 2
    "Matrix Processor",      // 3
    "Digital Mixer",         // 4
    "Wireless System",       // 5
    "Control Software",      // 6
    "Network Bridge",        // 7
    "Wall Controller",       // 8
    "Audio Interface",       // 9
    "Paging System",         // 10
    nullptr,                 // 11
    "Input Expander",        // 12
    "Output Expander",       // 13
    "Monitor Controller",    // 14
    "Conference System",     // 15
    "Intercom",              // 16
    "Powered Loudspeaker",   // 17
    "Subwoofer Processor",   // 18
    "Automatic Mixer",       // 19
    "Feedback Suppressor",   // 20
    "Signal Generator",      // 21
    "Measurement System",    // 22
    "Recorder",              // 23
    "Media Player",          // 24
    "Network Switch",        // 25
    "Clock Master",          // 26
    "Logic Interface",       // 27
    "Remote Panel",          // 28
    "Firmware Loader",       // 29
    nullptr,                 // 30
    nullptr,                 // 31
    nullptr,                 // 32
    "Third-Party Device",    // 33
};

// Index = type code; codes 1-159 are named except 13, 52, 70 and 77.
constexpr const char* kTypeNames[] = {
    nullptr,                         // 0
    "Processor 2x4",                 // 1
    "Processor 2x6",                 // 2
    "Processor 3x6",                 // 3
    "Processor 4x8",                 // 4
    "Processor 4x8 Network",         // 5
    "Processor 8x8",                 // 6
    "Processor 8x16",                // 7
    "Processor 16x16",               // 8
    "Processor 2x4 Compact",         // 9
    "Processor 4x4 Compact",         // 10
    "Processor 2x8",                 // 11
    "Processor 4x12",                // 12
    nullptr,                         // 13
    "Amplifier 2x250",               // 14
    "Amplifier 2x500",               // 15
    "Amplifier 2x1000",              // 16
    "Amplifier 4x250",               // 17
    "Amplifier 4x500",               // 18
    "Amplifier 4x1000",              // 19
    "Amplifier 8x250",               // 20
    "Amplifier 8x500",               // 21
    "Amplifier 2x2000",              // 22
    "Amplifier 4x2000",              // 23
    "Amplifier Module",              // 24
    "PC",                            // 25
    "Matrix 8x8",                    // 26
    "Matrix 16x16",                  // 27
    "Matrix 32x32",                  // 28
    "Matrix 64x64",                  // 29
    "Matrix Expansion Card",         // 30
    "Unknown Hardware",              // 31
    "Mixer 8 Channel",               // 32
    "Mixer 16 Channel",              // 33
    "Mixer 24 Channel",              // 34
    "Mixer 32 Channel",              // 35
    "Mixer 48 Channel",              // 36
    "Mixer 64 Channel",              // 37
    "Mixer Stage Box",               // 38
    "Mixer Control Surface",         // 39
    "Wall Panel Volume",             // 40
    "Wall Panel Source",             // 41
    "Wall Panel Preset",             // 42
    "Wall Panel Touch",              // 43
    "Wall Panel 4 Button",           // 44
    "Wall Panel 8 Button",           // 45
    "Wall Panel Rotary",             // 46
    "Wall Panel Display",            // 47
    "Wall Panel Network",            // 48
    "Wall Panel Dual",               // 49
    "Wall Panel Fader",              // 50
    "Wall Panel Keypad",             // 51
    nullptr,                         // 52
    "Network Bridge 2x2",            // 53
    "Network Bridge 8x8",            // 54
    "Network Bridge 16x16",          // 55
    "Network Bridge 64x64",          // 56
    "Analog Input 4",                // 57
    "Analog Input 8",                // 58
    "Analog Output 4",               // 59
    "Analog Output 8",               // 60
    "Digital Input 8",               // 61
    "Digital Output 8",              // 62
    "Microphone Preamplifier 4",     // 63
    "Microphone Preamplifier 8",     // 64
    "Line Driver 4",                 // 65
    "Line Driver 8",                 // 66
    "Fibre Converter",               // 67
    "Network Switch 8 Port",         // 68
    "Network Switch 24 Port",        // 69
    nullptr,                         // 70
    "Paging Station 1 Zone",         // 71
    "Paging Station 4 Zone",         // 72
    "Paging Station 8 Zone",         // 73
    "Paging Station 16 Zone",        // 74
    "Paging Microphone",             // 75
    "Paging Controller",             // 76
    nullptr,                         // 77
    "Wireless Receiver Single",      // 78
    "Wireless Receiver Dual",        // 79
    "Wireless Receiver Quad",        // 80
    "Wireless Transmitter Handheld", // 81
    "Wireless Transmitter Bodypack", // 82
    "Antenna Distributor",           // 83
    "In-Ear Transmitter",            // 84
    "In-Ear Receiver",               // 85
    "Powered Loudspeaker 8 inch",    // 86
    "Powered Loudspeaker 10 inch",   // 87
    "Powered Loudspeaker 12 inch",   // 88
    "Powered Loudspeaker 15 inch",   // 89
    "Powered Subwoofer 12 inch",     // 90
    "Powered Subwoofer 15 inch",     // 91
    "Powered Subwoofer 18 inch",     // 92
    "Line Array Element",            // 93
    "Line Array Subwoofer",          // 94
    "Column Loudspeaker",            // 95
    "Automatic Mixer 4",             // 96
    "Automatic Mixer 8",             // 97
    "Feedback Suppressor",           // 98
    "Echo Canceller 4",              // 99
    "Echo Canceller 8",              // 100
    "Ambient Level Sensor",          // 101
    "Delay Unit",                    // 102
    "Graphic Equaliser 2x31",        // 103
    "Crossover 2 Way",               // 104
    "Crossover 3 Way",               // 105
    "Conference Chair Unit",         // 106
    "Conference Delegate Unit",      // 107
    "Conference Controller",         // 108
    "Intercom Beltpack",             // 109
    "Intercom Master Station",       // 110
    "Intercom Wall Station",         // 111
    "Interpreter Desk",              // 112
    "Voting Unit",                   // 113
    "Telephone Hybrid",              // 114
    "Voice Gateway",                 // 115
    "Media Player",                  // 116
    "Media Recorder",                // 117
    "Tuner",                         // 118
    "Streaming Receiver",            // 119
    "Message Player",                // 120
    "Signal Generator",              // 121
    "Audio Analyser",                // 122
    "Measurement Microphone",        // 123
    "Clock Generator",               // 124
    "Word Clock Distributor",        // 125
    "Logic Interface 8",             // 126
    "Logic Interface 16",            // 127
    "Relay Interface 8",             // 128
    "Serial Gateway",                // 129
    "GPIO Expander",                 // 130
    "Control Processor",             // 131
    "Scheduler",                     // 132
    "Remote Controller",             // 133
    "Infrared Receiver",             // 134
    "Fader Panel",                   // 135
    "Monitor Controller",            // 136
    "Headphone Amplifier",           // 137
    "Cue System",                    // 138
    "Talkback Unit",                 // 139
    "Level Meter",                   // 140
    "Phase Meter",                   // 141
    "Loudness Meter",                // 142
    "Monitor Loudspeaker",           // 143
    "Studio Interface 2x2",          // 144
    "Studio Interface 8x8",          // 145
    "DSP Card",                      // 146
    "Analog Input Card",             // 147
    "Analog Output Card",            // 148
    "Digital Input Card",            // 149
    "Digital Output Card",           // 150
    "Network Card",                  // 151
    "Expansion Frame",               // 152
    "Redundant Power Supply",        // 153
    "Battery Monitor",               // 154
    "Temperature Sensor",            // 155
    "Fan Controller",                // 156
    "Power Sequencer",               // 157
    "Firmware Loader",               // 158
    "Unit Simulator",                // 159
};

// The array takes its length from its rows, so this count, highest code 33 plus one for row 0,
// stops the build when a row is lost or added. A new family 34 needs the count raised to 35 in the
// same change. Two swapped rows keep the count and pass, as the index remarks beside the rows are
// not checked by anything.
static_assert(sizeof kFamilyNames / sizeof kFamilyNames[0] == 34);
// Highest code 159 plus row 0. It also catches a comma forgotten between two labels: the compiler
// would join the neighbouring literals into one, leaving 159 rows and moving every later label
// down by one code.
static_assert(sizeof kTypeNames / sizeof kTypeNames[0] == 160);

// The table is taken by reference to array so that N is deduced from it and the bound always
// matches the table passed; a plain pointer would lose the length. The tests run left to right,
// and the entry is read only once the code is known to lie in 0 to N - 1. The sign is tested
// before the cast, so the cast never changes the value. With the family table N is 34: code 33
// gives "Third-Party Device", 34 fails the range test, and 11 is in range but null, so both of
// these give the fallback. The result is non-null as long as the fallback is.
template <std::size_t N> const char* Lookup(const char* const (&table)[N], int code, const char* fallback) {
    if (code < 0 || static_cast<std::size_t>(code) >= N || !table[code]) return fallback;
    return table[code];
}

} // namespace

// Codes 34 to 255 are valid in a discovery packet but lie beyond the table, so they read as the
// fallback, as do negative values. Row 6 must stay "Control Software" to agree with
// HARDWARE_FAMILY_CONTROL_SOFTWARE. The returned text has static storage: callers may keep the
// pointer and must not free it.
const char* HardwareFamilyName(int family) { return Lookup(kFamilyNames, family, kUnknownFamily); }

// Type codes are numbered separately from family codes, so the two must not be mixed up: 25 is
// "PC" here, matching HARDWARE_TYPE_PC, but "Network Switch" as a family. Code 0,
// HARDWARE_TYPE_UNKNOWN, has a null row and so gives the fallback.
const char* HardwareTypeName(int type) { return Lookup(kTypeNames, type, kUnknownHardware); }

} // namespace tesmar::net
