#include "platform/dos/dos_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/dos/idle_memory.h"

int dosErrorFromErrno(int err)
{
    switch (err) {
    case ENOENT:
        return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return kDosAccessDenied;
    case EMFILE:
    case ENFILE:
        return 4;  // too many open files
    default:
        return kDosWriteFault;
    }
}

// --- drive roots ---

// Finds the root for a drive letter in KAVREL_DRIVES ("C=/srv/bbs,D=/mnt/d").
static void driveRoot(char drive, char* out, size_t cap)
{
    std::snprintf(out, cap, "/");
    const char* map = std::getenv("KAVREL_DRIVES");
    if (map == nullptr)
        return;
    for (const char* p = map; *p != '\0';) {
        const char* end = std::strchr(p, ',');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len >= 3 && (p[0] & ~0x20) == drive && p[1] == '=') {
            size_t n = len - 2 < cap - 1 ? len - 2 : cap - 1;
            std::memcpy(out, p + 2, n);
            out[n] = '\0';
            return;
        }
        p += len;
        if (*p == ',')
            p++;
    }
}

// --- case-insensitive lookup of one component, without the heap ---

struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// What a lookup of one component found: its name on disk, and whether it is
// a directory (for a symbolic link, whether it leads to one).
struct Found {
    char name[256];
    bool dir;
};

// Looks for name in dir without regard to case; an exact match wins.  One
// stat answers for an exact match and says whether it is a directory; only a
// miss reads the directory, whose entries say their type, so a folder costs
// one system call whether or not its letter case matches.
static bool findInDir(const char* dir, const char* name, Found& found)
{
    char probe[kDosPathMax];
    int n = std::snprintf(probe, sizeof probe, "%s/%s", dir, name);
    struct stat st;
    if (n > 0 && static_cast<size_t>(n) < sizeof probe && stat(probe, &st) == 0) {
        std::snprintf(found.name, sizeof found.name, "%s", name);
        found.dir = S_ISDIR(st.st_mode);
        return true;
    }
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The exact name may be here after all (a link that leads nowhere): it
    // still wins over another letter case, so the whole folder is read.
    bool hit = false, exact = false;
    unsigned char type = DT_UNKNOWN;
    alignas(8) char buf[4096];
    for (long got; !exact && (got = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0;) {
        for (long off = 0; off < got && !exact;) {
            auto* e = reinterpret_cast<LinuxDirent64*>(buf + off);
            off += e->d_reclen;
            exact = std::strcmp(e->d_name, name) == 0;
            if (exact || (!hit && strcasecmp(e->d_name, name) == 0)) {
                std::snprintf(found.name, sizeof found.name, "%s", e->d_name);
                type = e->d_type;
                hit = true;
            }
        }
    }
    close(fd);
    found.dir = type == DT_DIR;
    if (hit && (type == DT_LNK || type == DT_UNKNOWN)) {
        n = std::snprintf(probe, sizeof probe, "%s/%s", dir, found.name);
        found.dir = n > 0 && static_cast<size_t>(n) < sizeof probe && stat(probe, &st) == 0 && S_ISDIR(st.st_mode);
    }
    return hit;
}

static bool isDirectory(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends a component to path (which holds a directory) with one slash between.
static bool joinPath(char* path, size_t cap, const char* comp)
{
    size_t len = std::strlen(path);
    bool slash = len > 0 && path[len - 1] == '/';
    int n = std::snprintf(path + len, cap - len, "%s%s", slash || len == 0 ? "" : "/", comp);
    return n >= 0 && static_cast<size_t>(n) < cap - len;
}

// --- the folder and the names found last ---

// The deepest folder the last lookup walked to, so that the next name in it
// costs no walk: a host's /D folder is named for the folder itself and again
// for the drop file in it.  The name found last is kept too: the log names
// the drop file the door has just opened.  Only names from a root are kept
// here (one from the current directory would change with it), and only names
// found on disk.  Each is found once per run; one renamed while the door
// runs is found again when its open fails (openForRead).
// A name too long to keep is looked up afresh each time; a host's paths are
// far shorter, and at full path length the four would be four pages of every
// node's memory for a few bytes each.
constexpr size_t kFolderSeenMax = 192;
struct FolderSeen {
    size_t restLen, nameLen;         // restLen 0: no folder kept; nameLen 0: no name
    char root[kFolderSeenMax];       // the root the names start from
    char rest[kFolderSeenMax];       // the name as written after it (slashes); the folder is its first restLen
    char path[kFolderSeenMax];       // where the folder was found
    char namePath[kFolderSeenMax];   // where the whole name was found
};
// A name from the current folder found last, whole: the configuration is
// looked for, opened and named in the log, the drop file opened and named,
// each by the same name.  The door never changes its current folder, so the
// name still leads where it did; the folder itself is asked once, for the
// log's absolute paths.
struct HereSeen {
    char name[kFolderSeenMax];       // as written (slashes), "" for none
    char path[kFolderSeenMax];       // where it was found
    char cwd[kFolderSeenMax];        // the current folder, "" until asked (or too long to keep)
};
// Start-up's names, on one page: what the walks found, and the drop file's
// path for the log's start line.
struct NamesSeen {
    FolderSeen folder;
    HereSeen here;
    char dropFound[kDosStartupPathMax];
};
// A start-up cache: once the door waits, a lookup walks afresh.
static StartupPages<NamesSeen> g_namesSeenPages IDLE_COLD;

static FolderSeen& folderSeen()
{
    return startupPages(g_namesSeenPages).folder;
}

static HereSeen& hereSeen()
{
    return startupPages(g_namesSeenPages).here;
}

char* dosStartupDropPath()
{
    return startupPages(g_namesSeenPages).dropFound;
}

// What is on disk may have changed under a name kept: the names are looked
// for again (the folders too, after a failed open).
static void forgetNamesSeen(bool folders)
{
    FolderSeen& f = folderSeen();
    f.nameLen = 0;
    if (folders)
        f.restLen = 0;
    hereSeen().name[0] = '\0';
}

void dosCurrentFolderChanged()
{
    forgetNamesSeen(true);
    hereSeen().cwd[0] = '\0';
}

// Starts the walk at the folder kept when name (after its root) lies in it;
// returns where the rest of the name begins.
static const char* resumeInFolderSeen(const char* root, const char* rest, char* path, size_t cap, bool names)
{
    const FolderSeen& f = folderSeen();
    if (f.restLen == 0 || std::strcmp(root, f.root) != 0 || std::strncmp(rest, f.rest, f.restLen) != 0)
        return rest;
    if (rest[f.restLen] != '/' && rest[f.restLen] != '\0')
        return rest;  // NODE10 is not in NODE1
    bool whole = names && f.nameLen != 0 && std::strcmp(rest, f.rest) == 0;  // the very name found last
    const char* from = whole ? f.namePath : f.path;
    size_t n = std::strlen(from);
    if (n >= cap)
        return rest;
    std::memcpy(path, from, n + 1);
    return rest + (whole ? f.nameLen : f.restLen);
}

// Keeps the folder (rest's first restLen, found at path's first pathLen) and,
// when found on disk, the whole name.
static void keepFolderSeen(const char* root, const char* rest, size_t restLen, const char* path, size_t pathLen,
                           bool nameFound)
{
    FolderSeen& f = folderSeen();
    f.restLen = f.nameLen = 0;
    size_t nameLen = std::strlen(rest);
    if (nameLen >= sizeof f.rest || std::strlen(path) >= sizeof f.namePath ||
        std::snprintf(f.root, sizeof f.root, "%s", root) >= static_cast<int>(sizeof f.root))
        return;
    std::memcpy(f.rest, rest, nameLen + 1);
    std::memcpy(f.path, path, pathLen);
    f.path[pathLen] = '\0';
    std::snprintf(f.namePath, sizeof f.namePath, "%s", path);
    f.restLen = restLen;
    f.nameLen = nameFound ? nameLen : 0;
}

// The name from the current folder found last, into out: true when rest is it.
static bool hereSeenAgain(const char* rest, char* out, size_t cap)
{
    const HereSeen& h = hereSeen();
    if (h.name[0] == '\0' || std::strcmp(rest, h.name) != 0)
        return false;
    return std::snprintf(out, cap, "%s", h.path) < static_cast<int>(cap);
}

// The current folder, asked once while the door starts.
static bool currentFolder(char* out, size_t cap)
{
    HereSeen& h = hereSeen();
    if (h.cwd[0] != '\0')
        return std::snprintf(out, cap, "%s", h.cwd) < static_cast<int>(cap);
    if (getcwd(out, cap) == nullptr)
        return false;
    if (std::strlen(out) < sizeof h.cwd)
        std::memcpy(h.cwd, out, std::strlen(out) + 1);
    return true;
}

static void keepHereSeen(const char* rest, const char* path)
{
    HereSeen& h = hereSeen();
    h.name[0] = '\0';
    if (std::strlen(rest) >= sizeof h.name || std::strlen(path) >= sizeof h.path)
        return;
    std::snprintf(h.path, sizeof h.path, "%s", path);
    std::snprintf(h.name, sizeof h.name, "%s", rest);
}

// The root a name starts from, into path: a drive's, "/" or the current
// directory; returns the rest of the name.  *given: a drive's root, which may
// not be a directory ("/" and the current directory always are).
static const char* nameRoot(const char* name, char* path, size_t cap, bool* given)
{
    const char* rest = name;
    if (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':') {
        driveRoot(static_cast<char>(name[0] & ~0x20), path, cap);
        rest = name + 2;
    } else {
        std::snprintf(path, cap, "%s", name[0] == '/' ? "/" : ".");
    }
    if (path[0] == '\0')
        std::snprintf(path, cap, "/");
    *given = std::strcmp(path, "/") != 0 && std::strcmp(path, ".") != 0;
    return rest;
}

// One component of a name: copied into comp (room for 256), p moved past it
// and the slashes after it.  False when it is too long.
static bool nextComponent(const char*& p, char* comp, bool* last)
{
    const char* end = std::strchr(p, '/');
    size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len >= 256)
        return false;
    std::memcpy(comp, p, len);
    comp[len] = '\0';
    p += len;
    while (*p == '/')
        p++;
    *last = *p == '\0';
    return true;
}

// A walk through the components of a name, from path.
struct Walk {
    char path[kDosPathMax];
    const char* dirEnd;  // where in the name the deepest folder found ends, or nullptr
    size_t dirLen;       // and how much of path it is
    bool onDisk;         // every component was found
};

// Walks on from p; every component but the last must be a directory.  With
// forCreate a missing last one is kept as written.  0 or a DOS error.
static int walkFrom(Walk& w, const char* p, bool forCreate)
{
    char comp[256];
    Found found;
    while (*p == '/')
        p++;
    while (*p != '\0') {
        bool last = false;
        if (!nextComponent(p, comp, &last))
            return kDosPathNotFound;
        const char* compEnd = p;
        while (compEnd[-1] == '/')
            compEnd--;
        bool dots = std::strcmp(comp, ".") == 0 || std::strcmp(comp, "..") == 0;
        bool hit = !dots && findInDir(w.path, comp, found);
        w.onDisk = w.onDisk && (dots || hit);
        if (!dots && !hit && (!last || !forCreate))
            return last ? kDosFileNotFound : kDosPathNotFound;
        if (!joinPath(w.path, sizeof w.path, hit ? found.name : comp))
            return kDosPathNotFound;
        if (!dots && hit && !last && !found.dir)
            return kDosPathNotFound;
        if (dots || (hit && found.dir)) {
            w.dirEnd = compEnd;
            w.dirLen = std::strlen(w.path);
        }
    }
    return 0;
}

// dosResolve; *seen: the answer came (in part) from what a lookup found
// before.  Without names, a name found last is looked for again (a write
// must replace what is there now, in whatever letter case), its folder not.
static int resolveName(const char* dosName, char* out, size_t cap, bool forCreate, bool names, bool* seen)
{
    *seen = false;
    char name[kDosPathMax];
    if (std::snprintf(name, sizeof name, "%s", dosName) >= static_cast<int>(sizeof name))
        return kDosPathNotFound;
    for (char* p = name; *p; p++)
        if (*p == '\\')
            *p = '/';

    char root[kDosPathMax];
    bool given = false;
    const char* rest = nameRoot(name, root, sizeof root, &given);
    bool rooted = std::strcmp(root, ".") != 0;
    if (!rooted && names && hereSeenAgain(rest, out, cap)) {
        *seen = true;
        return 0;
    }
    Walk w;
    std::snprintf(w.path, sizeof w.path, "%s", root);
    const char* p = rooted ? resumeInFolderSeen(root, rest, w.path, sizeof w.path, names) : rest;
    *seen = p != rest;
    if (p == rest && given && !isDirectory(root))
        return kDosPathNotFound;
    w.dirEnd = p != rest ? p : nullptr;
    w.dirLen = std::strlen(w.path);
    w.onDisk = true;
    bool kept = p != rest && *p == '\0';  // the folder or the name found last
    int err = kept ? 0 : walkFrom(w, p, forCreate);
    if (err != 0)
        return err;
    if (std::snprintf(out, cap, "%s", w.path) >= static_cast<int>(cap))
        return kDosPathNotFound;
    if (rooted && !kept && w.dirEnd != nullptr)
        keepFolderSeen(root, rest, static_cast<size_t>(w.dirEnd - rest), w.path, w.dirLen, w.onDisk);
    if (!rooted && w.onDisk)
        keepHereSeen(rest, w.path);
    return 0;
}

int dosResolve(const char* dosName, char* out, size_t cap, bool forCreate)
{
    bool seen;
    return resolveName(dosName, out, cap, forCreate, true, &seen);
}

// The absolute path a DOS name leads to: the letter case found on disk, and
// the name as written where nothing is there.
void dosAbsolutePath(const char* dosName, char* out, size_t cap)
{
    char resolved[kDosPathMax];
    if (dosResolve(dosName, resolved, sizeof resolved, true) != 0) {
        std::snprintf(resolved, sizeof resolved, "%s", dosName);
        for (char* p = resolved; *p; p++)
            if (*p == '\\')
                *p = '/';
    }
    const char* rel = resolved[0] == '.' && resolved[1] == '/' ? resolved + 2 : resolved;
    char cwd[kDosPathMax];
    size_t n = 0;
    if (resolved[0] != '/' && currentFolder(cwd, sizeof cwd) && std::strcmp(cwd, "/") != 0) {
        n = std::strlen(cwd) < cap - 1 ? std::strlen(cwd) : cap - 1;
        std::memcpy(out, cwd, n);
    }
    if (resolved[0] != '/' && n + 1 < cap)
        out[n++] = '/';
    size_t r = std::strlen(rel) < cap - 1 - n ? std::strlen(rel) : cap - 1 - n;
    std::memcpy(out + n, rel, r);
    out[n + r] = '\0';
}

// --- text files ---

// Opens an existing file for reading.  Only a regular file is a file here:
// a directory, a device or a FIFO that a broken or hostile host left in its
// place would hang the reader or feed it without end.  The open itself never
// waits (a FIFO with no writer) and never makes a terminal ours.
static int openForRead(const char* dosName, int* fd)
{
    *fd = -1;
    char path[kDosPathMax];
    bool seen = false;
    int err = resolveName(dosName, path, sizeof path, false, true, &seen);
    if (err != 0)
        return err;
    int opened = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0 && seen && (errno == ENOENT || errno == ENOTDIR)) {
        // Gone from where a lookup found it: found again, as if never seen.
        forgetNamesSeen(true);
        err = resolveName(dosName, path, sizeof path, false, true, &seen);
        if (err != 0)
            return err;
        opened = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (opened < 0)
        return dosErrorFromErrno(errno);
    struct stat st;
    if (fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(opened);
        return kDosAccessDenied;
    }
    *fd = opened;
    return 0;
}

int dosOpenText(DosTextFile& f, const char* dosName)
{
    f.fd = -1;
    f.atEnd = false;
    f.pendingCr = false;
    f.pos = f.len = 0;
    f.readLeft = kDosTextReadMax;
    return openForRead(dosName, &f.fd);
}

// Next byte of the file, or -1 at its end; *err is set on a read failure.
static int nextByte(DosTextFile& f, int* err)
{
    if (f.atEnd)
        return -1;
    if (f.pos == f.len) {
        size_t want = f.readLeft < sizeof f.buf ? f.readLeft : sizeof f.buf;
        ssize_t n = 0;
        do {
            n = want == 0 ? 0 : read(f.fd, f.buf, want);  // past the bound the file has ended
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            *err = errno == EIO ? kDosReadPastEnd : dosErrorFromErrno(errno);
            f.atEnd = true;
            return -1;
        }
        if (n == 0) {
            f.atEnd = true;
            return -1;
        }
        f.pos = 0;
        f.len = static_cast<uint16_t>(n);
        f.readLeft -= static_cast<size_t>(n);
    }
    uint8_t b = f.buf[f.pos++];
    if (b == 0x1A) {  // the DOS end-of-file mark
        f.atEnd = true;
        return -1;
    }
    return b;
}

int dosReadLine(DosTextFile& f, char* out, uint8_t& outLen)
{
    outLen = 0;
    if (f.fd < 0)
        return 0;
    int err = 0;
    int b = nextByte(f, &err);
    if (b == '\n' && f.pendingCr)  // the LF of a CR LF pair split across two reads
        b = nextByte(f, &err);
    f.pendingCr = false;
    for (; b >= 0; b = nextByte(f, &err)) {
        if (b == '\r') {
            f.pendingCr = true;
            break;
        }
        if (b == '\n')  // a Linux line end
            break;
        if (outLen < 255)
            out[outLen++] = static_cast<char>(b);
    }
    return err;
}

int dosCloseText(DosTextFile& f)
{
    if (f.fd < 0)
        return 0;
    int r = close(f.fd);
    f.fd = -1;
    return r == 0 ? 0 : dosErrorFromErrno(errno);
}

// --- binary reads and replacement ---

int dosReadFileStart(const char* dosName, void* buf, size_t n, size_t* got)
{
    *got = 0;
    int fd;
    int err = openForRead(dosName, &fd);
    if (err != 0)
        return err;
    auto* p = static_cast<char*>(buf);
    while (*got < n) {
        ssize_t r = read(fd, p + *got, n - *got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            close(fd);
            return kDosReadPastEnd;
        }
        if (r == 0)
            break;
        *got += static_cast<size_t>(r);
    }
    close(fd);
    return 0;
}

int dosErase(const char* dosName)
{
    char path[kDosPathMax];
    bool seen;
    int err = resolveName(dosName, path, sizeof path, false, false, &seen);
    if (err != 0)
        return err;
    struct stat st;
    if (lstat(path, &st) != 0)
        return dosErrorFromErrno(errno);
    if (S_ISDIR(st.st_mode))
        return kDosAccessDenied;
    forgetNamesSeen(false);
    return unlink(path) == 0 ? 0 : dosErrorFromErrno(errno);
}

// errno tells why when it fails.
static bool writeAll(int fd, const char* p, size_t n)
{
    return dosWrite(fd, p, n) == n;
}

static int writeError(int err)
{
    return err == ENOSPC || err == EIO || err == EDQUOT || err == EFBIG || err == 0 ? kDosWriteFault
                                                                                     : dosErrorFromErrno(err);
}

// What replacing the name would replace, decided on the object itself (an
// O_PATH descriptor: opening it neither follows a link, nor waits, nor does
// what opening a device does).  0 and the mode the new file gets, or a DOS error.
static int replaceableMode(const char* path, mode_t* mode)
{
    mode_t mask = umask(0);
    umask(mask);
    *mode = 0666 & ~mask;  // a new file, or one in place of a link
    int fd = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : dosErrorFromErrno(errno);
    struct stat st;
    int r = fstat(fd, &st);
    int saved = errno;
    close(fd);
    if (r != 0)
        return dosErrorFromErrno(saved);
    if (S_ISREG(st.st_mode)) {
        *mode = st.st_mode & 0777;
        return 0;
    }
    return S_ISLNK(st.st_mode) ? 0 : kDosAccessDenied;
}

// The new contents, whole and on disk, in a fresh file beside the target.
static int writeTemporary(char* tmp, const void* data, size_t n, mode_t mode)
{
    int fd = mkstemp(tmp);
    if (fd < 0)
        return dosErrorFromErrno(errno);
    fchmod(fd, mode);
    bool ok = writeAll(fd, static_cast<const char*>(data), n);
    int saved = errno;
    if (ok && fsync(fd) != 0) {
        ok = false;
        saved = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok)
        return 0;
    unlink(tmp);
    return writeError(saved);
}

int dosReplaceFile(const char* dosName, const void* data, size_t n)
{
    char path[kDosPathMax];
    bool seen;
    int err = resolveName(dosName, path, sizeof path, true, false, &seen);
    if (err != 0)
        return err;
    mode_t mode;
    err = replaceableMode(path, &mode);
    if (err != 0)
        return err;
    char tmp[kDosPathMax + 16];
    if (std::snprintf(tmp, sizeof tmp, "%s.XXXXXX", path) >= static_cast<int>(sizeof tmp))
        return kDosPathNotFound;
    err = writeTemporary(tmp, data, n, mode);
    if (err != 0)
        return err;
    forgetNamesSeen(false);
    // rename replaces whatever is at the name now, a link itself included;
    // it never writes through it.
    if (rename(tmp, path) != 0) {
        int saved = errno;
        unlink(tmp);
        return dosErrorFromErrno(saved);
    }
    return 0;
}

// --- handles ---

int dosOpenRead(const char* dosName, int* handle)
{
    return openForRead(dosName, handle);
}

int dosRead(int handle, void* buf, size_t n, size_t* got)
{
    *got = 0;
    ssize_t r;
    do {
        r = read(handle, buf, n);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return errno == EIO ? kDosReadPastEnd : dosErrorFromErrno(errno);
    *got = static_cast<size_t>(r);
    return 0;
}

int dosClose(int handle)
{
    return close(handle) == 0 ? 0 : dosErrorFromErrno(errno);
}

size_t dosWrite(int handle, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(handle, p + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
    return done;
}

bool dosIsConsole(int handle)
{
    return isatty(handle) == 1;
}

bool dosIsRegularFile(const char* dosName)
{
    char path[kDosPathMax];
    if (dosResolve(dosName, path, sizeof path, false) != 0)
        return false;
    const FolderSeen& f = folderSeen();
    if (f.restLen != 0 && std::strcmp(path, f.path) == 0)
        return false;  // the walk has just found it to be a folder
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
