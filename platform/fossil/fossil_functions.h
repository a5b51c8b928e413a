// The FOSSIL functions by name: the number a call puts in AH, and the bits of
// the status the driver answers with.  The kit that issues the calls, the
// driver that serves them and the tests' own drivers all spell them from here.
#pragma once

#include <cstdint>

// AH of an int 14h call.  The driver serves these and no others.  No fixed
// byte type: an int prints as a number, where a test's failure shows one.
enum FossilFunction {
    kFossilSetBaudRate = 0x00,          // 00h: set baud rate and line parameters (AL the rate code)
    kFossilTransmit = 0x01,             // 01h: transmit with wait (AL the byte)
    kFossilReceive = 0x02,              // 02h: receive with wait
    kFossilRequestStatus = 0x03,        // 03h: request status
    kFossilInitialise = 0x04,           // 04h: initialise driver (AX 1954h back when it answers)
    kFossilDeinitialise = 0x05,         // 05h: deinitialise, the port is released
    kFossilSetDtr = 0x06,               // 06h: lower (AL 00h) or raise DTR
    kFossilFlushOutput = 0x08,          // 08h: flush output, back once all is sent
    kFossilPurgeOutput = 0x09,          // 09h: purge output
    kFossilExtendedLineControl = 0x1E,  // 1Eh: extended line control initialisation
};

// The status in AH (line status) that 00h, 01h, 03h and 1Eh answer with.
constexpr uint8_t kFossilDataReady = 0x01;     // bit 0: a received character waits
constexpr uint8_t kFossilRoomToSend = 0x20;    // bit 5: the output buffer has room
constexpr uint8_t kFossilOutputEmpty = 0x40;   // bit 6: nothing is left to send
constexpr uint8_t kFossilTimedOut = 0x80;      // bit 7: 02h had no character (and a port not open)

// The status in AL (modem status).
constexpr uint8_t kFossilAlwaysSet = 0x08;       // bit 3: set in every answer
constexpr uint8_t kFossilCarrierDetect = 0x80;   // bit 7: DCD, the caller is there
