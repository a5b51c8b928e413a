// Fuzz target: the telnet input path of a link, bytes as a caller (or a
// hostile peer) sends them.  What reaches the door is checked against a model
// of the protocol written from its rules: no byte of a command, a negotiation
// or a subnegotiation may arrive as a key, IAC IAC is one 0xFF, CR NUL and
// CR LF are one CR.  The same bytes fed in pieces of every size must give the
// same keys, and the replies queued for the peer must be whole negotiations.
#include <cstring>
#include <string>

#include "fuzz/support.h"
#include "platform/fossil/link_telnet.h"

namespace {

constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;

// The caller's data in a telnet stream, commands taken out.
std::string modelData(const uint8_t* p, size_t n)
{
    std::string out;
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i++];
        if (b != kIac) {
            out += static_cast<char>(b);
            continue;
        }
        if (i == n)
            break;  // a command still to come
        uint8_t cmd = p[i++];
        if (cmd == kIac) {
            out += static_cast<char>(kIac);
        } else if (cmd >= kWill && cmd <= kDont) {
            i++;  // the option
        } else if (cmd == kSb) {
            i++;  // the option, then everything up to IAC SE; IAC and the byte after it are one unit
            while (i < n) {
                uint8_t s = p[i++];
                if (s == kIac && i < n && p[i++] == kSe)
                    break;
            }
        }
    }
    return out;
}

// CR NUL and CR LF are what telnet makes of a caller's Enter: one CR.
std::string foldEnter(const std::string& s)
{
    std::string out;
    bool afterCr = false;
    for (char c : s) {
        if (afterCr && (c == '\0' || c == '\n')) {
            afterCr = false;
            continue;
        }
        afterCr = c == '\r';
        out += c;
    }
    return out;
}

// Decodes the input in pieces whose sizes come from `sizes` in turn (0: the rest).
// Each piece's output room is exactly what the link gives it: as many bytes as came in.
// offer: the door's own options go first, as for a caller it took itself.
std::string decodeInPieces(const uint8_t* p, size_t n, const uint8_t* sizes, size_t nsizes, std::string& replies,
                           bool offer)
{
    static TelnetLink tn;
    FUZZ_CHECK(telnetStart(tn, offer));
    std::string out;
    size_t at = 0, k = 0;
    while (at < n) {
        size_t piece = nsizes == 0 ? 0 : sizes[k++ % nsizes];
        if (piece == 0 || piece > n - at)
            piece = n - at;
        uint8_t* room = new uint8_t[piece];  // on the heap, so a byte past it is caught
        size_t got = telnetDecode(tn, p + at, piece, room);
        FUZZ_CHECK(got <= piece);
        out.append(reinterpret_cast<char*>(room), got);
        delete[] room;
        at += piece;
        FUZZ_CHECK(tn.replyLen <= kTelnetReplyRoom);
        // The link sends replies whenever the line takes them, in pieces of any size.
        uint8_t taken[kTelnetReplyRoom];
        size_t cap = (piece * 7) % (kTelnetReplyRoom + 1);
        size_t moved = telnetTakeReplies(tn, taken, cap);
        FUZZ_CHECK(moved <= cap);
        replies.append(reinterpret_cast<char*>(taken), moved);
    }
    uint8_t rest[kTelnetReplyRoom];
    replies.append(reinterpret_cast<char*>(rest), telnetTakeReplies(tn, rest, sizeof rest));
    FUZZ_CHECK(tn.replyLen == 0);
    telnetStop(tn);
    return out;
}

// Replies are whole three-byte negotiations, never data or half a command.
void checkReplies(const std::string& r)
{
    FUZZ_CHECK(r.size() % 3 == 0);
    for (size_t i = 0; i < r.size(); i += 3) {
        FUZZ_CHECK(static_cast<uint8_t>(r[i]) == kIac);
        uint8_t cmd = static_cast<uint8_t>(r[i + 1]);
        FUZZ_CHECK(cmd >= kWill && cmd <= kDont);
    }
}

// The door's own output through the same protocol, read back by a peer.
void checkEncodeRoundTrip(const uint8_t* p, size_t n)
{
    static TelnetLink out, in;
    FUZZ_CHECK(telnetStart(out, true));
    FUZZ_CHECK(telnetStart(in, false));
    uint8_t* wire = new uint8_t[2 * n + 1];
    size_t len = telnetEncode(out, p, n, wire);
    FUZZ_CHECK(len <= 2 * n);
    uint8_t* back = new uint8_t[len + 1];
    size_t got = telnetDecode(in, wire, len, back);
    FUZZ_CHECK(std::string(reinterpret_cast<char*>(back), got) ==
               foldEnter(std::string(reinterpret_cast<const char*>(p), n)));
    delete[] back;
    delete[] wire;
    telnetStop(out);
    telnetStop(in);
}

}  // namespace

// The first byte says how many of the following bytes give piece sizes, and
// (bit 3) whether the door offers its options or only answers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t nsizes = data[0] % 8;
    if (nsizes > size - 1)
        nsizes = size - 1;
    const uint8_t* sizes = data + 1;
    const uint8_t* p = data + 1 + nsizes;
    size_t n = size - 1 - nsizes;

    bool offer = (data[0] & 8) != 0;
    std::string want = foldEnter(modelData(p, n));
    std::string wholeReplies, pieceReplies;
    FUZZ_CHECK(decodeInPieces(p, n, nullptr, 0, wholeReplies, offer) == want);
    FUZZ_CHECK(decodeInPieces(p, n, sizes, nsizes, pieceReplies, offer) == want);
    checkReplies(wholeReplies);
    checkReplies(pieceReplies);
    // Answering only: nothing goes out that the peer did not ask about.
    if (!offer && std::string(reinterpret_cast<const char*>(p), n).find('\xff') == std::string::npos)
        FUZZ_CHECK(wholeReplies.empty());
    checkEncodeRoundTrip(p, n);
    return 0;
}
