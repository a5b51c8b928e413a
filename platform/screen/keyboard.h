// The local keyboard as the BIOS keyboard service: a small buffer of key codes
// filled in the background (at every wait) from the sysop's terminal and any
// attached monitor, read as a DOS program reads its keyboard (is a key
// waiting, read one): an extended key reads as 0 and then its scan code.
#pragma once

#include <cstdint>

constexpr int kKeyBufferSize = 64;   // the BIOS buffer held 15; a paste may be longer

bool keyboardKeyPressed();           // a code waits; never blocks
uint8_t keyboardReadKey();           // waits (pumping) until a code is there
// Feeds the buffer: the terminal decoder, monitors and the tests' scripted keyboard.
// Returns false (and drops the code) when the buffer is full.
bool keyboardPush(uint8_t code);
bool keyboardPushExtended(uint8_t scanCode);   // 0 then the scan code, both or neither
// Takes the first extended key with this scan code out of the buffer, wherever
// it waits; the keys around it stay, in order.  For a sysop's key that must act
// while the door cannot read keys in turn (its output held up by the line).
bool keyboardTakeExtended(uint8_t scanCode);
void keyboardClear();
int keyboardCount();
