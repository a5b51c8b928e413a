// The door's log as a test sees it on stderr: one line per event, after the
// time, the program and the node.
#pragma once

#include <string>

// A regular expression (POSIX extended, as death tests match) for one line
// whose event text matches regexText.
inline std::string logLine(const std::string& regexText)
{
    return "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [^ ]+\\[[0-9]+\\] node [-0-9]+: " + regexText +
           "\n";
}
