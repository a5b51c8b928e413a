// Caller key to getKey returning it: a door waiting in getKey on a raw pty
// through the real driver, the caller typing one key every few milliseconds
// (so the door is asleep in its time-slice release each time), beside the
// same key seen by a bare poll and read.  Goal: median under 200 us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "doorkit/input.h"
#include "tests/support/door_setup.h"

constexpr int kKeys = 1500;

static int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct RawPty {
    int master = -1, slave = -1;
    RawPty()
    {
        struct termios t;
        openpty(&master, &slave, nullptr, nullptr, nullptr);
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
    }
    ~RawPty()
    {
        close(master);
        close(slave);
    }
};

// A remote door as doorStart leaves it, the caller on fd.
static void openRemoteDoor(int fd)
{
    startDoorWithoutFiles();
    setenv("KAVREL_PORTS", ("COM1=fd:" + std::to_string(fd)).c_str(), 1);
    door.localMode = false;
    door.comPort = 0;
    door.baudRate = 38400;
    if (!fossilInit()) {
        std::fprintf(stderr, "the driver did not open fd:%d\n", fd);
        std::exit(1);
    }
}

// The caller types one key 1 to 5 ms after the door took the last one; the
// door side records how long each took to come back from `see`.
static std::vector<double> typeKeys(int callerFd, const std::function<void()>& see)
{
    std::atomic<int64_t> sentAt{0};
    std::atomic<int> taken{0};
    std::thread caller([&] {
        std::mt19937 rng(8);
        std::uniform_int_distribution<int> pause(1000, 5000);
        for (int i = 0; i < kKeys; i++) {
            while (taken.load() != i)
                std::this_thread::yield();
            usleep(static_cast<useconds_t>(pause(rng)));
            sentAt = nowNs();
            char k = 'k';
            if (write(callerFd, &k, 1) != 1)
                return;
        }
    });
    std::vector<double> us;
    for (int i = 0; i < kKeys; i++) {
        see();
        us.push_back(static_cast<double>(nowNs() - sentAt.load()) / 1000.0);
        taken = i + 1;
    }
    caller.join();
    std::sort(us.begin(), us.end());
    return us;
}

static void report(benchmark::State& state, const std::vector<double>& us)
{
    state.counters["value"] = us[us.size() / 2];
    state.counters["p99"] = us[us.size() * 99 / 100];
}

static void BM_CallerKeyToGetKey(benchmark::State& state)
{
    RawPty pty;
    openRemoteDoor(pty.slave);
    for (auto _ : state)
        report(state, typeKeys(pty.master, [] {
                   if (getKey() != 'k')
                       std::abort();
               }));
    fossilDeinit();
    state.SetLabel("figure=caller key to getKey returning it, median;goal=< 200 us;unit=us;ref=BM_BarePollAndRead/iterations:1");
}
BENCHMARK(BM_CallerKeyToGetKey)->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_BarePollAndRead(benchmark::State& state)
{
    RawPty pty;
    for (auto _ : state)
        report(state, typeKeys(pty.master, [&] {
                   struct pollfd p = {pty.slave, POLLIN, 0};
                   char c;
                   if (poll(&p, 1, -1) != 1 || read(pty.slave, &c, 1) != 1)
                       std::abort();
               }));
    state.SetLabel("figure=the same key, bare poll and read on the pty;unit=us");
}
BENCHMARK(BM_BarePollAndRead)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
