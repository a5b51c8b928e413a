// Shared by the drop-file targets: the input goes into a real file in a
// scratch folder (the kit adds the file's own name to dropFilePath, so the
// memfd of fileOf will not do) and is loaded as in a run; the lines of the
// input, by the independent model, say what the fields must be.
#pragma once

#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "doorkit/door_state.h"
#include "doorkit/drop_files.h"
#include "fuzz/support.h"

inline char* fuzzFolderName()
{
    static char folder[64];
    return folder;
}

inline void removeFuzzFolder()
{
    char path[128];
    for (const char* name : {"DOOR.SYS", "DORINFO1.DEF", "DOOR32.SYS"}) {
        std::snprintf(path, sizeof path, "%s/%s", fuzzFolderName(), name);
        unlink(path);
    }
    rmdir(fuzzFolderName());
}

inline const char* fuzzFolder()
{
    char* folder = fuzzFolderName();
    if (folder[0] == '\0') {
        std::snprintf(folder, 64, "/tmp/selvane-fuzz-XXXXXX");
        FUZZ_CHECK(mkdtemp(folder) != nullptr);
        std::atexit(removeFuzzFolder);
    }
    return folder;
}

// Writes the bytes to fileName in the folder and loads it as drop-file type
// `type` on node 1; with nodeGiven as after /N1, so that a node line the kit
// refuses (which ends the run) leaves the rest of the file to be checked.
inline void loadFuzzedDropFile(const char* fileName, uint8_t type, const uint8_t* data, size_t size,
                               bool nodeGiven = false)
{
    char path[128];
    std::snprintf(path, sizeof path, "%s/%s", fuzzFolder(), fileName);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FUZZ_CHECK(fd >= 0 && write(fd, data, size) == static_cast<ssize_t>(size) && close(fd) == 0);
    std::memset(&door, 0, sizeof door);
    door.dropFilePath = textCat(textFrom(fuzzFolder()), "\\");
    door.dropFileType = type;
    door.nodeNumber = 1;
    door.nodeSwitchGiven = nodeGiven;
    loadDropFile();
}

// Line n (1-based) of the model, empty past the end.
inline std::string modelLine(const std::vector<std::string>& lines, size_t n)
{
    return n <= lines.size() ? lines[n - 1] : std::string();
}

inline int32_t modelNumber(const std::string& s)
{
    return modelNumber(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

inline std::string upperModel(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

inline std::string textOf(const Text& t)
{
    return std::string(t.s, t.len);
}

// DOOR.SYS's name rule, which DOOR32.SYS shares: the first word is the first
// name, every later word joined without spaces the last, both upper case.
inline void checkSplitName(const std::string& name)
{
    size_t space = name.find(' ');
    std::string firstName = upperModel(name.substr(0, space)), lastName;
    for (char c : space == std::string::npos ? std::string() : upperModel(name.substr(space)))
        if (c != ' ')
            lastName += c;
    FUZZ_CHECK(textOf(door.userFullName) == name);
    FUZZ_CHECK(textOf(door.userFirstName) == firstName && textOf(door.userLastName) == lastName);
}
