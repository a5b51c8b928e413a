// Keys typed at the local keyboard while the program reads them: as many as
// the key buffer takes go in at once, the rest whenever the program waits, so
// a script may be longer than the buffer.
#pragma once

#include <poll.h>
#include <string>

#include "platform/screen/keyboard.h"
#include "platform/dos/pump.h"

struct ScriptedTypist {
    std::string keys;
    size_t next = 0;
};

inline ScriptedTypist& scriptedTypist()
{
    static ScriptedTypist typist;
    return typist;
}

inline void typistPrepare(void*, struct pollfd*, int* timeoutMs)
{
    ScriptedTypist& t = scriptedTypist();
    if (t.next < t.keys.size())
        *timeoutMs = 0;  // keys still to come: do not sleep
}

inline void typistReady(void*, short)
{
    ScriptedTypist& t = scriptedTypist();
    while (t.next < t.keys.size() && keyboardPush(static_cast<uint8_t>(t.keys[t.next])))
        t.next++;
}

// Replaces whatever was still to be typed.
inline void typeKeys(const std::string& keys)
{
    static const PumpSource source = {typistPrepare, typistReady, nullptr, nullptr};
    ScriptedTypist& t = scriptedTypist();
    t.keys = keys;
    t.next = 0;
    pumpRegister(&source);
    typistReady(nullptr, 0);
}

inline size_t keysNotYetTyped()
{
    ScriptedTypist& t = scriptedTypist();
    return t.keys.size() - t.next;
}
