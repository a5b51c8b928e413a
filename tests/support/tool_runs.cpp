/*
 * Each runner ends in a harness call that hands back the exit code and both captured outputs. The
 * restricted runs start a wrapper first (setpriv, unshare or a shell), which puts the limit in
 * place and then starts the tool, so the tool's own exit code still comes through.
 */
#include "tests/support/tool_runs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/harness.h"

ToolRun runTool(const std::string& exe, const std::string& dir, const std::vector<std::string>& args)
{
    ToolRun r;
    r.code = runProgram(exe, args, dir, &r.out, &r.err);
    return r;
}

ToolRun runWithoutWriteAccess(const std::string& exe, const std::string& dir, const std::vector<std::string>& args)
{
    // Its mode is put back after the run; if stat fails nothing runs and the code stays -1.
    struct stat st;
    if (stat(dir.c_str(), &st) != 0)
        return ToolRun{};
    ToolRun r;
    if (geteuid() != 0) {
        chmod(dir.c_str(), 0555);
        r = runTool(exe, dir, args);
    } else {
        // nobody must still reach the folder and read what is in it.
        chmod(dir.c_str(), 0755);
        // Supplementary groups go too, since one kept from root could still grant access.
        std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", exe};
        all.insert(all.end(), args.begin(), args.end());
        r = runTool("/usr/bin/setpriv", dir, all);
    }
    chmod(dir.c_str(), st.st_mode & 07777);
    return r;
}

// $1 mount point, $2 stage, $3 after; the program and its arguments follow.
static const char kFullDiskScript[] =
    "m=$1; stage=$2; after=$3; shift 3\n"
    "mount -t tmpfs -o size=64k tmpfs \"$m\" 2>/dev/null || exit 250\n"
    "cp -a \"$stage/.\" \"$m/\" || exit 251\n"
    "head -c 1048576 /dev/zero > \"$m/.filler\" 2>/dev/null\n"
    "cd \"$m\" && \"$@\"; rc=$?\n"
    "rm -f \"$m/.filler\"; cp -a \"$m/.\" \"$after/\"; exit $rc\n";

ToolRun runOnFullDisk(const std::string& stage, const std::string& after, const std::string& exe,
                      const std::vector<std::string>& args)
{
    ToolRun none;
    none.code = kNoFullDisk;
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
        return none;
    TempDir mountPoint;
    // A trial run of true tells a host that refuses mount namespaces from a tool that fails.
    if (runProgram("/usr/bin/unshare", {"-m", "true"}, mountPoint.path) != 0)
        return none;
    // The word after the script becomes $0, so the mount point is $1, and shift 3 leaves exe and
    // its arguments in "$@". The tmpfs goes away with its namespace.
    std::vector<std::string> all = {"-m", "sh", "-c", kFullDiskScript, "sh", mountPoint.path, stage, after, exe};
    all.insert(all.end(), args.begin(), args.end());
    ToolRun r = runTool("/usr/bin/unshare", mountPoint.path, all);
    // 250 and 251 are the script's own codes for a failed mount or copy.
    return r.code == 250 || r.code == 251 ? none : r;
}

ToolRun runWithNoRoomToWrite(const std::string& exe, const std::string& dir, const std::vector<std::string>& args)
{
    // The limit survives exec.
    std::vector<std::string> all = {"-c", "ulimit -f 0 && exec \"$@\"", "sh", exe};
    all.insert(all.end(), args.begin(), args.end());
    ToolRun r;
    r.code = runProgramStderrPipe("/bin/sh", all, dir, &r.out, &r.err);  // no file can take stderr
    return r;
}

// An unreadable folder gives an empty set, like an empty one.
std::set<std::string> filesIn(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}
