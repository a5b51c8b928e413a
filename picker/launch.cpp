#include "picker/launch.h"

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "doorkit/output.h"
#include "picker/editor_settings.h"
#include "picker/menu.h"
#include "picker/message_file.h"
#include "picker/picker.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/log.h"
#include "platform/dos/runtime.h"

// "/C " + command line + " " + node number: 3 + 255 + 1 + 3 bytes and the NUL.
constexpr int kTailRoom = 3 + kTextMax + 1 + 3 + 1;

// Builds the command tail whole: cutting it anywhere would drop the node
// number first and start the editor for the wrong node.  A NUL cannot travel
// in an argument, so one in the command line is left out rather than ending
// the tail there.
static void buildTail(const Text& commandLine, char* tail)
{
    int n = 0;
    tail[n++] = '/';
    tail[n++] = 'C';
    tail[n++] = ' ';
    for (int i = 0; i < commandLine.len; i++)
        if (commandLine.s[i] != '\0')
            tail[n++] = commandLine.s[i];
    tail[n++] = ' ';
    for (int i = 0; i < nodeText.len; i++)
        tail[n++] = nodeText.s[i];
    tail[n] = '\0';
}

[[noreturn]] static void notConfigured(const char* why)
{
    logEvent("%s", why);
    clearScreen();
    writePipedLine(textFrom("|14!!!|15Editor |11NOT |15Configured|14!!!"));
    newLine();
    writePipedLine(textFrom("|07Aborting message."));
    pressEnterPrompt();
    halt(0);
}

// Neither a failed start nor the editor's exit status is looked at: the run
// ends with 0 after an editor either way.
void runEditor(const Text& commandLine)
{
    if (textEquals(commandLine, "-NONE-"))
        notConfigured("the chosen editor slot is not configured (-NONE-)");
    char tail[kTailRoom];
    buildTail(commandLine, tail);
    if (!door.localMode)
        fossilFlushOutput();  // the editor takes over the line: what is queued goes first
    messageEditorStarting();
    if (dosExec(dosGetEnv("COMSPEC"), tail) < 0)
        messageEditorNotStarted();
    editorDone = true;
}

void runEditorSlot(int slot)
{
    dosExecSetTerminal(selvaneIni.slots[slot].terminal);
    runEditor(editors[slot].commandLine);
}

void noEditorForCaller()
{
    notConfigured("no editor slot is open to this caller");
}
