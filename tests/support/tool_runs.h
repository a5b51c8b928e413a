// Running a tool to its end in a folder, also where it may not write: without
// write access to the folder, or on a file system that is full.
#pragma once

#include <set>
#include <string>
#include <vector>

struct ToolRun {
    int code = -1;   // exit code
    std::string out, err;
};

ToolRun runTool(const std::string& exe, const std::string& dir, const std::vector<std::string>& args);

// Runs exe in dir so that it cannot create or replace files there: as the
// user nobody when the tests run as root (root writes anywhere), otherwise
// with dir made read-only for the run.
ToolRun runWithoutWriteAccess(const std::string& exe, const std::string& dir, const std::vector<std::string>& args);

// Copies the files of `stage` onto a small tmpfs, fills the rest of it, runs
// exe there and copies what is left (without the filler) into `after`.  The
// code is kNoFullDisk when no tmpfs could be mounted (mount namespaces need root).
constexpr int kNoFullDisk = -2;
ToolRun runOnFullDisk(const std::string& stage, const std::string& after, const std::string& exe,
                      const std::vector<std::string>& args);

// Runs exe in dir where no file can grow (a file-size limit of 0, with
// SIGXFSZ as a shell leaves it): the program itself must see every write to a
// file fail as on a full disk, not be killed by the signal.
ToolRun runWithNoRoomToWrite(const std::string& exe, const std::string& dir, const std::vector<std::string>& args);

// The names in a folder (without . and ..): what a run left there.
std::set<std::string> filesIn(const std::string& dir);
