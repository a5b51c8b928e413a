// Our FOSSIL driver: the int 14h entry with a register record, the port map
// from KAVREL_PORTS, fixed receive and transmit buffers and the links behind
// the ports (stdio, serial devices, inherited descriptors, telnet, the
// door's own connection to a host), each in the caller's character set.
//
//   KAVREL_PORTS="COM1=stdio,COM2=/dev/ttyUSB0,COM3=fd:5,COM4=telnet:fd:6,COM5=telnet-listen:127.0.0.1:2323"
//   KAVREL_PORTS="COM1=utf8:tcp:127.0.0.1:5000"   KAVREL_CHARSET=auto
//
// Every port is stdio unless the map or the host says otherwise.  Port
// numbers in DX are 0-based (0 is COM1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fossil/fossil_functions.h"

struct FossilRegs {
    uint16_t ax, bx, cx, dx;
};

inline uint8_t regHigh(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
inline uint8_t regLow(uint16_t r) { return static_cast<uint8_t>(r & 0xFF); }
inline uint16_t regPair(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high << 8 | low); }

constexpr uint16_t kFossilSignature = 0x1954;

using FossilEntry = void (*)(FossilRegs& regs);

// The driver entry the kit calls (function number in AH).
void int14(FossilRegs& regs);
// Tests put a recording driver in front; nullptr puts the real driver back.
void fossilDriverInstall(FossilEntry entry);

// The kit's watch during the waits a line holds up (no room to transmit, a
// flush, a receive with wait): run each time they add up to a tenth of a
// second, so a caller who stays connected and reads nothing (or a trickle)
// cannot hold the door past its limits or the sysop's keys.  Output sent from
// inside it waits only while the line moves: a line that takes nothing for a
// few seconds is given up and the rest dropped, as at the program's end.
// Never run once the program has begun to end.
void fossilDriverSetWaitHook(void (*hook)());

// Around a child program: send what is queued, stop reading the link and hand
// it over as it was given (same descriptors, still open, tty modes and flags
// as found), then take it back.
void fossilDriverSuspend();
void fossilDriverResume();
// The caller's line for a child program, between suspend and resume: the open
// port's descriptors each way (one descriptor for everything but stdio).
// False when no port has a caller on it (a local run).
bool fossilDriverChildLine(int* inFd, int* outFd);
// The caller's port reads its carrier from the modem's DCD (a serial line).
bool fossilDriverChildLineHasCarrierLine();
// A child program on a terminal of the door's own, relayed to the caller's
// port (the one fossilDriverChildLine names): the port keeps its link,
// telnet included, but its rings carry the caller's own characters, the
// child's UTF-8 for a UTF-8 caller.  Begin sends what the door queued first;
// false when no port has a caller on it.  *utf8 says what the caller's
// terminal speaks.  End sends what the child left queued, then the port is
// the door's again.
bool fossilDriverRelayBegin(bool* utf8);
// The caller's keys, at most cap of them.
size_t fossilDriverRelayTake(uint8_t* out, size_t cap);
// Room for the child's output; Put takes at most that much and sends what it can at once.
size_t fossilDriverRelayRoom();
void fossilDriverRelayPut(const uint8_t* bytes, size_t n);
bool fossilDriverRelayCarrier();
// The caller's window as a telnet client last reported it (NAWS); false when
// the link has said nothing of it.
bool fossilDriverCallerWindow(int* columns, int* rows);
void fossilDriverRelayEnd();
// The link of an open port as the port map writes it ("fd:3", "stdio"), for
// the log; false when the port is not open.
bool fossilDriverLinkName(uint16_t dx, char* out, size_t cap);

// Links the host names outside KAVREL_PORTS, for the port the drop file
// names; KAVREL_PORTS wins where it names that port.  Both are kept until the
// port is opened (04h) and looked at only then.
//
// A link written as KAVREL_PORTS writes one ("fd:8", "telnet:fd:8",
// "tcp:127.0.0.1:5000", "stdio"): the /H switch with a DOOR.SYS, a socket
// door's port from the command line.
void fossilDriverHostLink(uint16_t dx, const char* linkText);
// A drop file's comm type (0 local, 1 serial, 2 telnet) and handle, as
// DOOR32.SYS gives them, or a handle /H names (named; kNoCommType with a drop
// file that has none).  Comm type 1 or 2 with a descriptor the host left open
// is that descriptor (a socket speaking telnet, a tty), unless the door's
// stdio is the terminal the host made for it; a handle of 0-2 is stdio;
// anything else is the caller on stdio.  A named handle wins over comm type 0
// and that terminal.  A descriptor used must carry a caller (a connected
// stream socket or a terminal), or the port has no driver.
constexpr int kNoCommType = -1;
void fossilDriverHostHandle(uint16_t dx, int commType, long handle, bool named);
// The link port dx would be if it opened now, as the port map writes it with
// its character set ("cp437:fd:5", "utf8:stdio"), the host's link and the
// descriptors it names looked at as the open would (an open fd: descriptor
// refused as the open refuses it; one not open here is the host's to hand
// over, a notice), nothing opened; and
// whether KAVREL_PORTS names the port.  What is wrong with the settings goes
// to notice, not the log.  False when the port could not be used.
bool fossilDriverPlannedLink(uint16_t dx, char* link, size_t cap, bool* mapNamesPort, void (*notice)(const char*));
