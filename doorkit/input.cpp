// Placeholder until the input watch lands: local keys only.
#include "doorkit/input.h"

#include "doorkit/door_state.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/multitasker.h"

int16_t pollCounter;

char getKey() { return static_cast<char>(keyboardReadKey()); }
bool keyAvailable() { releaseTimeSlice(); return keyboardKeyPressed(); }
void markActivity()
{
    TimeOfDay t = clockTimeOfDay();
    door.lastActivity = t.hour * 3600 + t.minute * 60 + t.second;
}
int32_t secondsSinceActivity() { return 0; }
void checkInactivity() {}
void releaseTimeSlice() { multiplexReleaseSlice(); }
void setNormalCursor() { consoleSetCursorShape(6, 7); }
bool detectDesqview() { return dosSetDateProbe(0x4445, 0x5351) != 0xFF; }
bool detectWindowsEnhanced()
{
    uint8_t al = multiplexProbe1600();
    return !(al == 0x00 || al == 0x01 || al == 0x80 || al == 0xFF);
}
uint16_t readDosVersion()
{
    uint16_t ax = dosVersion();
    return static_cast<uint16_t>(((ax & 0xFF) / 10) * 256 + (ax >> 8));
}
