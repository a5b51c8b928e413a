// kavrel-monitor started on a pty of its own, as a sysop starts it.
#pragma once

#include <memory>
#include <string>

#include "tests/support/harness.h"

std::string monitorBinary();
// `kavrel-monitor node` (no node: the listing) looking in monitorDir, on an
// xterm-like 80 x 25 pty.
SpawnSpec monitorSpec(const std::string& monitorDir, int node);
std::unique_ptr<PtyProcess> startMonitor(const std::string& monitorDir, int node);
