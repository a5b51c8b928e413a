// What the sysop's monitor costs a door.
//
// CPU: the real selvane waiting at its menu (the spinner turning) for a
// caller on its line, as a Linux BBS host runs it: without the monitor code
// path (KAVREL_MONITOR_DIR=none), with its socket open and nobody attached,
// and with a kavrel-monitor attached and drawing every turn of the spinner.
// Each is measured from outside, on-CPU time from /proc/PID/schedstat over
// BENCH_IDLE_SECONDS (default 3).
//
// A pump step beside a monitor that reads nothing: the slowest of many steps,
// each after a whole new screen, once a monitor attached to this process (as
// the door) has stopped reading; beside it the same steps with nobody attached.

// Latency: a key typed at kavrel-monitor until the door's getKey returns it,
// this process being the door, the key typed 1 to 5 ms after the door took
// the last one so that the door is asleep in its time-slice release each time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "platform/screen/console.h"
#include "monitor/door_end.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "tests/support/harness.h"
#include "tests/support/monitor_peer.h"
#include "tests/support/monitor_spawn.h"

namespace {

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// On-CPU time of a process so far, in nanoseconds.
double cpuNs(int pid)
{
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/schedstat");
    return stat.empty() ? 0 : std::strtod(stat.c_str(), nullptr);
}

const char kConfig[] =
    "Bench BBS\r\nBench Sysop\r\nDOOR.SYS\r\n0\r\n"
    "Line editor\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n"
    "true\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n-NONE-\r\n";

// selvane at its menu with the caller on the pty it was started on.
struct IdleDoor {
    TempDir dir;
    std::unique_ptr<PtyProcess> door;
    explicit IdleDoor(const std::string& monitorSetting)
    {
        dir.write("selvane.cfg", kConfig);
        dir.write("DOOR.SYS", readFile(fixture("dropfiles/mystic-linux-telnet-node1/DOOR.SYS")));
        SpawnSpec runSpec;
        runSpec.exe = selvaneBinary();
        runSpec.args = {"/N1"};
        runSpec.cwd = dir.path;
        runSpec.env = {{"KAVREL_MONITOR_DIR", monitorSetting == "folder" ? dir.file("mon") : monitorSetting}};
        runSpec.unsetEnv = {"KAVREL_PORTS", "KAVREL_CONSOLE"};
        door = std::make_unique<PtyProcess>(runSpec);
    }
    bool atMenu() { return door->waitFor("Make your selection:", 10000); }
};

struct Cpu {
    double doorPct = 0, monitorPct = 0;
};

// Watches the door (and the monitor) for the idle time, reading what both
// draw so that neither ever waits on its terminal.
Cpu watch(IdleDoor& d, PtyProcess* monitor)
{
    int seconds = envInt("BENCH_IDLE_SECONDS", 3);
    double door0 = cpuNs(d.door->pid), mon0 = monitor ? cpuNs(monitor->pid) : 0;
    int64_t t0 = nowNs();
    while (nowNs() - t0 < static_cast<int64_t>(seconds) * 1000000000) {
        d.door->pump(50);
        if (monitor != nullptr)
            monitor->pump(0);
    }
    double wall = static_cast<double>(nowNs() - t0);
    Cpu c;
    c.doorPct = 100.0 * (cpuNs(d.door->pid) - door0) / wall;
    if (monitor != nullptr)
        c.monitorPct = 100.0 * (cpuNs(monitor->pid) - mon0) / wall;
    return c;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// This process as a door: local mode, the status line off so that no time
// limit ends the run, waiting in the kit's own getKey.
void openLocalDoor(const std::string& monitorDir)
{
    static char prog[] = "bench";
    static char* argv[] = {prog, nullptr};
    setenv("KAVREL_MONITOR_DIR", monitorDir.c_str(), 1);
    runtimeInit(1, argv);
    consoleInit();
    initDoorKit();
    consoleClrScr();
    door.localMode = true;
    door.statusLineEnabled = false;
    door.nodeNumber = 1;
    monitorOpen({1, "Bench Caller", 12, nullptr, nullptr});
}

// The slowest of `steps` steps of the pump, each after a whole new screen, in
// microseconds: what a key or a turn of the spinner may wait behind.
double slowestPumpStepUs(int steps)
{
    double slowest = 0;
    for (int i = 0; i < steps; i++) {
        std::string line(80, static_cast<char>('A' + i % 26));
        consoleGotoXY(1, 1);
        for (int r = 0; r < 24; r++)
            consoleWrite(line.data(), line.size() - (r == 23 ? 1 : 0));
        int64_t t = nowNs();
        pumpWait(0, false);
        slowest = std::max(slowest, static_cast<double>(nowNs() - t) / 1000.0);
    }
    return slowest;
}

}  // namespace

static void BM_PumpStepBesideAMonitorThatReadsNothing(benchmark::State& state)
{
    constexpr int kSteps = 2000;  // megabytes of screens: the socket fills within the first few dozen
    TempDir dir;
    openLocalDoor(dir.file("mon"));
    for (auto _ : state) {
        double alone = slowestPumpStepUs(kSteps);
        MonitorPeer silent;
        if (!silent.connect(dir.file("mon/node1.sock"))) {
            state.SkipWithError("no monitor socket");
            break;
        }
        silent.hello(kMonitorAttach);
        if (!silent.untilScreens(1)) {
            state.SkipWithError("the monitor did not attach");
            break;
        }
        double held = slowestPumpStepUs(kSteps);
        state.counters["value"] = held;
        state.counters["ref"] = alone;
    }
    monitorClose();
    state.SetLabel("figure=slowest pump step beside an attached monitor that reads nothing;goal=< 50 ms;unit=us;"
                   "ref=the same steps with nobody attached");
}

// One idle door's CPU, in % of a core; -1 when it never reached its menu.
static double idleDoorPct(const char* setting)
{
    IdleDoor d(setting);
    return d.atMenu() ? watch(d, nullptr).doorPct : -1;
}

// The two doors are watched in turns, so that whatever else the machine does
// falls on both alike; each figure is the median of its turns.
static void BM_IdleDoorNobodyAttached(benchmark::State& state)
{
    constexpr int kTurns = 5;
    std::vector<double> with, without;
    for (auto _ : state) {
        for (int i = 0; i < kTurns; i++) {
            without.push_back(idleDoorPct("none"));
            with.push_back(idleDoorPct("folder"));
        }
    }
    if (*std::min_element(with.begin(), with.end()) < 0 || *std::min_element(without.begin(), without.end()) < 0) {
        state.SkipWithError("a door did not reach its menu");
        return;
    }
    state.counters["value"] = percentile(with, 0.5);
    state.counters["ref"] = percentile(without, 0.5);
    state.SetLabel("figure=CPU of selvane idle at its menu, monitor socket open, nobody attached;"
                   "goal=no more than without the socket, beyond noise;unit=% of a core;"
                   "ref=the same door without the monitor socket (KAVREL_MONITOR_DIR=none), in turns");
}

static void BM_IdleDoorMonitorAttached(benchmark::State& state)
{
    for (auto _ : state) {
        IdleDoor d("folder");
        if (!d.atMenu()) {
            state.SkipWithError("the door did not reach its menu");
            return;
        }
        auto monitor = startMonitor(d.dir.file("mon"), 1);
        if (!monitor->waitFor("Make your selection:", 5000)) {
            state.SkipWithError("the monitor did not attach");
            return;
        }
        Cpu c = watch(d, monitor.get());
        state.counters["value"] = c.doorPct + c.monitorPct;
        state.counters["door"] = c.doorPct;
        state.counters["monitor"] = c.monitorPct;
        monitor->send("\x1d");
        monitor->wait(5000);
    }
    state.SetLabel("figure=CPU with a kavrel-monitor attached to the idle menu, door and monitor together;"
                   "goal=<= 1 % of a core;unit=% of a core");
}

static void BM_MonitorKeyToGetKey(benchmark::State& state)
{
    TempDir dir;
    openLocalDoor(dir.file("mon"));
    auto monitor = startMonitor(dir.file("mon"), 1);
    for (int i = 0; i < 500 && monitorAttachedCount() == 0; i++) {
        pumpWait(10, false);
        monitor->pump(0);
    }
    if (monitorAttachedCount() == 0) {
        state.SkipWithError("the monitor did not attach");
        return;
    }
    constexpr int kKeys = 1000;
    std::vector<double> us;
    for (auto _ : state) {
        std::atomic<int64_t> sentAt{0};
        std::atomic<int> taken{0};
        std::thread sysop([&] {
            std::mt19937 rng(10);
            std::uniform_int_distribution<int> pause(1000, 5000);
            for (int i = 0; i < kKeys; i++) {
                while (taken.load() != i)
                    std::this_thread::yield();
                usleep(static_cast<useconds_t>(pause(rng)));
                char k = static_cast<char>('a' + i % 26);
                sentAt = nowNs();
                if (write(monitor->master, &k, 1) != 1)
                    return;
            }
        });
        for (int i = 0; i < kKeys; i++) {
            char got = getKey();
            us.push_back(static_cast<double>(nowNs() - sentAt.load()) / 1000.0);
            if (got != static_cast<char>('a' + i % 26))
                state.SkipWithError("the door read another key");
            taken = i + 1;
        }
        sysop.join();
    }
    state.counters["value"] = percentile(us, 0.5);
    state.counters["p99"] = percentile(us, 0.99);
    state.counters["max"] = percentile(us, 1.0);
    state.SetLabel("figure=key typed at kavrel-monitor to the door's getKey, median;goal=< 1 ms;unit=us");
    monitor->send("\x1d");
    monitor->wait(5000);
    monitorClose();
}

BENCHMARK(BM_IdleDoorNobodyAttached)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleDoorMonitorAttached)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_MonitorKeyToGetKey)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PumpStepBesideAMonitorThatReadsNothing)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
