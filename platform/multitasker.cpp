#include "platform/multitasker.h"

#include "platform/pump.h"

uint8_t dosSetDateProbe(uint16_t, uint16_t)
{
    return 0xFF;  // DOS refuses the date: no DESQview here
}

uint8_t multiplexProbe1600()
{
    return 0x04;  // "enhanced mode, version 4": the idle call is there
}

uint16_t dosVersion()
{
    return 0x0005;  // DOS 5.0: AL major, AH minor
}

void desqviewPause()
{
    pumpWait(kTimeSliceMs, true);
}

void multiplexReleaseSlice()
{
    pumpWait(kTimeSliceMs, true);
}
