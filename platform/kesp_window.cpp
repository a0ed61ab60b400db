// Window, OpenGL context and display modes, over SDL.
//
// The window's messages are SDL events.  Without the "threaded" option they are
// pumped on the game thread whenever input is fetched; with it a message thread
// creates the SDL window and pumps its events, while the OpenGL context is made
// and used on the game thread only.  Mode switches are requests posted as SDL
// user events and carried out by whichever thread pumps.
#include "platform/kesp_window_internal.h"
#include "platform/kesp_input.h"
#include "platform/kesp_log.h"

#include <SDL.h>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sched.h>

// ---------------------------------------------------------------- the record

enum {
    WINDOW_GL = 1,
    WINDOW_THREADED = 2,
    WINDOW_FULLSCREEN_NOW = 4,
};

enum {
    OPTIONS_READ = 1,
    OPTION_FULLSCREEN = 2,
    OPTION_THREADED = 4,
};

// Private requests, carried as SDL user events; the codes keep the numbers of
// the window messages they stand for.
enum {
    REQUEST_CLOSE = 0x8001,
    REQUEST_FULLSCREEN = 0x8006,
    REQUEST_WINDOWED = 0x8007,
};

// What the message thread reports to the opener.
enum {
    THREAD_WINDOW_MADE = 0x8000,
    THREAD_DONE = 0x8002,
};

struct KespWindow {
    SDL_Window* sdl;
    SDL_Cursor* cursor;
    std::atomic<SDL_GLContext> gl;
    int pixel_format;
    KespFrame frame;
    int width, height;  // under the frame lock once the context exists
    int colour_bits, alpha_bits, depth_bits, stencil_bits, accum_bits;
    int fullscreen_width, fullscreen_height;
    const char* title;
    KespMutex* frame_lock;
    int frame_depth;  // frames begun and not ended; game thread only
    int busy;         // under the frame lock
    KespInputState* input;
    int option_bits;
    std::atomic<int> close_flag;
    std::atomic<int> flags;
    std::atomic<int> hidden;
    int suspended;  // fullscreen left on focus loss, to be re-entered on focus
    int sdl_started;
    int joystick_started;

    // The message thread and its hand-over with the opener.
    SDL_Thread* thread;
    int thread_started;
    std::mutex talk_lock;
    std::condition_variable talk;
    int report;  // 0, THREAD_WINDOW_MADE or THREAD_DONE
    int go;      // the opener has finished; the thread may pump
};

static int option_bits = 0;
static KespDisplayMode* display_mode_list = nullptr;
static Uint32 request_event = (Uint32)-1;

SDL_Window* kesp_window_sdl(KespWindow* w) { return w ? w->sdl : nullptr; }
KespInputState* kesp_window_input(KespWindow* w) { return w ? w->input : nullptr; }
void* kesp_window_handle(KespWindow* w) { return w ? w->sdl : nullptr; }
void kesp_window_options_reset() { option_bits = 0; }

void kesp_window_set_busy(KespWindow* w, int on)
{
    kesp_mutex_lock(w->frame_lock);
    w->busy = on;
    kesp_mutex_unlock(w->frame_lock);
}

static void window_post(KespWindow* w, int code, int param)
{
    if (request_event == (Uint32)-1) return;
    SDL_Event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = request_event;
    ev.user.code = code;
    ev.user.data1 = (void*)(intptr_t)param;
    ev.user.data2 = w;
    SDL_PushEvent(&ev);
}

// ---------------------------------------------------------------- display modes

static int depth_usable(int bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

int kesp_display_modes_fill(KespDisplayMode* out, const KespDriverMode* registry, const KespDriverMode* modes,
                            int count)
{
    int n = 0;
    if (registry) {
        const KespDriverMode& r = *registry;
        if (depth_usable(r.bits)) {
            kesp_log("Registry mode is %dx%dx%d@%dhz\n", r.width, r.height, r.bits, r.refresh);
            out[n++] = {r.width, r.height, r.bits};
        } else {
            kesp_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", r.width, r.height, r.bits, r.refresh);
        }
    }
    for (int i = 0; i < count; i++) {
        const KespDriverMode& m = modes[i];
        if (!depth_usable(m.bits)) {
            kesp_log("Found mode %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits, m.refresh);
            continue;
        }
        int seen = 0;
        for (int j = 0; j < n && !seen; j++)
            seen = out[j].width == m.width && out[j].height == m.height && out[j].bits == m.bits;
        if (seen) continue;
        kesp_log("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits, m.refresh);
        out[n++] = {m.width, m.height, m.bits};
    }
    out[n] = {0, 0, 0};
    return n;
}

void kesp_display_pick(const KespDisplayMode* list, int width, int height, int desktop_width, int desktop_height,
                       int* out_width, int* out_height)
{
    int best = -1;
    for (int i = 0; list && list[i].width; i++) {
        if (list[i].width < width || list[i].height < height) continue;
        if (best < 0 || list[i].width + list[i].height < list[best].width + list[best].height) best = i;
    }
    *out_width = best >= 0 ? list[best].width : desktop_width;
    *out_height = best >= 0 ? list[best].height : desktop_height;
}

// A window needs a real display: SDL's offscreen and dummy drivers would open
// one that nobody sees.  SDL_VIDEODRIVER, when set, still wins over this hint.
static int video_start(Uint32 subsystems)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland,kmsdrm");
    // A busy X server turns a connection away now and then (EAGAIN on its
    // socket); that is worth a few more tries when there is a display at all.
    const char* display = getenv("DISPLAY");
    int tries = display && *display ? 5 : 1;
    int rc = -1;
    for (int i = 0; i < tries && rc != 0; i++) {
        if (i) kesp_delay(0, 20000);
        rc = SDL_InitSubSystem(subsystems);
    }
    return rc;
}

static KespDriverMode driver_mode(const SDL_DisplayMode& m)
{
    return {m.w, m.h, (int)SDL_BITSPERPIXEL(m.format), m.refresh_rate};
}

const KespDisplayMode* kesp_display_modes()
{
    if (display_mode_list) return display_mode_list;
    if (video_start(SDL_INIT_VIDEO) != 0) {
        kesp_log("Can't list display modes: %s\n", SDL_GetError());
        display_mode_list = (KespDisplayMode*)calloc(1, sizeof(KespDisplayMode));
        return display_mode_list;
    }
    int count = SDL_GetNumDisplayModes(0);
    if (count < 0) count = 0;
    KespDriverMode* modes = (KespDriverMode*)calloc(count + 1, sizeof(KespDriverMode));
    int got = 0;
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) == 0) modes[got++] = driver_mode(m);
    }
    SDL_DisplayMode desk;
    int have_desk = SDL_GetDesktopDisplayMode(0, &desk) == 0;
    KespDriverMode registry = have_desk ? driver_mode(desk) : KespDriverMode{0, 0, 0, 0};
    display_mode_list = (KespDisplayMode*)calloc(count + 2, sizeof(KespDisplayMode));
    kesp_display_modes_fill(display_mode_list, have_desk ? &registry : nullptr, modes, got);
    free(modes);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return display_mode_list;
}

static void kesp_desktop_size(KespWindow* w, int* width, int* height)
{
    SDL_DisplayMode m;
    int display = w && w->sdl ? SDL_GetWindowDisplayIndex(w->sdl) : 0;
    if (display < 0) display = 0;
    if (SDL_GetDesktopDisplayMode(display, &m) == 0) {
        *width = m.w;
        *height = m.h;
    } else {
        *width = 640;
        *height = 480;
    }
}

// Leaving real fullscreen is what puts the desktop mode back under SDL.
static int display_restore_desktop(KespWindow* w)
{
    return SDL_SetWindowFullscreen(w->sdl, 0) == 0;
}

static int kesp_display_set(KespWindow* w, int width, int height)
{
    int dw, dh;
    kesp_desktop_size(w, &dw, &dh);
    if (width == 0 || height == 0) {
        // The desktop mode itself: a fullscreen window switches back to it at
        // once, a windowed one uses it when it next goes fullscreen.
        w->fullscreen_width = dw;
        w->fullscreen_height = dh;
    } else {
        kesp_display_pick(kesp_display_modes(), width, height, dw, dh, &w->fullscreen_width,
                          &w->fullscreen_height);
    }
    // Only the size is given; SDL keeps the desktop's depth and rate.
    SDL_DisplayMode m;
    memset(&m, 0, sizeof m);
    m.w = w->fullscreen_width;
    m.h = w->fullscreen_height;
    return SDL_SetWindowDisplayMode(w->sdl, &m) == 0;
}

static void kesp_fullscreen_enter(KespWindow* w, int width, int height)
{
    if (!(w->flags & WINDOW_GL)) return;
    w->flags &= ~WINDOW_FULLSCREEN_NOW;
    kesp_display_set(w, width, height);
    if (SDL_SetWindowFullscreen(w->sdl, SDL_WINDOW_FULLSCREEN) != 0)
        kesp_log("Can't switch to fullscreen: %s\n", SDL_GetError());
    w->flags |= WINDOW_FULLSCREEN_NOW;
}

// ---------------------------------------------------------------- messages

static void size_changed(KespWindow* w, int width, int height)
{
    if (w->gl.load()) {
        kesp_mutex_lock(w->frame_lock);
        w->width = width;
        w->height = height;
        kesp_mutex_unlock(w->frame_lock);
    }
    kesp_log("WM_SIZE message %dx%d\n", w->width, w->height);
}

static void activation_changed(KespWindow* w, int active)
{
    if (!(w->flags & WINDOW_FULLSCREEN_NOW)) return;
    // Only a real change: our own mode switches raise focus events as well.
    if (active == !w->suspended) return;
    kesp_window_set_busy(w, 1);
    if (active) {
        w->suspended = 0;
        kesp_fullscreen_enter(w, w->fullscreen_width, w->fullscreen_height);
    } else {
        w->suspended = 1;
        display_restore_desktop(w);
        SDL_MinimizeWindow(w->sdl);
    }
    kesp_window_set_busy(w, 0);
}

// The client size that makes the whole window, frame included, as large as the
// desktop.  The frame is known once the window manager has framed the window;
// without one (or before) the client is the desktop size.
static void kesp_window_outer_size(KespWindow* w, int* width, int* height)
{
    int top = 0, left = 0, bottom = 0, right = 0;
    kesp_desktop_size(w, width, height);
    if (SDL_GetWindowBordersSize(w->sdl, &top, &left, &bottom, &right) != 0) return;
    if (*width - left - right > 0 && *height - top - bottom > 0) {
        *width -= left + right;
        *height -= top + bottom;
    }
}

static void windowed_request(KespWindow* w, int width, int height)
{
    kesp_window_set_busy(w, 1);
    w->flags &= ~WINDOW_FULLSCREEN_NOW;
    w->suspended = 0;
    if (w->flags & WINDOW_GL) {
        SDL_HideWindow(w->sdl);
        display_restore_desktop(w);
        // A window opened fullscreen was made without a sizing border (SDL
        // changes that only outside fullscreen).
        SDL_SetWindowResizable(w->sdl, SDL_TRUE);
        if (width == 0 || height == 0) kesp_window_outer_size(w, &width, &height);
        SDL_SetWindowSize(w->sdl, width, height);
        SDL_SetWindowPosition(w->sdl, 0, 0);
        SDL_ShowWindow(w->sdl);
    }
    kesp_window_set_busy(w, 0);
}

static void request(KespWindow* w, const SDL_UserEvent& ev)
{
    int param = (int)(intptr_t)ev.data1;
    int width = (param >> 16) & 0xffff, height = param & 0xffff;
    switch (ev.code) {
    case REQUEST_CLOSE:
        w->close_flag = 1;
        break;
    case REQUEST_FULLSCREEN:
        kesp_window_set_busy(w, 1);
        w->suspended = 0;
        kesp_fullscreen_enter(w, width, height);
        kesp_window_set_busy(w, 0);
        break;
    case REQUEST_WINDOWED:
        windowed_request(w, width, height);
        break;
    }
}

static void close_press(KespWindow* w)
{
    kesp_event_push_now(w, KESP_EVENT_CLOSE, 1);
}

static void window_event(KespWindow* w, const SDL_WindowEvent& ev)
{
    if (ev.windowID != SDL_GetWindowID(w->sdl)) return;
    switch (ev.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        size_changed(w, ev.data1, ev.data2);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        w->hidden = 1;
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        w->hidden = 0;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        activation_changed(w, 1);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        activation_changed(w, 0);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // The game decides when to close.
        close_press(w);
        break;
    }
}

static void kesp_window_proc(KespWindow* w, const SDL_Event& ev)
{
    if (w->close_flag) return;
    if (ev.type == request_event) {
        if (ev.user.data2 == w) request(w, ev.user);
        return;
    }
    switch (ev.type) {
    case SDL_WINDOWEVENT:
        window_event(w, ev.window);
        break;
    case SDL_QUIT:
        // Also what SIGINT and SIGTERM become when the game has no handlers.
        close_press(w);
        break;
    default:
        kesp_input_sdl_event(w, &ev);
        break;
    }
}

void kesp_pump_messages(KespWindow* w)
{
    if (!w || !w->sdl) return;
    if (w->flags & WINDOW_THREADED) {
        sched_yield();
        return;
    }
    SDL_Event ev;
    while (!w->close_flag && SDL_PollEvent(&ev)) kesp_window_proc(w, ev);
}

int kesp_window_set_mode(KespWindow* w, int width, int height, int flags)
{
    if (!w) return 1;
    int param = (int)(((unsigned)width & 0xffff) << 16 | ((unsigned)height & 0xffff));
    window_post(w, (flags & KESP_WINDOW_FULLSCREEN) ? REQUEST_FULLSCREEN : REQUEST_WINDOWED, param);
    return 1;
}

// ---------------------------------------------------------------- native window

// A failure that leaves the game without its window: logged as ever, and told on
// standard error too, where a player who started the game from a terminal looks
// first.
static void open_failed(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void open_failed(const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    kesp_log("%s", text);
    fputs(text, stderr);
    fflush(stderr);
}

static void gl_attributes_set(KespWindow* w)
{
    int c = w->colour_bits == 32 ? 24 : w->colour_bits;
    int r = c / 3, b = c / 3, g = c - r - b;
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, g);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, b);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, w->alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, w->depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, w->stencil_bits);
    int a = w->accum_bits / 4;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, a);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, a);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, a);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, a);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Display lists, immediate mode and the fixed-function pipeline are used
    // throughout: never a core profile.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

static void kesp_window_destroy(KespWindow* w)
{
    kesp_log("Closing input devices\n");
    if (w->input) kesp_input_destroy(w->input);
    w->input = nullptr;
    if (w->sdl) {
        if (w->flags & WINDOW_FULLSCREEN_NOW) display_restore_desktop(w);
        kesp_log("Destroying window\n");
        SDL_DestroyWindow(w->sdl);
        w->sdl = nullptr;
    }
    if (w->cursor) SDL_FreeCursor(w->cursor);
    w->cursor = nullptr;
    if (w->frame_lock) kesp_mutex_destroy(w->frame_lock);
    w->frame_lock = nullptr;
    kesp_log("Window shutdown complete\n");
    // Requests still queued must not reach a later window (the queue outlives
    // this window while the audio code keeps SDL's events going).
    if (request_event != (Uint32)-1 && w->sdl_started) SDL_FlushEvent(request_event);
    if (w->joystick_started) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    if (w->sdl_started) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    w->sdl_started = w->joystick_started = 0;
}

static int kesp_window_create(KespWindow* w)
{
    // The close button only asks the game to quit; SDL must not add a quit of
    // its own, nor minimise on focus loss behind our back.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (video_start(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        open_failed("Can't start SDL video: %s\n", SDL_GetError());
        return 0;
    }
    w->sdl_started = 1;
    // Without joysticks the game still runs on keyboard and mouse.
    w->joystick_started = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    if (!w->joystick_started) kesp_log("Can't start SDL joysticks: %s\n", SDL_GetError());
    if (request_event == (Uint32)-1) request_event = SDL_RegisterEvents(1);

    int fullscreen = (w->flags & WINDOW_FULLSCREEN_NOW) != 0;
    w->flags &= ~WINDOW_FULLSCREEN_NOW;
    int desktop_sized = w->width == 0 || w->height == 0;
    if (desktop_sized) kesp_desktop_size(nullptr, &w->width, &w->height);
    Uint32 sdl_flags = SDL_WINDOW_HIDDEN | (fullscreen ? 0 : SDL_WINDOW_RESIZABLE);
    if (w->flags & WINDOW_GL) {
        sdl_flags |= SDL_WINDOW_OPENGL;
        gl_attributes_set(w);
    }
    kesp_log("Creating window\n");
    w->sdl = SDL_CreateWindow(w->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w->width, w->height,
                              sdl_flags);
    if (!w->sdl) {
        open_failed("SDL: %s\n", SDL_GetError());
        kesp_error("Can't create window!\n");
        return 0;
    }
    w->frame_lock = kesp_mutex_create();
    w->cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    if (w->cursor) SDL_SetCursor(w->cursor);
    if (fullscreen) kesp_fullscreen_enter(w, w->width, w->height);
    SDL_ShowWindow(w->sdl);
    if (desktop_sized && !fullscreen) {
        // Shown, the window has its frame: the frame, not the client, is
        // what fills the desktop.
        int width, height;
        kesp_window_outer_size(w, &width, &height);
        if (width != w->width || height != w->height) SDL_SetWindowSize(w->sdl, width, height);
    }
    SDL_RaiseWindow(w->sdl);
    // The size the window really got (the fullscreen mode, or what the desktop
    // allowed) is the client size until the first size change.
    SDL_GetWindowSize(w->sdl, &w->width, &w->height);
    w->hidden = (SDL_GetWindowFlags(w->sdl) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0;
    return 1;
}

static void thread_report(KespWindow* w, int report)
{
    std::lock_guard<std::mutex> lock(w->talk_lock);
    w->report = report;
    w->talk.notify_all();
}

static int kesp_window_thread(void* arg)
{
    KespWindow* w = (KespWindow*)arg;
    if (kesp_window_create(w)) {
        thread_report(w, THREAD_WINDOW_MADE);
        // Nothing is pumped until the opener has made the input devices and the
        // context, so that no event finds them half made.
        {
            std::unique_lock<std::mutex> lock(w->talk_lock);
            w->talk.wait(lock, [w] { return w->go || w->close_flag; });
        }
        SDL_Event ev;
        while (!w->close_flag)
            if (SDL_WaitEventTimeout(&ev, 10)) kesp_window_proc(w, ev);
    }
    kesp_window_destroy(w);
    thread_report(w, THREAD_DONE);
    return 0;
}

static void window_free(KespWindow* w)
{
    w->~KespWindow();
    free(w);
}

static void window_go(KespWindow* w)
{
    std::lock_guard<std::mutex> lock(w->talk_lock);
    w->go = 1;
    w->talk.notify_all();
}

static void kesp_window_close(KespWindow* w)
{
    if (w->thread_started) {
        kesp_log("Setting close flag\n");
        // The wake-up goes first: the thread flushes the requests on its way
        // out, and one posted after that would reach the next window.
        window_post(w, REQUEST_CLOSE, 0);
        {
            std::lock_guard<std::mutex> lock(w->talk_lock);
            w->close_flag = 1;
            w->talk.notify_all();
        }
        {
            std::unique_lock<std::mutex> lock(w->talk_lock);
            w->talk.wait(lock, [w] { return w->report == THREAD_DONE; });
        }
        SDL_WaitThread(w->thread, nullptr);
        kesp_log("Message processing thread done\n");
    } else {
        w->close_flag = 1;
        kesp_window_destroy(w);
    }
    window_free(w);
}

static KespWindow* kesp_window_open(const char* title, int width, int height, int flags)
{
    if (!title) title = "";
    size_t len = strlen(title);
    void* mem = calloc(1, sizeof(KespWindow) + len + 1);
    if (!mem) return nullptr;
    KespWindow* w = new (mem) KespWindow();
    char* title_copy = (char*)mem + sizeof(KespWindow);
    memcpy(title_copy, title, len + 1);

    kesp_display_modes();
    if (!(option_bits & OPTIONS_READ)) {
        int fullscreen = kesp_option_bool("fullscreen", 0);
        int threaded = kesp_option_bool("threaded", 0);
        option_bits = OPTIONS_READ | (fullscreen ? OPTION_FULLSCREEN : 0) | (threaded ? OPTION_THREADED : 0);
        kesp_log("Options:\n");
        kesp_log("%10s [%s]\n", "threaded:", threaded ? "on" : "off");
    }
    w->width = width;
    w->height = height;
    w->colour_bits = flags & 0xff;
    w->title = title_copy;
    w->option_bits = option_bits;
    w->flags = WINDOW_GL | ((option_bits & OPTION_THREADED) ? WINDOW_THREADED : 0) |
               ((flags & KESP_WINDOW_FULLSCREEN) ? WINDOW_FULLSCREEN_NOW : 0);
    return w;
}

// Creates the native window, on the message thread when threaded.
static int window_start(KespWindow* w)
{
    if (!(w->flags & WINDOW_THREADED)) {
        if (kesp_window_create(w)) return 1;
        kesp_window_destroy(w);
        return 0;
    }
    kesp_log("Starting message processing thread\n");
    // Default stack: SDL and X11 need far more than a few kilobytes.  An SDL
    // thread, so that SDL frees what it keeps per thread when it ends.
    w->thread = SDL_CreateThread(kesp_window_thread, "kesp window", w);
    if (!w->thread) {
        kesp_error("Can't create thread!\n");
        return 0;
    }
    std::unique_lock<std::mutex> lock(w->talk_lock);
    w->talk.wait(lock, [w] { return w->report != 0; });
    if (w->report == THREAD_DONE) {
        lock.unlock();
        SDL_WaitThread(w->thread, nullptr);
        return 0;
    }
    w->thread_started = 1;
    return 1;
}

static int window_visual_id(SDL_Window* win);

KespWindow* kesp_gl_window_open(const char* title, int width, int height, int flags, int alpha_bits,
                                int depth_bits, int stencil_bits, int accum_bits)
{
    KespWindow* w = kesp_window_open(title, width, height, flags);
    if (!w) return nullptr;
    w->alpha_bits = alpha_bits;
    w->depth_bits = depth_bits;
    w->stencil_bits = stencil_bits;
    w->accum_bits = accum_bits;
    if (!window_start(w)) {
        window_free(w);
        return nullptr;
    }
    w->input = kesp_input_create(w);

    // SDL picks the visual when it makes the window; what is left is to report
    // it and make the context on this thread.
    kesp_log("Choosing pixel format\n");
    w->pixel_format = window_visual_id(w->sdl);
    kesp_log("Setting pixel format %d\n", w->pixel_format);
    kesp_log("Creating OpenGL context\n");
    SDL_GLContext gl = SDL_GL_CreateContext(w->sdl);
    if (!gl) {
        open_failed("SDL: %s\n", SDL_GetError());
        open_failed("Couldn't create OpenGL context\n");
        kesp_window_close(w);
        return nullptr;
    }
    w->gl = gl;
    window_go(w);
    return w;
}

void kesp_gl_window_close(KespWindow* w)
{
    if (!w) return;
    SDL_GLContext gl = w->gl.exchange(nullptr);
    if (gl) {
        kesp_log("Deleting OpenGL context\n");
        SDL_GL_MakeCurrent(w->sdl, nullptr);
        SDL_GL_DeleteContext(gl);
    }
    // Closing from inside a frame (the out-of-memory path) must not leave the
    // frame lock held; it is let go only now, so that a message thread waiting
    // for it finds the context gone.
    for (; w->frame_depth > 0; w->frame_depth--) kesp_mutex_unlock(w->frame_lock);
    kesp_window_close(w);
}

// ---------------------------------------------------------------- frames

KespFrame* kesp_frame_begin(KespWindow* w)
{
    if (!w || !w->gl.load() || w->hidden) return nullptr;
    kesp_mutex_lock(w->frame_lock);
    if (w->busy) {
        kesp_mutex_unlock(w->frame_lock);
        return nullptr;
    }
    int width = w->width, height = w->height;
    // The message thread owns SDL's view of the window; then the stored size,
    // which it keeps under this lock, is the one to trust.
    if (!(w->flags & WINDOW_THREADED)) SDL_GetWindowSize(w->sdl, &width, &height);
    w->frame = {nullptr, width, height, 0, 0};
    w->frame_depth++;
    return &w->frame;
}

int kesp_frame_end(KespWindow* w)
{
    if (!w || !w->gl.load()) return 0;
    SDL_GL_SwapWindow(w->sdl);
    if (w->frame_depth > 0) {
        w->frame_depth--;
        kesp_mutex_unlock(w->frame_lock);
    }
    return 1;
}

void* kesp_gl_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }

// ---------------------------------------------------------------- X11 visual

// Kept last: the X11 headers define macros such as None and Bool.
#include <SDL_syswm.h>
#include <dlfcn.h>

// The X visual SDL chose for the window: what the pixel-format number is on X11.
// libX11 is already loaded (by SDL and libGL); it is looked up rather than linked.
static int window_visual_id(SDL_Window* win)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    typedef Status (*GetAttributes)(Display*, ::Window, XWindowAttributes*);
    GetAttributes get = (GetAttributes)dlsym(RTLD_DEFAULT, "XGetWindowAttributes");
    XWindowAttributes a;
    if (!get || !get(info.info.x11.display, info.info.x11.window, &a) || !a.visual) return 0;
    return (int)a.visual->visualid;
#else
    return 0;
#endif
}
