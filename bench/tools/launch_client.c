/* The caller's side of the editor launch figure: the time from key 1 at the
 * menu reaching the door to the editor's first instruction, beside the time
 * from posix_spawn of the same `sh -c` to the same first instruction, in the
 * same run.
 *
 *   launch_client SELVANE EDITOR SAMPLES      (run in a folder with selvane.cfg
 *                                             and DOOR.SYS; slot 1 is EDITOR)
 *
 * The door runs with its caller on a socket as COM1 (fd 3), as a Linux BBS
 * host hands a native door its caller, no sysop terminal, COMSPEC=/bin/sh.
 * The reference is a small C program in the same situation: asleep on its
 * socket until the key comes, then posix_spawn of the same sh -c.
 * EDITOR's first instruction reads the monotonic clock and writes it on its
 * stdout ("FIRST <ns>"), which for the door is the caller's line (FIRST_FD=3
 * in our environment makes the door's editor write on fd 3 instead, which
 * is the same line, for a door that keeps its own stdout for the editor).
 *
 * The key is sent the moment a spinner step has reached us.  The door may not
 * look at it until that step's wait is over (the spinner's own cost, not the
 * launch's); the first byte the door sends after the key marks the moment it
 * goes on, so the launch is timed from the later of the two.
 *
 * Prints one line of medians in microseconds: the door, the woken
 * posix_spawn, the door from the send (spinner wait included), and the same
 * posix_spawn by a program that is running already (no wake-up). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

#define MAX_SAMPLES 400
/* A run that gets nowhere in this long is a failed run, not a slow one. */
#define GIVE_UP_NS (10LL * 1000 * 1000 * 1000)

static long long nowNs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void die(const char* what)
{
    fprintf(stderr, "launch_client: %s: %s\n", what, strerror(errno));
    exit(2);
}

/* What has come from one descriptor so far. */
struct Stream {
    int fd;
    size_t len;
    char buf[1 << 16];
};

/* Reads what is there (waiting up to ms); 0 at end of file, -1 on time-out. */
static int take(struct Stream* s, int ms)
{
    struct pollfd p = {s->fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return -1;
    if (s->len >= sizeof s->buf - 1) {  /* keep the last half: markers are short */
        memmove(s->buf, s->buf + sizeof s->buf / 2, s->len - sizeof s->buf / 2);
        s->len -= sizeof s->buf / 2;
    }
    ssize_t n = read(s->fd, s->buf + s->len, sizeof s->buf - 1 - s->len);
    if (n <= 0)
        return 0;
    s->len += (size_t)n;
    s->buf[s->len] = '\0';
    return 1;
}

static const char* find(const struct Stream* s, size_t from, const char* what, size_t n)
{
    return from <= s->len ? memmem(s->buf + from, s->len - from, what, n) : NULL;
}

/* Waits for "FIRST <ns>\n" at or after from; its clock reading, or -1. */
static long long firstInstruction(struct Stream* s, size_t from, long long* firstByteNs)
{
    long long deadline = nowNs() + GIVE_UP_NS;
    size_t seen = s->len;
    while (nowNs() < deadline) {
        const char* f = find(s, from, "FIRST ", 6);
        if (f != NULL && memchr(f, '\n', (size_t)(s->buf + s->len - f)) != NULL)
            return atoll(f + 6);
        if (take(s, 100) == 0)
            return -1;
        if (firstByteNs != NULL && *firstByteNs < 0 && s->len > seen)
            *firstByteNs = nowNs();
    }
    return -1;
}

static int isSpinnerByte(unsigned char c)
{
    return c == 0xB3 || c == '/' || c == 0xC4 || c == '\\';
}

static char* g_env[16];      /* the reference's environment */
static char* g_doorEnv[16];  /* the door's: the same, and FIRST_FD when given */

static void doorEnv(void)
{
    int n = 0;
    static char path[4096], term[64];
    snprintf(path, sizeof path, "PATH=%s", getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    snprintf(term, sizeof term, "TERM=xterm");
    g_env[n++] = path;
    g_env[n++] = term;
    g_env[n++] = "KAVREL_PORTS=COM1=fd:3";
    g_env[n++] = "KAVREL_MONITOR_DIR=none";
    g_env[n++] = "KAVREL_CONSOLE=none";
    g_env[n++] = "COMSPEC=/bin/sh";
    g_env[n] = NULL;
    memcpy(g_doorEnv, g_env, sizeof g_env);
    static char firstFd[32];
    if (getenv("FIRST_FD") != NULL) {
        snprintf(firstFd, sizeof firstFd, "FIRST_FD=%s", getenv("FIRST_FD"));
        g_doorEnv[n] = firstFd;
    }
}

/* One door run: start it, wait for the menu, send 1 after a spinner step.
 * *launch is from the key reaching the door, *fromSend from the send. */
static int doorSample(const char* selvane, long long* launch, long long* fromSend)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        die("socketpair");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 3);  /* dup2 clears close-on-exec */
    char* argv[] = {(char*)selvane, "/N1", NULL};
    pid_t pid;
    if (posix_spawn(&pid, selvane, &fa, NULL, argv, g_doorEnv) != 0)
        die("posix_spawn selvane");
    posix_spawn_file_actions_destroy(&fa);
    close(sv[1]);
    static struct Stream s;
    s.fd = sv[0];
    s.len = 0;
    static const char kPrompt[] = "Make your selection: ";
    long long deadline = nowNs() + GIVE_UP_NS;
    size_t after = 0;
    int ok = 0;
    while (nowNs() < deadline && take(&s, 100) != 0) {
        const char* p = find(&s, 0, kPrompt, sizeof kPrompt - 1);
        if (p == NULL)
            continue;
        size_t from = (size_t)(p - s.buf) + sizeof kPrompt - 1;
        for (size_t i = from; i < s.len; i++)
            if (isSpinnerByte((unsigned char)s.buf[i]) && i > from + 8) {  /* a step after the first */
                ok = 1;
                after = s.len;
                break;
            }
        if (ok)
            break;
    }
    long long first = -1, t0 = 0, moved = -1;
    if (ok) {
        t0 = nowNs();
        if (write(sv[0], "1", 1) != 1)
            die("write");
        first = firstInstruction(&s, after, &moved);
    }
    int st;
    waitpid(pid, &st, 0);
    close(sv[0]);
    if (first < 0)
        return -1;
    long long seen = moved > t0 ? moved : t0;
    if (moved > 0 && moved > first)
        seen = t0;  /* the door's bytes came after the editor's: it never waited */
    *launch = first - seen;
    *fromSend = first - t0;
    return 0;
}

/* posix_spawn of `sh -c "EDITOR 1"` with its stdout on out: what is measured
 * against.  0, or -1 when it could not start. */
static int spawnShell(const char* editor, int out, pid_t* pid)
{
    static char command[4096];
    snprintf(command, sizeof command, "%s 1", editor);
    char* argv[] = {"/bin/sh", "-c", command, NULL};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    int r = posix_spawn(pid, "/bin/sh", &fa, NULL, argv, g_env);
    posix_spawn_file_actions_destroy(&fa);
    return r == 0 ? 0 : -1;
}

/* Sends the key on fd at t0 (unless the spawn was started already, send 0)
 * and waits for the first instruction: its time from t0, or -1. */
static long long timeToFirst(int fd, int send, long long t0)
{
    static struct Stream s;
    s.fd = fd;
    s.len = 0;
    if (send && write(fd, "1", 1) != 1)
        die("write");
    long long first = firstInstruction(&s, 0, NULL);
    return first < 0 ? -1 : first - t0;
}

/* The same sh -c spawned by a small C program that, like the door, sleeps
 * until the key comes (blocked in read on its socket); timed from the send. */
static int spawnSample(const char* editor, long long* launch)
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        die("socketpair");
    pid_t helper = fork();
    if (helper < 0)
        die("fork");
    if (helper == 0) {
        close(sv[0]);
        char key;
        pid_t pid;
        if (read(sv[1], &key, 1) != 1 || spawnShell(editor, sv[1], &pid) != 0)
            _exit(1);
        int st;
        waitpid(pid, &st, 0);
        _exit(0);
    }
    close(sv[1]);
    struct timespec idle = {0, 40 * 1000 * 1000};  /* as long as a spinner step: asleep, like the door */
    nanosleep(&idle, NULL);
    *launch = timeToFirst(sv[0], 1, nowNs());
    int st;
    waitpid(helper, &st, 0);
    close(sv[0]);
    return *launch < 0 ? -1 : 0;
}

/* The same spawn by a program that is running already: no wake-up in it. */
static int hotSpawnSample(const char* editor, long long* launch)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0)
        die("pipe");
    pid_t pid;
    long long t0 = nowNs();
    if (spawnShell(editor, p[1], &pid) != 0)
        die("posix_spawn sh");
    close(p[1]);
    *launch = timeToFirst(p[0], 0, t0);
    int st;
    waitpid(pid, &st, 0);
    close(p[0]);
    return *launch < 0 ? -1 : 0;
}

static int byValue(const void* a, const void* b)
{
    long long x = *(const long long*)a, y = *(const long long*)b;
    return (x > y) - (x < y);
}

static double medianUs(long long* v, int n)
{
    qsort(v, (size_t)n, sizeof *v, byValue);
    return (n % 2 ? (double)v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0) / 1000.0;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: launch_client SELVANE EDITOR SAMPLES\n");
        return 2;
    }
    int samples = atoi(argv[3]);
    if (samples < 1 || samples > MAX_SAMPLES)
        samples = 30;
    doorEnv();
    static long long door[MAX_SAMPLES], sent[MAX_SAMPLES], spawn[MAX_SAMPLES], hot[MAX_SAMPLES];
    long long a, b;
    for (int i = 0; i < 3; i++)  /* warm the page cache for all */
        if (doorSample(argv[1], &a, &b) != 0 || spawnSample(argv[2], &a) != 0 || hotSpawnSample(argv[2], &a) != 0) {
            fprintf(stderr, "launch_client: a warm-up run failed\n");
            return 1;
        }
    for (int i = 0; i < samples; i++) {  /* in turns, so all see the same machine */
        if (doorSample(argv[1], &door[i], &sent[i]) != 0 || spawnSample(argv[2], &spawn[i]) != 0 ||
            hotSpawnSample(argv[2], &hot[i]) != 0) {
            fprintf(stderr, "launch_client: run %d failed\n", i);
            return 1;
        }
    }
    printf("%.1f %.1f %.1f %.1f\n", medianUs(door, samples), medianUs(spawn, samples), medianUs(sent, samples),
           medianUs(hot, samples));
    return 0;
}
