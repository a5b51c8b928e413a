// selvane as a BBS host's external message editor, end to end: stand-in
// QuickBBS-, WWIV- and Synchronet-style hosts write their files, run the
// door on the caller's pty, and post what the message file holds afterwards.
// The caller picks the shipped editor and meets the real nano, through a
// terminal emulator.
#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <string>
#include <unistd.h>

#include "tests/support/host_standin.h"

static bool haveNano()
{
    return access("/usr/bin/nano", X_OK) == 0 || access("/bin/nano", X_OK) == 0;
}

static const HostStyle kHosts[] = {HostStyle::QuickBbs, HostStyle::Wwiv, HostStyle::Synchronet};

static const std::string kQuote = "Hello Ann\nHow are you?\n--- Tosser 1.0\n * Origin: A far board (1:2/3)\n";

// The menu, then Enter: nano on the host's message file.
static ::testing::AssertionResult openNano(StandInHost& host)
{
    PtyProcess& p = *host.caller;
    if (!p.waitFor("Make your selection:", 10000))
        return ::testing::AssertionFailure() << "no menu:\n" << p.screen.all();
    p.send("\r");
    if (!p.waitFor("GNU nano", 10000) || !p.waitFor(host.messageFileName(), 5000))
        return ::testing::AssertionFailure() << "no nano:\n" << p.screen.all();
    return ::testing::AssertionSuccess();
}

// ^X, then Y and Enter to save, or N to leave without saving.
static ::testing::AssertionResult leaveNano(PtyProcess& p, bool save)
{
    p.send("\x18");
    if (!p.waitFor("Save modified buffer", 5000))
        return ::testing::AssertionFailure() << "no question:\n" << p.screen.all();
    p.send(save ? "y" : "n");
    if (save) {
        if (!p.waitFor("File Name to Write", 5000))
            return ::testing::AssertionFailure() << "no file name:\n" << p.screen.all();
        p.send("\r");
    }
    return ::testing::AssertionSuccess();
}

// The names in the node folder other than the host's own files.
static std::set<std::string> leftovers(const StandInHost& host)
{
    std::set<std::string> names;
    DIR* d = opendir(host.nodeFolder().c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n != "." && n != ".." && n != "DOOR.SYS" && n != host.infoFileName() && n != host.messageFileName())
            names.insert(n);
    }
    if (d)
        closedir(d);
    return names;
}

TEST(HostEditor, ANewMessageIsPostedAsTheCallerTypedIt)
{
    if (!haveNano())
        GTEST_SKIP() << "nano is not installed";
    for (HostStyle style : kHosts) {
        StandInHost host(style, 2);
        host.newMessage();
        // Synchronet's stock settings give its programs a TERM this machine has no entry for.
        PtyProcess& p = host.startEditor(style == HostStyle::Synchronet
                                             ? std::vector<std::pair<std::string, std::string>>{{"TERM", "pc3"}}
                                             : std::vector<std::pair<std::string, std::string>>{});
        ASSERT_TRUE(openNano(host)) << hostStyleName(style);
        p.send("First line\rSecond line");
        ASSERT_TRUE(p.waitFor("Second line")) << hostStyleName(style);
        ASSERT_TRUE(leaveNano(p, true)) << hostStyleName(style);
        EXPECT_EQ(host.wait(), 0) << hostStyleName(style);
        EXPECT_EQ(host.posted(), std::optional<std::string>("First line\r\nSecond line\r\n")) << hostStyleName(style);
        EXPECT_EQ(leftovers(host), std::set<std::string>()) << hostStyleName(style);
        if (style == HostStyle::Synchronet) {
            std::string log = host.board.read("door.log");
            EXPECT_NE(log.find("TERM=pc3"), std::string::npos) << log;
        }
    }
}

TEST(HostEditor, AReplyShowsTheQuoteMarkedAndPostsItWithTheAnswer)
{
    if (!haveNano())
        GTEST_SKIP() << "nano is not installed";
    for (HostStyle style : kHosts) {
        StandInHost host(style, 1);
        host.reply("Ann Writer", kQuote);
        PtyProcess& p = host.startEditor();
        ASSERT_TRUE(openNano(host)) << hostStyleName(style);
        // The host's own marks stay; plain quoted lines get the initials.
        std::string mark = style == HostStyle::Synchronet ? " > " : " AW> ";
        EXPECT_TRUE(p.waitFor(mark + "Hello Ann")) << hostStyleName(style) << "\n" << p.screen.all();
        p.send("Thanks, fine.\r");
        ASSERT_TRUE(p.waitFor("Thanks, fine.")) << hostStyleName(style);
        ASSERT_TRUE(leaveNano(p, true)) << hostStyleName(style);
        EXPECT_EQ(host.wait(), 0) << hostStyleName(style);
        std::string want = "Thanks, fine.\r\n" + mark + "Hello Ann\r\n" + mark + "How are you?\r\n";
        if (style == HostStyle::Synchronet)  // marked by the host, so the caller's to keep or cut
            want += " > --- Tosser 1.0\r\n >  * Origin: A far board (1:2/3)\r\n";
        EXPECT_EQ(host.posted(), std::optional<std::string>(want)) << hostStyleName(style);
    }
}

// Every way of not writing posts nothing, whatever the host's rule.
TEST(HostEditor, AnAbandonedMessagePostsNothing)
{
    if (!haveNano())
        GTEST_SKIP() << "nano is not installed";
    enum How { QuitAtMenu, HangUpAtMenu, LeaveNanoUnsaved };
    struct Case { const char* what; How how; bool reply; } cases[] = {
        {"Q at the menu, a new message", QuitAtMenu, false},
        {"a hang-up at the menu, a new message", HangUpAtMenu, false},
        {"^X N in nano, a new message", LeaveNanoUnsaved, false},
        {"Q at the menu, a reply", QuitAtMenu, true},
        {"a hang-up at the menu, a reply", HangUpAtMenu, true},
        {"^X N in nano, a reply", LeaveNanoUnsaved, true},
    };
    for (HostStyle style : kHosts) {
        for (const Case& c : cases) {
            std::string what = std::string(hostStyleName(style)) + ": " + c.what;
            StandInHost host(style, 3);
            if (c.reply)
                host.reply("Ann Writer", kQuote);
            else
                host.newMessage();
            PtyProcess& p = host.startEditor();
            if (c.how == LeaveNanoUnsaved) {
                ASSERT_TRUE(openNano(host)) << what;
                p.send("Not to be sent");
                ASSERT_TRUE(p.waitFor("Not to be sent")) << what;
                ASSERT_TRUE(leaveNano(p, false)) << what;
            } else {
                ASSERT_TRUE(p.waitFor("Make your selection:", 10000)) << what << "\n" << p.screen.all();
                if (c.how == QuitAtMenu)
                    p.send("q");
                else
                    host.hangUp();
            }
            EXPECT_EQ(host.wait(), 0) << what;
            EXPECT_EQ(host.posted(), std::nullopt) << what;
        }
    }
}

// The caller drops inside nano: nothing is posted, nothing is left in the
// node folder, and the next caller on the node gets the editor at once,
// with no question about a file being edited.
TEST(HostEditor, AHangUpInNanoLeavesNothingForTheNextCaller)
{
    if (!haveNano())
        GTEST_SKIP() << "nano is not installed";
    for (HostStyle style : kHosts) {
        StandInHost host(style, 4);
        host.reply("Ann Writer", kQuote);
        PtyProcess& p = host.startEditor();
        ASSERT_TRUE(openNano(host)) << hostStyleName(style);
        p.send("Half a thought");
        ASSERT_TRUE(p.waitFor("Half a thought")) << hostStyleName(style);
        host.hangUp();
        EXPECT_GE(host.wait(), 0) << hostStyleName(style);
        EXPECT_EQ(host.posted(), std::nullopt) << hostStyleName(style) << host.board.read("door.log");
        EXPECT_EQ(leftovers(host), std::set<std::string>()) << hostStyleName(style);

        host.reply("Ann Writer", kQuote);
        PtyProcess& next = host.startEditor();
        ASSERT_TRUE(openNano(host)) << hostStyleName(style);
        EXPECT_TRUE(next.waitFor("Hello Ann")) << hostStyleName(style) << "\n" << next.screen.all();
        EXPECT_FALSE(next.screen.contains("is being edited")) << next.screen.all();
        next.send("\x18");  // untouched: nano leaves at once, and the reply is abandoned
        EXPECT_EQ(host.wait(), 0) << hostStyleName(style);
        EXPECT_EQ(host.posted(), std::nullopt) << hostStyleName(style);
    }
}
