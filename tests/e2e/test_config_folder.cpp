// Which selvane.cfg a run reads: a host that runs selvane as its message
// editor starts it in the node's folder, where there is none.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/door_run.h"

static const std::vector<std::string> kCommands = {"slot1", "slot2", "slot3", "slot4", "slot5"};

// The run's folder holds conf/ (selvane.cfg, selvane.ini) and node3/ (the
// drop file and the host's MSGTMP); the door starts in node3.
struct ConfigFolderRun {
    DoorRun run;
    std::string conf = run.dir.file("conf");
    std::string node = run.dir.file("node3");
    ConfigFolderRun()
    {
        mkdir(conf.c_str(), 0755);
        mkdir(node.c_str(), 0755);
        run.configure({"Conf One", "Conf Two", "-NONE-", "-NONE-", "-NONE-"}, kCommands);
        std::rename(run.dir.file("selvane.cfg").c_str(), (conf + "/selvane.cfg").c_str());
        run.dir.write("conf/selvane.ini", "[message]\nfile = " + node + "/MSGTMP\n");
        run.writeDoorSys();
        std::rename(run.dir.file("DOOR.SYS").c_str(), (node + "/DOOR.SYS").c_str());
        run.dir.write("node3/MSGTMP", "quote\r\n");
        run.cwd = node;
    }
};

static bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(ConfigFolderE2E, FromANodeFolderWithNoConfigurationTheNamedFolderIsRead)
{
    ConfigFolderRun c;
    std::string log = c.run.dir.file("door.log");
    c.run.startRemote({"/N3"}, false, {{"SELVANE_CONFIG_DIR", c.conf}, {"KAVREL_LOG", log}});
    ASSERT_TRUE(c.run.menuShown()) << c.run.callerScreen().all();
    EXPECT_TRUE(c.run.callerScreen().contains("Conf Two"));
    c.run.caller.send("q");
    EXPECT_EQ(c.run.finish(), 0);
    // selvane.ini beside that selvane.cfg was read: the abandoned message is gone.
    EXPECT_FALSE(exists(c.node + "/MSGTMP"));
    std::string text = readFile(log);
    EXPECT_NE(text.find("configuration: " + c.conf + "/selvane.cfg, from SELVANE_CONFIG_DIR\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("settings: " + c.conf + "/selvane.ini\n"), std::string::npos) << text;
}

TEST(ConfigFolderE2E, TheCurrentFoldersConfigurationStillComesFirst)
{
    ConfigFolderRun c;
    c.run.dir.write("node3/selvane.cfg", "Board\r\nA B\r\nDOOR.SYS\r\n0\r\nHere One\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n"
                                         "-NONE-\r\nslot1\r\n");
    c.run.startRemote({"/N3"}, false, {{"SELVANE_CONFIG_DIR", c.conf}});
    ASSERT_TRUE(c.run.menuShown());
    EXPECT_TRUE(c.run.callerScreen().contains("Here One"));
    EXPECT_FALSE(c.run.callerScreen().contains("Conf"));
    c.run.caller.send("q");
    EXPECT_EQ(c.run.finish(), 0);
    EXPECT_TRUE(exists(c.node + "/MSGTMP"));  // no selvane.ini beside the file that was read
}

TEST(ConfigFolderE2E, AFolderWithoutTheFileIsPassedOverToTodaysMessage)
{
    for (const std::string& folder : {std::string("/nonexistent/selvane"), std::string("")}) {
        ConfigFolderRun c;
        std::string out, err;
        EXPECT_EQ(runProgram(selvaneBinary(), {"/N3"}, c.node, &out, &err, {{"SELVANE_CONFIG_DIR", folder}}), 1)
            << folder;
        EXPECT_NE(err.find("HEY! Can't Load \"selvane.cfg\", which is the Config File!"), std::string::npos)
            << folder << err;
    }
}
