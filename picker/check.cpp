#include "picker/check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "doorkit/door_config.h"
#include "doorkit/door_state.h"
#include "doorkit/drop_files.h"
#include "picker/editor_list.h"
#include "picker/editor_settings.h"
#include "picker/picker.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/idle_memory.h"
#include "platform/dos/log.h"
#include "platform/dos/program_check.h"
#include "platform/dos/runtime.h"
#include "platform/fossil/fossil_driver.h"
#include "platform/screen/cp437.h"

// --- what the check says, and the problems it found ---

constexpr int kLineMax = 640;
constexpr int kProblemMax = 40;

// Only a check fills these; a door never touches them.
static char g_problems[kProblemMax][kLineMax] IDLE_COLD;
static int g_problemCount;

[[gnu::format(printf, 1, 2)]] static void say(const char* format, ...)
{
    char line[kLineMax];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(line, sizeof line - 1, format, ap);
    va_end(ap);
    size_t len = n < 0 ? 0 : static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 2;
    line[len++] = '\n';
    dosWrite(kDosStdOut, line, len);
}

[[gnu::format(printf, 1, 2)]] static void problem(const char* format, ...)
{
    if (g_problemCount == kProblemMax)
        return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(g_problems[g_problemCount++], kLineMax, format, ap);
    va_end(ap);
}

// What the driver says about the link settings while it decides: problems
// when the port cannot be used, notes beside the link when it can.
constexpr int kNoticeMax = 8;
static char g_notices[kNoticeMax][kLineMax] IDLE_COLD;
static int g_noticeCount;

static void settingNotice(const char* text)
{
    if (g_noticeCount < kNoticeMax)
        std::snprintf(g_notices[g_noticeCount++], kLineMax, "%s", text);
}

// A text from a file as a terminal may show it: code page 437 as UTF-8, and
// control characters as ^X, never as themselves.
struct Shown {
    char s[kTextMax * 3 + 1];
};

static Shown shown(const Text& t)
{
    Shown out;
    size_t n = 0;
    for (int i = 0; i < t.len; i++) {
        uint8_t c = static_cast<uint8_t>(t.s[i]);
        if (c < 0x20 || c == 0x7F) {
            out.s[n++] = '^';
            out.s[n++] = static_cast<char>(c == 0x7F ? '?' : c + '@');
        } else {
            n += static_cast<size_t>(cp437ToUtf8(c, out.s + n));
        }
    }
    out.s[n] = '\0';
    return out;
}

static const char* cString(const Text& t, char* buf, size_t cap)
{
    return textToCString(t, buf, cap);
}

// --- selvane.cfg ---

static char g_configPath[kDosPathMax] IDLE_COLD;

static DoorConfigVerdict checkConfig()
{
    char name[kTextMax + 1];
    cString(door.configFileName, name, sizeof name);
    absolutePath(name, g_configPath, sizeof g_configPath);
    say("configuration: %s", g_configPath);
    DoorConfigLines lines;
    int error = 0;
    DoorConfigVerdict verdict = readDoorConfig(lines, error, true);
    if (verdict == doorConfigNotOpened || verdict == doorConfigReadFailed) {
        problem("%s: cannot be %s (%s, DOS error %d)", g_configPath, verdict == doorConfigNotOpened ? "opened" : "read",
                dosErrorText(error), error);
        return verdict;
    }
    say("  line 1, the BBS:       %s", shown(lines.bbsName).s);
    say("  line 2, the sysop:     %s %s", shown(lines.sysopFirstName).s, shown(lines.sysopLastName).s);
    say("  line 3, the drop file: %s", shown(lines.dropFileText).s);
    say("  line 4, locked rate:   %s", shown(lines.rateText).s);
    if (verdict == doorConfigBadType)
        problem("%s line 3: \"%s\": no drop-file type (LOCAL, DOOR.SYS, DOOR32.SYS or DORINFO.DEF)", g_configPath,
                shown(lines.dropFileText).s);
    if (!lines.rateValid)
        problem("%s line 4: \"%s\": no locked rate (0, 2400, 4800, 9600, 19200, 38400, 57600 or 115200, digits only)",
                g_configPath, shown(lines.rateText).s);
    if (verdict != doorConfigOk)
        say("  (a start stops here; the rest is read for its problems)");
    return verdict;
}

// --- the command line ---

static bool knownSwitch(char letter)
{
    return std::strchr("BDLNHS", letter) != nullptr;
}

// What the switch reader passes over without a word: a letter it does not
// know, a value that is missing or no number.
static void checkSwitch(const char* param)
{
    Text upper = upperCase(textFrom(param));
    if (upper.len < 2 || upper.s[0] != '/')
        return;
    char letter = upper.s[1];
    Text value = textCopy(upper, 3, kTextMax);
    int32_t number = 0;
    if (!knownSwitch(letter))
        problem("command line: \"%s\": no such switch (/B, /D, /L, /N, /H, /S)", shown(textFrom(param)).s);
    else if ((letter == 'B' || letter == 'H' || letter == 'S') && !readNumberText(value, number))
        problem("command line: \"%s\": the switch needs a number", shown(textFrom(param)).s);
    else if (letter == 'S' && (number < 1 || number > 65535))
        problem("command line: \"%s\": no TCP port (1 to 65535)", shown(textFrom(param)).s);
}

static bool checkSwitches()
{
    char line[kLineMax] = "";
    size_t n = 0;
    for (int i = 2; i <= paramCount(); i++) {
        checkSwitch(paramStr(i));
        int w = std::snprintf(line + n, sizeof line - n, " %s", paramStr(i));
        n = w < 0 || static_cast<size_t>(w) >= sizeof line - n ? sizeof line - 1 : n + static_cast<size_t>(w);
    }
    say("command line:%s", n > 0 ? line : " (no switches)");
    Text refused;
    if (readDoorSwitchValues(refused))
        return true;
    problem("command line: \"/N%s\": no node (1 to 255)", shown(refused).s);
    return false;
}

// --- the drop file ---

static const char* kindName(uint8_t kind)
{
    switch (kind) {
    case kDropFileDoorSys: return "DOOR.SYS";
    case kDropFileDoor32Sys: return "DOOR32.SYS";
    case kDropFileDorinfo: return "DORINFO.DEF";
    default: return "LOCAL";
    }
}

constexpr int kSniffLines = 12;

struct FirstLines {
    Text line[kSniffLines];
    int count;  // lines that hold anything, up to kSniffLines
};

static DosTextFile g_sniffFile IDLE_COLD;

static bool readFirstLines(const char* dosName, FirstLines& out)
{
    out.count = 0;
    if (dosOpenText(g_sniffFile, dosName) != 0)
        return false;
    for (int i = 0; i < kSniffLines; i++) {
        if (dosReadLine(g_sniffFile, out.line[i].s, out.line[i].len) != 0)
            out.line[i].len = 0;
        if (out.line[i].len > 0)
            out.count = i + 1;
    }
    dosCloseText(g_sniffFile);
    return true;
}

static bool startsWith(const Text& t, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return t.len >= n && std::memcmp(upperCase(t).s, prefix, n) == 0;
}

static bool isNumber(const Text& t)
{
    int32_t n = 0;
    return t.len > 0 && readNumberText(t, n);
}

// What a drop file's first lines look like: DOOR.SYS opens with "COMn:",
// DOOR32.SYS with a comm type of 0 to 2 and two numbers, DORINFO with three
// names and then "COMn" and "<rate> BAUD".  0 when it looks like none.
static uint8_t looksLike(const FirstLines& f)
{
    const Text* l = f.line;
    if (startsWith(l[0], "COM") && l[0].len >= 4 && l[0].s[l[0].len - 1] == ':')
        return kDropFileDoorSys;
    if (l[0].len == 1 && l[0].s[0] >= '0' && l[0].s[0] <= '2' && isNumber(l[1]) && isNumber(l[2]))
        return kDropFileDoor32Sys;
    Text rate = upperCase(l[4]);
    if (startsWith(l[3], "COM") && (textPos("BAUD", rate) > 0 || isNumber(l[4])))
        return kDropFileDorinfo;
    return 0;
}

static void sniffDropFile(const char* dosName, const char* fullPath)
{
    FirstLines first;
    if (!readFirstLines(dosName, first))
        return;
    uint8_t kind = looksLike(first);
    if (kind != 0 && kind != door.dropFileType)
        problem("%s: looks like a %s (line 1 \"%s\"), but it is read as the %s that %s line 3 names", fullPath,
                kindName(kind), shown(first.line[0]).s, kindName(door.dropFileType), g_configPath);
}

static const char* nodeSource()
{
    if (door.nodeSwitchGiven)
        return "/N";
    if (door.dropFileType == kDropFileDoorSys)
        return "DOOR.SYS line 4; 1 when it names none";
    if (door.dropFileType == kDropFileDoor32Sys)
        return "DOOR32.SYS line 11; 1 when it names none";
    return "no /N: 1";
}

static void showCaller()
{
    say("  caller:    %s", shown(door.userFullName).s);
    say("  node:      %u (%s)", door.nodeNumber, nodeSource());
    if (door.localMode)
        say("  rate:      none: a local run (%s)", door.dropFileType == kDropFileDorinfo ? "port or rate 0" : "port 0");
    else
        say("  rate:      %u bps on COM%d", door.baudRate, door.comPort + 1);
    say("  time left: %d minutes%s", door.minutesLeft, door.minutesLeft > door.maxMinutes ? " (the door allows fewer)" : "");
    say("  ANSI:      %s", door.graphicsMode >= kGraphicsAnsi ? "yes" : "no, plain text");
    if (door.minutesLeft < 1)
        problem("drop file: %d minutes left: the door would end at once with \"You ran out of time!\"", door.minutesLeft);
}

static bool checkDropFile()
{
    if (door.dropFileType == kDropFileLocal) {
        say("drop file: none (LOCAL%s): the door asks the name at the keyboard", door.nodeSwitchGiven ? ", /N" : " or /L");
        door.localMode = true;
        return true;
    }
    DropFileReading reading;
    DropFileVerdict verdict = readDropFile(reading);
    char full[kDosPathMax];
    absolutePath(reading.path, full, sizeof full);
    say("drop file: %s (%s)", full, kindName(door.dropFileType));
    if (verdict == dropFileNotOpened) {
        problem("%s: cannot be opened: the door would stop with \"HEY! %s Can't be opened for input!\"", full,
                shown(reading.fileName).s);
        return false;
    }
    sniffDropFile(reading.path, full);
    if (verdict == dropFileReadFailed) {
        problem("%s: cannot be read (%s, DOS error %d)", full, dosErrorText(reading.error), reading.error);
        return false;
    }
    if (verdict == dropFileNodeRefused) {
        problem("%s: %s: \"%s\": no node (1 to 255)", full, reading.refusedWhere, shown(reading.refusedNode).s);
        return false;
    }
    showCaller();
    return true;
}

// --- the link ---

// DOOR32.SYS's comm type and handle (or /H in its place), and what the open made of them.
static void sayDoor32Reason(bool inherited)
{
    int type = door.hostCommType;
    long handle = static_cast<long>(door.hostHandle);
    char given[96];
    std::snprintf(given, sizeof given, "DOOR32.SYS comm type %d, handle %ld%s", type, handle,
                  door.handleSwitchGiven ? " (from /H)" : "");
    if (inherited)
        say("  why:  %s: the inherited %s", given, type == 1 ? "terminal, a serial line" : "socket, speaking telnet");
    else if (type == 0)
        say("  why:  %s: comm type 0 is the caller on stdio on Linux", given);
    else if (handle < 0)
        say("  why:  %s: the caller on stdio (handle -1)", given);
    else
        say("  why:  %s: the caller on stdio; the handle is %s, not the %s comm type %d needs", given,
            descriptorKind(static_cast<int>(handle)), type == 1 ? "terminal" : "socket", type);
}

static void sayHostLinkReason(const char* planned)
{
    if (door.socketPort != 0)
        say("  why:  /S%u: a host that listens on that port for its door", door.socketPort);
    else if (door.dropFileType == kDropFileDoor32Sys)
        sayDoor32Reason(std::strstr(planned, "fd:") != nullptr);
    else if (door.handleSwitchGiven && door.handleSwitch >= 0)
        say("  why:  /H%ld: descriptor %ld, %s", static_cast<long>(door.handleSwitch), static_cast<long>(door.handleSwitch),
            descriptorKind(static_cast<int>(door.handleSwitch)));
    else
        say("  why:  KAVREL_PORTS does not name the port and the host names no link: the caller on stdio "
            "(stdin %s, stdout %s)", descriptorKind(0), descriptorKind(1));
}

static bool checkLink()
{
    if (door.localMode) {
        say("link: none: a local run, at this terminal");
        return true;
    }
    uint16_t dx = static_cast<uint16_t>(door.comPort);
    char planned[320];
    bool named = false;
    g_noticeCount = 0;
    bool usable = fossilDriverPlannedLink(dx, planned, sizeof planned, &named, settingNotice);
    say("link: COM%u = %s", dx + 1u, usable ? planned : "(none usable)");
    if (named)
        say("  why:  KAVREL_PORTS names COM%u", dx + 1u);
    else if (usable)
        sayHostLinkReason(planned);
    for (int i = 0; i < g_noticeCount; i++) {
        if (usable)
            say("  note: %s", g_notices[i]);
        else
            problem("%s", g_notices[i]);
    }
    if (!usable)
        problem("COM%u has no usable link: the door would stop with \"You need a FOSSIL DRIVER to run this DOOR!\"",
                dx + 1u);
    return usable;
}

// --- the editors ---

// The command interpreter's own words, which start no program of their own.
static bool shellWord(const char* word)
{
    static const char* const kWords[] = {"cd", ".", ":", "eval", "export", "set", "test", "[", "true", "false",
                                         "if", "for", "while", "case", "{", "(", "!", "umask", "ulimit"};
    for (const char* w : kWords)
        if (std::strcmp(word, w) == 0)
            return true;
    return false;
}

// The program a command line starts, as the shell reads its first words:
// "exec" and VAR=value assignments in front are passed over, quotes taken off.
// Empty when it cannot be told without running the shell.
static void programOf(const Text& commandLine, char* out, size_t cap)
{
    char line[kTextMax + 1];
    cString(commandLine, line, sizeof line);
    const char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        size_t n = 0;
        char quote = (*p == '"' || *p == '\'') ? *p++ : 0;
        while (*p != '\0' && (quote ? *p != quote : (*p != ' ' && *p != '\t' && *p != ';' && *p != '&' && *p != '|')) &&
               n + 1 < cap)
            out[n++] = *p++;
        if (quote && *p == quote)
            p++;
        out[n] = '\0';
        bool assignment = !quote && std::strchr(out, '=') != nullptr;
        if (!(assignment || std::strcmp(out, "exec") == 0) || *p == '\0')
            break;
    }
    if (std::strpbrk(out, "$`*?") != nullptr || shellWord(out))
        out[0] = '\0';
}

static const char* stateText(ProgramState s)
{
    switch (s) {
    case programRunnable: return "found, can be run";
    case programMissing: return "not found";
    case programNotExecutable: return "found, but this user may not execute it";
    default: return "not a program file (a folder or device is in its place)";
    }
}

// The command line with the node, as the door hands it to the interpreter.
static void commandText(const Text& commandLine, char* out, size_t cap)
{
    char tail[3 + kTextMax + 1 + 3 + 1];
    char cmd[kTextMax + 1];
    std::snprintf(tail, sizeof tail, "/C %s %s", cString(commandLine, cmd, sizeof cmd), cString(nodeText, out, cap));
    dosExecCommandText(dosGetEnv("COMSPEC"), tail, out, cap);
}

static void checkProgram(int slot, const Text& commandLine)
{
    char program[kTextMax + 1];
    programOf(commandLine, program, sizeof program);
    if (program[0] == '\0') {
        say("  program:  not told without running the shell");
        return;
    }
    char found[kDosPathMax];
    ProgramState state = programState(program, found, sizeof found);
    say("  program:  %s: %s", found, stateText(state));
    if (state != programRunnable)
        problem("%s line %d: \"%s\": editor %d's program %s is %s", g_configPath, 9 + slot, shown(commandLine).s, slot,
                program, stateText(state));
}

static const char* terminalWord(ExecTerminal t)
{
    return t == execTerminalPty ? "pty" : t == execTerminalLine ? "line" : "auto";
}

// The slot's selvane.ini settings, and whether the drop file's caller gets it.
static void showSlotSettings(int slot)
{
    const EditorSettings& e = selvaneIni.slots[slot - 1];
    say("  settings: terminal = %s, minimum-security = %d, needs-ansi = %s", terminalWord(e.terminal),
        e.minimumSecurity, e.needsAnsi ? "yes" : "no");
    if (door.dropFileType == kDropFileLocal)
        return;
    door.ansiEnabled = door.graphicsMode >= kGraphicsAnsi;  // as doorStart sets it
    if (!slotUsable(slot - 1))
        say("  this caller (security %d, %s) is not offered it", door.securityLevel,
            door.ansiEnabled ? "ANSI" : "plain text");
}

// selvane.ini as a start reads it: a bad one stops the door before the caller's line opens.
static void checkSelvaneIni()
{
    char name[kTextMax + 1];
    textToCString(selvaneIniName(), name, sizeof name);
    char full[kDosPathMax];
    absolutePath(name, full, sizeof full);
    SelvaneIniProblem found;
    bool there = dosIsRegularFile(name);
    if (readSelvaneIniFile(name, selvaneIni, found) != selvaneIniOk) {
        say("settings: %s", full);
        problem("%s", shown(selvaneIniProblemText(full, found)).s);
        selvaneIniDefaults(selvaneIni);
        return;
    }
    say("settings: %s%s", full, there ? "" : " (none: every slot as by default)");
    if (selvaneIni.messageFile.len > 0)
        say("  message file: %s (removed when the caller abandons the message)", shown(selvaneIni.messageFile).s);
}

static void checkSlot(int slot)
{
    const EditorEntry& e = editors[slot - 1];
    bool hidden = slot > 1 && textEquals(e.name, "-NONE-");
    bool noEditor = textEquals(e.commandLine, "-NONE-");
    if (hidden && noEditor) {
        say("editor %d: not offered (-NONE-)", slot);
        return;
    }
    say("editor %d: %s%s", slot, shown(e.name).s, hidden ? " (hidden from the menu; its key still starts it)" : "");
    if (e.name.len == 0)
        problem("%s line %d: \"\": editor %d has no name (the menu shows its number alone)", g_configPath, 4 + slot, slot);
    if (noEditor) {
        say("  runs:     nothing: the caller is told \"Editor NOT Configured\"");
        return;
    }
    if (e.commandLine.len == 0) {
        problem("%s line %d: \"\": editor %d has no command line", g_configPath, 9 + slot, slot);
        return;
    }
    char run[kDosPathMax + kTextMax + 16];
    commandText(e.commandLine, run, sizeof run);
    say("  runs:     %s", run);
    checkProgram(slot, e.commandLine);
    showSlotSettings(slot);
}

static void checkInterpreter()
{
    const char* comspec = dosGetEnv("COMSPEC");
    if (comspec[0] == '\0')
        return;  // /bin/sh, which every system has
    char found[kDosPathMax];
    ProgramState state = programState(comspec, found, sizeof found);
    if (state != programRunnable)
        problem("COMSPEC=%s: the command interpreter is %s", comspec, stateText(state));
}

static void checkEditors()
{
    nodeText = intToText(door.nodeNumber);
    checkSelvaneIni();
    checkInterpreter();
    for (int slot = 1; slot <= kEditorSlots; slot++)
        checkSlot(slot);
}

// --- the whole check ---

static int verdict()
{
    if (g_problemCount == 0) {
        say("No problems: the door would start, and every configured editor can be run.");
        return 0;
    }
    say("Problems:");
    for (int i = 0; i < g_problemCount; i++)
        say("  %s", g_problems[i]);
    return 1;
}

int selvaneCheck()
{
    g_problemCount = 0;
    door.nodeNumber = 1;  // as doorStart leaves them for the readers
    door.maxMinutes = 999;
    door.comPort = 0;
    door.localMode = true;
    say("selvane --check: the setup as a start would read it; no caller is served");
    DoorConfigVerdict config = checkConfig();
    if (config == doorConfigNotOpened || config == doorConfigReadFailed)
        return verdict();
    if (checkSwitches() && config != doorConfigBadType && checkDropFile())
        checkLink();
    checkEditors();
    return verdict();
}
