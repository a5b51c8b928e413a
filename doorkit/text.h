// Text: the kit's length-prefixed byte string, and the pure helpers over it.
//
// A Text holds at most 255 code-page-437 bytes by value, a length byte and
// the bytes: no heap, no terminator.  Every append goes through the operations
// below, which cut at 255, so the capacity is checked in one place.  The
// helpers only read the Texts they are given (a reference: a copy would cost
// all 256 bytes however short the text) and return a new one by value.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kTextMax = 255;

struct Text {
    uint8_t len = 0;  // a Text declared without a value is empty, never garbage
    char s[kTextMax];
};

// --- building and comparing ---
Text textFrom(const char* cstr);                  // cut at 255
Text textFrom(const char* bytes, size_t n);       // cut at 255
Text textChar(char c);                            // a text of one character
Text textCat(const Text& a, const Text& b);       // a + b, cut at 255
Text textCat(const Text& a, const char* cstr);
void textAppend(Text& t, const Text& more);       // t += more, cut at 255 (more may be t itself)
void textAppendChar(Text& t, char c);             // no change when t is full
void textAppendRun(Text& t, char c, int count);   // count times c, cut at 255
bool textEquals(const Text& a, const Text& b);
bool textEquals(const Text& a, const char* cstr);
// Positions are 1-based (the first character is 1); out-of-range arguments are clamped.
Text textCopy(const Text& t, int pos, int count); // count characters from pos
void textDelete(Text& t, int pos, int count);     // removes count characters from pos
int textPos(const char* needle, const Text& t);   // where needle first starts in t; 0 when absent
// Writes t and a terminating NUL into out[cap]; returns out.
char* textToCString(const Text& t, char* out, size_t cap);

// --- the helpers the door's texts are split, trimmed and centred with ---
Text splitAt(char separator, Text& text);  // result = before the first separator; text keeps what follows
Text trimLeft(const Text& t);
Text trimRight(const Text& t);
Text trim(const Text& t);
uint8_t visibleLength(const Text& t);      // length minus 3 per '|', modulo 256
Text upperCase(const Text& t);             // only a-z change
char lowerChar(char c);                    // only A-Z change
Text lowerCase(const Text& t);
Text centreText(const Text& t);            // spaces in front to centre in 80 columns
Text intToText(int16_t value);
Text wordToText(uint16_t value);
// The decimal digits of value into out, which has room for 5; returns how many.
int wordDigits(uint16_t value, char* out);

// --- the number reader of the door's files and switches ---
// Leading spaces, optional sign, decimal digits or '$' and hex digits; the
// whole text must be used and fit a signed 32-bit value, otherwise 0.
int32_t readNumber(const Text& t);
int32_t readNumber(const char* bytes, size_t n);
// True when the text is a number as readNumber takes it, with its value; 0
// counts only when written as one, so an empty text or a word is no number.
bool readNumberText(const Text& t, int32_t& value);
