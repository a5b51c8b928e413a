// The spinner: a bar turning at the cursor while the door waits for a key.
#pragma once

#include <cstdint>

// Turns the bar a step every delayMs until a key is there, then returns it
// as getKey gives it.
char spinnerGetKey(uint8_t delayMs);
