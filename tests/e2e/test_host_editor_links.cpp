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
bool startOnLink(DoorRun& run, const StandInHost& host, const LinkCase& c, const std::string& charset = "")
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
        if (!run.startUnixHost({node}, charset, env, ""))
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

// ^X, Y and Enter: the caller saves, and the door ends.
::testing::AssertionResult saveAndLeave(DoorRun& run, const LinkCase& c)
{
    run.caller.send("\x18");
    if (!run.callerWaitFor("Save modified buffer", 10000))
        return ::testing::AssertionFailure() << "no question:\n" << run.callerScreen().all();
    run.caller.send("y");
    if (!run.callerWaitFor("File Name to Write", 10000))
        return ::testing::AssertionFailure() << "no file name:\n" << run.callerScreen().all();
    run.caller.send(c.enter);
    int code = run.finish(20000);
    if (code != 0)
        return ::testing::AssertionFailure() << "the door ended with " << code;
    return ::testing::AssertionSuccess();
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

// A code-page-437 caller answers a quote the host wrote in the page: nano
// shows its accents and box lines as the host meant them, and the host gets
// the caller's "café ½" as the page's bytes.
TEST(HostEditorLinks, ACodePage437CallersReplyIsPostedInThePage)
{
    if (!haveNano())
        GTEST_SKIP() << "nano is not installed";
    const LinkCase& c = kLinks[0];
    StandInHost host(HostStyle::QuickBbs, 2);
    host.reply("Ann Writer", "Caf\x82 au lait?\n\xda\xc4\xc4\xbf \x9c\xe1\n");
    DoorRun run;
    ASSERT_TRUE(startOnLink(run, host, c)) << run.callerScreen().all();
    run.caller.send(c.enter);
    ASSERT_TRUE(sees(run, " AW> Caf\xc3\xa9 au lait?"));
    ASSERT_TRUE(sees(run, " AW> \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90 \xc2\xa3\xc3\x9f"));
    run.caller.send("caf\x82 \xab");
    run.caller.send(c.enter);
    ASSERT_TRUE(sees(run, "caf\xc3\xa9 \xc2\xbd"));
    ASSERT_TRUE(saveAndLeave(run, c));
    EXPECT_EQ(host.posted(), std::optional<std::string>("caf\x82 \xab\r\n AW> Caf\x82 au lait?\r\n"
                                                        " AW> \xda\xc4\xc4\xbf \x9c\xe1\r\n"));
}

// A UTF-8 caller: what code page 437 lacks reaches a code-page-437 host as
// '?'; a host that keeps UTF-8 (--charset=utf8) gets the caller's bytes.
TEST(HostEditorLinks, AUtf8CallersReplyIsPostedInTheHostsCharacterSet)
{
    if (!haveNano())
        GTEST_SKIP() << "nano is not installed";
    struct Case {
        const char* what;
        std::string option;
        std::string quote;   // as the host writes it
        std::string shown;   // the quote's line as the caller sees it
        std::string posted;
    } cases[] = {
        {"a code-page-437 host", "", "Caf\x82\n", " AW> Caf\xc3\xa9",
         "5 ? \x82t\x82 ?\r\n AW> Caf\x82\r\n"},
        {"a UTF-8 host", "--charset=utf8", "Caf\xc3\xa9\n", " AW> Caf\xc3\xa9",
         "5 \xe2\x82\xac \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\r\n AW> Caf\xc3\xa9\r\n"},
    };
    const LinkCase& c = kLinks[3];
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        StandInHost host(HostStyle::QuickBbs, 2);
        host.configure(k.option);
        host.reply("Ann Writer", k.quote);
        DoorRun run;
        ASSERT_TRUE(startOnLink(run, host, c, "utf8:")) << run.callerScreen().all();
        run.caller.send(c.enter);
        ASSERT_TRUE(run.caller.waitFor(k.shown, 10000)) << run.caller.screen.all();
        run.caller.send("5 \xe2\x82\xac \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80");
        run.caller.send(c.enter);
        ASSERT_TRUE(run.caller.waitFor("5 \xe2\x82\xac \xc3\xa9t\xc3\xa9", 10000)) << run.caller.screen.all();
        ASSERT_TRUE(saveAndLeave(run, c));
        EXPECT_EQ(host.posted(), std::optional<std::string>(k.posted));
    }
}
