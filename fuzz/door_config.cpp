// Fuzz target: the configuration file's lines 1-4, read from a real file
// through the line reader and classified as loadDoorConfig does, without the
// error paths that end the run.
#include <cstring>

#include "doorkit/door_config.h"
#include "fuzz/support.h"
#include "platform/dos/dos_files.h"

// Each input is read twice, by dosReadLine from a real file and by modelLines straight from the
// bytes, and the first four lines must agree before readDoorConfigLines classifies them. Its
// results are then compared with values worked out on std::string by trimmed and upper, so the
// kit's own Text helpers take no part in the judging. The verdict is settled before the last
// check, because the expected lockedBaud depends on it.
static bool sameText(Text t, const std::string& s)
{
    return t.len == s.size() && std::memcmp(t.s, s.data(), t.len) == 0;
}

static std::string trimmed(const std::string& s)
{
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

static std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 0x20);
    return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DosTextFile f;
    FUZZ_CHECK(dosOpenText(f, fileOf(data, size)) == 0);
    Text line[4];
    for (Text& t : line)
        FUZZ_CHECK(dosReadLine(f, t.s, t.len) == 0);
    FUZZ_CHECK(dosCloseText(f) == 0);

    std::vector<std::string> want = modelLines(data, size);
    // Pads a short input with empty lines: reading past the end must still return 0 and give an
    // empty Text.
    want.resize(4);
    for (int i = 0; i < 4; i++)
        FUZZ_CHECK(sameText(line[i], want[i]));

    DoorConfigLines out;
    DoorConfigVerdict verdict = readDoorConfigLines(line[0], line[1], line[2], line[3], out);

    FUZZ_CHECK(sameText(out.bbsName, trimmed(want[0])));
    // Only the first space of the trimmed sysop line separates the names.
    std::string sysop = trimmed(want[1]);
    size_t space = sysop.find(' ');
    // Without a space, substr(0, npos) is the whole line. "A  B" gives "A" and " B", the second
    // space staying in the last name.
    FUZZ_CHECK(sameText(out.sysopFirstName, sysop.substr(0, space)));
    FUZZ_CHECK(sameText(out.sysopLastName, space == std::string::npos ? "" : sysop.substr(space + 1)));

    std::string type = upper(trimmed(want[2]));
    FUZZ_CHECK(sameText(out.dropFileText, type));
    static const char* const kTypes[] = {"LOCAL", "DOOR.SYS", "DORINFO.DEF", "DOOR32.SYS"};
    int wantType = 0;
    for (int i = 0; i < 4; i++)
        if (type == kTypes[i])
            wantType = i + 1;
    std::string rate = trimmed(want[3]);
    static const char* const kRates[] = {"0", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    bool rateOk = false;
    for (const char* r : kRates)
        rateOk = rateOk || rate == r;

    // A bad type outranks a bad rate, whereas a bad rate leaves the recognised type in place.
    // wantType is the index plus one, so the order of kTypes must follow the kDropFile values.
    if (wantType == 0) {
        FUZZ_CHECK(verdict == doorConfigBadType);
        FUZZ_CHECK(out.dropFileType == kDropFileLocal);
    } else {
        FUZZ_CHECK(out.dropFileType == wantType);
        FUZZ_CHECK(verdict == (rateOk ? doorConfigOk : doorConfigBadRate));
    }
    FUZZ_CHECK(out.lockedBaud == (verdict == doorConfigOk ? std::atoi(rate.c_str()) : 0));
    return 0;
}
