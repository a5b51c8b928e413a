#include "picker/config_file.h"

#include "doorkit/door_state.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/log.h"

#ifndef SELVANE_CONFIG_FOLDER
#define SELVANE_CONFIG_FOLDER "/etc/selvane"
#endif

static const char kConfigName[] = "selvane.cfg";
static const char kFolderVariable[] = "SELVANE_CONFIG_DIR";
static const char kSystemConfigFolder[] = "/etc/selvane";

// Where the file came from, for the log line.
static const char* g_foundBy = "the current folder";

const char* installedConfigFolder()
{
    return SELVANE_CONFIG_FOLDER;
}

static bool nameExists(const Text& name)
{
    char path[kDosPathMax];
    char dosName[kTextMax + 1];
    return dosResolve(textToCString(name, dosName, sizeof dosName), path, sizeof path, false) == 0;
}

// folder + "/selvane.cfg", or an empty text when that is no name a Text holds
// whole (a name cut short would be another file).
static Text inFolder(const char* folder)
{
    size_t n = 0;
    while (folder[n] != '\0')
        n++;
    if (n == 0 || n > kTextMax - sizeof kConfigName)  // room for a separator and the name
        return textFrom("", 0);
    Text t = textFrom(folder, n);
    if (t.s[t.len - 1] != '/' && t.s[t.len - 1] != '\\')
        textAppendChar(t, '/');
    return textCat(t, kConfigName);
}

Text findConfigFile()
{
    Text here = textFrom(kConfigName);
    if (nameExists(here))
        return here;  // whatever it is: a folder or a device in its place gets today's message
    Text fromVariable = inFolder(dosGetEnv(kFolderVariable));
    if (fromVariable.len > 0 && nameExists(fromVariable)) {
        g_foundBy = kFolderVariable;
        return fromVariable;
    }
    Text installed = inFolder(installedConfigFolder());
    if (installed.len > 0 && nameExists(installed)) {
        g_foundBy = "the installed configuration folder";
        return installed;
    }
    // The package installs under /usr from a build whose own folder may be
    // /usr/local's: a sysop's settings in /etc/selvane are found either way.
    Text system = inFolder(kSystemConfigFolder);
    if (!textEquals(system, installed) && nameExists(system)) {
        g_foundBy = "the system's configuration folder";
        return system;
    }
    return here;
}

void logConfigFileUsed()
{
    char name[kTextMax + 1];
    char path[kDosPathMax];
    absolutePath(textToCString(door.configFileName, name, sizeof name), path, sizeof path);
    logEvent("configuration: %.600s, from %s", path, g_foundBy);
}
