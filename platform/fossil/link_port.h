// One open port: its link's descriptors, the fixed receive and transmit
// buffers, telnet when the link speaks it, and the carrier as last seen.
// Bytes move only when the pump calls in (the background, as a FOSSIL's
// interrupt handlers were); everything the status call reads is plain state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/fossil/link_charset.h"
#include "platform/fossil/link_io.h"
#include "platform/fossil/link_ports.h"
#include "platform/fossil/link_telnet.h"
#include "platform/fossil/ring_buffer.h"
#include "platform/dos/runtime.h"

struct pollfd;

// A few KB each way: room for a screenful of ANSI while the link drains, and
// a write of 64 KB goes out in 16 system calls.
constexpr size_t kRxRoom = 4096;
constexpr size_t kTxRoom = 4096;
// Encoded bytes on their way out: telnet may double a byte, UTF-8 take
// three; room for a full ring in UTF-8 keeps it to one write per ring.
constexpr size_t kWireRoom = 3 * kTxRoom;
// What a terminal sends while it is asked its character set: the answer and
// a few keys typed meanwhile; more waits in the kernel until the answer is in.
constexpr size_t kAskRoom = 64;

struct LinkPort {
    // What a spinner step reads and writes comes first, on as few cache lines
    // as will hold it: a thousand idle nodes each wake with cold caches.
    bool open;
    uint16_t dx;
    bool carrier;
    bool hungUp;                // DTR dropped on a link without modem lines
    bool suspended;             // a child program owns the line
    bool claimsHangup;          // SIGHUP is this link's carrier loss
    bool modemLines;            // carrier from DCD
    bool ownsFd;                // a device or an accepted connection: closed at release
    bool connecting;            // listenFd is our connection under way, not a listener
    bool connectFailed;         // refused or unreachable (linkPortError says why)
    bool asking;                // the terminal was asked its character set; the answer is awaited
    int listenFd;               // telnet-listen until the caller is there; tcp: while connecting
    LinkCharset charset;        // Cp437 or Utf8 on the link (Auto is Cp437 until answered)
    bool passThrough;           // a relayed child's bytes: the rings hold the wire's characters, unconverted
    size_t wireHead, wireLen;
    uint64_t lastMoveMs;        // when output last moved, for a stalled line at exit
    // What the line may still hold (platform/fossil/link_backlog.cpp).
    bool kernelMayHold;         // bytes went out since the line last held none
    int8_t kernelCounts;        // the kernel can say what it holds: 1 yes, -1 no, 0 not asked yet
    uint64_t kernelAskedMs;     // when it was last asked
    uint32_t paceRate;          // bytes a second at the rate the line was set to; 0 not set
    uint32_t paceHeld;          // bytes that rate cannot have carried yet
    uint64_t paceAtMs;
    LinkFd in, out;             // the same descriptor for everything but stdio
    LinkSpec linkSpec;
    Utf8Decoder u8;
    size_t askLen;
    TelnetLink tn;
    uint8_t ask[kAskRoom];
    struct termios doorModes;   // a device's modes (rate included) while a child has the line
    int doorFlags;              // a line of our own: its flags while a child has it
    // The buffers come last: opening a port clears everything before them and
    // only the rings' counts, so pages of them no byte has reached stay untouched.
    // The transmit ring first: what an idle node sends shares the state's page.
    ByteRing<kTxRoom> tx;
    ByteRing<kRxRoom> rx;
    uint8_t wire[kWireRoom];
};

// Why an open failed, for the driver's message (an errno text or our own).
extern const char* linkPortError;
// Why an fd: link's descriptor cannot be opened as the caller's line, or
// nullptr when it can: one the host handed over, carrying a caller.
const char* linkFdRefusal(int fd);

// Opens the link; false with linkPortError set.  A telnet-listen link is then
// listening, a tcp link connecting: the pump's input source takes the caller
// when one comes, or the connection when it is made.
bool linkPortOpen(LinkPort& p, const LinkSpec& linkSpec, uint16_t dx);
bool linkPortWaitingForCaller(const LinkPort& p);
bool linkPortConnectFailed(const LinkPort& p);
// Puts the descriptors back as found and closes what the port opened itself.
void linkPortClose(LinkPort& p);

// --- the caller's character set, asked once the link is there ---
// Queues the question; input is held back until the answer or the give-up.
void linkPortAskCharset(LinkPort& p);
bool linkPortAnswered(const LinkPort& p);
// Takes the answer (no answer is code page 437), wipes the question off the
// caller's screen and lets what was typed meanwhile through.
void linkPortEndAsk(LinkPort& p);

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
// The child gets the line as the door found it, whatever the link (a device
// and an accepted connection too); taking it back puts the door's modes on again.
void linkPortGiveBack(LinkPort& p);
void linkPortTakeBack(LinkPort& p);
