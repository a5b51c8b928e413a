// mirror_probe: a program on the kit's platform layer that draws a known
// console, shows the keys it gets and ends the way it is told, so the tests can
// look at the sysop's terminal through every kind of end.
//
//   mirror_probe <end> <dump file>
//
// Before the first clear it writes "inline text" as plain text.  Then it draws
// every code-page-437 byte in many attributes, a status row and a bell, and
// waits for keys; each key shows as [XX] on row 24.  After each drawing the
// cells (4,000 bytes) and the cursor (column, row) go to the dump file.
// The key q ends the run: end "quit" halts with 0, "segv" faults, "abort"
// aborts, "error" stops with run-time error 2; "wait" ends only by a signal.
// End "now" waits 50 ms once the screen is drawn and halts with 0.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/dos/clock.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/runtime.h"

static const char* g_dump;

static void dump()
{
    int fd = open(g_dump, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    uint8_t cursor[2] = {static_cast<uint8_t>(consoleCursorScreenX()), static_cast<uint8_t>(consoleCursorScreenY())};
    ssize_t a = write(fd, videoMemory(), kScreenCols * kScreenRows * 2);
    ssize_t b = write(fd, cursor, 2);
    (void)a;
    (void)b;
    close(fd);
}

static void putCell(int x, int y, uint8_t ch, uint8_t attr)
{
    uint8_t* c = videoMemory() + ((y - 1) * kScreenCols + (x - 1)) * 2;
    c[0] = ch;
    c[1] = attr;
}

static void drawScreen()
{
    consoleWindow(1, 1, kScreenCols, kScreenRows);
    consoleSetTextAttr(0x07);
    consoleClrScr();
    for (int c = 0; c < 256; c++)
        putCell(c % kScreenCols + 1, c / kScreenCols + 1, static_cast<uint8_t>(c), static_cast<uint8_t>(c ^ 0x5A));
    const char status[] = " probe ready ";
    for (int i = 0; status[i]; i++)
        putCell(i + 1, kScreenRows, static_cast<uint8_t>(status[i]), 0x5E);
    consoleMarkChanged();
    consoleWindow(1, 1, kScreenCols, kScreenRows - 1);
    for (int fg = 0; fg < 16; fg++) {
        consoleGotoXY(fg * 5 + 1, 10);
        consoleTextColor(static_cast<uint8_t>(fg));
        consoleTextBackground(static_cast<uint8_t>(7 - fg % 8));
        consoleWrite("Col", 3);
    }
    consoleTextColor(15);
    consoleTextBackground(1);
    consoleGotoXY(1, 12);
    consoleWrite("\x07" "bell rung; keys below", 22);
    consoleTextColor(7);
    consoleTextBackground(0);
    consoleGotoXY(1, 24);
}

[[noreturn]] static void end(const char* how)
{
    if (std::strcmp(how, "segv") == 0) {
        // Not null, which a sanitizer would catch as a store to null before the fault.
        volatile int* nowhere = reinterpret_cast<volatile int*>(static_cast<uintptr_t>(std::atoi("64")));
        *nowhere = 1;
    }
    if (std::strcmp(how, "abort") == 0)
        std::abort();
    if (std::strcmp(how, "error") == 0)
        runtimeError(2, "probe");
    halt(0);
}

int main(int argc, char** argv)
{
    runtimeInit(argc, argv);
    consoleInit();
    const char* how = paramStr(1);
    g_dump = argc > 2 ? argv[2] : "/dev/null";
    consoleWrite("inline text\r\n", 13);
    drawScreen();
    dump();
    if (std::strcmp(how, "now") == 0) {
        clockDelay(50);
        halt(0);
    }
    for (;;) {
        uint8_t k = keyboardReadKey();
        if (k == 'q' && std::strcmp(how, "wait") != 0)
            end(how);
        char shown[8];
        int n = std::snprintf(shown, sizeof shown, "[%02X]", k);
        consoleWrite(shown, static_cast<size_t>(n));
        dump();
    }
}
