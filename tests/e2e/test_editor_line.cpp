// The editor talks to the caller on every kind of link, end to end on the real
// door: a line that is a terminal is the editor's stdin and stdout; any other
// (a socket) is relayed through a terminal of the door's own.  Its stderr is
// the door's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/door_run.h"

namespace {

const std::vector<std::string> kNames = {"One", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};
const std::vector<std::string> kCommands = {"slot1", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};

enum class Link { Device, FdSocket, FdPty, TelnetListen };

struct LinkCase {
    const char* what;
    Link link;
    bool relayed;      // the line is no terminal, or selvane.ini asks for one of the door's own
    const char* ini;   // selvane.ini, or null
};

const LinkCase kLinks[] = {
    {"a pty opened by its path", Link::Device, false, nullptr},
    {"fd:3, a socket", Link::FdSocket, true, nullptr},
    {"fd:3, a cooked pty", Link::FdPty, false, nullptr},
    {"telnet-listen", Link::TelnetListen, true, nullptr},
    {"fd:3, a cooked pty, terminal = pty", Link::FdPty, true, "[editor1]\nterminal = pty\n"},
};

// The stand-in editor speaks on its stdout, reads a line from its stdin and
// holds until released.
std::vector<std::pair<std::string, std::string>> editorEnv(const std::string& release)
{
    return {{"RECORD_SAY", "EDITOR ON THE LINE"}, {"RECORD_READ", "1"}, {"RECORD_HOLD", release}};
}

bool start(DoorRun& run, Link link, const std::string& release, const char* ini = nullptr)
{
    run.configure(kNames, kCommands);
    if (ini != nullptr)
        run.dir.write("selvane.ini", ini);
    run.writeDoorSys();
    auto env = editorEnv(release);
    switch (link) {
    case Link::Device: run.startDevice({"/N2"}, env); return true;
    case Link::FdSocket: run.startRemote({"/N2"}, false, env); return true;
    case Link::FdPty: run.startRemote({"/N2"}, true, env); return true;
    case Link::TelnetListen: return run.startTelnetListen({"/N2"}, true, env);
    }
    return false;
}

}  // namespace

// What the editor writes reaches the caller, what the caller types reaches
// the editor, the door's stderr is still the sysop's terminal, and the line
// is the door's again after the editor (the attribute reset at exit arrives).
// A relayed editor leads a session on a terminal 80 columns wide.
TEST(EditorLineE2E, TheEditorTalksToTheCallerOnEveryLink)
{
    for (const LinkCase& c : kLinks) {
        DoorRun run;
        std::string release = run.dir.file("release");
        ASSERT_TRUE(start(run, c.link, release, c.ini)) << c.what;
        ASSERT_TRUE(run.menuShown(10000)) << c.what;
        run.caller.send("1");
        ASSERT_TRUE(run.callerWaitFor("EDITOR ON THE LINE", 10000)) << c.what;
        run.caller.send("typed by the caller\r");
        ASSERT_TRUE(waitForEditorRecord(run.recordPath(), 10000)) << c.what;
        EditorRecord r = run.record();
        EXPECT_EQ(r.field("read"), "typed by the caller") << c.what;
        EXPECT_EQ(r.field("fd0"), r.field("fd1")) << c.what;
        EXPECT_EQ(r.field("fd2"), fileIdentity(run.sysop->slavePath())) << c.what;
        EXPECT_NE(r.field("fd0"), r.field("fd2")) << c.what;
        if (c.link == Link::Device) {
            EXPECT_EQ(r.field("fd0"), fileIdentity(run.devicePath)) << c.what;
        }
        if (c.link == Link::FdPty && !c.relayed) {
            EXPECT_EQ(r.field("fd3"), r.field("fd0")) << c.what << ": fd 3 is inherited too";
        }
        if (c.relayed) {
            EXPECT_NE(r.field("stdin"), "none") << c.what << ": a terminal";
            EXPECT_EQ(r.field("sessionleader"), "1") << c.what;
            EXPECT_EQ(r.field("winsize"), "80x24") << c.what;
        }
        // A tty line is handed over in the modes the door found it in.
        if ((c.link == Link::Device || c.link == Link::FdPty) && !c.relayed) {
            EXPECT_EQ(r.field("stdin"), run.linkTtyBefore) << c.what;
        }
        size_t said = run.caller.received.find("EDITOR ON THE LINE");
        writeFile(release, "");
        EXPECT_EQ(run.finish(), 0) << c.what;
        EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore) << c.what;
        EXPECT_NE(run.caller.received.find("\x1b[0m", said), std::string::npos) << c.what;
        if (c.link == Link::Device || c.link == Link::FdPty) {
            EXPECT_EQ(ttyState(run.caller.fd), run.linkTtyBefore) << c.what;
        }
    }
}

// While the editor runs, the door reads nothing of the line: every byte the
// caller types is the editor's, and the door's raw mode is off the device.
TEST(EditorLineE2E, ADeviceLineIsTheEditorsAloneWhileItRuns)
{
    DoorRun run;
    std::string release = run.dir.file("release");
    ASSERT_TRUE(start(run, Link::Device, release));
    ASSERT_TRUE(run.menuShown(10000));
    EXPECT_NE(ttyState(run.caller.fd), run.linkTtyBefore);  // the door runs the line raw
    run.caller.send("1");
    ASSERT_TRUE(run.callerWaitFor("EDITOR ON THE LINE", 10000));
    EXPECT_EQ(ttyState(run.caller.fd), run.linkTtyBefore);
    run.caller.send("q\r");  // would end the door if it read the line
    ASSERT_TRUE(waitForEditorRecord(run.recordPath(), 10000));
    EXPECT_EQ(run.record().field("read"), "q");
    writeFile(release, "");
    EXPECT_EQ(run.finish(), 0);
}
