// selvane --check on the real binary: good and broken setups, and what the
// sysop must be told about each.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "tests/support/drop_file_texts.h"
#include "tests/support/harness.h"

namespace {

// selvane.cfg: DOOR.SYS, rate 0, editor 1 the folder's ed.sh, the others -NONE-;
// `lines` replaces some (1-based), `count` cuts it short.
std::string configText(const std::map<int, std::string>& lines = {}, int count = 14)
{
    return dropFileText({{1, "Check BBS"}, {2, "Sys Op"}, {3, "DOOR.SYS"}, {4, "0"}, {5, "Line editor"},
                         {6, "-NONE-"}, {7, "-NONE-"}, {8, "-NONE-"}, {9, "-NONE-"}, {10, "./ed.sh"},
                         {11, "-NONE-"}, {12, "-NONE-"}, {13, "-NONE-"}, {14, "-NONE-"}},
                        lines, "\r\n", count);
}

// One run of the check: what lies in its folder, how it is called, and what must come back. A case
// lists only the fragments it is about, so the rest of the report can change without breaking it.
struct CheckCase {
    // Put in front of the failure messages, since all cases run inside a single test.
    const char* name;
    std::string config;
    std::map<std::string, std::string> files;  // besides selvane.cfg; *.sh are executable, but noexec.sh
    std::vector<std::string> args;             // after --check
    // Added to the environment after the log setting that each run gets.
    std::vector<std::pair<std::string, std::string>> env;
    // 0 when the door could start, 1 when the check found a problem. A note alone keeps it at 0:
    // COM1=fd:5 is not open here, yet that case expects 0.
    int code;
    std::vector<std::string> says;  // each somewhere in stdout
};

const std::map<std::string, std::string> kGood = {{"DOOR.SYS", doorSysText()}, {"ed.sh", "#!/bin/sh\n"}};

// Takes the map by value, so kGood itself stays as it is for the next case.
std::map<std::string, std::string> with(std::map<std::string, std::string> files, const std::string& name,
                                        const std::string& bytes)
{
    // Assignment replaces an entry that is already there. An insert would keep the old one, and a
    // case with its own DOOR.SYS would quietly run on the good one.
    files[name] = bytes;
    return files;
}

// Works on a copy like with(); a name that is not in the map changes nothing.
std::map<std::string, std::string> without(std::map<std::string, std::string> files, const std::string& name)
{
    files.erase(name);
    return files;
}

}  // namespace

// Runs the table below, each case in a folder and a process of its own, and compares the exit code
// and the report on stdout.
TEST(Check, NamesWhatTheDoorWouldUseAndEveryProblem)
{
    const CheckCase cases[] = {
        {"a good setup", configText(), kGood, {"/N2"}, {}, 0,
         {"/selvane.cfg", "/DOOR.SYS (DOOR.SYS)", "caller:    Alpha Beta", "node:      2 (/N)",
          "rate:      38400 bps on COM1", "time left: 60 minutes", "ANSI:      yes", "link: COM1 = cp437:stdio",
          "the caller on stdio", "editor 1: Line editor", "runs:     /bin/sh -c \"./ed.sh 2\"",
          "./ed.sh: found, can be run", "No problems"}},
        {"the node from DOOR.SYS line 4", configText(), with(kGood, "DOOR.SYS", doorSysText({{4, "7"}})), {}, {}, 0,
         {"node:      7 (DOOR.SYS line 4", "\"./ed.sh 7\""}},
        {"a 4-line selvane.cfg", configText({}, 4), kGood, {}, {}, 1,
         {"line 5: \"\": editor 1 has no name", "line 9: \"\": editor 5 has no name",
          "line 10: \"\": editor 1 has no command line"}},
        {"a rate of 1200", configText({{4, "1200"}}), kGood, {}, {}, 1,
         {"selvane.cfg line 4: \"1200\": no locked rate", "a start stops here", "editor 1: Line editor"}},
        {"a rate of 38,400", configText({{4, "38,400"}}), kGood, {}, {}, 1, {"line 4: \"38,400\": no locked rate"}},
        {"no drop-file type", configText({{3, "DOOR.SIS"}}), kGood, {}, {}, 1,
         {"line 3: \"DOOR.SIS\": no drop-file type"}},
        {"no drop file", configText(), without(kGood, "DOOR.SYS"), {}, {}, 1,
         {"/DOOR.SYS: cannot be opened", "HEY! DOOR.SYS Can't be opened for input!"}},
        {"a DOOR.SYS read as DOOR32.SYS", configText({{3, "DOOR32.SYS"}}), with(kGood, "DOOR32.SYS", doorSysText()),
         {}, {}, 1, {"/DOOR32.SYS: looks like a DOOR.SYS (line 1 \"COM1:\"), but it is read as the DOOR32.SYS"}},
        {"a DOOR32.SYS read as DOOR.SYS", configText(), with(kGood, "DOOR.SYS", door32Text()), {}, {}, 1,
         {"looks like a DOOR32.SYS (line 1 \"2\"), but it is read as the DOOR.SYS"}},
        {"a DORINFO read as DOOR.SYS", configText(), with(kGood, "DOOR.SYS", dorinfoText()), {}, {}, 1,
         {"looks like a DORINFO.DEF"}},
        {"no time left", configText(), with(kGood, "DOOR.SYS", doorSysText({{19, "0"}})), {}, {}, 1,
         {"0 minutes left"}},
        {"a missing editor", configText({{10, "/nowhere/fse"}}), kGood, {}, {}, 1,
         {"selvane.cfg line 10: \"/nowhere/fse\": editor 1's program /nowhere/fse is not found"}},
        {"a missing editor on PATH", configText({{10, "exec no-such-editor-here --x"}}), kGood, {}, {}, 1,
         {"editor 1's program no-such-editor-here is not found"}},
        {"an editor that may not be executed", configText({{10, "./noexec.sh"}}),
         with(kGood, "noexec.sh", "#!/bin/sh\n"), {}, {}, 1, {"./noexec.sh is found, but this user may not execute it"}},
        {"a hidden slot with an editor is still checked",
         configText({{7, "-NONE-"}, {12, "\"./gone.sh\" -x"}}), kGood, {}, {}, 1,
         {"editor 3: -NONE- (hidden from the menu", "line 12: \"\"./gone.sh\" -x\": editor 3's program ./gone.sh"}},
        {"a slot with no editor", configText({{6, "Later"}}), kGood, {}, {}, 0,
         {"editor 2: Later", "nothing: the caller is told \"Editor NOT Configured\""}},
        {"a missing command interpreter", configText(), kGood, {}, {{"COMSPEC", "/nowhere/sh"}}, 1,
         {"COMSPEC=/nowhere/sh: the command interpreter is not found"}},
        {"an unknown switch", configText(), kGood, {"/X"}, {}, 1, {"\"/X\": no such switch"}},
        {"a node out of range", configText(), kGood, {"/N300"}, {}, 1, {"\"/N300\": no node (1 to 255)"}},
        {"a node line out of range", configText(), with(kGood, "DOOR.SYS", doorSysText({{4, "256"}})), {}, {}, 1,
         {"DOOR.SYS line 4: \"256\": no node"}},
        {"a local run", configText({{3, "LOCAL"}}), kGood, {}, {}, 0,
         {"drop file: none (LOCAL or /L)", "link: none: a local run"}},
        {"a local port", configText(), with(kGood, "DOOR.SYS", doorSysText({{1, "COM0:"}})), {}, {}, 0,
         {"rate:      none: a local run", "link: none"}},
        {"selvane.ini's settings", configText(),
         with(kGood, "selvane.ini", "[editor1]\nterminal = line\nminimum-security = 100\n"), {}, {}, 0,
         {"/selvane.ini", "terminal = line, minimum-security = 100", "this caller (security 50, ANSI) is not offered it"}},
        {"a bad selvane.ini", configText(), with(kGood, "selvane.ini", "[editor1]\nterminal = pty\ncolour = red\n"), {},
         {}, 1, {"/selvane.ini line 3: unknown setting \"colour\""}},
        {"no selvane.ini", configText(), kGood, {}, {}, 0, {"(none: every slot as by default)"}},
        // The links, each with what decided it.
        {"a port map entry", configText(), kGood, {}, {{"KAVREL_PORTS", "COM1=telnet:stdio"}}, 0,
         {"link: COM1 = cp437:telnet:stdio", "why:  KAVREL_PORTS names COM1"}},
        {"a port map entry the host will hand over", configText(), kGood, {}, {{"KAVREL_PORTS", "COM1=fd:5"}}, 0,
         {"link: COM1 = cp437:fd:5", "why:  KAVREL_PORTS names COM1", "note: COM1=fd:5: not open here"}},
        {"a port map entry that carries no caller", configText(), kGood, {}, {{"KAVREL_PORTS", "COM1=fd:2"}}, 1,
         {"link: COM1 = (none usable)", "COM1=fd:2: "}},
        {"a character set", configText(), kGood, {}, {{"KAVREL_PORTS", "COM1=utf8:stdio"}}, 0,
         {"link: COM1 = utf8:stdio"}},
        {"a bad port map entry", configText(), kGood, {}, {{"KAVREL_PORTS", "COM1=bogus:9"}}, 1,
         {"link: COM1 = (none usable)", "KAVREL_PORTS entry \"COM1=bogus:9\" is not used",
          "You need a FOSSIL DRIVER to run this DOOR!"}},
        {"a Unix-domain socket host", configText(), kGood, {}, {{"KAVREL_PORTS", "COM1=unix:/run/bbs/door.sock"}}, 0,
         {"link: COM1 = cp437:unix:/run/bbs/door.sock", "KAVREL_PORTS names COM1"}},
        {"socket mode", configText(), kGood, {"/S5000"}, {}, 0,
         {"link: COM1 = cp437:tcp:127.0.0.1:5000", "/S5000: a host that listens"}},
        {"a handle switch", configText(), kGood, {"/H9"}, {}, 0,
         {"link: COM1 = cp437:fd:9", "/H9: descriptor 9, closed", "note: COM1=fd:9: not open here"}},
        {"a bad entry for another port is a note", configText(), kGood, {},
         {{"KAVREL_PORTS", "COM1=stdio,COM2=bogus:9"}}, 0,
         {"link: COM1 = cp437:stdio", "note: KAVREL_PORTS entry \"COM2=bogus:9\" is not used"}},
        {"DOOR32.SYS with a handle that is not open", configText({{3, "DOOR32.SYS"}}),
         with(kGood, "DOOR32.SYS", door32Text({{2, "77"}})), {}, {}, 0,
         {"link: COM1 = cp437:stdio", "DOOR32.SYS comm type 2, handle 77: the caller on stdio", "closed"}},
        {"DOOR32.SYS comm type 0", configText({{3, "DOOR32.SYS"}}),
         with(kGood, "DOOR32.SYS", door32Text({{1, "0"}, {2, "-1"}})), {}, {}, 0,
         {"link: COM1 = cp437:stdio", "comm type 0", "node:      3 (DOOR32.SYS line 11"}},
    };
    for (const CheckCase& c : cases) {
        // Made anew for each case: a selvane.ini or DOOR32.SYS left from an earlier one would
        // change what the check finds.
        TempDir dir;
        dir.write("selvane.cfg", c.config);
        for (const auto& [name, bytes] : c.files) {
            dir.write(name, bytes);
            // The length test comes first because size() - 3 is unsigned: for a shorter name it
            // would wrap to a huge offset and substr would throw. noexec.sh gets 0644, so it
            // exists but has no execute bit, which is how "found, but may not execute it" differs
            // from "not found".
            if (name.size() > 3 && name.substr(name.size() - 3) == ".sh")
                chmod(dir.file(name).c_str(), name == "noexec.sh" ? 0644 : 0755);
        }
        std::vector<std::string> args = {"--check"};
        // The case's switches come after --check, written as they would be for a normal start.
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Sends the log into the case's own folder, away from any log the user running the tests
        // may have.
        std::vector<std::pair<std::string, std::string>> env = {{"KAVREL_LOG", dir.file("log")}};
        env.insert(env.end(), c.env.begin(), c.env.end());
        // Kept apart so that only stdout is searched below; a message that went to stderr would
        // not count as told.
        std::string out, err;
        // EXPECT and not ASSERT: a failed case is reported with its name and full output, and the
        // remaining ones still run.
        EXPECT_EQ(runProgram(SELVANE_BIN, args, dir.path, &out, &err, env), c.code) << c.name << "\n" << out;
        // Each fragment may stand anywhere in the report, so neither its order nor its layout is
        // fixed by this test.
        for (const std::string& s : c.says)
            EXPECT_NE(out.find(s), std::string::npos) << c.name << ": no \"" << s << "\" in\n" << out;
        // A single ESC would mean that the check had started drawing, or had passed on a sequence
        // from a file. It must stay plain text that can be piped or saved.
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << c.name << ": no escape sequence, no screen";
    }
}

// Text from the files reaches the sysop's terminal as characters, never as
// control sequences of its own.
TEST(Check, ControlCharactersFromTheFilesAreShownNotSent)
{
    TempDir dir;
    // Three sources are tried in one run: the board's name with a clear-screen sequence, an
    // editor's name with one that sets the window title, and, in the drop file, the caller's name
    // with a colour change.
    dir.write("selvane.cfg", configText({{1, "Evil\x1b[2JBBS"}, {5, "\x1b]0;title\x07Name"}}));
    dir.write("DOOR.SYS", doorSysText({{10, "Jane\x1b[31m Caller"}}));
    dir.write("ed.sh", "#!/bin/sh\n");
    // Without the execute bit the editor itself would be a problem and the exit code could not be
    // 0.
    chmod(dir.file("ed.sh").c_str(), 0755);
    std::string out;
    // Control characters in a name are not counted as a problem, so the code stays 0.
    EXPECT_EQ(runProgram(SELVANE_BIN, {"--check"}, dir.path, &out, nullptr, {{"KAVREL_LOG", dir.file("log")}}), 0)
        << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    // BEL is looked for by itself: it ends the title sequence and could get through even where the
    // ESC before it was replaced.
    EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
    // ESC is shown in caret notation: 1Bh + 40h is 5Bh, '[', hence "^[". The '[' after it is the
    // one from the file, so two stand in a row.
    EXPECT_NE(out.find("Evil^[[2JBBS"), std::string::npos) << out;
    EXPECT_NE(out.find("Jane^[[31m Caller"), std::string::npos) << out;
}

// A socket the host left open as DOOR32.SYS's handle: the one link a plain run
// of the check cannot be handed, so here it is, as a host hands it over.
TEST(Check, NamesAnInheritedSocketAsTheLink)
{
    TempDir dir;
    dir.write("selvane.cfg", configText({{3, "DOOR32.SYS"}}));
    dir.write("DOOR32.SYS", door32Text({{2, "5"}}));
    dir.write("ed.sh", "#!/bin/sh\n");
    chmod(dir.file("ed.sh").c_str(), 0755);
    CallerEnd caller;
    // Fills in both ends: childFd goes to the check, and the other stays here to see what is sent.
    CallerEnd::socketPair(caller);
    SpawnSpec how;
    how.exe = SELVANE_BIN;
    how.args = {"--check"};
    how.cwd = dir.path;
    how.env = {{"KAVREL_LOG", dir.file("log")}};
    // The number in the child comes first, then the descriptor it is made from: childFd turns up
    // there as 5.
    how.extraFds = {{5, caller.childFd}};
    how.controllingTty = false;  // a host that hands a socket over makes no terminal for the door
    PtyProcess check(how);
    // Only after the start, since the child inherits its copy from this one. If it stayed open
    // here, the caller's end would not see the line close when the check exits.
    caller.closeChildSide();
    EXPECT_EQ(check.wait(10000), 0) << check.output;
    // An open socket becomes the link itself, with telnet in its name, where the closed handle in
    // the table led to cp437:stdio.
    EXPECT_NE(check.output.find("link: COM1 = cp437:telnet:fd:5"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("DOOR32.SYS comm type 2, handle 5: the inherited socket, speaking telnet"),
              std::string::npos)
        << check.output;
    // Reads what may still be waiting in the socket; without this, received could be empty just
    // because nobody had looked.
    caller.pump(100);
    // The check may name the link but not talk on it: a telnet option or a screen sent here would
    // reach a caller before any door has started.
    EXPECT_EQ(caller.received, "") << "nothing reaches the caller's line";
}
