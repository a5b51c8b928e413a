#include "platform/fossil/link_telnet.h"

#include <cstring>
#include <dlfcn.h>
#include <libtelnet.h>

#include "platform/dos/idle_memory.h"

// libtelnet (and the zlib it brings) is loaded when a port first speaks
// telnet: most nodes run on links whose host does telnet itself, and a shared
// library costs every process that maps it private pages of its own.  The
// system's library is used, so its updates reach the door.
struct TelnetLibrary {
    decltype(&telnet_init) init;
    decltype(&telnet_free) release;
    decltype(&telnet_negotiate) negotiate;
    decltype(&telnet_recv) recv;
    decltype(&telnet_send) send;
};
static TelnetLibrary g_lib;

template <typename F> static bool bindSymbol(void* library, const char* name, F& fn)
{
    fn = reinterpret_cast<F>(dlsym(library, name));
    return fn != nullptr;
}

static bool loadLibrary()
{
    if (g_lib.init != nullptr)
        return true;
    void* library = dlopen(KAVREL_TELNET_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return false;
    TelnetLibrary lib;
    if (bindSymbol(library, "telnet_init", lib.init) && bindSymbol(library, "telnet_free", lib.release) &&
        bindSymbol(library, "telnet_negotiate", lib.negotiate) && bindSymbol(library, "telnet_recv", lib.recv) &&
        bindSymbol(library, "telnet_send", lib.send)) {
        g_lib = lib;
        return true;
    }
    dlclose(library);
    return false;
}

static const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},     // the door echoes; the caller must not
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},        // character at a time, no go-ahead
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},     // code page 437 both ways
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},       // the client's window size, for an editor's terminal
    {-1, 0, 0},
};

// Whole pieces only: half a command would garble the stream.
static void append(uint8_t* dst, size_t& len, size_t cap, const char* p, size_t n)
{
    if (n > cap - len)
        return;
    std::memcpy(dst + len, p, n);
    len += n;
}

// The caller's data, with CR NUL and CR LF folded to CR even across reads.
static void takeData(TelnetLink& tn, const char* p, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        uint8_t b = static_cast<uint8_t>(p[i]);
        if (tn.afterCr && (b == 0 || b == '\n')) {
            tn.afterCr = false;
            continue;
        }
        tn.afterCr = b == '\r';
        if (tn.data != nullptr)
            tn.data[tn.dataLen++] = b;
    }
}

static void onEvent(telnet_t*, telnet_event_t* ev, void* user)
{
    TelnetLink& tn = *static_cast<TelnetLink*>(user);
    switch (ev->type) {
    case TELNET_EV_DATA:
        takeData(tn, ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SEND:
        if (tn.sink != nullptr)
            append(tn.sink, tn.sinkLen, tn.sinkCap, ev->data.buffer, ev->data.size);
        else
            append(tn.reply, tn.replyLen, sizeof tn.reply, ev->data.buffer, ev->data.size);
        break;
    default:
        break;  // commands, option changes and warnings carry nothing for the door
    }
}

bool telnetStart(TelnetLink& tn, bool offer)
{
    std::memset(&tn, 0, sizeof tn);
    if (!loadLibrary())
        return false;
    tn.t = g_lib.init(kOptions, onEvent, 0, &tn);
    if (tn.t == nullptr)
        return false;
    if (!offer)
        return true;
    g_lib.negotiate(tn.t, TELNET_WILL, TELNET_TELOPT_ECHO);
    g_lib.negotiate(tn.t, TELNET_WILL, TELNET_TELOPT_SGA);
    g_lib.negotiate(tn.t, TELNET_DO, TELNET_TELOPT_SGA);
    g_lib.negotiate(tn.t, TELNET_WILL, TELNET_TELOPT_BINARY);
    g_lib.negotiate(tn.t, TELNET_DO, TELNET_TELOPT_BINARY);
    g_lib.negotiate(tn.t, TELNET_DO, TELNET_TELOPT_NAWS);
    return true;
}

void telnetStop(TelnetLink& tn)
{
    if (tn.t != nullptr)
        g_lib.release(tn.t);
    tn.t = nullptr;
}

// Every IAC SB ... IAC SE is cut out before the library sees it: an endless
// or malformed one costs no memory and none of its bytes can reach the door
// as keys.  The one the door reads, the window size, is taken on the way: four
// bytes (IAC doubled), width then height.
enum : uint8_t { kData, kIac, kOption, kSbOption, kSb, kSbIac };

static void sbByte(TelnetLink& tn, uint8_t b)
{
    if (tn.sbOption == TELNET_TELOPT_NAWS && tn.nawsLen < 5) {
        if (tn.nawsLen < 4)
            tn.naws[tn.nawsLen] = b;
        tn.nawsLen++;
    }
}

static void sbEnd(TelnetLink& tn)
{
    if (tn.sbOption != TELNET_TELOPT_NAWS || tn.nawsLen != 4)
        return;
    tn.columns = static_cast<uint16_t>(tn.naws[0] << 8 | tn.naws[1]);
    tn.rows = static_cast<uint16_t>(tn.naws[2] << 8 | tn.naws[3]);
}

// Runs one byte through the filter; the bytes to pass on go to out.
static void filterByte(TelnetLink& tn, uint8_t b, uint8_t* out, size_t& len)
{
    switch (tn.filter) {
    case kData:
        if (b == TELNET_IAC)
            tn.filter = kIac;  // held back until we know it does not begin SB
        else
            out[len++] = b;
        break;
    case kIac:
        if (b == TELNET_SB) {
            tn.filter = kSbOption;
            break;
        }
        out[len++] = TELNET_IAC;
        out[len++] = b;
        tn.filter = (b >= TELNET_WILL && b <= TELNET_DONT) ? kOption : kData;
        break;
    case kOption:
        out[len++] = b;
        tn.filter = kData;
        break;
    case kSbOption:
        tn.sbOption = b;
        tn.nawsLen = 0;
        tn.filter = kSb;
        break;
    case kSb:
        if (b == TELNET_IAC)
            tn.filter = kSbIac;
        else
            sbByte(tn, b);
        break;
    default:  // kSbIac: SE ends it; IAC IAC and anything malformed stay inside
        if (b == TELNET_SE)
            sbEnd(tn);
        else if (b == TELNET_IAC)
            sbByte(tn, b);
        else
            tn.nawsLen = 5;  // malformed: no size taken from it
        tn.filter = b == TELNET_SE ? kData : kSb;
        break;
    }
}

size_t telnetDecode(TelnetLink& tn, const uint8_t* in, size_t n, uint8_t* out)
{
    // The held-back IAC can make one byte more than came in.
    static uint8_t passed[4096 + 1] IDLE_COLD;
    size_t done = 0, produced = 0;
    while (done < n) {
        size_t chunk = n - done < 4096 ? n - done : 4096;
        size_t len = 0;
        for (size_t i = 0; i < chunk; i++)
            filterByte(tn, in[done + i], passed, len);
        done += chunk;
        tn.data = out + produced;
        tn.dataLen = 0;
        if (len > 0)
            g_lib.recv(tn.t, reinterpret_cast<const char*>(passed), len);
        produced += tn.dataLen;
        tn.data = nullptr;
    }
    return produced;
}

size_t telnetEncode(TelnetLink& tn, const uint8_t* in, size_t n, uint8_t* out)
{
    tn.sink = out;
    tn.sinkLen = 0;
    tn.sinkCap = 2 * n;
    g_lib.send(tn.t, reinterpret_cast<const char*>(in), n);
    tn.sink = nullptr;
    return tn.sinkLen;
}

size_t telnetTakeReplies(TelnetLink& tn, uint8_t* out, size_t cap)
{
    size_t n = tn.replyLen < cap ? tn.replyLen : cap;
    std::memcpy(out, tn.reply, n);
    std::memmove(tn.reply, tn.reply + n, tn.replyLen - n);
    tn.replyLen -= n;
    return n;
}
