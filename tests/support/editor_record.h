// Reading what the stand-in editor (record_editor) wrote about its start.
#pragma once

#include <map>
#include <string>
#include <vector>

struct EditorRecord {
    bool present = false;             // the editor ran and finished its record
    int pid = -1;
    std::vector<std::string> args;    // argv[1..]
    std::map<std::string, std::string> fields;
    std::string field(const std::string& key) const;
};

std::string recordEditorBinary();
EditorRecord readEditorRecord(const std::string& path);
// Waits until the record is complete; false after timeoutMs.
bool waitForEditorRecord(const std::string& path, int timeoutMs = 5000);
// Which file a descriptor (or a path) is, as the stand-in editor records its
// fd0, fd1, fd2 and fdlink: device, inode and, for a terminal, its device number.
std::string fileIdentity(int fd);
std::string fileIdentity(const std::string& path);
// True while a process with this pid exists and is not a zombie.
bool processAlive(int pid);
