// vantrel and the door kit meet only through dorinfo1.def: what the kit
// learns from vantrel's file should be what it learns from the door.sys itself.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <unistd.h>

#include "doorkit/door_state.h"
#include "doorkit/drop_files.h"
#include "tests/support/drop_file_texts.h"
#include "tests/support/harness.h"
#include "tests/support/program_args.h"
#include "tests/support/recording_driver.h"
#include "tests/support/tool_runs.h"

// What the kit learns from one drop file, field by field.
static std::map<std::string, std::string> kitLearns(const std::string& dir, uint8_t type)
{
    // The kit keeps what it learns in the global `door`, and this runs twice for each case.
    // Without the reset, a field that the second file does not set could keep the first file's
    // value and look like a match.
    resetDoorForTest();
    setProgramArgs({});
    door.nodeNumber = 1;
    door.dropFilePath = textFrom((dir + "\\").c_str());
    door.dropFileType = type;
    loadDropFile();
    // The keys here are the ones that RoundTrip::differs has to use. Names are built from pointer
    // and length, so they do not depend on a closing zero byte.
    return {
        {"port", std::to_string(door.comPort)},
        {"local", door.localMode ? "yes" : "no"},
        {"rate", std::to_string(door.baudRate)},
        {"first", std::string(door.userFirstName.s, door.userFirstName.len)},
        {"last", std::string(door.userLastName.s, door.userLastName.len)},
        {"graphics", std::to_string(door.graphicsMode)},
    };
}

// One door.sys text to send both ways. A field not listed in `differs` must come out equal, so an
// empty map asks for agreement in all six.
struct RoundTrip {
    const char* name;
    std::string doorSys;
    // Fields that differ, and why: the two formats cannot carry them alike.
    std::map<std::string, const char*> differs;
};

static std::string fixtureDoorSys(const char* folder)
{
    std::string dir = fixture(std::string("dropfiles/") + folder);
    // The fixtures keep the letter case their BBS used, and the host's file names are
    // case-sensitive, so the capital form is tried first and the small one taken otherwise.
    return readFile(dir + (access((dir + "/DOOR.SYS").c_str(), R_OK) == 0 ? "/DOOR.SYS" : "/door.sys"));
}

static const char kOneWord[] = "vantrel reads two words from line 10 whatever it holds: the next word is taken "
                               "from the location";

TEST(RoundTrip, TheKitLearnsTheSameFromVantrelsDorinfo)
{
    const RoundTrip cases[] = {
        {"synchronet-telnet-node1", fixtureDoorSys("synchronet-telnet-node1"), {{"last", kOneWord}}},
        {"synchronet-native-lowercase", fixtureDoorSys("synchronet-native-lowercase"), {{"last", kOneWord}}},
        {"mystic-linux-telnet-node1", fixtureDoorSys("mystic-linux-telnet-node1"), {}},
        {"wwiv-telnet-node1", fixtureDoorSys("wwiv-telnet-node1"), {}},
        {"dos-1994-local", fixtureDoorSys("dos-1994-local"), {}},
        {"mystic-door-game", fixtureDoorSys("mystic-door-game"), {}},
        {"COM2: at 19200", doorSysText({{1, "COM2:"}, {5, "19200"}}), {}},
        {"COM0: with a rate", doorSysText({{1, "COM0:"}, {5, "38400"}}),
         {{"rate", "DOOR.SYS keeps its rate on a local port; vantrel writes rate 0 for it"}}},
        {"NG", doorSysText({{20, "NG"}}), {}},
        {"RIP", doorSysText({{20, "RIP"}}),
         {{"graphics", "vantrel writes only 0 or 1 (no NG): RIP arrives as ANSI"}}},
        {"no graphics word", doorSysText({{20, ""}}),
         {{"graphics", "DOOR.SYS gives plain text for anything but GR and RIP; vantrel gives ANSI unless NG"}}},
        {"three words", doorSysText({{10, "Alpha Beta Jr"}}),
         {{"last", "the kit joins every word after the first; vantrel takes the second alone"}}},
        {"COM10:", doorSysText({{1, "COM10:"}}),
         {{"port", "the kit reads a two-digit port as local; vantrel keeps COM1"},
          {"local", "the kit reads a two-digit port as local; vantrel keeps COM1"}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        dir.write("DOOR.SYS", c.doorSys);
        // Success is judged by the message, since vantrel's exit code is not 0 even when it
        // succeeds. A failure stops the test here, as there would be no dorinfo1.def worth
        // comparing.
        ASSERT_NE(runTool(VANTREL_BIN, dir.path, {"Sys", "Op", "Board"}).out.find("successfully"), std::string::npos) << c.name;
        // Both files lie in the same folder, so the type alone decides which one the kit loads.
        auto fromDoorSys = kitLearns(dir.path, kDropFileDoorSys);
        auto fromDorinfo = kitLearns(dir.path, kDropFileDorinfo);
        for (const auto& [field, value] : fromDoorSys) {
            auto why = c.differs.find(field);
            // A listed difference is checked as strictly as a match. "COM0:" at 38400 should give
            // that rate from DOOR.SYS and 0 from vantrel's file; if the two ever agreed, the entry
            // would fail and have to be taken out of the table.
            if (why == c.differs.end())
                EXPECT_EQ(fromDorinfo[field], value) << c.name << ": " << field;
            else
                EXPECT_NE(fromDorinfo[field], value) << c.name << ": " << field << " should differ: " << why->second;
        }
    }
}
