// Shared by the fuzz targets: independent models of the door's text
// conventions to check the real parsers against, and a file made of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// A failed check is a crash, so libFuzzer keeps the input that caused it.
#define FUZZ_CHECK(cond)                                                          \
    do {                                                                          \
        if (!(cond)) {                                                            \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                         \
        }                                                                         \
    } while (0)

// The number reader written the other way round from the kit's: validate the
// whole text first, then compare significant digits with the limit.
inline int32_t modelNumber(const uint8_t* p, size_t n)
{
    size_t i = 0;
    while (i < n && p[i] == ' ')
        i++;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-'))
        negative = p[i++] == '-';
    bool hex = i < n && p[i] == '$';
    if (hex)
        i++;
    if (i == n)
        return 0;
    for (size_t k = i; k < n; k++) {
        uint8_t c = p[k];
        bool dec = c >= '0' && c <= '9';
        bool hx = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!(dec || (hex && hx)))
            return 0;
    }
    while (i < n - 1 && p[i] == '0')
        i++;
    if (n - i > (hex ? 8u : 10u))
        return 0;
    uint64_t v = 0;
    for (; i < n; i++) {
        uint8_t c = p[i];
        unsigned d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v * (hex ? 16 : 10) + d;
    }
    if (v > (negative ? 2147483648ull : 2147483647ull))
        return 0;
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
}

// The lines of a DOS text file as the conventions define them: 1Ah ends the
// file, CR LF, CR or LF ends a line, 255 characters kept of each.  A final line
// without a line end still counts; reading past the end gives empty lines.
inline std::vector<std::string> modelLines(const uint8_t* p, size_t n)
{
    size_t end = 0;
    while (end < n && p[end] != 0x1A)
        end++;
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < end) {
        size_t start = i;
        while (i < end && p[i] != '\r' && p[i] != '\n')
            i++;
        size_t keep = i - start > 255 ? 255 : i - start;
        lines.emplace_back(reinterpret_cast<const char*>(p + start), keep);
        if (i < end)
            i += (p[i] == '\r' && i + 1 < end && p[i + 1] == '\n') ? 2 : 1;
    }
    return lines;
}

// A file holding the input, opened by name as the door opens its files.
// One memfd is reused, so a run of millions of inputs makes no files.
inline const char* fileOf(const uint8_t* data, size_t n)
{
    static int fd = -1;
    static char name[64];
    if (fd < 0) {
        fd = memfd_create("fuzz-input", 0);
        FUZZ_CHECK(fd >= 0);
        std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    }
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    FUZZ_CHECK(pwrite(fd, data, n, 0) == static_cast<ssize_t>(n));
    return name;
}

// A node as the host writes it, spaces around it dropped: -1 when it is no
// number or outside 0-255; 0 for an empty text from a drop file (no node).
inline int32_t modelNode(std::string s, bool fromSwitch)
{
    while (!s.empty() && s.front() == ' ')
        s.erase(0, 1);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    if (s.empty())
        return fromSwitch ? -1 : 0;
    int32_t n = modelNumber(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    size_t i = s[0] == '+' || s[0] == '-' ? 1 : 0;
    i += i < s.size() && s[i] == '$' ? 1 : 0;
    bool zeros = i < s.size() && s.find_first_not_of('0', i) == std::string::npos;
    return (n == 0 && !zeros) || n < 0 || n > 255 ? -1 : n;
}
