// The platform's one wait: every blocking point (delays, the time-slice release,
// a full transmit buffer, flushing, the child program) goes through pumpWait, which
// polls every registered source at once.  This is the "background" in which the
// FOSSIL driver and the keyboard move bytes between the door and the outside, as
// interrupt handlers did on a PC.  Between waits nothing makes a system call, so
// the kit's status polls are plain memory reads.
#pragma once

#include <cstdint>

struct pollfd;

// Each callback gets the source's context: the port, connection or table
// entry it moves bytes for, so one set of functions serves every slot.
struct PumpSource {
    // Fill in the descriptor and events to watch (fd -1 for none) and lower
    // *timeoutMs when the source has a deadline of its own.
    void (*prepare)(void* context, struct pollfd* pfd, int* timeoutMs);
    // Called after poll with the returned events (0 when only the timeout passed).
    void (*ready)(void* context, short revents);
    // True when a key waits at this source's end; may be null.
    bool (*inputWaiting)(void* context);
    void* context;  // may be null for a source that is the only one of its kind
};

// Room for every source a door has registered at once, counted by owner; each
// owner checks its own table against its share where the table is, so a new
// source cannot be dropped unseen.
constexpr int kPumpLinkSources = 8;     // the FOSSIL driver: input and output of each open port
constexpr int kPumpKeySources = 2;      // the key buffer and the sysop's terminal
constexpr int kPumpMonitorSources = 7;  // the node's monitor socket and its connection slots
constexpr int kPumpExecSources = 4;     // a child program: its signals, the line's two ends, its relay
constexpr int kPumpMaxSources = kPumpLinkSources + kPumpKeySources + kPumpMonitorSources + kPumpExecSources;

void pumpRegister(const PumpSource* src);     // a source already registered is ignored
void pumpUnregister(const PumpSource* src);
// Hooks run before a wait blocks (the local screen's mirrors flush here).
void pumpAddFlushHook(void (*hook)());
void pumpRemoveFlushHook(void (*hook)());
// Moves bytes and waits up to timeoutMs.  With returnOnInput it comes back as soon
// as a key waits at any source.  0 polls once without blocking.  Returns
// clockMonotonicMs as the wait came back.
uint64_t pumpWait(int timeoutMs, bool returnOnInput);
// As pumpWait, but comes back as soon as done(context) is true (checked before
// every round), for a driver waiting on its own condition such as room to
// transmit on one port.
uint64_t pumpWaitUntil(int timeoutMs, bool (*done)(void* context), void* context);
bool pumpInputWaiting();
void pumpFlushMirrors();
