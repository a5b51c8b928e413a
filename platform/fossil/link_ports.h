// The driver's port map: which link each COM port is, from the setting
//
//   KAVREL_PORTS="COM1=stdio,COM2=/dev/ttyUSB0,COM3=fd:5,COM4=telnet:fd:6,COM5=telnet-listen:127.0.0.1:2323"
//   KAVREL_PORTS="COM1=utf8:tcp:127.0.0.1:5000"
//   KAVREL_PORTS="COM1=unix:/srv/bbs/node3/door.sock"
//
// Entries are separated by commas; COMn is COM1 and up (port 0 in DX is COM1)
// in any letter case.  A port the map does not name is stdio, unless the map
// has an entry that names no port at all: then only the ports it names well
// can be used, since the sysop's intent for the others is unknown.  Parsing is
// pure: no descriptor is looked at until the port is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

enum class LinkKind : uint8_t {
    Stdio,     // the caller on fds 0 and 1
    Device,    // a serial device path
    Fd,        // a descriptor inherited from the host
    Listen,    // one telnet connection accepted on an address
    Tcp,       // a connection the door makes to a host that listens for it
    Unix,      // the same over a Unix-domain socket the host listens on
};

// The caller's character set: what the link carries in place of the door's
// code-page-437 bytes.
enum class LinkCharset : uint8_t {
    Unset,     // no prefix: KAVREL_CHARSET, else cp437
    Cp437,     // the door's bytes as they are
    Utf8,      // translated to UTF-8 on the way out, UTF-8 decoded on the way in
    Auto,      // asked of the terminal when the port opens
};

// Long enough for any /dev path; a longer entry is refused, not cut.
constexpr size_t kLinkPathMax = 256;
// A BBS node uses one port; 16 leaves room for a multi-line host's map.
constexpr int kPortMapMax = 16;

struct LinkSpec {
    LinkKind kind;
    bool telnet;                  // telnet: prefix, or a telnet-listen link
    bool serialLine;              // Fd: a serial line the host opened (carrier from DCD, DTR dropped)
    LinkCharset charset;
    int fd;                       // Fd
    char path[kLinkPathMax];      // Device, Unix; for Listen and Tcp the address as written, for messages
    struct sockaddr_storage addr; // Listen, Tcp: an IPv4 or IPv6 address and port; Unix: the socket's path
    socklen_t addrLen;
};

struct PortMapEntry {
    uint16_t dx;                  // 0-based port number
    bool bad;                     // named with a link that cannot be used
    LinkSpec link;
};

struct PortMap {
    PortMapEntry entry[kPortMapMax];
    int count;
    bool unattributedError;       // an entry named no port: unnamed ports are unusable
};

// Reports one bad entry (not zero-terminated) and why it is refused.
using PortMapReport = void (*)(const char* entry, size_t len, const char* why);

// Parses the whole setting (null or "" gives the default map).
void portMapParse(const char* text, PortMap& map, PortMapReport report);
// Parses one link ("stdio", "/dev/ttyS0", "fd:5", "tcp:A:P", "unix:PATH", "telnet:...",
// "telnet-listen:A:P"), with a character-set prefix ("utf8:...") or none.
bool linkSpecParse(const char* s, size_t n, LinkSpec& out, const char** why);
// The link of a 0-based port; false when that port cannot be used.
bool portMapLookup(const PortMap& map, uint16_t dx, LinkSpec& out);
// True when the map has an entry for the port, usable or not.
bool portMapNames(const PortMap& map, uint16_t dx);
// "cp437", "utf8" or "auto" (KAVREL_CHARSET); false for anything else.
bool linkCharsetParse(const char* s, LinkCharset& out);
