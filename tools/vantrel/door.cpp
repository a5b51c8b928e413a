// vantrel [SysOp's first name] [SysOp's last name] [BBS name words ...]
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/dos/dos_files.h"
#include "tools/vantrel/door.h"

static const char kUsage[] = "USAGE:  VANTREL [SysOp's Name] [BBS Name]\n";
static const char kNotFound[] = "Door.sys file not found!\n";
static const char kSuccess[] = "DORINFO1.DEF file successfully created... try other Ondrix programs today!";
static const char kHelp[] =
    "Usage: vantrel FIRST LAST [BBS NAME ...]\n"
    "\n"
    "Writes dorinfo1.def in the current folder from the door.sys there (found in\n"
    "any letter case): FIRST and LAST are the sysop's names, the words after them\n"
    "the BBS's name.  The old dorinfo1.def is replaced only by a complete new one.\n"
    "\n"
    "Exit status: 74 written; 1 fewer than two arguments; 25 no door.sys; the DOS\n"
    "error number when dorinfo1.def cannot be read or written.\n";
static const char kVersion[] = "vantrel (Selvane) " SELVANE_VERSION "\n";

// Returns how many characters went out: the program's exit code after its messages.
static int say(const char* text)
{
    return static_cast<int>(dosWrite(kDosStdOut, text, std::strlen(text)));
}

// A failure that must not look like success: on standard error, with the DOS error number.
static int fail(const char* what, int error)
{
    char line[96];
    int n = std::snprintf(line, sizeof line, "%s (error %d)\n", what, error);
    dosWrite(kDosStdErr, line, n > 0 ? static_cast<size_t>(n) : 0);
    return error;
}

// The Linux habits beside the tool's own usage line, as its first argument only.
static bool linuxOption(int number, char** commandline)
{
    if (number < 2)
        return false;
    const char* option = commandline[1];
    if (std::strcmp(option, "--help") == 0)
        say(kHelp);
    else if (std::strcmp(option, "--version") == 0)
        say(kVersion);
    else
        return false;
    return true;
}

int main(int number, char** commandline)
{
    if (linuxOption(number, commandline))
        return 0;
    // Under a file-size limit a write past it would kill the tool with its
    // temporary file left behind; ignored, the write fails and is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    start_fresh();
    if (number < 3) {
        say(kUsage);
        return 1;
    }
    join_bbs(number, commandline);
    a = 0;
    // The message's length is the exit code even when it cannot be written
    // (stdout closed or full): this end must never read as a success.
    if (open_door_sys() != 0) {
        say(kNotFound);
        return static_cast<int>(sizeof kNotFound - 1);
    }
    read_door_sys();
    int error = close_door_sys();
    if (error != 0)
        return fail("Door.sys file could not be read!", error);
    write_dorinfo(commandline[1], commandline[2]);
    // Written beside and renamed over, so a failure leaves an old dorinfo1.def whole.
    error = dosReplaceFile("dorinfo1.def", make_file_point.data, make_file_point.len);
    if (error != 0)
        return fail("DORINFO1.DEF file could not be written!", error);
    return say(kSuccess);
}
