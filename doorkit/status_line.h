// The sysop's status line on row 25, and the caller's time limit.
#pragma once

#include <cstdint>

#include "doorkit/text.h"

void updateStatusLine();
int16_t minutesRemaining();
int16_t elapsedMinutes();
void splitElapsedTime(int32_t hour, int32_t minute, int32_t second,
                      int32_t startHour, int32_t startMinute, int32_t startSecond,
                      int16_t& hours, int16_t& minutes, int16_t& seconds);
void writeVideoText(uint8_t column, uint8_t row, const Text& text, uint8_t foreground, uint8_t background);
