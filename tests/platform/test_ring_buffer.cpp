// The driver's byte rings: what goes in comes out in order, across the wrap,
// and an emptied ring starts again at its first byte, so that a link moving a
// few bytes at a time keeps to one page of it.
#include <gtest/gtest.h>

#include <string>

#include "platform/fossil/ring_buffer.h"

namespace {

using Ring = ByteRing<16>;

void push(Ring& r, const std::string& s)
{
    for (char c : s)
        ringPush(r, static_cast<uint8_t>(c));
}

std::string held(Ring& r)
{
    RingSpans d = ringData(r);
    return std::string(reinterpret_cast<char*>(d.p[0]), d.n[0]) + std::string(reinterpret_cast<char*>(d.p[1]), d.n[1]);
}

TEST(ByteRing, KeepsOrderAcrossTheWrap)
{
    Ring r{};
    push(r, "0123456789abc");
    ringConsumed(r, 10);
    push(r, "defghij");  // wraps past the end
    EXPECT_EQ(held(r), "abcdefghij");
    EXPECT_EQ(ringPop(r), 'a');
    ringConsumed(r, 4);
    EXPECT_EQ(held(r), "fghij");
    RingSpans room = ringFree(r);
    EXPECT_EQ(room.n[0] + room.n[1], 11u);
}

TEST(ByteRing, AnEmptiedRingStartsAtItsFirstByte)
{
    Ring r{};
    push(r, "0123456789");
    ringConsumed(r, 10);  // taken by one write
    push(r, "xy");
    EXPECT_EQ(ringData(r).p[0], r.buf);
    EXPECT_EQ(ringPop(r), 'x');
    EXPECT_EQ(ringPop(r), 'y');  // taken a byte at a time
    EXPECT_EQ(ringFree(r).p[0], r.buf);
    EXPECT_EQ(ringFree(r).n[0], 16u);
}

}  // namespace
