// One open port: its link's descriptors, the fixed receive and transmit
// buffers, telnet when the link speaks it, and the carrier as last seen.
// Bytes move only when the pump calls in (the background, as a FOSSIL's
// interrupt handlers were); everything the status call reads is plain state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/link_io.h"
#include "platform/link_ports.h"
#include "platform/link_telnet.h"
#include "platform/ring_buffer.h"
#include "platform/runtime.h"

struct pollfd;

// A few KB each way: room for a screenful of ANSI while the link drains, and
// a write of 64 KB goes out in 16 system calls.
constexpr size_t kRxRoom = 4096;
constexpr size_t kTxRoom = 4096;
// Telnet's encoded bytes on their way out: every data byte may double.
constexpr size_t kWireRoom = 2 * kTxRoom;

struct LinkPort {
    bool open;
    uint16_t dx;
    LinkSpec linkSpec;
    LinkFd in, out;             // the same descriptor for everything but stdio
    bool ownsFd;                // a device or an accepted connection: closed at release
    int listenFd;               // telnet-listen until the caller is there
    bool carrier;
    bool hungUp;                // DTR dropped on a link without modem lines
    bool suspended;             // a child program owns the line
    bool claimsHangup;          // SIGHUP is this link's carrier loss
    bool modemLines;            // carrier from DCD
    bool usesStdin, usesStdout;
    TelnetLink tn;
    size_t wireHead, wireLen;
    uint64_t lastMoveMs;        // when output last moved, for a stalled line at exit
    // The buffers come last: opening a port clears everything before them and
    // only the rings' counts, so pages of them no byte has reached stay untouched.
    ByteRing<kRxRoom> rx;
    ByteRing<kTxRoom> tx;
    uint8_t wire[kWireRoom];
};

// Why an open failed, for the driver's message (an errno text or our own).
extern const char* linkPortError;

// Opens the link; false with linkPortError set.  A telnet-listen link is then
// listening: the pump's input source takes the caller when one comes.
bool linkPortOpen(LinkPort& p, const LinkSpec& linkSpec, uint16_t dx);
bool linkPortWaitingForCaller(const LinkPort& p);
// Puts the descriptors back as found and closes what the port opened itself.
void linkPortClose(LinkPort& p);

// --- status, from state only (inline: the transmit path asks once per byte) ---
void linkPortLoseCarrier(LinkPort& p);

inline bool linkPortCarrier(LinkPort& p)
{
    if (p.carrier && p.claimsHangup && runtimeHangupSeen())
        linkPortLoseCarrier(p);
    return p.carrier;
}

inline bool linkPortOutputPending(const LinkPort& p)
{
    return !ringEmpty(p.tx) || p.wireHead < p.wireLen || (p.linkSpec.telnet && p.tn.replyLen > 0);
}

// --- the pump's two sources ---
void linkPortPrepareIn(LinkPort& p, struct pollfd* pfd, int* timeoutMs);
void linkPortReadyIn(LinkPort& p, short revents);
void linkPortPrepareOut(LinkPort& p, struct pollfd* pfd, int* timeoutMs);
void linkPortReadyOut(LinkPort& p, short revents);
// Moves queued output now if the link takes it; true when anything moved.
bool linkPortPushOut(LinkPort& p);

// --- line control ---
void linkPortSetLine(LinkPort& p, const LineParams& lp, bool breakOn);
void linkPortDtr(LinkPort& p, bool raise);
// Bytes still held by the kernel for a serial line (0 for other links).
int linkPortKernelQueued(const LinkPort& p);
void linkPortDrain(LinkPort& p);

// --- around a child program ---
void linkPortGiveBack(LinkPort& p);
void linkPortTakeBack(LinkPort& p);
