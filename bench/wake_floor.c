// wake-floor: the least a program that prints a line once a second can cost: it sleeps a second
// in poll, writes one line and sleeps again, for as long as it runs. The follower's processor
// time per line at real ticks is set beside it, since on a virtual machine most of either is the
// wake itself.
#include <poll.h>
#include <unistd.h>

int main(void) {
    for (;;) {
        poll(0, 0, 1000);
        if (write(1, "tick\n", 5) != 5)
            return 1;
    }
}
