/*
 * Feeds scripted keys to the door one at a time, the caller's through a replacement FOSSIL driver
 * and the sysop's through the keyboard buffer. Both wait in one queue, and a status request moves
 * the front key to its side only when neither side still holds one. Installing the script empties
 * that queue, so keys must be added afterwards.
 */
#include "tests/support/typing_script.h"

#include <cctype>

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "platform/fossil/fossil_driver.h"
#include "platform/screen/keyboard.h"
#include "tests/support/recording_driver.h"

TypingScript typing;

// A caller's key handed to the driver's receive buffer and not yet read.
static bool g_remoteReady;
static uint8_t g_remoteByte;

void TypingScript::caller(const std::string& bytes)
{
    for (char c : bytes)
        keys.push_back({true, false, static_cast<uint8_t>(c)});
}

void TypingScript::sysop(const std::string& bytes)
{
    for (char c : bytes)
        keys.push_back({false, false, static_cast<uint8_t>(c)});
}

void TypingScript::sysopExtended(uint8_t scanCode)
{
    keys.push_back({false, true, scanCode});
}

static void releaseNextKey()
{
    // After caller("a") and sysop("b"), the first status request releases a; b stays queued
    // through further requests until the receive function has taken a.
    if (g_remoteReady || keyboardCount() > 0 || typing.keys.empty())
        return;
    ScriptedKey k = typing.keys.front();
    typing.keys.pop_front();
    if (k.remote) {
        g_remoteReady = true;
        g_remoteByte = k.code;
    } else if (k.extended) {
        keyboardPushExtended(k.code);
    } else {
        keyboardPush(k.code);
    }
}

static void scriptEntry(FossilRegs& r)
{
    switch (regHigh(r.ax)) {
    case kFossilTransmit:
        typing.sent += static_cast<char>(regLow(r.ax));
        r.ax = regPair(kFossilRoomToSend | kFossilOutputEmpty, regLow(r.ax));
        break;
    case kFossilReceive:
        r.ax = g_remoteReady ? g_remoteByte : 0;
        g_remoteReady = false;
        break;
    case kFossilRequestStatus:
        // Released before the answer is built, so the data-ready bit already reports a caller's
        // key in this same call.
        releaseNextKey();
        r.ax = regPair(static_cast<uint8_t>(kFossilRoomToSend | kFossilOutputEmpty |
                                           (g_remoteReady ? kFossilDataReady : 0)),
                       static_cast<uint8_t>(kFossilAlwaysSet | (typing.carrier ? kFossilCarrierDetect : 0)));
        break;
    case kFossilInitialise:
        r.ax = kFossilSignature;
        break;
    case kFossilSetDtr:
        typing.dtrDrops++;
        if (typing.dropCarrierOnDtr)
            typing.carrier = false;
        break;
    default:
        break;
    }
}

void installTypingScript()
{
    typing = TypingScript();
    g_remoteReady = false;
    keyboardClear();
    fossilDriverInstall(scriptEntry);
}

std::string withoutColours(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\x1b') {
            // The introducer is stepped over unexamined because '[' itself lies in the final-byte
            // range and would end the scan at once. In ESC[1;31m the scan passes 1;31, stops on m,
            // and the loop's own step moves beyond it.
            i++;  // the introducer, then up to the final byte
            while (i + 1 < s.size() && !(s[i + 1] >= '@' && s[i + 1] <= '~'))
                i++;
            i++;
        } else if (s[i] == '|' && i + 2 < s.size() && isdigit(static_cast<unsigned char>(s[i + 1]))) {
            // Skips the bar and two characters, so "|14Hi" gives "Hi"; a bar with no digit after
            // it is kept as text.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

void CallerOnLineTest::SetUp()
{
    // The reset comes first because it zeroes the whole door state, including the fields set
    // below. The limit must then be set again, as 0 minutes would count as idle straight away, and
    // activity is marked last so that the time starts here.
    resetDoorForTest();
    installTypingScript();
    door.localMode = false;
    door.inactivityMinutes = 5;
    pollCounter = 0;
    markActivity();
}

void CallerOnLineTest::TearDown()
{
    fossilDriverInstall(nullptr);
}
