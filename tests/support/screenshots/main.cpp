// The README's pictures from a real run: the door on a socket link for a
// caller, the sysop's terminal on a pty, kavrel-monitor attached to the node
// (in a chat with the caller),
// each screen as libvterm shows it written out as a code-page-437 BIN file
// (a character and an attribute byte per cell) for ansilove to draw.
//
//   screenshot_capture OUTDIR     writes menu.bin, about.bin, sysop.bin, monitor.bin
#include <cstdio>
#include <memory>
#include <string>

#include "platform/screen/cp437.h"
#include "tests/support/door_run.h"
#include "tests/support/harness.h"
#include "tests/support/monitor_spawn.h"

namespace {

// The PC's attribute byte of a cell: background in the high nibble, the
// terminal's default colours as the PC's light grey on black.
uint8_t attributeOf(const VtCell& c)
{
    int fg = c.fg < 0 ? 7 : c.fg;
    int bg = c.bg < 0 ? 0 : c.bg;
    return static_cast<uint8_t>((c.blink ? 0x80 : 0) | (bg & 7) << 4 | (fg & 15));
}

uint8_t characterOf(const VtCell& c)
{
    if (c.ch == 0)
        return ' ';
    uint8_t b = cp437FromUnicode(c.ch);
    return b != 0 ? b : '?';
}

bool writeBin(const VtScreen& screen, const std::string& path)
{
    std::string bytes;
    for (int r = 1; r <= screen.rows; r++) {
        for (int col = 1; col <= screen.cols; col++) {
            VtCell c = screen.cell(r, col);
            bytes += static_cast<char>(characterOf(c));
            bytes += static_cast<char>(attributeOf(c));
        }
    }
    writeFile(path, bytes);
    std::printf("%s\n", path.c_str());
    return true;
}

bool fail(const char* what, const VtScreen& screen)
{
    std::fprintf(stderr, "screenshot_capture: %s; the screen was:\n%s\n", what, screen.all().c_str());
    return false;
}

bool capture(const std::string& out)
{
    DoorRun run;
    std::string monitors = run.dir.file("mon");
    run.configure({"|10OpenEdit |08(full screen)", "|11Nano", "|14Line editor", "-NONE-", "-NONE-"},
                  {"openedit", "nano", "lineedit", "-NONE-", "-NONE-"});
    run.writeDoorSys();
    run.startRemote({"/N1"}, false, {{"KAVREL_MONITOR_DIR", monitors}});
    if (!run.callerWaitFor("Make your selection", 10000))
        return fail("no menu for the caller", run.callerScreen());
    if (!run.sysop->waitFor("Time Left", 5000))
        return fail("no status line for the sysop", run.sysop->screen);
    run.pumpBoth(300);
    writeBin(run.callerScreen(), out + "/menu.bin");
    writeBin(run.sysop->screen, out + "/sysop.bin");

    std::unique_ptr<PtyProcess> monitor = startMonitor(monitors, 1);
    if (!monitor->waitFor("Time Left", 10000))
        return fail("the monitor shows no node", monitor->screen);
    // The seat in use: a chat the sysop opens from the monitor with Alt-C.
    monitor->send("\x1b" "c");
    if (!monitor->waitFor("You are now in CHAT", 5000))
        return fail("no chat on the monitor", monitor->screen);
    run.caller.send("Hello, is anyone there?\r");
    if (!monitor->waitFor("anyone there?", 5000))
        return fail("the caller's words are not on the monitor", monitor->screen);
    monitor->send("Hi Jane, the sysop here.\r");
    if (!monitor->waitFor("the sysop here.", 5000))
        return fail("the sysop's words are not on the monitor", monitor->screen);
    monitor->pump(300);
    writeBin(monitor->screen, out + "/monitor.bin");
    monitor->send("\x1b" "c");
    if (!run.callerWaitFor("Chat with ya later", 5000))
        return fail("the chat did not end", run.callerScreen());
    run.pumpBoth(300);

    run.caller.send("A");
    if (!run.callerWaitFor("ENTER", 5000))
        return fail("no About page", run.callerScreen());
    run.pumpBoth(300);
    writeBin(run.callerScreen(), out + "/about.bin");

    monitor->send("\x1d");  // Ctrl-]: detach
    monitor->wait(5000);
    run.caller.send("\r");
    run.callerWaitFor("Make your selection", 5000);
    run.caller.send("Q");
    run.finish(10000);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot_capture OUTDIR\n");
        return 2;
    }
    return capture(argv[1]) ? 0 : 1;
}
