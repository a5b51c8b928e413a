// Placeholder until the status line lands.
#include "doorkit/status_line.h"

#include "doorkit/input.h"

void updateStatusLine() { releaseTimeSlice(); }
int16_t minutesRemaining() { return 0; }
int16_t elapsedMinutes() { return 0; }
void splitElapsedTime(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int16_t& h, int16_t& m, int16_t& s)
{
    h = m = s = 0;
}
void writeVideoText(uint8_t, uint8_t, Text, uint8_t, uint8_t) {}
