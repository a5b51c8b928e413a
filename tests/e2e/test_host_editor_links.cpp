// selvane as a QuickBBS-style host's external editor with the caller on a
// socket: the shipped editor runs on the door's own terminal, relayed to a
// caller seen as a code-page-437 terminal, on each socket link a host
// offers (telnet-listen, an inherited socket, /S and unix: connect-back).
// The host's files and its rule for posting are the stand-in's.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <unistd.h>

#include "tests/support/door_run.h"
#include "tests/support/host_standin.h"

namespace {

bool haveNano()
{
    return access("/usr/bin/nano", X_OK) == 0 || access("/bin/nano", X_OK) == 0;
}

enum class Link { TelnetListen, Door32Handle, SocketMode, UnixSocket };

struct LinkCase {
    const char* what;
    Link link;
    std::string enter;  // the caller's Enter on that link
};

const LinkCase kLinks[] = {
    {"telnet-listen", Link::TelnetListen, std::string("\r\0", 2)},  // telnet's CR NUL
    {"DOOR32.SYS's socket", Link::Door32Handle, std::string("\r\0", 2)},
    {"/S, the host listening", Link::SocketMode, "\r"},
    {"unix:, the host listening", Link::UnixSocket, "\r"},
};

const std::string kQuote = "Hello Ann\nHow are you?\n--- Tosser 1.0\n * Origin: A far board (1:2/3)\n";

// The door in a folder of its own with the host's selvane.cfg and
// selvane.ini, started on the link; true once the caller sees the menu.
bool startOnLink(DoorRun& run, const StandInHost& host, const LinkCase& c)
{
    std::string cfg = host.board.read("doors/selvane/selvane.cfg");
    run.dir.write("selvane.ini", host.board.read("doors/selvane/selvane.ini"));
    std::vector<std::pair<std::string, std::string>> env = {{"KAVREL_LOG", run.dir.file("door.log")}};
    std::string node = "/N" + std::to_string(host.node);
    switch (c.link) {
    case Link::TelnetListen:
        run.writeRaw(cfg);
        run.writeDoorSys();
        if (!run.startTelnetListen({node}, true, env, ""))
            return false;
        break;
    case Link::Door32Handle:
        run.writeRaw(cfg.replace(cfg.find("\r\nDOOR.SYS\r\n"), 12, "\r\nDOOR32.SYS\r\n"));
        run.dir.write("DOOR32.SYS", "2\r\n5\r\n38400\r\nStand-in BBS\r\n7\r\nJane Caller\r\njane\r\n20\r\n45\r\n1\r\n" +
                                        std::to_string(host.node) + "\r\n");
        CallerEnd::socketPair(run.caller);
        run.startHandedOver({}, 5, run.caller.childFd, env, "");
        run.caller.closeChildSide();
        run.remote = true;
        break;
    case Link::SocketMode:
        run.writeRaw(cfg);
        run.writeDoorSys();
        if (!run.startSocketHost({node}, env, ""))
            return false;
        break;
    case Link::UnixSocket:
        run.writeRaw(cfg);
        run.writeDoorSys();
        if (!run.startUnixHost({node}, "", env, ""))
            return false;
        break;
    }
    return run.callerWaitFor("Make your selection:", 10000);
}

::testing::AssertionResult sees(DoorRun& run, const std::string& text)
{
    if (run.callerWaitFor(text, 10000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << text << "\":\n"
                                         << run.callerScreen().all() << "\n"
                                         << readFile(run.dir.file("door.log"));
}

}  // namespace

TEST(HostEditorLinks, AReplyWrittenOnEachSocketLinkIsPostedQuotedAndCrLf)
{
    if (!haveNano())
        GTEST_SKIP() << "nano is not installed";
    for (const LinkCase& c : kLinks) {
        SCOPED_TRACE(c.what);
        StandInHost host(HostStyle::QuickBbs, 2);
        host.reply("Ann Writer", kQuote);
        DoorRun run;
        ASSERT_TRUE(startOnLink(run, host, c)) << run.callerScreen().all() << readFile(run.dir.file("door.log"));
        run.caller.send(c.enter);
        ASSERT_TRUE(sees(run, "GNU nano"));
        ASSERT_TRUE(sees(run, " AW> Hello Ann"));
        run.caller.send("Thanks, fine.");
        run.caller.send(c.enter);
        ASSERT_TRUE(sees(run, "Thanks, fine."));
        run.caller.send("\x18");
        ASSERT_TRUE(sees(run, "Save modified buffer"));
        run.caller.send("y");
        ASSERT_TRUE(sees(run, "File Name to Write"));
        run.caller.send(c.enter);
        EXPECT_EQ(run.finish(20000), 0);
        EXPECT_EQ(host.posted(),
                  std::optional<std::string>("Thanks, fine.\r\n AW> Hello Ann\r\n AW> How are you?\r\n"));
    }
}

// ^X N, or the caller dropping inside nano: the host posts nothing, and
// nothing of nano's is left in the node's folder.
TEST(HostEditorLinks, AReplyAbandonedInNanoOnEachSocketLinkPostsNothing)
{
    if (!haveNano())
        GTEST_SKIP() << "nano is not installed";
    for (const LinkCase& c : kLinks) {
        for (bool hangUp : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (hangUp ? ", a hang-up" : ", ^X N"));
            StandInHost host(HostStyle::QuickBbs, 3);
            host.reply("Ann Writer", kQuote);
            DoorRun run;
            ASSERT_TRUE(startOnLink(run, host, c)) << run.callerScreen().all();
            run.caller.send(c.enter);
            ASSERT_TRUE(sees(run, " AW> Hello Ann"));
            run.caller.send("Not to be sent");
            ASSERT_TRUE(sees(run, "Not to be sent"));
            if (hangUp) {
                run.caller.hangUp();
            } else {
                run.caller.send("\x18");
                ASSERT_TRUE(sees(run, "Save modified buffer"));
                run.caller.send("n");
            }
            int code = -1;
            for (int waited = 0; waited < 20000 && code < 0; waited += 20) {
                if (!hangUp)
                    run.caller.pump(5);
                code = run.sysop->wait(15);
            }
            EXPECT_EQ(code, 0);
            EXPECT_EQ(host.posted(), std::nullopt);
            std::vector<std::string> left;
            DIR* d = opendir(host.nodeFolder().c_str());
            while (dirent* e = d ? readdir(d) : nullptr)
                if (e->d_name[0] == '.' && std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    left.push_back(e->d_name);
            if (d)
                closedir(d);
            EXPECT_TRUE(left.empty()) << left.front();
        }
    }
}
