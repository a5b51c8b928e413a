// Start-up as a Linux program, end to end on the built door: --help, -h and
// --version, and the configuration read only once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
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

// A configuration that can be read only once (a pipe the host fills once):
// the door must get the kit's lines and the editor list from the one read.
TEST(StartHabits, TheConfigurationIsReadOnce)
{
    DoorRun run;
    run.writeDoorSys();
    ASSERT_EQ(::mkfifo(run.dir.file("selvane.cfg").c_str(), 0600), 0);
    std::string cfg = "Test BBS\r\nAlpha Beta\r\nDOOR.SYS\r\n0\r\nOnly Once\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n"
                      "slot1\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n";
    std::thread writer([&] {
        int fd = ::open(run.dir.file("selvane.cfg").c_str(), O_WRONLY);  // waits for the door's one open
        if (fd >= 0) {
            (void)!::write(fd, cfg.data(), cfg.size());
            ::close(fd);
        }
    });
    run.startRemote({"/N3"});
    bool shown = run.menuShown();
    if (!shown) {
        // A second open would wait for a writer for ever: give it one so the door can end.
        int fd = ::open(run.dir.file("selvane.cfg").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    writer.join();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(run.callerScreen().contains("(1) Only Once"));
    run.caller.send("1");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(run.record().args, (std::vector<std::string>{"/C", "slot1 3"}));
}
