// What the mirror sends to the sysop's terminal: bytes and write calls per
// update, for one changed cell and for a redraw of the whole screen, on a real
// pty (KAVREL_CONSOLE names its slave; a thread reads the master side).
//
//   build/default/bench_terminal
//
// Each row: bytes per update, with the write calls per update in brackets
// (goals: one cell under 32 bytes in one write; a whole screen in one to three
// writes).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

#include "platform/screen/console.h"
#include "platform/dos/pump.h"
#include "platform/screen/terminal.h"
#include "tests/support/recording_driver.h"

namespace {

struct Pty {
    int master = -1, slave = -1;
    std::atomic<bool> stop{false};
    std::thread reader;
    Pty()
    {
        struct winsize ws = {25, 80, 0, 0};
        char name[128];
        openpty(&master, &slave, name, nullptr, &ws);
        setenv("KAVREL_CONSOLE", name, 1);
        reader = std::thread([this] {
            char buf[65536];
            while (!stop) {
                struct pollfd p = {master, POLLIN, 0};
                if (poll(&p, 1, 20) > 0 && read(master, buf, sizeof buf) <= 0)
                    return;
            }
        });
    }
    ~Pty()
    {
        stop = true;
        reader.join();
        close(master);
        close(slave);
    }
};

Pty& sysopTerminal()
{
    static Pty pty;
    static bool started = [] {
        resetDoorForTest();   // clears the screen: the mirror takes the terminal at the next flush
        pumpFlushMirrors();
        return true;
    }();
    (void)started;
    return pty;
}

// Bytes and writes per update since `before`, as the figures table shows them.
void report(benchmark::State& state, TerminalStats sent, const char* label)
{
    double n = static_cast<double>(state.iterations());
    state.counters["value"] = static_cast<double>(sent.bytes) / n;
    state.counters["writes"] = static_cast<double>(sent.writes) / n;
    state.SetLabel(label);
}

TerminalStats since(TerminalStats before)
{
    TerminalStats now = terminalStats();
    return {now.writes - before.writes, now.bytes - before.bytes};
}

// The plain way to show any change: the whole screen again.
double fullRedrawBytes()
{
    terminalSuspend();
    TerminalStats before = terminalStats();
    terminalResume();
    return static_cast<double>(since(before).bytes);
}

void BM_MirrorOneChangedCell(benchmark::State& state)
{
    sysopTerminal();
    consoleGotoXY(1, 1);
    uint8_t* cell = videoMemory() + (11 * kScreenCols + 39) * 2;  // row 12, column 40
    uint8_t c = 'a';
    state.counters["ref"] = fullRedrawBytes();
    TerminalStats before = terminalStats();
    for (auto _ : state) {
        cell[0] = c = static_cast<uint8_t>(c == 'z' ? 'a' : c + 1);
        consoleMarkChanged();
        pumpFlushMirrors();
    }
    report(state, since(before),
           "figure=mirror update, one changed cell away from the cursor;goal=< 32 bytes in 1 write;unit=bytes;"
           "ref=the same screen redrawn whole");
}
BENCHMARK(BM_MirrorOneChangedCell);

void BM_MirrorEchoedCharacter(benchmark::State& state)
{
    sysopTerminal();
    consoleGotoXY(1, 10);
    state.counters["ref"] = fullRedrawBytes();
    TerminalStats before = terminalStats();
    int n = 0;
    char c = 'a';
    for (auto _ : state) {
        if (++n == 70) {  // a new pass over the row in a new letter, so every cell changes
            consoleGotoXY(1, 10);
            n = 0;
            c = static_cast<char>(c == 'z' ? 'a' : c + 1);
        }
        consoleWrite(&c, 1);
        pumpFlushMirrors();
    }
    report(state, since(before),
           "figure=mirror update, one character typed at the cursor;goal=< 32 bytes in 1 write;unit=bytes;"
           "ref=the same screen redrawn whole");
}
BENCHMARK(BM_MirrorEchoedCharacter);

// Every cell changes character and colour: the largest update there is.
void BM_MirrorWholeScreenChanged(benchmark::State& state)
{
    sysopTerminal();
    uint8_t* v = videoMemory();
    unsigned round = 0;
    TerminalStats before = terminalStats();
    for (auto _ : state) {
        round++;
        for (int i = 0; i < kScreenCols * kScreenRows; i++) {
            v[i * 2] = static_cast<uint8_t>(0x20 + (i + round) % 0xE0);
            v[i * 2 + 1] = static_cast<uint8_t>((i + round) * 7);
        }
        consoleMarkChanged();
        pumpFlushMirrors();
    }
    report(state, since(before),
           "figure=mirror update, all 2000 cells changed in char and colour;goal=1 to 3 writes;unit=bytes");
}
BENCHMARK(BM_MirrorWholeScreenChanged);

// A text screen in the door's colours, as the menu draws it, drawn again whole
// (terminalResume after a child program clears and draws every cell).
void BM_MirrorFullRedrawOfATextScreen(benchmark::State& state)
{
    sysopTerminal();
    consoleWindow(1, 1, kScreenCols, kScreenRows);
    consoleSetTextAttr(0x07);
    consoleClrScr();
    for (int y = 1; y <= 24; y++) {
        consoleGotoXY(1, y);
        consoleTextColor(static_cast<uint8_t>(9 + y % 7));
        consoleWrite("  1) An editor's name in colour, and the rest of the row left blank", 67);
    }
    pumpFlushMirrors();
    TerminalStats redraws = {0, 0};
    for (auto _ : state) {
        terminalSuspend();
        TerminalStats before = terminalStats();
        terminalResume();
        TerminalStats one = since(before);
        redraws.bytes += one.bytes;
        redraws.writes += one.writes;
    }
    report(state, redraws, "figure=mirror full redraw of a text screen;goal=1 to 3 writes;unit=bytes");
}
BENCHMARK(BM_MirrorFullRedrawOfATextScreen);

}  // namespace

BENCHMARK_MAIN();
