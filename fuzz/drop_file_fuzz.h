// Shared by the drop-file fuzz targets: the input goes into a real file in a
// scratch folder, read by the kit through the DOS file names as in a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "doorkit/door_state.h"
#include "doorkit/drop_files.h"

inline char* fuzzFolderName()
{
    static char folder[64];
    return folder;
}

inline void removeFuzzFolder()
{
    char path[128];
    for (const char* name : {"DOOR.SYS", "DORINFO1.DEF"}) {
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
        if (mkdtemp(folder) == nullptr)
            std::abort();
        std::atexit(removeFuzzFolder);
    }
    return folder;
}

// Writes the bytes to fileName in the folder and loads it as the given drop-file type.
inline void loadFuzzedDropFile(const char* fileName, uint8_t type, uint8_t node, const uint8_t* data, size_t size)
{
    char path[128];
    std::snprintf(path, sizeof path, "%s/%s", fuzzFolder(), fileName);
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0)
        std::abort();
    std::memset(&door, 0, sizeof door);
    door.dropFilePath = textCat(textFrom(fuzzFolder()), "\\");
    door.dropFileType = type;
    door.nodeNumber = node;
    loadDropFile();
    if (door.nodeNumber == 0)
        std::abort();
}
