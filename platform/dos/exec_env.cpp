/*
 * Builds the environment for a program the door starts: the door's own variables, with TERM and
 * the character-type locale replaced where they would not suit the child. execEnvironment picks
 * the TERM value first, checking it against the terminal descriptions on disk, then the locale
 * variable to override, and copies the remaining entries by pointer before adding its own. The
 * result lives in static storage, so a later call overwrites it, and execEnvironmentTerm reports
 * the choice of the latest call.
 */
#include "platform/dos/exec_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/dos/idle_memory.h"
#include "platform/dos/log.h"

extern char** environ;

const char kFallbackTerm[] = "ansi";

// Room for any environment a host gives a door; one longer loses its last
// variables (logged), never the ones set here.
constexpr int kEnvMax = 4096;
// The longest TERM accepted is 128 characters, so "TERM=" plus the name and its NUL takes at most
// 134 bytes.
constexpr size_t kVarRoom = 160;

static char* g_env[kEnvMax + 1] IDLE_COLD;
static char g_termVar[kVarRoom] IDLE_COLD;
static char g_localeVar[kVarRoom] IDLE_COLD;
static const char* g_term = "";

// --- terminal descriptions, where the terminal library looks for them ---

static bool entryIn(const char* dir, const char* name)
{
    if (dir == nullptr || dir[0] == '\0')
        return false;
    char path[4096];
    // Debian files them under the name's first letter; some systems under its hex code.
    int n = std::snprintf(path, sizeof path, "%s/%c/%s", dir, name[0], name);
    if (n > 0 && static_cast<size_t>(n) < sizeof path && access(path, R_OK) == 0)
        return true;
    // For "ansi" the first try is a/ansi and this one 61/ansi. The cast keeps a byte above 7Fh
    // from being sign-extended into more than two hex digits.
    n = std::snprintf(path, sizeof path, "%s/%02x/%s", dir, static_cast<unsigned char>(name[0]), name);
    return n > 0 && static_cast<size_t>(n) < sizeof path && access(path, R_OK) == 0;
}

static const char* const kSystemDirs[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                          "/usr/lib/terminfo"};

static bool entryInDirs(const char* dirs, const char* name)
{
    char one[1024];
    for (const char* p = dirs; p != nullptr && *p != '\0';) {
        const char* colon = std::strchr(p, ':');
        size_t len = colon ? static_cast<size_t>(colon - p) : std::strlen(p);
        // Empty elements and those of 1024 bytes or more are skipped, not cut, since a cut path
        // would name another directory.
        if (len > 0 && len < sizeof one) {
            std::memcpy(one, p, len);
            one[len] = '\0';
            if (entryIn(one, name))
                return true;
        }
        p = colon ? colon + 1 : nullptr;
    }
    return false;
}

bool execTerminfoKnows(const char* name)
{
    // A name is a file name: nothing that could lead elsewhere.
    if (name == nullptr || name[0] == '\0' || name[0] == '.' || std::strchr(name, '/') != nullptr ||
        std::strlen(name) > 128)
        return false;
    if (entryIn(std::getenv("TERMINFO"), name))
        return true;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        char own[4096];
        int n = std::snprintf(own, sizeof own, "%s/.terminfo", home);
        if (n > 0 && static_cast<size_t>(n) < sizeof own && entryIn(own, name))
            return true;
    }
    if (entryInDirs(std::getenv("TERMINFO_DIRS"), name))
        return true;
    for (const char* dir : kSystemDirs)
        if (entryIn(dir, name))
            return true;
    return false;
}

// --- the locale ---

static bool namesUtf8(const char* locale)
{
    if (locale == nullptr)
        return false;
    // Matches "UTF-8" and "utf8" anywhere in the value. A NUL fails each comparison, so the look
    // ahead stops at the string's end.
    for (const char* p = locale; *p != '\0'; p++)
        if ((p[0] | 0x20) == 'u' && (p[1] | 0x20) == 't' && (p[2] | 0x20) == 'f' &&
            (p[3] == '8' || (p[3] == '-' && p[4] == '8')))
            return true;
    return false;
}

static const char* setting(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// The variable that decides the character type, as the C library reads them.
static const char* ctypeVariable()
{
    if (setting("LC_ALL") != nullptr)
        return "LC_ALL";
    if (setting("LC_CTYPE") != nullptr)
        return "LC_CTYPE";
    return "LANG";
}

// --- the environment ---

static bool isVar(const char* entry, const char* name)
{
    size_t n = std::strlen(name);
    // The '=' test keeps TERMINFO=... from passing for TERM.
    return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

// Returns nullptr when TERM is unset or empty and there is no relay; the environment then keeps
// what it has.
static const char* chooseTerm(ExecEnvTerminal how)
{
    const char* term = setting("TERM");
    if (term == nullptr)
        return how == ExecEnvTerminal::Relay ? kFallbackTerm : nullptr;
    if (execTerminfoKnows(term))
        return term;
    logEvent("TERM=%.60s has no terminal description on this machine: the editor gets TERM=%s", term,
             kFallbackTerm);
    return kFallbackTerm;
}

char** execEnvironment(ExecEnvTerminal how)
{
    const char* term = chooseTerm(how);
    g_term = term != nullptr ? term : "";
    const char* localeName = nullptr;
    // LC_ALL outranks LC_CTYPE, so it must itself be replaced when it decides. With only
    // LANG=de_DE.ISO-8859-1 set, LC_CTYPE=C.UTF-8 is added and LANG stays, still governing the
    // other categories.
    if (how == ExecEnvTerminal::Relay && !namesUtf8(setting(ctypeVariable())))
        localeName = std::strcmp(ctypeVariable(), "LANG") == 0 ? "LC_CTYPE" : ctypeVariable();
    int n = 0;
    for (char** e = environ; *e != nullptr; e++) {
        // Every old entry of a replaced name is dropped, as a duplicate left ahead of the new one
        // could be found first.
        if ((term != nullptr && isVar(*e, "TERM")) || (localeName != nullptr && isVar(*e, localeName)))
            continue;
        // Stopping at 4094 leaves two slots for TERM and the locale, and the array's extra element
        // for the closing nullptr.
        if (n == kEnvMax - 2) {
            logEvent("the environment has more than %d variables: the editor gets the first of them", kEnvMax - 2);
            break;
        }
        g_env[n++] = *e;
    }
    if (term != nullptr) {
        std::snprintf(g_termVar, sizeof g_termVar, "TERM=%s", term);
        g_env[n++] = g_termVar;
    }
    if (localeName != nullptr) {
        std::snprintf(g_localeVar, sizeof g_localeVar, "%s=C.UTF-8", localeName);
        g_env[n++] = g_localeVar;
    }
    g_env[n] = nullptr;
    return g_env;
}

const char* execEnvironmentTerm()
{
    return g_term;
}
