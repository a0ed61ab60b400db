// The game's entry, start-up, frame loop and shutdown, and the option values
// every subsystem reads.
#pragma once

struct KespWindow;
struct KespAudioDevice;

// The tick length: 1/128 second.
extern const double dt;

struct GameOptions {
    int xres, yres;
    int fugly;
    int novertexarrays;
    int roost_frequency;
    int debug;
    int practice;
    int model_texture_reduction;
    int ground_texture_reduction;
    int ground_texture_dim;
    float erode;
    float detail;
    float lod_scale;
    float lod_bias;
    int line_learning;
};
extern GameOptions game_options;

enum ViewMode { VIEW_RIDER = 0, VIEW_EDITOR = 2, VIEW_CHASE = 3, VIEW_FREE = 4, VIEW_NO_TRACK = 5 };
extern int view_mode;
extern int viewed_slot;
extern int menu_screen;
extern int menu_changed;
extern int quit_requested;
extern int paused;
extern int show_pause_text;
extern int show_hud;
extern int glfinish;
extern int warp;
extern float lock_fps;
extern int frame_time_histogram[8];
extern double frame_time_min, frame_time_max;

// Whether the driver offers shader programs and framebuffer objects, noted at
// start-up before the settings may switch them off; the Graphics screen shows it.
extern int game_shaders_supported, game_fbo_supported;

extern KespWindow* game_window;
extern KespAudioDevice* game_audio;
extern int window_width, window_height;

// What the loop took from the settings and the command line.
struct TrackEntry {
    const char* folder;
    const char* name;
};
extern TrackEntry* track_list;
extern int track_count;
struct DemoEntry {
    const char* path;
    const char* short_name;
};
extern DemoEntry* demo_list;
extern int demo_count;

int game_main(int argc, char** argv);
// The option values the settings give (before the command line has its say).
void derive_options_from_settings();

// Draws the loading screen with message when a frame can be begun on the
// game's window (nothing without a window or while it cannot draw).
void game_loading_message(const char* message);

// The step-time rules of one frame.  The clock and sleep are passed in so the
// rules can be run against a made-up clock.
struct FrameClock {
    double last_time;
    double target;
    double tick_clock;
    int online;
    // The clock reading the last step time was measured at (after any sleep):
    // the frame's "now", from which the next frame's elapsed time counts.
    double reading;
    double (*now)();
    void (*sleep)(double seconds);
};
// Measures and returns the step time of a frame (sleeping as the rules say).
double frame_step_time(FrameClock* c);
// The online stretch of a step time.
double frame_online_stretch(double step, int server_tick, int local_tick, int gate_drop_tick);
// Adds the step to the clock and runs every tick that falls due (tick gets the
// clock, whose tick_clock is already advanced, and the frame's wall time).
// Returns how many ticks ran.
int frame_advance(FrameClock* c, double step, double now, void (*tick)(FrameClock*, double now));
// "--warp": when the race leader has done the final lap, the roster turns by
// one slot and the next race starts.  1 when it did.
int warp_next_race();
// Tab's view-mode cycle.
int view_mode_next(int mode, int editor_on);
// Leaves the editor: lifts the bikes out of the reshaped ground.
void view_leave_editor();
// The view mode a frame draws in (frame loop step 1).
int view_mode_choose(int mode, int have_bike, int own, int track_loaded);
// Builds the 'Video Mode' choices from the display modes.
void video_modes_build();
// "Switch To Selected Mode Now": the 'Video Mode' entry applied to the window
// ("Windowed" at the window size, any other entry fullscreen in its mode).
void game_apply_video_mode();
extern int video_mode_count;
extern const int (*video_mode_sizes)[2];
