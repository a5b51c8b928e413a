// The sysop's status line on row 25, and the caller's time limit.
#pragma once

#include <cstdint>

#include "doorkit/text.h"

void updateStatusLine();
int16_t minutesRemaining();
// Whole minutes and seconds since the door started, on the monotonic clock.
int16_t elapsedMinutes();
int32_t elapsedSeconds();
void writeVideoText(uint8_t column, uint8_t row, const Text& text, uint8_t foreground, uint8_t background);
