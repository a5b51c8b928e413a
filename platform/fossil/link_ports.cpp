/*
 * Turns the port setting into a table of link descriptions and answers lookups from it. The text
 * is cut at commas, each piece is split at its first '=', and the right side loses its
 * character-set and telnet prefixes before the base link is parsed. Helpers pass slices that point
 * into the caller's text; what must outlast the parse is copied into the result. A parser that
 * fails returns false with a reason, and an entry whose port is known stays in the table marked
 * bad, so a later lookup refuses that port instead of falling back to stdio.
 */
#include "platform/fossil/link_ports.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstring>
#include <netinet/in.h>
#include <sys/un.h>

// A slice of the setting; the setting itself is never written to.
struct Slice {
    const char* p;
    size_t n;
};

static Slice trim(Slice s)
{
    while (s.n > 0 && (s.p[0] == ' ' || s.p[0] == '\t')) {
        s.p++;
        s.n--;
    }
    while (s.n > 0 && (s.p[s.n - 1] == ' ' || s.p[s.n - 1] == '\t'))
        s.n--;
    return s;
}

static bool startsWith(Slice s, const char* prefix)
{
    size_t k = std::strlen(prefix);
    return s.n >= k && std::memcmp(s.p, prefix, k) == 0;
}

// The caller must have matched at least k characters first: n is unsigned, so a larger k would
// wrap to a huge length.
static Slice after(Slice s, size_t k)
{
    return {s.p + k, s.n - k};
}

// Decimal digits only, at most max; false for anything else.
static bool parseNumber(Slice s, unsigned long max, unsigned long& out)
{
    // Ten digits at most, leading zeros included, keep v at or below 9999999999, which a 64-bit
    // unsigned long holds, so the range check can wait until after the loop.
    if (s.n == 0 || s.n > 10)
        return false;
    unsigned long v = 0;
    for (size_t i = 0; i < s.n; i++) {
        if (s.p[i] < '0' || s.p[i] > '9')
            return false;
        v = v * 10 + static_cast<unsigned long>(s.p[i] - '0');
    }
    if (v > max)
        return false;
    out = v;
    return true;
}

static bool copyText(Slice s, char* out, size_t cap)
{
    // A length equal to cap is refused too, as the terminator needs a byte: a 256-byte buffer
    // takes 255 characters.
    if (s.n >= cap)
        return false;
    std::memcpy(out, s.p, s.n);
    out[s.n] = '\0';
    return true;
}

// "ADDR:PORT" with ADDR a dotted IPv4 address, "localhost" or "[IPv6]".
static bool parseAddress(Slice s, LinkSpec& out, const char** why)
{
    *why = "the address is not ADDR:PORT with a numeric address";
    // Copied before anything is checked, so a message can quote the address even when it is
    // refused.
    if (!copyText(s, out.path, sizeof out.path))
        return false;
    // Searches from the end because an IPv6 address has colons of its own: "[::1]:2323" stops with
    // colon at 6, giving port "2323" and the five-character host "[::1]".
    size_t colon = s.n;
    while (colon > 0 && s.p[colon - 1] != ':')
        colon--;
    if (colon == 0)
        return false;
    unsigned long port;
    if (!parseNumber(after(s, colon), 65535, port)) {
        *why = "the port is not a number from 0 to 65535";
        return false;
    }
    char host[64];
    Slice h = {s.p, colon - 1};
    bool v6 = h.n >= 2 && h.p[0] == '[' && h.p[h.n - 1] == ']';
    if (v6)
        h = {h.p + 1, h.n - 2};
    if (!copyText(h, host, sizeof host))
        return false;
    std::memset(&out.addr, 0, sizeof out.addr);
    if (v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&out.addr);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        out.addrLen = sizeof *a;
        return inet_pton(AF_INET6, host, &a->sin6_addr) == 1;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&out.addr);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    out.addrLen = sizeof *a;
    // Only numeric text gets through inet_pton, so this one name is replaced by hand; both strings
    // are nine characters and fit host.
    if (std::strcmp(host, "localhost") == 0)
        std::strcpy(host, "127.0.0.1");
    return inet_pton(AF_INET, host, &a->sin_addr) == 1;
}

// "unix:PATH": the path as written (relative to the door's folder unless it
// starts with /), short enough for a socket address.
static bool parseUnixPath(Slice s, LinkSpec& out, const char** why)
{
    auto* a = reinterpret_cast<sockaddr_un*>(&out.addr);
    *why = "unix: needs the path of the host's socket";
    if (s.n == 0)
        return false;
    *why = "the socket path is longer than a socket address holds (107 bytes)";
    if (s.n >= sizeof a->sun_path || !copyText(s, out.path, sizeof out.path))
        return false;
    std::memset(&out.addr, 0, sizeof out.addr);
    a->sun_family = AF_UNIX;
    std::memcpy(a->sun_path, s.p, s.n);
    // The length covers the family field, the path and its terminator, which the memset above left
    // as zero. With a two-byte family, "/tmp/a" gives 2 + 6 + 1 = 9.
    out.addrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + s.n + 1);
    return true;
}

// One link without the telnet: prefix.
static bool parseBaseLink(Slice s, LinkSpec& out, const char** why)
{
    if (s.n == 5 && startsWith(s, "stdio")) {
        out.kind = LinkKind::Stdio;
        return true;
    }
    if (startsWith(s, "fd:")) {
        unsigned long fd;
        *why = "fd: needs a descriptor number";
        if (!parseNumber(after(s, 3), 65535, fd))
            return false;
        out.kind = LinkKind::Fd;
        out.fd = static_cast<int>(fd);
        return true;
    }
    if (startsWith(s, "tcp:")) {
        out.kind = LinkKind::Tcp;
        return parseAddress(after(s, 4), out, why);
    }
    if (startsWith(s, "unix:")) {
        out.kind = LinkKind::Unix;
        return parseUnixPath(after(s, 5), out, why);
    }
    if (s.n > 0 && s.p[0] == '/') {
        *why = "the device path is too long";
        out.kind = LinkKind::Device;
        return copyText(s, out.path, sizeof out.path);
    }
    *why = "not a link (stdio, a /dev path, fd:N, tcp:ADDR:PORT, unix:PATH, telnet:..., telnet-listen:ADDR:PORT)";
    return false;
}

struct CharsetName {
    const char* name;
    LinkCharset charset;
};
static const CharsetName kCharsets[] = {
    {"cp437", LinkCharset::Cp437},
    {"utf8", LinkCharset::Utf8},
    {"auto", LinkCharset::Auto},
};

bool linkCharsetParse(const char* s, LinkCharset& out)
{
    for (const CharsetName& c : kCharsets)
        if (std::strcmp(s, c.name) == 0) {
            out = c.charset;
            return true;
        }
    return false;
}

// A leading "cp437:", "utf8:" or "auto:", taken off the link.
static Slice takeCharset(Slice s, LinkCharset& out)
{
    for (const CharsetName& c : kCharsets) {
        size_t k = std::strlen(c.name);
        // The length test comes first, so that s.p[k] lies inside the slice; a bare "utf8" with no
        // colon is not taken as a prefix.
        if (s.n > k && std::memcmp(s.p, c.name, k) == 0 && s.p[k] == ':') {
            out = c.charset;
            return after(s, k + 1);
        }
    }
    return s;
}

bool linkSpecParse(const char* text, size_t n, LinkSpec& out, const char** why)
{
    // Zeroing also sets the defaults: no telnet, and a character set of Unset when no prefix is
    // found.
    std::memset(&out, 0, sizeof out);
    // The character set must come first: "utf8:telnet:stdio" parses, "telnet:utf8:stdio" does not.
    // Blanks are trimmed only at the outer ends, so "utf8: stdio" is refused.
    Slice s = takeCharset(trim({text, n}), out.charset);
    if (startsWith(s, "telnet-listen:")) {
        out.kind = LinkKind::Listen;
        out.telnet = true;
        return parseAddress(after(s, 14), out, why);
    }
    if (startsWith(s, "telnet:")) {
        out.telnet = true;
        s = after(s, 7);
        if (startsWith(s, "telnet")) {
            *why = "telnet: can be given only once, and not before telnet-listen:";
            return false;
        }
    }
    return parseBaseLink(s, out, why);
}

// "COMn" in any letter case, n from 1; gives the 0-based port.
static bool parsePortName(Slice s, uint16_t& dx)
{
    s = trim(s);
    // Setting bit 0x20 folds ASCII capitals to small letters. Four characters is the least, "COM"
    // and one digit.
    if (s.n < 4 || (s.p[0] | 0x20) != 'c' || (s.p[1] | 0x20) != 'o' || (s.p[2] | 0x20) != 'm')
        return false;
    unsigned long com;
    // The limit is 65536 because one is subtracted below: COM65536 becomes 65535, the largest
    // uint16_t, while COM0 would wrap round to it.
    if (!parseNumber(after(s, 3), 65536, com) || com == 0)
        return false;
    dx = static_cast<uint16_t>(com - 1);
    return true;
}

static PortMapEntry* findEntry(PortMap& map, uint16_t dx)
{
    for (int i = 0; i < map.count; i++)
        if (map.entry[i].dx == dx)
            return &map.entry[i];
    return nullptr;
}

static void parseEntry(Slice e, PortMap& map, PortMapReport report)
{
    // The first '=' divides the entry, so a path after it may contain more of them. The search is
    // bounded by e.n because the slice has no terminator.
    const char* eq = static_cast<const char*>(std::memchr(e.p, '=', e.n));
    uint16_t dx;
    if (eq == nullptr || !parsePortName({e.p, static_cast<size_t>(eq - e.p)}, dx)) {
        map.unattributedError = true;
        report(e.p, e.n, "an entry is COMn=LINK, with n from 1");
        return;
    }
    // Neither entry wins: "COM1=stdio,COM1=fd:5" marks the first one bad and stores no second, so
    // COM1 is refused.
    if (PortMapEntry* twice = findEntry(map, dx)) {
        twice->bad = true;
        report(e.p, e.n, "the port is named twice");
        return;
    }
    // With no slot to mark bad, the map-wide flag makes lookups refuse this port along with the
    // others that have no entry.
    if (map.count == kPortMapMax) {
        map.unattributedError = true;
        report(e.p, e.n, "too many entries");
        return;
    }
    PortMapEntry& slot = map.entry[map.count++];
    slot.dx = dx;
    const char* why = "";
    const char* link = eq + 1;
    slot.bad = !linkSpecParse(link, static_cast<size_t>(e.p + e.n - link), slot.link, &why);
    // Only the return value tells of failure; why may hold a text after a success too, since some
    // parsers set it before they check.
    if (slot.bad)
        report(e.p, e.n, why);
}

void portMapParse(const char* text, PortMap& map, PortMapReport report)
{
    std::memset(&map, 0, sizeof map);
    if (text == nullptr)
        return;
    const char* p = text;
    for (;;) {
        const char* comma = std::strchr(p, ',');
        size_t n = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
        Slice e = trim({p, n});
        // Empty pieces are skipped without a report, so a trailing or doubled comma does no harm.
        if (e.n > 0)
            parseEntry(e, map, report);
        if (comma == nullptr)
            return;
        p = comma + 1;
    }
}

bool portMapNames(const PortMap& map, uint16_t dx)
{
    for (int i = 0; i < map.count; i++)
        if (map.entry[i].dx == dx)
            return true;
    return false;
}

bool portMapLookup(const PortMap& map, uint16_t dx, LinkSpec& out)
{
    // Entries are searched before the map-wide flag is looked at, so a well-named port still works
    // when another entry was unreadable. On false, out is left as it was.
    for (int i = 0; i < map.count; i++) {
        if (map.entry[i].dx == dx) {
            if (map.entry[i].bad)
                return false;
            out = map.entry[i].link;
            return true;
        }
    }
    if (map.unattributedError)
        return false;
    std::memset(&out, 0, sizeof out);
    out.kind = LinkKind::Stdio;
    return true;
}
