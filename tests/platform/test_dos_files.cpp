#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/dos/dos_files.h"
#include "tests/support/harness.h"
#include "tests/support/scoped_env.h"

static std::string resolve(const std::string& name, int* err = nullptr, bool create = false)
{
    char out[kDosPathMax];
    int e = dosResolve(name.c_str(), out, sizeof out, create);
    if (err)
        *err = e;
    return e == 0 ? std::string(out) : std::string();
}

struct DosNames : ::testing::Test {
    TempDir dir;
    ScopedEnv drives{"KAVREL_DRIVES", ("C=" + dir.path + ",D=/nonexistent").c_str()};
    void SetUp() override
    {
        mkdir(dir.file("bbs").c_str(), 0755);
        mkdir(dir.file("bbs/Node1").c_str(), 0755);
        dir.write("bbs/Node1/door.sys", "x");
        dir.write("bbs/SELVANE.CFG", "x");
        dir.write("bbs/Both", "upper");
        dir.write("bbs/both", "lower");
    }
};

TEST_F(DosNames, ComponentsAreFoundWithoutRegardToCase)
{
    EXPECT_EQ(resolve(dir.path + "/BBS/NODE1/DOOR.SYS"), dir.path + "/bbs/Node1/door.sys");
    EXPECT_EQ(resolve(dir.path + "\\bbs\\node1\\Door.Sys"), dir.path + "/bbs/Node1/door.sys");
    EXPECT_EQ(resolve("c:\\bbs\\selvane.cfg"), dir.path + "/bbs/SELVANE.CFG");
    EXPECT_EQ(resolve("C:\\BBS\\NODE1\\"), dir.path + "/bbs/Node1");
}

TEST_F(DosNames, AnExactMatchWins)
{
    EXPECT_EQ(resolve("C:\\bbs\\Both"), dir.path + "/bbs/Both");
    EXPECT_EQ(resolve("C:\\bbs\\both"), dir.path + "/bbs/both");
}

TEST_F(DosNames, MissingFilesAndPathsHaveTheirDosNumbers)
{
    int err = 0;
    resolve("C:\\bbs\\nothere.cfg", &err);
    EXPECT_EQ(err, kDosFileNotFound);
    resolve("C:\\nodir\\file", &err);
    EXPECT_EQ(err, kDosPathNotFound);
    resolve("C:\\bbs\\SELVANE.CFG\\x", &err);  // a file used as a directory
    EXPECT_EQ(err, kDosPathNotFound);
    resolve("D:\\x", &err);
    EXPECT_EQ(err, kDosPathNotFound);
}

// The folder a lookup walked to serves the next names in it; a name that
// only starts with the same letters (NODE10 beside NODE1), or that starts
// from another drive's root, is walked for itself.
TEST_F(DosNames, AFolderFoundOnceServesOnlyNamesInIt)
{
    mkdir(dir.file("bbs/NODE10").c_str(), 0755);
    dir.write("bbs/NODE10/Door.Sys", "x");
    mkdir(dir.file("other").c_str(), 0755);
    mkdir(dir.file("other/bbs").c_str(), 0755);
    mkdir(dir.file("other/bbs/node1").c_str(), 0755);
    dir.write("other/bbs/node1/DOOR.SYS", "x");
    drives.set(("C=" + dir.path + ",E=" + dir.file("other")).c_str());
    EXPECT_EQ(resolve("C:\\BBS\\NODE1"), dir.path + "/bbs/Node1");
    EXPECT_FALSE(dosIsRegularFile("C:\\BBS\\NODE1"));
    EXPECT_EQ(resolve("C:\\BBS\\NODE1\\DOOR.SYS"), dir.path + "/bbs/Node1/door.sys");
    EXPECT_TRUE(dosIsRegularFile("C:\\BBS\\NODE1\\DOOR.SYS"));
    EXPECT_EQ(resolve("C:\\BBS\\NODE10\\DOOR.SYS"), dir.path + "/bbs/NODE10/Door.Sys");
    EXPECT_EQ(resolve("C:\\BBS\\NODE1\\door.sys"), dir.path + "/bbs/Node1/door.sys");
    EXPECT_EQ(resolve("E:\\BBS\\NODE1\\DOOR.SYS"), dir.file("other") + "/bbs/node1/DOOR.SYS");
    int err = 0;
    resolve("C:\\BBS\\NODE1\\MISSING.TXT", &err);
    EXPECT_EQ(err, kDosFileNotFound);
    EXPECT_EQ(resolve("C:\\BBS\\NODE1\\NEW.TXT", nullptr, true), dir.path + "/bbs/Node1/NEW.TXT");
    resolve("C:\\BBS\\NODE1\\NEW.TXT", &err);  // a name only made up for creating is not on disk
    EXPECT_EQ(err, kDosFileNotFound);
    // The name found last, asked for again (the log names the file just opened).
    EXPECT_EQ(resolve("C:\\BBS\\NODE1\\DOOR.SYS"), dir.path + "/bbs/Node1/door.sys");
    EXPECT_EQ(resolve("C:\\BBS\\NODE1\\DOOR.SYS"), dir.path + "/bbs/Node1/door.sys");
    resolve("C:\\BBS\\NODE1\\DOOR.SY", &err);
    EXPECT_EQ(err, kDosFileNotFound);
    EXPECT_EQ(resolve("C:\\BBS\\NODE1\\DOOR.SYS\\"), dir.path + "/bbs/Node1/door.sys");
}

// A folder whose name is too long to be kept for the next lookup is walked
// again: each name in it is found all the same.
TEST_F(DosNames, NamesInAFolderTooLongToKeepAreFoundEachTime)
{
    std::string a(120, 'a'), b(120, 'b');
    mkdir(dir.file("bbs/" + a).c_str(), 0755);
    mkdir(dir.file("bbs/" + a + "/" + b).c_str(), 0755);
    dir.write("bbs/" + a + "/" + b + "/door.sys", "x");
    dir.write("bbs/" + a + "/" + b + "/Other.Txt", "x");
    std::string folder = "C:\\BBS\\" + std::string(120, 'A') + "\\" + std::string(120, 'B');
    std::string found = dir.path + "/bbs/" + a + "/" + b;
    for (int twice = 0; twice < 2; twice++) {
        EXPECT_EQ(resolve(folder + "\\DOOR.SYS"), found + "/door.sys");
        EXPECT_EQ(resolve(folder + "\\OTHER.TXT"), found + "/Other.Txt");
    }
}

TEST_F(DosNames, CreatingKeepsTheNameOrReplacesAnotherCase)
{
    EXPECT_EQ(resolve("C:\\bbs\\NEW.TXT", nullptr, true), dir.path + "/bbs/NEW.TXT");
    EXPECT_EQ(resolve("C:\\bbs\\selvane.cfg", nullptr, true), dir.path + "/bbs/SELVANE.CFG");
}

TEST_F(DosNames, ReplaceWritesWholeFilesOnly)
{
    std::string target = dir.file("bbs/out.txt");
    ASSERT_EQ(dosReplaceFile(target.c_str(), "new", 3), 0);
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(dosReplaceFile(dir.file("missing/out.txt").c_str(), "x", 1), kDosPathNotFound);
    if (access("/dev/full", W_OK) == 0) {
        // A full disk: the write fails and nothing is left behind as done.
        EXPECT_NE(dosReplaceFile("/dev/full", "x", 1), 0);
    }
}

static std::vector<std::string> readLines(const std::string& bytes, int n)
{
    TempDir d;
    d.write("f.txt", bytes);
    DosTextFile f;
    EXPECT_EQ(dosOpenText(f, d.file("f.txt").c_str()), 0);
    std::vector<std::string> lines;
    for (int i = 0; i < n; i++) {
        char buf[255];
        uint8_t len = 0;
        EXPECT_EQ(dosReadLine(f, buf, len), 0);
        lines.emplace_back(buf, len);
    }
    EXPECT_EQ(dosCloseText(f), 0);
    return lines;
}

TEST(TextLines, TheThreeLineEndStyles)
{
    using L = std::vector<std::string>;
    EXPECT_EQ(readLines("a\r\nb\r\n\r\nc", 5), (L{"a", "b", "", "c", ""}));
    EXPECT_EQ(readLines("a\rb\r\rc\r", 5), (L{"a", "b", "", "c", ""}));
    EXPECT_EQ(readLines("a\nb\n\nc\n", 5), (L{"a", "b", "", "c", ""}));
    EXPECT_EQ(readLines("a\n\rb", 3), (L{"a", "", "b"}));  // LF CR is two line ends
}

TEST(TextLines, EndOfFileMarkLongLinesAndNul)
{
    using L = std::vector<std::string>;
    EXPECT_EQ(readLines("a\r\nb\x1a" "c\r\nd\r\n", 4), (L{"a", "b", "", ""}));
    std::string big(10000, 'x');
    auto lines = readLines(big + "\r\nnext\r\n", 2);
    EXPECT_EQ(lines[0], std::string(255, 'x'));
    EXPECT_EQ(lines[1], "next");
    EXPECT_EQ(readLines(std::string("a\0b\r\n", 5), 1)[0], std::string("a\0b", 3));
    // A CR LF pair split across the reader's 512-byte buffer is still one line end.
    std::string split = std::string(511, 'y') + "\r\nz\r\n";
    auto s = readLines(split, 2);
    EXPECT_EQ(s[1], "z");
}

TEST(TextLines, OpeningADirectoryOrMissingFileFails)
{
    TempDir d;
    DosTextFile f;
    EXPECT_EQ(dosOpenText(f, d.path.c_str()), kDosAccessDenied);
    EXPECT_EQ(dosOpenText(f, d.file("none").c_str()), kDosFileNotFound);
}

// Erasing removes the one name asked for: a link's own name, never what it
// points to, and never a folder.
TEST(DosErase, TheNameGoesAndNothingElse)
{
    TempDir dir;
    dir.write("MSGTMP", "quote");
    dir.write("target", "kept");
    ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
    mkdir(dir.file("folder").c_str(), 0755);
    struct Case {
        std::string name;
        int err;
    } cases[] = {
        {dir.file("msgtmp"), 0},  // found whatever its letter case
        {dir.file("link"), 0},
        {dir.file("folder"), kDosAccessDenied},
        {dir.file("none"), kDosFileNotFound},
        {dir.file("none/MSGTMP"), kDosPathNotFound},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dosErase(c.name.c_str()), c.err) << c.name;
    struct stat st;
    EXPECT_NE(lstat(dir.file("MSGTMP").c_str(), &st), 0);
    EXPECT_NE(lstat(dir.file("link").c_str(), &st), 0);
    EXPECT_EQ(readFile(dir.file("target")), "kept");
    EXPECT_EQ(stat(dir.file("folder").c_str(), &st), 0);
}

namespace {

// The test's own current folder, for names from it; the door's is given back
// after, and the names kept from either are not taken for the other's.
struct InFolder {
    TempDir dir;
    std::string before;
    InFolder()
    {
        char cwd[kDosPathMax];
        before = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
        dosCurrentFolderChanged();
        EXPECT_EQ(chdir(dir.path.c_str()), 0);
    }
    ~InFolder()
    {
        dosCurrentFolderChanged();
        EXPECT_EQ(chdir(before.c_str()), 0);
    }
};

std::string firstLine(const char* name, int* err)
{
    DosTextFile f;
    *err = dosOpenText(f, name);
    char buf[255];
    uint8_t len = 0;
    if (*err == 0)
        dosReadLine(f, buf, len);
    dosCloseText(f);
    return std::string(buf, len);
}

}  // namespace

// A name is looked up, then opened and named in the log: what was found the
// first time is not asked again, so whatever changed on disk in between must
// still give what a fresh look would (the file, a clear DOS error).
TEST(DosNamesSeen, WhatChangedAfterTheLookupIsWhatTheOpenFinds)
{
    struct Case {
        const char* what;
        const char* name;                        // as the door names it (relative to the folder, or under it)
        void (*change)(const TempDir&);
        int err;
        const char* line;                        // the file's first line, when it opens
        const char* absolute;                    // the log's path, after the folder's
    } cases[] = {
        {"unchanged", "door.sys", [](const TempDir&) {}, 0, "old", "/door.sys"},
        {"removed", "door.sys", [](const TempDir& d) { unlink(d.file("door.sys").c_str()); }, kDosFileNotFound,
         "", "/door.sys"},
        {"renamed to another letter case", "door.sys",
         [](const TempDir& d) { rename(d.file("door.sys").c_str(), d.file("DOOR.SYS").c_str()); }, 0, "old",
         "/DOOR.SYS"},
        {"a folder in its place", "door.sys",
         [](const TempDir& d) {
             unlink(d.file("door.sys").c_str());
             mkdir(d.file("door.sys").c_str(), 0755);
         },
         kDosAccessDenied, "", "/door.sys"},
        {"written anew", "door.sys", [](const TempDir& d) { d.write("door.sys", "new\r\n"); }, 0, "new",
         "/door.sys"},
        {"its folder renamed to another letter case", "@/NODE1/DOOR.SYS",
         [](const TempDir& d) { rename(d.file("Node1").c_str(), d.file("node1").c_str()); }, 0, "old",
         "/node1/door.sys"},
        {"its folder removed", "@/NODE1/DOOR.SYS",
         [](const TempDir& d) {
             unlink(d.file("Node1/door.sys").c_str());
             rmdir(d.file("Node1").c_str());
         },
         kDosPathNotFound, "", "/NODE1/DOOR.SYS"},
    };
    for (const Case& c : cases) {
        InFolder here;
        here.dir.write("door.sys", "old\r\n");
        mkdir(here.dir.file("Node1").c_str(), 0755);
        here.dir.write("Node1/door.sys", "old\r\n");
        std::string name = c.name[0] == '@' ? here.dir.path + (c.name + 1) : c.name;
        char path[kDosPathMax];
        ASSERT_EQ(dosResolve(name.c_str(), path, sizeof path, false), 0) << c.what;
        dosAbsolutePath(name.c_str(), path, sizeof path);
        c.change(here.dir);
        int err = -1;
        EXPECT_EQ(firstLine(name.c_str(), &err), c.line) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        dosAbsolutePath(name.c_str(), path, sizeof path);
        EXPECT_EQ(std::string(path), here.dir.path + c.absolute) << c.what;
    }
}

// A write replaces what is there now: a file renamed to another letter case
// after the door found it is replaced, not joined by a second file; a name
// erased is gone for the next look too.
TEST(DosNamesSeen, WritesAndErasesLookAgain)
{
    InFolder here;
    here.dir.write("msgtmp", "old");
    char path[kDosPathMax];
    ASSERT_EQ(dosResolve("MSGTMP", path, sizeof path, false), 0);
    rename(here.dir.file("msgtmp").c_str(), here.dir.file("MsgTmp").c_str());
    ASSERT_EQ(dosReplaceFile("MSGTMP", "new", 3), 0);
    EXPECT_EQ(here.dir.read("MsgTmp"), "new");
    EXPECT_FALSE(here.dir.exists("msgtmp"));
    ASSERT_EQ(dosResolve("MSGTMP", path, sizeof path, false), 0);
    ASSERT_EQ(dosErase("MSGTMP"), 0);
    EXPECT_EQ(dosResolve("MSGTMP", path, sizeof path, false), kDosFileNotFound);
}
