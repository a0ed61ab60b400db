// Loading and freeing a whole track folder: the terrain, timing gates, roost
// billboards, flaggers, objects, lighting and map of the current track, and
// the digest of the files that decide how a race runs.  The race start,
// start-up and shutdown call it.
#pragma once

enum { TRACK_NAME_MAX = 256 };

// The current track's folder name ("" when none) and the name the menus show.
extern char track_current_name[TRACK_NAME_MAX];
extern char track_display_name[TRACK_NAME_MAX];

// RIPEMD-160 of the track files (the server announces the same of its track).
struct TrackDigest {
    unsigned char bytes[20];
};
extern TrackDigest track_digest;
// The head-up display's map of the track ("map.png"), 0 when it has none.
extern unsigned track_map_texture;

// Index of folder in the track list start-up built, -1 when it is not listed
// exactly (names from demos and servers are taken only when listed).
int track_list_index(const char* folder);

// Loads the current track; 0 (names cleared) when its terrain cannot be loaded.
int track_load();
// Whether a track is loaded now.
int track_loaded();
void track_free();
