// lumbrel, the real binary in a scratch folder: the first MSGINFO record in,
// MSGINF out.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/tool_runs.h"

static const char kUsage[] =
    "You must specify the node number on the commandline.\n"
    "\n"
    "ie: lumbrel.exe c:\\ezy\\msginfo. c:\\ezy\\cedit\\node 1\n"
    "\n";

// Gives the tool no environment of its own; a test that needs one, as for the drive mapping, calls
// runProgram directly.
static ToolRun lumbrel(const std::string& dir, const std::vector<std::string>& args)
{
    return runTool(LUMBREL_BIN, dir, args);
}

// A 176-byte record: three texts, each a length byte and its characters in 44
// bytes; `fill` stands for whatever the BBS left in the bytes after them.
static std::string record(const std::string& from, const std::string& to, const std::string& subject,
                          char fill = '\x7f')
{
    // The fields start at 0, 44 and 88 and end at 131; bytes 132 to 175 stay `fill`. "Beta" as the
    // second text puts 4 in byte 44 and its characters in 45 to 48. The first two texts must not
    // exceed 43 characters, or they run into the next field.
    std::string r(176, fill);
    const std::string* texts[] = {&from, &to, &subject};
    for (int i = 0; i < 3; i++) {
        r[i * 44] = static_cast<char>(texts[i]->size());
        r.replace(i * 44 + 1, texts[i]->size(), *texts[i]);
    }
    return r;
}

// What lumbrel should write: the three texts and then three lines that are the same for every
// record, each of the six ended by CR LF.
static std::string msginf(const std::string& a, const std::string& b, const std::string& c)
{
    return a + "\r\n" + b + "\r\n" + c + "\r\n1\r\nUnknown\r\nNO\r\n";
}

// A node folder with MSGINFO.1 in it, converted with relative prefixes.
struct NodeFolder {
    TempDir dir;
    // The folder has to be there before a run, since lumbrel does not create it: a missing one
    // ends in run-time error 3.
    NodeFolder() { ::mkdir(dir.file("node1").c_str(), 0755); }
    // The last argument is joined to both prefixes, so this reads msginfo.1 and writes msginf in
    // node1. A second call on the same folder would overwrite the first input.
    ToolRun convert(const std::string& records)
    {
        dir.write("msginfo.1", records);
        return lumbrel(dir.path, {"msginfo.", "node", "1"});
    }
};

TEST(Lumbrel, TheRealRecords)
{
    struct Case { const char* file; std::string expected; } cases[] = {
        {"msginfo/MSGINFO.1", msginf("Jane Doe", "Alan Davenport", "Re: Door game scores for June")},
        // Stale bytes after every length; a subject of 62 characters, past its 44-byte field.
        {"msginfo/MSGINFO.2",
         msginf("Alan Davenport", "Ron Whitaker",
                "Request: updated nodelist segment for region 54, please resend")},
    };
    // The 62-character subject starts at byte 89 and ends at 150, beyond its field's last byte,
    // 131. It must come out whole, which shows that the length byte decides and not the field.
    for (const auto& c : cases) {
        NodeFolder n;
        ToolRun r = n.convert(readFile(fixture(c.file)));
        EXPECT_EQ(r.code, 0) << c.file;
        EXPECT_EQ(r.out + r.err, "") << c.file;  // nothing on the screen on success
        EXPECT_EQ(n.dir.read("node1/msginf"), c.expected) << c.file;
    }
}

TEST(Lumbrel, TextsAreExactlyAsLongAsTheirLengthBytes)
{
    // The third length byte is at 88, which leaves bytes 89 to 175 for its characters: 87 at most.
    std::string longSubject(87, 's');
    std::string full = record("Alpha", "Beta", "");
    full[88] = 100;  // more than is left of the record: up to its end, never beyond
    full.replace(89, 87, longSubject);
    // A length of 255 in byte 0 is cut to the 175 bytes that follow it. The zeros at 44 and 88
    // then belong to the first text and are still read as the lengths of the other two, which come
    // out empty.
    std::string allOfIt = record("", "", "");
    allOfIt[0] = static_cast<char>(255);
    struct Case { const char* name; std::string records; std::string expected; } cases[] = {
        {"empty third text", record("Alpha", "Beta", ""), msginf("Alpha", "Beta", "")},
        {"all three empty", record("", "", ""), msginf("", "", "")},
        {"43 characters each", record(std::string(43, 'a'), std::string(43, 'b'), std::string(43, 'c')),
         msginf(std::string(43, 'a'), std::string(43, 'b'), std::string(43, 'c'))},
        {"a subject to the record's end", full, msginf("Alpha", "Beta", longSubject)},
        {"a first text over the whole record", allOfIt,
         msginf(allOfIt.substr(1), "", "")},
        {"bytes copied as they are", record("J\x94rg\x01", std::string("\xff\x00x", 3), "a\tb"),
         msginf("J\x94rg\x01", std::string("\xff\x00x", 3), "a\tb")},
        {"only the first of several records",
         record("First", "One", "Subject 1") + record("Second", "Two", "Subject 2"),
         msginf("First", "One", "Subject 1")},
        {"a record followed by a short one", record("A", "B", "C") + "xyz", msginf("A", "B", "C")},
    };
    // A new folder for each case, so that the output of one cannot pass for that of the next.
    for (const auto& c : cases) {
        NodeFolder n;
        EXPECT_EQ(n.convert(c.records).code, 0) << c.name;
        EXPECT_EQ(n.dir.read("node1/msginf"), c.expected) << c.name;
    }
}

TEST(Lumbrel, TheExamplePathsThroughTheDrives)
{
    TempDir root;
    ::mkdir(root.file("EZY").c_str(), 0755);
    ::mkdir(root.file("EZY/CEDIT").c_str(), 0755);
    ::mkdir(root.file("EZY/CEDIT/NODE1").c_str(), 0755);
    // The names on disk are in capitals and the arguments in small letters, so the run succeeds
    // only if paths are matched without regard to case.
    root.write("EZY/MSGINFO.1", record("Alpha", "Beta", "Hello"));
    root.write("EZY/CEDIT/NODE1/MSGINF", "old");  // replaced in its own letter case
    ToolRun r;
    // Started in the root folder, so that the drive mapping alone can lead to the files.
    r.code = runProgram(LUMBREL_BIN, {"c:\\ezy\\msginfo.", "c:\\ezy\\cedit\\node", "1"}, "/", &r.out, &r.err,
                        {{"KAVREL_DRIVES", "C=" + root.path}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(root.read("EZY/CEDIT/NODE1/MSGINF"), msginf("Alpha", "Beta", "Hello"));
    // A second file under the small-letter name would mean that the old one had been left beside
    // it and not replaced.
    EXPECT_FALSE(root.exists("EZY/CEDIT/NODE1/msginf"));
}

TEST(Lumbrel, OnlyTheFirstArgumentReadsItAloneAndWritesInTheRoot)
{
    TempDir dir;
    dir.write("record", record("Alpha", "Beta", "Hello"));
    // The output is \msginf: let it fail rather than write into the real root.
    ToolRun r = runWithoutWriteAccess(LUMBREL_BIN, dir.path, {dir.file("record")});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.err, "Runtime error 5: \\msginf\n");
    EXPECT_EQ(r.out, "");

    // The file "record" exists but "record." does not. Error 2 with the dot still in the name
    // shows that the argument is used exactly as given.
    r = lumbrel(dir.path, {dir.file("record") + "."});
    EXPECT_EQ(r.code, 2);  // nothing appended to the one argument
    EXPECT_EQ(r.err, "Runtime error 2: " + dir.file("record") + ".\n");
}

TEST(Lumbrel, UsageOnlyForNoFirstArgumentOrExactlySlashQuestion)
{
    // The last two sets carry valid further arguments: an empty first argument or "/?" brings up
    // the usage text whatever follows it.
    const std::vector<std::string> usageArgs[] = {{}, {""}, {"/?"}, {"", "node", "1"}, {"/?", "node", "1"}};
    for (const auto& args : usageArgs) {
        TempDir dir;
        ToolRun r = lumbrel(dir.path, args);
        EXPECT_EQ(r.code, 1) << args.size();
        EXPECT_EQ(r.out, kUsage) << args.size();  // no clear sequence into a pipe
    }
    for (const char* first : {"/??", "-?", "?"}) {
        TempDir dir;
        ToolRun r = lumbrel(dir.path, {first});
        EXPECT_EQ(r.code, 2) << first;  // taken as the MSGINFO prefix
        EXPECT_EQ(r.out, "") << first;
        EXPECT_EQ(r.err, std::string("Runtime error 2: ") + first + "\n") << first;
    }
}

TEST(Lumbrel, TheUsageScreenIsClearedFirst)
{
    TempDir dir;
    SpawnSpec runSpec;
    runSpec.exe = LUMBREL_BIN;
    runSpec.cwd = dir.path;
    PtyProcess p(runSpec);
    // Goes straight into the emulated screen and has to come before the program's output is read.
    // Fed later, it would land after the usage text and prove nothing about the clearing.
    p.screen.feed("left over\r\n");  // what was on the terminal before
    EXPECT_EQ(p.wait(5000), 1);
    // The program's end does not mean that all its output has been read; this fetches what is
    // still waiting in the pty.
    p.pump(100);
    EXPECT_EQ(p.screen.row(1), "You must specify the node number on the commandline.");
    EXPECT_EQ(p.screen.row(2), "");
    EXPECT_EQ(p.screen.row(3), "ie: lumbrel.exe c:\\ezy\\msginfo. c:\\ezy\\cedit\\node 1");
    EXPECT_FALSE(p.screen.contains("left over"));
}

// --- failures: the run-time error report, its number as exit code, MSGINF as it was ---

TEST(Lumbrel, InputFailuresLeaveMsginfAlone)
{
    // The code also selects the set-up below, except that the two cases with code 100 are told
    // apart by name. Code 2 needs no set-up, as the folder has no msginfo.1 to begin with.
    struct Case { const char* name; int code; } cases[] = {
        {"no such file", 2}, {"no such path", 3}, {"a short file", 100}, {"an empty file", 100},
        {"a directory", 5},
    };
    for (const auto& c : cases) {
        NodeFolder n;
        n.dir.write("node1/msginf", "old");
        std::string prefix = "msginfo.";
        // The short file has 175 bytes, one less than a record, so even a single missing byte must
        // count as a failed read.
        if (c.code == 3)
            prefix = "nowhere\\msginfo.";
        else if (std::string(c.name) == "a short file")
            n.dir.write("msginfo.1", std::string(175, 'x'));
        else if (std::string(c.name) == "an empty file")
            n.dir.write("msginfo.1", "");
        else if (c.code == 5)
            ::mkdir(n.dir.file("msginfo.1").c_str(), 0755);
        ToolRun r = lumbrel(n.dir.path, {prefix, "node", "1"});
        EXPECT_EQ(r.code, c.code) << c.name;
        // The report repeats the path as it was put together from the arguments, backslash
        // included, and not the host's form of it.
        EXPECT_EQ(r.err, "Runtime error " + std::to_string(c.code) + ": " + prefix + "1\n") << c.name;
        EXPECT_EQ(n.dir.read("node1/msginf"), "old") << c.name;
    }
}

TEST(Lumbrel, OutputFailuresLeaveTheOldMsginfWhole)
{
    NodeFolder missing;  // no node2 folder
    missing.dir.write("msginfo.2", record("A", "B", "C"));
    ToolRun r = lumbrel(missing.dir.path, {"msginfo.", "node", "2"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "Runtime error 3: node2\\msginf\n");

    NodeFolder locked;
    locked.dir.write("msginfo.1", record("A", "B", "C"));
    locked.dir.write("node1/msginf", "old");
    ::chmod(locked.dir.path.c_str(), 0755);  // the node folder is what may not be written
    // The run starts inside node1, so both prefixes climb out of it first. The report keeps the
    // slash from the argument beside the backslash that lumbrel adds.
    r = runWithoutWriteAccess(LUMBREL_BIN, locked.dir.file("node1"), {"../msginfo.", "../node", "1"});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.err, "Runtime error 5: ../node1\\msginf\n");
    EXPECT_EQ(locked.dir.read("node1/msginf"), "old");
    EXPECT_EQ(r.out, "");
    // With msginf as the only name in the folder, no partly written file can have been left
    // behind.
    EXPECT_EQ(filesIn(locked.dir.file("node1")), (std::set<std::string>{"msginf"}));

    NodeFolder noRoom;
    noRoom.dir.write("msginfo.1", record("A", "B", "C"));
    noRoom.dir.write("node1/msginf", "old");
    r = runWithNoRoomToWrite(LUMBREL_BIN, noRoom.dir.path, {"msginfo.", "node", "1"});
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err, "Runtime error 101: node1\\msginf\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(noRoom.dir.read("node1/msginf"), "old");
    EXPECT_EQ(filesIn(noRoom.dir.file("node1")), (std::set<std::string>{"msginf"}));  // no temporary left

    NodeFolder stage;
    stage.dir.write("msginfo.1", record("A", "B", "C"));
    stage.dir.write("node1/msginf", "old");
    TempDir after;
    // Here the outcome is read from `after`, not from the folder that was prepared. This case has
    // to stay last: the skip below returns from the test, so checks placed after it would be lost
    // where no tmpfs can be mounted.
    r = runOnFullDisk(stage.dir.path, after.path, LUMBREL_BIN, {"msginfo.", "node", "1"});
    if (r.code == kNoFullDisk)
        GTEST_SKIP() << "no tmpfs of our own can be mounted here";
    EXPECT_EQ(r.code, 101);
    EXPECT_EQ(r.err, "Runtime error 101: node1\\msginf\n");
    EXPECT_EQ(after.read("node1/msginf"), "old");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(filesIn(after.file("node1")), (std::set<std::string>{"msginf"}));  // no temporary left
}

TEST(Lumbrel, RandomRecordsGiveSixLines)
{
    // A fixed seed gives the same bytes in every run, so a failing round can be repeated.
    std::mt19937 rng(1995);
    for (int round = 0; round < 50; round++) {
        // Sizes go from 176 to 225 bytes, so all rounds but the first also have bytes after the
        // record that must be ignored.
        std::string bytes(176 + round, '\0');
        for (char& c : bytes)
            c = static_cast<char>(rng());
        NodeFolder n;
        ASSERT_EQ(n.convert(bytes).code, 0) << round;
        std::string out = n.dir.read("node1/msginf");
        // Guards the substr below: with fewer than 16 bytes the unsigned subtraction would wrap
        // around and substr would throw.
        ASSERT_GE(out.size(), 16u);
        EXPECT_EQ(out.substr(out.size() - 16), "1\r\nUnknown\r\nNO\r\n") << round;
        // The longest the texts can be when each runs to the record's end: from bytes 1, 45 and 89
        // that is 175, 131 and 87. Six line ends add 12 and the fixed words 10, 415 in all. Lines
        // are not counted, because random texts may hold line ends themselves.
        EXPECT_LE(out.size(), 175u + 131 + 87 + 6 * 2 + 10) << round;
    }
}
