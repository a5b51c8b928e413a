// Whether a program can be started, as the shell would find it, for a setup
// check before any caller calls.
#pragma once

#include <cstddef>
#include <cstdint>

enum ProgramState : uint8_t {
    programRunnable,       // a regular file this user may execute
    programMissing,        // not there (a bare name: on no folder of PATH)
    programNotExecutable,  // there, but no execute permission for this user
    programNotAFile,       // a folder, device or other file in its place
};

// A name with a slash is a path (relative to the current folder); a bare
// name is looked for on PATH, as the shell does.  `found` gets the path that
// was looked at last (the one that runs, when runnable).
ProgramState programState(const char* name, char* found, size_t cap);

// What the descriptor is, in a few words ("a terminal", "a socket", "a pipe",
// "a file", "closed"), for a check that says which link is which.
const char* descriptorKind(int fd);
