#include "picker/editor_settings.h"

#include <ini.h>

#include "doorkit/door_state.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/idle_memory.h"
#include "platform/dos/log.h"

SelvaneIni selvaneIni;

void selvaneIniDefaults(SelvaneIni& out)
{
    for (EditorSettings& e : out.slots)
        e = {execTerminalAuto, 0, false};
    out.messageFile.len = 0;
    out.fromFile = false;
}

// --- one parse: the lines handed to the library, and what it hands back ---

struct IniParse {
    const char* text;
    size_t n, pos;
    int line;           // the line last handed to the library
    int section;        // 0-4 an editor slot, kMessageSection, or kNoSection
    SelvaneIni* out;
    SelvaneIniProblem* problem;
};

constexpr int kNoSection = -1;
constexpr int kMessageSection = kEditorSlots;

static void noteProblem(IniParse& p, SelvaneIniVerdict verdict, const char* value, size_t n)
{
    if (p.problem->verdict != selvaneIniOk)
        return;  // the first one is the one reported
    p.problem->verdict = verdict;
    p.problem->line = p.line;
    p.problem->value = textFrom(value, n);
}

static void noteProblem(IniParse& p, SelvaneIniVerdict verdict, const char* value)
{
    size_t n = 0;
    while (value[n] != '\0')
        n++;
    noteProblem(p, verdict, value, n);
}

static bool sameWord(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; a++, b++)
        if (lowerChar(*a) != lowerChar(*b))
            return false;
    return *a == *b;
}

// [editor1] to [editor5] and [message]; any other name is kNoSection.
static int sectionOf(const char* name, size_t n)
{
    char word[16];
    if (n >= sizeof word)
        return kNoSection;
    for (size_t i = 0; i < n; i++)
        word[i] = name[i];
    word[n] = '\0';
    if (sameWord(word, "message"))
        return kMessageSection;
    for (int slot = 0; slot < kEditorSlots; slot++) {
        char editor[] = "editor#";
        editor[6] = static_cast<char>('1' + slot);
        if (sameWord(word, editor))
            return slot;
    }
    return kNoSection;
}

static bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The library reports a section only with the settings in it, so the reader
// looks at each section line itself: an unknown one is an error even when
// it is empty, and the settings after it name the section they are in.
static void lookAtSectionLine(IniParse& p, const char* s, size_t n)
{
    size_t a = 0;
    if (p.line == 1 && n >= 3 && s[0] == '\xEF' && s[1] == '\xBB' && s[2] == '\xBF')
        a = 3;  // a UTF-8 byte-order mark, which the library skips too
    while (a < n && blank(s[a]))
        a++;
    if (a == n || s[a] != '[')
        return;
    size_t b = a + 1;
    while (b < n && s[b] != ']')
        b++;
    if (b == n)
        return;  // no closing bracket: the library reports the line
    size_t from = a + 1, to = b;
    while (from < to && blank(s[from]))
        from++;
    while (to > from && blank(s[to - 1]))
        to--;
    p.section = sectionOf(s + from, to - from);
    if (p.section == kNoSection)
        noteProblem(p, selvaneIniBadSection, s + from, to - from);
}

// fgets for the library, over the file's bytes: one whole line at a time.  A
// line the library's buffer cannot hold whole, or a NUL inside a line (the
// library would read the line as ending there), ends the parse as a problem.
static char* nextIniLine(char* str, int num, void* stream)
{
    IniParse& p = *static_cast<IniParse*>(stream);
    if (p.pos >= p.n || p.problem->verdict == selvaneIniLongLine || p.problem->verdict == selvaneIniBadLine)
        return nullptr;
    size_t end = p.pos;
    while (end < p.n && p.text[end] != '\n')
        end++;
    size_t len = end - p.pos + (end < p.n ? 1 : 0);
    p.line++;
    const char* s = p.text + p.pos;
    p.pos += len;
    if (num < 2 || len > static_cast<size_t>(num - 1)) {
        noteProblem(p, selvaneIniLongLine, s, 40);
        return nullptr;
    }
    for (size_t i = 0; i < len; i++) {
        if (s[i] == '\0') {
            noteProblem(p, selvaneIniBadLine, s, i);
            return nullptr;
        }
        str[i] = s[i];
    }
    str[len] = '\0';
    lookAtSectionLine(p, s, len);
    return str;
}

// --- the settings ---

static bool yesNo(const char* value, bool& out)
{
    if (sameWord(value, "yes") || sameWord(value, "no")) {
        out = sameWord(value, "yes");
        return true;
    }
    return false;
}

static bool terminalOf(const char* value, ExecTerminal& out)
{
    if (sameWord(value, "auto"))
        out = execTerminalAuto;
    else if (sameWord(value, "pty"))
        out = execTerminalPty;
    else if (sameWord(value, "line"))
        out = execTerminalLine;
    else
        return false;
    return true;
}

// A security level as drop files give it: 0 to 32767, decimal digits only.
static bool levelOf(const char* value, int16_t& out)
{
    int32_t v = 0;
    if (*value == '\0')
        return false;
    for (const char* c = value; *c != '\0'; c++) {
        if (*c < '0' || *c > '9')
            return false;
        v = v * 10 + (*c - '0');
        if (v > 32767)
            return false;
    }
    out = static_cast<int16_t>(v);
    return true;
}

static bool editorSetting(EditorSettings& e, const char* key, const char* value, IniParse& p)
{
    bool known = true, good = true;
    if (sameWord(key, "terminal"))
        good = terminalOf(value, e.terminal);
    else if (sameWord(key, "minimum-security"))
        good = levelOf(value, e.minimumSecurity);
    else if (sameWord(key, "needs-ansi"))
        good = yesNo(value, e.needsAnsi);
    else
        known = false;
    if (!known)
        noteProblem(p, selvaneIniBadKey, key);
    else if (!good)
        noteProblem(p, selvaneIniBadValue, value);
    return known && good;
}

static bool messageSetting(SelvaneIni& out, const char* key, const char* value, IniParse& p)
{
    if (!sameWord(key, "file")) {
        noteProblem(p, selvaneIniBadKey, key);
        return false;
    }
    out.messageFile = textFrom(value);
    if (out.messageFile.len == 0) {
        noteProblem(p, selvaneIniBadValue, value);
        return false;
    }
    return true;
}

static int iniSetting(void* user, const char* section, const char* key, const char* value)
{
    IniParse& p = *static_cast<IniParse*>(user);
    (void)section;  // the reader saw the section line and knows it better
    if (p.section == kNoSection) {
        if (p.problem->verdict == selvaneIniOk)  // a setting before any section
            noteProblem(p, selvaneIniBadSection, "");
        return 0;
    }
    if (p.section == kMessageSection)
        return messageSetting(*p.out, key, value, p) ? 1 : 0;
    return editorSetting(p.out->slots[p.section], key, value, p) ? 1 : 0;
}

// The text of line number `line` (from 1), for a line the library refused.
static void noteLine(IniParse& p, int line)
{
    size_t at = 0;
    for (int l = 1; l < line && at < p.n; at++)
        if (p.text[at] == '\n')
            l++;
    size_t end = at;
    while (end < p.n && p.text[end] != '\n' && p.text[end] != '\r')
        end++;
    p.line = line;
    noteProblem(p, selvaneIniBadLine, p.text + at, end - at);
}

SelvaneIniVerdict readSelvaneIniText(const char* text, size_t n, SelvaneIni& out, SelvaneIniProblem& problem)
{
    selvaneIniDefaults(out);
    problem = {selvaneIniOk, 0, {}};
    IniParse p = {text, n, 0, 0, kNoSection, &out, &problem};
    // A line that starts with a blank is a line of its own, never the one
    // before it continued: every setting is on one line.
    ini_allow_multiline = false;
    int firstBad = ini_parse_stream(nextIniLine, &p, iniSetting, &p);
    if (firstBad > 0 && (problem.verdict == selvaneIniOk || firstBad < problem.line)) {
        problem.verdict = selvaneIniOk;  // the library found an earlier line it could not read
        noteLine(p, firstBad);
    }
    return problem.verdict;
}

// --- the file ---

// Only start-up reads the file, so its buffer is not kept once the door waits.
static StartupPages<char[kSelvaneIniMax + 1]> g_iniPages IDLE_COLD;

SelvaneIniVerdict readSelvaneIniFile(const char* dosName, SelvaneIni& out, SelvaneIniProblem& problem)
{
    selvaneIniDefaults(out);
    problem = {selvaneIniOk, 0, {}};
    char* buf = startupPages(g_iniPages);
    size_t got = 0;
    int err = dosReadFileStart(dosName, buf, kSelvaneIniMax + 1, &got);
    if (err == kDosFileNotFound || err == kDosPathNotFound)
        return selvaneIniOk;
    if (err != 0) {
        problem = {selvaneIniUnreadable, 0, intToText(static_cast<int16_t>(err))};
        return problem.verdict;
    }
    if (got > kSelvaneIniMax) {
        problem = {selvaneIniTooLarge, 0, {}};
        return problem.verdict;
    }
    SelvaneIniVerdict verdict = readSelvaneIniText(buf, got, out, problem);
    out.fromFile = true;
    return verdict;
}

static const char* problemWords(SelvaneIniVerdict v)
{
    switch (v) {
    case selvaneIniBadSection: return "unknown section";
    case selvaneIniBadKey: return "unknown setting";
    case selvaneIniBadValue: return "bad value";
    case selvaneIniBadLine: return "not a setting";
    case selvaneIniLongLine: return "line too long";
    case selvaneIniTooLarge: return "file larger than 8192 bytes";
    case selvaneIniUnreadable: return "cannot be read, DOS error";
    default: return "ok";
    }
}

Text selvaneIniProblemText(const char* dosName, const SelvaneIniProblem& problem)
{
    Text t = textFrom(dosName);
    if (problem.line > 0) {
        t = textCat(t, " line ");
        textAppend(t, intToText(static_cast<int16_t>(problem.line)));
    }
    t = textCat(t, ": ");
    t = textCat(t, problemWords(problem.verdict));
    if (problem.verdict == selvaneIniUnreadable) {
        textAppendChar(t, ' ');
        textAppend(t, problem.value);
    } else if (problem.verdict != selvaneIniTooLarge) {
        t = textCat(t, " \"");
        textAppend(t, problem.value);
        textAppendChar(t, '"');
    }
    return t;
}

Text selvaneIniName()
{
    const Text& cfg = door.configFileName;
    int folder = cfg.len;
    while (folder > 0 && cfg.s[folder - 1] != '/' && cfg.s[folder - 1] != '\\' && cfg.s[folder - 1] != ':')
        folder--;
    return textCat(textCopy(cfg, 1, folder), "selvane.ini");
}

void loadSelvaneIni()
{
    char name[kTextMax + 1];
    textToCString(selvaneIniName(), name, sizeof name);
    SelvaneIniProblem problem;
    if (readSelvaneIniFile(name, selvaneIni, problem) != selvaneIniOk)
        fatalExit(selvaneIniProblemText(name, problem));
    if (selvaneIni.fromFile)
        logEvent("settings: %s", name);
}

bool slotUsable(int slot)
{
    const EditorSettings& e = selvaneIni.slots[slot];
    return door.securityLevel >= e.minimumSecurity && (door.ansiEnabled || !e.needsAnsi);
}
