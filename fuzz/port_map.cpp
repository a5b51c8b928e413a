// Fuzz target: KAVREL_PORTS as a sysop (or a host's script) might write it.
// Every report names a part of the setting; every link the map gives, written
// back as a setting, parses to the same link; nothing is read past the text.
#include <cstring>
#include <string>

#include "fuzz/support.h"
#include "platform/fossil/link_ports.h"

namespace {

const char* g_text;
size_t g_len;

void report(const char* entry, size_t len, const char* why)
{
    FUZZ_CHECK(entry >= g_text && entry + len <= g_text + g_len);
    FUZZ_CHECK(why != nullptr && why[0] != '\0');
}

std::string charsetPrefix(LinkCharset c)
{
    switch (c) {
    case LinkCharset::Unset: return "";
    case LinkCharset::Cp437: return "cp437:";
    case LinkCharset::Utf8: return "utf8:";
    case LinkCharset::Auto: return "auto:";
    }
    return "?";
}

// The link as a setting would name it again.
std::string written(const LinkSpec& s)
{
    std::string t = charsetPrefix(s.charset) + (s.telnet && s.kind != LinkKind::Listen ? "telnet:" : "");
    switch (s.kind) {
    case LinkKind::Stdio: return t + "stdio";
    case LinkKind::Fd: return t + "fd:" + std::to_string(s.fd);
    case LinkKind::Device: return t + s.path;
    case LinkKind::Listen: return t + "telnet-listen:" + s.path;
    case LinkKind::Tcp: return t + "tcp:" + s.path;
    case LinkKind::Unix: return t + "unix:" + s.path;
    }
    return "?";
}

bool same(const LinkSpec& a, const LinkSpec& b)
{
    return a.kind == b.kind && a.telnet == b.telnet && a.charset == b.charset && a.fd == b.fd &&
           std::strcmp(a.path, b.path) == 0 && a.addrLen == b.addrLen && std::memcmp(&a.addr, &b.addr, a.addrLen) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, std::strlen(text.c_str()));  // a setting is a C string
    g_text = text.c_str();
    g_len = text.size();
    PortMap map;
    portMapParse(g_text, map, report);
    FUZZ_CHECK(map.count >= 0 && map.count <= kPortMapMax);
    for (int i = 0; i < map.count; i++) {
        const PortMapEntry& e = map.entry[i];
        FUZZ_CHECK(std::memchr(e.link.path, '\0', sizeof e.link.path) != nullptr);
        LinkSpec got;
        FUZZ_CHECK(portMapLookup(map, e.dx, got) == !e.bad);
        FUZZ_CHECK(portMapNames(map, e.dx));
        if (e.bad)
            continue;
        std::string again = written(got);
        LinkSpec back;
        const char* why = "";
        FUZZ_CHECK(linkSpecParse(again.c_str(), again.size(), back, &why));
        FUZZ_CHECK(same(got, back));
    }
    return 0;
}
