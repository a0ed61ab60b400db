// Demo files: every race recorded, played back tick by tick with skipping
// forward and back, and the time-trial ghost.
#pragma once

// "--accurate-skip": skipping forward simulates every tick.
extern int demo_accurate_skip;

// Bytes of one rider's frame in a demo of a version: 26 (4), 39 (5), else 0.
int demo_frame_size(int version);

// The file to play next (the playback menu, the command line); null for none,
// when playback takes "fastlap.skdemo" of the track in a time trial and the
// default demo otherwise.  The text is copied.
void demo_set_playback_path(const char* path);
const char* demo_playback_path();
// The name the next closed recording keeps in "demos" (empty: none).  The
// text is copied, cut to the buffer.
enum { DEMO_NAME_MAX = 1024 };
void demo_set_pending_name(const char* name);
const char* demo_pending_name();

// Opens and parses the playback demo: its riders, version and track, and the
// race's drop tick, time limit and laps from its header.  1 on success; a
// demo that does not parse is refused with a line on the console.
int demo_play_open();
void demo_play_close();
int demo_playing();
int demo_recording();
// The track folder the playback demo names (interned; null when none).
extern const char* demo_track;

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
extern int demo_version;

// A texture name from a demo or another rider: only a name of the game data
// ("@", no folders, no way up), else null for the bike's own.
const char* safe_texture(const char* name);

// Applies the playback demo's frames of one tick to the replayed riders.
void demo_play_tick();
// Opens the recording and writes its header for the riders of the current slots.
void demo_record_open();
// Writes the current tick's frames of the recording and flushes it.
void demo_write_frame();
// Closes the recording; a pending name renames it.
void demo_record_close();
// Moves playback by seconds (the Rewind and Skip keys pass -1 and +1).
void demo_skip(double seconds);
