// lumbrel [MSGINFO path prefix] [node directory prefix] [node number]
//
// Writes MSGINF for a message editor from the first record of the BBS's
// MSGINFO.<node>, for example
//     lumbrel c:\ezy\msginfo. c:\ezy\cedit\node 1
// reads c:\ezy\msginfo.1 and writes c:\ezy\cedit\node1\msginf.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/dos/dos_files.h"
#include "tools/lumbrel/msginfo.h"

static void say(const char* text)
{
    dosWrite(kDosStdOut, text, std::strlen(text));
}

static int usage()
{
    if (dosIsConsole(kDosStdOut))
        say("\x1b[H\x1b[2J");  // the screen is cleared first; a pipe gets the text alone
    say("You must specify the node number on the commandline.\n");
    say("\n");
    say("ie: lumbrel.exe c:\\ezy\\msginfo. c:\\ezy\\cedit\\node 1\n");
    say("\n");
    return 1;
}

// The Linux habits beside the tool's own usage screen, which stays as it is
// for no argument and "/?".
static bool linuxOption(const char* first)
{
    if (std::strcmp(first, "--help") == 0) {
        say("Usage: lumbrel MSGINFO-PREFIX NODE-FOLDER-PREFIX NODE\n"
            "\n"
            "Reads the first record of MSGINFO-PREFIX followed by NODE (c:\\ezy\\msginfo. and\n"
            "1: c:\\ezy\\msginfo.1) and writes the six-line msginf in the folder\n"
            "NODE-FOLDER-PREFIX followed by NODE.  DOS paths and drive letters are\n"
            "found through KAVREL_DRIVES; every name in any letter case.\n"
            "\n"
            "Exit status: 0 written; 1 the usage screen; 2, 3, 5, 100, 101 a file error\n"
            "(\"Runtime error N: file\" on standard error); the old msginf then stays.\n");
        return true;
    }
    if (std::strcmp(first, "--version") == 0) {
        say("lumbrel (Selvane) " SELVANE_VERSION "\n");
        return true;
    }
    return false;
}

// The run-time's report of a failed file operation; its number is the exit code.
static int runtimeError(int code, const char* name)
{
    char line[kNameMax + 32];
    int n = std::snprintf(line, sizeof line, "Runtime error %d: %s\n", code, name);
    dosWrite(kDosStdErr, line, n > 0 ? static_cast<size_t>(n) : 0);
    return code;
}

static Argument argument(int count, char** values, int i)
{
    return takeArgument(i < count ? values[i] : "");
}

int main(int argc, char** argv)
{
    if (argc > 1 && linuxOption(argv[1]))
        return 0;
    // Under a file-size limit a write past it would kill the tool with its
    // temporary file left behind; ignored, the write fails and is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    Argument prefix = argument(argc, argv, 1);
    if (prefix.len == 0 || std::strcmp(prefix.s, "/?") == 0)
        return usage();
    Argument node = argument(argc, argv, 3);
    Argument directory = argument(argc, argv, 2);

    char name[kNameMax];
    recordName(prefix, node, name);
    uint8_t record[kRecordSize];
    size_t got = 0;
    int error = dosReadFileStart(name, record, sizeof record, &got);
    if (error == 0 && got < sizeof record)
        error = kDosReadPastEnd;
    if (error != 0)
        return runtimeError(error, name);

    char text[kMsginfMax + 1];
    size_t len = makeMsginf(record, text);
    msginfName(directory, node, name);
    // Written beside and renamed over: a failure never leaves MSGINF half-written.
    error = dosReplaceFile(name, text, len);
    if (error != 0)
        return runtimeError(error, name);
    return 0;
}
