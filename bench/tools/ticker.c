/* The reference a door idle at its menu is measured beside: a C program that
 * wakes 25 times a second (a 40 ms poll on its link) and, as the spinner
 * does, asks the link whether the caller has had everything sent so far (a
 * socket's send queue; a pty cannot say) and then writes a step of 2 bytes,
 * a character and a backspace onto it; and otherwise sleeps.  Many of them
 * stand in for as many sleeping nodes.
 *
 *   ticker [FD]        the link on FD (default 1); ends when it closes
 */
#include <linux/sockios.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    int fd = argc > 1 ? atoi(argv[1]) : 1;
    static const char step[4][2] = {{'\xb3', '\b'}, {'/', '\b'}, {'\xc4', '\b'}, {'\\', '\b'}};
    struct stat st;
    int socket = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
    for (int i = 0;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 40) > 0) {
            char junk[64];
            if (read(fd, junk, sizeof junk) <= 0)
                return 0;
        }
        int queued = 0;
        if (socket && ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0)
            continue;
        if (write(fd, step[i], 2) < 0)
            return 0;
        i = (i + 1) % 4;
    }
}
