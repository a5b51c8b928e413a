// Throughput of the colour-coded output and the local ANSI emulation on 1 MB
// of colour-coded text, side by side with libvterm parsing the same bytes.
//
//   build/default/bench_output
//
// writePiped runs with ANSI on and a caller on line (a driver that only counts
// the bytes), so both halves run: the sequences for the caller and the
// emulation drawing the local console.  emulateAnsiText gets the bytes the
// caller received; libvterm (with its screen) gets those same bytes.  Beside
// writePiped, libvterm does the same work: the text's screen from the ANSI the
// door makes of it, counted per byte of the text.  The streams are code page
// 437, so libvterm reads them in its 8-bit mode, not as UTF-8.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <vterm.h>

#include "doorkit/ansi_emulation.h"
#include "doorkit/door_state.h"
#include "doorkit/output.h"
#include "platform/screen/console.h"
#include "platform/fossil/fossil_driver.h"
#include "tests/support/harness.h"
#include "tests/support/recording_driver.h"

namespace {

constexpr size_t kTextBytes = 1 << 20;

// The caller's side of the link: counts, or keeps, what the door sends.
uint64_t g_sentBytes;
std::string* g_keep;

void countingDriver(FossilRegs& r)
{
    uint8_t fn = regHigh(r.ax);
    if (fn == kFossilTransmit) {
        g_sentBytes++;
        if (g_keep != nullptr)
            g_keep->push_back(static_cast<char>(regLow(r.ax)));
        r.ax = regPair(kFossilRoomToSend | kFossilOutputEmpty, regLow(r.ax));
    } else if (fn == kFossilRequestStatus) {
        r.ax = regPair(kFossilRoomToSend | kFossilOutputEmpty, kFossilAlwaysSet | kFossilCarrierDetect);
    } else if (fn == kFossilInitialise) {
        r.ax = kFossilSignature;
    }
}

// Lines as a menu or a bulletin would have them: codes every few words.
std::vector<std::string> colourCodedLines()
{
    static const char* words[] = {"|14Welcome", "to", "|12the", "|11Selvane", "|07editor", "|15menu|07,",
                                  "|10choose", "|13one", "of", "|09five", "|17|15editors|16", "|08and", "press",
                                  "|14Enter|07.", "|03Plain", "text", "between", "the", "codes", "here"};
    std::vector<std::string> lines;
    size_t total = 0;
    unsigned w = 0;
    while (total < kTextBytes) {
        std::string line;
        while (line.size() < 70) {
            line += words[w++ % (sizeof words / sizeof words[0])];
            line += ' ';
        }
        total += line.size();
        lines.push_back(line);
    }
    return lines;
}

size_t totalSize(const std::vector<std::string>& chunks)
{
    size_t n = 0;
    for (auto& c : chunks)
        n += c.size();
    return n;
}

void startDoor()
{
    resetDoorForTest();
    fossilDriverInstall(countingDriver);
    door.localMode = false;
    door.ansiEnabled = true;
    door.currentForeground = 7;
    door.emulatorForeground = 15;
    consoleWindow(1, 1, kScreenCols, kScreenRows - 1);
}

// What the caller receives for the colour-coded lines, cut into texts.
std::vector<std::string> ansiChunks(const std::vector<std::string>& lines)
{
    startDoor();
    std::string all;
    g_keep = &all;
    for (auto& l : lines)
        writePiped(textFrom(l.data(), l.size()));
    g_keep = nullptr;
    std::vector<std::string> chunks;
    for (size_t i = 0; i < all.size(); i += kTextMax)
        chunks.push_back(all.substr(i, kTextMax));
    return chunks;
}

const std::vector<std::string>& codedText()
{
    static std::vector<std::string> lines = colourCodedLines();
    return lines;
}

const std::vector<std::string>& ansiText()
{
    static std::vector<std::string> chunks = ansiChunks(codedText());
    return chunks;
}

void BM_WritePiped(benchmark::State& state)
{
    const auto& lines = codedText();
    const size_t ansiBytes = totalSize(ansiText());  // what libvterm is fed beside this, a pass
    std::vector<Text> texts;
    for (auto& l : lines)
        texts.push_back(textFrom(l.data(), l.size()));
    startDoor();
    g_sentBytes = 0;
    for (auto _ : state)
        for (auto& t : texts)
            writePiped(t);
    // Each pass must send what libvterm's side is fed, or the two do different work.
    if (g_sentBytes != static_cast<uint64_t>(state.iterations()) * ansiBytes)
        state.SkipWithError("writePiped sent the caller other bytes than libvterm is fed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalSize(lines)));
    state.SetLabel("figure=writePiped, 1 MB colour-coded text, ANSI caller on line;goal=>= 4x libvterm on the same text;"
                   "ref=BM_LibvtermColourCodedText");
}
BENCHMARK(BM_WritePiped)->Unit(benchmark::kMillisecond);

// The emulator, and libvterm beside it, fed the same chunks.
void emulateChunks(benchmark::State& state, const std::vector<std::string>& chunks, const char* label)
{
    std::vector<Text> texts;
    for (auto& c : chunks)
        texts.push_back(textFrom(c.data(), c.size()));
    startDoor();
    for (auto _ : state)
        for (auto& t : texts)
            emulateAnsiText(t);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totalSize(chunks)));
    state.SetLabel(label);
}

// perBytes: the bytes one pass stands for (0: the chunks' own).
void libvtermChunks(benchmark::State& state, const std::vector<std::string>& chunks, const char* label,
                    size_t perBytes = 0)
{
    VtScreen vt(25, 80);
    // libvterm sets up its decoding at a reset: turning UTF-8 off after the
    // harness's reset alone still reads CP437's high bytes as broken UTF-8.
    vterm_set_utf8(vt.vt, 0);
    vterm_screen_reset(vt.screen, 1);
    for (auto _ : state)
        for (auto& c : chunks)
            vt.feed(c);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (perBytes ? perBytes : totalSize(chunks))));
    state.SetLabel(label);
}

void BM_EmulateAnsiText(benchmark::State& state)
{
    emulateChunks(state, ansiText(),
                  "figure=emulateAnsiText, the caller's bytes of that text;goal=>= libvterm on the same bytes;"
                  "ref=BM_LibvtermSameAnsiBytes");
}
BENCHMARK(BM_EmulateAnsiText)->Unit(benchmark::kMillisecond);

void BM_LibvtermSameAnsiBytes(benchmark::State& state)
{
    libvtermChunks(state, ansiText(), "figure=libvterm (parser and screen), the same bytes");
}
BENCHMARK(BM_LibvtermSameAnsiBytes)->Unit(benchmark::kMillisecond);

void BM_LibvtermColourCodedText(benchmark::State& state)
{
    libvtermChunks(state, ansiText(), "figure=libvterm (parser and screen), the ANSI of the same text, per byte of the text",
                   totalSize(codedText()));
}
BENCHMARK(BM_LibvtermColourCodedText)->Unit(benchmark::kMillisecond);

// A cursor- and colour-dense stream, as ANSI art and full-screen doors send:
// every few characters a cursor position, a colour change or both, now and
// then a relative move or a clear to the end of the line.  Cut into texts of
// the kit's full length; libvterm gets the same chunks.
std::vector<std::string> denseChunks()
{
    std::string all;
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    char seq[64];
    while (all.size() < kTextBytes) {
        switch (next(6)) {
        case 0:
        case 1:
            std::snprintf(seq, sizeof seq, "\x1b[%u;%uH", 1 + next(24), 1 + next(80));
            break;
        case 2:
            std::snprintf(seq, sizeof seq, "\x1b[%u;%um", next(2), 30 + next(8));
            break;
        case 3:
            std::snprintf(seq, sizeof seq, "\x1b[%u;%u;%um", next(2), 30 + next(8), 40 + next(8));
            break;
        case 4:
            std::snprintf(seq, sizeof seq, "\x1b[%u%c", 1 + next(3), "ABCD"[next(4)]);
            break;
        default:
            std::snprintf(seq, sizeof seq, next(4) == 0 ? "\x1b[K" : "\x1b[0m");
            break;
        }
        all += seq;
        for (unsigned k = 1 + next(4); k > 0; k--)
            all += static_cast<char>("\xdb\xb0\xb1\xb2 abc"[next(8)]);
    }
    std::vector<std::string> chunks;
    for (size_t i = 0; i < all.size(); i += kTextMax)
        chunks.push_back(all.substr(i, kTextMax));
    return chunks;
}

const std::vector<std::string>& denseText()
{
    static std::vector<std::string> chunks = denseChunks();
    return chunks;
}

void BM_EmulateDenseStream(benchmark::State& state)
{
    emulateChunks(state, denseText(),
                  "figure=emulateAnsiText, 1 MB cursor- and colour-dense stream in 255-byte texts;"
                  "goal=>= 4x libvterm on the same chunks;ref=BM_LibvtermDenseStream");
}
BENCHMARK(BM_EmulateDenseStream)->Unit(benchmark::kMillisecond);

void BM_LibvtermDenseStream(benchmark::State& state)
{
    libvtermChunks(state, denseText(), "figure=libvterm (parser and screen), the same chunks");
}
BENCHMARK(BM_LibvtermDenseStream)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
