// A slow caller with ANSI gets each screen in fewer bytes, and ends with the
// same cells as a fast caller: both byte streams rendered by libvterm and
// compared cell by cell.  Callers without ANSI, and faster ones, get the
// bytes as they always were.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/caller_screen.h"
#include "doorkit/chat.h"
#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "picker/editor_list.h"
#include "picker/menu.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "tests/support/door_run.h"
#include "tests/support/harness.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scripted_typist.h"
#include "tests/support/typing_script.h"

namespace {

const char* const kNames[kEditorSlots] = {"|12Red |15White", "Two", "-NONE-", "|17|14On blue", "-NONE-"};

uint16_t g_rate;

void startDoor(uint16_t rate, bool ansi)
{
    g_rate = rate;
    resetDoorForTest();
    consoleWindow(1, 1, kScreenCols, kScreenRows - 1);
    installRecordingDriver();
    door.localMode = false;
    door.ansiEnabled = ansi;
    door.baudRate = rate;
    door.inactivityMinutes = 5;
    markActivity();
    callerScreenForget();
    for (int i = 0; i < kEditorSlots; i++)
        editors[i].name = textFrom(kNames[i]);
}

void pushKeys(const std::string& keys)
{
    typeKeys(keys);
}

// The door's screens as a caller meets them, each from the start of a run.
void menuAndAbout()
{
    setForeground(7);
    clearScreen();
    pushKeys("A\r");
    editorMenu();
}

void menuTwice()
{
    setForeground(7);
    clearScreen();
    pushKeys("zA\r");
    editorMenu();
    drawFrame();
}

// Typing that runs past the right edge, backspaces, and line ends at the
// bottom of the screen, which scroll; the caller and the sysop take turns.
void chat()
{
    installTypingScript();
    door.baudRate = g_rate;
    setForeground(7);
    clearScreen();
    gotoXY(1, 20);
    typing.caller("Hello\b\bp me ");
    typing.sysop(std::string(70, 'w') + " and a few words more\r");
    typing.caller("\r\r\r\r\r\rlast line\x1b");
    door.inChat = true;
    sysopChat();
    door.inChat = false;
}

// The paging prompt, erased by backspaces and a clear to the end of the line.
void paging()
{
    door.pauseEnabled = true;
    setForeground(7);
    clearScreen();
    pushKeys("\r\r");
    for (int i = 0; i < 30; i++)
        writePipedLine(textFrom(i % 2 ? "|09Line |15on black" : "|17|14Line on blue   |16"));
}

void coloursAndClears()
{
    setForeground(7);
    clearScreen();
    writePiped(textFrom("|17|14Yellow on blue   |16  |07grey   |20|00x|16"));
    gotoXY(70, 3);
    writePiped(textFrom("|12|17end of the row!"));
    gotoXY(5, 5);
    writePiped(textFrom("|07    spaces    |08dark  "));
    clearToEol();
    gotoXY(5, 5);
    clearToEol();
    gotoXY(1, 24);
    writePiped(textFrom("|15bottom row, a line end next"));
    newLine();
    writePiped(textFrom("|11after the scroll"));
    clearScreen();
    writePiped(textFrom("|10fresh"));
}

std::string sentFor(void (*screen)(), uint16_t rate, bool ansi)
{
    startDoor(rate, ansi);
    typing.sent.clear();
    screen();
    std::string sent = recorder.sent + typing.sent;
    EXPECT_EQ(keysNotYetTyped(), 0u);
    uninstallRecordingDriver();
    keyboardClear();
    return sent;
}

// Blank and space look the same; a space's foreground is not seen.
std::string cellDiffs(const VtScreen& want, const VtScreen& got)
{
    std::string diffs;
    for (int r = 1; r <= 25; r++)
        for (int c = 1; c <= 80; c++) {
            VtCell a = want.cell(r, c), b = got.cell(r, c);
            bool blankA = a.ch == 0 || a.ch == ' ', blankB = b.ch == 0 || b.ch == ' ';
            int bgA = a.bg < 0 ? 0 : a.bg, bgB = b.bg < 0 ? 0 : b.bg;
            bool same = blankA ? blankB && bgA == bgB : a.ch == b.ch && a.fg == b.fg && bgA == bgB;
            if (!same && diffs.size() < 400)
                diffs += "row " + std::to_string(r) + " col " + std::to_string(c) + "; ";
        }
    if (want.cursorRow() != got.cursorRow() || want.cursorCol() != got.cursorCol())
        diffs += "cursor";
    return diffs;
}

struct Screen {
    const char* name;
    void (*draw)();
    bool aThirdOrLess;   // the menu, before the About page's clear
};

const Screen kScreens[] = {
    {"menu and About", menuAndAbout, true},
    {"menu, a dropped key, a frame over it", menuTwice, false},
    {"chat", chat, false},
    {"paging prompt", paging, false},
    {"colours and clears", coloursAndClears, false},
};

TEST(SlowCallerScreens, TheSameCellsInFewerBytes)
{
    for (const Screen& s : kScreens) {
        std::string fast = sentFor(s.draw, 38400, true);
        for (uint16_t rate : {2400, 19200}) {
            std::string slow = sentFor(s.draw, rate, true);
            VtScreen want, got;
            want.feed(cp437AsUtf8(fast));
            got.feed(cp437AsUtf8(slow));
            EXPECT_EQ(cellDiffs(want, got), "") << s.name << " at " << rate << "\n" << want.all() << "\n" << got.all();
            EXPECT_LT(slow.size(), fast.size()) << s.name << " at " << rate;
            if (s.aThirdOrLess) {
                // The menu: everything before the About page's clear.
                size_t slowMenu = slow.rfind("\x1b[2J"), fastMenu = fast.rfind("\x1b[2J");
                EXPECT_LE(slowMenu * 3, fastMenu) << s.name << ": " << slowMenu << " of " << fastMenu;
            }
        }
    }
}

TEST(SlowCallerScreens, CallersWithoutAnsiAndFasterCallersGetTheBytesAsTheyWere)
{
    for (const Screen& s : kScreens) {
        std::string today = sentFor(s.draw, 38400, true);
        EXPECT_EQ(sentFor(s.draw, 28800, true), today) << s.name;
        EXPECT_EQ(sentFor(s.draw, 0, true), today) << s.name << ": a rate the drop file does not give";
        std::string plain = sentFor(s.draw, 38400, false);
        EXPECT_EQ(sentFor(s.draw, 2400, false), plain) << s.name << " without ANSI";
    }
}

}  // namespace
