// The port map's socket-door links and the caller's character set: what each
// entry makes of a port, and which are refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <sys/un.h>

#include "platform/fossil/link_ports.h"

// Each case feeds one port-map entry to the parser, looks up port index 0 and compares the
// resulting LinkSpec, or expects a refusal with exactly one report. Nearly everything goes through
// lookUp; only the door-wide setting is tested by calling linkCharsetParse directly. The report
// counter is shared by all cases: lookUp zeroes it and the callback raises it, so a check on it
// counts only for the latest lookUp.
static int g_reports;

// Handed to portMapParse as its report callback; it drops its arguments, so the tests see how many
// reports came, not what they said.
static void count(const char*, size_t, const char*) { g_reports++; }

// Builds a fresh map for each call, so no entry carries over from one case to the next. Index 0 is
// COM1; an entry that names only COM2 still gives true here, with COM1's charset left Unset.
static bool lookUp(const char* text, LinkSpec& s)
{
    g_reports = 0;
    PortMap m;
    portMapParse(text, m, count);
    return portMapLookup(m, 0, s);
}

TEST(PortMapTcp, ConnectLinksWithAndWithoutTelnet)
{
    struct Case { const char* text; bool telnet; int family; const char* addr; unsigned port; };
    // Ports 1 and 65535 are the ends of the accepted range, and localhost must come out as the
    // IPv4 loopback, not ::1.
    const Case cases[] = {
        {"COM1=tcp:127.0.0.1:5000", false, AF_INET, "127.0.0.1", 5000},
        {"COM1=telnet:tcp:127.0.0.1:23", true, AF_INET, "127.0.0.1", 23},
        {"COM1=tcp:localhost:1", false, AF_INET, "127.0.0.1", 1},
        {"COM1=tcp:[::1]:65535", false, AF_INET6, "::1", 65535},
    };
    for (const Case& c : cases) {
        LinkSpec s;
        ASSERT_TRUE(lookUp(c.text, s)) << c.text;
        EXPECT_EQ(g_reports, 0) << c.text;
        EXPECT_EQ(s.kind, LinkKind::Tcp) << c.text;
        EXPECT_EQ(s.telnet, c.telnet) << c.text;
        // An ASSERT, because the casts below read the address as the family the case expects.
        ASSERT_EQ(s.addr.ss_family, c.family) << c.text;
        char buf[64];
        const void* a = c.family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&s.addr)->sin_addr)
                                            : &reinterpret_cast<sockaddr_in6*>(&s.addr)->sin6_addr;
        inet_ntop(c.family, a, buf, sizeof buf);
        EXPECT_STREQ(buf, c.addr) << c.text;
        // The port is stored in network byte order, so it is swapped back before comparing.
        unsigned port = c.family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&s.addr)->sin_port)
                                            : ntohs(reinterpret_cast<sockaddr_in6*>(&s.addr)->sin6_port);
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(PortMapTcp, BadConnectLinksAreRefusedAndNamed)
{
    // Among these, 65536 is one past the largest port, a host name other than localhost is
    // refused, and telnet: counts only before tcp:, not after it.
    for (const char* text : {"COM1=tcp:", "COM1=tcp:127.0.0.1", "COM1=tcp:127.0.0.1:", "COM1=tcp:127.0.0.1:65536",
                             "COM1=tcp:bbs.example:23", "COM1=tcp::23", "COM1=tcp:127.0.0.1:x",
                             "COM1=tcp:telnet:127.0.0.1:23"}) {
        LinkSpec s;
        EXPECT_FALSE(lookUp(text, s)) << text;
        EXPECT_EQ(g_reports, 1) << text;
    }
}

TEST(PortMapUnix, UnixSocketLinksAndTheirRefusals)
{
    struct Case { const char* text; bool ok; bool telnet; const char* path; };
    // The slash and 106 letters make a path of 107 characters, which with its closing NUL fills
    // the 108 bytes of Linux's sun_path. One letter more leaves no room for the NUL.
    std::string longest = "COM1=unix:/" + std::string(106, 'x');
    std::string tooLong = "COM1=unix:/" + std::string(107, 'x');
    // The offset of 10 skips "COM1=unix:", leaving the bare path to compare with.
    const Case cases[] = {
        {"COM1=unix:/srv/bbs/node3/door.sock", true, false, "/srv/bbs/node3/door.sock"},
        {"COM1=telnet:unix:/run/door", true, true, "/run/door"},
        {"COM1=utf8:unix:door.sock ", true, false, "door.sock"},  // relative to the door's folder
        {longest.c_str(), true, false, longest.c_str() + 10},
        {tooLong.c_str(), false, false, ""},
        {"COM1=unix:", false, false, ""},
        {"COM1=unix", false, false, ""},
    };
    for (const Case& c : cases) {
        LinkSpec s;
        ASSERT_EQ(lookUp(c.text, s), c.ok) << c.text;
        EXPECT_EQ(g_reports, c.ok ? 0 : 1) << c.text;
        // A refused entry has no link to look at, so only the result and the report count are
        // checked.
        if (!c.ok)
            continue;
        EXPECT_EQ(s.kind, LinkKind::Unix) << c.text;
        EXPECT_EQ(s.telnet, c.telnet) << c.text;
        EXPECT_STREQ(s.path, c.path) << c.text;
        ASSERT_EQ(s.addr.ss_family, AF_UNIX) << c.text;
        EXPECT_STREQ(reinterpret_cast<sockaddr_un*>(&s.addr)->sun_path, c.path) << c.text;
    }
}

TEST(PortMapCharset, APrefixBeforeAnyLinkSetsTheCallersCharacterSet)
{
    struct Case { const char* text; LinkCharset charset; LinkKind kind; bool telnet; };
    // The character set stands first, before telnet:, and blanks around the entry's value are
    // dropped.
    const Case cases[] = {
        {"COM1=stdio", LinkCharset::Unset, LinkKind::Stdio, false},
        {"COM1=cp437:stdio", LinkCharset::Cp437, LinkKind::Stdio, false},
        {"COM1=utf8:fd:3", LinkCharset::Utf8, LinkKind::Fd, false},
        {"COM1=auto:telnet:fd:3", LinkCharset::Auto, LinkKind::Fd, true},
        {"COM1=utf8:telnet-listen:0.0.0.0:2323", LinkCharset::Utf8, LinkKind::Listen, true},
        {"COM1=utf8:telnet:tcp:127.0.0.1:23", LinkCharset::Utf8, LinkKind::Tcp, true},
        {"COM1= auto:/dev/ttyS0 ", LinkCharset::Auto, LinkKind::Device, false},
    };
    for (const Case& c : cases) {
        LinkSpec s;
        ASSERT_TRUE(lookUp(c.text, s)) << c.text;
        EXPECT_EQ(s.charset, c.charset) << c.text;
        EXPECT_EQ(s.kind, c.kind) << c.text;
        EXPECT_EQ(s.telnet, c.telnet) << c.text;
    }
    // A port the map does not name gets no prefix: the door-wide setting decides.
    LinkSpec s;
    ASSERT_TRUE(lookUp("COM2=utf8:stdio", s));
    EXPECT_EQ(s.charset, LinkCharset::Unset);
}

TEST(PortMapCharset, AMisplacedOrUnknownCharacterSetIsRefused)
{
    // Refused are a prefix with no link after it, a second one, one placed after telnet:, and any
    // spelling but the exact lower-case names.
    for (const char* text : {"COM1=utf8:", "COM1=utf8:utf8:stdio", "COM1=telnet:utf8:fd:3", "COM1=UTF8:stdio",
                             "COM1=utf-8:stdio", "COM1=latin1:stdio", "COM1=utf8"}) {
        LinkSpec s;
        EXPECT_FALSE(lookUp(text, s)) << text;
        EXPECT_EQ(g_reports, 1) << text;
    }
}

TEST(PortMapCharset, TheDoorWideSetting)
{
    struct Case { const char* text; bool ok; LinkCharset charset; };
    // The whole text must match: the trailing blank in "utf8 " is refused here, though a map entry
    // may end in one.
    const Case cases[] = {
        {"cp437", true, LinkCharset::Cp437}, {"utf8", true, LinkCharset::Utf8}, {"auto", true, LinkCharset::Auto},
        {"", false, LinkCharset::Unset},     {"UTF-8", false, LinkCharset::Unset}, {"utf8 ", false, LinkCharset::Unset},
    };
    for (const Case& c : cases) {
        LinkCharset got = LinkCharset::Unset;
        EXPECT_EQ(linkCharsetParse(c.text, got), c.ok) << c.text;
        // After a refusal the result must still be Unset, the value it started with.
        EXPECT_EQ(got, c.charset) << c.text;
    }
}
