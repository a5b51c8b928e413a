// Test harness: temporary folders, a libvterm screen, and real programs run
// on pseudo-terminals with their caller on another real link.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

// A scratch folder removed at the end of the test.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// A file of the shared fixtures copied into tests/fixtures.
std::string fixture(const std::string& relative);

// One cell as the terminal shows it.
struct VtCell {
    uint32_t ch;      // Unicode code point, 0 for an empty cell
    int fg;           // PC colour 0-15 (bold lifts 0-7 to 8-15), -1 default
    int bg;           // PC colour 0-7, -1 default
    bool blink;
};

// A terminal emulator we did not write, to see what a person would see.
struct VtScreen {
    VtScreen(int rows = 25, int cols = 80);
    ~VtScreen();
    VtScreen(const VtScreen&) = delete;
    VtScreen& operator=(const VtScreen&) = delete;
    void feed(const std::string& bytes);
    void feed(const char* p, size_t n);
    // Row 1..rows as UTF-8, trailing blanks removed.
    std::string row(int r) const;
    std::string all() const;        // every row joined by '\n'
    VtCell cell(int r, int c) const;  // 1-based
    int cursorRow() const;          // 1-based
    int cursorCol() const;
    bool contains(const std::string& text) const;
    std::string replies;            // what the terminal answered (device reports)
    VTerm* vt;
    VTermScreen* screen;
    int rows, cols;
};

// Code page 437 as glibc's iconv converts one byte, an oracle the door's own
// table does not share: 00h-1Fh and 7Fh come back as the controls they are.
std::string iconvCp437ToUtf8(uint8_t c);
uint32_t iconvCp437CodePoint(uint8_t c);
// The Unicode code point a cell holding a code-page-437 byte shows, for
// comparing cells: iconv's, but the pictures the PC showed for 00h-1Fh and 7Fh.
uint32_t cp437CodePoint(uint8_t c);

// A tty's settings as one text to compare (its flags, VMIN and VTIME); a pty's master
// answers for its slave.
std::string ttyState(int fd);
// The settings of a pty nobody has touched: what every run must leave behind.
std::string untouchedPtyModes();
// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& s, uint32_t cp);

// A program started on a new pseudo-terminal: the sysop's terminal.
struct SpawnSpec {
    std::string exe;
    std::vector<std::string> args;
    std::string cwd;
    std::vector<std::pair<std::string, std::string>> env;   // added or replaced
    std::vector<std::string> unsetEnv;
    // Descriptors the child gets in place of the pty slave; -1 keeps the pty.
    int stdinFd = -1, stdoutFd = -1, stderrFd = -1;
    // Child descriptor number <- parent descriptor, for fd:N links.
    std::vector<std::pair<int, int>> extraFds;
    bool controllingTty = true;      // the pty becomes the child's controlling terminal
    int rows = 25, cols = 80;
};

struct PtyProcess {
    explicit PtyProcess(const SpawnSpec& runSpec);
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    // Reads what the program drew for up to ms milliseconds (or until quiet).
    void pump(int ms);
    // Pumps until the screen contains text; false after timeoutMs.
    bool waitFor(const std::string& text, int timeoutMs = 5000);
    bool waitForOutput(const std::string& bytes, int timeoutMs = 5000);  // raw output so far
    void send(const std::string& bytes);
    // Waits for the program to end; returns its exit code, 128+signal when killed,
    // or -1 after timeoutMs.
    int wait(int timeoutMs = 10000);
    bool running();
    void signal(int sig);
    std::string slavePath() const { return slaveName; }
    // The sysop terminal's settings as `stty -g` would print them.
    std::string sttyState() const;
    // The same, taken before the program started: what it must leave behind.
    // (Taken after the start, it races with a program that sets its modes at once.)
    std::string sttyAtStart;

    int master = -1;
    int slave = -1;            // kept open so the tty survives the child, for stty checks
    int pid = -1;
    int exitCode = -1;
    std::string slaveName;
    std::string output;        // every byte the program wrote to the terminal
    VtScreen screen;
};

// A caller's end of a link, rendered by its own terminal emulator.
struct CallerEnd {
    int fd = -1;               // our side
    int childFd = -1;          // the door's side (close after spawning)
    bool isPty = false;
    // Read no faster than a line of this many bytes a second would carry (0: as fast as it comes).
    int readBytesPerSecond = 0;
    uint64_t readSinceMs = 0;
    size_t readSoFar = 0;
    std::string received;
    VtScreen screen;
    CallerEnd() : screen(25, 80) {}
    ~CallerEnd();
    CallerEnd(const CallerEnd&) = delete;
    CallerEnd& operator=(const CallerEnd&) = delete;
    static void socketPair(CallerEnd& c);      // AF_UNIX stream pair
    static void ptyPair(CallerEnd& c, bool raw = false);  // a pty as a BBS host hands it over
    void closeChildSide();
    void pump(int ms);
    bool waitFor(const std::string& text, int timeoutMs = 5000);
    bool waitForBytes(const std::string& bytes, int timeoutMs = 5000);
    void send(const std::string& bytes);
    void hangUp();             // close our side: carrier lost for the door
};

// Runs a program to its end without a terminal (stdin /dev/null, stdout a pipe,
// stderr a file, as a host that logs it keeps it); returns the exit code.
int runProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
               std::string* out = nullptr, std::string* err = nullptr,
               const std::vector<std::pair<std::string, std::string>>& env = {}, int timeoutMs = 20000);
// The same with stderr a pipe: where no file can grow (a file-size limit of
// 0), and a host that relays a door's stderr to its caller.
int runProgramStderrPipe(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                         std::string* out = nullptr, std::string* err = nullptr,
                         const std::vector<std::pair<std::string, std::string>>& env = {}, int timeoutMs = 20000);

std::string selvaneBinary();
std::string buildDir();
std::string sourceDir();
