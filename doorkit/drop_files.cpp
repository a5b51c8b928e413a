// Placeholder until the drop-file readers land: every run is a local one.
#include "doorkit/drop_files.h"

#include "doorkit/door_state.h"

void loadDropFile() { localLogon(); door.comPort--; if (door.nodeNumber == 0) door.nodeNumber = 1; }
void loadDoorSys() {}
void loadDorinfo() {}
void localLogon()
{
    door.localMode = true;
    door.graphicsMode = 3;
    door.ansiEnabled = true;
    door.minutesLeft = 120;
    door.securityLevel = 255;
    door.userFirstName = door.sysopFirstName;
    door.userLastName = door.sysopLastName;
    door.userFullName = door.sysopFirstName;
}
