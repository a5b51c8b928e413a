// DoorState: everything the kit knows about the current run, in one record,
// and the four operations that frame a run.
#pragma once

#include <cstdint>

#include "doorkit/text.h"

using DoorProc = void (*)();

// What dropFileType holds: the drop file to read (configuration line 3, /L).
constexpr uint8_t kDropFileLocal = 1;      // LOCAL: no drop file, the local log-on
constexpr uint8_t kDropFileDoorSys = 2;    // DOOR.SYS
constexpr uint8_t kDropFileDorinfo = 3;    // DORINFO.DEF: DORINFO<node>.DEF
constexpr uint8_t kDropFileDoor32Sys = 4;  // DOOR32.SYS

// What graphicsMode holds, as the drop file gave it; a DORINFO.DEF may give
// another number, which is kept.  ANSI and every mode above it turn ANSI on.
constexpr uint8_t kGraphicsPlain = 1;  // plain text
constexpr uint8_t kGraphicsAnsi = 3;   // ANSI
constexpr uint8_t kGraphicsRip = 5;    // RIP

// The emulator's parsed numbers: a count followed by four values.
struct EmulatorNumbers {
    int16_t count;
    int16_t value[4];
};

struct DoorState {
    // First, what every spinner step reads or writes, so that an idle node's
    // wake-up touches one or two cache lines of the record, not six.
    // Marks in whole seconds on the monotonic clock (clockMonotonicSeconds):
    // a setting of the time of day, back or forward, neither costs nor gives
    // the caller time, and a session longer than half a day is as long as it is.
    int64_t lastActivity;       // input: the last activity mark
    int64_t startMoment;        // door_state: when the door started; the time limit counts from it
    int16_t comPort;            // drop_files: FOSSIL port, 0 is COM1, -1 none
    int16_t lineCounter;        // output: lines since the last clear or page
    int16_t minutesLeft;        // drop_files; door_state caps it
    int16_t inactivityMinutes;  // host program: idle limit in minutes (input)
    uint16_t startHour;         // door_state: time of day the door started (a record: nothing counts from it)
    uint16_t startMinute;
    uint16_t startSecond;
    bool localMode;             // drop_files: no remote caller
    bool ansiEnabled;           // door_state: colour and cursor sequences are on
    bool statusLineEnabled;     // host program: draw and refresh the status line
    bool statusRedraw;          // door_state sets, status_line clears: draw the whole line
    uint8_t statusForeground;   // host program: status line colours (status_line)
    uint8_t statusBackground;   // host program: the status line's background
    uint8_t minimumMinutes;     // door_state; host may change it (status_line)
    bool timeLimitEnabled;      // door_state; host may clear it
    bool desqviewPresent;       // door_state (probes): releaseTimeSlice uses DESQview's pause
    bool timeSliceAvailable;    // door_state (probes): releaseTimeSlice uses the idle call
    bool emulatorEscape;        // ansi_emulation: inside an ESC sequence
    bool emulatorCsi;           // ansi_emulation: inside an ESC [ sequence
    // The rest, in the order the kit has always listed it.
    Text configFileName;        // host program: the configuration file (door_config, editor_list)
    Text outOfTimeText;         // host program: custom out-of-time message (status_line)
    uint8_t nodeNumber;         // door_config (/N), drop_files (local log-on), door_state
    Text pausePromptText;       // host program: custom paging prompt (output)
    bool pauseEnabled;          // host program: paging prompt after a screenful (output)
    uint8_t currentForeground;  // output: last foreground set
    uint8_t currentBackground;  // output: last background set
    Text userFullName;          // drop_files: the caller's name as the drop file spells it
    Text userFirstName;         // drop_files; door_state makes it upper case
    Text userLastName;          // drop_files; door_state makes it lower case
    Text userLocation;          // drop_files
    Text userPhone;             // drop_files
    Text sysopFirstName;        // door_config; local log-on replaces it
    Text sysopLastName;
    Text bbsName;               // door_config
    uint16_t maxMinutes;        // door_state: cap on minutesLeft
    int16_t securityLevel;      // drop_files
    uint16_t baudRate;          // door_config (/B), drop_files: the rate fossilInit opens at
    bool remoteKeySeen;         // input: the last key came from the caller (chat colours by it)
    DoorProc chatHook;          // host program: replaces the built-in chat
    DoorProc configLinesHook;   // host program: reads its lines after line 4 (readConfigLine) while the file is open
    DoorProc startedHook;       // host program: runs last in doorStart, the run set up (the sysop's seat opens there)
    Text dropFilePath;          // door_config (/D): ends with a backslash when not empty
    bool chatExitRequested;     // input: Alt-C pressed inside the chat; chat clears it
    DoorProc prevExitHandler;   // door_state: the handler registered before doorStart's
    bool inChat;                // input: a chat is running
    bool carrierLost;           // input: the run ended because the caller hung up
    uint8_t graphicsMode;       // drop_files: kGraphicsPlain, kGraphicsAnsi, kGraphicsRip
    uint8_t dropFileType;       // door_config: kDropFileLocal, kDropFileDoorSys, kDropFileDorinfo, kDropFileDoor32Sys
    int32_t lockedBaud;         // door_config: line 4, validated and stored only
    char pendingKey;            // input: scan code held for the next getKey
    bool pendingKeyValid;
    bool nodeSwitchGiven;       // door_config (/N): the drop file's node does not count
    bool handleSwitchGiven;     // door_config (/H): the caller's descriptor came on the command line
    int32_t handleSwitch;       // door_config (/H): that descriptor (-1: the caller on stdio)
    uint16_t socketPort;        // door_config (/S): the host listens on 127.0.0.1 here for its door; 0 none
    int32_t hostCommType;       // drop_files: DOOR32.SYS line 1 (0 stdio, 1 serial, 2 telnet)
    int32_t hostHandle;         // drop_files: DOOR32.SYS line 2, or /H in its place
    // ansi_emulation's state (its two sequence flags are at the front, with the step's)
    Text emulatorParams;
    bool emulatorBold;
    EmulatorNumbers emulatorNumbers;
    uint8_t emulatorSavedX;
    uint8_t emulatorSavedY;
    uint8_t emulatorForeground;
    uint8_t emulatorBackground;
    uint8_t emulatorSavedAttr;
};

// The one record; zero before initDoorKit.
extern DoorState door;

// --- a run, in call order ---
void initDoorKit();        // program start-up: defaults and the multitasker probes
void doorStart();          // opens the door; returns only when it is open
void doorExitHandler();    // registered by doorStart on the exit chain
[[noreturn]] void fatalExit(const Text& message);  // local message, two-tone beep, 1 s, exit 1
