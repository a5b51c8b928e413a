// The program's arguments as the door's start-up sees them, set from a test.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/dos/runtime.h"

// Makes paramStr(1..n) the given arguments (paramStr(0) is "selvane").
inline void setProgramArgs(std::vector<std::string> args)
{
    // runtimeInit keeps the pointers, so the strings live until the next call.
    static std::vector<std::string> store;
    static std::vector<char*> argv;
    store = std::move(args);
    store.insert(store.begin(), "selvane");
    argv.clear();
    for (auto& s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    runtimeInit(static_cast<int>(store.size()), argv.data());
}
