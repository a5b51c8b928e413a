#include "picker/message_file.h"

#include "doorkit/door_state.h"
#include "picker/editor_settings.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/log.h"
#include "platform/dos/runtime.h"

static ExitProc g_prevExitProc;
static bool g_editorStarted;

// The setting's path with each {node} replaced by the node number.
static Text messageFileName()
{
    const Text& pattern = selvaneIni.messageFile;
    Text node = intToText(door.nodeNumber);
    Text out = textFrom("", 0);
    for (int i = 0; i < pattern.len; i++) {
        if (textEquals(textCopy(pattern, i + 1, 6), "{node}")) {
            textAppend(out, node);
            i += 5;
        } else {
            textAppendChar(out, pattern.s[i]);
        }
    }
    return out;
}

static void removeMessageFile()
{
    char name[kTextMax + 1];
    textToCString(messageFileName(), name, sizeof name);
    int err = dosErase(name);
    if (err == 0)
        logEvent("the message was abandoned: %s removed, so the host posts nothing", name);
    else if (err == kDosFileNotFound || err == kDosPathNotFound)
        logEvent("the message was abandoned: there was no %s to remove", name);
    else
        logEvent("the message was abandoned, but %s could not be removed (DOS error %d)", name, err);
}

// Every end of the run comes here: Q or ESC, the not-configured notice, a
// hang-up, the time or inactivity limit, a signal, a fatal error.
static void messageFileExit()
{
    if (!g_editorStarted)
        removeMessageFile();
    setExitProc(g_prevExitProc);
}

void armMessageFile()
{
    g_editorStarted = false;
    if (selvaneIni.messageFile.len == 0)
        return;
    g_prevExitProc = exitProc();
    setExitProc(messageFileExit);
}

void messageEditorStarting()
{
    g_editorStarted = true;
}

void messageEditorNotStarted()
{
    g_editorStarted = false;
}
