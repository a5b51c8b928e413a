// Figures of the caller's character set through the real driver, each beside
// the same done on a code-page-437 link in the same run:
//   - fossilWrite throughput of the menu's kind of bytes (frame, shades: all
//     above 7Fh, three UTF-8 bytes each) into a drained pty, counted in the
//     door's bytes (goal: at least 50 MB/s, as for any link)
//   - write system calls for 64 KB of them (goal: at most 60, three times a
//     code-page-437 link's 20)
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "doorkit/input.h"
#include "platform/dos/runtime.h"
#include "tests/support/link_support.h"

// A raw pty whose caller reads everything at once; the door's end is COM1.
struct DrainedLink {
    int door = -1, caller = -1;
    std::atomic<bool> stop{false};
    std::thread t;
    explicit DrainedLink(const char* prefix)
    {
        openpty(&caller, &door, nullptr, nullptr, nullptr);
        struct termios tio;
        tcgetattr(door, &tio);
        cfmakeraw(&tio);
        tcsetattr(door, TCSANOW, &tio);
        t = std::thread([this] {
            static char buf[65536];
            while (!stop.load()) {
                struct pollfd p = {caller, POLLIN, 0};
                if (poll(&p, 1, 20) > 0 && read(caller, buf, sizeof buf) <= 0)
                    return;
            }
        });
        static char prog[] = "bench";
        static char* argv[] = {prog, nullptr};
        runtimeInit(1, argv);
        setenv("KAVREL_PORTS", ("COM1=" + std::string(prefix) + "fd:" + std::to_string(door)).c_str(), 1);
        ::door.comPort = 0;
        ::door.baudRate = 38400;
        ::door.inactivityMinutes = 500;  // a long wait runs the line watch: this caller is busy reading
        markActivity();
        if (!fossilInit()) {
            std::fprintf(stderr, "the driver did not open the link\n");
            std::exit(1);
        }
    }
    ~DrainedLink()
    {
        fossilDeinit();
        stop = true;
        t.join();
        close(door);
        close(caller);
    }
};

// 64 KB of shades and frame bars, in the kit's 255-byte texts.
static void write64k()
{
    static const Text chunk = [] {
        Text x;
        x.len = 255;
        const char kinds[] = "\xB0\xB1\xB2\xDB\xDF\xC4\xB3";
        for (int i = 0; i < 255; i++)
            x.s[i] = kinds[i % 7];
        return x;
    }();
    constexpr int kBytes = 64 * 1024;
    for (int sent = 0; sent < kBytes; sent += 255) {
        Text t = chunk;
        t.len = static_cast<uint8_t>(kBytes - sent < 255 ? kBytes - sent : 255);
        fossilWrite(t);
    }
    fossilFlushOutput();
}

static void throughput(benchmark::State& state, const char* prefix)
{
    DrainedLink link(prefix);
    for (auto _ : state)
        write64k();
    state.SetBytesProcessed(state.iterations() * 64 * 1024);
}

static void syscalls(benchmark::State& state, const char* prefix)
{
    DrainedLink link(prefix);
    long calls = 0;
    for (auto _ : state) {
        long before = writeSyscallsSoFar();
        write64k();
        calls += writeSyscallsSoFar() - before;
    }
    state.counters["value"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
}

static void BM_Utf8Throughput(benchmark::State& state)
{
    throughput(state, "utf8:");
    state.SetLabel("figure=fossilWrite of shades and frame on a utf8 link, the door's bytes;goal=>= 50 MB/s;"
                   "ref=BM_Cp437Throughput/min_time:1.000/real_time");
}
static void BM_Cp437Throughput(benchmark::State& state)
{
    throughput(state, "cp437:");
    state.SetLabel("figure=the same on a cp437 link");
}
static void BM_Utf8WriteCalls(benchmark::State& state)
{
    syscalls(state, "utf8:");
    state.SetLabel("figure=write calls for 64 KB of shades on a utf8 link;goal=<= 60;unit=calls;"
                   "ref=BM_Cp437WriteCalls/iterations:200");
}
static void BM_Cp437WriteCalls(benchmark::State& state)
{
    syscalls(state, "cp437:");
    state.SetLabel("figure=the same on a cp437 link;unit=calls");
}
BENCHMARK(BM_Utf8Throughput)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Cp437Throughput)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_Utf8WriteCalls)->Iterations(200);
BENCHMARK(BM_Cp437WriteCalls)->Iterations(200);

BENCHMARK_MAIN();
