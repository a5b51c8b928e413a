// DOS file names on a POSIX file system, the door's text-line reader, and
// DOS error numbers.
//
// A DOS name uses backslashes (forward slashes work too) and may start with a
// drive letter.  Each drive maps to a root directory (default "/"; set with
// KAVREL_DRIVES="C=/srv/bbs,D=/mnt/d").  Every component is found without
// regard to letter case, an exact match winning, so C:\BBS\DOOR.SYS finds
// /bbs/door.sys.  A name without a drive or leading backslash is relative to
// the current directory.
#pragma once

#include <cstddef>
#include <cstdint>

// DOS error numbers the programs report.
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosAccessDenied = 5;
constexpr int kDosReadPastEnd = 100;
constexpr int kDosWriteFault = 101;

constexpr size_t kDosPathMax = 4096;

int dosErrorFromErrno(int err);

// Resolves a DOS name to a POSIX path.  For an existing file or directory the
// letter case on disk is used.  With forCreate, a missing last component is
// kept as written (and a file of the same name in another case is used, so
// creating replaces it as on DOS).  Returns 0 or a DOS error number.
int dosResolve(const char* dosName, char* out, size_t cap, bool forCreate);
// The absolute path a DOS name leads to (the letter case found on disk); the
// name as written where nothing is there.  A name found a moment ago, and the
// current folder, are not asked of the system again while the door starts.
void dosAbsolutePath(const char* dosName, char* out, size_t cap);
// The door never changes its current folder, and keeps what it found there
// as it starts; a program that does change it says so here first.
void dosCurrentFolderChanged();
// Room for the drop file's path the log's start line names, kept with the
// names start-up found (one page, given back when the door first waits: ""
// from then on).
constexpr size_t kDosStartupPathMax = 768;
char* dosStartupDropPath();

// A text file is read no further than this: far beyond any drop file (52
// lines of 255 characters, even with lines of many thousand characters cut),
// so a 20 GB file of one endless line costs a few milliseconds, not a run.
constexpr size_t kDosTextReadMax = 1024 * 1024;

// --- text files, read line by line as the door's conventions say ---
// A line ends at CR (an LF right after it belongs to the end) or at a lone LF;
// 1Ah ends the file; the first 255 characters of a line are kept and the rest
// skipped; reading past the end (or past kDosTextReadMax) gives empty lines.
// Only a regular file opens: anything else is access denied.
struct DosTextFile {
    int fd;
    bool atEnd;            // end of file or 1Ah seen
    bool pendingCr;        // last line ended at CR: an LF next belongs to it
    uint16_t pos, len;
    size_t readLeft;       // bytes the bound still allows
    uint8_t buf[512];
};

int dosOpenText(DosTextFile& f, const char* dosName);            // 0 or DOS error
int dosReadLine(DosTextFile& f, char* out, uint8_t& outLen);     // out has room for 255; 0 or DOS error
int dosCloseText(DosTextFile& f);                                 // 0 or DOS error
// True when the name is an existing regular file (not a folder, device or pipe).
bool dosIsRegularFile(const char* dosName);

// --- binary reads and safe replacement of an output file ---
// Reads up to n bytes from the start of a file; *got is how many.  0 or DOS error.
int dosReadFileStart(const char* dosName, void* buf, size_t n, size_t* got);
// Writes the whole file beside the old one and renames it over, so a failure
// never leaves a half-written file in place.  Nothing is ever written through
// the name: a symbolic link there is replaced, not followed; a directory, a
// device, a FIFO or a socket is refused (access denied).  A replaced file
// keeps its permissions.  0 or DOS error.
int dosReplaceFile(const char* dosName, const void* data, size_t n);

// Removes a file's name, as DOS function 41h: a symbolic link's own name, not
// what it points to; a folder is never removed (access denied).  0 or DOS
// error (2 when there is no such file).
int dosErase(const char* dosName);

// --- handles, as DOS functions 3Dh, 3Fh, 40h, 3Eh and the device query ---
constexpr int kDosStdOut = 1;
constexpr int kDosStdErr = 2;

int dosOpenRead(const char* dosName, int* handle);            // 0 or DOS error; only a regular file opens
int dosRead(int handle, void* buf, size_t n, size_t* got);    // *got 0 at the end; 0 or DOS error
int dosClose(int handle);                                      // 0 or DOS error
size_t dosWrite(int handle, const void* data, size_t n);      // how many bytes went out
bool dosIsConsole(int handle);                                 // the handle is a terminal
