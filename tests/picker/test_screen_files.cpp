// Screens against screen files: each file in tests/screens/emulator/ holds
// cases of bytes fed to the local screen's ANSI emulation and what the screen
// must show after them; each in tests/screens/caller/, the picker's screens
// as the caller's terminal shows them after keys.  A case is added by writing
// a few lines, not code; tests/screens/README.md gives the format.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doorkit/ansi_emulation.h"
#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "picker/editor_list.h"
#include "picker/menu.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "tests/support/ansi_caller.h"
#include "tests/support/console_view.h"
#include "tests/support/door_run.h"
#include "tests/support/harness.h"
#include "tests/support/door_setup.h"
#include "tests/support/recording_driver.h"

namespace {

// A file's text form of bytes: \e (ESC), \r, \n, \t, \b, \\, \" and \xHH; the
// rest as it stands.  A form that is no escape is kept as it is written.
std::string unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'e')
            out += '\x1b';
        else if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'b')
            out += '\b';
        else if (c == 'x' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                 isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else if (c == '\\' || c == '"')
            out += c;
        else
            out += std::string("\\") + c;
    }
    return out;
}

// The argument text of a line: the rest after the words taken, its quotes
// (when it has them) removed, unescaped.
std::string textArgument(std::istringstream& in)
{
    std::string rest;
    std::getline(in, rest);
    size_t from = rest.find_first_not_of(' ');
    rest = from == std::string::npos ? "" : rest.substr(from);
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"')
        rest = rest.substr(1, rest.size() - 2);
    return unescape(rest);
}

// Longer bytes go as several texts, as the output operations hand them over.
void feedEmulator(const std::string& s)
{
    for (size_t i = 0; i < s.size(); i += kTextMax)
        emulateAnsiText(textOf(s.substr(i, kTextMax)));
}

struct Run {
    std::string where;      // file:line of the line being run
    std::string fed;        // every byte fed since the case began, for the terminal's view
};

void startEmulatorCase()
{
    uninstallRecordingDriver();
    startAnsiCallerForTest();
    consoleSetTextAttr(0x0F);  // as the emulator's own colours start
}

// An ANSI caller on line at the picker's menu, every slot empty.
void startCallerCase()
{
    uninstallRecordingDriver();
    startPickerDoor(false);
    installRecordingDriver();
    for (int i = 0; i < kEditorSlots; i++)
        editors[i].name = textFrom("-NONE-");
    setForeground(7);
}

// The caller's terminal: every byte the door sent in this case, as code page 437.
std::string callerRow(int y)
{
    VtScreen vt(25, 80);
    vt.feed(cp437AsUtf8(recorder.sent));
    return vt.row(y);
}

std::string trimmedRight(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

void runLine(const std::string& word, std::istringstream& in, Run& run)
{
    if (word == "feed") {
        std::string bytes = textArgument(in);
        feedEmulator(bytes);
        run.fed += bytes;
    } else if (word == "at") {
        int x = 0, y = 0;
        in >> x >> y;
        consoleGotoXY(x, y);
    } else if (word == "row") {
        int y = 0;
        in >> y;
        EXPECT_EQ(consoleRowText(y), textArgument(in)) << run.where;
    } else if (word == "cursor") {
        int x = 0, y = 0;
        in >> x >> y;
        EXPECT_EQ(consoleWhereX(), x) << run.where << ": column";
        EXPECT_EQ(consoleWhereY(), y) << run.where << ": row";
    } else if (word == "attr") {
        int x = 0, y = 0;
        std::string hex;
        in >> x >> y >> hex;
        EXPECT_EQ(consoleAttrAt(x, y), std::strtol(hex.c_str(), nullptr, 16)) << run.where << ": cell " << x << "," << y;
    } else if (word == "sent") {
        EXPECT_EQ(recorder.sent, textArgument(in)) << run.where;
    } else if (word == "terminal") {
        // What a real terminal shows for the same bytes, cell for cell.
        int first = 0, last = 0;
        in >> first >> last;
        VtScreen vt(25, 80);
        vt.feed(run.fed);
        EXPECT_EQ(compareConsoleWith(vt, first, last), "") << run.where;
    } else if (word == "editor") {
        int slot = 0;
        in >> slot;
        ASSERT_TRUE(slot >= 1 && slot <= kEditorSlots) << run.where;
        editors[slot - 1].name = textOf(textArgument(in));
    } else if (word == "keys") {
        for (char k : textArgument(in))
            keyboardPush(static_cast<uint8_t>(k));
    } else if (word == "menu") {
        editorMenu();  // back after the About screen, the one choice that returns without an editor
    } else if (word == "caller") {
        std::string what;
        int y = 0;
        in >> what >> y;
        ASSERT_EQ(what, "row") << run.where;
        EXPECT_EQ(trimmedRight(callerRow(y)), cp437AsUtf8(textArgument(in))) << run.where;
    } else {
        ADD_FAILURE() << run.where << ": no such line as \"" << word << "\"";
    }
}

void runFile(const std::string& path, void (*startCase)())
{
    std::ifstream f(path);
    ASSERT_TRUE(f) << path;
    std::string line, name;
    Run run;
    int number = 0, cases = 0;
    while (std::getline(f, line)) {
        number++;
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#')
            continue;
        run.where = path.substr(path.rfind('/') + 1) + ":" + std::to_string(number);
        if (word == "test") {
            name = textArgument(in);
            startCase();
            run.fed.clear();
            cases++;
            continue;
        }
        ASSERT_FALSE(name.empty()) << run.where << ": a line before the file's first test";
        runLine(word, in, run);
    }
    EXPECT_GT(cases, 0) << path << " holds no test";
    uninstallRecordingDriver();
}

std::vector<std::string> screenFiles(const std::string& dir)
{
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 7 && n.substr(n.size() - 7) == ".screen")
                files.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(ScreenFiles, TheEmulatorShowsWhatEachFileSays)
{
    std::vector<std::string> files = screenFiles(sourceDir() + "/tests/screens/emulator");
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        runFile(path, startEmulatorCase);
    }
}

TEST(ScreenFiles, TheCallerSeesWhatEachFileSays)
{
    std::vector<std::string> files = screenFiles(sourceDir() + "/tests/screens/caller");
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        runFile(path, startCallerCase);
    }
}
