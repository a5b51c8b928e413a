// Each host's example under examples/, tried: the real door started with
// the example's selvane.cfg and the drop file beside it, the caller on a
// socket, meets the menu the example configures and leaves it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <vector>

#include "tests/support/door_run.h"

// The example folders that hold a selvane.cfg, the top one included ("").
static std::vector<std::string> exampleFolders()
{
    std::vector<std::string> out = {""};
    DIR* d = opendir((sourceDir() + "/examples").c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n[0] != '.' && !readFile(sourceDir() + "/examples/" + n + "/selvane.cfg").empty())
            out.push_back(n + "/");
    }
    if (d)
        closedir(d);
    return out;
}

TEST(ExamplesRun, EachHostsConfigurationAndDropFileBringTheMenu)
{
    std::vector<std::string> folders = exampleFolders();
    EXPECT_GT(folders.size(), 1u) << "the hosts' examples are in folders of their own";
    for (const std::string& folder : folders) {
        std::string from = sourceDir() + "/examples/" + folder;
        DoorRun run;
        std::string cfg = readFile(from + "selvane.cfg");
        run.writeRaw(cfg);
        std::string ini = readFile(from + "selvane.ini");
        if (!ini.empty())
            run.dir.write("selvane.ini", ini);  // read at the start with selvane.cfg: a bad line ends it
        // Line 3 names the drop file's kind; the example beside it is that file.
        size_t line3 = cfg.find("\r\n", cfg.find("\r\n") + 2) + 2;
        std::string kind = cfg.substr(line3, cfg.find("\r\n", line3) - line3);
        std::string want = kind == "DORINFO.DEF" ? "DORINFO1.DEF" : kind;
        std::vector<std::string> args = {"/N1"};
        DIR* d = opendir(from.c_str());
        while (dirent* e = d ? readdir(d) : nullptr) {
            std::string n = e->d_name;
            std::string up = n;
            for (char& c : up)
                c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            if (up != want)
                continue;
            run.dir.write(n, readFile(from + n));
            if (kind == "DORINFO.DEF")
                args.push_back("/D" + run.dir.file(n));  // as hosts that write dorinfo1.def per node name it
        }
        if (d)
            closedir(d);
        run.startRemote(args);  // the port map names the caller's link, whatever handle the file names
        ASSERT_TRUE(run.menuShown(10000)) << folder << "\n" << run.callerScreen().all() << run.sysop->screen.all();
        EXPECT_TRUE(run.callerScreen().contains("(1) Nano, full screen")) << folder << run.callerScreen().all();
        run.caller.send("q");
        EXPECT_EQ(run.finish(), 0) << folder;
    }
}
