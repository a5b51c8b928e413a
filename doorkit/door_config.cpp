#include "doorkit/door_config.h"

#include "doorkit/door_state.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/log.h"
#include "platform/runtime.h"

struct RateText {
    const char* text;
    int32_t rate;
};

static const RateText kLockedRates[] = {
    {"0", 0},         {"2400", 2400},   {"4800", 4800},   {"9600", 9600},
    {"19200", 19200}, {"38400", 38400}, {"57600", 57600}, {"115200", 115200},
};

static void fileError(int code, const char* what)
{
    char name[kTextMax + 1];
    (void)what;
    runtimeError(code, textToCString(door.configFileName, name, sizeof name));
}

static Text readConfigLine(DosTextFile& f)
{
    Text line;
    int err = dosReadLine(f, line.s, line.len);
    if (err != 0)
        fileError(err, "read");
    return line;
}

// The two content errors: local console only, not through fatalExit.
[[noreturn]] static void configError(Text first, const char* second)
{
    consoleTextColor(12);
    consoleWriteChar(7);
    consoleLocalLine(first.s, first.len);
    Text t = textFrom(second);
    consoleLocalLine(t.s, t.len);
    clockDelay(2000);
    halt(1);
}

static Text quoted(const char* before, Text inner, const char* after)
{
    Text t = textFrom(before);
    textAppendChar(t, '"');
    textAppend(t, inner);
    textAppendChar(t, '"');
    return textCat(t, after);
}

// Keywords of line 3, compared whole after trimming and upper-casing.
static uint8_t dropFileTypeOf(Text type)
{
    if (textEquals(type, "LOCAL"))
        return 1;
    if (textEquals(type, "DOOR.SYS"))
        return 2;
    if (textEquals(type, "DORINFO.DEF"))
        return 3;
    return 0;
}

static bool lockedRateOf(Text rate, int32_t& value)
{
    for (const RateText& r : kLockedRates) {
        if (textEquals(rate, r.text)) {
            value = r.rate;
            return true;
        }
    }
    return false;
}

DoorConfigVerdict readDoorConfigLines(Text line1, Text line2, Text line3, Text line4, DoorConfigLines& out)
{
    out.bbsName = trim(line1);
    line2 = trim(line2);
    out.sysopFirstName = splitAt(' ', line2);
    out.sysopLastName = line2;
    out.dropFileText = upperCase(trim(line3));
    out.dropFileType = 1;
    out.lockedBaud = 0;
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

void loadDoorConfig()
{
    door.sysopFirstName.len = 0;
    door.sysopLastName.len = 0;
    door.bbsName.len = 0;
    door.dropFileType = 1;
    door.lockedBaud = 0;

    char name[kTextMax + 1];
    DosTextFile f;
    int openErr = dosOpenText(f, textToCString(door.configFileName, name, sizeof name));
    if (openErr != 0) {
        logFileError("configuration file", name, openErr);
        consoleTextColor(12);
        fatalExit(quoted("HEY! Can't Load ", door.configFileName, ", which is the Config File!"));
    }
    Text line1 = readConfigLine(f);
    Text line2 = readConfigLine(f);
    Text line3 = readConfigLine(f);
    Text line4 = readConfigLine(f);

    DoorConfigLines lines;
    DoorConfigVerdict verdict = readDoorConfigLines(line1, line2, line3, line4, lines);
    door.bbsName = lines.bbsName;
    door.sysopFirstName = lines.sysopFirstName;
    door.sysopLastName = lines.sysopLastName;
    door.dropFileType = lines.dropFileType;
    door.lockedBaud = lines.lockedBaud;
    if (verdict == doorConfigBadType) {
        dosCloseText(f);
        configError(quoted("The Drop file type you specified, ", lines.dropFileText, ", is not valid!"),
                    "Valid types are: LOCAL, DOOR.SYS and DORINFO.DEF.");
    }
    if (verdict == doorConfigBadRate) {
        dosCloseText(f);
        configError(quoted("BPS Rate in config file, ", door.configFileName, ", is not valid!"),
                    "Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200.");
    }
    int err = dosCloseText(f);
    if (err != 0)
        fileError(err, "close");
    readDoorSwitches();
}

void readDoorSwitch(Text param)
{
    param = upperCase(param);
    if (param.len < 2 || param.s[0] != '/')
        return;
    char letter = param.s[1];
    Text value = textCopy(param, 3, kTextMax);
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
        door.dropFileType = 1;
        break;
    case 'N':
        door.nodeNumber = static_cast<uint8_t>(readNumber(value));
        break;
    default:
        break;
    }
}

void readDoorSwitches()
{
    door.dropFilePath.len = 0;
    for (int i = 1; i <= paramCount(); i++)
        readDoorSwitch(textFrom(paramStr(i)));
}
