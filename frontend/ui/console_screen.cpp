// The console: the message log's last lines with scroll-back, the chat line
// with its history, chat to the race server, and the program's own commands.
#include "frontend/ui/console_screen.h"

#include <GL/gl.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "base/util/console.h"
#include "frontend/bindings.h"
#include "frontend/camera.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/sound/engine_sound.h"
#include "frontend/ui/hud.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"
#include "racing/demo/demo.h"
#include "racing/race/race.h"
#include "track/objects/gates.h"
#include "track/objects/track_load.h"
#include "track/objects/track_save.h"

char chat_history[CHAT_HISTORY_LINES][CHAT_LINE_LENGTH + 1];
int chat_history_count = 1;
int chat_history_cursor = 0;
int console_scrollback = 0;
double last_chat_time = -1e9;

namespace {

// The width of the 4:3 menu area 53 units high, and the chat line's split.
const float CONSOLE_WIDTH = 70.666664f;
const float CHAT_SPLIT = 0.009481132f;
const char* const SCROLL_MARKER = "^    ^    ^    ^    ^";

int is_key(int code, int which) { return ui_keys[which] != 0 && code == ui_keys[which]; }

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The history's count and cursor as the code below may use them, whatever
// was stored into them.
void history_bounds()
{
    chat_history_count = clamp_int(chat_history_count, 1, CHAT_HISTORY_LINES);
    chat_history_cursor = clamp_int(chat_history_cursor, 0, chat_history_count - 1);
}

void copy_line(char* to, const char* from)
{
    size_t n = strnlen(from, CHAT_LINE_LENGTH);
    memcpy(to, from, n);
    memset(to + n, 0, (size_t)(CHAT_LINE_LENGTH + 1) - n);
}

void set_line(const char* text)
{
    ui_text_set(&setting_chat_line, text);
    setting_chat_line.caret = (int)strlen(setting_chat_line.text);
}

// Entry 1 becomes the line, the older ones move down; entry 0 is emptied.
void history_push(const char* line)
{
    history_bounds();
    if (chat_history_count < CHAT_HISTORY_LINES) chat_history_count++;
    for (int i = chat_history_count - 1; i >= 2; i--) memcpy(chat_history[i], chat_history[i - 1], CHAT_LINE_LENGTH + 1);
    copy_line(chat_history[1], line);
    memset(chat_history[0], 0, CHAT_LINE_LENGTH + 1);
    chat_history_cursor = 0;
}

// The text behind a command word of n characters and the one character
// after it; a word that ends the line leaves an empty text, not one past it.
const char* args_after(const char* word, size_t n)
{
    const char* p = word + n;
    return *p ? p + 1 : p;
}

// One "%f" read the way the C library reads it, *p moved past it; a number
// that is not finite (or beyond a float) counts as read but is not taken.
// 0 when nothing could be read (reading stops there).
int read_float(const char** p, float* out)
{
    char* e;
    float v = strtof(*p, &e);
    if (e == *p) return 0;
    *p = e;
    if (std::isfinite(v)) *out = v;
    return 1;
}

// One "%d": digits beyond an int's range are read but not taken.
int read_int(const char** p, int* out)
{
    char* e;
    errno = 0;
    long v = strtol(*p, &e, 10);
    if (e == *p) return 0;
    *p = e;
    if (errno != ERANGE && v >= INT_MIN && v <= INT_MAX) *out = (int)v;
    return 1;
}

// Whether a finite two-number "%f %f" was read.
int read_two_floats(const char* p, float* a, float* b)
{
    float x = NAN, y = NAN;
    if (!read_float(&p, &x) || !read_float(&p, &y)) return 0;
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    *a = x;
    *b = y;
    return 1;
}

Bike* viewed_bike()
{
    if (viewed_slot < 0 || viewed_slot >= RACE_SLOTS) return nullptr;
    return rider_slots[viewed_slot].bike;
}

// Writes "<folder>.trackinfo" into the home folder: put in place only once it
// is complete, so a failed write leaves no half file.
void save_track_info()
{
    if (!track_loaded()) return;
    const char* folder = track_current_name;
    char name[TRACK_NAME_MAX + 16];
    snprintf(name, sizeof name, "%s.trackinfo", folder);
    StagedFile staged;
    VFile* f = staged_open_home(&staged, name);
    if (!f) return;
    int i = track_list_index(folder);
    const char* long_name = i >= 0 && track_list[i].name ? track_list[i].name : folder;
    int ok = 1;
    ok &= vfile_printf(f, "dir=%s\n", folder) >= 0;
    ok &= vfile_printf(f, "longname=%s\n", long_name) >= 0;
    ok &= vfile_printf(f, "firstlap=%d\n", first_lap_count) >= 0;
    ok &= vfile_printf(f, "normallap=%d\n", normal_lap_count) >= 0;
    ok &= vfile_printf(f, "hash=") >= 0;
    for (unsigned char b : track_digest.bytes) ok &= vfile_printf(f, "%02x", b) >= 0;
    ok &= vfile_printf(f, "\n") >= 0;
    if (staged_finish_one(&staged, f, ok)) console_printf("Track info saved to %s.trackinfo\n", folder);
}

void set_pipe(const char* p)
{
    Bike* b = viewed_bike();
    int four_stroke = b->def.class_name && strcmp(b->def.class_name, "250f") == 0;
    float v[3] = {1.75f, 0.3f, -0.75f};
    if (four_stroke) v[0] = 5.0f, v[1] = 0.9182f, v[2] = -0.85f;
    int first = 0, last = 15;
    int read = 1;
    for (int i = 0; i < 3 && read; i++) read = read_float(&p, &v[i]);
    if (read) read = read_int(&p, &first);
    if (read) read_int(&p, &last);
    engine_sound_set_pipe(&engine_sounds[viewed_slot].config, v[0], v[1], v[2], first, last);
    console_print("Pipe updated\n");
}

void name_demo(const char* p)
{
    if (race_state.time_trial || !demo_recording()) {
        console_print("Not currently recording a demo\n");
        return;
    }
    while (*p == ' ' || *p == '\t') p++;
    size_t n = strcspn(p, " \t");
    if (n > (size_t)DEMO_NAME_MAX - 8) {
        console_print("Name too long\n");
        return;
    }
    static const char suffix[] = ".skdemo";
    const size_t sn = sizeof suffix - 1;
    char name[DEMO_NAME_MAX];
    memcpy(name, p, n);
    name[n] = 0;
    if (n < sn || memcmp(name + n - sn, suffix, sn) != 0) memcpy(name + n, suffix, sn + 1);
    demo_set_pending_name(name);
    console_print("Demo name updated\n");
}

void frame_time_report()
{
    char line[256];
    int at = 0;
    for (int k = 0; k < 8; k++) {
        int n = snprintf(line + at, sizeof line - (size_t)at, "%d=%d ", 128 >> k, frame_time_histogram[k]);
        if (n > 0 && at + n < (int)sizeof line) at += n;
        frame_time_histogram[k] = 0;
    }
    snprintf(line + at, sizeof line - (size_t)at, "\n");
    console_print(line);
}

int prefix(const char* word, const char* command) { return strncmp(word, command, strlen(command)) == 0; }

// Runs the command word (and what follows it).  0 when the line is to stay:
// no command matched, or the command needs a bike and there is none.
int run_command(const char* w)
{
    if (strcmp(w, "savetrackinfo") == 0) {
        save_track_info();
    } else if (strcmp(w, "renderstats") == 0) {
        hud_draw_render_stats = 1;
        hud_reset_render_maxima();
    } else if (strcmp(w, "togglespy") == 0) {
        spy = !spy;
        console_print(spy ? "Spy mode ON\n" : "Spy mode OFF\n");
    } else if (prefix(w, "bbopt")) {
        const char* p = args_after(w, 5);
        read_int(&p, &billboard_optimize_lookahead);
        console_printf("Billboard optimization window is now %d\n", billboard_optimize_lookahead);
    } else if (prefix(w, "pipe")) {
        if (!viewed_bike()) return 0;
        set_pipe(args_after(w, 4));
    } else if (prefix(w, "namedemo")) {
        name_demo(w + 8);
    } else if (prefix(w, "camangle")) {
        if (!viewed_bike()) return 0;
        float yaw, pitch;
        if (read_two_floats(args_after(w, 8), &yaw, &pitch)) {
            free_camera.yaw = yaw * (float)(M_PI / 180);
            free_camera.pitch = pitch * (float)(M_PI / 180);
            free_camera.yaw_rate = free_camera.pitch_rate = 0;
            console_print("Camera aimed\n");
        } else {
            console_print("Usage: camangle <yaw> <pitch>\n");
        }
    } else if (prefix(w, "fov")) {
        if (ui_number_set(&setting_field_of_view, args_after(w, 3)))
            console_print("fov set\n");
        else
            console_print("Usage: fov <degrees>\n");
    } else if (prefix(w, "fpshist")) {
        frame_time_report();
    } else {
        return 0;
    }
    return 1;
}

}  // namespace

void console_draw()
{
    glLoadIdentity();
    ui_fill_window(0, 0, 0, 0.75f);

    UiVec2 pen, ppu;
    ui_begin_menu(53, 0.67f, -1, &pen, &ppu);
    // Fifty lines of text are one draw.
    font_batch_begin();
    int back = clamp_int(console_scrollback, 0, CONSOLE_SCROLLBACK_MAX);
    int newest = clamp_int(message_log.write_index, 0, MESSAGE_LOG_LINES - 1);
    for (int i = 0; i < CONSOLE_LINES; i++) {
        if (back > 0 && i == CONSOLE_LINES - 1) {
            font_draw_centered(0.75f, 0.75f, 0.75f, 1, 0, CONSOLE_WIDTH, SCROLL_MARKER);
        } else {
            int k = ((newest + i - back - CONSOLE_LINES) % MESSAGE_LOG_LINES + MESSAGE_LOG_LINES) % MESSAGE_LOG_LINES;
            font_draw_shadowed(0.75f, 0.75f, 0.75f, 1, message_log.lines[k]);
        }
        ui_pen_move(&pen, &ppu, 0, -1);
    }
    ui_pen_move(&pen, &ppu, -0.67f, -3 * ui_margin);
    ui_draw_text_field(&setting_chat_line, menu_selection == 0, &pen, &ppu, CONSOLE_WIDTH, 1, CHAT_SPLIT);
    font_batch_end();
    ui_end();
}

void console_handle_key(int code)
{
    if (is_key(code, UI_KEY_ENTER) || is_key(code, UI_KEY_KEYPAD_ENTER)) {
        console_execute_line();
    } else if (is_key(code, UI_KEY_UP) || is_key(code, UI_KEY_DOWN)) {
        history_bounds();
        copy_line(chat_history[chat_history_cursor], setting_chat_line.text);
        if (is_key(code, UI_KEY_UP))
            chat_history_cursor = clamp_int(chat_history_cursor + 1, 0, chat_history_count - 1);
        else
            chat_history_cursor = clamp_int(chat_history_cursor - 1, 0, chat_history_count - 1);
        set_line(chat_history[chat_history_cursor]);
    } else if (is_key(code, UI_KEY_PAGE_UP)) {
        console_scrollback = clamp_int(clamp_int(console_scrollback, 0, CONSOLE_SCROLLBACK_MAX) + 1, 0, CONSOLE_SCROLLBACK_MAX);
    } else if (is_key(code, UI_KEY_PAGE_DOWN)) {
        console_scrollback = clamp_int(clamp_int(console_scrollback, 0, CONSOLE_SCROLLBACK_MAX) - 1, 0, CONSOLE_SCROLLBACK_MAX);
    } else {
        ui_text_key(&setting_chat_line, code);
    }
}

void console_execute_line()
{
    const char* line = setting_chat_line.text;
    if (line[0] == '/' || line[0] == '\\') {
        if (!run_command(line + 1)) return;
    } else {
        if (!(game_clock > last_chat_time + 2.0)) {
            console_print("No one likes a spammer\n");
            return;
        }
        last_chat_time = game_clock;
        if (net_socket != -1)
            net_queue_chat(line);
        else
            console_print("Not connected to server\n");
    }
    history_push(line);
    ui_text_set(&setting_chat_line, "");
    setting_chat_line.caret = 0;
}
