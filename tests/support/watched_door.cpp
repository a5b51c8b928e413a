/*
 * Starts the program with its two ends held by the test: the caller's link, passed in as a
 * descriptor, and the pty it runs on. Every wait here reads both ends in 20 ms steps, so output to
 * the end not being watched cannot fill up and stall the program.
 */
#include "tests/support/watched_door.h"

#include <csignal>
#include <unistd.h>

#include "tests/support/drop_file_texts.h"

// The caller's link is descriptor 5 in the door, as a host hands one over.
constexpr int kCallerFd = 5;

static const char kConfig[] =
    "Board\r\nSys Op\r\nDOOR.SYS\r\n0\r\n"
    "Ed\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\ntrue\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n";

// With an empty result WatchedDoor adds nothing and runs on the real clock.
std::vector<std::pair<std::string, std::string>> fakeTimeEnv(const std::string& faketime)
{
    static const char kLib[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    if (access(kLib, R_OK) != 0)
        return {};
    return {
        {"LD_PRELOAD", kLib},
        {"FAKETIME", faketime},
        {"FAKETIME_NO_CACHE", "1"},
        {"TZ", "UTC"},
        // An ASan build wants its run-time first; libfaketime in front of it is harmless.
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
    };
}

std::vector<std::pair<std::string, std::string>> fakeTimeFileEnv(const std::string& file, bool elapsed)
{
    // The empty value is only a placeholder: the loop replaces the whole pair.
    std::vector<std::pair<std::string, std::string>> env = fakeTimeEnv("");
    for (auto& kv : env)
        if (kv.first == "FAKETIME")
            kv = {"FAKETIME_TIMESTAMP_FILE", file};  // FAKETIME itself would win over the file
    // A wall clock that is stepped leaves the monotonic clock alone, as on a real host.
    if (!env.empty() && !elapsed)
        env.push_back({"DONT_FAKE_MONOTONIC", "1"});
    return env;
}

WatchedDoor::WatchedDoor(const WatchedDoorSpec& runSpec)
{
    dir.write("selvane.cfg", kConfig);
    dir.write("DOOR.SYS", doorSysText({{10, runSpec.callerName}, {19, std::to_string(runSpec.minutesLeft)}}));
    if (runSpec.callerOnPty)
        CallerEnd::ptyPair(caller, true);
    else
        CallerEnd::socketPair(caller);
    SpawnSpec s;
    s.exe = selvaneBinary();
    s.args = {"/N7"};
    s.cwd = dir.path;
    // resetDoorForTest may have set this to none in the test process, and the child would inherit
    // it.
    s.unsetEnv = {"KAVREL_CONSOLE"};
    s.env = {{"KAVREL_PORTS", "COM1=fd:" + std::to_string(kCallerFd)}, {"TZ", "UTC"}};
    if (!runSpec.fakeTime.empty())
        for (auto& kv : fakeTimeEnv(runSpec.fakeTime))
            s.env.push_back(kv);
    if (!runSpec.fakeTimeFile.empty())
        for (auto& kv : fakeTimeFileEnv(runSpec.fakeTimeFile))
            s.env.push_back(kv);
    s.extraFds = {{kCallerFd, caller.childFd}};
    sysop = new PtyProcess(s);
    // Only after the spawn, which passes childFd on; a copy kept open here would hide the
    // program's closing of the link.
    caller.closeChildSide();
}

WatchedDoor::~WatchedDoor()
{
    if (sysop->running()) {
        sysop->signal(SIGTERM);
        sysop->wait(5000);
    }
    delete sysop;
}

bool WatchedDoor::sysopSees(const std::string& text, int timeoutMs)
{
    // Looks before it pumps, so text already on the screen counts at once. The time is counted in
    // steps, not read from a clock: 5000 gives up to 251 looks.
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        if (sysop->screen.contains(text))
            return true;
        caller.pump(0);
        sysop->pump(20);
    }
    return false;
}

bool WatchedDoor::callerSees(const std::string& text, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        if (caller.screen.contains(text))
            return true;
        sysop->pump(0);
        caller.pump(20);
    }
    return false;
}

bool WatchedDoor::statusLineShown(int timeoutMs)
{
    return sysopSees("Time Left:", timeoutMs);
}

void WatchedDoor::pump(int ms)
{
    // Rounds up to whole steps: 50 makes three passes, 0 none.
    for (int waited = 0; waited < ms; waited += 20) {
        caller.pump(0);
        sysop->pump(20);
    }
}

int WatchedDoor::wait(int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs && sysop->running(); waited += 20)
        pump(20);
    int code = sysop->wait(1000);
    // Output written just before the exit may still be unread; this brings it onto the screens for
    // later checks.
    caller.pump(50);
    sysop->pump(50);
    return code;
}
