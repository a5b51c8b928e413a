#include "doorkit/drop_files.h"

#include "doorkit/door_state.h"
#include "doorkit/node_number.h"
#include "doorkit/output.h"
#include "platform/screen/console.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/idle_memory.h"
#include "platform/fossil/fossil_driver.h"
#include "platform/dos/log.h"
#include "platform/dos/runtime.h"

// The drop file being read and its name, and the first read that failed once
// it was open (the rest then read as empty lines): the reading's verdict.
struct DropFile {
    DosTextFile file;
    char name[kTextMax + 1];
    int readError;
    Text refusedNode;          // a node line the kit cannot hold, and where it was
    const char* refusedWhere;  // nullptr while none was refused
};

// Read only while the door starts: not kept once it waits.
static StartupPages<DropFile> g_dropPages IDLE_COLD;

static DropFile& dropFile()
{
    return startupPages(g_dropPages);
}

// /D may name the drop file itself: hosts that write dorinfo1.def for every
// node, each in the node's own folder.  Only an existing regular file counts,
// so a folder (or a device) is still a folder.
static bool slashDNamesAFile(char* name, size_t cap)
{
    Text path = door.dropFilePath;
    if (path.len < 2)
        return false;  // no /D, or the root folder
    path.len--;        // the backslash the switch reader added
    textToCString(path, name, cap);
    return dosIsRegularFile(name);
}

// Opens the file /D names, else dropFilePath + fileName; false when it cannot be opened.
static bool openDropFile(const Text& fileName)
{
    DropFile& drop = dropFile();
    if (!slashDNamesAFile(drop.name, sizeof drop.name))
        textToCString(textCat(door.dropFilePath, fileName), drop.name, sizeof drop.name);
    int err = dosOpenText(drop.file, drop.name);
    logDropFile(drop.name, err);
    drop.readError = 0;
    drop.refusedWhere = nullptr;
    return err == 0;
}

static void keepReadError(int err)
{
    DropFile& drop = dropFile();
    if (err != 0 && drop.readError == 0)
        drop.readError = err;
}

static Text readDropLine()
{
    DropFile& drop = dropFile();
    Text line;
    int err = dosReadLine(drop.file, line.s, line.len);
    keepReadError(err);
    if (err != 0)
        line.len = 0;
    return line;
}

static void skipDropLines(int count)
{
    for (int i = 0; i < count; i++)
        readDropLine();
}

static void closeDropFile()
{
    keepReadError(dosCloseText(dropFile().file));
}

// "First Last", or the first name alone when there is no last name.
static Text fullName(const Text& first, const Text& last)
{
    if (last.len == 0)
        return first;
    return textCat(textCat(first, " "), last);
}

// The node a drop file names, unless /N named one.  An empty line or 0
// names none; a number the kit cannot hold ends the run rather than have the
// caller edit another node's message.
static void dropFileNode(const Text& line, const char* where)
{
    if (door.nodeSwitchGiven)
        return;
    DropFile& drop = dropFile();
    if (readNodeText(line, false, door.nodeNumber) == nodeRefused && drop.refusedWhere == nullptr) {
        drop.refusedNode = line;
        drop.refusedWhere = where;
    }
}

// --- DOOR.SYS ---

// "COMn:" keeps n; a two-digit port (COM10:) keeps "1:", which is no number: local.
static void doorSysPort(const Text& line)
{
    Text port = line;
    textDelete(port, 1, 3);
    textDelete(port, 2, 1);
    door.comPort = static_cast<int16_t>(readNumber(port));
    door.localMode = door.comPort == 0;
}

// Every space is dropped: the first word is the first name, the rest joined is the last.
static void doorSysName(const Text& line)
{
    door.userFullName = line;
    door.userFirstName.len = 0;
    door.userLastName.len = 0;
    bool spacePassed = false;
    for (int i = 0; i < line.len; i++) {
        if (line.s[i] == ' ')
            spacePassed = true;
        else
            textAppendChar(spacePassed ? door.userLastName : door.userFirstName, line.s[i]);
    }
}

static void doorSysMinutes(const Text& line)
{
    int32_t minutes = readNumber(line);
    door.minutesLeft = minutes > 999 ? 999 : static_cast<int16_t>(minutes);
}

static void doorSysGraphics(const Text& line)
{
    if (textEquals(line, "GR"))
        door.graphicsMode = kGraphicsAnsi;
    else if (textEquals(line, "RIP"))
        door.graphicsMode = kGraphicsRip;
    else
        door.graphicsMode = kGraphicsPlain;
}

bool loadDoorSys()
{
    if (!openDropFile(textFrom("DOOR.SYS")))
        return false;
    doorSysPort(readDropLine());
    skipDropLines(2);
    dropFileNode(readDropLine(), "DOOR.SYS line 4");
    door.baudRate = static_cast<uint16_t>(readNumber(readDropLine()));
    skipDropLines(4);
    doorSysName(readDropLine());
    door.userLocation = readDropLine();
    door.userPhone = readDropLine();
    skipDropLines(2);
    door.securityLevel = static_cast<int16_t>(readNumber(readDropLine()));
    skipDropLines(3);
    doorSysMinutes(readDropLine());
    doorSysGraphics(readDropLine());
    closeDropFile();
    return true;
}

// --- DOOR32.SYS ---

// 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 all: everything past plain text gets ANSI.
static void door32Graphics(const Text& line)
{
    door.graphicsMode = readNumber(line) >= 1 ? kGraphicsAnsi : kGraphicsPlain;
}

// On Linux comm type 0 is the caller on stdio, not a local run: the run is
// remote on COM1 whatever the comm type, and the driver learns the link from
// the comm type and the handle (/H in place of line 2).
bool loadDoor32Sys()
{
    if (!openDropFile(textFrom("DOOR32.SYS")))
        return false;
    door.hostCommType = readNumber(readDropLine());
    int32_t handle = readNumber(readDropLine());
    door.hostHandle = door.handleSwitchGiven ? door.handleSwitch : handle;
    door.baudRate = static_cast<uint16_t>(readNumber(readDropLine()));
    skipDropLines(2);  // the BBS's name and version, the caller's record number
    Text realName = readDropLine();
    Text alias = readDropLine();
    doorSysName(realName.len > 0 ? realName : alias);
    door.securityLevel = static_cast<int16_t>(readNumber(readDropLine()));
    doorSysMinutes(readDropLine());
    door32Graphics(readDropLine());
    dropFileNode(readDropLine(), "DOOR32.SYS line 11");
    closeDropFile();
    door.comPort = 1;
    door.localMode = false;
    return true;
}

// --- DORINFO<n>.DEF ---

// Only the fourth character counts; a shorter line has none, which reads as no digit.
static void dorinfoPort(const Text& line)
{
    door.comPort = line.len >= 4 ? static_cast<int16_t>(readNumber(textChar(line.s[3]))) : 0;
    if (door.comPort == 0)
        door.localMode = true;
}

// A rate written alone ("57600", as some hosts write it): plain decimal
// digits, spaces before them; 0 when the line is anything else ("$E100" and
// "+2400" are numbers to the reader, but no host writes a rate so).
static int32_t bareRate(const Text& line)
{
    Text t = trimLeft(line);
    if (t.len == 0)
        return 0;
    for (int i = 0; i < t.len; i++)
        if (t.s[i] < '0' || t.s[i] > '9')
            return 0;
    return readNumber(t);
}

// "38400 BAUD,N,8,1": the rate is what stands before the character in front
// of BAUD.  A rate alone, read as no rate, made a remote caller the sysop at
// the local screen, so it is the rate of a remote caller.  Either way the
// rate is kept in 16 bits, and a rate that is 0 there (65536 too) is a local
// run; anything else without BAUD is local.
static void dorinfoRate(const Text& line)
{
    Text upper = upperCase(line);
    int at = textPos("BAUD", upper);
    if (at == 0) {
        door.baudRate = static_cast<uint16_t>(bareRate(upper));
    } else {
        Text rate = textCopy(upper, 1, at > 2 ? at - 2 : 0);
        if (rate.len > 0 && rate.s[0] == ' ')
            textDelete(rate, 1, 1);
        door.baudRate = static_cast<uint16_t>(readNumber(rate));
    }
    if (door.baudRate == 0)
        door.localMode = true;
}

// One leading space goes (the number reader skips any others), then all trailing ones.
static int32_t dorinfoNumber(const Text& line)
{
    int skip = line.len > 0 && line.s[0] == ' ' ? 1 : 0;
    return readNumber(trimRight(textCopy(line, 1 + skip, kTextMax)));
}

// 0 plain, 1 ANSI, 2 RIP; any other number is kept as it is.
static void dorinfoGraphics(const Text& line)
{
    door.graphicsMode = static_cast<uint8_t>(dorinfoNumber(line));
    if (door.graphicsMode == 0)
        door.graphicsMode = kGraphicsPlain;
    else if (door.graphicsMode == 1)
        door.graphicsMode = kGraphicsAnsi;
    else if (door.graphicsMode == 2)
        door.graphicsMode = kGraphicsRip;
}

static Text dorinfoFileName()
{
    return textCat(textCat(textFrom("DORINFO"), wordToText(door.nodeNumber)), ".DEF");
}

// The older one-character name of nodes 10 and up: 0 for node 10, then A for
// 11, B for 12 and so on (found in either case).  Nodes past Z have none.
static bool openOneCharDorinfo()
{
    uint8_t node = door.nodeNumber;
    if (node < 10 || node > 10 + 26)
        return false;
    char c = node == 10 ? '0' : static_cast<char>('A' + (node - 11));
    return openDropFile(textCat(textCat(textFrom("DORINFO"), textChar(c)), ".DEF"));
}

bool loadDorinfo()
{
    if (!openDropFile(dorinfoFileName()) && !openOneCharDorinfo())
        return false;
    door.localMode = false;
    skipDropLines(3);
    dorinfoPort(readDropLine());
    dorinfoRate(readDropLine());
    skipDropLines(1);
    door.userFirstName = readDropLine();
    door.userLastName = readDropLine();
    door.userLocation = readDropLine();
    dorinfoGraphics(readDropLine());
    door.securityLevel = static_cast<int16_t>(dorinfoNumber(readDropLine()));
    door.minutesLeft = static_cast<int16_t>(dorinfoNumber(readDropLine()));
    closeDropFile();
    door.userFullName = fullName(door.userFirstName, door.userLastName);
    return true;
}

// --- local log-on ---

static void showLogonPrompt()
{
    consoleWriteLine("", 0);
    writePipedLine(textFrom("|09Running door locally|11...."));
    writePiped(textCat(textFrom("|11Enter your name |03[|05hit enter for "), door.sysopFirstName));
    if (door.sysopLastName.len > 0)
        writePipedLine(textCat(textCat(textFrom(" "), door.sysopLastName), "|03]"));
    else
        writePipedLine(textFrom("|03]"));
    writePiped(textFrom("|15>|07 "));
}

// One line from the local keyboard; at most 255 characters of it count.
static Text readLogonAnswer()
{
    Text answer;
    answer.len = static_cast<uint8_t>(consoleReadLine(answer.s, kTextMax));
    return trim(answer);
}

void localLogon()
{
    int16_t node = static_cast<int16_t>(readNumber(textFrom(paramStr(1))));
    if (node > 0)
        door.nodeNumber = static_cast<uint8_t>(node);
    door.localMode = true;
    door.graphicsMode = kGraphicsAnsi;
    door.ansiEnabled = true;
    door.minutesLeft = 120;
    door.securityLevel = 255;
    showLogonPrompt();
    Text answer = readLogonAnswer();
    if (answer.len > 0) {
        door.sysopFirstName = splitAt(' ', answer);
        door.sysopLastName = answer;
    }
    door.userFirstName = door.sysopFirstName;
    door.userLastName = door.sysopLastName;
    door.userFullName = fullName(door.sysopFirstName, door.sysopLastName);
}

// --- the caller's link as the host names it ---

// The link's kind ("fd:", "tcp:127.0.0.1:") and a number 0 or above in decimal.
static Text numberedLink(const char* kind, int32_t n)
{
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    Text link = textFrom(kind);
    while (count > 0)
        textAppendChar(link, digits[--count]);
    return link;
}

static void hostLink(uint16_t dx, const Text& link)
{
    char text[kTextMax + 1];
    fossilDriverHostLink(dx, textToCString(link, text, sizeof text));
}

// Kept by the driver until the port is opened.  /S (a host that listens for
// its door) wins; DOOR32.SYS always names the link; with the other drop
// files only /H does (-1 there means stdio, the default).
static void handOverHostLink()
{
    if (door.localMode)
        return;
    uint16_t dx = static_cast<uint16_t>(door.comPort);
    if (door.socketPort != 0)
        hostLink(dx, numberedLink("tcp:127.0.0.1:", door.socketPort));
    else if (door.dropFileType == kDropFileDoor32Sys)
        fossilDriverHostHandle(dx, door.hostCommType, door.hostHandle, door.handleSwitchGiven);
    else if (door.handleSwitchGiven)
        fossilDriverHostHandle(dx, kNoCommType, door.handleSwitch, true);
}

// The file a drop-file kind is looked for under, as its "HEY!" message names
// it: DORINFO with the node's number, the file's name without its folder.
Text dropFileName(uint8_t kind)
{
    if (kind == kDropFileDorinfo)
        return dorinfoFileName();
    return textFrom(kind == kDropFileDoor32Sys ? "DOOR32.SYS" : "DOOR.SYS");
}

static bool readByKind()
{
    if (door.dropFileType == kDropFileDoorSys)
        return loadDoorSys();
    if (door.dropFileType == kDropFileDorinfo)
        return loadDorinfo();
    if (door.dropFileType == kDropFileDoor32Sys)
        return loadDoor32Sys();
    localLogon();
    return true;
}

DropFileVerdict readDropFile(DropFileReading& out)
{
    DropFile& drop = dropFile();
    out.error = 0;
    out.refusedWhere = nullptr;
    out.fileName = dropFileName(door.dropFileType);
    door.baudRate = 0;
    bool opened = readByKind();
    textToCString(textFrom(door.dropFileType == kDropFileLocal ? "" : drop.name), out.path, sizeof out.path);
    if (!opened)
        return dropFileNotOpened;
    if (door.dropFileType != kDropFileLocal && drop.readError != 0) {
        out.error = drop.readError;
        return dropFileReadFailed;
    }
    if (door.dropFileType != kDropFileLocal && drop.refusedWhere != nullptr) {
        out.refusedNode = drop.refusedNode;
        out.refusedWhere = drop.refusedWhere;
        return dropFileNodeRefused;
    }
    door.comPort = static_cast<int16_t>(door.comPort - 1);
    handOverHostLink();
    // The one place the caller's first and last names are made upper case,
    // whichever drop file (or the local log-on) gave them.
    door.userFirstName = upperCase(door.userFirstName);
    door.userLastName = upperCase(door.userLastName);
    if (door.nodeNumber == 0)
        door.nodeNumber = 1;
    return dropFileRead;
}

void loadDropFile()
{
    DropFileReading reading;
    DropFileVerdict verdict = readDropFile(reading);
    if (verdict == dropFileNotOpened)
        fatalExit(textCat(textCat(textFrom("HEY! "), reading.fileName), " Can't be opened for input!"));
    if (verdict == dropFileReadFailed)
        runtimeError(reading.error, reading.path);
    if (verdict == dropFileNodeRefused)
        refuseNode(reading.refusedNode, reading.refusedWhere);
}
