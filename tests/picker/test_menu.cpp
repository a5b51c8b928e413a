/*
 * Feeds scripted local keystrokes to the picker's menu and checks what each leads to: an editor
 * start, the About screen, a notice or the end of the door. A recording program set as COMSPEC
 * takes the place of the command interpreter, so a start leaves its exact arguments in a file that
 * the tests read back. Choices that end the process run in a death test's child. The last tests
 * leave the menu out and call the launcher, the Enter prompt and the spinner directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "picker/editor_list.h"
#include "picker/launch.h"
#include "picker/menu.h"
#include "picker/spinner.h"
#include "picker/picker.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/runtime.h"
#include "tests/support/editor_record.h"
#include "tests/support/door_setup.h"
#include "tests/support/harness.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scoped_env.h"

constexpr uint8_t kScanF7 = 0x41;
constexpr uint8_t kScanPgDn = 0x51;

// A key script: plain characters, and extended keys as (0, scan code) pairs.
struct Key {
    uint8_t code;
    bool extended;
};
// The cast keeps bytes from 80h up as 128 to 255 where char is signed. A literal passed here ends
// at its first NUL, so a NUL key can't be scripted this way.
static std::vector<Key> keys(const std::string& s)
{
    std::vector<Key> v;
    for (char c : s)
        v.push_back({static_cast<uint8_t>(c), false});
    return v;
}
static std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
static std::vector<Key> extended(uint8_t scan) { return {{scan, true}}; }

// An extended key has to take its own route: F7's 41h sent through keyboardPush would be a typed
// "A" and would not test the NUL and scan code pair.
static void push(const std::vector<Key>& script)
{
    for (const Key& k : script)
        if (k.extended)
            keyboardPushExtended(k.code);
        else
            keyboardPush(k.code);
}

struct MenuTest : ::testing::Test {
    // Declaration order matters: record is built from dir, and recordEnv reads record.
    TempDir dir;
    std::string record = dir.file("record.txt");
    // The stand-in editor as the command interpreter, recording into record.
    ScopedEnv recordEnv{"SELVANE_RECORD", record.c_str()};
    ScopedEnv comspecEnv{"COMSPEC", recordEditorBinary().c_str()};
    void SetUp() override
    {
        startPickerDoor(true);
        door.nodeNumber = 3;
        nodeText = intToText(3);
        editorDone = false;
        // Slot 3 is hidden by its name alone; its command line is still "slot3", so key 3 can
        // start it.
        const char* names[] = {"One", "Two", "-NONE-", "Four", "Five"};
        for (int i = 0; i < kEditorSlots; i++) {
            editors[i].name = textFrom(names[i]);
            editors[i].commandLine = textFrom(("slot" + std::to_string(i + 1)).c_str());
        }
    }
};

// Each key of the table from the local keyboard: the slot it starts (0: the
// About screen, after which the menu is to be drawn again).
TEST_F(MenuTest, EachKeyStartsItsSlotOrOpensAbout)
{
    struct Case { const char* what; std::vector<Key> script; int slot; } cases[] = {
        {"Enter", keys("\r"), 1},
        {"1", keys("1"), 1},
        {"2", keys("2"), 2},
        {"3 (hidden slot)", keys("3"), 3},
        {"4", keys("4"), 4},
        {"5", keys("5"), 5},
        {"6-9, 0 and others ignored", keys("67890xZ \t") + keys("4"), 4},
        {"a", keys("a\r"), 0},
        {"A", keys("A\r"), 0},
        // A local function key reaches the menu as NUL and then, once another
        // key is pressed, its scan code: F7's 41h is "A".
        {"F7", extended(kScanF7) + keys("\r"), 0},
    };
    for (auto& c : cases) {
        // Without this, the record of the case before could pass for a start in this one.
        unlink(record.c_str());
        keyboardClear();
        editorDone = false;
        push(c.script);
        editorMenu();
        EditorRecord r = readEditorRecord(record);
        if (c.slot == 0) {
            EXPECT_FALSE(editorDone) << c.what;
            EXPECT_FALSE(r.present) << c.what;
        } else {
            EXPECT_TRUE(editorDone) << c.what;
            EXPECT_EQ(r.args, (std::vector<std::string>{"/C", "slot" + std::to_string(c.slot) + " 3"})) << c.what;
        }
        // A key left over would mean the menu returned before it had read the whole script.
        EXPECT_EQ(keyboardCount(), 0) << c.what;
    }
}

using MenuDeathTest = MenuTest;

TEST_F(MenuDeathTest, QEscAndPgDnAbandonTheMessageWithExit0)
{
    struct Case { const char* what; std::vector<Key> script; } cases[] = {
        {"Q", keys("Q")},
        {"q", keys("q")},
        {"ESC", keys("\x1b")},
        {"ESC, [ and A at the local keyboard (its own keys come decoded)", keys("\x1b[A")},
        {"PgDn (51h is Q)", extended(kScanPgDn) + keys("x")},
    };
    // Each script is pushed in the child, so the parent's keyboard queue stays empty between
    // cases. Exit code 99 shows that editorMenu returned instead of ending the door.
    for (auto& c : cases) {
        EXPECT_EXIT(
            {
                push(c.script);
                editorMenu();
                std::exit(99);
            },
            ::testing::ExitedWithCode(0), "")
            << c.what;
    }
    EXPECT_FALSE(readEditorRecord(record).present);
}

TEST_F(MenuDeathTest, ACommandLineOfNoneShowsTheNoticeAndEndsWith0AfterEnter)
{
    // Slot 2 keeps its name "Two", so only the command line marks it as not configured. In the
    // script, "2" picks it, "x" is a wrong key at the prompt and Enter ends it.
    editors[1].commandLine = textFrom("-NONE-");
    EXPECT_EXIT(
        {
            push(keys("2x\r"));
            editorMenu();
            std::exit(99);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(readEditorRecord(record).present);
}

TEST_F(MenuTest, OnlyTheWholeTextNoneIsNotConfigured)
{
    // Case and spaces count: "-NONE- " is run as a command line and arrives as "-NONE-  3", with
    // two spaces.
    for (const char* line : {"-none-", "-NONE- ", " -NONE-"}) {
        unlink(record.c_str());
        runEditor(textFrom(line));
        EXPECT_EQ(readEditorRecord(record).args, (std::vector<std::string>{"/C", std::string(line) + " 3"}));
    }
}

// The prompt is written again at the same place after every key but Enter.
TEST_F(MenuTest, TheEnterPromptIsRepeatedOnAWrongKey)
{
    installRecordingDriver();
    door.localMode = false;
    consoleGotoXY(1, 12);
    push(keys("x\x1b\r"));
    pressEnterPrompt();
    uninstallRecordingDriver();
    // Three prompts are expected: the first, one after "x" and one after ESC.
    size_t count = 0;
    for (size_t at = recorder.sent.find("To continue."); at != std::string::npos;
         at = recorder.sent.find("To continue.", at + 1))
        count++;
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(keyboardCount(), 0);
}

TEST_F(MenuTest, TheSpinnerLeavesItsCharacterUnderTheCursorAndReturnsTheKeyAsIs)
{
    consoleGotoXY(45, 20);
    push(keys("q"));
    EXPECT_EQ(spinnerGetKey(40), 'q');
    // A cell is two bytes, the character first: with 80 columns, column 45 of row 20 is at (19 *
    // 80 + 44) * 2 = 3128.
    EXPECT_EQ(videoMemory()[((20 - 1) * kScreenCols + (45 - 1)) * 2], 0xB3);
    EXPECT_EQ(consoleWhereX(), 45);
    EXPECT_EQ(consoleWhereY(), 20);
}
