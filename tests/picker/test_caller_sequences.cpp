// The caller's key sequences at the menu and the Enter prompt, through the
// recording driver: the whole sequence is there when its ESC is read, so
// nothing here depends on how fast the bytes come.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "picker/editor_list.h"
#include "picker/menu.h"
#include "picker/picker.h"
#include "platform/screen/console.h"
#include "platform/dos/runtime.h"
#include "tests/support/editor_record.h"
#include "tests/support/door_setup.h"
#include "tests/support/harness.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scoped_env.h"

struct CallerSequenceTest : ::testing::Test {
    TempDir dir;
    std::string record = dir.file("record.txt");
    // The stand-in editor as the command interpreter, recording into record.
    ScopedEnv recordEnv{"SELVANE_RECORD", record.c_str()};
    ScopedEnv comspecEnv{"COMSPEC", recordEditorBinary().c_str()};
    void SetUp() override
    {
        startPickerDoor(false);
        installRecordingDriver();
        door.nodeNumber = 3;
        nodeText = intToText(3);
        editorDone = false;
        for (int i = 0; i < kEditorSlots; i++) {
            editors[i].name = textFrom(("Ed" + std::to_string(i + 1)).c_str());
            editors[i].commandLine = textFrom(("slot" + std::to_string(i + 1)).c_str());
        }
    }
    void TearDown() override
    {
        uninstallRecordingDriver();
    }
    // The slot the menu starts after the caller's bytes; 0 when it returned without one.
    int slotAfter(const std::string& bytes)
    {
        unlink(record.c_str());
        editorDone = false;
        recorder.feed(bytes);
        editorMenu();
        EditorRecord r = readEditorRecord(record);
        if (!r.present || r.args.size() != 2)
            return 0;
        return r.args[1][4] - '0';
    }
};

// Each sequence whose last bytes are keys the menu takes (1, 2, 5, A, Q) is
// read whole: the key after it decides.
TEST_F(CallerSequenceTest, SequencesAtTheMenuAreOneIgnoredKey)
{
    struct Case { const char* bytes; } cases[] = {
        {"\x1b[A"},       // Up: "A" would open About
        {"\x1b[1~"},      // Home: "1" would start slot 1
        {"\x1b[15;5~"},   // Ctrl-F5
        {"\x1b[2~"},      // Insert
        {"\x1b[5~"},      // PgUp: "5"
        {"\x1b[[A"},      // the linux console's F1
        {"\x1bOQ"},       // F2 (SS3): "Q" would abandon
        {"\x1b[1;2Q"},    // Shift-F2
        {"\x1b[A\x1b[B\x1b[C\x1b[D"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(slotAfter(std::string(c.bytes) + "2"), 2) << c.bytes + 1;
    EXPECT_TRUE(recorder.input.empty());
}

TEST_F(CallerSequenceTest, AKeyRightAfterAnEscThatIsNoSequenceIsNotLost)
{
    // A control byte inside a sequence ends it and counts as the caller's key.
    EXPECT_EQ(slotAfter("\x1b[1\r"), 1);
    EXPECT_EQ(slotAfter("\x1bO\r"), 1);
    // A sequence too long to be a key leaves its tail to be read key by key.
    EXPECT_EQ(slotAfter("\x1b[" + std::string(20, '0') + "4"), 4);
}

using CallerSequenceDeathTest = CallerSequenceTest;

TEST_F(CallerSequenceDeathTest, TheEscKeyStillAbandons)
{
    for (const char* bytes : {"\x1b", "\x1bx", "\x1b" "2", "\x1b\x1b[A"}) {
        EXPECT_EXIT(
            {
                recorder.feed(bytes);
                editorMenu();
                std::exit(99);
            },
            ::testing::ExitedWithCode(0), "")
            << bytes + 1;
    }
    EXPECT_FALSE(readEditorRecord(record).present);
}

TEST_F(CallerSequenceTest, TheEnterPromptTakesASequenceAsOneWrongKey)
{
    consoleGotoXY(1, 12);
    recorder.feed("\x1b[A\x1bOP\x1b[13~\x1b\r");
    pressEnterPrompt();
    size_t count = 0;
    for (size_t at = recorder.sent.find("To continue."); at != std::string::npos;
         at = recorder.sent.find("To continue.", at + 1))
        count++;
    EXPECT_EQ(count, 5u);  // first, after each of the three keys, after the ESC key; Enter ends it
    EXPECT_TRUE(recorder.input.empty());
}
