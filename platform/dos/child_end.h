// A child program's end: SIGCHLD as a wake-up for the pump, the child's
// process group told to end and given time to save its work, what the group
// leaves behind, and the processes it started in sessions of their own
// (daemons), which the door adopts and ends with the child.
#pragma once

#include <sys/types.h>

// Once, before the first child: orphans of the child's descendants become the
// door's children (not init's), so none of them can outlive the door.
void childEndAdoptOrphans();

// SIGCHLD wakes the pump while a child runs: a pidfd tells only of its end,
// and a stopped child must be seen too.  The handler in place is kept.
void childSignalsWatch();
void childSignalsRestore();
// A SIGCHLD came since the last call.
bool childSignalled();

// True once pid has ended; it stays a zombie, so its process group id cannot
// be reused until it is reaped.
bool childEnded(pid_t pid);
// Waits for pid's end; its status (128 + signal when killed), -1 on failure.
int childReap(pid_t pid);
// The status of a child not reaped yet.
constexpr int kStatusUnknown = -1000;

// Ends the group pid leads: sig (SIGHUP when the caller hung up, SIGTERM when
// the door is told to end), then, while the group lasts, SIGTERM after a grace
// for saving work, then SIGKILL.  The wait ends as soon as the whole group has.
// Logs which signal ended it.  Reaps pid unless status already holds its
// status; returns that.
int childEndGroup(pid_t pid, int sig, int status);
// What is left of pid's group once pid has ended and been reaped (a helper
// it started, a background job): told to end, given the grace, then killed.
// The group's id stays reserved while it has members, so only the child's own
// processes are hit.
void childEndLeftovers(pid_t group);
// Every process the door adopted (see childEndAdoptOrphans), after the
// child itself is reaped: SIGTERM to it and its group, then SIGKILL.
void childEndAdopted();
