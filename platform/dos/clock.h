// Time of day, millisecond waits and tones.
#pragma once

#include <cstdint>

struct TimeOfDay {
    uint16_t hour, minute, second, hundredths;
};

TimeOfDay clockTimeOfDay();           // local time; cheap enough to call every poll
// Time as it passes, on a clock no setting of the time of day moves: what the
// time limit, the idle limit and every wait are measured on.
uint64_t clockMonotonicMs();
int64_t clockMonotonicSeconds();      // whole seconds of the same clock
// Waits ms milliseconds.  The wait moves link and keyboard bytes and brings the
// local screen's mirrors up to date; it never ends early for input.
void clockDelay(unsigned ms);
// As clockDelay, but back as soon as a key waits at either end (also one that
// was already there); true when one does.
bool clockWaitForKey(unsigned ms);
// The platform's own waits (delays, the time-slice release) go through these,
// which note when each came back: a release right after a wait has nothing to move.
void clockPump(int ms, bool returnOnInput);
void clockPumpUntil(int ms, bool (*done)(void* context), void* context);
uint64_t clockLastPumpEndMs();        // 0 before the first
// A pause only to let time pass before the door goes on: for a person to
// read or hear something (a fatal message's seconds, the length of a tone),
// for a modem to see DTR low: as clockDelay, unless a pause hook is set,
// which is called in its place; the bytes still move and the mirrors are
// still brought up to date once.
void clockPause(unsigned ms);
// The unit tests end the door many times over and set a hook that skips the
// pauses (or notes them); the real program never sets one.  nullptr: real pauses.
void clockSetPauseHook(void (*pause)(unsigned ms));
// How long the door gives a peer that may never act before it acts itself
// (a caller who takes no byte as the run ends or holds the line before the
// kit's watch has its say, a monitor that never says hello, a terminal that
// never answers): ms, unless a patience hook is set,
// whose answer is used instead.  The unit tests set one that shortens them,
// so their many stalled peers cost little; the real program never does.
uint64_t clockPatience(uint64_t ms);
void clockSetPatienceHook(uint64_t (*patience)(uint64_t ms));
// A tone of hz for ms milliseconds (a pause as above): the Linux console
// speaker on a virtual console, else the terminal bell once per tone.
void clockTone(unsigned hz, unsigned ms);
void clockBell();                     // the console's beep (BEL)
// The terminal module plays tones and bells where it can; until then they are silent.
void clockSetSoundHooks(void (*tone)(unsigned hz, unsigned ms), void (*bell)());
