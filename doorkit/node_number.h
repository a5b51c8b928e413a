// The node a host names: /N on the command line, DOOR.SYS line 4, DOOR32.SYS
// line 11.  The node names the caller's files (DORINFO<n>.DEF, the node's
// folder the editor gets), so a number the kit cannot hold is refused, never
// cut to its low bits: node 257 taken as node 1 would edit node 1's message.
#pragma once

#include <cstdint>

#include "doorkit/text.h"

enum NodeVerdict : uint8_t {
    nodeNamed,     // a node the kit holds
    nodeUnnamed,   // a drop file's empty line or 0: the node stays as it was
    nodeRefused,   // above 255, negative, or no number
};

// Spaces around the text do not count.  /N takes 0 to 255 (0 is raised to 1
// once the drop file is read) and nothing else; a drop file's line takes 1 to
// 255, and leaves the node alone when empty or 0.
NodeVerdict readNodeText(const Text& text, bool fromSwitch, uint8_t& node);
// Ends the run (exit 1) with a message that names the text and where it was.
[[noreturn]] void refuseNode(const Text& text, const char* where);
