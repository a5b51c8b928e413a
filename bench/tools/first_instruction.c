/* The stand-in editor of the launch figure: its first instruction reads the
 * monotonic clock, and it says the reading on its stdout as "FIRST <ns>"
 * (on descriptor FIRST_FD instead when that is set, for a door that does not
 * hand its editor the caller's line as stdout). */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    char b[64];
    int n = snprintf(b, sizeof b, "FIRST %lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
    const char* fd = getenv("FIRST_FD");
    return write(fd ? atoi(fd) : 1, b, (size_t)n) == n ? 0 : 1;
}
