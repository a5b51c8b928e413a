#include "doorkit/drop_files.h"

#include "doorkit/door_state.h"
#include "doorkit/output.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/log.h"
#include "platform/runtime.h"

// The drop file being read and its name, for the run-time error report of a
// read that fails once the file is open.
struct DropFile {
    DosTextFile file;
    char name[kTextMax + 1];
};

static DropFile drop;

// Opens dropFilePath + fileName; false when it cannot be opened.
static bool openDropFile(Text fileName)
{
    textToCString(textCat(door.dropFilePath, fileName), drop.name, sizeof drop.name);
    int err = dosOpenText(drop.file, drop.name);
    logDropFile(drop.name, err);
    return err == 0;
}

static Text readDropLine()
{
    Text line;
    int err = dosReadLine(drop.file, line.s, line.len);
    if (err != 0)
        runtimeError(err, drop.name);
    return line;
}

static void skipDropLines(int count)
{
    for (int i = 0; i < count; i++)
        readDropLine();
}

static void closeDropFile()
{
    int err = dosCloseText(drop.file);
    if (err != 0)
        runtimeError(err, drop.name);
}

// "First Last", or the first name alone when there is no last name.
static Text fullName(Text first, Text last)
{
    if (last.len == 0)
        return first;
    return textCat(textCat(first, " "), last);
}

// --- DOOR.SYS ---

// "COMn:" keeps n; a two-digit port (COM10:) keeps "1:", which is no number: local.
static void doorSysPort(Text line)
{
    textDelete(line, 1, 3);
    textDelete(line, 2, 1);
    door.comPort = static_cast<int16_t>(readNumber(line));
    door.localMode = door.comPort == 0;
}

// Every space is dropped: the first word is the first name, the rest joined is the last.
static void doorSysName(Text line)
{
    door.userFullName = line;
    door.userFirstName.len = 0;
    door.userLastName.len = 0;
    Text upper = upperCase(line);
    bool spacePassed = false;
    for (int i = 0; i < upper.len; i++) {
        if (upper.s[i] == ' ')
            spacePassed = true;
        else
            textAppendChar(spacePassed ? door.userLastName : door.userFirstName, upper.s[i]);
    }
}

static void doorSysMinutes(Text line)
{
    int32_t minutes = readNumber(line);
    door.minutesLeft = minutes > 999 ? 999 : static_cast<int16_t>(minutes);
}

static void doorSysGraphics(Text line)
{
    if (textEquals(line, "GR"))
        door.graphicsMode = 3;
    else if (textEquals(line, "RIP"))
        door.graphicsMode = 5;
    else
        door.graphicsMode = 1;
}

void loadDoorSys()
{
    if (!openDropFile(textFrom("DOOR.SYS")))
        fatalExit(textFrom("HEY! DOOR.SYS Can't be opened for input!"));
    doorSysPort(readDropLine());
    skipDropLines(3);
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
}

// --- DORINFO<n>.DEF ---

// Only the fourth character counts; a shorter line has none, which reads as no digit.
static void dorinfoPort(Text line)
{
    door.comPort = line.len >= 4 ? static_cast<int16_t>(readNumber(textChar(line.s[3]))) : 0;
    if (door.comPort == 0)
        door.localMode = true;
}

// "38400 BAUD,N,8,1": the rate is what stands before the character in front of BAUD.
static void dorinfoRate(Text line)
{
    line = upperCase(line);
    int at = textPos("BAUD", line);
    Text rate = textCopy(line, 1, at > 2 ? at - 2 : 0);
    if (rate.len > 0 && rate.s[0] == ' ')
        textDelete(rate, 1, 1);
    door.baudRate = static_cast<uint16_t>(readNumber(rate));
    if (door.baudRate == 0)
        door.localMode = true;
}

// One leading space goes (the number reader skips any others), then all trailing ones.
static int32_t dorinfoNumber(Text line)
{
    if (line.len > 0 && line.s[0] == ' ')
        textDelete(line, 1, 1);
    return readNumber(trimRight(line));
}

static void dorinfoGraphics(Text line)
{
    door.graphicsMode = static_cast<uint8_t>(dorinfoNumber(line));
    if (door.graphicsMode == 0)
        door.graphicsMode = 1;
    else if (door.graphicsMode == 1)
        door.graphicsMode = 3;
    else if (door.graphicsMode == 2)
        door.graphicsMode = 5;
}

static Text dorinfoFileName()
{
    return textCat(textCat(textFrom("DORINFO"), wordToText(door.nodeNumber)), ".DEF");
}

void loadDorinfo()
{
    Text fileName = dorinfoFileName();
    if (!openDropFile(fileName))
        fatalExit(textCat(textCat(textFrom("HEY! "), fileName), " Can't be opened for input!"));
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
    door.userFirstName = upperCase(door.userFirstName);
    door.userLastName = upperCase(door.userLastName);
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
    door.graphicsMode = 3;
    door.ansiEnabled = true;
    door.minutesLeft = 120;
    door.securityLevel = 255;
    showLogonPrompt();
    Text answer = readLogonAnswer();
    if (answer.len > 0) {
        door.sysopFirstName = splitAt(' ', answer);
        door.sysopLastName = answer;
    }
    door.userFirstName = upperCase(door.sysopFirstName);
    door.userLastName = upperCase(door.sysopLastName);
    door.userFullName = fullName(door.sysopFirstName, door.sysopLastName);
}

void loadDropFile()
{
    door.baudRate = 0;
    if (door.dropFileType == 1)
        localLogon();
    else if (door.dropFileType == 2)
        loadDoorSys();
    else if (door.dropFileType == 3)
        loadDorinfo();
    door.comPort = static_cast<int16_t>(door.comPort - 1);
    door.userFirstName = upperCase(door.userFirstName);
    door.userLastName = upperCase(door.userLastName);
    if (door.nodeNumber == 0)
        door.nodeNumber = 1;
}
