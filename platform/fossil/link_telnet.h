// The telnet protocol on a link, through libtelnet: the door echoes, and both
// directions are binary with go-ahead suppressed, when it offers so or the
// peer asks.  Commands and negotiation are
// taken out of what the caller sends, CR NUL and CR LF arrive as CR, and 0xFF
// is doubled on the way out.  Negotiation replies wait in a small queue of
// their own and go out ahead of the next data.
#pragma once

#include <cstddef>
#include <cstdint>

struct telnet_t;

// Replies to a well-behaved peer are a handful of 3-byte commands; a peer that
// floods negotiation without reading ours loses the surplus replies.
constexpr size_t kTelnetReplyRoom = 256;

struct TelnetLink {
    telnet_t* t;
    uint8_t filter;            // where the subnegotiation filter stands
    bool afterCr;              // the last data byte was CR: a NUL or LF after it is part of it
    uint8_t sbOption;          // the option of the subnegotiation under way
    uint8_t nawsLen;           // bytes of a window size (NAWS) so far; more than 4 is malformed
    uint8_t naws[4];
    uint16_t columns, rows;    // the caller's window as its client last said (0: never said)
    uint8_t reply[kTelnetReplyRoom];
    size_t replyLen;
    // Where the library's output and decoded data go during one call.
    uint8_t* sink;
    size_t sinkLen, sinkCap;
    uint8_t* data;
    size_t dataLen;
};

// Starts the protocol, with our offers queued when offer is set (otherwise
// the door only answers what the peer asks); false when the library cannot start.
bool telnetStart(TelnetLink& tn, bool offer);
void telnetStop(TelnetLink& tn);
// Decodes n bytes from the wire into out (which has room for n); returns the
// caller's data bytes.
size_t telnetDecode(TelnetLink& tn, const uint8_t* in, size_t n, uint8_t* out);
// Encodes n data bytes into out (room for 2n); returns the wire bytes.
size_t telnetEncode(TelnetLink& tn, const uint8_t* in, size_t n, uint8_t* out);
// Moves the queued replies into out (room for cap); returns the bytes moved.
size_t telnetTakeReplies(TelnetLink& tn, uint8_t* out, size_t cap);
