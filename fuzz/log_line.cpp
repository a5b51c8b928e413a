// Fuzz target: a text from a file or the caller, logged.  Whatever the bytes,
// the line is one line, and nothing in it can steer a terminal it is shown
// on: no C0 control, no DEL, no C1 control raw or as a UTF-8 character.  The
// model is the C library's own UTF-8 decoder, not the log's.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "fuzz/support.h"
#include "platform/dos/log.h"

static std::string g_path;

static void setUp()
{
    char path[] = "/tmp/fuzz-log-XXXXXX";
    int fd = mkstemp(path);
    FUZZ_CHECK(fd >= 0);
    close(fd);
    g_path = path;
    setenv("KAVREL_LOG", path, 1);
    logReopen();
    FUZZ_CHECK(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr);
}

static std::string readLog()
{
    std::string text;
    int fd = open(g_path.c_str(), O_RDONLY);
    char buf[8192];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    if (fd >= 0)
        close(fd);
    return text;
}

static bool isC1(wchar_t c)
{
    return c >= 0x80 && c <= 0x9F;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (g_path.empty())
        setUp();
    FUZZ_CHECK(truncate(g_path.c_str(), 0) == 0);
    logText(reinterpret_cast<const char*>(data), size);
    std::string line = readLog();
    if (size == 0) {
        FUZZ_CHECK(line.empty());
        return 0;
    }
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    line.pop_back();
    std::mbstate_t state{};
    for (size_t i = 0; i < line.size();) {
        uint8_t b = static_cast<uint8_t>(line[i]);
        FUZZ_CHECK(b >= 0x20 && b != 0x7F);
        wchar_t wc = 0;
        size_t n = std::mbrtowc(&wc, line.data() + i, line.size() - i, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            FUZZ_CHECK(b < 0x80 || b > 0x9F);  // a byte that is no UTF-8 is shown raw only above 9Fh
            state = std::mbstate_t{};
            i++;
            continue;
        }
        FUZZ_CHECK(!isC1(wc));
        i += n == 0 ? 1 : n;
    }
    return 0;
}
