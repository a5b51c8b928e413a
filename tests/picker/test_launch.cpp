#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "doorkit/door_state.h"
#include "picker/editor_list.h"
#include "picker/launch.h"
#include "picker/picker.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/runtime.h"
#include "tests/support/editor_record.h"
#include "tests/support/harness.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scoped_env.h"

struct LaunchTest : ::testing::Test {
    TempDir dir;
    std::string record;
    ScopedEnv recordEnv{"SELVANE_RECORD", nullptr};
    void SetUp() override
    {
        static char arg0[] = "selvane";
        static char* argv[] = {arg0, nullptr};
        runtimeInit(1, argv);  // the door's signal handlers, SIGPIPE ignored
        resetDoorForTest();
        door.localMode = true;
        record = dir.file("record.txt");
        recordEnv.set(record.c_str());
        setNode(3);
        editorDone = false;
    }
    void setNode(uint8_t n)
    {
        door.nodeNumber = n;
        nodeText = intToText(n);
    }
    EditorRecord run(const std::string& commandLine)
    {
        unlink(record.c_str());
        runEditor(textFrom(commandLine.data(), commandLine.size()));
        return readEditorRecord(record);
    }
};

// The interpreter named by COMSPEC gets the tail "/C <command line> <node>":
// a stand-in interpreter shows it exactly, as "/C" and the rest.
TEST_F(LaunchTest, TheInterpreterGetsSlashCTheCommandLineAndTheNodeNumber)
{
    ScopedEnv comspec("COMSPEC", recordEditorBinary().c_str());
    std::string longLine(255, 'L');
    struct Case { uint8_t node; std::string commandLine; std::string rest; } cases[] = {
        {3, "C:\\EDIT\\EDIT.EXE", "C:\\EDIT\\EDIT.EXE 3"},
        {255, "C:\\EDIT\\EDIT.EXE", "C:\\EDIT\\EDIT.EXE 255"},
        {3, "", " 3"},                                   // an empty command line: a second space
        {44, "  spaced  out  ", "  spaced  out   44"},   // not trimmed
        {7, longLine, longLine + " 7"},                  // nothing is cut, the node number least of all
        {3, std::string("a\0b", 3), "ab 3"},             // a NUL cannot travel; the node number still ends it
    };
    for (auto& c : cases) {
        setNode(c.node);
        EditorRecord r = run(c.commandLine);
        ASSERT_TRUE(r.present) << c.rest;
        EXPECT_EQ(r.args, (std::vector<std::string>{"/C", c.rest}));
        EXPECT_TRUE(editorDone);
    }
}

// A POSIX shell gets the rest as `-c`, so the command line is a shell command.
TEST_F(LaunchTest, APosixShellRunsTheCommandLineWithTheNodeNumberLast)
{
    std::string editor = recordEditorBinary();
    struct Case { const char* comspec; } cases[] = {{nullptr}, {""}, {"/bin/sh"}, {"sh"}, {"/bin/bash"}, {"dash"}};
    for (auto& c : cases) {
        ScopedEnv comspec("COMSPEC", c.comspec);
        EditorRecord r = run(editor + " -x 'two words'");
        ASSERT_TRUE(r.present) << (c.comspec ? c.comspec : "(unset)");
        EXPECT_EQ(r.args, (std::vector<std::string>{"-x", "two words", "3"}));
    }
}

TEST_F(LaunchTest, TheEditorGetsDefaultSignalsNoBlockedOnesAndItsOwnGroup)
{
    ScopedEnv comspec("COMSPEC", recordEditorBinary().c_str());
    EditorRecord r = run("x");
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.field("signals"), "default");  // the door ignores SIGPIPE and catches SIGINT, SIGTERM, SIGHUP
    EXPECT_EQ(r.field("pgid"), std::to_string(r.pid));  // a group of its own, so it can be ended whole
    EXPECT_EQ(getpgid(r.pid), -1);  // reaped: nothing left behind
}

TEST_F(LaunchTest, TheEditorsExitStatusAndAFailedStartAreNotReported)
{
    std::string editor = recordEditorBinary();
    // The signal cases start the editor straight away: a shell between would
    // only add its own report of the signal.
    struct Case { const char* comspec; const char* exitCode; const char* signal; } cases[] = {
        {nullptr, "7", nullptr},
        {editor.c_str(), nullptr, "9"},
        {editor.c_str(), nullptr, "15"},
        {"/nonexistent/command.com", nullptr, nullptr},
    };
    for (auto& c : cases) {
        ScopedEnv comspec("COMSPEC", c.comspec);
        ScopedEnv code("RECORD_EXIT", c.exitCode);
        ScopedEnv sig("RECORD_SIGNAL", c.signal);
        editorDone = false;
        run(editor);
        EXPECT_TRUE(editorDone);
    }
}

TEST_F(LaunchTest, QueuedOutputIsSentBeforeTheEditorAndThePortStaysOpen)
{
    ScopedEnv comspec("COMSPEC", nullptr);
    installRecordingDriver();
    door.localMode = false;
    run(recordEditorBinary());
    uninstallRecordingDriver();
    EXPECT_EQ(recorder.count(kFossilFlushOutput), 1);
    EXPECT_EQ(recorder.count(kFossilDeinitialise), 0);
}

TEST_F(LaunchTest, ADosExecTailWithoutSlashCIsOneArgument)
{
    EXPECT_EQ(dosExec(recordEditorBinary().c_str(), "plain tail"), 0);
    EXPECT_EQ(readEditorRecord(record).args, (std::vector<std::string>{"plain tail"}));
    EXPECT_EQ(dosExec("/nonexistent/program", "/C x"), -1);
    setenv("RECORD_EXIT", "9", 1);
    EXPECT_EQ(dosExec(recordEditorBinary().c_str(), "/C x"), 9);
    unsetenv("RECORD_EXIT");
}

using LaunchDeathTest = LaunchTest;

// SIGTERM while the editor runs: the door ends through the exit chain and the
// editor's whole group ends with it, a shell's background children included.
TEST_F(LaunchDeathTest, SigtermWhileTheEditorRunsEndsTheEditorsGroupAndTheDoor)
{
    std::string hold = dir.file("never");
    std::string sleeper = dir.file("sleeper.pid");
    EXPECT_EXIT(
        {
            setenv("RECORD_KILL", "15", 1);
            setenv("RECORD_KILL_PID", std::to_string(getpid()).c_str(), 1);
            setenv("RECORD_HOLD", hold.c_str(), 1);
            unsetenv("COMSPEC");
            run("sleep 300 & echo $! > " + sleeper + "; " + recordEditorBinary());
        },
        ::testing::ExitedWithCode(kTerminatedExitCode), "");
    EditorRecord r = readEditorRecord(record);
    ASSERT_TRUE(r.present);
    EXPECT_FALSE(processAlive(r.pid));
    int sleeperPid = std::atoi(readFile(sleeper).c_str());
    EXPECT_GT(sleeperPid, 0);
    EXPECT_FALSE(processAlive(sleeperPid));
}

// A hang-up that the link has claimed is the caller gone: the editor is ended
// and the door goes on to its normal end.
TEST_F(LaunchDeathTest, AClaimedHangupEndsTheEditorAndReturns)
{
    std::string hold = dir.file("never");
    EXPECT_EXIT(
        {
            runtimeClaimHangup(true);
            setenv("RECORD_KILL", "1", 1);
            setenv("RECORD_KILL_PID", std::to_string(getpid()).c_str(), 1);
            setenv("RECORD_HOLD", hold.c_str(), 1);
            unsetenv("COMSPEC");
            run(recordEditorBinary());
            std::exit(editorDone ? 42 : 1);
        },
        ::testing::ExitedWithCode(42), "");
    EditorRecord r = readEditorRecord(record);
    ASSERT_TRUE(r.present);
    EXPECT_FALSE(processAlive(r.pid));
}

// Fixed fault: a helper the editor left in its group (here a background job,
// which a shell keeps from the sysop's Ctrl-C) outlived the door and held the
// caller's line open.  It is ended once the editor has returned.
TEST_F(LaunchTest, WhatTheEditorLeftInItsGroupEndsWithIt)
{
    std::string sleeper = dir.file("sleeper.pid");
    ScopedEnv comspec("COMSPEC", nullptr);
    run("sleep 300 & echo $! > " + sleeper + "; " + recordEditorBinary());
    EXPECT_TRUE(editorDone);
    int sleeperPid = std::atoi(readFile(sleeper).c_str());
    ASSERT_GT(sleeperPid, 0);
    EXPECT_FALSE(processAlive(sleeperPid));
}
