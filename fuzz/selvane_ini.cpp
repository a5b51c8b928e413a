// Fuzz target: selvane.ini's text, read by the settings' core.  Whatever the
// bytes, the verdict and the problem agree: a good file reports no line, a bad
// one a line the file has (or 0 for the file as a whole), and every value read
// is one the door can act on.
#include <string>

#include "fuzz/support.h"
#include "picker/editor_settings.h"

static int lineCount(const uint8_t* data, size_t size)
{
    int lines = size > 0 && data[size - 1] != '\n' ? 1 : 0;
    for (size_t i = 0; i < size; i++)
        if (data[i] == '\n')
            lines++;
    return lines;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SelvaneIni ini;
    SelvaneIniProblem problem;
    SelvaneIniVerdict verdict = readSelvaneIniText(reinterpret_cast<const char*>(data), size, ini, problem);
    FUZZ_CHECK(verdict == problem.verdict);
    if (verdict == selvaneIniOk) {
        FUZZ_CHECK(problem.line == 0);
        for (const EditorSettings& e : ini.slots) {
            FUZZ_CHECK(e.terminal == execTerminalAuto || e.terminal == execTerminalPty || e.terminal == execTerminalLine);
            FUZZ_CHECK(e.minimumSecurity >= 0);
        }
    } else {
        FUZZ_CHECK(problem.line >= 1 && problem.line <= lineCount(data, size));
    }
    return 0;
}
