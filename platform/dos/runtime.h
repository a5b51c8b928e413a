// The program's run-time: arguments, the exit chain, halt, run-time errors
// and the signals that end a run.
//
// The exit chain is a single registered procedure.  A handler that registers
// itself keeps the one before it and registers that one again when it runs,
// so every end of the program (return from main through halt, halt from
// anywhere, a run-time error, a signal that ends the run) runs the whole chain
// once, newest first.  The exit code is never changed by the handlers.
//
// Signals only set flags; they are acted on at the next poll:
//   SIGINT   Ctrl-Break: exit 255 at the next keyboard read, screen output or
//            wait for the caller's line to take output
//   SIGTERM  exit kTerminatedExitCode through the chain at the next poll
//   SIGHUP   the caller's line hung up: once a link has claimed it, the link
//            reports carrier lost; until then it ends the run like SIGTERM
//   SIGPIPE  ignored: a closed link is carrier loss, not death
#pragma once

#include <csignal>
#include <cstdint>

using ExitProc = void (*)();

// The exit code of a run ended by SIGTERM: the shell's 128 + signal number.
constexpr int kTerminatedExitCode = 143;
constexpr int kBreakExitCode = 255;

// --- start-up, in the order main calls them ---
void runtimeInit(int argc, char** argv);   // keeps argv, installs signal handlers

// --- program arguments, from argv ---
int paramCount();                  // number of arguments after the program name
const char* paramStr(int i);       // 0 is the program; "" when out of range

// --- the exit chain ---
ExitProc exitProc();
void setExitProc(ExitProc p);
// Platform clean-ups that run after the whole chain on every end (terminal
// restore, socket removal).  At most 8; registration order is run order reversed.
void runtimeAddFinalizer(void (*fn)());
[[noreturn]] void halt(int code);
// One line "Runtime error N" on the local console, then halt(N).
[[noreturn]] void runtimeError(int code, const char* what);
bool runtimeEnding();              // true once halt has begun

// --- signals ---
// Acts on pending SIGINT (exit 255) and SIGTERM / unclaimed SIGHUP (exit 143).
// Called by keyboard reads, console output and every wait: one test of
// g_signalRaised (set with each of the three, and kept) while none has come.
extern volatile std::sig_atomic_t g_signalRaised;
void runtimeActOnSignals();
inline void runtimeCheckBreak()
{
    if (g_signalRaised)
        runtimeActOnSignals();
}
// Acts on SIGTERM and unclaimed SIGHUP only (waits that are not keyboard or screen).
void runtimeCheckTermination();
// A link that treats SIGHUP as carrier loss claims it; then SIGHUP no longer ends the run.
void runtimeClaimHangup(bool claimed);
// A SIGHUP has arrived (sticky).  Links ask once per byte sent: while no
// signal has come at all, that is the one flag test.
bool runtimeSighupArrived();
inline bool runtimeHangupSeen()
{
    return g_signalRaised && runtimeSighupArrived();
}
// A descriptor that becomes readable when a signal arrives, so waits wake up.
int runtimeSignalFd();
void runtimeDrainSignalFd();
// Raises the Ctrl-Break flag as SIGINT would (the local keyboard's Ctrl-C).
void runtimeRequestBreak();
