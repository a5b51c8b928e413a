// selvane.ini: the optional settings beside selvane.cfg.  Per slot, how the
// editor gets the caller's line and which callers may use it; and the
// message file that is removed when the caller abandons the message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "doorkit/text.h"
#include "picker/editor_list.h"
#include "platform/dos/dos_exec.h"

struct EditorSettings {
    ExecTerminal terminal;    // [editorN] terminal = auto | pty | line
    int16_t minimumSecurity;  // [editorN] minimum-security = N: the drop file's level at least
    bool needsAnsi;           // [editorN] needs-ansi = yes | no
};

struct SelvaneIni {
    EditorSettings slots[kEditorSlots];
    Text messageFile;         // [message] file = PATH, {node} not yet replaced; empty: none
    bool fromFile;            // the file was there (else all is the defaults)
};

extern SelvaneIni selvaneIni;  // the defaults until loadSelvaneIni has read the file

enum SelvaneIniVerdict : uint8_t {
    selvaneIniOk,          // read, or no file: the defaults
    selvaneIniBadSection,  // value: the section's name
    selvaneIniBadKey,      // value: the key
    selvaneIniBadValue,    // value: the value
    selvaneIniBadLine,     // no setting and no section: value the line
    selvaneIniLongLine,    // a line longer than the reader takes: value its start
    selvaneIniTooLarge,    // more than kSelvaneIniMax bytes; line 0
    selvaneIniUnreadable,  // there, but not a regular file that can be read: line 0, value the DOS error
};

struct SelvaneIniProblem {
    SelvaneIniVerdict verdict;
    int line;      // counted from 1; 0 for the file as a whole
    Text value;
};

constexpr size_t kSelvaneIniMax = 8192;

// --- the cores: they never end the run ---
void selvaneIniDefaults(SelvaneIni& out);
// The file's text: every setting into out, the first problem into problem.
SelvaneIniVerdict readSelvaneIniText(const char* text, size_t n, SelvaneIni& out, SelvaneIniProblem& problem);
// The file by name, read whole through the door's file services; a missing
// file gives the defaults.
SelvaneIniVerdict readSelvaneIniFile(const char* dosName, SelvaneIni& out, SelvaneIniProblem& problem);
// The one line a problem is reported in: the file, the line and the value.
Text selvaneIniProblemText(const char* dosName, const SelvaneIniProblem& problem);
// The name of selvane.ini beside the configuration file the door reads.
Text selvaneIniName();

// --- the door's use ---
// Reads selvane.ini beside the configuration file into selvaneIni; a bad file
// ends the run with exit code 1 before the caller's line is opened.
void loadSelvaneIni();
// The caller may use the slot (0-4): security level and ANSI as it asks.
bool slotUsable(int slot);
