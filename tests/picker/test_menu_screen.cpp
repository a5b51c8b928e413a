// The menu as drawn by the door's own output: the bytes it gives the FOSSIL
// driver rendered by a terminal emulator, and the local console's cells, both
// against the menu's description.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "picker/editor_list.h"
#include "picker/menu.h"
#include "picker/picker.h"
#include "platform/screen/console.h"
#include "platform/dos/pump.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/runtime.h"
#include "tests/support/door_run.h"
#include "tests/support/menu_model.h"
#include "tests/support/door_setup.h"
#include "tests/support/recording_driver.h"

static const std::vector<std::string> kNames = {"|12Red |15White", "Two", "-NONE-", "-none-", "-NONE-"};

struct MenuScreenTest : ::testing::Test {
    void SetUp() override
    {
        startPickerDoor(false);
        installRecordingDriver();
        for (int i = 0; i < kEditorSlots; i++)
            editors[i].name = textFrom(kNames[i].c_str());
        setForeground(7);
    }
    void TearDown() override { uninstallRecordingDriver(); }
};

// The console's cells as a terminal would show them, for the same comparison.
static void cellsToScreen(const uint8_t* vm, VtScreen& screen)
{
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string bytes = "\x1b[H\x1b[2J";
    for (int r = 0; r < 24; r++) {
        bytes += "\x1b[" + std::to_string(r + 1) + ";1H";
        for (int c = 0; c < 80; c++) {
            uint8_t ch = vm[(r * 80 + c) * 2], attr = vm[(r * 80 + c) * 2 + 1];
            int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
            bytes += "\x1b[0;" + std::string(fg >= 8 ? "1;" : "") + "3" + std::to_string(ansi[fg & 7]) + ";4" +
                     std::to_string(ansi[bg]) + "m";
            bytes += cp437AsUtf8(std::string(1, ch == 0 ? ' ' : static_cast<char>(ch)));
        }
    }
    screen.feed(bytes);
}

// What both sides showed when the spinner first waited: the menu complete.
static uint8_t g_cells[4000];
static size_t g_sentAtSpinner;
static int g_cursorX, g_cursorY;
static bool g_captured;
static void captureAtFirstWait()
{
    if (g_captured)
        return;
    std::memcpy(g_cells, videoMemory(), sizeof g_cells);
    g_sentAtSpinner = recorder.sent.size();
    g_cursorX = consoleWhereX();
    g_cursorY = consoleWhereY();
    g_captured = true;
}

TEST_F(MenuScreenTest, TheCallerAndTheLocalConsoleSeeTheMenuAsDescribed)
{
    g_captured = false;
    pumpAddFlushHook(captureAtFirstWait);
    keyboardPush('A');   // About and back, so that editorMenu returns
    keyboardPush('\r');
    editorMenu();
    pumpRemoveFlushHook(captureAtFirstWait);
    ASSERT_TRUE(g_captured);
    MenuModel model = menuModel(kNames);
    VtScreen caller, local;
    caller.feed(cp437AsUtf8(recorder.sent.substr(0, g_sentAtSpinner)));
    EXPECT_EQ(firstDiffs(compareMenu(model, caller)), "") << caller.all();
    cellsToScreen(g_cells, local);
    EXPECT_EQ(firstDiffs(compareMenu(model, local)), "") << local.all();
    // The spinner waits with the cursor back on its character.
    EXPECT_EQ(g_cursorX, model.cursorCol);
    EXPECT_EQ(g_cursorY, model.cursorRow);
    EXPECT_EQ(caller.cursorCol(), model.cursorCol);
    EXPECT_EQ(caller.cursorRow(), model.cursorRow);
}
