// Demo files: recording races and playing them back.
#pragma once

extern int demo_accurate_skip;

// Opens a demo for playback; its track folder goes to track_out.  1 on success.
int demo_play_open(const char* path, char* track_out, int track_size);
void demo_play_close();
// Whether a playback demo is open.
int demo_playing();
// The riders of the playback demo's header (interned names, null for none).
struct DemoRider {
    const char* bike;
    const char* body;
    const char* bike_texture;
    const char* wheel;
    const char* head;
    char number[4];
};
enum { DEMO_RIDERS_MAX = 40 };
extern DemoRider demo_header_riders[DEMO_RIDERS_MAX];
extern int demo_riders;
// Applies the playback demo's frames of one tick to the replayed riders.
void demo_play_tick();
// Opens the recording (for the riders of the current slots) and writes a tick's frames.
void demo_record_open();
void demo_write_frame();
void demo_record_close();
void demo_skip(int ticks);
