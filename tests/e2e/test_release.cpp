// What ships: the installed tree, the .deb, the manual pages and the example
// files, checked the way a sysop would meet them.
#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "doorkit/door_config.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/runtime.h"
#include "tests/support/harness.h"

// The programs that ship, each with its manual page.  Only selvane is built
// always; the others are installed when they are built.
static const char* const kPrograms[] = {"selvane", "vantrel", "lumbrel", "kavrel-monitor"};
static const char* const kExamples[] = {"selvane.cfg", "DOOR.SYS", "DORINFO1.DEF", "DOOR32.SYS"};

static bool isFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static std::vector<std::string> builtPrograms()
{
    std::vector<std::string> out;
    for (const char* p : kPrograms)
        if (isFile(buildDir() + "/" + p))
            out.push_back(p);
    return out;
}

// Every file below root, as paths relative to it.
static void listFiles(const std::string& root, const std::string& rel, std::set<std::string>& out)
{
    DIR* d = opendir((root + rel).c_str());
    if (d == nullptr)
        return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string sub = rel + "/" + name;
        struct stat st;
        if (lstat((root + sub).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            listFiles(root, sub, out);
        else
            out.insert(sub);
    }
    closedir(d);
}

static bool endsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// What an install under prefix must hold, relative to the file-system root.
static std::set<std::string> expectedFiles(const std::string& prefix)
{
    std::set<std::string> want;
    for (const std::string& p : builtPrograms()) {
        want.insert(prefix + "/bin/" + p);
        want.insert(prefix + "/share/man/man1/" + p + ".1");
    }
    for (const char* e : kExamples)
        want.insert(prefix + "/share/doc/selvane/examples/" + e);
    return want;
}

// The source file an installed file was copied from, or "" for a program.
static std::string sourceOf(const std::string& installed)
{
    size_t slash = installed.rfind('/');
    std::string name = installed.substr(slash + 1);
    if (installed.find("/man1/") != std::string::npos)
        return sourceDir() + "/man/" + name;
    if (installed.find("/examples/") != std::string::npos)
        return sourceDir() + "/examples/" + name;
    return "";
}

static std::string findInPath(const std::string& tool)
{
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + tool;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

static const char kHelpStart[] = "\r\n           Marrick's Selvane Version 0.02\r\n";

TEST(Install, DestdirAndPrefixHoldEveryFileAndNothingElse)
{
    TempDir dir;
    const std::string root = dir.file("root"), prefix = "/opt/selvane-test";
    std::string out, err;
    ASSERT_EQ(runProgram(SELVANE_CMAKE, {"--install", buildDir(), "--prefix", prefix}, dir.path, &out, &err,
                         {{"DESTDIR", root}}),
              0)
        << out << err;

    std::set<std::string> got;
    listFiles(root, "", got);
    EXPECT_EQ(got, expectedFiles(prefix));

    for (const std::string& f : got) {
        struct stat st;
        ASSERT_EQ(stat((root + f).c_str(), &st), 0) << f;
        std::string src = sourceOf(f);
        if (src.empty()) {
            EXPECT_EQ(st.st_mode & 0755, 0755u) << f << ": a program must be executable by all";
        } else {
            EXPECT_EQ(st.st_mode & 0777, 0644u) << f;
            EXPECT_EQ(readFile(root + f), readFile(src)) << f << " is not a copy of " << src;
        }
    }

    // The installed door runs from where it was put.
    EXPECT_EQ(runProgram(root + prefix + "/bin/selvane", {"/?"}, dir.path, &out, &err), 1);
    EXPECT_EQ(out.rfind(kHelpStart, 0), 0u) << out;
}

TEST(Install, MakeInstallHandsPrefixAndDestdirToCmake)
{
    std::string make = findInPath("make");
    ASSERT_FALSE(make.empty());
    std::string out, err;
    // -n prints the commands without running them.
    ASSERT_EQ(runProgram(make, {"-n", "-C", sourceDir(), "install", "PREFIX=/opt/p q", "DESTDIR=/tmp/d r"},
                         sourceDir(), &out, &err),
              0)
        << err;
    EXPECT_NE(out.find("DESTDIR=\"/tmp/d r\" cmake --install build/default --prefix \"/opt/p q\""),
              std::string::npos)
        << out;
}

TEST(Package, DebHoldsTheInstalledFilesUnderUsr)
{
    std::string dpkgDeb = findInPath("dpkg-deb");
    ASSERT_FALSE(dpkgDeb.empty()) << "dpkg-deb is part of every Debian system";
    TempDir dir;
    std::string out, err;
    ASSERT_EQ(runProgram(SELVANE_CPACK, {"-G", "DEB", "-B", dir.path, "--config", buildDir() + "/CPackConfig.cmake"},
                         buildDir(), &out, &err, {}, 120000),
              0)
        << out << err;
    std::set<std::string> made;
    listFiles(dir.path, "", made);
    std::string deb;
    for (const std::string& f : made)
        if (endsWith(f, ".deb") && f.find('/', 1) == std::string::npos)  // not cpack's staging copies
            deb = dir.path + f;
    ASSERT_FALSE(deb.empty()) << out;

    ASSERT_EQ(runProgram(dpkgDeb, {"-c", deb}, dir.path, &out, &err), 0) << err;
    std::set<std::string> listed;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        size_t dot = line.find(" ./");
        if (dot == std::string::npos || line[0] == 'd')
            continue;
        listed.insert(line.substr(dot + 2));
    }
    EXPECT_EQ(listed, expectedFiles("/usr"));

    struct Field {
        const char* name;
        std::string want;
    } fields[] = {{"Package", "selvane"}, {"Version", SELVANE_VERSION}, {"Architecture", ""}};
    for (auto& f : fields) {
        ASSERT_EQ(runProgram(dpkgDeb, {"-f", deb, f.name}, dir.path, &out, &err), 0) << f.name;
        if (!f.want.empty())
            EXPECT_EQ(out, f.want + "\n") << f.name;
        else
            EXPECT_NE(out, "\n") << f.name;
    }
}

// --- manual pages ---

static std::vector<std::string> manPages()
{
    std::set<std::string> files;
    listFiles(sourceDir() + "/man", "", files);
    std::vector<std::string> pages;
    for (const std::string& f : files)
        if (endsWith(f, ".1"))
            pages.push_back(sourceDir() + "/man" + f);
    return pages;
}

// The page as man shows it on an 80-column terminal.
static std::string renderPage(const std::string& page, std::string* warnings)
{
    std::string out;
    runProgram(findInPath("groff"), {"-man", "-Tutf8", "-ww", "-rLL=78n", "-P-cbou", page}, sourceDir(), &out,
               warnings);
    return out;
}

TEST(ManPages, EveryProgramHasOneAndEachRendersWithoutWarnings)
{
    ASSERT_FALSE(findInPath("groff").empty()) << "scripts/deps.sh installs groff-base";
    std::vector<std::string> pages = manPages();
    for (const char* p : kPrograms)
        EXPECT_TRUE(isFile(sourceDir() + "/man/" + p + ".1")) << p;
    for (const std::string& page : pages) {
        std::string warnings;
        std::string text = renderPage(page, &warnings);
        EXPECT_EQ(warnings, "") << page;
        std::string program = page.substr(page.rfind('/') + 1);
        program.resize(program.size() - 2);
        std::string title;
        for (char c : program)
            title += static_cast<char>(toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(text.find(title + "(1)"), 0u) << page << ": the title names another program";
        EXPECT_NE(text.find("NAME\n       " + program + " "), std::string::npos) << page;
        for (const char* section : {"SYNOPSIS", "DESCRIPTION", "SEE ALSO"})
            EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << page << " " << section;
    }
}

// Settings the programs read from the environment, as the sources name them.
static void settingsIn(const std::string& dirPath, std::set<std::string>& out)
{
    std::set<std::string> files;
    listFiles(dirPath, "", files);
    for (const std::string& f : files) {
        std::string src = readFile(dirPath + f);
        for (size_t at = src.find("\"KAVREL_"); at != std::string::npos; at = src.find("\"KAVREL_", at + 1)) {
            size_t end = src.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", at + 1);
            if (end != std::string::npos && src[end] == '"')
                out.insert(src.substr(at + 1, end - at - 1));
        }
    }
}

TEST(ManPages, SelvaneDocumentsEverySettingAndExitCode)
{
    std::set<std::string> settings = {"COMSPEC"};
    for (const char* dir : {"platform", "doorkit", "picker", "tools"})
        settingsIn(sourceDir() + "/" + dir, settings);
    std::string warnings;
    std::string text = renderPage(sourceDir() + "/man/selvane.1", &warnings);
    size_t env = text.find("\nENVIRONMENT\n");
    size_t exit = text.find("\nEXIT STATUS\n");
    ASSERT_NE(env, std::string::npos);
    ASSERT_NE(exit, std::string::npos);
    std::string envSection = text.substr(env, text.find("\n\n", text.find("COMSPEC", env)) - env);
    for (const std::string& s : settings)
        EXPECT_NE(envSection.find("\n       " + s + "\n"), std::string::npos) << s << " is read but not documented";

    std::string exitSection = text.substr(exit, text.find("\nDIAGNOSTICS\n") - exit);
    for (int code : {0, 1, kTerminatedExitCode, kBreakExitCode, kDosFileNotFound, kDosPathNotFound,
                     kDosAccessDenied, kDosReadPastEnd, kDosWriteFault})
        EXPECT_NE(exitSection.find(std::to_string(code)), std::string::npos) << code;
}

// --- example files ---

TEST(Examples, EveryLineEndsInCrLf)
{
    for (const char* e : kExamples) {
        std::string bytes = readFile(sourceDir() + "/examples/" + e);
        ASSERT_FALSE(bytes.empty()) << e;
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << e;
        for (size_t i = 0; i < bytes.size(); i++) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == '\r') {
                EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << e << ": lone CR at " << i;
            } else if (c == '\n') {
                EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << e << ": lone LF at " << i;
            } else {
                EXPECT_TRUE(c >= 0x20 && c < 0x7f) << e << ": byte " << int(c) << " at " << i;
            }
        }
    }
}

// Lines of an example file as the door reads them.
static std::vector<std::string> exampleLines(const char* name, int count)
{
    std::vector<std::string> lines;
    DosTextFile f;
    EXPECT_EQ(dosOpenText(f, (sourceDir() + "/examples/" + name).c_str()), 0) << name;
    for (int i = 0; i < count; i++) {
        char buf[255];
        uint8_t len = 0;
        EXPECT_EQ(dosReadLine(f, buf, len), 0);
        lines.emplace_back(buf, len);
    }
    dosCloseText(f);
    return lines;
}

static Text text(const std::string& s)
{
    return textFrom(s.data(), s.size());
}

TEST(Examples, ConfigurationIsValidAndOffersEditorOne)
{
    std::vector<std::string> l = exampleLines("selvane.cfg", 14);
    DoorConfigLines out;
    EXPECT_EQ(readDoorConfigLines(text(l[0]), text(l[1]), text(l[2]), text(l[3]), out), doorConfigOk);
    EXPECT_EQ(out.dropFileType, kDropFileDoorSys);  // matches the example DOOR.SYS beside it
    EXPECT_NE(out.sysopLastName.len, 0);
    EXPECT_NE(l[4], "-NONE-");
    EXPECT_NE(l[9], "-NONE-");
    EXPECT_NE(l[9], "");
    for (int slot = 0; slot < 5; slot++) {  // a shown slot with no editor would only tell the caller so
        if (l[4 + slot] != "-NONE-") {
            EXPECT_NE(l[9 + slot], "-NONE-") << "slot " << slot + 1;
        }
    }
}

static std::string upper(const std::string& s)
{
    Text t = upperCase(text(s));
    return std::string(t.s, t.len);
}

TEST(Examples, DropFilesDescribeTheSameCaller)
{
    std::vector<std::string> sys = exampleLines("DOOR.SYS", 20);
    std::vector<std::string> dor = exampleLines("DORINFO1.DEF", 12);
    std::vector<std::string> cfg = exampleLines("selvane.cfg", 2);
    struct Pair {
        const char* what;
        std::string doorSys, dorinfo;
    } pairs[] = {
        {"port", sys[0].substr(0, 4), dor[3]},
        {"rate", sys[4] + " BAUD,N,8,1", dor[4]},
        {"name", upper(sys[9]), dor[6] + " " + dor[7]},
        {"location", sys[10], dor[8]},
        {"graphics", sys[19] == "GR" ? "1" : "0", dor[9]},
        {"security", sys[14], dor[10]},
        {"minutes", sys[18], dor[11]},
        {"board", cfg[0], dor[0]},
        {"sysop", cfg[1], dor[1] + " " + dor[2]},
    };
    for (auto& p : pairs)
        EXPECT_EQ(p.doorSys, p.dorinfo) << p.what;

    std::vector<std::string> d32 = exampleLines("DOOR32.SYS", 11);
    Pair door32[] = {
        {"comm type: the caller on stdio", "0", d32[0]},
        {"rate", sys[4], d32[2]},
        {"board", cfg[0], d32[3]},
        {"name", sys[9], d32[5]},
        {"security", sys[14], d32[7]},
        {"minutes", sys[18], d32[8]},
        {"emulation", sys[19] == "GR" ? "1" : "0", d32[9]},
        {"node", sys[3], d32[10]},
    };
    for (auto& p : door32)
        EXPECT_EQ(p.doorSys, p.dorinfo) << "DOOR32.SYS " << p.what;
}
