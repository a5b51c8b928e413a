#include "doorkit/door_config.h"

#include <cstring>

#include "doorkit/door_state.h"
#include "doorkit/node_number.h"
#include "platform/dos/clock.h"
#include "platform/screen/console.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/idle_memory.h"
#include "platform/dos/log.h"
#include "platform/dos/runtime.h"

struct RateText {
    const char* text;
    int32_t rate;
};

static const RateText kLockedRates[] = {
    {"0", 0},         {"2400", 2400},   {"4800", 4800},   {"9600", 9600},
    {"19200", 19200}, {"38400", 38400}, {"57600", 57600}, {"115200", 115200},
};

static void fileError(int code)
{
    char name[kTextMax + 1];
    runtimeError(code, textToCString(door.configFileName, name, sizeof name));
}

// The configuration file, open from the first line read to the close: the
// host's own lines are read from it too, so the file is read once.  Only
// start-up reads it, so its buffer is not kept once the door waits.
static StartupPages<DosTextFile> g_configFilePages IDLE_COLD;

static DosTextFile& configFile()
{
    return startupPages(g_configFilePages);
}

// The first read (or the close) that failed; the rest then read as empty lines.
// Not IDLE_COLD: every start-up writes it, and a cold page would stay resident
// for its four bytes.
static int g_configReadError;

static void keepReadError(int err)
{
    if (err != 0 && g_configReadError == 0)
        g_configReadError = err;
}

Text readConfigLine()
{
    Text line;
    int err = dosReadLine(configFile(), line.s, line.len);
    keepReadError(err);
    if (err != 0)
        line.len = 0;
    return line;
}

// The two content errors: local console only, not through fatalExit.
[[noreturn]] static void configError(const Text& first, const char* second)
{
    consoleTextColor(12);
    consoleWriteChar(7);
    consoleEndLine(first.s, first.len);
    Text t = textFrom(second);
    consoleEndLine(t.s, t.len);
    clockPause(2000);
    halt(1);
}

// /L anywhere on the command line: the run is a local log-on, read or not.
static bool localSwitchGiven()
{
    for (int i = 1; i <= paramCount(); i++) {
        Text upper = upperCase(textFrom(paramStr(i)));
        if (upper.len >= 2 && upper.s[0] == '/' && upper.s[1] == 'L')
            return true;
    }
    return false;
}

// A configuration error ends the run before its link is known.  A run that
// /L or line 3 makes local has nobody on stdio, so the sysop at that terminal
// is told there as well.
static void sayLocalRun(bool lineThreeLocal)
{
    if (lineThreeLocal || localSwitchGiven())
        consoleLocalRunEnds();
}

static Text quoted(const char* before, const Text& inner, const char* after)
{
    Text t = textFrom(before);
    textAppendChar(t, '"');
    textAppend(t, inner);
    textAppendChar(t, '"');
    return textCat(t, after);
}

// Keywords of line 3, compared whole after trimming and upper-casing; 0 for
// none of them.
static uint8_t dropFileTypeOf(const Text& type)
{
    if (textEquals(type, "LOCAL"))
        return kDropFileLocal;
    if (textEquals(type, "DOOR.SYS"))
        return kDropFileDoorSys;
    if (textEquals(type, "DORINFO.DEF"))
        return kDropFileDorinfo;
    if (textEquals(type, "DOOR32.SYS"))
        return kDropFileDoor32Sys;
    return 0;
}

static bool lockedRateOf(const Text& rate, int32_t& value)
{
    for (const RateText& r : kLockedRates) {
        if (textEquals(rate, r.text)) {
            value = r.rate;
            return true;
        }
    }
    return false;
}

DoorConfigVerdict readDoorConfigLines(const Text& line1, const Text& line2, const Text& line3, const Text& line4,
                                      DoorConfigLines& out)
{
    out.bbsName = trim(line1);
    Text sysop = trim(line2);
    out.sysopFirstName = splitAt(' ', sysop);
    out.sysopLastName = sysop;
    out.dropFileText = upperCase(trim(line3));
    out.dropFileType = kDropFileLocal;
    out.lockedBaud = 0;
    out.rateText = trim(line4);
    int32_t anyRate = 0;
    out.rateValid = lockedRateOf(out.rateText, anyRate);
    uint8_t type = dropFileTypeOf(out.dropFileText);
    if (type == 0)
        return doorConfigBadType;  // tested before the rate: a file wrong in both reports the type
    out.dropFileType = type;
    int32_t rate = 0;
    if (!lockedRateOf(trim(line4), rate))
        return doorConfigBadRate;
    out.lockedBaud = rate;
    return doorConfigOk;
}

DoorConfigVerdict readDoorConfig(DoorConfigLines& lines, int& error, bool everyLine)
{
    door.sysopFirstName.len = 0;
    door.sysopLastName.len = 0;
    door.bbsName.len = 0;
    door.dropFileType = kDropFileLocal;
    door.lockedBaud = 0;
    error = 0;

    char name[kTextMax + 1];
    int openErr = dosOpenText(configFile(), textToCString(door.configFileName, name, sizeof name));
    if (openErr != 0) {
        error = openErr;
        return doorConfigNotOpened;
    }
    g_configReadError = 0;
    Text line1 = readConfigLine();
    Text line2 = readConfigLine();
    Text line3 = readConfigLine();
    Text line4 = readConfigLine();

    DoorConfigVerdict verdict = readDoorConfigLines(line1, line2, line3, line4, lines);
    door.bbsName = lines.bbsName;
    door.sysopFirstName = lines.sysopFirstName;
    door.sysopLastName = lines.sysopLastName;
    door.dropFileType = lines.dropFileType;
    door.lockedBaud = lines.lockedBaud;
    if ((verdict == doorConfigOk || everyLine) && door.configLinesHook != nullptr)
        door.configLinesHook();  // for a start only after lines 1-4 passed: a bad file never reaches the host's lines
    keepReadError(dosCloseText(configFile()));
    if (g_configReadError != 0) {
        error = g_configReadError;
        return doorConfigReadFailed;
    }
    return verdict;
}

void loadDoorConfig()
{
    DoorConfigLines lines;
    int error = 0;
    DoorConfigVerdict verdict = readDoorConfig(lines, error, false);
    if (verdict != doorConfigOk)
        sayLocalRun(verdict != doorConfigNotOpened && verdict != doorConfigBadType &&
                    lines.dropFileType == kDropFileLocal);
    if (verdict == doorConfigNotOpened) {
        char name[kTextMax + 1];
        logFileError("configuration file", textToCString(door.configFileName, name, sizeof name), error);
        consoleTextColor(12);
        fatalExit(quoted("HEY! Can't Load ", door.configFileName, ", which is the Config File!"));
    }
    if (verdict == doorConfigReadFailed)
        fileError(error);
    if (verdict == doorConfigBadType)
        configError(quoted("The Drop file type you specified, ", lines.dropFileText, ", is not valid!"),
                    "Valid types are: LOCAL, DOOR.SYS, DOOR32.SYS and DORINFO.DEF.");
    if (verdict == doorConfigBadRate)
        configError(quoted("BPS Rate in config file, ", door.configFileName, ", is not valid!"),
                    "Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200.");
    readDoorSwitches();
}

// A TCP port, 1 to 65535; anything else names none (0).
static uint16_t socketPortOf(const Text& value)
{
    int32_t port = readNumber(value);
    return port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

// nodeSwitch gets the last /N as given, refused once every switch is read when
// it names no node: start-up's own, on its stack, so no page stays resident for it.
static void readSwitch(const Text& param, Text& nodeSwitch)
{
    Text upper = upperCase(param);
    if (upper.len < 2 || upper.s[0] != '/')
        return;
    char letter = upper.s[1];
    Text value = textCopy(upper, 3, kTextMax);
    switch (letter) {
    case 'B':
        door.baudRate = static_cast<uint16_t>(readNumber(value));
        break;
    case 'D':
        door.dropFilePath = value;
        if (value.len == 0 || value.s[value.len - 1] != '\\')
            textAppendChar(door.dropFilePath, '\\');
        break;
    case 'L':
        door.dropFileType = kDropFileLocal;
        break;
    case 'N':
        nodeSwitch = value;
        if (readNodeText(value, true, door.nodeNumber) != nodeNamed)
            door.nodeNumber = 0;
        door.nodeSwitchGiven = true;
        break;
    case 'H':
        door.handleSwitchGiven = readNumberText(value, door.handleSwitch);
        break;
    case 'S':
        door.socketPort = socketPortOf(value);
        break;
    default:
        break;
    }
}

void readDoorSwitch(const Text& param)
{
    Text nodeSwitch{};
    readSwitch(param, nodeSwitch);
}

bool readDoorSwitchValues(Text& refusedNode)
{
    door.dropFilePath.len = 0;
    door.nodeSwitchGiven = false;
    door.handleSwitchGiven = false;
    door.handleSwitch = 0;
    door.socketPort = 0;
    Text nodeSwitch{};
    for (int i = 1; i <= paramCount(); i++)
        readSwitch(textFrom(paramStr(i)), nodeSwitch);
    uint8_t node;
    refusedNode = nodeSwitch;
    return !(door.nodeSwitchGiven && readNodeText(nodeSwitch, true, node) == nodeRefused);
}

// What a switch with nothing after its letter comes to.
static const char* emptySwitchMeans(char letter)
{
    switch (letter) {
    case 'B': return "no rate (the drop file's rate is used)";
    case 'D': return "the drop file is looked for in the root folder";
    case 'N': return "no node";
    case 'H': return "no handle";
    case 'S': return "no socket port";
    default: return nullptr;
    }
}

// The parameters the reader passes over, or takes as empty, each named in
// the log as the sysop wrote it.
static void logOddParameter(const char* param)
{
    Text upper = upperCase(textFrom(param));
    if (upper.len < 2 || upper.s[0] != '/') {
        logEvent("command line: \"%s\" is not a switch (a switch is / and a letter); ignored", param);
        return;
    }
    char letter = upper.s[1];
    if (std::strchr("BDLNHS", letter) == nullptr) {
        logEvent("command line: \"%s\": no such switch (/B, /D, /L, /N, /H, /S); ignored", param);
        return;
    }
    const char* empty = emptySwitchMeans(letter);
    if (upper.len == 2 && empty != nullptr)
        logEvent("command line: \"%s\" has no value: %s", param, empty);
    else if (letter == 'D')  // the door builds the folder's name in capitals: both forms, for the sysop
        logEvent("command line: \"%s\": the drop file's folder, looked for as %.*s%s", param, upper.len - 2,
                 upper.s + 2, upper.s[upper.len - 1] == '\\' ? "" : "\\");
}

void readDoorSwitches()
{
    for (int i = 1; i <= paramCount(); i++)
        logOddParameter(paramStr(i));
    Text refused;
    if (!readDoorSwitchValues(refused))
        refuseNode(refused, "/N");
}
