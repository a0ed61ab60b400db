// Window, OpenGL context, display modes and time.
#include "platform/kesp_window.h"
#include "platform/kesp_log.h"

#include <SDL.h>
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

// --- not built yet: the window itself ---
KespWindow* kesp_gl_window_open(const char*, int, int, int, int, int, int, int) { return nullptr; }
void kesp_gl_window_close(KespWindow*) {}
KespFrame* kesp_frame_begin(KespWindow*) { return nullptr; }
int kesp_frame_end(KespWindow*) { return 0; }
int kesp_window_set_mode(KespWindow*, int, int, int) { return 1; }
const KespDisplayMode* kesp_display_modes()
{
    static const KespDisplayMode none[1] = {{0, 0, 0}};
    return none;
}
void* kesp_window_handle(KespWindow*) { return nullptr; }
void kesp_pump_messages(KespWindow*) {}
void* kesp_gl_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }
