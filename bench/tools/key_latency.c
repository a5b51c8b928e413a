/* The caller's key at the menu to the first byte of the door's reaction, beside
 * a bare one-byte round trip through a C echo program on the same kind of link.
 *
 *   key_latency SELVANE WORKDIR pty|tcp SAMPLES
 *
 * The door runs in WORKDIR (selvane.cfg and DOOR.SYS there) with the caller on
 * a pty (its stdio, as a host relays a caller) or on a TCP connection handed
 * over as fd 3.  Each sample waits a random part of the spinner's 40 ms step,
 * sends A and times until the About page's clear (ESC [2J) arrives; Enter
 * then brings the menu back.  The echo program gets the same number of
 * one-byte round trips, taken in turns with the door's samples so that the
 * machine's load hits both alike.  Each echo round trip also waits a random
 * part of a step first, as the door's key does: a program asleep for tens of
 * milliseconds (and the CPU it sleeps on) wakes far slower than one that ran
 * a moment ago, and on a virtual machine that alone can double a round trip.
 * One more echo round trip straight after each of those, with everything
 * still awake, is printed too, for comparison.
 *
 * Prints one line: door_median_us door_p99_us echo_median_us echo_p99_us
 *                  awake_echo_median_us awake_echo_p99_us
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static const char kMenuEnd[] = "Make your selection: \x1b[1;32m";
static const char kPromptEnd[] = "To continue.";
static const char kClear[] = "\x1b[2J";

static double nowUs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

static void die(const char* what)
{
    perror(what);
    exit(2);
}

/* Two connected ends: a pty (master, slave) or a TCP connection over loopback. */
static void makeLink(int tcp, int* ours, int* theirs)
{
    if (!tcp) {
        if (openpty(ours, theirs, NULL, NULL, NULL) < 0)
            die("openpty");
        return;
    }
    int l = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
    socklen_t n = sizeof a;
    if (l < 0 || bind(l, (struct sockaddr*)&a, sizeof a) < 0 || listen(l, 1) < 0 ||
        getsockname(l, (struct sockaddr*)&a, &n) < 0)
        die("listen");
    *ours = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(*ours, (struct sockaddr*)&a, sizeof a) < 0)
        die("connect");
    *theirs = accept(l, NULL, NULL);
    if (*theirs < 0)
        die("accept");
    close(l);
    int on = 1;
    setsockopt(*ours, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(*theirs, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

/* What came from the door after the last mark found: a read may bring the
 * next mark too. */
static char g_pending[65536];
static size_t g_pendingLen;

static int findMark(const char* mark)
{
    size_t m = strlen(mark);
    for (size_t i = 0; i + m <= g_pendingLen; i++)
        if (memcmp(g_pending + i, mark, m) == 0) {
            memmove(g_pending, g_pending + i + m, g_pendingLen - i - m);
            g_pendingLen -= i + m;
            return 1;
        }
    if (g_pendingLen > m) { /* keep only what could start the mark */
        memmove(g_pending, g_pending + g_pendingLen - m, m);
        g_pendingLen = m;
    }
    return 0;
}

/* Reads until `mark` has arrived (it may be split over reads); 0 on time-out or end. */
static int readUntil(int fd, const char* mark, int timeoutMs)
{
    double end = nowUs() + timeoutMs * 1000.0;
    while (!findMark(mark)) {
        int left = (int)((end - nowUs()) / 1000.0);
        struct pollfd p = {fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            return 0;
        ssize_t got = read(fd, g_pending + g_pendingLen, sizeof g_pending - g_pendingLen);
        if (got <= 0)
            return 0;
        g_pendingLen += (size_t)got;
    }
    return 1;
}

static pid_t startDoor(const char* bin, const char* dir, int tcp, int theirs)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (chdir(dir) < 0)
        _exit(2);
    int null = open("/dev/null", O_RDWR);
    if (tcp) {
        dup2(theirs, 3);
        dup2(null, 0);
        dup2(null, 1);
        setenv("KAVREL_PORTS", "COM1=fd:3", 1);
    } else {
        setsid();
        dup2(theirs, 0);
        dup2(theirs, 1);
        setenv("KAVREL_PORTS", "COM1=stdio", 1);
    }
    dup2(null, 2);
    setenv("KAVREL_CONSOLE", "none", 1);
    setenv("KAVREL_MONITOR_DIR", "none", 1);
    execl(bin, bin, "/N3", (char*)NULL);
    _exit(127);
}

static pid_t startEcho(int theirs)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    struct termios t;
    if (tcgetattr(theirs, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(theirs, TCSANOW, &t);
    }
    char c;
    while (read(theirs, &c, 1) == 1)
        if (write(theirs, &c, 1) != 1)
            break;
    _exit(0);
}

static double echoRoundTrip(int echo)
{
    char c;
    double t0 = nowUs();
    if (write(echo, "A", 1) != 1 || read(echo, &c, 1) != 1)
        die("echo");
    return nowUs() - t0;
}

static int cmp(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static void sleepUs(long us)
{
    struct timespec ts = {us / 1000000, (us % 1000000) * 1000};
    nanosleep(&ts, NULL);
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: key_latency SELVANE WORKDIR pty|tcp SAMPLES\n");
        return 2;
    }
    int tcp = strcmp(argv[3], "tcp") == 0, n = atoi(argv[4]);
    signal(SIGPIPE, SIG_IGN);
    int door, doorEnd, echo, echoEnd;
    makeLink(tcp, &door, &doorEnd);
    makeLink(tcp, &echo, &echoEnd);
    pid_t dp = startDoor(argv[1], argv[2], tcp, doorEnd);
    pid_t ep = startEcho(echoEnd);
    close(doorEnd);
    close(echoEnd);
    double* d = calloc((size_t)n, sizeof *d);
    double* e = calloc((size_t)n, sizeof *e);
    double* w = calloc((size_t)n, sizeof *w);
    if (!readUntil(door, kMenuEnd, 5000)) {
        fprintf(stderr, "key_latency: the menu did not come\n");
        return 1;
    }
    srand(1);
    for (int i = 0; i < n; i++) {
        sleepUs(rand() % 40000);  /* anywhere in a spinner step */
        double t0 = nowUs();
        if (write(door, "A", 1) != 1 || !readUntil(door, kClear, 5000)) {
            fprintf(stderr, "key_latency: no clear after A (sample %d)\n", i);
            return 1;
        }
        d[i] = nowUs() - t0;
        if (!readUntil(door, kPromptEnd, 5000) || write(door, "\r", 1) != 1 || !readUntil(door, kMenuEnd, 5000)) {
            fprintf(stderr, "key_latency: the menu did not come back (sample %d)\n", i);
            return 1;
        }
        sleepUs(rand() % 40000);
        e[i] = echoRoundTrip(echo);
        w[i] = echoRoundTrip(echo);
    }
    kill(dp, SIGTERM);
    kill(ep, SIGTERM);
    waitpid(dp, NULL, 0);
    waitpid(ep, NULL, 0);
    qsort(d, (size_t)n, sizeof *d, cmp);
    qsort(e, (size_t)n, sizeof *e, cmp);
    qsort(w, (size_t)n, sizeof *w, cmp);
    int p99 = (int)(n * 0.99);
    if (p99 >= n)
        p99 = n - 1;
    printf("%.1f %.1f %.1f %.1f %.1f %.1f\n", d[n / 2], d[p99], e[n / 2], e[p99], w[n / 2], w[p99]);
    return 0;
}
