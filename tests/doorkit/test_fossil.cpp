// The kit's FOSSIL layer against a recording driver: the exact calls and
// registers of each operation.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "tests/support/recording_driver.h"

struct FossilCalls : ::testing::Test {
    void SetUp() override
    {
        resetDoorForTest();
        installRecordingDriver();
        door.comPort = 2;
    }
    void TearDown() override { uninstallRecordingDriver(); }
};

static uint8_t fn(const RecordedCall& c) { return static_cast<uint8_t>(c.ax >> 8); }
static uint8_t al(const RecordedCall& c) { return static_cast<uint8_t>(c.ax & 0xFF); }

TEST_F(FossilCalls, InitSetsTheRateWithFunction00hUpTo38400)
{
    struct Case { uint16_t baud; uint8_t al; };
    const Case cases[] = {
        {300, 0x43}, {600, 0x63}, {1200, 0x83}, {2400, 0xA3}, {4800, 0xC3}, {9600, 0xE3},
        {19200, 0x03}, {38400, 0x23}, {28800, 0x23}, {14400, 0x23}, {0, 0x23}, {110, 0x23},
    };
    for (const Case& c : cases) {
        recorder.clear();
        door.baudRate = c.baud;
        ASSERT_TRUE(fossilInit()) << c.baud;
        ASSERT_EQ(recorder.calls.size(), 2u) << c.baud;
        EXPECT_EQ(recorder.calls[0].ax, 0x0400) << c.baud;
        EXPECT_EQ(recorder.calls[0].bx, 0x0000) << c.baud;
        EXPECT_EQ(recorder.calls[0].dx, 2) << c.baud;
        EXPECT_EQ(fn(recorder.calls[1]), 0x00) << c.baud;
        EXPECT_EQ(al(recorder.calls[1]), c.al) << c.baud;
        EXPECT_EQ(recorder.calls[1].dx, 2) << c.baud;
    }
}

TEST_F(FossilCalls, InitAbove38400UsesFunction1EhWith57600OrElse115200)
{
    struct Case { uint16_t baud; uint8_t cl; };
    const Case cases[] = {{57600, 0x82}, {49664, 0x84}, {38401, 0x84}, {65535, 0x84}, {57601, 0x84}};
    for (const Case& c : cases) {
        recorder.clear();
        door.baudRate = c.baud;
        ASSERT_TRUE(fossilInit()) << c.baud;
        ASSERT_EQ(recorder.calls.size(), 2u) << c.baud;
        const RecordedCall& x = recorder.calls[1];
        EXPECT_EQ(x.ax, 0x1E00) << c.baud;      // no break
        EXPECT_EQ(x.bx, 0x0000) << c.baud;      // no parity, one stop bit
        EXPECT_EQ(x.cx, 0x0300 | c.cl) << c.baud;  // 8 data bits
        EXPECT_EQ(x.dx, 2) << c.baud;
    }
}

TEST_F(FossilCalls, WithoutADriverInitFailsAfterOneCall)
{
    recorder.present = false;
    door.baudRate = 2400;
    EXPECT_FALSE(fossilInit());
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(fn(recorder.calls[0]), 0x04);
}

TEST_F(FossilCalls, WriteIsOneTransmitPerByteInOrderAndNoneForAnEmptyText)
{
    fossilWrite(textFrom(""));
    EXPECT_TRUE(recorder.calls.empty());

    Text t;
    t.len = 255;
    for (int i = 0; i < 255; i++)
        t.s[i] = static_cast<char>(i + 1);
    fossilWrite(t);
    ASSERT_EQ(recorder.calls.size(), 255u);
    for (int i = 0; i < 255; i++) {
        EXPECT_EQ(fn(recorder.calls[i]), 0x01);
        EXPECT_EQ(al(recorder.calls[i]), i + 1);
        EXPECT_EQ(recorder.calls[i].dx, 2);
    }
    EXPECT_EQ(recorder.sent, std::string(t.s, t.len));
}

TEST_F(FossilCalls, StatusBitsAreCarrierAndDataReady)
{
    recorder.carrier = true;
    EXPECT_TRUE(fossilCarrier());
    EXPECT_FALSE(fossilCharReady());
    recorder.carrier = false;
    recorder.feed("k");
    EXPECT_FALSE(fossilCarrier());
    EXPECT_TRUE(fossilCharReady());
    for (auto& c : recorder.calls)
        EXPECT_EQ(fn(c), 0x03);
}

TEST_F(FossilCalls, ReadingWithNothingWaitingNeverReceives)
{
    char c = 'q';
    fossilReadChar(c);
    EXPECT_EQ(c, '\0');
    c = 'q';
    EXPECT_FALSE(readRemoteKey(c));
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(recorder.count(0x02), 0);
}

TEST_F(FossilCalls, ReadingAWaitingKeyAsksStatusFirst)
{
    recorder.feed("\xE9");
    char c = 0;
    EXPECT_TRUE(readRemoteKey(c));
    EXPECT_EQ(c, '\xE9');
    ASSERT_GE(recorder.calls.size(), 2u);
    EXPECT_EQ(fn(recorder.calls[recorder.calls.size() - 2]), 0x03);
    EXPECT_EQ(fn(recorder.calls.back()), 0x02);
}

TEST_F(FossilCalls, LineControlCallsCarryThePort)
{
    fossilLowerDtr();
    fossilFlushOutput();
    fossilPurgeOutput();
    fossilDeinit();
    ASSERT_EQ(recorder.calls.size(), 4u);
    EXPECT_EQ(recorder.calls[0].ax, 0x0600);  // AL 0: lower DTR
    EXPECT_EQ(fn(recorder.calls[1]), 0x08);
    EXPECT_EQ(fn(recorder.calls[2]), 0x09);
    EXPECT_EQ(fn(recorder.calls[3]), 0x05);
    for (auto& c : recorder.calls)
        EXPECT_EQ(c.dx, 2);
}
