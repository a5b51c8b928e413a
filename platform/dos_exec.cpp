// Placeholder until the launch lands.
#include "platform/dos_exec.h"

#include <cstdlib>

const char* dosGetEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

int dosExec(const char*, const char*) { return -1; }
