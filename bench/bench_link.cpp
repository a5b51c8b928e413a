// Figures of the caller's link through the real driver:
//   - write system calls for 64 KB through fossilWrite (goal: at most 20)
//   - fossilWrite throughput into a drained pty (goal: at least 50 MB/s)
//   - caller byte to fossilCharReady, median and p99, over a pty and over
//     loopback TCP (goal: median under 100 us), beside a bare pty measured the
//     same way and a bare pty round trip
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "doorkit/door_state.h"
#include "doorkit/input.h"
#include "doorkit/fossil.h"
#include "platform/fossil/fossil_driver.h"
#include "platform/dos/pump.h"
#include "platform/dos/runtime.h"
#include "tests/support/link_support.h"

static int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A raw pty: the door's end as fd:N, the caller's end a master.
struct Pty {
    int master = -1, slave = -1;
    Pty()
    {
        openpty(&master, &slave, nullptr, nullptr, nullptr);
        struct termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        fcntl(master, F_SETFD, FD_CLOEXEC);
    }
    ~Pty()
    {
        close(master);
        close(slave);
    }
};

// Loopback TCP: both ends connected.
struct Tcp {
    int door = -1, caller = -1;
    Tcp()
    {
        int l = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(l, 1);
        socklen_t len = sizeof a;
        getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
        caller = socket(AF_INET, SOCK_STREAM, 0);
        connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a);
        door = accept(l, nullptr, nullptr);
        close(l);
        int on = 1;
        setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~Tcp()
    {
        close(door);
        close(caller);
    }
};

static void openDoorOn(int fd)
{
    static char prog[] = "bench";
    static char* argv[] = {prog, nullptr};
    runtimeInit(1, argv);
    fcntl(fd, F_SETFD, 0);
    setenv("KAVREL_PORTS", ("COM1=fd:" + std::to_string(fd)).c_str(), 1);
    door.comPort = 0;
    door.baudRate = 38400;
    // A wait for the line that lasts runs the kit's line watch, idle limit
    // included: the caller here is busy reading, so no limit may end the run.
    door.inactivityMinutes = 500;
    markActivity();
    if (!fossilInit()) {
        std::fprintf(stderr, "the driver did not open fd:%d\n", fd);
        std::exit(1);
    }
}

// Reads everything the door sends, as a fast caller would.
struct Drain {
    std::atomic<bool> stop{false};
    std::thread t;
    explicit Drain(int fd)
        : t([this, fd] {
              static char buf[65536];
              while (!stop.load()) {
                  struct pollfd p = {fd, POLLIN, 0};
                  if (poll(&p, 1, 20) > 0 && read(fd, buf, sizeof buf) <= 0)
                      return;
              }
          })
    {
    }
    ~Drain()
    {
        stop = true;
        t.join();
    }
};

static const Text& chunk()
{
    static Text t = [] {
        Text x;
        x.len = 255;
        for (int i = 0; i < 255; i++)
            x.s[i] = static_cast<char>('!' + i % 90);
        return x;
    }();
    return t;
}

static void write64k()
{
    constexpr int kBytes = 64 * 1024;
    for (int sent = 0; sent < kBytes; sent += 255) {
        Text t = chunk();
        t.len = static_cast<uint8_t>(std::min(255, kBytes - sent));
        fossilWrite(t);
    }
    fossilFlushOutput();
}

static void BM_WriteSyscallsFor64K(benchmark::State& state)
{
    Pty pty;
    openDoorOn(pty.slave);
    Drain drain(pty.master);
    long calls = 0;
    for (auto _ : state) {
        long before = writeSyscallsSoFar();
        write64k();
        calls += writeSyscallsSoFar() - before;
    }
    state.counters["write_syscalls_per_64KB"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
    fossilDeinit();
}
BENCHMARK(BM_WriteSyscallsFor64K)->Iterations(200);

static void BM_WriteThroughputIntoDrainedPty(benchmark::State& state)
{
    Pty pty;
    openDoorOn(pty.slave);
    Drain drain(pty.master);
    for (auto _ : state)
        write64k();
    state.SetBytesProcessed(state.iterations() * 64 * 1024);
    fossilDeinit();
}
BENCHMARK(BM_WriteThroughputIntoDrainedPty)->MinTime(1.0)->UseRealTime();

// --- latency: one byte from the caller until the door sees it ---

struct Samples {
    std::vector<double> us;
    void report(benchmark::State& state)
    {
        std::sort(us.begin(), us.end());
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[us.size() * 99 / 100];
        state.counters["samples"] = static_cast<double>(us.size());
    }
};

constexpr int kSamples = 2000;

// The caller writes one byte once the door is waiting; the door records when
// it saw it.  `see` blocks until the byte is there and returns.
static Samples oneWay(int callerFd, const std::function<void()>& see)
{
    std::atomic<int64_t> sentAt{0};
    std::atomic<int> turn{0};
    Samples s;
    std::thread caller([&] {
        for (int i = 0; i < kSamples; i++) {
            while (turn.load() != 2 * i + 1) {
            }
            usleep(50);  // let the door settle into its wait
            sentAt = nowNs();
            char b = 'k';
            if (write(callerFd, &b, 1) != 1)
                return;
        }
    });
    for (int i = 0; i < kSamples; i++) {
        turn = 2 * i + 1;
        see();
        int64_t seenAt = nowNs();
        s.us.push_back(static_cast<double>(seenAt - sentAt.load()) / 1000.0);
        turn = 2 * i + 2;
    }
    caller.join();
    return s;
}

// The kit's own way of waiting for a key: poll, and give up a time slice.
static void seeThroughDriver()
{
    while (!fossilCharReady())
        pumpWait(10, true);
    char c;
    fossilReadChar(c);
}

static void BM_CallerByteToCharReadyPty(benchmark::State& state)
{
    Pty pty;
    openDoorOn(pty.slave);
    for (auto _ : state)
        oneWay(pty.master, seeThroughDriver).report(state);
    fossilDeinit();
}
BENCHMARK(BM_CallerByteToCharReadyPty)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_CallerByteToCharReadyTcp(benchmark::State& state)
{
    Tcp tcp;
    openDoorOn(tcp.door);
    for (auto _ : state)
        oneWay(tcp.caller, seeThroughDriver).report(state);
    fossilDeinit();
}
BENCHMARK(BM_CallerByteToCharReadyTcp)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same byte seen by a bare poll and read on the pty: the floor.
static void BM_BarePtyOneWay(benchmark::State& state)
{
    Pty pty;
    for (auto _ : state)
        oneWay(pty.master, [&] {
            struct pollfd p = {pty.slave, POLLIN, 0};
            poll(&p, 1, -1);
            char c;
            if (read(pty.slave, &c, 1) != 1)
                std::abort();
        }).report(state);
}
BENCHMARK(BM_BarePtyOneWay)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A byte out through the pty and echoed straight back by a second thread.
static void BM_BarePtyRoundTrip(benchmark::State& state)
{
    Pty pty;
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        char c;
        while (!stop.load() && read(pty.slave, &c, 1) == 1 && c != 'q')
            if (write(pty.slave, &c, 1) != 1)
                return;
    });
    Samples s;
    for (auto _ : state) {
        for (int i = 0; i < kSamples; i++) {
            char c = 'k';
            int64_t t0 = nowNs();
            if (write(pty.master, &c, 1) != 1 || read(pty.master, &c, 1) != 1)
                std::abort();
            s.us.push_back(static_cast<double>(nowNs() - t0) / 1000.0);
        }
    }
    stop = true;
    char q = 'q';
    if (write(pty.master, &q, 1) != 1)
        std::abort();
    echo.join();
    s.report(state);
}
BENCHMARK(BM_BarePtyRoundTrip)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
