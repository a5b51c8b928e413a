// getKey over a real link: a door in a child process whose stdio is a pty,
// as a BBS host hands it over, with the real driver.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <string>
#include <unistd.h>

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "doorkit/input.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/dos/runtime.h"
#include "tests/support/link_support.h"

struct HostPty {
    int master = -1, slave = -1;
    HostPty()
    {
        openpty(&master, &slave, nullptr, nullptr, nullptr);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        setNonBlocking(master);
    }
    ~HostPty()
    {
        if (master >= 0)
            close(master);
        if (slave >= 0)
            close(slave);
    }
};

static int g_sync = -1;

// The exit chain says how the run ended: L when the caller was lost.
static void sayHowItEnded()
{
    childSay(g_sync, door.carrierLost ? 'L' : 'K');
}

// Opens the door on COM1 (stdio) as doorStart would for a remote caller.
static bool openRemote(int sync)
{
    g_sync = sync;
    consoleInit();
    initDoorKit();
    consoleClrScr();
    useRealDriver("");
    door.localMode = false;
    door.comPort = 0;
    door.baudRate = 38400;
    setExitProc(sayHowItEnded);
    return fossilInit();
}

// Starts a door in a child on the host pty: body runs once it is open and
// has said 'o'; the parent keeps only the master.
static void startDoor(HostPty& pty, ChildDoor& child, int (*body)(int sync))
{
    child.start(pty.slave, pty.slave, true, [body](int sync) {
        if (!openRemote(sync))
            return 1;
        childSay(sync, 'o');
        return body(sync);
    });
    close(pty.slave);
    pty.slave = -1;
    ASSERT_TRUE(child.waitByte('o'));
}

TEST(InputOnALink, CallerKeysArriveAndAltHHangsTheLineUp)
{
    HostPty pty;
    ChildDoor child;
    startDoor(pty, child, [](int sync) {
        if (getKey() != 'a' || !door.remoteKeySeen)
            return 2;
        childSay(sync, 'a');
        keyboardPushExtended(kScanAltH);
        getKey();  // DTR drops, the line hangs up, the carrier watch ends the run
        return 3;
    });
    writeAll(pty.master, "a");
    ASSERT_TRUE(child.waitByte('a'));
    std::string rest;
    EXPECT_TRUE(readToEnd(pty.master, rest, 5000)) << "the host sees the line hang up";
    EXPECT_TRUE(child.waitByte('L'));
    EXPECT_EQ(child.wait(), 0);
}

TEST(InputOnALink, ACallerWhoHangsUpEndsTheWait)
{
    HostPty pty;
    ChildDoor child;
    startDoor(pty, child, [](int) {
        getKey();
        return 3;
    });
    close(pty.master);
    pty.master = -1;
    EXPECT_TRUE(child.waitByte('L'));
    EXPECT_EQ(child.wait(), 0);
}
