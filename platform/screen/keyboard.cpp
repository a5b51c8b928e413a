#include "platform/screen/keyboard.h"

#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"

static uint8_t g_keys[kKeyBufferSize];
static int g_head, g_count;

static bool keysWaiting(void*)
{
    return g_count > 0;
}

// The buffer itself is a source only so that waits know a key is there.
static void keyPrepare(void*, struct pollfd*, int*) {}
static void keyReady(void*, short) {}
static const PumpSource g_keySource = {keyPrepare, keyReady, keysWaiting, nullptr};

bool keyboardPush(uint8_t code)
{
    pumpRegister(&g_keySource);
    if (g_count == kKeyBufferSize)
        return false;  // as the BIOS buffer: a full buffer drops the key
    g_keys[(g_head + g_count) % kKeyBufferSize] = code;
    g_count++;
    return true;
}

bool keyboardPushExtended(uint8_t scanCode)
{
    if (g_count > kKeyBufferSize - 2)
        return false;
    keyboardPush(0);
    keyboardPush(scanCode);
    return true;
}

bool keyboardKeyPressed()
{
    runtimeCheckBreak();
    return g_count > 0;
}

uint8_t keyboardReadKey()
{
    runtimeCheckBreak();
    while (g_count == 0) {
        pumpWait(1000, true);
        runtimeCheckBreak();
    }
    uint8_t k = g_keys[g_head];
    g_head = (g_head + 1) % kKeyBufferSize;
    g_count--;
    return k;
}

static uint8_t& keyAt(int i)
{
    return g_keys[(g_head + i) % kKeyBufferSize];
}

bool keyboardTakeExtended(uint8_t scanCode)
{
    // Read in pairs as keyboardReadKey's callers read them: a 0 and the code after it are one key.
    for (int i = 0; i + 1 < g_count; i += keyAt(i) == 0 ? 2 : 1) {
        if (keyAt(i) != 0 || keyAt(i + 1) != scanCode)
            continue;
        for (int j = i; j + 2 < g_count; j++)
            keyAt(j) = keyAt(j + 2);
        g_count -= 2;
        return true;
    }
    return false;
}

void keyboardClear()
{
    g_head = g_count = 0;
}

int keyboardCount()
{
    return g_count;
}
