// Figures of the editor's relay (a caller on a socket, the editor on a
// terminal of the door's own), each beside the same editor on a bare pty:
//   - a key's round trip: the caller's key to the editor's echo on the
//     caller's side, median and p99 (telnet over loopback TCP, code page 437)
//   - a large paste: 256 KB typed into the editor and echoed back, MB/s
//   - the caller hanging up inside nano to the door's exit (nano goes at
//     SIGHUP), beside an editor that ignores SIGHUP and so waits out the grace
// The editor is `stty raw -echo; cat`: it echoes every byte it reads at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/door_run.h"

namespace {

const char kEchoEditor[] = "stty raw -echo; printf READY; exec cat\n";
constexpr size_t kPasteBytes = 256 * 1024;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads fd until want has arrived (appended to acc); false after timeoutMs.
bool readFor(int fd, std::string& acc, const std::string& want, int timeoutMs = 10000)
{
    int64_t end = nowNs() + int64_t(timeoutMs) * 1000000;
    char buf[65536];
    while (acc.find(want) == std::string::npos) {
        int left = int((end - nowNs()) / 1000000);
        if (left <= 0)
            return false;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return false;
        acc.append(buf, size_t(n));
    }
    return true;
}

// The caller's end of whichever line the editor is on.
struct EditorLine {
    int fd = -1;
    std::unique_ptr<DoorRun> door;  // the relay; none for the bare pty
    int barePid = -1;
    std::string dir;

    ~EditorLine()
    {
        if (barePid > 0) {
            kill(barePid, SIGKILL);
            waitpid(barePid, nullptr, 0);
            close(fd);
        }
    }
};

// The door, a telnet caller on loopback, the echo editor chosen at the menu.
std::unique_ptr<EditorLine> relayLine()
{
    auto line = std::make_unique<EditorLine>();
    line->door = std::make_unique<DoorRun>();
    DoorRun& run = *line->door;
    run.configure({"Echo", "-NONE-", "-NONE-", "-NONE-", "-NONE-"}, {"sh echo.sh", "-NONE-", "-NONE-", "-NONE-", "-NONE-"});
    run.writeDoorSys();
    run.dir.write("echo.sh", kEchoEditor);
    if (!run.startTelnetListen({"/N1"}, true, {}, "") || !run.menuShown(10000))
        return nullptr;
    run.caller.send("1");
    line->fd = run.caller.fd;
    std::string acc;
    return readFor(line->fd, acc, "READY") ? std::move(line) : nullptr;
}

// The same editor on a pty of its own, the caller at its master.
std::unique_ptr<EditorLine> bareLine()
{
    auto line = std::make_unique<EditorLine>();
    struct winsize ws = {24, 80, 0, 0};
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", kEchoEditor, static_cast<char*>(nullptr));
        _exit(127);
    }
    line->barePid = pid;
    line->fd = master;
    std::string acc;
    return readFor(master, acc, "READY") ? std::move(line) : nullptr;
}

// The bare pty's figures, measured first, for the relay's ratios.
double g_bareMedianUs, g_bareP99Us, g_bareMBps;

void keyRoundTrips(benchmark::State& state, EditorLine* line, bool isRelay)
{
    if (line == nullptr) {
        state.SkipWithError("the editor did not start");
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        usleep(2000);  // a person's keys come apart: each finds the path asleep
        int64_t t0 = nowNs();
        if (write(line->fd, "x", 1) != 1) {
            state.SkipWithError("write");
            return;
        }
        std::string acc;
        if (!readFor(line->fd, acc, "x")) {
            state.SkipWithError("no echo");
            return;
        }
        us.push_back(double(nowNs() - t0) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    double median = us[us.size() / 2], p99 = us[us.size() * 99 / 100];
    state.counters["value"] = median;
    state.counters["p99"] = p99;
    if (!isRelay) {
        g_bareMedianUs = median;
        g_bareP99Us = p99;
    } else if (g_bareMedianUs > 0) {
        state.counters["x bare median"] = median / g_bareMedianUs;
        state.counters["x bare p99"] = p99 / g_bareP99Us;
    }
}

// Writes the paste while reading its echo, until all of it is back.
bool pasteThrough(int fd, const std::string& paste)
{
    size_t sent = 0, back = 0;
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char buf[65536];
    int64_t end = nowNs() + 30000000000LL;
    while (back < paste.size() && nowNs() < end) {
        struct pollfd p = {fd, short(POLLIN | (sent < paste.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        if ((p.revents & POLLOUT) && sent < paste.size()) {
            ssize_t w = write(fd, paste.data() + sent, std::min<size_t>(4096, paste.size() - sent));
            if (w > 0)
                sent += size_t(w);
        }
        if (p.revents & POLLIN) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0)
                back += size_t(n);
        }
    }
    fcntl(fd, F_SETFL, flags);
    return back >= paste.size();
}

void paste(benchmark::State& state, EditorLine* line, bool isRelay)
{
    if (line == nullptr) {
        state.SkipWithError("the editor did not start");
        return;
    }
    std::string text;
    while (text.size() < kPasteBytes)
        text += "The quick brown fox jumps over the lazy dog, pasted into the editor. ";
    text.resize(kPasteBytes);
    int64_t t0 = nowNs();
    for (auto _ : state) {
        if (!pasteThrough(line->fd, text)) {
            state.SkipWithError("the paste did not come back");
            return;
        }
    }
    double mbps = double(state.iterations()) * double(kPasteBytes) / (double(nowNs() - t0) / 1e3);
    state.counters["value"] = mbps;
    if (!isRelay)
        g_bareMBps = mbps;
    else if (g_bareMBps > 0)
        state.counters["x bare"] = mbps / g_bareMBps;
}

// One door on a socket with the editor command given; the caller hangs up
// once the editor is up.  Milliseconds from the hang-up to the door's exit, or
// -1 when it did not get there.
double hangUpToExitMs(const std::string& script, const std::string& upText)
{
    DoorRun run;
    run.configure({"Ed", "-NONE-", "-NONE-", "-NONE-", "-NONE-"}, {"sh ed.sh", "-NONE-", "-NONE-", "-NONE-", "-NONE-"});
    run.writeDoorSys();
    run.dir.write("ed.sh", script);
    run.dir.write("msg.txt", "a message\n");
    run.startRemote({"/N1"}, false, {}, "");
    if (!run.menuShown(10000))
        return -1;
    run.caller.send("1");
    if (!run.caller.waitFor(upText, 10000))
        return -1;
    run.caller.send("some words");
    run.caller.pump(50);
    int64_t t0 = nowNs();
    run.caller.hangUp();
    for (int waited = 0; waited < 20000; waited++)
        if (run.sysop->wait(1) >= 0)
            return double(nowNs() - t0) / 1e6;
    return -1;
}

void hangUps(benchmark::State& state, const std::string& script, const std::string& upText, double* median)
{
    std::vector<double> ms;
    for (auto _ : state) {
        double t = hangUpToExitMs(script, upText);
        if (t < 0) {
            state.SkipWithError("the door did not get there");
            return;
        }
        ms.push_back(t);
    }
    std::sort(ms.begin(), ms.end());
    *median = ms[ms.size() / 2];
    state.counters["value"] = *median;
    state.counters["max"] = ms.back();
}

double g_stubbornMs;

EditorLine* relay()
{
    static std::unique_ptr<EditorLine> line = relayLine();
    return line.get();
}

EditorLine* bare()
{
    static std::unique_ptr<EditorLine> line = bareLine();
    return line.get();
}

}  // namespace

static void BM_BarePtyKeyRoundTrip(benchmark::State& state)
{
    keyRoundTrips(state, bare(), false);
    state.SetLabel("figure=the same editor on a bare pty, key to echo, median of 300;unit=us");
}
BENCHMARK(BM_BarePtyKeyRoundTrip)->Iterations(300)->UseRealTime();

static void BM_RelayKeyRoundTrip(benchmark::State& state)
{
    keyRoundTrips(state, relay(), true);
    state.SetLabel("figure=caller key to the editor's echo through the relay (telnet, CP437), median of 300;"
                   "goal=<= 2x the bare pty;unit=us;ref=BM_BarePtyKeyRoundTrip/iterations:300/real_time");
}
BENCHMARK(BM_RelayKeyRoundTrip)->Iterations(300)->UseRealTime();

static void BM_BarePtyPaste(benchmark::State& state)
{
    paste(state, bare(), false);
    state.SetLabel("figure=the same paste on a bare pty;unit=MB/s");
}
BENCHMARK(BM_BarePtyPaste)->Iterations(5)->UseRealTime();

// A caller's line is far slower than either: the goal is that the relay is
// never what a paste waits on.
static void BM_RelayPaste(benchmark::State& state)
{
    paste(state, relay(), true);
    state.SetLabel("figure=a 256 KB paste into the editor and its echo back, through the relay (telnet, CP437);"
                   "goal=>= 10 MB/s;unit=MB/s;ref=BM_BarePtyPaste/iterations:5/real_time");
}
BENCHMARK(BM_RelayPaste)->Iterations(5)->UseRealTime();

static void BM_HangUpStubbornEditor(benchmark::State& state)
{
    hangUps(state, "trap '' HUP; printf 'EDITOR UP'; while :; do sleep 0.05; done\n", "EDITOR UP", &g_stubbornMs);
    state.SetLabel("figure=the same for an editor that ignores SIGHUP (SIGTERM after the grace), median of 3;unit=ms");
}
BENCHMARK(BM_HangUpStubbornEditor)->Iterations(3)->UseRealTime();

static void BM_HangUpInNano(benchmark::State& state)
{
    double median = 0;
    hangUps(state, "exec nano --ignorercfiles --locking --restricted msg.txt\n", "GNU nano", &median);
    if (g_stubbornMs > 0)
        state.counters["x grace"] = median / g_stubbornMs;
    state.SetLabel("figure=caller hangs up inside nano (relayed) to the door's exit, median of 5;"
                   "goal=< 100 ms (no grace waited);unit=ms;ref=BM_HangUpStubbornEditor/iterations:3/real_time");
}
BENCHMARK(BM_HangUpInNano)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();
