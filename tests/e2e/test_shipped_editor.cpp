// The editor that ships for the example configuration (packaging/editors/nano.sh):
// nano, restricted, on the node's message file, started by the real door
// through the real shell.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/door_run.h"

static std::string shippedEditor()
{
    return sourceDir() + "/packaging/editors/nano.sh";
}

// A stand-in nano first on PATH: it records its arguments and TERM, and adds
// a line to the file it was given, as an edit would.
struct FakeNano {
    TempDir bin;
    FakeNano()
    {
        bin.write("nano", "#!/bin/sh\n"
                          "{ printf 'arg=%s\\n' \"$@\"; printf 'TERM=%s\\n' \"$TERM\"; } > '" +
                              bin.file("record") +
                              "'\n"
                              "for file; do :; done\n"
                              "printf 'Hello, all\\r\\n' >> \"$file\"\n");
        chmod(bin.file("nano").c_str(), 0755);
    }
    std::string path() const { return bin.path + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"); }
    bool ran() const { return bin.exists("record"); }
    std::string record() const { return ran() ? bin.read("record") : ""; }
};

// The example's own slot 2, with the site's node folders in a scratch folder:
// choosing it on node 3 edits node3/MSGTMP there.
TEST(ShippedEditor, TheExampleLineEditsTheNodesMessageFileThroughTheDoor)
{
    std::string cfg = readFile(sourceDir() + "/examples/selvane.cfg");
    const std::string shippedAs = "/usr/share/selvane/editors/nano.sh /srv/bbs/node";
    ASSERT_NE(cfg.find("\r\n" + shippedAs + "\r\n"), std::string::npos) << "the example's slot 2 changed";

    FakeNano nano;
    DoorRun run;
    ASSERT_EQ(mkdir(run.dir.file("node3").c_str(), 0755), 0);
    run.dir.write("node3/MSGTMP", "> quoted\r\n");
    std::string line = shippedEditor() + " " + run.dir.file("node");
    run.configure({"OpenEdit", "Nano, full screen", "-NONE-", "-NONE-", "-NONE-"},
                  {"-NONE-", line, "-NONE-", "-NONE-", "-NONE-"});
    run.writeDoorSys();
    run.startRemote({"/N3"}, false, {{"PATH", nano.path()}}, "");
    ASSERT_TRUE(run.menuShown());
    run.caller.send("2");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(nano.record(), "arg=--restricted\narg=" + run.dir.file("node3/MSGTMP") + "\nTERM=xterm\n");
    EXPECT_EQ(run.dir.read("node3/MSGTMP"), "> quoted\r\nHello, all\r\n");
}

// Which file it edits, and what it says when it cannot: each refusal on
// stderr (the door's, which hosts log), with nano never started.
TEST(ShippedEditor, FindsTheMessageFileOrSaysWhyNot)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;  // made in the scratch folder ("name/" a folder)
        std::vector<std::string> args;   // "@" stands for the scratch folder
        std::string term;
        int code;
        std::string edited;              // the file nano gets, "" when it must not run
        std::string says;
    } cases[] = {
        {"the BBS's file", {"node3/", "node3/MSGTMP"}, {"@/node", "3"}, "vt100", 0, "@/node3/MSGTMP", ""},
        {"a new message: no file yet", {"node3/"}, {"@/node", "3"}, "vt100", 0, "@/node3/MSGTMP", ""},
        {"written in lower case", {"node3/", "node3/msgtmp"}, {"@/node", "3"}, "vt100", 0, "@/node3/msgtmp", ""},
        {"both cases: the exact name wins", {"node3/", "node3/msgtmp", "node3/MSGTMP"}, {"@/node", "3"}, "vt100", 0,
         "@/node3/MSGTMP", ""},
        {"no TERM from the host", {"node3/"}, {"@/node", "3"}, "", 0, "@/node3/MSGTMP", ""},
        {"a relative prefix that nano would read as a line number", {"+n/", "+n/node3/"}, {"+n/node", "3"}, "vt100",
         0, "./+n/node3/MSGTMP", ""},
        {"no node folder", {}, {"@/node", "3"}, "vt100", 1, "", "nano.sh: no node folder @/node3\n"},
        {"a FIFO in the file's place", {"node3/", "node3/MSGTMP|"}, {"@/node", "3"}, "vt100", 1, "",
         "nano.sh: @/node3/MSGTMP is not a regular file\n"},
        {"a node that is not a number", {"node3/"}, {"@/node", "3;id"}, "vt100", 2, "",
         "nano.sh: the node must be a number, not \"3;id\"\n"},
        {"the node missing", {"node3/"}, {"@/node"}, "vt100", 2, "",
         "nano.sh: usage: nano.sh node-folder-prefix node\n"},
    };
    auto at = [](std::string s, const std::string& dir) {
        for (size_t p = s.find('@'); p != std::string::npos; p = s.find('@', p + dir.size()))
            s.replace(p, 1, dir);
        return s;
    };
    for (auto& c : cases) {
        FakeNano nano;
        TempDir dir;
        for (const std::string& f : c.files) {
            if (f.back() == '/')
                ASSERT_EQ(mkdir(dir.file(f).c_str(), 0755), 0) << c.what;
            else if (f.back() == '|')
                ASSERT_EQ(mkfifo(dir.file(f.substr(0, f.size() - 1)).c_str(), 0644), 0) << c.what;
            else
                dir.write(f, "");
        }
        std::vector<std::string> args;
        for (const std::string& a : c.args)
            args.push_back(at(a, dir.path));
        std::string out, err;
        EXPECT_EQ(runProgram(shippedEditor(), args, dir.path, &out, &err, {{"PATH", nano.path()}, {"TERM", c.term}}),
                  c.code)
            << c.what << ": " << err;
        EXPECT_EQ(err, at(c.says, dir.path)) << c.what;
        if (c.edited.empty()) {
            EXPECT_FALSE(nano.ran()) << c.what;
        } else {
            std::string term = c.term.empty() ? "ansi" : c.term;
            EXPECT_EQ(nano.record(), "arg=--restricted\narg=" + at(c.edited, dir.path) + "\nTERM=" + term + "\n")
                << c.what;
        }
    }
}

TEST(ShippedEditor, WithoutNanoItSaysSo)
{
    TempDir dir, emptyBin;
    ASSERT_EQ(mkdir(dir.file("node1").c_str(), 0755), 0);
    std::string out, err;
    EXPECT_EQ(runProgram(shippedEditor(), {dir.file("node"), "1"}, dir.path, &out, &err, {{"PATH", emptyBin.path}}),
              127);
    EXPECT_EQ(err, "nano.sh: nano is not installed\n");
}

static bool haveNano()
{
    for (const char* d : {"/usr/bin/nano", "/bin/nano"})
        if (access(d, X_OK) == 0)
            return true;
    return false;
}

// The real nano on the caller's line: the caller writes and saves the
// message, and the restricted mode keeps every other file out of reach.
TEST(ShippedEditor, RealNanoOnTheCallersLineSavesTheMessageAndOpensNoOtherFile)
{
    if (!haveNano())
        GTEST_SKIP() << "nano is not installed";
    DoorRun run;
    ASSERT_EQ(mkdir(run.dir.file("node2").c_str(), 0755), 0);
    run.configure({"Nano", "-NONE-", "-NONE-", "-NONE-", "-NONE-"},
                  {shippedEditor() + " " + run.dir.file("node"), "-NONE-", "-NONE-", "-NONE-", "-NONE-"});
    run.writeDoorSys();
    run.startRemote({"/N2"}, true, {}, "");
    ASSERT_TRUE(run.menuShown());
    run.caller.send("1");
    ASSERT_TRUE(run.caller.waitFor("GNU nano", 10000)) << run.caller.screen.all();
    run.caller.send("\x12");  // ^R, Read File
    EXPECT_TRUE(run.caller.waitFor("restricted mode")) << run.caller.screen.all();
    run.caller.send("Dear all, the door works.");
    ASSERT_TRUE(run.caller.waitFor("Dear all, the door works.")) << run.caller.screen.all();
    run.caller.send("\x18");  // ^X, Exit: save the modified buffer?
    ASSERT_TRUE(run.caller.waitFor("Save modified buffer")) << run.caller.screen.all();
    run.caller.send("y");
    ASSERT_TRUE(run.caller.waitFor("File Name to Write")) << run.caller.screen.all();
    run.caller.send("\r");
    EXPECT_EQ(run.finish(15000), 0);
    EXPECT_EQ(run.dir.read("node2/MSGTMP"), "Dear all, the door works.\n");
    // The BBS gets its line back as it handed it over, the sysop the terminal.
    EXPECT_EQ(ttyState(run.caller.fd), run.linkTtyBefore);
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
}
