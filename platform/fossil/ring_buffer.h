// A fixed byte ring: the driver's receive and transmit buffers.  The spans
// let a single readv or writev move everything that fits, wrap included.
//
// An emptied ring starts again at its first byte, so a link that moves a few
// bytes at a time keeps using the same page of it instead of walking every
// page in turn; the counts come first, on that page too.
#pragma once

#include <cstddef>
#include <cstdint>

template <size_t N>
struct ByteRing {
    static_assert((N & (N - 1)) == 0, "the ring's size must be a power of two");
    size_t head;    // next byte to take
    size_t count;   // bytes held
    uint8_t buf[N];
};

// Up to two pieces of a ring, in order.
struct RingSpans {
    uint8_t* p[2];
    size_t n[2];
};

// Written only when not clear already: opening a port leaves a ring that no
// byte has reached off the resident pages.
template <size_t N> inline void ringClear(ByteRing<N>& r)
{
    if (r.head != 0 || r.count != 0)
        r.head = r.count = 0;
}
template <size_t N> inline bool ringEmpty(const ByteRing<N>& r) { return r.count == 0; }
template <size_t N> inline bool ringFull(const ByteRing<N>& r) { return r.count == N; }
template <size_t N> inline size_t ringRoom(const ByteRing<N>& r) { return N - r.count; }

template <size_t N> inline void ringPush(ByteRing<N>& r, uint8_t b)
{
    r.buf[(r.head + r.count) & (N - 1)] = b;
    r.count++;
}

template <size_t N> inline uint8_t ringPop(ByteRing<N>& r)
{
    uint8_t b = r.buf[r.head];
    r.count--;
    r.head = r.count == 0 ? 0 : (r.head + 1) & (N - 1);
    return b;
}

// The bytes held, oldest first.
template <size_t N> inline RingSpans ringData(ByteRing<N>& r)
{
    size_t first = N - r.head < r.count ? N - r.head : r.count;
    return {{r.buf + r.head, r.buf}, {first, r.count - first}};
}

// The free room, in the order it fills.
template <size_t N> inline RingSpans ringFree(ByteRing<N>& r)
{
    size_t tail = (r.head + r.count) & (N - 1);
    size_t room = N - r.count;
    size_t first = N - tail < room ? N - tail : room;
    return {{r.buf + tail, r.buf}, {first, room - first}};
}

template <size_t N> inline void ringConsumed(ByteRing<N>& r, size_t n)
{
    r.count -= n;
    r.head = r.count == 0 ? 0 : (r.head + n) & (N - 1);
}

template <size_t N> inline void ringFilled(ByteRing<N>& r, size_t n) { r.count += n; }
