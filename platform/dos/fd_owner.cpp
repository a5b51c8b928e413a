// Whose a descriptor is.  Files are compared by what fstat says of them, so a
// descriptor dup'ed, inherited or opened again by name is the same file, and
// a number the kernel hands out again later is not.
#include "platform/dos/fd_owner.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A character device is the device itself, whichever node names it: dev holds
// the device's number and ino is unused (kept small: every idle node holds
// the table).
struct FileId {
    dev_t dev;
    ino_t ino;
    bool terminalDevice;
};

struct PortSlot {
    int slot;
    bool open;
};

constexpr int kMaxCallerFiles = 16;
constexpr int kMaxPortSlots = 8;

struct Owners {
    bool awaitingLink;
    FileId caller[kMaxCallerFiles];  // every file an open port's link has used this run
    int callerCount;
    PortSlot ports[kMaxPortSlots];
    int portCount;
    FileId screen;
    bool screenSet;
};

}  // namespace

static Owners g_owners;
// Apart from g_owners, which the reset clears: a version kept from before
// the reset must differ from every one after it.
static unsigned g_version;
static unsigned g_moves;

static void changed()
{
    g_version++;
}

unsigned fdOwnerVersion()
{
    return g_version;
}

void fdOwnerDescriptorMoved()
{
    g_moves++;
    changed();
}

unsigned fdOwnerMoves()
{
    return g_moves;
}

static bool idOf(int fd, FileId& id)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return false;
    id.terminalDevice = S_ISCHR(st.st_mode);
    id.dev = id.terminalDevice ? st.st_rdev : st.st_dev;
    id.ino = id.terminalDevice ? 0 : st.st_ino;
    return true;
}

static bool sameId(const FileId& a, const FileId& b)
{
    if (a.terminalDevice || b.terminalDevice)
        return a.terminalDevice && b.terminalDevice && a.dev == b.dev;
    return a.dev == b.dev && a.ino == b.ino;
}

bool fdSameOpenFile(int a, int b)
{
    FileId ia, ib;
    return idOf(a, ia) && idOf(b, ib) && sameId(ia, ib);
}

void fdOwnerAwaitLink()
{
    changed();
    g_owners.awaitingLink = true;
}

void fdOwnerLinkKnown()
{
    changed();
    g_owners.awaitingLink = false;
}

bool fdOwnerAwaitingLink()
{
    return g_owners.awaitingLink;
}

static void rememberCallerFile(int fd)
{
    FileId id;
    if (!idOf(fd, id))
        return;
    for (int i = 0; i < g_owners.callerCount; i++)
        if (sameId(g_owners.caller[i], id))
            return;
    if (g_owners.callerCount < kMaxCallerFiles)
        g_owners.caller[g_owners.callerCount++] = id;
}

static PortSlot* portSlot(int slot, bool add)
{
    for (int i = 0; i < g_owners.portCount; i++)
        if (g_owners.ports[i].slot == slot)
            return &g_owners.ports[i];
    if (!add || g_owners.portCount == kMaxPortSlots)
        return nullptr;
    PortSlot& s = g_owners.ports[g_owners.portCount++];
    s = {slot, false};
    return &s;
}

void fdOwnerPortOpened(int slot, int inFd, int outFd)
{
    changed();
    rememberCallerFile(inFd);
    if (outFd != inFd)  // one descriptor both ways is one file
        rememberCallerFile(outFd);
    if (PortSlot* s = portSlot(slot, true))
        s->open = true;
}

void fdOwnerPortClosed(int slot)
{
    changed();
    if (PortSlot* s = portSlot(slot, false))
        s->open = false;
}

bool fdOwnerAnyPortOpen()
{
    for (int i = 0; i < g_owners.portCount; i++)
        if (g_owners.ports[i].open)
            return true;
    return false;
}

void fdOwnerScreenOn(int fd)
{
    changed();
    g_owners.screenSet = idOf(fd, g_owners.screen);
}

bool fdIsScreen(int fd)
{
    FileId id;
    return g_owners.screenSet && idOf(fd, id) && sameId(id, g_owners.screen);
}

bool fdIsCallersLine(int fd)
{
    FileId id;
    if (!idOf(fd, id))
        return false;
    for (int i = 0; i < g_owners.callerCount; i++)
        if (sameId(g_owners.caller[i], id))
            return true;
    // A port that is open (a listening one too) has said where the caller is.
    if (!g_owners.awaitingLink || fdOwnerAnyPortOpen())
        return false;
    FileId std;
    for (int s = STDIN_FILENO; s <= STDOUT_FILENO; s++)
        if (idOf(s, std) && sameId(std, id))
            return true;
    return false;
}

bool fdIsSysopsPlace(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return false;
    bool fileOrTerminal = S_ISREG(st.st_mode) || (S_ISCHR(st.st_mode) && isatty(fd));
    return fileOrTerminal && !fdIsCallersLine(fd);
}

bool fdOwnerLocalRun()
{
    return !g_owners.awaitingLink && g_owners.callerCount == 0 && g_owners.portCount == 0;
}

void fdOwnerReset()
{
    g_moves++;
    changed();
    g_owners = Owners{};
}
