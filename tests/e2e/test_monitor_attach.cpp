// kavrel-monitor attached to a running node, on a real pty rendered by
// libvterm: what the sysop sees, the keys the door gets, and every way the
// monitor ends leaving the terminal as it was and the door untouched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/support/harness.h"
#include "tests/support/mini_door.h"
#include "tests/support/monitor_spawn.h"

namespace {

// Runs a small door as the node and puts monitors on ptys beside it, both sides meeting in one
// monitor directory that belongs to the test. The door starts first, and the tests that type wait
// for its greeting before they send a key. What the door received is read back from the "key XX"
// lines it prints, XX being the code in hex. Ends are judged by the exit code, the parting message
// and the terminal modes, and the door's health by attaching again or by how it stops.
bool socketExists(const std::string& monitorDir, int node)
{
    struct stat st;
    return stat((monitorDir + "/node" + std::to_string(node) + ".sock").c_str(), &st) == 0;
}

class MonitorAttach : public ::testing::Test {
protected:
    // Must stay declared before mon, whose initialiser uses it: members are built in declaration
    // order.
    TempDir dir;
    std::string mon = dir.file("mon");
    // The modes of a pty no monitor has touched, the yardstick for sttyState() after a monitor
    // ends.
    std::string cooked = untouchedPtyModes();
};

}  // namespace

TEST_F(MonitorAttach, ShowsTheNodesScreenWithItsStatusLine)
{
    MiniDoor door(mon, 4, "Alpha Beta");
    auto m = startMonitor(mon, 4);
    ASSERT_TRUE(m->waitFor("Mini door on node 4")) << m->screen.all();
    ASSERT_TRUE(m->waitFor(" Node #4"));
    EXPECT_EQ(m->screen.row(1), "Mini door on node 4");
    // The label takes 8 characters, the gap 3 and the name 10, which makes the 21 compared; the
    // rest of the row is left unchecked.
    EXPECT_EQ(m->screen.row(25).substr(0, 21), " Node #4   Alpha Beta");
    // Columns count from 1 and the row starts with a blank, so column 2 is the N of "Node".
    VtCell c = m->screen.cell(25, 2);
    EXPECT_EQ(c.fg, 14);
    EXPECT_EQ(c.bg, 5);
    EXPECT_EQ(m->screen.cursorRow(), 2);  // where the door's cursor is
    EXPECT_EQ(m->screen.cursorCol(), 1);
}

TEST_F(MonitorAttach, TheSysopsKeysAreTheNodesLocalKeys)
{
    MiniDoor door(mon, 4, "Alpha Beta");
    auto m = startMonitor(mon, 4);
    ASSERT_TRUE(m->waitFor("Mini door on node 4"));
    struct Key {
        const char* name;
        std::string typed;
        std::string shown;  // the door's lines for the codes it read
    };
    // An Alt or function key reaches the door as two codes, 00 and then a scan code, so Alt-C
    // shows as 00 and 2E. The literal "\x1b" "c" is split because c is a hex digit and would
    // otherwise join the escape. No shown text contains another, so an earlier key's lines cannot
    // satisfy a later wait.
    const Key keys[] = {
        {"a letter", "a", "key 61"},
        {"Enter", "\r", "key 0D"},
        {"Alt-C", "\x1b" "c", "key 00\nkey 2E"},
        {"Alt-H", "\x1b" "h", "key 00\nkey 23"},
        {"F1", "\x1bOP", "key 00\nkey 3B"},
        {"Escape alone", "\x1b", "key 1B"},
    };
    for (const Key& k : keys) {
        m->send(k.typed);
        EXPECT_TRUE(m->waitFor(k.shown, 3000)) << k.name << "\n" << m->screen.all();
    }
}

TEST_F(MonitorAttach, DetachingLeavesTheDoorRunningAndAttachingAgainWorks)
{
    MiniDoor door(mon, 4, "Alpha Beta");
    for (int round = 0; round < 2; round++) {
        auto m = startMonitor(mon, 4);
        ASSERT_TRUE(m->waitFor("Mini door on node 4")) << round;
        m->send("x");
        ASSERT_TRUE(m->waitFor("key 78")) << round;
        m->send("\x1d");  // Ctrl-]
        // Ctrl-] is a normal end with status 0, unlike Ctrl-C, which gives 255 further down.
        EXPECT_EQ(m->wait(5000), 0) << round;
        EXPECT_NE(m->output.find("kavrel-monitor: detached from node 4; the door runs on"), std::string::npos);
        EXPECT_EQ(m->sttyState(), cooked) << round;
        EXPECT_TRUE(socketExists(mon, 4));
    }
    // 143 is 128 + 15, the number of SIGTERM: the door lived until this stop and did not end by
    // itself earlier.
    EXPECT_EQ(door.stop(), 143) << "the door was still running";
}

TEST_F(MonitorAttach, TwoMonitorsBothSeeTheNodeAndBothType)
{
    MiniDoor door(mon, 4, "Alpha Beta");
    auto a = startMonitor(mon, 4);
    auto b = startMonitor(mon, 4);
    ASSERT_TRUE(a->waitFor("Mini door on node 4"));
    ASSERT_TRUE(b->waitFor("Mini door on node 4"));
    a->send("1");
    b->send("2");
    // Each monitor must show both keys, its own and the other's. The order is not checked, as the
    // two may reach the door either way round.
    for (auto* m : {a.get(), b.get()}) {
        EXPECT_TRUE(m->waitFor("key 31")) << m->screen.all();
        EXPECT_TRUE(m->waitFor("key 32")) << m->screen.all();
    }
    b->send("\x1d");
    EXPECT_EQ(b->wait(5000), 0);
    a->send("3");
    EXPECT_TRUE(a->waitFor("key 33"));
}

TEST_F(MonitorAttach, TheDoorEndingEndsTheMonitorAndGivesTheTerminalBack)
{
    MiniDoor door(mon, 4, "Alpha Beta");
    auto m = startMonitor(mon, 4);
    ASSERT_TRUE(m->waitFor("Mini door on node 4"));
    // Nothing is sent to the monitor here: it has to notice the door's end by itself and still
    // leave with 0.
    EXPECT_EQ(door.stop(), 143);
    EXPECT_EQ(m->wait(5000), 0);
    EXPECT_NE(m->output.find("kavrel-monitor: node 4 has ended"), std::string::npos) << m->output;
    EXPECT_EQ(m->sttyState(), cooked);
    EXPECT_FALSE(socketExists(mon, 4));
}

TEST_F(MonitorAttach, AMonitorEndedAnyWayGivesTheTerminalBackAndNeverHarmsTheDoor)
{
    struct End {
        const char* name;
        void (*end)(PtyProcess& m);
        int code;
        bool restored;  // a monitor killed outright cannot restore anything
    };
    // A signal's status is 128 plus its number: 143 for SIGTERM (15), 129 for SIGHUP (1), 137 for
    // SIGKILL (9).
    const End ends[] = {
        {"Ctrl-C", [](PtyProcess& m) { m.send("\x03"); }, 255, true},
        {"SIGTERM", [](PtyProcess& m) { m.signal(SIGTERM); }, 143, true},
        {"SIGHUP", [](PtyProcess& m) { m.signal(SIGHUP); }, 129, true},
        {"SIGKILL", [](PtyProcess& m) { m.signal(SIGKILL); }, 128 + SIGKILL, false},
    };
    // One door serves all the rounds, so damage done by one end would show in the attach that
    // follows it.
    MiniDoor door(mon, 4, "Alpha Beta");
    for (const End& e : ends) {
        auto m = startMonitor(mon, 4);
        ASSERT_TRUE(m->waitFor("Mini door on node 4")) << e.name;
        e.end(*m);
        EXPECT_EQ(m->wait(5000), e.code) << e.name;
        if (e.restored) {
            EXPECT_EQ(m->sttyState(), cooked) << e.name;
        }
        m.reset();
        auto check = startMonitor(mon, 4);  // the door still answers and reads keys
        ASSERT_TRUE(check->waitFor("Mini door on node 4")) << e.name;
        check->send("z");
        EXPECT_TRUE(check->waitFor("key 7A")) << e.name;
        check->send("\x1d");
        EXPECT_EQ(check->wait(5000), 0) << e.name;
    }
}

TEST_F(MonitorAttach, AttachingNeedsATerminal)
{
    MiniDoor door(mon, 4, "Alpha Beta");
    std::string out, err;
    // Node 4 is running, so the refusal can only come from the missing terminal: runProgram
    // collects the output in strings instead of giving the monitor a pty.
    EXPECT_EQ(runProgram(monitorBinary(), {"4"}, "", &out, &err, {{"KAVREL_MONITOR_DIR", mon}}), 1);
    EXPECT_EQ(err, "kavrel-monitor: attaching needs a terminal\n");
    EXPECT_EQ(door.stop(), 143);
}
