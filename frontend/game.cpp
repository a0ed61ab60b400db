// Start-up, the frame loop with its fixed ticks, and shutdown.
#include "frontend/game.h"

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "base/gl/glcaps.h"
#include "base/image/texture.h"
#include "base/model/model.h"
#include "base/util/console.h"
#include "base/util/util.h"
#include "editor/editor.h"
#include "frontend/bindings.h"
#include "frontend/camera.h"
#include "frontend/capture.h"
#include "frontend/cmdline.h"
#include "frontend/config.h"
#include "frontend/net/net.h"
#include "frontend/scene.h"
#include "frontend/sound/engine_sound.h"
#include "frontend/ui/hud.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/menu_screens.h"
#include "frontend/ui/settings_items.h"
#include "frontend/ui/widgets.h"
#include "platform/kesp_audio.h"
#include "platform/kesp_input.h"
#include "platform/kesp_log.h"
#include "platform/kesp_window.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "racing/bike/bike_drivetrain.h"
#include "racing/collide/collide.h"
#include "racing/demo/demo.h"
#include "racing/race/race.h"
#include "racing/race/series.h"
#include "racing/robot/lines.h"
#include "track/objects/track_load.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_lod.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>

// Brings the game up, runs it and takes it down again. game_main loads the settings, opens window
// and sound, creates the physics world and enters frame_loop. Each pass there draws first, then
// measures the time gone by and hands it to frame_advance, which calls run_tick once for each
// 1/128 second owed; input, network and racing happen only inside those ticks. View mode, menu
// screen, pause flag and rider slots are globals shared by drawing and ticks. Once the window is
// open, every return from game_main passes through shutdown_game.
const double dt = 1.0 / 128.0;

GameOptions game_options;
int view_mode = VIEW_RIDER;
int viewed_slot = 0;
int menu_screen = -1;
int menu_changed = 0;
int quit_requested = 0;
int paused = 0;
int show_pause_text = 1;
int show_hud = 1;
int glfinish = 0;
int warp = 0;
float lock_fps = 0;
// Bucket k counts frames that took less than dt * 2^k, and bucket 7 takes all longer ones. A frame
// of 0.02 s is not below 0.0078 or 0.0156 but is below 0.03125, so it lands in bucket 2.
int frame_time_histogram[8];
double frame_time_min = 1.0, frame_time_max = 0.0;

int game_shaders_supported = 0, game_fbo_supported = 0;
KespWindow* game_window = nullptr;
KespAudioDevice* game_audio = nullptr;
int window_width = 0, window_height = 0;

TrackEntry* track_list = nullptr;
int track_count = 0;
DemoEntry* demo_list = nullptr;
int demo_count = 0;

int video_mode_count = 0;
const int (*video_mode_sizes)[2] = nullptr;
// The choice the window was last opened or switched with, as against the setting, which can differ
// until game_apply_video_mode runs.
static int video_mode_opened = 0;

static VFile* audio_capture = nullptr;
static KespAxis* cursor_axis_x = nullptr;
static KespAxis* cursor_axis_y = nullptr;
static int cursor_last_x = 0, cursor_last_y = 0;

// SIGINT and SIGTERM end the game like the window's close button does.
static volatile sig_atomic_t signal_quit = 0;
// Only a flag is set, since little else is allowed in a signal handler; the frame loop and the
// start-up wait look at it.
static void on_signal(int) { signal_quit = 1; }

static double wall_now() { return kesp_time_seconds(); }
static void wall_sleep(double seconds)
{
    // Written as a negation so that a NaN is turned away too, as well as zero and negative waits.
    if (!(seconds > 0)) return;
    // A tiny --lock-fps asks for waits beyond what an int of microseconds holds.
    if (seconds > 2e9) seconds = 2e9;
    // Whole seconds and microseconds go separately: 1.25 becomes 1 and 250000.
    int s = (int)seconds;
    kesp_delay(s, (int)((seconds - s) * 1e6));
}

static double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---------------------------------------------------------------- step time

double frame_step_time(FrameClock* c)
{
    // Only the first pass is counted in the histogram, so it shows the time the frame itself took,
    // without the sleeps below. last_time stays put during the loop, so each pass measures from
    // the same start; frame_advance moves it on.
    int first = 1;
    for (;;) {
        double now = c->now();
        double elapsed = now - c->last_time;
        if (first) {
            int k = 0;
            while (k < 7 && !(elapsed < dt * (double)(1 << k))) k++;
            frame_time_histogram[k]++;
            first = 0;
        }
        c->reading = now;
        if (!c->online && lock_fps > 0) {
            // A locked rate returns the same step even when the frame took longer, so game time
            // slows down instead of skipping. At 25 frames a second each frame is 0.04 s of game
            // time, about five ticks.
            double want = 1.0 / lock_fps;
            if (elapsed < want) {
                c->sleep(want - elapsed);
                c->reading = c->now();
            }
            return want;
        }
        // Warp neither waits nor looks at the real time: every frame owes 100 ticks. Online play
        // ignores both this and the lock, because the server sets the pace.
        if (!c->online && warp) return 100 * dt;
        // At least one tick and at most 0.125 s, which is 16 ticks, is handed out. After a long
        // stall the game loses the rest instead of running a burst of ticks that would stall it
        // again.
        if (elapsed >= dt) return elapsed < 0.125 ? elapsed : 0.125;
        // The loop measures again after the sleep, so waking early cannot yield a step shorter
        // than a tick.
        c->sleep(dt - elapsed);
    }
}

double frame_online_stretch(double step, int server_tick, int local_tick, int gate_drop_tick)
{
    // Seconds by which the local race trails the tick before the server's. With server tick 228
    // and local tick 99 the lag is 128 ticks, or one second.
    double lag = (server_tick - local_tick - 1) * dt;
    // Before the gate drops, catching up may be rough: a lag of one second or more runs the game
    // at four times its speed.
    if (lag >= 0 && local_tick < gate_drop_tick) return step * (1 + 3 * clampd(lag, 0, 1));
    // Once racing, the speed-up stays slight: it grows to 1.125 times at a lag of 1/8 s and goes
    // no further.
    if (lag >= 0) return step * (1 + clampd(8 * lag, 0, 1) / 8);
    // Running ahead slows the game instead, down to half speed at one second ahead; half a second
    // ahead gives 0.75.
    return step * (0.5 + 0.5 * clampd(lag + 1, 0, 1));
}

int frame_advance(FrameClock* c, double step, double now, void (*tick)(FrameClock*, double))
{
    c->last_time = now;
    c->target += step;
    int n = 0;
    // Ticks run until their clock reaches or passes the target, and the excess counts against the
    // next frame. From zero, steps of 0.02 s give 3, 3 and then 2 ticks. A quit seen in one tick
    // drops those still owed.
    while (c->tick_clock < c->target && !quit_requested) {
        // Moved on before the call, because run_tick works out its own time from the distance
        // between the two clocks.
        c->tick_clock += dt;
        tick(c, now);
        n++;
    }
    return n;
}

// ---------------------------------------------------------------- view modes

int view_mode_next(int mode, int editor_on)
{
    // The editor is part of the cycle only when it is on. A mode outside the cycle, such as the
    // one without a track, is returned unchanged.
    switch (mode) {
    case VIEW_RIDER: return editor_on ? VIEW_EDITOR : VIEW_CHASE;
    case VIEW_EDITOR: return VIEW_CHASE;
    case VIEW_CHASE: return VIEW_FREE;
    case VIEW_FREE: return VIEW_RIDER;
    default: return mode;
    }
}

int view_mode_choose(int mode, int have_bike, int own, int loaded)
{
    // The tests run from weakest to strongest, and a later one overrules an earlier one. A local
    // rider in the free view is put back on the bike, but without a bike the view becomes free
    // again, and without a track nothing else counts.
    if (loaded && mode == VIEW_NO_TRACK) mode = VIEW_RIDER;
    if (own && mode != VIEW_EDITOR && mode != VIEW_RIDER && mode != VIEW_CHASE) mode = VIEW_RIDER;
    if (!have_bike) mode = VIEW_FREE;
    if (!loaded) mode = VIEW_NO_TRACK;
    return mode;
}

void view_leave_editor()
{
    // The ground may have been reshaped under the bikes, so pending terrain work is finished
    // before they are tested against it.
    terrain_finish_update(terrain_current);
    for (int i = 0; i < RACE_SLOTS; i++) {
        Bike* b = rider_slots[i].bike;
        if (!b) continue;
        // Each bike is tested from 0.125 above its place and lowered by the same amount
        // afterwards. One that is clear at once ends where it began; one that needs a single push
        // ends 0.25 higher.
        bike_translate(b, 0, 0.125, 0);
        // Bounded: a bike buried under a mountain would otherwise rise for ever.
        for (int tries = 0; tries < 100000 && collide_bike_terrain(b) > 0; tries++) {
            bike_translate(b, 0, 0.25, 0);
            if (contact_group) dJointGroupEmpty(contact_group);
        }
        bike_translate(b, 0, -0.125, 0);
    }
    if (contact_group) dJointGroupEmpty(contact_group);
}

// ---------------------------------------------------------------- start-up lists

void video_modes_build()
{
    // The list ends with an entry of width zero, so an empty list is valid and leaves just the two
    // fixed choices.
    const KespDisplayMode* modes = kesp_display_modes();
    int n = 0;
    while (modes[n].width) n++;
    // Only modes with the colour depth of the first one are offered, so a size is not repeated for
    // each depth.
    int depth = n ? modes[0].bits : 0;
    int count = 2;
    for (int i = 0; i < n; i++)
        if (modes[i].bits == depth) count++;
    // Texts and sizes in one allocation kept for the program's life.
    size_t bytes = sizeof(const char*) * count + sizeof(int[2]) * count + 24 * (size_t)count;
    // The block holds the text pointers, then the sizes, then 24 bytes for each string; the
    // pointers lead because they need the strictest alignment. Zeroed memory also leaves the first
    // two sizes at 0 by 0, which is what Default Fullscreen passes to the window calls.
    char* block = (char*)xcalloc(1, bytes);
    const char** texts = (const char**)block;
    int(*sizes)[2] = (int(*)[2])(block + sizeof(const char*) * count);
    char* strings = block + sizeof(const char*) * count + sizeof(int[2]) * count;
    texts[0] = "Default Fullscreen";
    texts[1] = "Windowed";
    int k = 2;
    for (int i = 0; i < n; i++) {
        if (modes[i].bits != depth) continue;
        snprintf(strings, 24, "%dx%d", modes[i].width, modes[i].height);
        texts[k] = strings;
        sizes[k][0] = modes[i].width;
        sizes[k][1] = modes[i].height;
        strings += 24;
        k++;
    }
    setting_video_mode.choices = texts;
    setting_video_mode.count = count;
    if (setting_video_mode.index >= count) setting_video_mode.index = 0;
    video_mode_count = count;
    video_mode_sizes = sizes;
}

static const char* track_long_name(const char* folder)
{
    char path[1100];
    snprintf(path, sizeof path, "@%.1000s/desc", folder);
    // The name is the first line of the description, cut at 255 characters. Without that file the
    // folder name serves. The result is interned because the local buffer ends with the call.
    VFile* f = vfile_fopen(path, "r");
    if (!f) return folder;
    char name[256];
    int n = 0, ch;
    while (n < (int)sizeof name - 1 && (ch = vfile_getc(f)) >= 0 && ch != '\r' && ch != '\n' && ch != 0)
        name[n++] = (char)ch;
    name[n] = 0;
    vfile_fclose(f);
    return str_intern(name);
}

static int build_track_list()
{
    const char* const* names = fs_index_names();
    int n = 0;
    for (int i = 0; names && names[i]; i++) n++;
    // One entry for each indexed name is the upper bound, so the table never has to grow; the
    // extra one keeps the request above zero bytes when there are no names.
    track_list = (TrackEntry*)xcalloc((size_t)n + 1, sizeof(TrackEntry));
    track_count = 0;
    for (int i = 0; names && names[i]; i++) {
        const char* name = names[i];
        if (!str_ends_with(name, "/terrain.hf") && !str_ends_with(name, "/terrain.hf.gz")) continue;
        // The suffix just matched contains a slash, so the search cannot fail.
        // "desert/terrain.hf.gz" gives the folder "desert".
        const char* slash = strrchr(name, '/');
        char folder[1024];
        snprintf(folder, sizeof folder, "%.*s", (int)(slash - name), name);
        // terrain.hf and terrain.hf.gz in one folder are one track.
        int seen = 0;
        for (int j = 0; j < track_count; j++)
            if (strcmp(track_list[j].folder, folder) == 0) seen = 1;
        if (seen) continue;
        track_list[track_count].folder = str_intern(folder);
        track_list[track_count].name = track_long_name(track_list[track_count].folder);
        track_count++;
    }
    // Sorted by shown name without regard to case. This must come before the menu texts are made,
    // because setting_track.index is used for both arrays.
    for (int i = 0; i < track_count; i++)
        for (int j = i + 1; j < track_count; j++)
            if (strcasecmp(track_list[j].name, track_list[i].name) < 0) {
                TrackEntry t = track_list[i];
                track_list[i] = track_list[j];
                track_list[j] = t;
            }
    if (game_options.debug)
        for (int i = 0; i < track_count; i++) kesp_log("%s -> %s\n", track_list[i].folder, track_list[i].name);
    // Without a track there is nothing to choose or ride; game_main ends the start-up on this 0.
    if (track_count == 0) return 0;
    const char** texts = (const char**)xcalloc((size_t)track_count, sizeof(const char*));
    for (int i = 0; i < track_count; i++) texts[i] = track_list[i].name;
    setting_track.choices = texts;
    setting_track.count = track_count;
    if (setting_track.index >= track_count) setting_track.index = 0;
    return 1;
}

static void build_demo_list()
{
    const char* const* names = fs_index_names();
    int n = 0;
    for (int i = 0; names && names[i]; i++) n++;
    demo_list = (DemoEntry*)xcalloc((size_t)n + 1, sizeof(DemoEntry));
    demo_count = 0;
    for (int i = 0; names && names[i]; i++) {
        const char* name = names[i];
        if (strncmp(name, "demos/", 6) != 0 || !str_ends_with(name, ".skdemo")) continue;
        // The short name drops folders and the ending: "demos/old/run.1.skdemo" becomes "run.1".
        // Prefix and suffix were checked above, so both the slash and the dot exist.
        const char* base = strrchr(name, '/') + 1;
        const char* dot = strrchr(base, '.');
        char short_name[1024];
        snprintf(short_name, sizeof short_name, "%.*s", (int)(dot - base), base);
        demo_list[demo_count].path = str_intern(name);
        demo_list[demo_count].short_name = str_intern(short_name);
        if (game_options.debug) kesp_log("%s -> %s\n", demo_list[demo_count].path, demo_list[demo_count].short_name);
        demo_count++;
    }
    menu_fill_demo_rows(0);
}

void derive_options_from_settings()
{
    game_options.xres = game_options.xres ? game_options.xres : 640;
    game_options.yres = game_options.yres ? game_options.yres : 480;
    game_options.line_learning = 1;
    // Inverse to the setting: doubling the ground detail halves this figure, so 50 gives 0.0025.
    game_options.detail = (float)(0.125 / setting_ground_geometric_detail.value);
    // Counts levels left out, not kept: 10 texture levels give 0, 7 give 3.
    game_options.ground_texture_reduction = (int)clampd(10 - setting_ground_texture_levels.value, 0, 10);
    game_options.ground_texture_dim = 32 << setting_ground_texture_resolution.index;
    // Model detail 100 gives a scale of 0 and 50 gives 1. Below that the cube makes it climb
    // steeply, up to 8 at detail 0; at exactly 1 both rules agree, so there is no jump.
    double s = clampd(100 - setting_model_geometric_detail.value, 0, 100) * 0.02;
    if (s > 1) s = s * s * s;
    game_options.lod_scale = (float)s;
    // The bias is 50 at detail 10 or less, 25 at 20, and 0 from 30 upward.
    game_options.lod_bias = (float)(50 - 50 * clampd((setting_model_geometric_detail.value - 10) * 0.05, 0, 1));
    game_options.model_texture_reduction = (int)clampd(10 - setting_model_texture_detail.value, 0, 10);
    game_options.roost_frequency = (int)setting_roost_density.value;
}

static void select_start_track()
{
    // Compared with folder names, not with the long names shown in the menu. If nothing matches,
    // the setting keeps its earlier choice.
    const char* want = command_line.track ? command_line.track : "rabbithill";
    for (int i = 0; i < track_count; i++)
        if (strcmp(track_list[i].folder, want) == 0) setting_track.index = i;
}

// ---------------------------------------------------------------- the loop

static int own_view()
{
    return viewed_slot >= 0 && viewed_slot < RACE_SLOTS && rider_slots[viewed_slot].kind == SLOT_LOCAL;
}

static Bike* viewed_bike()
{
    return (viewed_slot >= 0 && viewed_slot < RACE_SLOTS) ? rider_slots[viewed_slot].bike : nullptr;
}

static void draw_centered_hud_text(const char* text, float down)
{
    ui_begin_hud(30);
    // The screen is 30 units high here, so the width follows from the window's shape: 1280 by 720
    // gives about 53. A height of zero would divide by zero, and 40 is the width of a 4:3 screen.
    float width = window_height > 0 ? (float)window_width * 30.0f / (float)window_height : 40.0f;
    glPushMatrix();
    glTranslatef(0, -down, 0);
    font_draw_centered_shadowed(1, 1, 1, 1, 0, width, text);
    glPopMatrix();
    ui_end();
}

// Completed laps of the race leader: none until the first lap's gates are
// passed, and none on a track without timing gates.
static int leader_laps()
{
    if (race_state.order_count == 0) return 0;
    int gates = race_state.order[0].gates;
    if (timing_gate_count <= 0 || gates < first_lap_count) return 0;
    // A track whose normal lap is empty has the one lap.
    return normal_lap_count > 0 ? (gates - first_lap_count) / normal_lap_count + 1 : 1;
}

int warp_next_race()
{
    if (!track_loaded() || leader_laps() < race_state.final_lap_target) return 0;
    RaceRoster rotated;
    // Every entry moves up one slot and the last wraps round to slot 0, so start positions rotate
    // from race to race. A separate copy is filled because shifting in place would overwrite
    // entries not yet moved.
    for (int i = 0; i < RACE_SLOTS; i++) rotated.code[(i + 1) % RACE_SLOTS] = race_roster.code[i];
    race_roster = rotated;
    // Minutes become ticks: 5 minutes are 5 * 60 * 128 = 38400.
    race_start(&race_roster, 0, setting_record_demo.index, (int)(setting_minutes.value * 60 / dt),
               (int)setting_laps.value, setting_robot_skill.index);
    return 1;
}

void game_apply_video_mode()
{
    int i = setting_video_mode.index;
    if (!game_window || i < 0 || i >= video_mode_count) return;
    // Entry 1 is Windowed, whose size comes from the options because its entry in the size table
    // is zero.
    if (i == 1)
        kesp_window_set_mode(game_window, game_options.xres, game_options.yres, 0);
    else
        kesp_window_set_mode(game_window, video_mode_sizes[i][0], video_mode_sizes[i][1], KESP_WINDOW_FULLSCREEN);
    video_mode_opened = i;
}

// The current window size, also handed to the 2D helpers below us.
static void window_size_set(int w, int h)
{
    window_width = view_options.window_width = w;
    window_height = view_options.window_height = h;
}

static void draw_frame(KespFrame* frame)
{
    int w = frame->width, h = frame->height;
    window_size_set(w, h);
    // A size the player dragged the window to is kept for the next switch back to windowed mode.
    // Fullscreen sizes must not overwrite it.
    if (video_mode_opened == 1) {
        game_options.xres = w;
        game_options.yres = h;
    }
    view_set_projection(w, h);
    Bike* bike = viewed_bike();
    switch (view_mode) {
    case VIEW_RIDER:
        if (bike)
            world_draw_from_body(bike_get_rider_body(bike), viewed_slot);
        else
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (show_hud) hud_draw_race(viewed_slot);
        break;
    case VIEW_CHASE:
        camera_chase_or_orbit(viewed_slot);
        if (show_hud) hud_draw_race(viewed_slot);
        break;
    case VIEW_FREE:
        camera_free();
        break;
    case VIEW_EDITOR: editor_render(); break;
    default: loading_screen_draw(""); break;
    }
    if (show_hud) hud_draw_results_stats(viewed_slot);
    // The video is taken here so that it contains the HUD but neither the notices nor the menu
    // drawn below. A screenshot is taken after them and shows everything.
    if (!paused && view_mode != VIEW_NO_TRACK && record_video) capture_video_frame();
    if (paused && show_pause_text) draw_centered_hud_text("Paused", 1);
    if (own_view() && net_socket != -1 && net_race_slot == RACE_SLOTS)
        draw_centered_hud_text("Warmup mode - collisions disabled", 28);
    menu_draw_screen();
    // The key came in after the last swap: this frame, not the undefined back
    // buffer of that one, is the picture.
    if (screenshot_requested) {
        screenshot_requested = 0;
        screenshot_save();
    }
    if (glfinish) glFinish();
}

// The viewed bike once a second for --debug: where it is, how fast, and the
// drivetrain and crash state.
static void log_viewed_bike()
{
    Bike* b = viewed_bike();
    if (!b) return;
    dBodyID frame = bike_get_frame_body(b);
    const dReal* p = dBodyGetPosition(frame);
    const dReal* v = dBodyGetLinearVel(frame);
    // The world is measured in feet, and 22 feet a second are 15 miles an hour; 88 come out as 60.
    double mph = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * 15.0 / 22.0;
    kesp_log("bike %d tick %d [%.2f %.2f %.2f] %.1f mph %.0f rpm gear %d crash %d\n", viewed_slot, race_state.tick,
             p[0], p[1], p[2], mph, bike_engine_rpm(b), bike_get_gear(b) + 1, b->crash_timer);
}

static void run_tick(FrameClock* c, double now)
{
    // The real moment this tick stands for. If the target is 0.0122 s ahead of the tick clock, the
    // tick lies 0.0122 s before now. The last tick of a frame reaches or passes now and so takes
    // all waiting events.
    double tick_time = now - (c->target - c->tick_clock);
    memset(&rider_controls, 0, sizeof rider_controls);
    int code = 0, pressed = 0;
    // A tick behind the clock takes only the events stamped up to its own time.
    int due_only = tick_time < now;
    int ts = due_only ? (int)tick_time : 0;
    int tu = due_only ? (int)((tick_time - ts) * 1e6) : 0;
    while (due_only ? kesp_event_get_until(game_window, &code, &pressed, ts, tu)
                    : kesp_event_get(game_window, &code, &pressed)) {
        if (code == KESP_EVENT_CLOSE && pressed) quit_requested = 1;
        input_handle_event(code, pressed);
    }
    input_finish_tick();
    int online = net_socket != -1;
    int own = own_view();
    // Offline, a menu over the player's own ride stops the world. The events had to be handled
    // first, or the menu could never be closed. Watching another rider, or being online, lets the
    // race run on behind it.
    if (menu_screen >= 0 && own && !online) return;
    if (view_mode == VIEW_EDITOR) {
        editor_step();
        // Editing offline holds the race; online it must go on, and a pause is lifted for the same
        // reason.
        if (!online) return;
        paused = 0;
    } else {
        if (menu_screen < 0 && track_loaded()) {
            // The controls steer the bike only when the viewed rider is the local one; otherwise
            // they move the camera.
            if (own)
                rider_controls_apply(viewed_bike());
            else if (view_mode == VIEW_CHASE || view_mode == VIEW_FREE)
                camera_take_controls(view_mode);
        }
        if (online) paused = 0;
    }
    net_update();
    if (!track_loaded()) view_mode = VIEW_NO_TRACK;
    // The socket is read afresh because net_update ran since the earlier look. While connected,
    // racing waits until a server tick other than zero is known.
    if (!paused && view_mode != VIEW_NO_TRACK && !(net_socket != -1 && net_server_tick == 0)) {
        race_step();
        if (game_options.debug && race_state.tick % 128 == 0) log_viewed_bike();
        // Taken once for each race tick, so the recording follows game time and not the speed of
        // the machine.
        if (audio_capture) capture_audio_tick(audio_capture);
    }
}

static void read_cursor()
{
    int x = cursor_axis_x ? kesp_axis_read(cursor_axis_x) : cursor_last_x;
    int y = cursor_axis_y ? kesp_axis_read(cursor_axis_y) : cursor_last_y;
    int moved = x != cursor_last_x || y != cursor_last_y;
    cursor_last_x = x;
    cursor_last_y = y;
    ui_mouse_x = x;
    ui_mouse_y = y;
    if (menu_screen < 0) return;
    // With no button held the menu follows the pointer every frame. While one is held, only real
    // movement is passed on, as a drag.
    if (!mouse_button_held)
        menu_track_mouse();
    else if (moved)
        menu_handle_key(UI_CODE_DRAG);
}

void game_loading_message(const char* message)
{
    // Without a window, or with no frame to be had, the message is simply dropped. Otherwise a
    // complete frame is drawn here, outside the frame loop.
    if (!game_window) return;
    KespFrame* frame = kesp_frame_begin(game_window);
    if (!frame) return;
    view_set_projection((float)frame->width, (float)frame->height);
    loading_screen_draw(message);
    kesp_frame_end(game_window);
}

static void frame_loop()
{
    FrameClock clock{};
    clock.now = wall_now;
    clock.sleep = wall_sleep;
    // Without this the first step would count from the clock's own zero and be far too long.
    clock.last_time = wall_now();
    while (!quit_requested) {
        if (signal_quit) break;
        int loaded = track_loaded();
        // Chosen again each frame, because a tick may have removed the viewed bike or the track
        // since the last one.
        view_mode = view_mode_choose(view_mode, viewed_bike() != nullptr, own_view(), loaded);
        KespFrame* frame = kesp_frame_begin(game_window);
        if (frame) {
            draw_frame(frame);
            if (!kesp_frame_end(game_window)) break;
        }
        if (game_audio) {
            float f = 1;
            // Silent while paused, in the editor or in a menu over the player's own ride; a
            // quarter as loud behind a menu when watching someone else. A volume setting of 8 then
            // gives 0.8 * 0.25 = 0.2.
            if (paused || view_mode == VIEW_EDITOR) f = 0;
            else if (menu_screen >= 0) f = own_view() ? 0 : 0.25f;
            float volume = (float)(setting_volume.value * 0.1 * f);
            for (int i = 0; i < RACE_SLOTS; i++)
                if (rider_slots[i].bike && engine_sounds[i].voice)
                    engine_sound_update(rider_slots[i].bike, &engine_sounds[i], volume);
            kesp_audio_update(game_audio);
        }
        clock.online = net_socket != -1;
        double step = frame_step_time(&clock);
        if (step < frame_time_min) frame_time_min = step;
        if (step > frame_time_max) frame_time_max = step;
        if (clock.online) step = frame_online_stretch(step, net_server_tick, race_state.tick, race_state.gate_drop_tick);
        // This reading becomes the next frame's starting point, so the time spent in the ticks
        // below is part of the next step.
        double now = clock.reading;
        game_clock += step;
        // Read before the ticks, so that a click handled in one of them meets the current pointer
        // position.
        read_cursor();
        menu_changed = 0;
        frame_advance(&clock, step, now, run_tick);
        if (warp) warp_next_race();
        if (track_loaded()) terrain_idle_update(terrain_current);
        message_log_expire(game_clock);
    }
}

// The physics library's notes (a degenerate contact set, say) go to the log
// with everything else, not to a terminal the player does not see.
static void log_physics_message(int number, const char* format, va_list ap)
{
    char text[512];
    vsnprintf(text, sizeof text, format, ap);
    kesp_log("physics message %d: %s\n", number, text);
}

// ---------------------------------------------------------------- shutdown

static int ode_ready = 0;

static void shutdown_game()
{
    // The server, the series and the learned lines are dealt with first, while bikes and track
    // still exist.
    if (net_socket != -1) net_leave_server();
    series_record_event();
    if (lines_skill >= 0) lines_save(lines_file_name(lines_skill));
    // Contact joints refer to bodies, so they go before the bikes, and the bikes before the world.
    // The pointers are tested because a failed start gets here before physics exists.
    if (contact_group) {
        dJointGroupDestroy(contact_group);
        contact_group = nullptr;
    }
    kesp_log("Deallocating bikes\n");
    for (int i = 0; i < RACE_SLOTS; i++) {
        engine_sound_free(&engine_sounds[i]);
        if (rider_slots[i].bike) bike_destroy(rider_slots[i].bike);
        rider_slots[i].bike = nullptr;
    }
    race_state.order_count = 0;
    kesp_log("Finished deallocating bikes\n");
    demo_play_close();
    demo_record_close();
    track_free();
    if (physics_world) {
        dWorldDestroy(physics_world);
        physics_world = nullptr;
    }
    // The library is closed only if it was initialised, and only after its last world is gone.
    if (ode_ready) {
        dCloseODE();
        ode_ready = 0;
    }
    // Axes, bindings and sound were set up on the window, so they are released before it closes.
    if (cursor_axis_x) kesp_axis_close(cursor_axis_x);
    if (cursor_axis_y) kesp_axis_close(cursor_axis_y);
    cursor_axis_x = cursor_axis_y = nullptr;
    bindings_release();
    if (game_audio) kesp_audio_close(game_audio);
    game_audio = nullptr;
    if (audio_capture) vfile_fclose(audio_capture);
    audio_capture = nullptr;
    if (game_window) kesp_gl_window_close(game_window);
    game_window = nullptr;
    engine_sound_free_tables();
    config_save();
    net_cleanup();
}

// ---------------------------------------------------------------- start-up

static void log_gl_strings()
{
    const char* vendor = (const char*)glGetString(GL_VENDOR);
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    const char* version = (const char*)glGetString(GL_VERSION);
    const char* extensions = (const char*)glGetString(GL_EXTENSIONS);
    kesp_log("GL_VENDOR: %s\n", vendor ? vendor : "");
    kesp_log("GL_RENDERER: %s\n", renderer ? renderer : "");
    kesp_log("GL_VERSION: %s\n", version ? version : "");
    kesp_log("GL_EXTENSIONS: %s\n", extensions ? extensions : "");
}

// Start-up that ends before the window works says why on the terminal as well
// as in the log: the player may never see the window.
static void game_start_failure(const char* reason)
{
    kesp_log("%s", reason);
    fputs(reason, stderr);
}

// Out of memory: sound and window are closed before the message box shows.
static void close_devices_on_exhaustion()
{
    if (game_audio) {
        kesp_audio_close(game_audio);
        game_audio = nullptr;
    }
    if (game_window) {
        kesp_gl_window_close(game_window);
        game_window = nullptr;
    }
}

// The options the engine base reads, handed down once the command line is in.
static void hand_down_options()
{
    // These texture options are copies, so this must run after the command line. The pointers
    // below follow later changes to the settings by themselves.
    tex_options.verbose = game_options.debug > 0;
    tex_options.model_texture_reduction = game_options.model_texture_reduction;
    view_options.field_of_view = &setting_field_of_view.value;
    model_options.lod_bias = &game_options.lod_bias;
    model_options.lod_scale = &game_options.lod_scale;
    model_options.novertexarrays = &game_options.novertexarrays;
    model_options.verbose = &game_options.debug;
}

int game_main(int argc, char** argv)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A video reader that quits must not end the game before its shutdown:
    // the capture sees the failed write instead.
    signal(SIGPIPE, SIG_IGN);

    xmalloc_set_exhaustion_hook(close_devices_on_exhaustion);
    if (!fs_find_game_data()) {
        kesp_message_box("Problem starting Skidmoor", "Can't find game data\n");
        return 0;
    }
    // The server history is cleared by config_load, before it reads the file.
    message_log_clear();
    // The lists of choices are built before config_load, so the saved settings are applied with
    // the lists in place.
    video_modes_build();
    bike_setup_stability(setting_stability.value);
    menu_build_texture_choices(&riding_gear_paths, (const char***)&setting_riding_gear.choices,
                               &setting_riding_gear.count, "rider_body-");
    menu_build_texture_choices(&helmet_paths, (const char***)&setting_helmet.choices, &setting_helmet.count,
                               "rider_head-");
    settings_rebuild_bike_graphics();
    menu_build_texture_choices(&wheel_graphics_paths, (const char***)&setting_wheel_graphics.choices,
                               &setting_wheel_graphics.count, "wheels-");
    config_load();

    // Needs the loaded settings, and comes before the command line so that options given there can
    // override what is derived here.
    derive_options_from_settings();
    int status = cmdline_parse(argc, argv);
    // Zero or more is an exit status and ends the program; a negative value means carry on.
    if (status >= 0) return status;
    // Joining a server starts no local race, so the track is cleared and the start below is
    // skipped.
    if (net_server_address) command_line.track = nullptr;
    hand_down_options();

    if (!build_track_list()) {
        fprintf(stderr, "No tracks found\n");
        return 1;
    }
    build_demo_list();
    series_load_all();
    select_start_track();

    // The window.
    int width, height, flags;
    if (setting_video_mode.index == 1) {
        width = game_options.xres;
        height = game_options.yres;
        flags = command_line.depth;
    } else {
        width = video_mode_sizes ? video_mode_sizes[setting_video_mode.index][0] : 0;
        height = video_mode_sizes ? video_mode_sizes[setting_video_mode.index][1] : 0;
        flags = command_line.depth | KESP_WINDOW_FULLSCREEN;
    }
    game_window = kesp_gl_window_open("Skidmoor", width, height, flags, 0, 16, 0, 0);
    if (!game_window) return 1;
    video_mode_opened = setting_video_mode.index;

    // Sound.
    if (command_line.record_audio) {
        // A file that cannot be opened only means no recording.
        audio_capture = vfile_fopen(command_line.record_audio, "wb");
        game_audio = kesp_audio_open_readback(game_window, CAPTURE_AUDIO_RATE, CAPTURE_AUDIO_FRAMES);
    } else if (!command_line.nosound) {
        game_audio = kesp_audio_open(game_window);
    }

    // Wait until the window can draw.
    KespFrame* frame = nullptr;
    // 162 waits of 1/16 s give the window about ten seconds.
    for (int tries = 0; tries < 162; tries++) {
        frame = kesp_frame_begin(game_window);
        if (frame || signal_quit) break;
        kesp_delay(0, 62500);
    }
    if (!frame) {
        // A quit asked for while waiting is no failure.
        if (!signal_quit) game_start_failure("The window never became ready to draw\n");
        shutdown_game();
        return 0;
    }
    window_size_set(frame->width, frame->height);

    gl_ext_init();
    log_gl_strings();
    // What the driver can do is noted before the settings switch parts of gl_caps off, so the two
    // stay distinguishable.
    game_shaders_supported = gl_caps.shaders;
    game_fbo_supported = gl_caps.framebuffer_objects;
    if (setting_enable_ground_mipmaps.index == 0) gl_caps.auto_mipmap = 0;
    if (setting_use_framebuffer_objects.index == 0) gl_caps.framebuffer_objects = 0;
    if (setting_use_shader_programs.index == 0) {
        gl_caps.shaders = 0;
        gl_caps.shader_objects = 0;
    } else if (gl_caps.shaders) {
        shader_init();
    }
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
    glEnable(GL_CULL_FACE);
    // Pixel rows are packed without gaps. The default of 4 would pad a row of three RGB pixels
    // from 9 bytes to 12.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (game_options.fugly) glShadeModel(GL_FLAT);
    font_init();
    hud_load_textures();
    tex_load("!@title.ppm");
    if (!kesp_frame_end(game_window)) {
        game_start_failure("Can't draw to the window\n");
        shutdown_game();
        return 0;
    }

    cursor_axis_x = kesp_axis_open(game_window, "cursor-x");
    cursor_axis_y = kesp_axis_open(game_window, "cursor-y");
    bindings_resolve(game_window);

    dInitODE2(0);
    dSetMessageHandler(log_physics_message);
    ode_ready = 1;
    physics_world = dWorldCreate();
    // Gravity in feet per second squared, with y pointing up.
    dWorldSetGravity(physics_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);

    int demo_given = 0;
    if (command_line.demo_file) demo_set_playback_path(command_line.demo_file);
    // Opened just to learn which track the demo belongs to, then closed again before the race
    // starts.
    if (command_line.demo_file && demo_play_open()) {
        demo_given = 1;
        command_line.track = demo_track;
        demo_play_close();
    }
    for (int i = 0; i < RACE_SLOTS; i++) {
        rider_slots[i].bike = nullptr;
        rider_slots[i].kind = SLOT_REMOTE;
        race_roster.code[i] = 0;
    }
    race_state.order_count = 0;
    // Until the player picks a race, a robot rides the track behind the menus.
    if (!demo_given) race_roster.code[0] = ROSTER_ROBOT;
    // No time and 1000 laps, so the race behind the menus practically never ends.
    if (command_line.track || demo_given)
        race_start(&race_roster, demo_given, 0, 0, 1000, setting_robot_skill.index);
    // Played once: a later time trial races its own fastest lap, not this demo.
    demo_set_playback_path(nullptr);

    window_size_set(game_options.xres, game_options.yres);
    // A player joining a server goes straight to the view; everyone else begins at menu screen 0.
    menu_screen = net_server_address ? -1 : 0;
    frame_loop();
    shutdown_game();
    return 0;
}
