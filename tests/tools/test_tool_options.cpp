// --help and --version on the two tools: on stdout, exit 0, nothing written;
// the tools' own usage answers stay as they are.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/drop_file_texts.h"
#include "tests/support/harness.h"
#include "tests/support/tool_runs.h"

TEST(ToolOptions, HelpAndVersionAsTheFirstArgument)
{
    struct Case {
        const char* exe;
        std::vector<std::string> args;
        int code;
        std::string outStart;  // what stdout begins with
    };
    const std::string vantrelVersion = std::string("vantrel (Selvane) ") + SELVANE_VERSION + "\n";
    const std::string lumbrelVersion = std::string("lumbrel (Selvane) ") + SELVANE_VERSION + "\n";
    const Case cases[] = {
        {VANTREL_BIN, {"--version"}, 0, vantrelVersion},
        {VANTREL_BIN, {"--version", "Beta", "Board"}, 0, vantrelVersion},
        {VANTREL_BIN, {"--help"}, 0, "Usage: vantrel FIRST LAST [BBS NAME ...]\n"},
        // The usage line of old stays for what it always answered.
        {VANTREL_BIN, {}, 1, "USAGE:  VANTREL [SysOp's Name] [BBS Name]\n"},
        {VANTREL_BIN, {"/?"}, 1, "USAGE:  VANTREL [SysOp's Name] [BBS Name]\n"},
        {LUMBREL_BIN, {"--version"}, 0, lumbrelVersion},
        {LUMBREL_BIN, {"--help"}, 0, "Usage: lumbrel MSGINFO-PREFIX NODE-FOLDER-PREFIX NODE\n"},
        {LUMBREL_BIN, {"/?"}, 1, "You must specify the node number on the commandline.\n"},
        {LUMBREL_BIN, {}, 1, "You must specify the node number on the commandline.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("door.sys", doorSysText());
        std::string what = std::string(c.exe) + " " + (c.args.empty() ? "" : c.args[0]);
        ToolRun r = runTool(c.exe, dir.path, c.args);
        EXPECT_EQ(r.code, c.code) << what;
        EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(filesIn(dir.path), (std::set<std::string>{"door.sys"})) << what;
    }
}
