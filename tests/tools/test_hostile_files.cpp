// Files a broken or hostile BBS leaves in the node folder, met by the real
// programs: what they read must be a regular file and is read only so far;
// what they write is never written through the name that is there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "tests/support/drop_file_texts.h"
#include "tests/support/harness.h"
#include "tests/support/tool_runs.h"

namespace {

// Each run gets this long to end; a reader that hangs or spins is killed at it.
constexpr int kBoundMs = 15000;
constexpr off_t kSparseSize = 20LL * 1024 * 1024 * 1024;

enum class Kind { Fifo, DevZero, Directory, Sparse };

struct KindCase {
    const char* what;
    Kind kind;
};

const KindCase kKinds[] = {
    {"a FIFO", Kind::Fifo},
    {"a symbolic link to /dev/zero", Kind::DevZero},
    {"a directory", Kind::Directory},
    {"a 20 GB sparse file", Kind::Sparse},
};

void plant(const TempDir& dir, const std::string& name, Kind kind)
{
    std::string path = dir.file(name);
    switch (kind) {
    case Kind::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Kind::DevZero: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
    case Kind::Directory: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
    case Kind::Sparse: {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kSparseSize), 0);
        close(fd);
        break;
    }
    }
}

const char kCfg[] = "Test BBS\r\nAlpha Beta\r\nDOOR.SYS\r\n0\r\nOne\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n"
                    "slot1\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n";

int runBounded(const std::string& exe, const std::vector<std::string>& args, const TempDir& dir, std::string* out,
               std::string* err)
{
    return runProgram(exe, args, dir.path, out, err, {{"KAVREL_MONITOR_DIR", "none"}}, kBoundMs);
}

}  // namespace

// A drop file, selvane.cfg, door.sys or MSGINFO that is no regular file is
// refused at once with the message that file's failure has; a sparse file of
// 20 GB of zeros is read only as far as a reader needs, and the program goes
// on to the end that such a file gives, within the bound.
TEST(HostileFiles, WhatIsReadIsARegularFileAndReadOnlySoFar)
{
    for (const KindCase& k : kKinds) {
        SCOPED_TRACE(k.what);
        struct Drop {
            const char* type;
            const char* name;
            const char* refused;
        } drops[] = {
            {"DOOR.SYS", "DOOR.SYS", "HEY! DOOR.SYS Can't be opened for input!"},
            {"DORINFO.DEF", "DORINFO1.DEF", "HEY! DORINFO1.DEF Can't be opened for input!"},
        };
        for (const Drop& drop : drops) {
            SCOPED_TRACE(std::string("selvane's drop file ") + drop.name);
            TempDir dir;
            std::string cfg = kCfg;
            cfg.replace(cfg.find("DOOR.SYS"), 8, drop.type);
            dir.write("selvane.cfg", cfg);
            plant(dir, drop.name, k.kind);
            std::string out, err;
            int code = runBounded(selvaneBinary(), {}, dir, &out, &err);
            if (k.kind == Kind::Sparse) {
                // Read to its bound: the lines hold no minutes, so the caller
                // has no time left, and the door says so.
                EXPECT_EQ(code, 0);
                EXPECT_NE((out + err).find("You ran out of time!"), std::string::npos) << out << err;
            } else {
                EXPECT_EQ(code, 1);
                EXPECT_NE((out + err).find(drop.refused), std::string::npos) << out << err;
            }
        }
        {
            SCOPED_TRACE("selvane.cfg");
            TempDir dir;
            plant(dir, "selvane.cfg", k.kind);
            std::string out, err;
            EXPECT_EQ(runBounded(selvaneBinary(), {}, dir, &out, &err), 1);
            const char* message = k.kind == Kind::Sparse
                                      ? "The Drop file type you specified, \"\", is not valid!"
                                      : "HEY! Can't Load \"selvane.cfg\", which is the Config File!";
            EXPECT_NE((out + err).find(message), std::string::npos) << out << err;
        }
        {
            SCOPED_TRACE("vantrel's door.sys");
            TempDir dir;
            plant(dir, "door.sys", k.kind);
            std::string out, err;
            int code = runBounded(VANTREL_BIN, {"Alpha", "Beta"}, dir, &out, &err);
            if (k.kind == Kind::Sparse) {
                EXPECT_EQ(code, 74);
                EXPECT_TRUE(dir.exists("dorinfo1.def"));
            } else {
                EXPECT_EQ(code, 25);
                EXPECT_EQ(out, "Door.sys file not found!\n");
                EXPECT_FALSE(dir.exists("dorinfo1.def"));
            }
        }
        {
            SCOPED_TRACE("lumbrel's MSGINFO");
            TempDir dir;
            mkdir(dir.file("node1").c_str(), 0755);
            plant(dir, "msginfo.1", k.kind);
            std::string out, err;
            int code = runBounded(LUMBREL_BIN, {"msginfo.", "node", "1"}, dir, &out, &err);
            if (k.kind == Kind::Sparse) {
                EXPECT_EQ(code, 0);
                EXPECT_EQ(dir.read("node1/msginf"), "\r\n\r\n\r\n1\r\nUnknown\r\nNO\r\n");
            } else {
                EXPECT_EQ(code, 5);
                EXPECT_EQ(err, "Runtime error 5: msginfo.1\n");
                EXPECT_FALSE(dir.exists("node1/msginf"));
            }
        }
    }
}

namespace {

// One tool's output file, and how a run of it reports success and refusal.
struct Writer {
    const char* what;
    std::string exe;
    std::string output;            // relative to the folder
    std::vector<std::string> args;
    std::function<void(const TempDir&)> input;
    int success;
    std::string successOut;
    std::string refusedErr;
};

std::vector<Writer> writers()
{
    std::string record(176, '\0');
    record[0] = 1;
    record[1] = 'A';
    return {
        {"vantrel", VANTREL_BIN, "dorinfo1.def", {"Alpha", "Beta"},
         [](const TempDir& d) { d.write("door.sys", doorSysText()); }, 74,
         "DORINFO1.DEF file successfully created... try other Ondrix programs today!",
         "DORINFO1.DEF file could not be written! (error 5)\n"},
        {"lumbrel", LUMBREL_BIN, "node1/msginf", {"msginfo.", "node", "1"},
         [record](const TempDir& d) {
             mkdir(d.file("node1").c_str(), 0755);
             d.write("msginfo.1", record);
         },
         0, "", "Runtime error 5: node1\\msginf\n"},
    };
}

bool isRegular(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

mode_t modeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// A symbolic link where the output goes is replaced, never followed: neither
// a file outside the folder nor a FIFO outside it (someone reading it) gets a
// byte, and the output is a regular file of its own.
TEST(HostileFiles, ALinkWhereTheOutputGoesIsReplacedNotFollowed)
{
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.what);
        TempDir dir, outside;
        w.input(dir);
        outside.write("precious", "keep me\n");
        ASSERT_EQ(symlink(outside.file("precious").c_str(), dir.file(w.output).c_str()), 0);
        std::string out, err;
        EXPECT_EQ(runBounded(w.exe, w.args, dir, &out, &err), w.success) << err;
        EXPECT_EQ(out, w.successOut);
        EXPECT_EQ(outside.read("precious"), "keep me\n");
        EXPECT_TRUE(isRegular(dir.file(w.output)));
        EXPECT_FALSE(dir.read(w.output).empty());

        TempDir again;
        w.input(again);
        ASSERT_EQ(mkfifo(outside.file("pipe").c_str(), 0644), 0);
        int reader = open(outside.file("pipe").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        ASSERT_EQ(symlink(outside.file("pipe").c_str(), again.file(w.output).c_str()), 0);
        EXPECT_EQ(runBounded(w.exe, w.args, again, &out, &err), w.success) << err;
        char b;
        EXPECT_LE(read(reader, &b, 1), 0) << "written through the link into the FIFO";
        close(reader);
        unlink(outside.file("pipe").c_str());
        EXPECT_TRUE(isRegular(again.file(w.output)));
    }
}

// A FIFO, a socket or a device where the output goes is refused: access
// denied, no success message, and the thing itself is left as it was.
TEST(HostileFiles, AFifoSocketOrDeviceWhereTheOutputGoesIsRefused)
{
    struct Planted {
        const char* what;
        std::function<bool(const std::string&)> make;  // false: cannot be made here
        mode_t type;
    } planted[] = {
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, S_IFIFO},
        {"a socket",
         [](const std::string& p) {
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             struct sockaddr_un a = {};
             a.sun_family = AF_UNIX;
             snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
             bool ok = bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0;
             close(s);
             return ok;
         },
         S_IFSOCK},
        {"a device (the null device's node)",
         [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, S_IFCHR},
    };
    for (const Writer& w : writers()) {
        for (const Planted& t : planted) {
            SCOPED_TRACE(std::string(w.what) + ", " + t.what);
            TempDir dir;
            w.input(dir);
            if (!t.make(dir.file(w.output))) {
                EXPECT_TRUE(t.type == S_IFCHR && geteuid() != 0) << "could not be made";
                continue;  // device nodes need root
            }
            std::string out, err;
            EXPECT_EQ(runBounded(w.exe, w.args, dir, &out, &err), 5);
            EXPECT_EQ(out, "");
            EXPECT_EQ(err, w.refusedErr);
            struct stat st;
            ASSERT_EQ(lstat(dir.file(w.output).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, t.type);
        }
    }
}

// The replaced file keeps its permissions: a 0600 file stays 0600, a 0640
// one 0640; a new file gets the usual 0666 less the umask.
TEST(HostileFiles, AReplacedFileKeepsItsMode)
{
    for (const Writer& w : writers()) {
        for (mode_t mode : {0600, 0640, 0604}) {
            SCOPED_TRACE(std::string(w.what) + " " + std::to_string(mode));
            TempDir dir;
            w.input(dir);
            dir.write(w.output, "old");
            ASSERT_EQ(chmod(dir.file(w.output).c_str(), mode), 0);
            std::string out, err;
            EXPECT_EQ(runBounded(w.exe, w.args, dir, &out, &err), w.success) << err;
            EXPECT_NE(dir.read(w.output), "old");
            EXPECT_EQ(modeOf(dir.file(w.output)), mode);
        }
        TempDir fresh;
        w.input(fresh);
        std::string out, err;
        EXPECT_EQ(runBounded(w.exe, w.args, fresh, &out, &err), w.success) << err;
        mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(modeOf(fresh.file(w.output)), 0666 & ~mask) << w.what;
    }
}
