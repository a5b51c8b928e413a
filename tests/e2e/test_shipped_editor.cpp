// The editor that ships for the example configuration (packaging/editors/nano.sh):
// nano, restricted, on a copy of the node's message file, which it writes
// back as the host reads it.  A stand-in nano checks what the script does
// around it; the real nano on the caller's line checks what the caller meets.
#include <gtest/gtest.h>

#include <dirent.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/door_run.h"

static std::string shippedEditor()
{
    return sourceDir() + "/packaging/editors/nano.sh";
}

// A stand-in nano first on PATH: it records its arguments, TERM, its folder's
// files and the text it was given, then does what `mode` says: "save" adds
// `typed` (LF lines, as nano writes), "quit" leaves without saving, "fail"
// ends with 1.
struct FakeNano {
    TempDir bin;
    explicit FakeNano(const std::string& mode = "save", const std::string& typed = "Hello, all\n")
    {
        bin.write("mode", mode);
        bin.write("typed", typed);
        bin.write("nano", "#!/bin/sh\n"
                          "rec='" + bin.file("record") + "'\n"
                          "{ printf 'arg=%s\\n' \"$@\"; printf 'TERM=%s\\n' \"$TERM\"; } > \"$rec\"\n"
                          "ls -A > \"$rec.files\"\n"
                          "for file; do :; done\n"
                          "cat \"$file\" > \"$rec.seen\"\n"
                          "case $(cat '" + bin.file("mode") + "') in\n"
                          "  save) cat '" + bin.file("typed") + "' >> \"$file\" ;;\n"
                          "  fail) exit 1 ;;\n"
                          "esac\n");
        chmod(bin.file("nano").c_str(), 0755);
    }
    std::string path() const { return bin.path + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"); }
    bool ran() const { return bin.exists("record"); }
    std::string record() const { return ran() ? bin.read("record") : ""; }
    std::string seen() const { return ran() ? bin.read("record.seen") : ""; }
    std::string filesBeside() const { return ran() ? bin.read("record.files") : ""; }
};

static std::string replaceAll(std::string s, const std::string& what, const std::string& with)
{
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
        s.replace(p, what.size(), with);
    return s;
}

// Makes each of `files` in dir: "name/" a folder, "name|" a FIFO, "name=bytes" a file.
static void makeFiles(const TempDir& dir, const std::vector<std::string>& files)
{
    for (const std::string& f : files) {
        if (f.back() == '/')
            ASSERT_EQ(mkdir(dir.file(f).c_str(), 0755), 0) << f;
        else if (f.back() == '|')
            ASSERT_EQ(mkfifo(dir.file(f.substr(0, f.size() - 1)).c_str(), 0644), 0) << f;
        else
            dir.write(f.substr(0, f.find('=')), f.find('=') == std::string::npos ? "" : f.substr(f.find('=') + 1));
    }
}

static long mtimeSeconds(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_mtime) : -1;
}

// One line of the door's log, written by the script for node `node`.
static ::testing::AssertionResult isLogLine(const std::string& log, const std::string& node, const std::string& text)
{
    std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d nano\.sh\[\d+\] node ([^ ]*): (.*)\n)");
    std::smatch m;
    if (!std::regex_match(log, m, line))
        return ::testing::AssertionFailure() << "not one log line: " << log;
    if (m[1] != node)
        return ::testing::AssertionFailure() << "names node " << m[1] << ", not " << node;
    if (m[2] != text)
        return ::testing::AssertionFailure() << "says \"" << m[2] << "\", not \"" << text << "\"";
    return ::testing::AssertionSuccess();
}

// The example's own slot 1, Enter's default, with the site's node folders in
// a scratch folder: Enter on node 3 edits node3/MSGTMP there.
TEST(ShippedEditor, TheExamplesSlot1EditsTheNodesMessageFileThroughTheDoor)
{
    std::string cfg = readFile(sourceDir() + "/examples/selvane.cfg");
    const std::string shippedAs = "/usr/share/selvane/editors/nano.sh /srv/bbs/node";
    size_t slot1 = 0;
    for (int line = 1; line < 10; line++)
        slot1 = cfg.find("\r\n", slot1) + 2;
    ASSERT_EQ(cfg.compare(slot1, shippedAs.size() + 2, shippedAs + "\r\n"), 0) << "the example's slot 1 changed";

    FakeNano nano;
    DoorRun run;
    ASSERT_EQ(mkdir(run.dir.file("node3").c_str(), 0755), 0);
    run.dir.write("node3/MSGTMP", "quoted\r\n");
    std::string line = shippedEditor() + " " + run.dir.file("node");
    run.configure({"Nano, full screen", "-NONE-", "-NONE-", "-NONE-", "-NONE-"},
                  {line, "-NONE-", "-NONE-", "-NONE-", "-NONE-"});
    run.writeDoorSys();
    run.startRemote({"/N3"}, false, {{"PATH", nano.path()}}, "");
    ASSERT_TRUE(run.menuShown());
    run.caller.send("\r");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(nano.record(), "arg=--restricted\narg=--\narg=MSGTMP\nTERM=xterm\n");
    EXPECT_EQ(run.dir.read("node3/MSGTMP"), "quoted\r\nHello, all\r\n");
}

// Which file the host gets back, in which letter case and folder, and what is
// in it: CR LF text, or no file at all when the caller left without saving.
TEST(ShippedEditor, GivesTheHostItsMessageFileOrNoneWhenAbandoned)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;      // made in the scratch folder before the run
        std::string folder;                  // the first argument, "@" for the scratch folder
        std::string mode;                    // the stand-in nano's
        std::string edited;                  // the host's file afterwards
        std::string bytes;                   // its bytes, "-" for no such file
        std::vector<std::string> untouched;  // other files that keep their bytes
    } cases[] = {
        {"the BBS's file", {"node3/", "node3/MSGTMP=Old\r\n"}, "@/node", "save", "node3/MSGTMP",
         "Old\r\nHello, all\r\n", {}},
        {"a new message: no file yet", {"node3/"}, "@/node", "save", "node3/MSGTMP", "Hello, all\r\n", {}},
        {"written in lower case", {"node3/", "node3/msgtmp=Old\n"}, "@/node", "save", "node3/msgtmp",
         "Old\r\nHello, all\r\n", {}},
        {"both cases: the exact name wins", {"node3/", "node3/msgtmp=a\n", "node3/MSGTMP=b\n"}, "@/node", "save",
         "node3/MSGTMP", "b\r\nHello, all\r\n", {"node3/msgtmp"}},
        {"a lower-case msginf and no message file: msgtmp", {"node3/", "node3/msginf=A\r\nB\r\n"}, "@/node", "save",
         "node3/msgtmp", "Hello, all\r\n", {}},
        {"msginf's case wins over a stale MSGTMP", {"node3/", "node3/msginf=A\r\nB\r\n", "node3/MSGTMP=stale\r\n"},
         "@/node", "save", "node3/msgtmp", "Hello, all\r\n", {"node3/MSGTMP"}},
        {"an upper-case MSGINF: MSGTMP", {"node3/", "node3/MSGINF=A\r\nB\r\n"}, "@/node", "save", "node3/MSGTMP",
         "Hello, all\r\n", {}},
        {"a pattern with the node in the middle", {"e/", "e/3/", "e/3/temp/", "e/3/temp/msginf=A\nB\n"},
         "@/e/{node}/temp", "save", "e/3/temp/msgtmp", "Hello, all\r\n", {}},
        {"a relative prefix that nano would read as a line number", {"+n/", "+n/node3/"}, "+n/node", "save",
         "+n/node3/MSGTMP", "Hello, all\r\n", {}},
        {"left without saving: the reply is abandoned", {"node3/", "node3/MSGTMP=q\r\n"}, "@/node", "quit",
         "node3/MSGTMP", "-", {}},
        {"left without saving: a new message stays unwritten", {"node3/"}, "@/node", "quit", "node3/MSGTMP", "-", {}},
        {"nano failed: the reply is abandoned", {"node3/", "node3/MSGTMP=q\r\n"}, "@/node", "fail", "node3/MSGTMP",
         "-", {}},
    };
    for (auto& c : cases) {
        FakeNano nano(c.mode);
        TempDir dir;
        makeFiles(dir, c.files);
        std::string before = dir.exists(c.edited) ? dir.read(c.edited) : "";
        std::vector<std::pair<std::string, std::string>> untouched;
        for (const std::string& u : c.untouched)
            untouched.push_back({u, dir.read(u)});
        long stamp = mtimeSeconds(dir.file(c.edited));
        std::string out, err;
        int code = runProgram(shippedEditor(), {replaceAll(c.folder, "@", dir.path), "3"}, dir.path, &out, &err,
                              {{"PATH", nano.path()}, {"TERM", "vt100"}, {"KAVREL_LOG", dir.file("log")}});
        EXPECT_EQ(code, c.mode == "fail" ? 1 : 0) << c.what << ": " << err;
        EXPECT_EQ(err, "") << c.what;
        ASSERT_TRUE(nano.ran()) << c.what;
        EXPECT_EQ(nano.seen(), replaceAll(before, "\r\n", "\n")) << c.what;
        std::string name = c.edited.substr(c.edited.rfind('/') + 1);
        EXPECT_EQ(nano.record(), "arg=--restricted\narg=--\narg=" + name + "\nTERM=vt100\n") << c.what;
        if (c.bytes == "-") {
            EXPECT_FALSE(dir.exists(c.edited)) << c.what;
        } else {
            EXPECT_EQ(dir.exists(c.edited) ? dir.read(c.edited) : "(none)", c.bytes) << c.what;
            // A host that looks only at whole seconds sees a change, however quick the caller.
            if (stamp >= 0) {
                EXPECT_GT(mtimeSeconds(dir.file(c.edited)), stamp) << c.what;
            }
        }
        for (auto& [file, bytes] : untouched)
            EXPECT_EQ(dir.read(file), bytes) << c.what << ": " << file;
        if (c.mode == "fail") {
            EXPECT_TRUE(isLogLine(dir.read("log"), "3", "nano ended with status 1; the message is abandoned"))
                << c.what;
        } else {
            EXPECT_FALSE(dir.exists("log")) << c.what << ": " << dir.read("log");
        }
    }
}

// A reply's quote as the caller is shown it: marked with the initials of the
// person written to (MSGINF line 2), marks already there kept, the tear and
// origin lines left out; whatever the host's line ends.
TEST(ShippedEditor, MarksAReplysQuoteWithTheInitialsOfThePersonWrittenTo)
{
    const std::string quote = "Hello there\r\n\r\n > quoted before\r\nAB> and by AB\r\n"
                              "--- Tosser 1.0\r\n * Origin: A far board (1:2/3)\r\n";
    const std::string marked = " JD> Hello there\n\n > quoted before\nAB> and by AB\n";
    struct Case {
        const char* what;
        std::string msginf;  // "" for none
        std::string msgtmp;
        std::string shown;
    } cases[] = {
        {"a reply to John Doe", "Ann Writer\r\nJohn Doe\r\nRe: hi\r\n1\r\nGeneral\r\nNO\r\n", quote, marked},
        {"LF line ends", "Ann Writer\nJohn Doe\n", replaceAll(quote, "\r\n", "\n"), marked},
        {"lone CR line ends", "Ann Writer\rJohn Doe\r", replaceAll(quote, "\r\n", "\r"), marked},
        {"a DOS file that ends at Ctrl-Z", "Ann Writer\r\nJohn Doe\r\n", "Hi\r\nthere\r\n\x1a junk\r\n",
         " JD> Hi\n JD> there\n"},
        {"three names", "A\r\nMary Ann Smith\r\n", "Hi\r\n", " MAS> Hi\n"},
        {"nobody named", "A\r\n\r\n", "Hi\r\n", " > Hi\n"},
        {"a dash rule is no tear line", "A\r\nJohn Doe\r\n", "----\r\n---x\r\n", " JD> ----\n JD> ---x\n"},
        {"no MSGINF: the file as it is", "", quote, replaceAll(quote, "\r\n", "\n")},
    };
    for (auto& c : cases) {
        FakeNano nano("quit");
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("node1").c_str(), 0755), 0);
        if (!c.msginf.empty())
            dir.write("node1/MSGINF", c.msginf);
        dir.write("node1/MSGTMP", c.msgtmp);
        std::string out, err;
        EXPECT_EQ(runProgram(shippedEditor(), {dir.file("node"), "1"}, dir.path, &out, &err,
                             {{"PATH", nano.path()}, {"TERM", "vt100"}}),
                  0)
            << c.what;
        EXPECT_EQ(nano.seen(), c.shown) << c.what;
    }
}

// The message file's character set: code page 437 unless the command line
// says utf8.  nano is shown the page's text as UTF-8, and what the caller
// saved goes back in the page, a character it lacks as '?'; utf8 passes the
// bytes as they are, and a set it does not know leaves the message alone.
TEST(ShippedEditor, KeepsTheMessageFileInItsCharacterSet)
{
    std::string page;  // every byte from 80h to FFh, and what they are in UTF-8
    std::string pageShown;
    for (int b = 0x80; b <= 0xff; b++) {
        page += static_cast<char>(b);
        pageShown += iconvCp437ToUtf8(static_cast<uint8_t>(b));
    }
    struct Case {
        const char* what;
        std::vector<std::string> option;  // before the folder
        std::string msgtmp;               // the host's file ("" for none)
        std::string typed;                // what nano adds, UTF-8 as it writes
        int code;
        std::string shown;                // what nano was given, "-" when it must not run
        std::string posted;               // the host's file afterwards
    } cases[] = {
        {"a reply in the page", {}, "Caf\x82 \xc4\xb3 \xc9\xcd\xbb\r\n", "caf\xc3\xa9 \xc2\xbd\n", 0,
         " JD> Caf\xc3\xa9 \xe2\x94\x80\xe2\x94\x82 \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\n",
         " JD> Caf\x82 \xc4\xb3 \xc9\xcd\xbb\r\ncaf\x82 \xab\r\n"},
        {"cp437 said", {"--charset=cp437"}, "", "\xc3\xa9t\xc3\xa9\n", 0, "", "\x82t\x82\r\n"},
        {"every byte of the page, there and back", {}, page + "\r\n", "ok\n", 0, " JD> " + pageShown + "\n",
         " JD> " + page + "\r\nok\r\n"},
        {"what the page lacks: one '?' each", {}, "", "5 \xe2\x82\xac, \xf0\x9f\x98\x80 \xe2\x80\x9cok\xe2\x80\x9d\n", 0,
         "", "5 ?, ? ?ok?\r\n"},
        {"bytes that are no UTF-8 go as they came", {}, "", "\xc3x \xff \x82\n", 0, "", "\xc3x \xff \x82\r\n"},
        {"utf8: the bytes as they are", {"--charset=utf8"}, "Caf\xc3\xa9\r\n", "\xe2\x82\xac \xc3\xa9\n", 0,
         " JD> Caf\xc3\xa9\n", " JD> Caf\xc3\xa9\r\n\xe2\x82\xac \xc3\xa9\r\n"},
        {"a set it does not know", {"--charset=UTF-8"}, "Caf\x82\r\n", "x\n", 2, "-", "Caf\x82\r\n"},
    };
    for (auto& c : cases) {
        FakeNano nano("save", c.typed);
        TempDir dir;
        makeFiles(dir, {"node3/", "node3/MSGINF=Ann\r\nJohn Doe\r\n"});
        if (!c.msgtmp.empty())
            dir.write("node3/MSGTMP", c.msgtmp);
        std::vector<std::string> args = c.option;
        args.push_back(dir.file("node"));
        args.push_back("3");
        std::string out, err;
        EXPECT_EQ(runProgram(shippedEditor(), args, dir.path, &out, &err,
                             {{"PATH", nano.path()}, {"KAVREL_LOG", dir.file("log")}}),
                  c.code)
            << c.what;
        EXPECT_EQ(nano.ran(), c.shown != "-") << c.what;
        if (nano.ran()) {
            EXPECT_EQ(nano.seen(), c.shown) << c.what;
        }
        EXPECT_EQ(dir.exists("node3/MSGTMP") ? dir.read("node3/MSGTMP") : "-", c.posted) << c.what;
        EXPECT_EQ(dir.exists("log"), c.code != 0) << c.what;
    }
}

// A machine whose iconv cannot be run: a note for the sysop, and the caller's
// message still written, in the bytes nano saved.
TEST(ShippedEditor, WithoutIconvTheMessageKeepsNanosBytes)
{
    FakeNano nano("save", "caf\xc3\xa9\n");
    TempDir dir, tools;
    makeFiles(dir, {"node3/", "node3/MSGTMP=Caf\x82\r\n"});
    // Every program on the path but iconv.
    for (const char* folder : {"/usr/bin", "/bin"}) {
        DIR* d = opendir(folder);
        while (dirent* e = d ? readdir(d) : nullptr)
            if (e->d_name[0] != '.' && std::string(e->d_name) != "iconv" && !tools.exists(e->d_name))
                symlink((std::string(folder) + "/" + e->d_name).c_str(), tools.file(e->d_name).c_str());
        if (d)
            closedir(d);
    }
    std::string out, err;
    EXPECT_EQ(runProgram(shippedEditor(), {dir.file("node"), "3"}, dir.path, &out, &err,
                         {{"PATH", nano.bin.path + ":" + tools.path}, {"KAVREL_LOG", dir.file("log")}}),
              0);
    EXPECT_EQ(nano.seen(), "Caf\x82\n");
    EXPECT_EQ(dir.read("node3/MSGTMP"), "Caf\x82\r\ncaf\xc3\xa9\r\n");
    EXPECT_TRUE(isLogLine(dir.exists("log") ? dir.read("log") : "", "3",
                          "iconv cannot convert code page 437 here; the message file keeps the bytes nano reads "
                          "and writes"));
}

// What it refuses, and the terminal it gives nano.  Its notes go to the
// door's log; without one, never to a stderr that is a pipe, which a host
// may show to the caller.
TEST(ShippedEditor, SaysWhyItCannotEditWhereTheSysopLooks)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> args;  // "@" stands for the scratch folder
        std::string term;               // "-" unset
        bool nanoOnPath;
        int code;
        std::string termGiven;          // nano's TERM, "" when it must not run
        std::string says;               // the log's line, "" for none
        std::string node;               // the node the line names
    } cases[] = {
        {"no TERM from the host", {"node3/"}, {"@/node", "3"}, "-", true, 0, "ansi", "", "3"},
        {"a TERM this machine has no entry for", {"node3/"}, {"@/node", "3"}, "pc3", true, 0, "ansi",
         "no terminal description for TERM=pc3 here; nano runs with TERM=ansi", "3"},
        {"no node folder", {}, {"@/node", "3"}, "vt100", true, 1, "", "no node folder @/node3", "3"},
        {"no node folder for the pattern", {}, {"@/e/{node}/t", "3"}, "vt100", true, 1, "",
         "no node folder @/e/3/t", "3"},
        {"a FIFO in the file's place", {"node3/", "node3/MSGTMP|"}, {"@/node", "3"}, "vt100", true, 1, "",
         "@/node3/MSGTMP is not a regular file", "3"},
        {"a node that is not a number", {"node3/"}, {"@/node", "3;id"}, "vt100", true, 2, "",
         "the node must be a number, not \"3;id\"", "3;id"},
        {"a node with a line break in it", {"node3/"}, {"@/node", "3\nX"}, "vt100", true, 2, "",
         "the node must be a number, not \"3?X\"", "3?X"},
        {"the node missing", {"node3/"}, {"@/node"}, "vt100", true, 2, "",
         "usage: nano.sh [--charset=cp437|utf8] node-folder node", "-"},
        {"a character set it does not know", {"node3/"}, {"--charset=latin1", "@/node", "3"}, "vt100", true, 2, "",
         "the message file's character set must be cp437 or utf8, not \"latin1\"", "3"},
        {"no nano", {"node3/"}, {"@/node", "3"}, "vt100", false, 127, "", "nano is not installed", "3"},
    };
    for (auto& c : cases) {
        for (bool withLog : {true, false}) {
            FakeNano nano;
            TempDir dir, tools;
            makeFiles(dir, c.files);
            std::vector<std::string> args;
            for (const std::string& a : c.args)
                args.push_back(replaceAll(a, "@", dir.path));
            // Without nano, the few programs the script needs before it looks.
            for (const char* p : {"date", "logger", "tr"})
                symlink((std::string("/usr/bin/") + p).c_str(), tools.file(p).c_str());
            std::vector<std::pair<std::string, std::string>> env = {
                {"PATH", c.nanoOnPath ? nano.path() : tools.path}, {"TERM", c.term == "-" ? "" : c.term}};
            if (withLog)
                env.push_back({"KAVREL_LOG", dir.file("log")});
            std::string out, err;
            EXPECT_EQ(runProgramStderrPipe(shippedEditor(), args, dir.path, &out, &err, env), c.code) << c.what;
            EXPECT_EQ(err, "") << c.what << ": a pipe on stderr may be the caller's";
            EXPECT_EQ(nano.ran(), !c.termGiven.empty()) << c.what;
            if (nano.ran()) {
                EXPECT_NE(nano.record().find("\nTERM=" + c.termGiven + "\n"), std::string::npos) << c.what;
            }
            if (withLog && !c.says.empty()) {
                EXPECT_TRUE(isLogLine(dir.exists("log") ? dir.read("log") : "", c.node,
                                      replaceAll(c.says, "@", dir.path)))
                    << c.what;
            } else if (withLog) {
                EXPECT_FALSE(dir.exists("log")) << c.what;
            }
        }
    }
}

// An earlier nano killed on the message file itself left its lock there:
// the next caller is never asked about it, and it goes.
TEST(ShippedEditor, ALockLeftBesideTheMessageFileNeverReachesTheNextCaller)
{
    FakeNano nano;
    TempDir dir;
    makeFiles(dir, {"node2/", "node2/MSGTMP=q\r\n", "node2/.MSGTMP.swp=lock"});
    std::string out, err;
    EXPECT_EQ(runProgram(shippedEditor(), {dir.file("node"), "2"}, dir.path, &out, &err, {{"PATH", nano.path()}}), 0);
    EXPECT_EQ(nano.filesBeside(), "MSGTMP\n") << "nano works on a copy, alone in its folder";
    EXPECT_FALSE(dir.exists("node2/.MSGTMP.swp"));
    EXPECT_EQ(dir.read("node2/MSGTMP"), "q\r\nHello, all\r\n");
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
    EXPECT_EQ(run.caller.screen.row(1).find('/'), std::string::npos) << "no server path in the title bar";
    EXPECT_NE(run.caller.screen.row(1).find("MSGTMP"), std::string::npos) << run.caller.screen.row(1);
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
    EXPECT_EQ(run.dir.read("node2/MSGTMP"), "Dear all, the door works.\r\n");
    // The BBS gets its line back as it handed it over, the sysop the terminal.
    EXPECT_EQ(ttyState(run.caller.fd), run.linkTtyBefore);
    EXPECT_EQ(run.sysop->sttyState(), run.sysopTtyBefore);
}
