// Start-up as a Linux program, end to end on the built door: --help, -h and
// --version, and the configuration read only once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

#include "tests/support/door_run.h"

TEST(StartHabits, DashDashHelpAndDashHShowTheHelpScreenAsSlashQuestionMarkDoes)
{
    TempDir dir;
    std::string helpOut;
    EXPECT_EQ(runProgram(selvaneBinary(), {"/?"}, dir.path, &helpOut), 1);
    ASSERT_NE(helpOut.find("/Hx  - Used for passing"), std::string::npos);
    for (const char* arg : {"--help", "-h"}) {
        std::string out, err;
        EXPECT_EQ(runProgram(selvaneBinary(), {arg, "/N3"}, dir.path, &out, &err), 1) << arg;
        EXPECT_EQ(out, helpOut) << arg;
        EXPECT_EQ(err, "") << arg;
    }
}

TEST(StartHabits, DashDashVersionPrintsTheVersionAndEndsWithZero)
{
    TempDir dir;  // no configuration: the version needs none
    std::string out, err;
    EXPECT_EQ(runProgram(selvaneBinary(), {"--version"}, dir.path, &out, &err), 0);
    EXPECT_EQ(out, "Marrick's Selvane Version 0.02\r\n");
    EXPECT_EQ(err, "");
    // Only as the first parameter, like the help.
    dir.write("selvane.cfg", "B\r\nA B\r\nNONE\r\n0\r\n");
    EXPECT_EQ(runProgram(selvaneBinary(), {"/N2", "--version"}, dir.path, &out, &err), 1);  // the type error
}

// The kit's lines and the editor list come from one read of selvane.cfg:
// every open of the file is counted by the kernel's own watch on it.
TEST(StartHabits, TheConfigurationIsReadOnce)
{
    DoorRun run;
    run.writeDoorSys();
    run.dir.write("selvane.cfg", "Test BBS\r\nAlpha Beta\r\nDOOR.SYS\r\n0\r\nOnly Once\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n"
                                 "-NONE-\r\nslot1\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n");
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, run.dir.file("selvane.cfg").c_str(), IN_OPEN), 0);
    run.startRemote({"/N3"});
    ASSERT_TRUE(run.menuShown());
    EXPECT_TRUE(run.callerScreen().contains("(1) Only Once"));
    run.caller.send("1");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.record().args, (std::vector<std::string>{"/C", "slot1 3"}));
    int opens = 0;
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
        for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            opens += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) != 0;
    ::close(watch);
    EXPECT_EQ(opens, 1);
}
