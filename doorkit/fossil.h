// The kit's thin layer over the FOSSIL driver: each operation is the driver
// call (or two) it names, issued through int14 with FOSSIL registers.
#pragma once

#include "doorkit/text.h"

bool fossilInit();                 // 04h, then 00h or 1Eh at door.baudRate
void fossilWrite(const Text& text);  // 01h once per byte
void fossilWriteBytes(const char* p, int n);  // the same for bytes not held in a Text
bool fossilCarrier();              // 03h, AL bit 7
bool fossilCharReady();            // 03h, AH bit 0
bool fossilOutputEmpty();          // 03h, AH bit 6: the caller can have seen everything sent
void fossilReadChar(char& c);      // 03h, then 02h when a character waits; NUL otherwise
bool readRemoteKey(char& c);       // c untouched when nothing waits
void fossilLowerDtr();             // 06h AL=0
void fossilFlushOutput();          // 08h: returns when everything queued has gone
void fossilPurgeOutput();          // 09h
void fossilDeinit();               // 05h
