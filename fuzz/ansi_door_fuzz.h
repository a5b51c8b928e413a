// Shared by the output and emulation targets: the door as doorStart leaves it
// for an ANSI caller on line, with a driver that keeps what the caller receives.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "doorkit/door_state.h"
#include "platform/screen/console.h"
#include "platform/fossil/fossil_driver.h"

inline std::string& fuzzSent()
{
    static std::string sent;
    return sent;
}

inline void fuzzRecordingDriver(FossilRegs& r)
{
    if (regHigh(r.ax) == kFossilTransmit)
        fuzzSent().push_back(static_cast<char>(regLow(r.ax)));
    r.ax = regHigh(r.ax) == kFossilInitialise ? kFossilSignature
                                              : regPair(kFossilRoomToSend | kFossilOutputEmpty,
                                                        kFossilAlwaysSet | kFossilCarrierDetect);
}

// Not local, ANSI on, colours 7 on 0, a fresh emulator, the door's window,
// the console in attribute attr, nothing sent yet.
inline void startAnsiDoorForFuzz(uint8_t attr)
{
    static bool once = [] {
        setenv("KAVREL_CONSOLE", "none", 1);
        consoleInit();
        fossilDriverInstall(fuzzRecordingDriver);
        return true;
    }();
    (void)once;
    std::memset(&door, 0, sizeof door);
    door.ansiEnabled = true;
    door.currentForeground = 7;
    door.emulatorForeground = 15;
    consoleWindow(1, 1, kScreenCols, kScreenRows - 1);
    consoleSetTextAttr(attr);
    fuzzSent().clear();
}
