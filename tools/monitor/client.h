// kavrel-monitor's end of a node's socket: asking a door for its listing,
// and attaching, after which the door's screen is kept in this program's own
// local console (videoMemory and the cursor) for its mirror to draw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "monitor/protocol.h"

enum class MonitorAnswer : uint8_t {
    Answered,
    NotRunning,    // no socket for the node, or nobody listens on it
    NoAnswer,      // the door did not answer in time
    Refused,       // the door said no; the reason says why
    Stranger,      // a program of another user's listens there
    Busy,          // the door's socket takes no more connections now: it runs
    Broken,        // the door's bytes made no sense
};

// A few words for an answer: the door's own reason when it refused.
const char* monitorAnswerText(MonitorAnswer a, const char* reason);
// Asks the door on node for its info, looking in every monitor folder.
MonitorAnswer monitorAskInfo(uint8_t node, MonitorInfo& info, char* reason, size_t cap);
// Attaches to the door on node: on Answered, its screen is in the local
// console and a pump source keeps it there at every wait.
MonitorAnswer monitorAttach(uint8_t node, MonitorInfo& info, char* reason, size_t cap);
// True once the door has closed the connection (it ended) or broke it; a
// wait for input then comes back at once.
bool monitorDoorGone();
// Queues a key for the door; false when the queue is full (the key is lost,
// as a full keyboard buffer loses it).
bool monitorSendKey(uint8_t code, bool extended);
void monitorDetach();
