// The door's log, end to end: real doors on real links writing KAVREL_LOG,
// two nodes into one file at once, and a line for each event a sysop asks
// about afterwards (the start, the editor, every kind of hang-up, the time
// and inactivity ends, the exit).
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/door_run.h"
#include "tests/support/drop_file_texts.h"
#include "tests/support/monitor_spawn.h"
#include "tests/support/watched_door.h"

namespace {

// Only slot 1 is set up, so "1" at the menu is the one choice that starts an editor; a test that
// needs other commands configures its own run.
const std::vector<std::string> kNames = {"Alpha", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};
const std::vector<std::string> kCommands = {"slot1", "-NONE-", "-NONE-", "-NONE-", "-NONE-"};

// Every line as the log writes it: date, time, program[pid], node, event.
const std::regex kLine(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d selvane\[(\d+)\] node (\d+|-): (.+))");

// The three captured groups of kLine. The node stays text because a line may carry "-" in place of
// a number.
struct Line {
    std::string pid, node, event;
};

// Lines that don't fit kLine as a whole are appended to *bad, which is never cleared here, so pass
// a valid pointer to an empty string and check it afterwards.
std::vector<Line> logLines(const std::string& text, std::string* bad)
{
    std::vector<Line> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        // The matches point into l, so they are copied into strings before the next getline
        // overwrites it.
        std::smatch m;
        if (std::regex_match(l, m, kLine))
            lines.push_back({m[1], m[2], m[3]});
        else
            *bad += l + "\n";
    }
    return lines;
}

// The events of one node, in order.
std::vector<std::string> eventsOf(const std::vector<Line>& lines, const std::string& node)
{
    std::vector<std::string> events;
    for (const Line& l : lines)
        if (l.node == node)
            events.push_back(l.event);
    return events;
}

// Matches by prefix, so a caller can leave out a tail that varies. "exit code 1" would therefore
// also match "exit code 143", which is why exit codes are compared in full against the last event
// instead.
bool has(const std::vector<std::string>& events, const std::string& start)
{
    for (const std::string& e : events)
        if (e.compare(0, start.size(), start) == 0)
            return true;
    return false;
}

std::string joined(const std::vector<std::string>& events)
{
    std::string s;
    for (const std::string& e : events)
        s += e + "\n";
    return s;
}

// One door run and the log it writes. The log path comes from outside, so that several runs can
// share one file.
struct LoggedRun {
    DoorRun run;
    std::string log;

    explicit LoggedRun(const std::string& logPath) : log(logPath) {}
    void start(int node, std::vector<std::pair<std::string, std::string>> env = {},
               const std::string& dropType = "DOOR.SYS")
    {
        run.configure(kNames, kCommands, dropType);
        // A DOOR.SYS that the test wrote beforehand is kept; the time limit test depends on this
        // for its zero minutes.
        if (!run.dir.exists("DOOR.SYS"))
            run.writeDoorSys();
        env.push_back({"KAVREL_LOG", log});
        run.startRemote({"/N" + std::to_string(node)}, false, env);
    }
    // Reads the file afresh on each call, so call it after finish() or the closing lines may not
    // be there yet. A malformed line from any node in the file fails the test, not just one from
    // the node asked for.
    std::vector<std::string> events(const std::string& node)
    {
        std::string bad;
        auto lines = logLines(readFile(log), &bad);
        EXPECT_EQ(bad, "") << "lines not whole";
        return eventsOf(lines, node);
    }
};

}  // namespace

TEST(DoorLog, TwoNodesAppendToOneFileLineByLine)
{
    TempDir shared;
    const std::string log = shared.file("doors.log");
    LoggedRun one(log), two(log);
    one.start(1);
    two.start(2);
    ASSERT_TRUE(one.run.menuShown());
    ASSERT_TRUE(two.run.menuShown());
    one.run.caller.send("1");
    two.run.caller.send("1");
    EXPECT_EQ(one.run.finish(), 0);
    EXPECT_EQ(two.run.finish(), 0);

    std::string bad;
    std::vector<Line> lines = logLines(readFile(log), &bad);
    EXPECT_EQ(bad, "") << "every line whole and in the log's form";
    for (auto* r : {&one, &two}) {
        std::string node = r == &one ? "1" : "2";
        std::vector<std::string> ev = eventsOf(lines, node);
        std::string all = joined(ev);
        EXPECT_TRUE(has(ev, "start: caller \"Jane Doe\" on COM1 (fd:3) at 38400 bps, drop file " + r->run.dir.path +
                                "/DOOR.SYS"))
            << all;
        EXPECT_TRUE(has(ev, "editor starts: " + recordEditorBinary() + " /C 'slot1 " + node + "'")) << all;
        EXPECT_TRUE(has(ev, "editor ended with exit status 0")) << all;
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev.back(), "exit code 0") << all;
    }
    // Each node's lines come from one process.
    for (const Line& l : lines)
        for (const Line& m : lines) {
            if (l.node == m.node && l.node != "-") {
                EXPECT_EQ(l.pid, m.pid);
            }
        }
}

struct HangUp {
    // Captureless lambdas convert to the plain function pointer below, so an action can use only
    // the run it is given.
    const char* name;
    void (*act)(DoorRun& run);
    std::vector<std::string> events;  // in this order among the node's lines
};

TEST(DoorLog, EveryHangUpIsLogged)
{
    const HangUp cases[] = {
        {"Alt-H", [](DoorRun& r) { r.sysop->send("\x1b" "h"); },
         {"Alt-H: the sysop hangs the caller up", "hang-up: the caller's line dropped (carrier lost)",
          "User Hung up!  Returning to BBS!", "exit code 0"}},
        {"the caller",
         [](DoorRun& r) {
             r.sysop->send("\x1b" "c");  // the chat reads keys: the line is watched there
             r.callerWaitFor("You are now in CHAT");
             r.caller.hangUp();
         },
         {"hang-up: the caller's line dropped (carrier lost)", "User Hung up!  Returning to BBS!", "exit code 0"}},
    };
    for (const HangUp& c : cases) {
        TempDir shared;
        LoggedRun r(shared.file("door.log"));
        r.start(3);
        ASSERT_TRUE(r.run.menuShown()) << c.name;
        c.act(r.run);
        EXPECT_EQ(r.run.finish(), 0) << c.name;
        std::vector<std::string> ev = r.events("3");
        // Kept across the expected events, so each search resumes where the last one matched: an
        // event found at index 4 can't be followed by one at index 2. Other lines may stand
        // between them. Once the end is reached, all later events fail too.
        size_t at = 0;
        for (const std::string& want : c.events) {
            while (at < ev.size() && ev[at] != want)
                at++;
            EXPECT_LT(at, ev.size()) << c.name << ": " << want << "\n" << joined(ev);
        }
    }
}

TEST(DoorLog, AHangUpFromAMonitorSaysSo)
{
    TempDir shared;
    LoggedRun r(shared.file("door.log"));
    const std::string mon = r.run.dir.file("mon");
    r.start(4, {{"KAVREL_MONITOR_DIR", mon}});
    ASSERT_TRUE(r.run.menuShown());
    auto m = startMonitor(mon, 4);
    bool shown = false;
    // Door and monitor are pumped in turn, since the menu has to pass from one to the other; 250
    // rounds counted as 20 ms each make the 5000 ms limit.
    for (int waited = 0; waited < 5000 && !shown; waited += 20) {
        r.run.pumpBoth(10);
        m->pump(10);
        shown = m->screen.contains("Make your selection:");
    }
    ASSERT_TRUE(shown) << m->screen.all();
    m->send("\x1b" "h");
    EXPECT_EQ(r.run.finish(), 0);
    m->wait(5000);
    std::vector<std::string> ev = r.events("4");
    EXPECT_TRUE(has(ev, "Alt-H from an attached monitor: the sysop hangs the caller up")) << joined(ev);
    // A separate line from the one above: "Alt-H from" doesn't begin with "Alt-H:", so each check
    // needs its own entry.
    EXPECT_TRUE(has(ev, "Alt-H: the sysop hangs the caller up")) << joined(ev);
    EXPECT_TRUE(has(ev, "hang-up: the caller's line dropped (carrier lost)")) << joined(ev);
}

TEST(DoorLog, TheTimeLimitAndInactivityEndsAreLogged)
{
    {
        TempDir shared;
        LoggedRun r(shared.file("door.log"));
        r.run.dir.write("DOOR.SYS", doorSysText({{19, "0"}}));
        r.start(5);
        EXPECT_EQ(r.run.finish(), 0);
        std::vector<std::string> ev = r.events("5");
        // This name comes from doorSysText, not from writeDoorSys with its Jane Doe, so it also
        // shows that the prepared drop file was read.
        EXPECT_TRUE(has(ev, "start: caller \"Alpha Beta\"")) << joined(ev);
        EXPECT_TRUE(has(ev, "time limit: the caller's time is used up, the run ends")) << joined(ev);
        EXPECT_TRUE(has(ev, "You ran out of time!")) << joined(ev);
    }
    auto fast = fakeTimeEnv("+0 x100");  // five idle minutes in three seconds
    // The time limit half has already run by now; only the inactivity half depends on libfaketime.
    if (fast.empty())
        GTEST_SKIP() << "libfaketime is not installed (scripts/deps.sh brings it)";
    TempDir shared;
    LoggedRun r(shared.file("door.log"));
    r.start(6, fast);
    EXPECT_EQ(r.run.finish(30000), 0);
    std::vector<std::string> ev = r.events("6");
    EXPECT_TRUE(has(ev, "inactivity: no key for 5 minutes, the run ends")) << joined(ev);
    // The empty string stands in when nothing was logged, which fails the comparison without
    // calling back() on an empty vector.
    EXPECT_EQ(ev.empty() ? "" : ev.back(), "exit code 0");
}

TEST(DoorLog, SignalsAndStartUpErrorsAreLogged)
{
    TempDir shared;
    LoggedRun r(shared.file("door.log"));
    r.start(7);
    ASSERT_TRUE(r.run.menuShown());
    r.run.sysop->signal(SIGTERM);
    // 128 plus 15, the number of SIGTERM.
    EXPECT_EQ(r.run.finish(), 143);
    std::vector<std::string> ev = r.events("7");
    EXPECT_TRUE(has(ev, "SIGTERM: the run ends")) << joined(ev);
    EXPECT_EQ(ev.empty() ? "" : ev.back(), "exit code 143");

    // Appends to the same log as node 7; the node number keeps the two apart. Only DOOR.SYS is
    // written, so the DORINFO8.DEF that node 8 looks for doesn't exist and the run ends before any
    // menu.
    LoggedRun missing(shared.file("door.log"));
    missing.start(8, {}, "DORINFO.DEF");
    EXPECT_EQ(missing.run.finish(), 1);
    ev = missing.events("8");
    EXPECT_TRUE(has(ev, "drop file DORINFO8.DEF cannot be opened: " + missing.run.dir.path +
                            "/DORINFO8.DEF (file not found"))
        << joined(ev);
    EXPECT_TRUE(has(ev, "HEY! DORINFO8.DEF Can't be opened for input!")) << joined(ev);
}

TEST(DoorLog, AnEditorSlotThatIsNotConfiguredIsLogged)
{
    TempDir shared;
    DoorRun run;
    // Slot 1 keeps its name but has no command, so it can be chosen at the menu and fails only
    // when the editor would start.
    run.configure(kNames, {"-NONE-", "-NONE-", "-NONE-", "-NONE-", "-NONE-"});
    run.writeDoorSys();
    run.startRemote({"/N9"}, false, {{"KAVREL_LOG", shared.file("door.log")}});
    ASSERT_TRUE(run.menuShown());
    run.caller.send("\r");
    ASSERT_TRUE(run.callerWaitFor("To continue."));
    // The first Enter chose the slot; this one answers the prompt, after which the door ends
    // normally with 0.
    run.caller.send("\r");
    EXPECT_EQ(run.finish(), 0);
    std::string bad;
    std::vector<std::string> ev = eventsOf(logLines(readFile(shared.file("door.log")), &bad), "9");
    EXPECT_TRUE(has(ev, "the chosen editor slot is not configured (-NONE-)")) << joined(ev);
    EXPECT_FALSE(has(ev, "editor starts")) << joined(ev);
    EXPECT_EQ(ev.empty() ? "" : ev.back(), "exit code 0");
}

// A file-size limit (ulimit -f) that the log has already passed: every log
// line fails to be written, and the door must lose the lines, not the caller
// (the signal such a write raises would kill it at its first line).
TEST(DoorLog, ALogPastTheFileSizeLimitLosesItsLinesNotTheCaller)
{
    TempDir shared;
    const std::string log = shared.file("door.log");
    writeFile(log, std::string(4096, 'x') + "\n");
    DoorRun run;
    run.configure(kNames, kCommands);
    run.writeDoorSys();
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 1024;  // the door inherits it; the editor's small record still fits
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    run.startRemote({"/N4"}, true, {{"KAVREL_LOG", log}});
    setrlimit(RLIMIT_FSIZE, &before);
    ASSERT_TRUE(run.menuShown());
    run.caller.send("1");
    EXPECT_EQ(run.finish(), 0);
    EditorRecord rec = run.record();
    ASSERT_TRUE(rec.present) << "the editor ran for the caller";
    EXPECT_EQ(rec.args.back(), "slot1 4");
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
    EXPECT_EQ(ttyState(run.caller.fd), run.linkTtyBefore) << "the caller's pty is back as the host left it";
    EXPECT_EQ(readFile(log).size(), 4097u) << "not a byte past the limit";
}

// What the switch reader passes over is named, as the sysop wrote it, and
// the run goes on; an empty /N is named before the node's refusal.
TEST(DoorLog, SwitchesPassedOverAreNamedAsWritten)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::vector<std::string> events;
    } cases[] = {
        {"an unknown letter and a dash", {"/N5", "/x", "-N3", "N3"}, 0,
         {"command line: \"/x\": no such switch (/B, /D, /L, /N, /H, /S); ignored",
          "command line: \"-N3\" is not a switch (a switch is / and a letter); ignored",
          "command line: \"N3\" is not a switch (a switch is / and a letter); ignored", "exit code 0"}},
        {"empty values", {"/N5", "/b", "/S", "/H"}, 0,
         {"command line: \"/b\" has no value: no rate (the drop file's rate is used)",
          "command line: \"/S\" has no value: no socket port", "command line: \"/H\" has no value: no handle",
          "exit code 0"}},
        {"a folder as written", {"/N5", "/d."}, 0,
         {"command line: \"/d.\": the drop file's folder, looked for as .\\", "exit code 0"}},
        {"an empty /N", {"/N"}, 1,
         {"command line: \"/N\" has no value: no node",
          "HEY! Node \"\" from /N is not valid! Valid nodes are 1 to 255.", "exit code 1"}},
    };
    for (const Case& c : cases) {
        TempDir shared;
        const std::string log = shared.file("door.log");
        DoorRun run;
        run.configure(kNames, kCommands);
        run.writeDoorSys();
        run.startRemote(c.args, false, {{"KAVREL_LOG", log}});
        if (c.code == 0) {
            ASSERT_TRUE(run.menuShown()) << c.name;
            run.caller.send("1");
        }
        EXPECT_EQ(run.finish(), c.code) << c.name;
        std::string bad;
        std::vector<std::string> ev;
        for (const Line& l : logLines(readFile(log), &bad))
            ev.push_back(l.event);
        for (const std::string& want : c.events)
            EXPECT_TRUE(has(ev, want)) << c.name << ": " << want << "\n" << joined(ev);
    }
}
