// An environment variable set (or, with nullptr, unset) for as long as the
// guard lives; the old value, or its absence, comes back after.  A member of
// a fixture holds for the whole test.
#pragma once

#include <cstdlib>
#include <string>

struct ScopedEnv {
    std::string name;
    std::string old;
    bool had;
    ScopedEnv(const char* n, const char* value) : name(n)
    {
        const char* o = std::getenv(n);
        had = o != nullptr;
        old = o ? o : "";
        set(value);
    }
    ~ScopedEnv()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    // A new value while the guard lives; the old one still comes back.
    void set(const char* value)
    {
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
};
