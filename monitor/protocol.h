// What a door and a kavrel-monitor say to each other over a node's socket.
// Pure: bytes in, bytes out; the sockets themselves live in node_socket.
//
// Monitor to door:
//   hello      "KVM", version, mode ('A' attach, 'L' list): the first 5 bytes
//   keys       two-byte records: 'k' code (a plain key), 'x' scan (an extended
//              key, which the door's keyboard gets as 0 and the scan code)
// Door to monitor, each message a type byte, a little-endian 16-bit length and
// that many bytes:
//   'I' info    version, node, minutes left (16 bits), seconds waiting (32 bits),
//               name length and the caller's name in code page 437
//   'S' screen  cursor column and row (1-based), cursor shape (start, end line),
//               then runs: first cell (16 bits), cell count (16 bits) and the
//               cells (character, attribute); the first screen is the whole one
//   'E' refused a line of text saying why; the door closes the socket after it
//
// The door keys the keyboard with codes, not terminal bytes, so it keeps no
// decoder state per monitor: the monitor decodes its own terminal.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kMonitorVersion = 1;
constexpr int kMonitorCols = 80;
constexpr int kMonitorRows = 25;
constexpr int kMonitorCells = kMonitorCols * kMonitorRows;
constexpr size_t kMonitorCellBytes = kMonitorCells * 2;

constexpr size_t kMonitorHelloSize = 5;
constexpr uint8_t kMonitorAttach = 'A';
constexpr uint8_t kMonitorList = 'L';
constexpr uint8_t kMonitorKeyPlain = 'k';
constexpr uint8_t kMonitorKeyExtended = 'x';

constexpr uint8_t kMonitorInfo = 'I';
constexpr uint8_t kMonitorScreen = 'S';
constexpr uint8_t kMonitorRefused = 'E';
constexpr size_t kMonitorHeaderSize = 3;
constexpr size_t kMonitorScreenHead = 4;  // cursor column, row, shape start, shape end
constexpr size_t kMonitorRunHead = 4;
// The largest screen message: its head and the whole screen as one run.
constexpr size_t kMonitorFullScreen = kMonitorHeaderSize + kMonitorScreenHead + kMonitorRunHead + kMonitorCellBytes;
constexpr size_t kMonitorInfoHead = 9;      // version, node, minutes, seconds, name length
constexpr size_t kMonitorMaxInfo = kMonitorHeaderSize + kMonitorInfoHead + 255;
// Nothing longer is ever sent; a longer length is a broken stream.
constexpr size_t kMonitorMaxPayload = kMonitorFullScreen - kMonitorHeaderSize;
constexpr size_t kMonitorMaxMessage = kMonitorFullScreen;

struct MonitorCursor {
    uint8_t x, y;             // screen coordinates, 1-based
    uint8_t shapeStart, shapeEnd;
};

// A screen as one side last sent or received it.
struct MonitorScreen {
    uint8_t cells[kMonitorCellBytes];
    MonitorCursor cursor;
    bool valid;               // false: the next update is the whole screen
};

struct MonitorInfo {
    uint8_t version;
    uint8_t node;
    int16_t minutesLeft;
    int32_t secondsWaiting;
    uint8_t nameLength;
    char name[255];
};

// --- monitor to door ---
void monitorEncodeHello(uint8_t mode, uint8_t out[kMonitorHelloSize]);
// The mode of a hello, or 0 when it is none of ours or of another version.
uint8_t monitorHelloMode(const uint8_t hello[kMonitorHelloSize]);
bool monitorHelloVersionDiffers(const uint8_t hello[kMonitorHelloSize]);
void monitorEncodeKey(uint8_t code, bool extended, uint8_t out[2]);

// --- door to monitor ---
// Each returns the message's whole length in out (which holds cap bytes), or 0
// when it does not fit.
size_t monitorEncodeInfo(const MonitorInfo& info, uint8_t* out, size_t cap);
size_t monitorEncodeRefused(const char* reason, uint8_t* out, size_t cap);
// The screen message that brings a monitor showing `shown` up to `cells` and
// `cursor`; updates shown.  Returns 0 when nothing changed.  cap must hold
// kMonitorFullScreen.
size_t monitorEncodeScreen(const uint8_t* cells, MonitorCursor cursor, MonitorScreen& shown, uint8_t* out,
                           size_t cap);

// --- reading what the door sent ---
// A message at the front of buf[0..len): true and its parts when it is all
// there.  *broken is set when the length is impossible.
bool monitorNextMessage(const uint8_t* buf, size_t len, uint8_t* type, const uint8_t** payload,
                        size_t* payloadLength, bool* broken);
bool monitorDecodeInfo(const uint8_t* payload, size_t n, MonitorInfo& info);
// Applies a screen payload to cells and cursor; false (and nothing changed)
// when any part of it is out of bounds.
bool monitorApplyScreen(const uint8_t* payload, size_t n, uint8_t* cells, MonitorCursor& cursor);
