// Log file, options and helpers of the platform library.
#include "platform/kesp_log.h"
#include "platform/kesp_time.h"

#include <SDL.h>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The game, message and audio threads all log, and any of them may be the first
// or write while the exit handler closes: the stream, the first-call flag, the
// opening and the closing are all under this one lock.
static std::mutex log_lock;
static FILE* log_stream = nullptr;
static int log_first_call_done = 0;
static std::atomic<const char*> last_error{"Unknown"};
static const char* option_text = nullptr;
static const char no_options[] = "";
static int box_echo_only = 0;
static char box_last[1024];

void kesp_log_stamp(char* buf, int s, int u)
{
    snprintf(buf, 32, "[%d:%02d:%02d.%02d] ", s / 3600, (s / 60) % 60, s % 60, u / 10000);
}

// Under log_lock, which also keeps each stamp and its text together.
static void log_vwrite(const char* format, va_list ap) __attribute__((format(printf, 1, 0)));
static void log_vwrite(const char* format, va_list ap)
{
    if (!log_stream) return;
    int s = 0, u = 0;
    kesp_time(&s, &u);
    char stamp[32];
    kesp_log_stamp(stamp, s, u);
    fputs(stamp, log_stream);
    vfprintf(log_stream, format, ap);
    fflush(log_stream);
}

static void log_write(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void log_write(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    log_vwrite(format, ap);
    va_end(ap);
}

static void log_close_locked()
{
    if (log_stream) fclose(log_stream);
    log_stream = nullptr;
}

// Also the exit handler.  The first-call flag stays set, so that a line logged
// after this (by a thread still running at exit) is dropped rather than opening
// the file again.
void kesp_log_close()
{
    std::lock_guard<std::mutex> hold(log_lock);
    log_close_locked();
}

int kesp_log_is_open()
{
    std::lock_guard<std::mutex> hold(log_lock);
    return log_stream != nullptr;
}

void kesp_log_reset()
{
    std::lock_guard<std::mutex> hold(log_lock);
    log_close_locked();
    log_first_call_done = 0;
}

// Under log_lock.
static void log_open(const char* format, int* was_request)
{
    static const char request[] = "KESP_LOGFILE=";
    const char* env = getenv("KESP_LOGFILE");
    const char* path = nullptr;
    *was_request = strncmp(format, request, 13) == 0;
    if (*was_request)
        path = env ? env : format + 13;
    else
        path = env;
    log_first_call_done = 1;
    if (!path) return;
    const char* mode = "w";
    if (strncmp(path, ">>", 2) == 0) {
        path += 2;
        mode = "a";
    } else if (path[0] == '>') {
        path += 1;
    }
    log_stream = fopen(path, mode);
    if (!log_stream) return;
    atexit(kesp_log_close);
    log_write("Logfile \"%s\" opened\n", path);
    log_write("KESP 0.31\n");
}

void kesp_log(const char* format, ...)
{
    std::lock_guard<std::mutex> hold(log_lock);
    if (!log_first_call_done) {
        int was_request = 0;
        log_open(format, &was_request);
        if (was_request) return;
    }
    va_list ap;
    va_start(ap, format);
    log_vwrite(format, ap);
    va_end(ap);
}

void kesp_error(const char* text)
{
    kesp_log("Error: %s\n", text);
    // The errors that end the game before its window works: a player started
    // from a terminal is told there, not only in the log.
    size_t n = strlen(text);
    fputs(text, stderr);
    if (n == 0 || text[n - 1] != '\n') fputc('\n', stderr);
    fflush(stderr);
    last_error = text;
}

const char* kesp_last_error() { return last_error; }

void kesp_options_reset()
{
    if (option_text != no_options) free((void*)option_text);
    option_text = nullptr;
}

static const char* option_find(const char* name)
{
    if (!option_text) {
        const char* env = getenv("KESP_OPTIONS");
        option_text = env ? strdup(env) : nullptr;
        if (!option_text) option_text = no_options;
    }
    char key[80];
    snprintf(key, sizeof key, "[%.60s:", name);
    const char* at = strstr(option_text, key);
    return at ? at + strlen(key) : nullptr;
}

int kesp_option_bool(const char* name, int def)
{
    const char* v = option_find(name);
    if (!v) return def;
    if (!strncmp(v, "yes]", 4) || !strncmp(v, "on]", 3)) return 1;
    if (!strncmp(v, "no]", 3) || !strncmp(v, "off]", 4)) return 0;
    kesp_log("unrecognized setting for %s\n", name);
    return def;
}

int kesp_option_int(const char* name, int def)
{
    const char* v = option_find(name);
    if (!v) return def;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    // strtol also skips leading white space, which an option value never has.
    if (end == v || isspace((unsigned char)*v)) {
        kesp_log("unrecognized setting for %s\n", name);
        return def;
    }
    if (n > 2147483647L) n = 2147483647L;
    if (n < -2147483647L - 1) n = -2147483647L - 1;
    return (int)n;
}

void kesp_message_box_set_echo_only(int on) { box_echo_only = on; }
const char* kesp_message_box_last() { return box_last; }

int kesp_message_box(const char* title, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    vsnprintf(box_last, sizeof box_last, format, ap);
    va_end(ap);
    fprintf(stderr, "%s: %s", title, box_last);
    size_t n = strlen(box_last);
    if (n == 0 || box_last[n - 1] != '\n') fputc('\n', stderr);
    fflush(stderr);
    // A modal box under a virtual display waits for a click that never comes, so
    // only a real display gets one.
    const char* display = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (!box_echo_only && !getenv("SK_NO_MESSAGE_BOX") && ((display && *display) || (wayland && *wayland)))
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, box_last, nullptr);
    return 1;
}

void kesp_array_init(KespArray* a, int element_size)
{
    a->size = element_size;
    a->count = 0;
    a->capacity = 16;
    a->items = calloc(16, (size_t)element_size);
    if (!a->items) a->capacity = 0;
}

KespArray* kesp_array_create(int element_size)
{
    KespArray* a = (KespArray*)malloc(sizeof(KespArray));
    if (!a) return nullptr;
    kesp_array_init(a, element_size);
    return a;
}

int kesp_array_append(KespArray* a, const void* element)
{
    if (a->count >= a->capacity) {
        int cap = a->capacity ? a->capacity * 2 : 16;
        void* p = realloc(a->items, (size_t)cap * (size_t)a->size);
        if (!p) return 0;
        a->items = p;
        a->capacity = cap;
    }
    char* dst = (char*)a->items + (size_t)a->count * (size_t)a->size;
    if (element)
        memcpy(dst, element, (size_t)a->size);
    else
        memset(dst, 0, (size_t)a->size);
    a->count++;
    return 1;
}

void* kesp_array_at(KespArray* a, int i)
{
    if (!a || i < 0 || i >= a->count) return nullptr;
    return (char*)a->items + (size_t)i * (size_t)a->size;
}

void kesp_array_free(KespArray* a)
{
    if (!a) return;
    free(a->items);
    a->items = nullptr;
    a->count = a->capacity = 0;
}

// Re-entrant for their owner, like the system mutexes the library was designed on.
struct KespMutex {
    std::recursive_mutex m;
};

KespMutex* kesp_mutex_create() { return new KespMutex; }
void kesp_mutex_destroy(KespMutex* m) { delete m; }
int kesp_mutex_lock(KespMutex* m)
{
    m->m.lock();
    return 1;
}
void kesp_mutex_unlock(KespMutex* m) { m->m.unlock(); }
