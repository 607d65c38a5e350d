// The serial module empties both queues of a line when it closes it. On a real
// line the bytes written before have left by then (writes wait for tcdrain);
// on the pseudo-terminal that stands in for the analyzer they may still wait
// for the test's analyzer to read them, and emptying the output queue would
// lose them. Within these tests a close keeps what was written.
#include <sys/ioctl.h>
#include <termios.h>

extern "C" int tcflush(int fd, int queue) {
    if (queue == TCOFLUSH) {
        return 0;
    }
    return ioctl(fd, TCFLSH, queue == TCIOFLUSH ? TCIFLUSH : queue);
}
