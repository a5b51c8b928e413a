// The door's telnet-listen link with a real telnet client on a pty, as anyone
// trying the door without a BBS would meet it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "tests/support/harness.h"
#include "tests/support/link_support.h"

// A LISTEN entry for the port in /proc/net/tcp: the client can be started.
static bool listening(unsigned port)
{
    // The port is matched as /proc/net/tcp prints it, a colon and four upper-case hex digits: port
    // 8080 becomes ":1F90".
    char want[16];
    std::snprintf(want, sizeof want, ":%04X", port);
    FILE* f = std::fopen("/proc/net/tcp", "r");
    if (f == nullptr)
        return false;
    char line[256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr) {
        std::string l = line;
        size_t at = l.find(want);
        // The local address comes first on a line, with its colon at about offset 14, and the
        // remote one's near 28; the limit of 20 therefore rejects a socket that is merely
        // connected to this port. State 0A is LISTEN.
        found = at != std::string::npos && at < 20 && l.find(" 0A ") != std::string::npos;
    }
    std::fclose(f);
    return found;
}

struct TelnetClient : ::testing::Test {
    std::unique_ptr<PtyProcess> client;
    void TearDown() override
    {
        driverCall(kFossilDeinitialise);
        unsetenv("KAVREL_PORTS");
    }
    void connect()
    {
        unsigned port = freeTcpPort();
        useRealDriver("COM1=telnet-listen:127.0.0.1:" + std::to_string(port));
        bool opened = false;
        // Opening runs on its own thread because the client must be started before it is joined.
        // The loop gives the listener up to 500 waits of 10 ms, about five seconds, so that telnet
        // is not refused. The flag is read only after the join, so the two threads never touch it
        // at once.
        std::thread door([&] { opened = driverOpen(); });
        for (int i = 0; i < 500 && !listening(port); i++)
            usleep(10000);
        SpawnSpec runSpec;
        runSpec.exe = "/usr/bin/telnet";
        runSpec.args = {"127.0.0.1", std::to_string(port)};
        client = std::make_unique<PtyProcess>(runSpec);
        door.join();
        ASSERT_TRUE(opened);
    }
    void send(const std::string& bytes)
    {
        driverSend(bytes);
        driverCall(kFossilFlushOutput);
    }
};

TEST_F(TelnetClient, TheCallerSeesTheDoorAndTypesCharacterByCharacter)
{
    connect();
    send("\x1b[2J\x1b[1;1H\x1b[1;33mWelcome, caller\x1b[0m\r\nName: ");
    ASSERT_TRUE(client->waitFor("Welcome, caller"));
    EXPECT_EQ(client->screen.cell(1, 1).fg, 14);

    client->send("Al\r");
    EXPECT_EQ(driverReceive("\r"), "Al\r") << "Enter arrives as CR alone";
    // Time for a wrongly enabled local echo to show up; without it the check for absence could
    // pass too early.
    client->pump(200);
    EXPECT_FALSE(client->screen.contains("Name: Al")) << "the client leaves echo to the door";
    send("Al\r\n");
    EXPECT_TRUE(client->waitFor("Name: Al"));

    // 0xFF both ways: doubled on the wire, whole at each end.
    send("<\xff>");
    EXPECT_TRUE(client->waitForOutput("<\xff>"));
    // The "!" marks the end of the read, so a 0xFF left doubled would show up as an extra byte
    // before it.
    client->send("\xff!");
    EXPECT_EQ(driverReceive("!"), "\xff!");
}

TEST_F(TelnetClient, HangingUpClosesTheClient)
{
    connect();
    send("Goodbye\r\n");
    ASSERT_TRUE(client->waitFor("Goodbye"));
    driverCall(kFossilSetDtr, 0);
    EXPECT_TRUE(client->waitFor("Connection closed"));
    EXPECT_GE(client->wait(5000), 0) << "the client has ended";
}

TEST_F(TelnetClient, TheClientQuittingIsCarrierLoss)
{
    connect();
    send("Hi\r\n");
    ASSERT_TRUE(client->waitFor("Hi"));
    client->send("\x1d");  // the client's escape character, then its quit command
    // The quit command means something only at the client's own prompt; sent sooner, it could go
    // to the door as typed text.
    ASSERT_TRUE(client->waitFor("telnet>"));
    client->send("quit\r");
    EXPECT_TRUE(pumpUntil([] { return !driverCarrier(); }));
}
