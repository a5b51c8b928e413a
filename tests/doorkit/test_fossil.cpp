// The kit's FOSSIL layer against a recording driver: the exact calls and
// registers of each operation.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/door_state.h"
#include "doorkit/fossil.h"
#include "tests/support/recording_driver.h"

// Each test starts from a reset door and a freshly installed recording driver, and the driver is
// taken out again even when an assertion has ended the test early.
struct FossilCalls : ::testing::Test {
    void SetUp() override
    {
        resetDoorForTest();
        installRecordingDriver();
        // A port other than 0 makes a call that forgot to load DX show up in the checks below.
        door.comPort = 2;
    }
    void TearDown() override { uninstallRecordingDriver(); }
};

// AH holds the function number and AL its argument: an AX of 0x0123 splits into function 01h and
// AL 0x23.
static FossilFunction fn(const RecordedCall& c) { return static_cast<FossilFunction>(c.ax >> 8); }
static uint8_t al(const RecordedCall& c) { return static_cast<uint8_t>(c.ax & 0xFF); }

TEST_F(FossilCalls, InitSetsTheRateWithFunction00hUpTo38400)
{
    struct Case { uint16_t baud; uint8_t al; };
    // The top three bits of AL pick the rate and the low five stay 0x03, which is 8 data bits, no
    // parity, one stop bit. So 2400 is 101 00011, or 0xA3. Rates without a code of their own, 0
    // included, get the 38400 code 0x23.
    const Case cases[] = {
        {300, 0x43}, {600, 0x63}, {1200, 0x83}, {2400, 0xA3}, {4800, 0xC3}, {9600, 0xE3},
        {19200, 0x03}, {38400, 0x23}, {28800, 0x23}, {14400, 0x23}, {0, 0x23}, {110, 0x23},
    };
    for (const Case& c : cases) {
        // Without this the second case would find four calls and look at the first case's
        // registers.
        recorder.clear();
        door.baudRate = c.baud;
        ASSERT_TRUE(fossilInit()) << c.baud;
        // ASSERT rather than EXPECT, because calls[1] is read below and must exist.
        ASSERT_EQ(recorder.calls.size(), 2u) << c.baud;
        EXPECT_EQ(recorder.calls[0].ax, regPair(kFossilInitialise, 0)) << c.baud;
        EXPECT_EQ(recorder.calls[0].bx, 0x0000) << c.baud;
        EXPECT_EQ(recorder.calls[0].dx, 2) << c.baud;
        EXPECT_EQ(fn(recorder.calls[1]), kFossilSetBaudRate) << c.baud;
        EXPECT_EQ(al(recorder.calls[1]), c.al) << c.baud;
        EXPECT_EQ(recorder.calls[1].dx, 2) << c.baud;
    }
}

TEST_F(FossilCalls, InitAbove38400UsesFunction1EhWith57600OrElse115200)
{
    struct Case { uint16_t baud; uint8_t cl; };
    // The rate is 16 bits wide, so 115200 cannot be held and wraps to 115200 - 65536 = 49664. Only
    // exactly 57600 gets 0x82; its neighbour 57601 and the other values above 38400 get 0x84.
    const Case cases[] = {{57600, 0x82}, {49664, 0x84}, {38401, 0x84}, {65535, 0x84}, {57601, 0x84}};
    for (const Case& c : cases) {
        recorder.clear();
        door.baudRate = c.baud;
        ASSERT_TRUE(fossilInit()) << c.baud;
        ASSERT_EQ(recorder.calls.size(), 2u) << c.baud;
        const RecordedCall& x = recorder.calls[1];
        EXPECT_EQ(x.ax, regPair(kFossilExtendedLineControl, 0x00)) << c.baud;  // no break
        EXPECT_EQ(x.bx, 0x0000) << c.baud;  // no parity, one stop bit
        EXPECT_EQ(x.cx, 0x0300 | c.cl) << c.baud;  // 8 data bits
        EXPECT_EQ(x.dx, 2) << c.baud;
    }
}

TEST_F(FossilCalls, WithoutADriverInitFailsAfterOneCall)
{
    recorder.present = false;
    door.baudRate = 2400;
    EXPECT_FALSE(fossilInit());
    // The single call shows that no rate is set once initialising has failed, although 2400 is a
    // valid rate.
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(fn(recorder.calls[0]), kFossilInitialise);
}

TEST_F(FossilCalls, WriteIsOneTransmitPerByteInOrderAndNoneForAnEmptyText)
{
    fossilWrite(textFrom(""));
    EXPECT_TRUE(recorder.calls.empty());

    Text t;
    // 255 bytes with the values 1 to 255, so each byte differs from its neighbours and a lost or
    // swapped one is noticed.
    t.len = 255;
    for (int i = 0; i < 255; i++)
        t.s[i] = static_cast<char>(i + 1);
    fossilWrite(t);
    ASSERT_EQ(recorder.calls.size(), 255u);
    for (int i = 0; i < 255; i++) {
        // From byte 128 on this also catches sign extension: a negative char widened into AX would
        // overwrite the function number in AH.
        EXPECT_EQ(fn(recorder.calls[i]), kFossilTransmit);
        EXPECT_EQ(al(recorder.calls[i]), i + 1);
        EXPECT_EQ(recorder.calls[i].dx, 2);
    }
    EXPECT_EQ(recorder.sent, std::string(t.s, t.len));
}

TEST_F(FossilCalls, StatusBitsAreCarrierAndDataReady)
{
    // The two states are exact opposites, so mixing up the two bits fails in both halves.
    recorder.carrier = true;
    EXPECT_TRUE(fossilCarrier());
    EXPECT_FALSE(fossilCharReady());
    recorder.carrier = false;
    recorder.feed("k");
    EXPECT_FALSE(fossilCarrier());
    EXPECT_TRUE(fossilCharReady());
    for (auto& c : recorder.calls)
        EXPECT_EQ(fn(c), kFossilRequestStatus);
}

TEST_F(FossilCalls, ReadingWithNothingWaitingNeverReceives)
{
    // The 'q' shows who writes to c: fossilReadChar stores a NUL when nothing waits, while
    // readRemoteKey returns false and leaves c alone.
    char c = 'q';
    fossilReadChar(c);
    EXPECT_EQ(c, '\0');
    c = 'q';
    EXPECT_FALSE(readRemoteKey(c));
    EXPECT_EQ(c, 'q');
    // Function 02h waits for a character when none is there, so calling it here would hang the
    // door.
    EXPECT_EQ(recorder.count(kFossilReceive), 0);
}

TEST_F(FossilCalls, ReadingAWaitingKeyAsksStatusFirst)
{
    // A byte with the high bit set must come through unchanged.
    recorder.feed("\xE9");
    char c = 0;
    EXPECT_TRUE(readRemoteKey(c));
    EXPECT_EQ(c, '\xE9');
    // Only the last two calls matter; further status requests before them are allowed.
    ASSERT_GE(recorder.calls.size(), 2u);
    EXPECT_EQ(fn(recorder.calls[recorder.calls.size() - 2]), kFossilRequestStatus);
    EXPECT_EQ(fn(recorder.calls.back()), kFossilReceive);
}

TEST_F(FossilCalls, LineControlCallsCarryThePort)
{
    fossilLowerDtr();
    fossilFlushOutput();
    fossilPurgeOutput();
    fossilDeinit();
    // One driver call per operation, in the order made above.
    ASSERT_EQ(recorder.calls.size(), 4u);
    EXPECT_EQ(recorder.calls[0].ax, regPair(kFossilSetDtr, 0x00));  // AL 0: lower DTR
    EXPECT_EQ(fn(recorder.calls[1]), kFossilFlushOutput);
    EXPECT_EQ(fn(recorder.calls[2]), kFossilPurgeOutput);
    EXPECT_EQ(fn(recorder.calls[3]), kFossilDeinitialise);
    for (auto& c : recorder.calls)
        EXPECT_EQ(c.dx, 2);
}

// Every other test spells the calls by name, so this is where a name that
// drifted from the number a FOSSIL driver answers to would show.
TEST(FossilNumbers, EachNameIsTheNumberTheDriverAnswersTo)
{
    // The names are held as plain int so that function numbers and status masks fit one table.
    // Equal numbers are no clash: 0x80 is timed out in AH but carrier in AL.
    struct Case { int named; int number; const char* what; };
    const Case cases[] = {
        {kFossilSetBaudRate, 0x00, "00h"},       {kFossilTransmit, 0x01, "01h"},
        {kFossilReceive, 0x02, "02h"},           {kFossilRequestStatus, 0x03, "03h"},
        {kFossilInitialise, 0x04, "04h"},        {kFossilDeinitialise, 0x05, "05h"},
        {kFossilSetDtr, 0x06, "06h"},            {kFossilFlushOutput, 0x08, "08h"},
        {kFossilPurgeOutput, 0x09, "09h"},       {kFossilExtendedLineControl, 0x1E, "1Eh"},
        {kFossilDataReady, 0x01, "AH bit 0"},    {kFossilRoomToSend, 0x20, "AH bit 5"},
        {kFossilOutputEmpty, 0x40, "AH bit 6"},  {kFossilTimedOut, 0x80, "AH bit 7"},
        {kFossilAlwaysSet, 0x08, "AL bit 3"},    {kFossilCarrierDetect, 0x80, "AL bit 7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.named, c.number) << c.what;
}
