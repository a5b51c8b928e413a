#include "doorkit/fossil.h"

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "platform/fossil/fossil_driver.h"

static FossilRegs call(uint8_t function, uint8_t al)
{
    FossilRegs r{};
    r.ax = regPair(function, al);
    r.dx = static_cast<uint16_t>(door.comPort);
    int14(r);
    return r;
}

// The FOSSIL rate codes for function 00h: bits 7-5 the rate, 00011b 8N1.
static uint8_t rateCode(uint16_t baud)
{
    switch (baud) {
    case 300: return 0x43;
    case 600: return 0x63;
    case 1200: return 0x83;
    case 2400: return 0xA3;
    case 4800: return 0xC3;
    case 9600: return 0xE3;
    case 19200: return 0x03;
    default: return 0x23;  // 38400, and every rate the table does not know
    }
}

bool fossilInit()
{
    FossilRegs r{};
    r.ax = regPair(0x04, 0);
    r.bx = 0;
    r.dx = static_cast<uint16_t>(door.comPort);
    int14(r);
    if (r.ax != kFossilSignature)
        return false;
    // A caller who stops reading must not take the door's limits and the
    // sysop's keys with him: the driver asks the kit in every long wait.
    fossilDriverSetWaitHook(watchHeldLine);
    if (door.baudRate <= 38400) {
        call(0x00, rateCode(door.baudRate));
    } else {
        FossilRegs x{};
        x.ax = regPair(0x1E, 0x00);     // no break
        x.bx = regPair(0x00, 0x00);     // no parity, one stop bit
        x.cx = regPair(0x03, door.baudRate == 57600 ? 0x82 : 0x84);  // 8 data bits; 57600 or 115200
        x.dx = static_cast<uint16_t>(door.comPort);
        int14(x);
    }
    return true;
}

void fossilWrite(Text text)
{
    fossilWriteBytes(text.s, text.len);
}

void fossilWriteBytes(const char* p, int n)
{
    for (int i = 0; i < n; i++)
        call(0x01, static_cast<uint8_t>(p[i]));
}

bool fossilCarrier()
{
    return (regLow(call(0x03, 0).ax) & 0x80) != 0;
}

bool fossilCharReady()
{
    return (regHigh(call(0x03, 0).ax) & 0x01) != 0;
}

void fossilReadChar(char& c)
{
    c = '\0';
    if (fossilCharReady())
        c = static_cast<char>(regLow(call(0x02, 0).ax));
}

bool readRemoteKey(char& c)
{
    if (!fossilCharReady())
        return false;
    fossilReadChar(c);
    return true;
}

void fossilLowerDtr()
{
    call(0x06, 0x00);
}

void fossilFlushOutput()
{
    call(0x08, 0);
}

void fossilPurgeOutput()
{
    call(0x09, 0);
}

void fossilDeinit()
{
    call(0x05, 0);
}
