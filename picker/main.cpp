// selvane: the door a BBS starts for one caller when the caller is about to
// write a message; it lets the caller pick one of up to five message editors.
#include "doorkit/door_state.h"
#include "monitor/door_seat.h"
#include "picker/picker.h"
#include "platform/screen/console.h"
#include "platform/dos/runtime.h"

int main(int argc, char** argv)
{
    runtimeInit(argc, argv);
    consoleInit();
    initDoorKit();
    monitorSeatInstall();
    halt(selvaneMain());
}
