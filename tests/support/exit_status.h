// A child's end as the tests compare it: its exit code, or 128 + the signal
// that ended it, as a shell reports it.
#pragma once

#include <cerrno>
#include <sys/types.h>
#include <sys/wait.h>

// What waitpid's status says; -1 for a child that is only stopped.
inline int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// Waits for the child to end and says how it did; -1 when it is no child of ours.
inline int waitForExit(pid_t pid)
{
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r != pid)
        return -1;
    return exitCodeOf(status);
}
