// Attached to a node: the door's screen drawn by this program's own mirror,
// this terminal's keys decoded here and sent to the door as local keys.
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "tools/monitor/client.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "platform/screen/terminal.h"
#include "tools/monitor/monitor_tool.h"

// The longest wait between looks at the keyboard; keys and the door's end cut it short.
constexpr int kIdleWaitMs = 1000;

enum class Farewell : uint8_t { None, Detached, DoorEnded };

static uint8_t g_node;
static Farewell g_farewell = Farewell::None;

// Runs after the terminal is restored, on every end once attached (a signal,
// Ctrl-C and the terminal hanging up too).
static void sayFarewell()
{
    if (g_farewell == Farewell::Detached)
        monitorWriteLine(2, "kavrel-monitor: detached from node %u; the door runs on", static_cast<unsigned>(g_node));
    else if (g_farewell == Farewell::DoorEnded)
        monitorWriteLine(2, "kavrel-monitor: node %u has ended", static_cast<unsigned>(g_node));
}

// Sends the keys typed so far; false when the detach key was among them.
static bool forwardKeys()
{
    while (keyboardKeyPressed()) {
        uint8_t k = keyboardReadKey();
        if (k == kDetachKey)
            return false;
        if (k == 0 && keyboardCount() > 0)
            monitorSendKey(keyboardReadKey(), true);  // an extended key: 0 and its scan code
        else
            monitorSendKey(k, false);
    }
    return true;
}

static int failed(MonitorAnswer a, const char* reason)
{
    monitorWriteLine(2, "kavrel-monitor: node %u: %s", static_cast<unsigned>(g_node), monitorAnswerText(a, reason));
    return 1;
}

int attachNode(uint8_t node)
{
    g_node = node;
    runtimeAddFinalizer(sayFarewell);  // registered before the terminal's restore, so it runs after it
    consoleInit();
    consoleClrScr();  // the console is a screen from now on, not inline text
    MonitorInfo info;
    char reason[256];
    MonitorAnswer a = monitorAttach(node, info, reason, sizeof reason);
    if (a != MonitorAnswer::Answered)
        return failed(a, reason);
    terminalStart();
    if (!terminalActive()) {
        monitorDetach();
        monitorWriteLine(2, "kavrel-monitor: attaching needs a terminal");
        return 1;
    }
    g_farewell = Farewell::Detached;
    for (;;) {
        pumpWait(kIdleWaitMs, true);
        if (monitorDoorGone()) {
            terminalFlush();  // the door's last screen, "User Hung up!" and all
            g_farewell = Farewell::DoorEnded;
            return 0;
        }
        if (!forwardKeys())
            return 0;
    }
}
