#include "doorkit/fossil.h"

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "platform/fossil/fossil_driver.h"

static FossilRegs call(FossilFunction function, uint8_t al)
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
    r.ax = regPair(kFossilInitialise, 0);
    r.bx = 0;
    r.dx = static_cast<uint16_t>(door.comPort);
    int14(r);
    if (r.ax != kFossilSignature)
        return false;
    // A caller who stops reading must not take the door's limits and the
    // sysop's keys with him: the driver asks the kit in every long wait.
    fossilDriverSetWaitHook(watchHeldLine);
    if (door.baudRate <= 38400) {
        call(kFossilSetBaudRate, rateCode(door.baudRate));
    } else {
        FossilRegs x{};
        x.ax = regPair(kFossilExtendedLineControl, 0x00);  // no break
        x.bx = regPair(0x00, 0x00);                        // no parity, one stop bit
        x.cx = regPair(0x03, door.baudRate == 57600 ? 0x82 : 0x84);  // 8 data bits; 57600 or 115200
        x.dx = static_cast<uint16_t>(door.comPort);
        int14(x);
    }
    return true;
}

void fossilWrite(const Text& text)
{
    fossilWriteBytes(text.s, text.len);
}

void fossilWriteBytes(const char* p, int n)
{
    for (int i = 0; i < n; i++)
        call(kFossilTransmit, static_cast<uint8_t>(p[i]));
}

bool fossilCarrier()
{
    return (regLow(call(kFossilRequestStatus, 0).ax) & kFossilCarrierDetect) != 0;
}

bool fossilCharReady()
{
    return (regHigh(call(kFossilRequestStatus, 0).ax) & kFossilDataReady) != 0;
}

bool fossilOutputEmpty()
{
    return (regHigh(call(kFossilRequestStatus, 0).ax) & kFossilOutputEmpty) != 0;
}

void fossilReadChar(char& c)
{
    c = '\0';
    if (fossilCharReady())
        c = static_cast<char>(regLow(call(kFossilReceive, 0).ax));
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
    call(kFossilSetDtr, 0x00);  // lower
}

void fossilFlushOutput()
{
    call(kFossilFlushOutput, 0);
}

void fossilPurgeOutput()
{
    call(kFossilPurgeOutput, 0);
}

void fossilDeinit()
{
    call(kFossilDeinitialise, 0);
}
