// The monotonic millisecond clock and the delay of the game loop.
#include "platform/kesp_time.h"

#include <ctime>
#include <sched.h>

int kesp_time(int* seconds, int* microseconds)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    long long ms = (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
    *seconds = (int)(ms / 1000);
    *microseconds = (int)(ms % 1000) * 1000;
    return 1;
}

double kesp_time_seconds()
{
    int s, u;
    kesp_time(&s, &u);
    return s + u * 1e-6;
}

static void sleep_ms(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    if (ms <= 0) {
        sched_yield();
        return;
    }
    nanosleep(&ts, nullptr);
}

void kesp_delay(int s, int u)
{
    int s0, u0;
    kesp_time(&s0, &u0);
    long m = (long)s * 1000 + u / 1000;
    // One millisecond short, then yield up to the exact target: the sleep
    // overshoots by up to a scheduler tick.
    sleep_ms(m >= 2 ? m - 1 : m);
    int ts = s0 + s, tu = u0 + u;
    while (tu >= 1000000) {
        ts++;
        tu -= 1000000;
    }
    for (;;) {
        int cs, cu;
        kesp_time(&cs, &cu);
        if (cs > ts || (cs == ts && cu >= tu)) break;
        sleep_ms(0);
    }
}
