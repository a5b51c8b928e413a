/*
 * Forks a child that paints a small screen, opens the monitor for its node and echoes each key in
 * hex until a signal ends it. The constructor returns when the node's socket file exists or after
 * about a second of waiting. stop ends the child with SIGTERM and gives its exit code; the
 * destructor kills one that was not stopped.
 */
#include "tests/support/mini_door.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "monitor/door_end.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "tests/support/exit_status.h"

static int16_t sixtyMinutes() { return 60; }
static int32_t noWait() { return 0; }

static void statusLine(int node, const std::string& name)
{
    char line[81];
    // The name is padded or cut to 31 characters, which makes exactly 80 columns for node numbers
    // of up to three digits.
    std::snprintf(line, sizeof line, " Node #%-3d %-31.31s ALT-C to Chat    Time Left: 60  mins ", node, name.c_str());
    // Row 25 starts after 24 rows of 160 bytes, a character and an attribute for each of 80 cells.
    uint8_t* row = videoMemory() + 24 * 160;
    for (int i = 0; i < 80; i++) {
        row[i * 2] = static_cast<uint8_t>(line[i] ? line[i] : ' ');
        row[i * 2 + 1] = 0x5E;
    }
    consoleMarkChanged();
}

[[noreturn]] static void runMiniDoor(int node, const std::string& name)
{
    static char prog[] = "mini-door";
    static char* argv[] = {prog, nullptr};
    runtimeInit(1, argv);
    consoleInit();
    consoleClrScr();
    // Leaves row 25 out of the window, so scrolling key lines do not move the status line.
    consoleWindow(1, 1, 80, 24);
    char text[64];
    int n = std::snprintf(text, sizeof text, "Mini door on node %d", node);
    consoleWriteLine(text, static_cast<size_t>(n));
    statusLine(node, name);
    // The name's pointer stays valid because this function never returns.
    monitorOpen({static_cast<uint8_t>(node), name.c_str(), static_cast<uint8_t>(name.size()), sixtyMinutes, noWait});
    for (;;) {
        uint8_t k = keyboardReadKey();
        n = std::snprintf(text, sizeof text, "key %02X", k);
        consoleWriteLine(text, static_cast<size_t>(n));
    }
}

MiniDoor::MiniDoor(const std::string& monitorDir, int node, const std::string& name)
{
    pid = fork();
    if (pid == 0) {
        for (int fd = 3; fd < 1024; fd++)
            close(fd);  // the test's ptys stay the test's
        // Set in the child only, so the test's own environment does not change.
        setenv("KAVREL_MONITOR_DIR", monitorDir.c_str(), 1);
        runMiniDoor(node, name);
    }
    std::string sock = monitorDir + "/node" + std::to_string(node) + ".sock";
    struct stat st;
    for (int i = 0; i < 500 && stat(sock.c_str(), &st) != 0; i++)
        usleep(2000);
}

int MiniDoor::stop()
{
    if (pid <= 0)
        return -1;
    kill(pid, SIGTERM);
    int code = waitForExit(pid);
    // A second stop then returns -1, and the destructor has nothing to kill.
    pid = -1;
    return code;
}

MiniDoor::~MiniDoor()
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        int st;
        waitpid(pid, &st, 0);
    }
}
