// What a door costs while nobody types: CPU of a door waiting in getKey, in
// the menu's keyAvailable loop with 40 ms steps, a literal busy loop beside
// them for scale, and many doors waiting at once (CPU and memory).
//
// Each door is a child process with the kit's own start-up, measured from
// outside through its resource usage, so the figure is what top would show.
// BENCH_IDLE_SECONDS (default 10) sets how long each wait lasts and
// BENCH_DOORS (default 250) how many doors wait together.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "platform/dos/clock.h"
#include "platform/dos/runtime.h"
#include "tests/support/door_setup.h"

static int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

static double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

static double monotonic()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

enum class Wait { getKey, spinner, busy, blockingRead };

[[noreturn]] static void runDoor(Wait how)
{
    if (how == Wait::busy) {
        volatile unsigned long n = 0;
        for (;;)
            n = n + 1;
    }
    if (how == Wait::blockingRead) {
        int fds[2];
        char c;
        if (pipe(fds) == 0)
            (void)!read(fds[0], &c, 1);  // nobody writes: blocks for good
        _exit(0);
    }
    startDoorWithoutFiles();
    if (how == Wait::getKey) {
        getKey();
    } else {
        while (!keyAvailable())
            clockDelay(40);
    }
    halt(0);
}

static pid_t spawnDoor(Wait how)
{
    pid_t pid = fork();
    if (pid == 0)
        runDoor(how);
    return pid;
}

// Resident and proportional memory of a process, in kB, from smaps_rollup.
static void memoryOf(pid_t pid, long& rssKb, long& pssKb)
{
    rssKb = pssKb = 0;
    std::string path = "/proc/" + std::to_string(pid) + "/smaps_rollup";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        long v;
        if (std::sscanf(line, "Rss: %ld kB", &v) == 1)
            rssKb = v;
        else if (std::sscanf(line, "Pss: %ld kB", &v) == 1)
            pssKb = v;
    }
    std::fclose(f);
}

struct Measured {
    double cpuSeconds = 0, wallSeconds = 0;
    long rssKb = 0, pssKb = 0;
};

// Starts n doors, lets them wait, reads their memory, ends them and adds up
// the CPU they used.
static Measured measure(Wait how, int n, int waitSeconds)
{
    std::vector<pid_t> pids;
    double t0 = monotonic();
    for (int i = 0; i < n; i++)
        pids.push_back(spawnDoor(how));
    sleep(static_cast<unsigned>(waitSeconds));
    Measured m;
    for (pid_t pid : pids) {
        long rss, pss;
        memoryOf(pid, rss, pss);
        m.rssKb += rss;
        m.pssKb += pss;
    }
    for (pid_t pid : pids)
        kill(pid, how == Wait::busy ? SIGKILL : SIGTERM);
    for (pid_t pid : pids) {
        int status;
        rusage ru;
        wait4(pid, &status, 0, &ru);
        m.cpuSeconds += seconds(ru.ru_utime) + seconds(ru.ru_stime);
    }
    m.wallSeconds = monotonic() - t0;
    return m;
}

static double cpuPercent(const Measured& m)
{
    return 100.0 * m.cpuSeconds / m.wallSeconds;
}

// One door waiting `how` for BENCH_IDLE_SECONDS, against the busy loop.
static void oneDoor(benchmark::State& state, Wait how, const std::string& where)
{
    int s = envInt("BENCH_IDLE_SECONDS", 10);
    for (auto _ : state)
        state.counters["value"] = cpuPercent(measure(how, 1, s));
    state.SetLabel("figure=CPU of a door waiting " + std::to_string(s) + " s " + where +
                   ";goal=<= 0.5 % of a core;unit=%;ref=BM_BusyLoopForScale/iterations:1");
}

static void BM_OneDoorWaitingInGetKey(benchmark::State& state)
{
    oneDoor(state, Wait::getKey, "in getKey");
}

static void BM_OneDoorInTheSpinnerLoop(benchmark::State& state)
{
    oneDoor(state, Wait::spinner, "in keyAvailable with 40 ms delays");
}

// Times a process was woken (context switches, voluntary and not) while it waited.
static long switchesOf(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return -1;
    long total = 0, v;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &v) == 1 ||
            std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &v) == 1)
            total += v;
    std::fclose(f);
    return total;
}

static double wakeUpsPerSecond(Wait how, int waitSeconds)
{
    pid_t pid = spawnDoor(how);
    sleep(1);  // started and waiting
    long before = switchesOf(pid);
    double t0 = monotonic();
    sleep(static_cast<unsigned>(waitSeconds));
    long after = switchesOf(pid);
    double t1 = monotonic();
    kill(pid, how == Wait::blockingRead ? SIGKILL : SIGTERM);
    waitpid(pid, nullptr, 0);
    return static_cast<double>(after - before) / (t1 - t0);
}

static void BM_WakeUpsInGetKey(benchmark::State& state)
{
    for (auto _ : state)
        state.counters["value"] = wakeUpsPerSecond(Wait::getKey, envInt("BENCH_IDLE_SECONDS", 10));
    state.SetLabel("figure=wake-ups of a door blocked in getKey with nothing happening;goal=<= 1 a second;"
                   "unit=a second;ref=BM_WakeUpsOfABlockingRead/iterations:1");
}

static void BM_WakeUpsOfABlockingRead(benchmark::State& state)
{
    for (auto _ : state)
        state.counters["value"] = wakeUpsPerSecond(Wait::blockingRead, envInt("BENCH_IDLE_SECONDS", 10));
    state.SetLabel("figure=a blocking read;unit=a second");
}

static void BM_BusyLoopForScale(benchmark::State& state)
{
    for (auto _ : state)
        state.counters["value"] = cpuPercent(measure(Wait::busy, 1, envInt("BENCH_IDLE_SECONDS", 10)));
    state.SetLabel("figure=a literal busy loop;unit=%");
}

// Forked doors share the benchmark's pages, so their proportional share
// (PSS) is the memory they cost; the resident sum counts shared pages once per door.
static void BM_ManyDoorsWaitingInGetKey(benchmark::State& state)
{
    int n = envInt("BENCH_DOORS", 250);
    Measured m;
    for (auto _ : state)
        m = measure(Wait::getKey, n, envInt("BENCH_IDLE_SECONDS", 10));
    state.counters["value"] = cpuPercent(m);
    state.counters["pss_MB"] = static_cast<double>(m.pssKb) / 1024.0;
    state.counters["rss_MB"] = static_cast<double>(m.rssKb) / 1024.0;
    state.SetLabel("figure=" + std::to_string(n) + " doors waiting in getKey, total CPU;goal=< 25 % of a core;unit=%");
}

BENCHMARK(BM_OneDoorWaitingInGetKey)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_OneDoorInTheSpinnerLoop)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BusyLoopForScale)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WakeUpsInGetKey)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_WakeUpsOfABlockingRead)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ManyDoorsWaitingInGetKey)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
