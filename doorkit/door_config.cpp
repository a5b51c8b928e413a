#include "doorkit/door_config.h"

#include "doorkit/door_state.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_files.h"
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

static bool setDropFileType(Text type)
{
    if (textEquals(type, "LOCAL"))
        door.dropFileType = 1;
    else if (textEquals(type, "DOOR.SYS"))
        door.dropFileType = 2;
    else if (textEquals(type, "DORINFO.DEF"))
        door.dropFileType = 3;
    else
        return false;
    return true;
}

static bool setLockedRate(Text rate)
{
    for (const RateText& r : kLockedRates) {
        if (textEquals(rate, r.text)) {
            door.lockedBaud = r.rate;
            return true;
        }
    }
    return false;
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
    if (dosOpenText(f, textToCString(door.configFileName, name, sizeof name)) != 0) {
        consoleTextColor(12);
        fatalExit(quoted("HEY! Can't Load ", door.configFileName, ", which is the Config File!"));
    }
    Text line1 = readConfigLine(f);
    Text line2 = readConfigLine(f);
    Text line3 = readConfigLine(f);
    Text line4 = readConfigLine(f);

    door.bbsName = trim(line1);
    line2 = trim(line2);
    door.sysopFirstName = splitAt(' ', line2);
    door.sysopLastName = line2;
    line3 = upperCase(trim(line3));
    line4 = trim(line4);
    if (!setDropFileType(line3)) {
        dosCloseText(f);
        configError(quoted("The Drop file type you specified, ", line3, ", is not valid!"),
                    "Valid types are: LOCAL, DOOR.SYS and DORINFO.DEF.");
    }
    if (!setLockedRate(line4)) {
        dosCloseText(f);
        configError(quoted("BPS Rate in config file, ", door.configFileName, ", is not valid!"),
                    "Valid rates are: 2400, 4800, 9600, 19200, 38400, 57600, and 115200.");
    }
    int err = dosCloseText(f);
    if (err != 0)
        fileError(err, "close");
    readDoorSwitches();
}

static void applySwitch(Text param)
{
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
    for (int i = 1; i <= paramCount(); i++) {
        Text param = upperCase(textFrom(paramStr(i)));
        if (param.len >= 2 && param.s[0] == '/')
            applySwitch(param);
    }
}
