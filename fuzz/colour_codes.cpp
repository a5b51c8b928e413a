// Fuzz target: the colour-code scan of writePiped, with ANSI on and a caller
// on line.  What the caller receives is checked against a model built from the
// rule's own words (which pairs read as a code, and the sequence each colour
// sends), not from the scanner's branches.
#include <cctype>
#include <cstring>
#include <string>

#include "doorkit/door_state.h"
#include "doorkit/output.h"
#include "fuzz/ansi_door_fuzz.h"
#include "fuzz/support.h"
#include "platform/screen/console.h"

// Every two-character code and its value: two digits; a space, "+" or "-"
// and a digit; "$" and a hex digit in either case.
struct Codes {
    bool valid[256][256];
    int value[256][256];
    Codes() : valid{}, value{}
    {
        const char* digits = "0123456789";
        for (int a = 0; a < 10; a++)
            for (int b = 0; b < 10; b++)
                set(digits[a], digits[b], a * 10 + b);
        for (int d = 0; d < 10; d++) {
            set(' ', digits[d], d);
            set('+', digits[d], d);
            set('-', digits[d], -d);
        }
        const char* hex = "0123456789ABCDEF";
        for (int h = 0; h < 16; h++) {
            set('$', hex[h], h);
            set('$', static_cast<char>(std::tolower(hex[h])), h);
        }
    }
    void set(char a, char b, int v)
    {
        valid[static_cast<uint8_t>(a)][static_cast<uint8_t>(b)] = true;
        value[static_cast<uint8_t>(a)][static_cast<uint8_t>(b)] = v;
    }
};

static const char kAnsi[] = "04261537";  // PC colour to ANSI digit

static std::string modelColour(int v, int& background)
{
    if (v >= 1 && v <= 15) {
        std::string s = std::string("\x1b[") + (v >= 8 ? "1" : "0") + ";3" + kAnsi[v & 7];
        if (v < 8 && background != 0)
            s += std::string(";4") + kAnsi[background];
        return s + "m";
    }
    if (v >= 16 && v <= 23) {
        background = v - 16;
        return std::string("\x1b[4") + kAnsi[background] + "m";
    }
    return "";
}

static std::string model(const uint8_t* p, size_t n)
{
    static const Codes codes;
    std::string out;
    int background = 0;
    for (size_t i = 0; i < n;) {
        if (p[i] != '|') {
            out += static_cast<char>(p[i++]);
            continue;
        }
        size_t rest = n - i - 1;
        if (rest >= 2 && p[i + 1] == 'C' && p[i + 2] == 'R') {
            i += 3;
        } else if (rest == 1 && p[i + 1] >= '0' && p[i + 1] <= '9') {
            out += modelColour(p[i + 1] - '0', background);
            i += 3;
        } else if (rest >= 2 && codes.valid[p[i + 1]][p[i + 2]]) {
            out += modelColour(codes.value[p[i + 1]][p[i + 2]], background);
            i += 3;
        } else {
            out += '|';
            i++;
        }
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    startAnsiDoorForFuzz(0x07);
    // No ESC: a cursor-report request in the text would make the local
    // emulation answer the caller (the emulator's own target covers that).
    size_t kept = size > kTextMax ? kTextMax : size;
    uint8_t text[kTextMax];
    for (size_t i = 0; i < kept; i++)
        text[i] = data[i] == 0x1B ? 0x1C : data[i];
    writePiped(textFrom(reinterpret_cast<const char*>(text), kept));
    FUZZ_CHECK(fuzzSent() == model(text, kept));
    FUZZ_CHECK(door.lineCounter == 0);  // a scan counts no lines, not even for a CR code
    return 0;
}
