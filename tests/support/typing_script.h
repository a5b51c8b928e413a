// Two people typing in turn: a FOSSIL driver and the local keyboard that hand
// out one scripted key per pass of getKey, in script order, so that tests can
// say exactly who typed what and when.  The next key is released only when
// the one before it has been read (the caller's through 02h, the sysop's from
// the keyboard buffer), at the status call that starts each pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>

struct ScriptedKey {
    bool remote;       // typed by the caller, else by the sysop
    bool extended;     // a local extended key: 0 and then code
    uint8_t code;
};

struct TypingScript {
    std::deque<ScriptedKey> keys;
    bool carrier = true;
    bool dropCarrierOnDtr = true;   // the modem hangs up when DTR drops
    int dtrDrops = 0;
    std::string sent;               // bytes given to 01h
    // Adds keys: caller("ab"), sysop("x"), sysopExtended(0x2E).
    void caller(const std::string& bytes);
    void sysop(const std::string& bytes);
    void sysopExtended(uint8_t scanCode);
};

extern TypingScript typing;

// Text as the caller reads it: ANSI escape sequences and the kit's "|nn"
// colour codes left out, every other byte kept.
std::string withoutColours(const std::string& sent);

// Resets the script and installs its driver (the real one comes back with
// fossilDriverInstall(nullptr)).
void installTypingScript();

// A door as a remote run leaves it, with the typing script as its link: a
// caller on line, the usual inactivity limit, counting from now.
struct CallerOnLineTest : ::testing::Test {
    void SetUp() override;
    void TearDown() override;
};
