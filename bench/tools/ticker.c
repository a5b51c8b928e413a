/* The reference a door idle at its menu is measured beside: a C program that
 * wakes 25 times a second (a 40 ms poll on its link) and writes 9 bytes, as
 * the spinner does, and otherwise sleeps.  Many of them stand in for as many
 * sleeping nodes.
 *
 *   ticker [FD]        the link on FD (default 1); ends when it closes
 */
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    int fd = argc > 1 ? atoi(argv[1]) : 1;
    static const char step[4][9] = {"\x1b[20;44H\xb3", "\x1b[20;44H/", "\x1b[20;44H\xc4", "\x1b[20;44H\\"};
    for (int i = 0;; i = (i + 1) % 4) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 40) > 0) {
            char junk[64];
            if (read(fd, junk, sizeof junk) <= 0)
                return 0;
        }
        if (write(fd, step[i], 9) < 0)
            return 0;
    }
}
