// COMSPEC is found like every other DOS name: through the drive map and
// without regard to letter case, end to end on the real door.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/door_run.h"

TEST(ComspecE2E, TheInterpreterIsFoundThroughTheDrivesAndInAnyLetterCase)
{
    struct Case {
        const char* what;
        bool driveMap;
        std::string comspec;  // relative to the folder of the interpreter's drive
    } cases[] = {
        {"a DOS path on drive C", true, "C:\\BIN\\RECORD_EDITOR"},
        {"a DOS path with forward slashes", true, "c:/Bin/Record_Editor"},
        {"a Linux path in another letter case", false, "/BIN/RECORD_EDITOR"},
    };
    for (const Case& c : cases) {
        DoorRun run;
        TempDir drive;
        ASSERT_EQ(mkdir(drive.file("bin").c_str(), 0755), 0);
        ASSERT_EQ(symlink(recordEditorBinary().c_str(), drive.file("bin/record_editor").c_str()), 0);
        std::string comspec = c.driveMap ? c.comspec : drive.path + c.comspec;
        run.configure({"One", "-NONE-", "-NONE-", "-NONE-", "-NONE-"}, {"slot1", "-NONE-", "-NONE-", "-NONE-", "-NONE-"});
        run.writeDoorSys();
        run.startRemote({"/N3"}, false, {{"KAVREL_DRIVES", "C=" + drive.path}}, comspec.c_str());
        ASSERT_TRUE(run.menuShown()) << c.what;
        run.caller.send("1");
        EXPECT_EQ(run.finish(), 0) << c.what;
        EditorRecord r = run.record();
        ASSERT_TRUE(r.present) << c.what;
        EXPECT_EQ(r.args, (std::vector<std::string>{"/C", "slot1 3"})) << c.what;
    }
}
