// The records that cross the interface with the host for every control operation, and the
// codes of the network enumerations.
//
// The host fills a structControlDescriptionData for each remote control and passes a pointer with
// every operation; polling fills arrays of structControllerValue and structLongStringValue. Their
// layouts are fixed (the host is built against them), so every offset is checked below.
#pragma once

#include <tesmar/platform/Export.h>

#include <cstddef>
#include <cstdint>

// How operations are routed between the network and the server tables.
enum enumConnectionMode : int {
    CONNECTION_MODE_OFF = 0,     // network off: every operation goes to the server tables
    CONNECTION_MODE_DIRECT = 1,  // network without discovery checks and without server fallback
    CONNECTION_MODE_CHECKED = 2, // network with discovery checks and server fallback (default)
};

// The sockets a communication port opens: the four int flags of Initialize (client, server,
// discovery, registry, in that order) by name, e.g. Initialize({.client = true, .registry = true}).
struct structPortSockets {
    bool client = false;    // sets, gets and subscriptions to units, and their reports (PollClient)
    bool server = false;    // peers' requests to this host's own controls and strings (PollServer)
    bool discovery = false; // answers to other hosts' discovery requests (PollDiscovery)
    bool registry = false;  // this host's discovery requests and their answers (Discover, ...)
};

// The layout of the 32-bit controller context on the wire.
enum enumControllerMode : int {
    CONTROLLER_MODE_PLAIN = 0,     // the controller number over all four bytes
    CONTROLLER_MODE_CONTEXT16 = 1, // 16-bit context, 16-bit controller
    CONTROLLER_MODE_BYTES = 2,     // two context bytes, 16-bit controller
    CONTROLLER_MODE_LOCAL = 3,     // a local number space served by this host, 16-bit controller
};

// How a discovery list was made.
enum enumDiscoListType : int {
    DISCO_LIST_DIRECT = 1,              // made directly, also the type of a new empty list
    DISCO_LIST_ON_DEMAND = 2,           // on-demand (blocking broadcast) discovery
    DISCO_LIST_BACKGROUND = 3,          // background broadcast discovery
    DISCO_LIST_TARGETED = 4,            // targeted (blocking, listed addresses) discovery
    DISCO_LIST_BACKGROUND_TARGETED = 5, // background targeted discovery
};

// Hardware family byte of a discovery packet. Only the codes the library itself uses are named
// here; every code 0 to 255 is valid and HardwareFamilyName labels it.
enum enumHardwareFamily : int {
    HARDWARE_FAMILY_UNKNOWN = 0,
    HARDWARE_FAMILY_CONTROL_SOFTWARE = 6,
};

// Hardware type byte of a discovery packet; as for the family, any byte is valid.
enum enumHardwareType : int {
    HARDWARE_TYPE_UNKNOWN = 0,
    HARDWARE_TYPE_PC = 25,
};

namespace tesmar::net {
// Labels of the family and type bytes. Both accept any int; codes without a label give the
// fallback texts "Unknown Family" and "Unknown hardware" (type 31 reads "Unknown Hardware").
// The result is a static 8-bit text, never null.
TESMAR_API const char* HardwareFamilyName(int family);
TESMAR_API const char* HardwareTypeName(int type);
} // namespace tesmar::net

// The description of one remote control (28,320 bytes). The host owns and fills it; the library
// writes only `ip` (address resolution) and `serialSettings` (normalised by the serial transport).
struct structControlDescriptionData {
    // 1 or 2: one unit over IP; 7: every unit of the port's unit list; 3: serial port; else nothing.
    int transport;
    int reserved4;
    // Transport 2 only: (groupCount - 1) & 0xF goes into bits 4 to 7 of the opcode.
    int groupCount;
    int comPort;                       // serial port number 1 to 100
    std::uint32_t targetIP;            // 0xFFFFFFFF: subnet broadcast; 0: find the unit by unitName
    std::uint32_t ip;                  // the resolved address
    enumControllerMode controllerMode; // context layout
    int controller;
    int context16;           // mode 1: upper half of the context
    int contextByte0;        // mode 2: first context byte
    int contextByte1;        // mode 2: second context byte
    int numberSpace;         // mode 3: the local number space; selects the port
    char serialSettings[36]; // "baud,data,parity,stop"
    unsigned char reservedAreas[3][9400];
    char unitName[32]; // NUL-terminated
    int setFlag;       // non-zero: set operations carry flag 0x4000
};

// One received controller value. Only `controller` and `value` are always meaningful; the other
// fields are those of the context mode the value came with.
struct structControllerValue {
    enumControllerMode mode;
    int controller;
    int context16;
    int contextByte0;
    int contextByte1;
    int value;
    int numberSpace;
};

// A received controller value and who sent it, for hosts that take reports from chosen units
// only (the tool's get and watch take those of the unit they asked). Values from this host's
// own server tables and from serial units have sender 0.
struct structControllerReport {
    structControllerValue value;
    std::uint32_t senderIP; // first octet in the top byte
    std::uint32_t senderPort;
};

namespace tesmar::net {
// Length-prefixed 16-bit strings: unit 0 is the number of characters, units 1..n the characters.
inline constexpr int kKeyUnits = 32;     // a key holds at most 31 characters
inline constexpr int kValueUnits = 4096; // a value holds at most 4095 characters
} // namespace tesmar::net

// One received string (8,268 bytes).
struct structLongStringValue {
    std::uint32_t ip; // sender or subscriber address (first octet in the top byte)
    int mode;         // 0: from the network, 3: a local number space
    int numberSpace;
    std::uint16_t key[tesmar::net::kKeyUnits];
    std::uint16_t value[tesmar::net::kValueUnits];
};

namespace tesmar::net {
// The communication port a description addresses: its number space in mode 3, else -1 (also for
// a null description).
TESMAR_API int DescriptionNumberSpace(const structControlDescriptionData* description);
} // namespace tesmar::net

static_assert(sizeof(enumControllerMode) == 4);

static_assert(sizeof(structControlDescriptionData) == 28320);
static_assert(offsetof(structControlDescriptionData, transport) == 0);
static_assert(offsetof(structControlDescriptionData, reserved4) == 4);
static_assert(offsetof(structControlDescriptionData, groupCount) == 8);
static_assert(offsetof(structControlDescriptionData, comPort) == 12);
static_assert(offsetof(structControlDescriptionData, targetIP) == 16);
static_assert(offsetof(structControlDescriptionData, ip) == 20);
static_assert(offsetof(structControlDescriptionData, controllerMode) == 24);
static_assert(offsetof(structControlDescriptionData, controller) == 28);
static_assert(offsetof(structControlDescriptionData, context16) == 32);
static_assert(offsetof(structControlDescriptionData, contextByte0) == 36);
static_assert(offsetof(structControlDescriptionData, contextByte1) == 40);
static_assert(offsetof(structControlDescriptionData, numberSpace) == 44);
static_assert(offsetof(structControlDescriptionData, serialSettings) == 48);
static_assert(offsetof(structControlDescriptionData, reservedAreas) == 84);
static_assert(offsetof(structControlDescriptionData, reservedAreas[1]) == 9484);
static_assert(offsetof(structControlDescriptionData, reservedAreas[2]) == 18884);
static_assert(offsetof(structControlDescriptionData, unitName) == 28284);
static_assert(offsetof(structControlDescriptionData, setFlag) == 28316);

static_assert(sizeof(structControllerValue) == 28);
static_assert(offsetof(structControllerValue, mode) == 0);
static_assert(offsetof(structControllerValue, controller) == 4);
static_assert(offsetof(structControllerValue, context16) == 8);
static_assert(offsetof(structControllerValue, contextByte0) == 12);
static_assert(offsetof(structControllerValue, contextByte1) == 16);
static_assert(offsetof(structControllerValue, value) == 20);
static_assert(offsetof(structControllerValue, numberSpace) == 24);

static_assert(sizeof(structControllerReport) == 36);

static_assert(sizeof(structLongStringValue) == 8268);
static_assert(offsetof(structLongStringValue, ip) == 0);
static_assert(offsetof(structLongStringValue, mode) == 4);
static_assert(offsetof(structLongStringValue, numberSpace) == 8);
static_assert(offsetof(structLongStringValue, key) == 12);
static_assert(offsetof(structLongStringValue, value) == 76);
