// The port map: what each KAVREL_PORTS entry makes of a port, and which
// settings are refused and named.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fossil/link_ports.h"

// Parses port settings into a map and checks what each port number then yields, along with the
// complaints raised on the way. The parse helper empties the shared report list before it fills a
// new map, so the reports belong to the latest parse and must be checked before the next. Lookups
// go through describe, which turns a link into a short word that can be compared. Port numbers in
// lookups count from 0 while the names count from 1, so COM1 is port 0.
static std::vector<std::string> g_reports;

static void collect(const char* entry, size_t len, const char* why)
{
    // The entry is taken by its length, since it may be a piece of a longer setting with more
    // entries after it.
    g_reports.push_back(std::string(entry, len) + " / " + why);
}

static PortMap parse(const char* text)
{
    g_reports.clear();
    PortMap m;
    portMapParse(text, m, collect);
    return m;
}

// What a port becomes, as a short word: "-" when it cannot be used.
static std::string describe(const PortMap& m, uint16_t dx)
{
    LinkSpec s;
    if (!portMapLookup(m, dx, s))
        return "-";
    // A listening link has its telnet flag set as well, so the prefix is left off there and
    // "listen:" stands alone.
    std::string t = s.telnet && s.kind != LinkKind::Listen ? "telnet:" : "";
    switch (s.kind) {
    case LinkKind::Stdio: return t + "stdio";
    case LinkKind::Fd: return t + "fd:" + std::to_string(s.fd);
    case LinkKind::Device: return t + s.path;
    case LinkKind::Listen: return "listen:" + std::string(s.path);
    case LinkKind::Tcp: return t + "tcp:" + std::string(s.path);
    case LinkKind::Unix: return t + "unix:" + std::string(s.path);
    }
    return "?";
}

TEST(PortMap, EveryPortIsStdioByDefault)
{
    // The cast gives the null pointer the same type as the literals, without which the list's type
    // could not be deduced. An unset variable, blanks and bare commas must all leave the default
    // without a report.
    for (const char* text : {static_cast<const char*>(nullptr), "", " ", ",,"}) {
        PortMap m = parse(text);
        EXPECT_EQ(describe(m, 0), "stdio");
        EXPECT_EQ(describe(m, 7), "stdio");
        EXPECT_TRUE(g_reports.empty());
    }
}

TEST(PortMap, EachKindOfLink)
{
    // The last two entries also check that the name's case and the spaces around an entry and its
    // equals sign don't matter.
    PortMap m = parse("COM1=stdio,COM2=/dev/ttyUSB0,COM3=fd:5,COM4=telnet:fd:6,"
                      "COM5=telnet-listen:127.0.0.1:2323,com6=telnet:stdio, COM7 = telnet:/dev/ttyS1 ");
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(describe(m, 0), "stdio");
    EXPECT_EQ(describe(m, 1), "/dev/ttyUSB0");
    EXPECT_EQ(describe(m, 2), "fd:5");
    EXPECT_EQ(describe(m, 3), "telnet:fd:6");
    EXPECT_EQ(describe(m, 4), "listen:127.0.0.1:2323");
    EXPECT_EQ(describe(m, 5), "telnet:stdio");
    EXPECT_EQ(describe(m, 6), "telnet:/dev/ttyS1");
    EXPECT_EQ(describe(m, 7), "stdio");  // not named: the default
}

TEST(PortMap, ListenAddresses)
{
    struct Case { const char* text; int family; const char* addr; unsigned port; };
    const Case cases[] = {
        {"COM1=telnet-listen:127.0.0.1:2323", AF_INET, "127.0.0.1", 2323},
        {"COM1=telnet-listen:0.0.0.0:23", AF_INET, "0.0.0.0", 23},
        {"COM1=telnet-listen:localhost:0", AF_INET, "127.0.0.1", 0},
        {"COM1=telnet-listen:[::1]:2323", AF_INET6, "::1", 2323},
    };
    for (const Case& c : cases) {
        PortMap m = parse(c.text);
        LinkSpec s;
        // An assertion that stops the test, because the address below is only worth reading once
        // the lookup has filled it.
        ASSERT_TRUE(portMapLookup(m, 0, s)) << c.text;
        EXPECT_TRUE(s.telnet);
        ASSERT_EQ(s.addr.ss_family, c.family) << c.text;
        char buf[64];
        unsigned port;
        // The family decides which structure the storage holds, so it is checked before the cast.
        // The port is in network byte order and needs ntohs before it is compared.
        if (c.family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&s.addr);
            inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
            port = ntohs(a->sin_port);
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&s.addr);
            inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
            port = ntohs(a->sin6_port);
        }
        EXPECT_STREQ(buf, c.addr) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(PortMap, ABadLinkMakesOnlyItsPortUnusableAndIsNamed)
{
    const char* bad[] = {
        "COM2=stdoi", "COM2=fd:", "COM2=fd:x", "COM2=fd:99999", "COM2=ttyS0", "COM2=", "COM2=telnet:",
        "COM2=telnet:telnet:stdio", "COM2=telnet:telnet-listen:1.2.3.4:5", "COM2=telnet-listen:1.2.3.4",
        "COM2=telnet-listen:1.2.3.4:70000", "COM2=telnet-listen:example.org:23", "COM2=telnet-listen::23",
        "COM2=telnet-listen:[::1:23", "COM2=fd:-1", "COM2=fd:3x",
    };
    for (const char* text : bad) {
        // The good entry in front shows that the damage stays local: port 0 keeps fd:4, port 1 is
        // refused, and port 2, not named, still has the default.
        std::string full = std::string("COM1=fd:4,") + text;
        PortMap m = parse(full.c_str());
        EXPECT_EQ(describe(m, 1), "-") << text;
        EXPECT_EQ(describe(m, 0), "fd:4") << text;
        EXPECT_EQ(describe(m, 2), "stdio") << text;
        ASSERT_EQ(g_reports.size(), 1u) << text;
        // Position 0 means the report starts with the bad entry itself, not with the COM1 entry
        // before it.
        EXPECT_EQ(g_reports[0].find(text), 0u) << g_reports[0];
    }
}

TEST(PortMap, AnOverlongDevicePathIsRefusedNotCut)
{
    // With "/dev/" in front the path is five characters longer than kLinkPathMax, so it is too
    // long whether or not the limit counts a terminator.
    std::string text = "COM1=/dev/" + std::string(kLinkPathMax, 'x');
    PortMap m = parse(text.c_str());
    EXPECT_EQ(describe(m, 0), "-");
    EXPECT_EQ(g_reports.size(), 1u);
}

TEST(PortMap, AnEntryForNoPortLeavesOnlyTheNamedPortsUsable)
{
    // Such an entry doesn't tell which port was meant, so the ports not named lose their stdio
    // default. COM0 lies below the first port, and COM65537 would be port 65536, one more than 16
    // bits hold.
    for (const char* text : {"COM1=stdio,CMO2=/dev/ttyS1", "COM1=stdio,/dev/ttyS1", "COM1=stdio,COM0=stdio",
                             "COM1=stdio,COM=stdio", "COM1=stdio,COM65537=stdio"}) {
        PortMap m = parse(text);
        EXPECT_EQ(describe(m, 0), "stdio") << text;
        EXPECT_EQ(describe(m, 1), "-") << text;
        EXPECT_EQ(g_reports.size(), 1u) << text;
    }
}

TEST(PortMap, APortNamedTwiceIsUnusable)
{
    // The names match whatever their case, and neither setting wins: port 0 is neither stdio nor
    // fd:4. The one report is for the pair.
    PortMap m = parse("COM1=stdio,COM2=fd:3,com1=fd:4");
    EXPECT_EQ(describe(m, 0), "-");
    EXPECT_EQ(describe(m, 1), "fd:3");
    EXPECT_EQ(g_reports.size(), 1u);
}

TEST(PortMap, MoreEntriesThanTheMapHolds)
{
    std::string text;
    // Each COMi gets fd:i+2, so a link found under the wrong port shows by its number. The last
    // entry that fits is COM kPortMapMax, at port kPortMapMax - 1.
    for (int i = 1; i <= kPortMapMax + 1; i++)
        text += "COM" + std::to_string(i) + "=fd:" + std::to_string(i + 2) + ",";
    PortMap m = parse(text.c_str());
    EXPECT_EQ(describe(m, 0), "fd:3");
    EXPECT_EQ(describe(m, kPortMapMax - 1), "fd:" + std::to_string(kPortMapMax + 2));
    EXPECT_EQ(describe(m, kPortMapMax), "-");      // the one that did not fit
    EXPECT_EQ(describe(m, kPortMapMax + 5), "-");  // and no default for the rest
    EXPECT_EQ(g_reports.size(), 1u);
}

TEST(PortMap, HighPortNumbers)
{
    // The highest name there is: less one, it is 65535, the largest value the 16-bit port number
    // can take.
    PortMap m = parse("COM65536=fd:7");
    EXPECT_EQ(describe(m, 65535), "fd:7");
}
