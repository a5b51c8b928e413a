// What ships: the installed tree, the .deb (and lintian's word on it), the
// manual pages, the example files and the one version they all state,
// checked the way a sysop would meet them.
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
// The editor the example configuration offers, below the prefix.
static const char kShippedEditor[] = "/share/selvane/editors/nano.sh";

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

// Every file under examples/, as paths below it ("selvane.cfg", "wwiv/DOOR.SYS").
static std::vector<std::string> exampleFiles()
{
    std::set<std::string> found;
    listFiles(sourceDir() + "/examples", "", found);
    std::vector<std::string> out;
    for (const std::string& f : found)
        out.push_back(f.substr(1));
    return out;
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
        want.insert(prefix + "/share/man/man1/" + p + ".1.gz");
    }
    for (const std::string& e : exampleFiles())
        want.insert(prefix + "/share/doc/selvane/examples/" + e);
    for (const char* d : {"copyright", "changelog.gz", "README.md"})
        want.insert(prefix + "/share/doc/selvane/" + d);
    for (const char* picture : {"menu", "about", "sysop", "monitor"})
        want.insert(prefix + "/share/doc/selvane/docs/pictures/" + picture + ".png");
    want.insert(prefix + kShippedEditor);
    return want;
}

// Where an installed file comes from: a program (no source), a copy, or a
// copy compressed as Debian wants it.
struct Origin {
    std::string source;
    bool compressed = false;
    bool executable = false;
};

static Origin originOf(const std::string& installed)
{
    std::string name = installed.substr(installed.rfind('/') + 1);
    std::string plain = endsWith(name, ".gz") ? name.substr(0, name.size() - 3) : name;
    bool gz = plain != name;
    if (installed.find("/man1/") != std::string::npos)
        return {buildDir() + "/man/" + plain, gz, false};  // the page with this release's header
    size_t examples = installed.find("/examples/");
    if (examples != std::string::npos)
        return {sourceDir() + installed.substr(examples), gz, false};
    if (name == "README.md")
        return {sourceDir() + "/README.md", false, false};
    size_t pictures = installed.find("/docs/pictures/");
    if (pictures != std::string::npos)
        return {sourceDir() + installed.substr(pictures), false, false};
    if (installed.find("/editors/") != std::string::npos)
        return {sourceDir() + "/packaging/editors/" + name, gz, true};
    if (installed.find("/doc/selvane/") != std::string::npos)
        return {sourceDir() + "/packaging/" + plain, gz, false};
    return {"", false, true};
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

// A file compressed as Debian wants it (gzip -9n: no name and no time in the
// header, the highest level), as its plain text.
static std::string gunzipped(const std::string& path)
{
    std::string bytes = readFile(path);
    if (bytes.size() < 10) {
        ADD_FAILURE() << path << ": too short for gzip";
        return "";
    }
    EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << path << ": not gzip";
    EXPECT_EQ(bytes[3] & 0x08, 0) << path << ": the header names the file";
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << path << ": the header holds a time";
    EXPECT_EQ(bytes[8], 2) << path << ": not compressed at the highest level";
    std::string out, err;
    EXPECT_EQ(runProgram(findInPath("gzip"), {"-dc", path}, "", &out, &err), 0) << path << ": " << err;
    return out;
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
        Origin o = originOf(f);
        if (o.executable)
            EXPECT_EQ(st.st_mode & 0755, 0755u) << f << ": a program must be executable by all";
        else
            EXPECT_EQ(st.st_mode & 0777, 0644u) << f;
        if (!o.source.empty()) {
            std::string text = o.compressed ? gunzipped(root + f) : readFile(root + f);
            EXPECT_EQ(text, readFile(o.source)) << f << " is not a copy of " << o.source;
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

// The .deb that `make package` makes, built for the package tests once per
// test run, before the first of them (Package.Build, cmake/deb_for_tests.cmake).
static std::string sharedDeb()
{
    const std::string folder = buildDir() + "/package-check";
    std::set<std::string> made;
    listFiles(folder, "", made);
    std::string deb;
    for (const std::string& f : made)
        if (endsWith(f, ".deb") && f.find('/', 1) == std::string::npos)  // not cpack's staging copies
            deb = folder + f;
    EXPECT_FALSE(deb.empty()) << "no .deb in " << folder << ": ctest makes it (ctest -R Package)";
    return deb;
}

TEST(Package, DebHoldsTheInstalledFilesUnderUsr)
{
    std::string dpkgDeb = findInPath("dpkg-deb");
    ASSERT_FALSE(dpkgDeb.empty()) << "dpkg-deb is part of every Debian system";
    std::string deb = sharedDeb();
    ASSERT_FALSE(deb.empty());
    std::string out, err;

    ASSERT_EQ(runProgram(dpkgDeb, {"-c", deb}, buildDir(), &out, &err), 0) << err;
    std::set<std::string> listed;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        size_t dot = line.find(" ./");
        if (dot == std::string::npos || line[0] == 'd')
            continue;
        std::string file = line.substr(dot + 2);
        listed.insert(file);
        // "-rwxr-xr-x root/root ..."
        EXPECT_EQ(line.substr(0, 20), std::string(originOf(file).executable ? "-rwxr-xr-x" : "-rw-r--r--") +
                                          " root/root")
            << line;
    }
    EXPECT_EQ(listed, expectedFiles("/usr"));

    struct Field {
        const char* name;
        std::string want;  // the whole value, or "" for any
        std::string holds;
    } fields[] = {
        {"Package", "selvane", ""},
        {"Version", SELVANE_VERSION, ""},
        {"Architecture", "", ""},
        {"Maintainer", "", "@"},
        {"Depends", "", "libtelnet2"},  // loaded at run time, so no tool finds it
        {"Recommends", "nano", ""},     // what the shipped editor runs
    };
    for (auto& f : fields) {
        ASSERT_EQ(runProgram(dpkgDeb, {"-f", deb, f.name}, buildDir(), &out, &err), 0) << f.name;
        if (!f.want.empty())
            EXPECT_EQ(out, f.want + "\n") << f.name;
        else
            EXPECT_NE(out, "\n") << f.name;
        EXPECT_NE(out.find(f.holds), std::string::npos) << f.name << ": " << out;
    }
}

// What Debian's own check of a package finds: no error and no warning.
TEST(Package, LintianFindsNoErrorOrWarning)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the package ships from the default build, where lintian checks it";
#else
    std::string lintian = findInPath("lintian");
    if (lintian.empty())
        GTEST_SKIP() << "lintian is not installed (scripts/deps.sh brings it)";
    std::string deb = sharedDeb();
    ASSERT_FALSE(deb.empty());
    std::string out, err;
    // Every tag shown, so a failure has the whole report; only E: and W: fail
    // (exit status 1; 2 when lintian could not check the package at all).
    int code = runProgram(lintian,
                          {"--info", "--pedantic", "--tag-display-limit", "0", "--fail-on", "error,warning", deb},
                          buildDir(), &out, &err, {}, 180000);
    EXPECT_EQ(code, 0) << out << err;
    std::vector<std::string> faults;
    for (size_t pos = 0; pos < out.size();) {
        size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0)
            faults.push_back(line);
    }
    EXPECT_TRUE(faults.empty()) << out << err;
#endif
}

// --- manual pages ---

// The pages as they ship: the sources with this release's header filled in.
static std::vector<std::string> manPages()
{
    std::set<std::string> files;
    listFiles(sourceDir() + "/man", "", files);
    std::vector<std::string> pages;
    for (const std::string& f : files)
        if (endsWith(f, ".1.in"))
            pages.push_back(buildDir() + "/man" + f.substr(0, f.size() - 3));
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
        EXPECT_TRUE(isFile(sourceDir() + "/man/" + p + ".1.in")) << p;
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
    std::string text = renderPage(buildDir() + "/man/selvane.1", &warnings);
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

// --- one release ---

// The release as the changelog's top entry states it: its version, and its
// date as YYYY-MM-DD from " -- Name <mail>  Thu, 24 Dec 2026 09:00:00 +0000".
struct Release {
    std::string version, date;
};

static Release changelogTop()
{
    std::string log = readFile(sourceDir() + "/packaging/changelog");
    Release r;
    size_t close = log.find(')');
    if (log.rfind("selvane (", 0) == 0 && close != std::string::npos)
        r.version = log.substr(9, close - 9);
    size_t trailer = log.find("\n -- ");
    size_t comma = trailer == std::string::npos ? trailer : log.find(", ", trailer);
    int day = 0, year = 0;
    char month[4] = "";
    if (comma != std::string::npos && sscanf(log.c_str() + comma + 2, "%d %3s %d", &day, month, &year) == 3) {
        static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
        size_t m = kMonths.find(month);
        char date[32];
        if (m != std::string::npos && m % 3 == 0) {
            snprintf(date, sizeof date, "%04d-%02d-%02d", year, static_cast<int>(m / 3 + 1), day);
            r.date = date;
        }
    }
    return r;
}

// The package's version is the project's; every place that states one says
// the same, and the program's own "Version 0.02" (its help screen's text, as
// it always read) is that release's major and minor number.
TEST(Release, EveryPlaceStatesTheOneVersion)
{
    const std::string version = SELVANE_VERSION;
    Release top = changelogTop();
    EXPECT_EQ(top.version, version) << "packaging/changelog needs an entry for this release";
    ASSERT_FALSE(top.date.empty()) << "the changelog's top entry has no date";

    for (const std::string& page : manPages()) {
        std::string text = readFile(page);
        std::string head = text.substr(0, text.find('\n'));
        EXPECT_NE(head.find(" 1 \"" + top.date + "\" \"Selvane " + version + "\" "), std::string::npos)
            << page << ": " << head;
    }

    std::string readme = readFile(sourceDir() + "/README.md");
    EXPECT_NE(readme.find("release " + version + " "), std::string::npos) << "README.md's install section";

    std::string out, err;
    runProgram(selvaneBinary(), {"--version"}, "", &out, &err);
    int major = -1, minor = -1, pkgMajor = -2, pkgMinor = -2;
    size_t at = out.find("Version ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(sscanf(out.c_str() + at, "Version %d.%d", &major, &minor), 2) << out;
    ASSERT_EQ(sscanf(version.c_str(), "%d.%d", &pkgMajor, &pkgMinor), 2) << version;
    EXPECT_EQ(major, pkgMajor) << out;
    EXPECT_EQ(minor, pkgMinor) << out;
}

// --- example files ---

// The files the door reads, by their names in any letter case: DOS text.
static bool isDoorText(const std::string& rel)
{
    std::string name = rel.substr(rel.rfind('/') + 1);
    for (char& c : name)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return name == "SELVANE.CFG" || name == "DOOR.SYS" || name == "DOOR32.SYS" ||
           (name.rfind("DORINFO", 0) == 0 && endsWith(name, ".DEF"));
}

static std::vector<std::string> exampleConfigurations()
{
    std::vector<std::string> out;
    for (const std::string& f : exampleFiles())
        if (f.substr(f.rfind('/') + 1) == "selvane.cfg")
            out.push_back(f);
    return out;
}

TEST(Examples, EveryFileTheDoorReadsIsCrLfText)
{
    int checked = 0;
    for (const std::string& e : exampleFiles()) {
        if (!isDoorText(e))
            continue;
        checked++;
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
    EXPECT_GT(checked, 0);
}

// The host's side of each example: its scripts are shell the shell takes.
TEST(Examples, EveryScriptParses)
{
    for (const std::string& e : exampleFiles()) {
        if (!endsWith(e, ".sh"))
            continue;
        std::string out, err;
        EXPECT_EQ(runProgram("/bin/sh", {"-n", sourceDir() + "/examples/" + e}, "", &out, &err), 0) << e << err;
        EXPECT_EQ(readFile(sourceDir() + "/examples/" + e).rfind("#!/bin/sh\n", 0), 0u) << e;
    }
}

// Lines of an example file as the door reads them.
static std::vector<std::string> exampleLines(const std::string& name, int count)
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

static std::string upper(const std::string& s)
{
    Text t = upperCase(text(s));
    return std::string(t.s, t.len);
}

// Every example configuration, with the drop file its line 3 names beside it.
TEST(Examples, EveryConfigurationIsValidAndOffersEditorOne)
{
    for (const std::string& cfgName : exampleConfigurations()) {
        std::vector<std::string> l = exampleLines(cfgName, 14);
        DoorConfigLines out;
        EXPECT_EQ(readDoorConfigLines(text(l[0]), text(l[1]), text(l[2]), text(l[3]), out), doorConfigOk) << cfgName;
        std::string folder = cfgName.substr(0, cfgName.rfind('/') + 1);
        std::string drop = out.dropFileType == kDropFileDoorSys     ? "DOOR.SYS"
                           : out.dropFileType == kDropFileDoor32Sys ? "DOOR32.SYS"
                                                                    : "DORINFO1.DEF";
        bool beside = false;
        for (const std::string& f : exampleFiles())
            beside = beside || (f.compare(0, folder.size(), folder) == 0 && f.find('/', folder.size()) == std::string::npos &&
                                upper(f.substr(folder.size())) == drop);
        EXPECT_TRUE(beside) << cfgName << ": no " << drop << " beside it";
        EXPECT_NE(out.sysopLastName.len, 0) << cfgName;
        EXPECT_NE(l[4], "-NONE-") << cfgName;
        EXPECT_NE(l[9], "-NONE-") << cfgName;
        EXPECT_NE(l[9], "") << cfgName;
        for (int slot = 0; slot < 5; slot++) {  // a shown slot with no editor would only tell the caller so
            if (l[4 + slot] != "-NONE-") {
                EXPECT_NE(l[9 + slot], "-NONE-") << cfgName << " slot " << slot + 1;
            }
        }
    }
}

// A sysop who installs the package and starts from an example finds every
// editor it names: shipped by the package, or a path of the site's own that
// the notes after line 14 tell of.  Enter's slot ships.
TEST(Examples, EveryCommandLineNamesAShippedFileOrASitePathTheNotesExplain)
{
    std::set<std::string> shipped = expectedFiles("/usr");
    for (const std::string& cfgName : exampleConfigurations()) {
        std::vector<std::string> l = exampleLines(cfgName, 14);
        std::string cfg = readFile(sourceDir() + "/examples/" + cfgName);
        size_t notesAt = 0;
        for (int i = 0; i < 14 && notesAt != std::string::npos; i++)
            notesAt = cfg.find("\r\n", notesAt) + 2;
        std::string notes = cfg.substr(notesAt);
        for (int slot = 0; slot < 5; slot++) {
            const std::string& line = l[9 + slot];
            if (line == "-NONE-")
                continue;
            size_t space = line.find(' ');
            std::string program = line.substr(0, space);
            if (slot == 0) {
                EXPECT_EQ(shipped.count(program), 1u) << cfgName << ": Enter's editor " << program << " does not ship";
            } else if (shipped.count(program) == 0) {
                EXPECT_NE(notes.find(program), std::string::npos)
                    << cfgName << " slot " << slot + 1 << ": " << program << " neither ships nor is explained";
            }
            // The arguments' paths are the site's: the notes say what each stands for.
            for (size_t at = line.find(" /"); at != std::string::npos; at = line.find(" /", at + 1)) {
                std::string path = line.substr(at + 1, line.find(' ', at + 1) - at - 1);
                EXPECT_NE(notes.find(path), std::string::npos) << cfgName << " slot " << slot + 1 << ": " << path;
            }
        }
    }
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
