#include "tests/support/monitor_spawn.h"

std::string monitorBinary()
{
    return buildDir() + "/kavrel-monitor";
}

SpawnSpec monitorSpec(const std::string& monitorDir, int node)
{
    SpawnSpec spec;
    spec.exe = monitorBinary();
    if (node > 0)
        spec.args = {std::to_string(node)};
    spec.env = {{"KAVREL_MONITOR_DIR", monitorDir}, {"TERM", "xterm"}};
    spec.unsetEnv = {"KAVREL_CONSOLE"};
    return spec;
}

std::unique_ptr<PtyProcess> startMonitor(const std::string& monitorDir, int node)
{
    return std::make_unique<PtyProcess>(monitorSpec(monitorDir, node));
}
