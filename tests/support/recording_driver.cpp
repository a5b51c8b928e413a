#include "tests/support/recording_driver.h"

#include <cstdlib>
#include <cstring>
#include <poll.h>

#include "doorkit/door_state.h"
#include "platform/dos/fd_owner.h"
#include "platform/dos/pump.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"

RecordingDriver recorder;

int RecordingDriver::count(FossilFunction function) const
{
    int n = 0;
    for (auto& c : calls)
        n += (c.ax >> 8) == function;
    return n;
}

static void recordingEntry(FossilRegs& r)
{
    recorder.calls.push_back({r.ax, r.bx, r.cx, r.dx});
    uint8_t fn = regHigh(r.ax);
    switch (fn) {
    case kFossilTransmit:
        recorder.sent += static_cast<char>(regLow(r.ax));
        r.ax = regPair(kFossilRoomToSend | kFossilOutputEmpty, regLow(r.ax));
        break;
    case kFossilReceive:
        if (recorder.input.empty()) {
            r.ax = 0;
        } else {
            r.ax = recorder.input.front();
            recorder.input.pop_front();
        }
        break;
    case kFossilRequestStatus:
        r.ax = regPair(static_cast<uint8_t>(kFossilRoomToSend | (recorder.outputHeld ? 0 : kFossilOutputEmpty) |
                                           (recorder.input.empty() ? 0 : kFossilDataReady)),
                       static_cast<uint8_t>(kFossilAlwaysSet | (recorder.carrier ? kFossilCarrierDetect : 0)));
        break;
    case kFossilInitialise:
        r.ax = recorder.present ? kFossilSignature : 0;
        break;
    default:
        break;
    }
}

// The caller's bytes end a wait for a key as the real driver's port does, so
// a wait that the real link would end at once does not run out its time here.
static void noDescriptor(void*, struct pollfd* pfd, int*)
{
    pfd->fd = -1;
}

static void nothingToMove(void*, short) {}

static bool callerKeyWaiting(void*)
{
    return !recorder.input.empty();
}

static const PumpSource kRecorderInput = {noDescriptor, nothingToMove, callerKeyWaiting, nullptr};

void installRecordingDriver()
{
    recorder = RecordingDriver();
    fossilDriverInstall(recordingEntry);
    pumpRegister(&kRecorderInput);
}

void uninstallRecordingDriver()
{
    pumpUnregister(&kRecorderInput);
    fossilDriverInstall(nullptr);
}

void resetDoorForTest()
{
    // Unit tests never draw on the terminal they were started from.
    setenv("KAVREL_CONSOLE", "none", 0);
    door = DoorState{};
    fdOwnerReset();  // no earlier test's caller's line is this one's
    consoleInit();
    consoleWindow(1, 1, kScreenCols, kScreenRows);
    consoleSetTextAttr(0x07);
    consoleClrScr();
    keyboardClear();
    // The kit's watch that an earlier fossilInit gave the real driver reads this
    // zeroed state (an idle limit of 0 minutes): a test that wants it installs it.
    fossilDriverSetWaitHook(nullptr);
    pumpUnregister(&kRecorderInput);  // an earlier test's recorder feeds no wait of this one
}
