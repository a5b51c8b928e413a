/*
 * Only stores a hook; the socket opens when the kit calls it, with the door's fields as they stand
 * then.
 */
#include "monitor/door_seat.h"

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "doorkit/status_line.h"
#include "monitor/door_end.h"

static void openSeat()
{
    monitorOpen({door.nodeNumber, door.userFullName.s, door.userFullName.len, minutesRemaining, secondsSinceActivity});
}

void monitorSeatInstall()
{
    door.startedHook = openSeat;
}
