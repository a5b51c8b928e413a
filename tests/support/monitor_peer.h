// The far end of a door's monitor socket for tests: connects, says hello,
// sends keys and keeps the screen the door sent, as kavrel-monitor would, but
// with every byte in the test's hands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "monitor/protocol.h"

struct MonitorPeer {
    int fd = -1;
    std::string in;                    // received, not yet taken as messages
    uint8_t cells[kMonitorCellBytes] = {};
    MonitorCursor cursor = {};
    int screens = 0;                   // screen messages applied
    MonitorInfo info = {};
    bool haveInfo = false;
    std::string refusal;
    bool closed = false;               // the door closed the connection
    bool broken = false;               // it sent something that is no message

    MonitorPeer() = default;
    ~MonitorPeer();
    MonitorPeer(const MonitorPeer&) = delete;
    MonitorPeer& operator=(const MonitorPeer&) = delete;

    bool connect(const std::string& path);
    void send(const std::string& bytes);
    void hello(uint8_t mode);
    void key(uint8_t code, bool extended = false);
    // Reads what has come and takes the whole messages; with doorInProcess
    // the door in this process is pumped in between.  Until pred() or timeout.
    bool until(const std::function<bool(const MonitorPeer&)>& pred, int timeoutMs = 3000, bool doorInProcess = true);
    bool untilScreens(int count, int timeoutMs = 3000, bool doorInProcess = true);
    bool untilClosed(int timeoutMs = 3000, bool doorInProcess = true);
    void close();
    bool sameAsConsole() const;        // cells and cursor equal this process's console
    std::string row(int r) const;      // 1-based, as code-page-437 bytes, trailing blanks cut
};
