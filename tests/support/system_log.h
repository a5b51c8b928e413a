// A system log of the test's own: a datagram socket bound in a scratch
// folder, for KAVREL_SYSLOG.  Each datagram is one line, as /dev/log gets it.
#pragma once

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "tests/support/harness.h"

struct SystemLog {
    TempDir dir;
    std::string path = dir.file("log.sock");
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::string received;  // every datagram so far, each ended by a line feed

    SystemLog()
    {
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~SystemLog()
    {
        if (fd >= 0)
            close(fd);
    }
    SystemLog(const SystemLog&) = delete;
    SystemLog& operator=(const SystemLog&) = delete;
    // What has arrived by now, all of it.
    const std::string& lines()
    {
        char buf[4096];
        for (ssize_t n; fd >= 0 && (n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
            received += std::string(buf, static_cast<size_t>(n)) + "\n";
        return received;
    }
};
