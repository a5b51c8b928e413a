/*
 * Builds the command line and environment for running the monitor program in a test, and starts it
 * on a pty.
 */
#include "tests/support/monitor_spawn.h"

std::string monitorBinary()
{
    return buildDir() + "/kavrel-monitor";
}

SpawnSpec monitorSpec(const std::string& monitorDir, int node)
{
    SpawnSpec runSpec;
    runSpec.exe = monitorBinary();
    if (node > 0)
        runSpec.args = {std::to_string(node)};
    runSpec.env = {{"KAVREL_MONITOR_DIR", monitorDir}, {"TERM", "xterm"}};
    // resetDoorForTest may have set this in the test's own environment, which a child would
    // inherit.
    runSpec.unsetEnv = {"KAVREL_CONSOLE"};
    return runSpec;
}

std::unique_ptr<PtyProcess> startMonitor(const std::string& monitorDir, int node)
{
    return std::make_unique<PtyProcess>(monitorSpec(monitorDir, node));
}
