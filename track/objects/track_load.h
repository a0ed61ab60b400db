// Loading and freeing a whole track folder: the terrain, gates, objects and
// lighting of the current track.  The race start and start-up call it.
#pragma once

enum { TRACK_NAME_MAX = 256 };

// The current track's folder name ("" when none) and the name the menus show.
extern char track_current_name[TRACK_NAME_MAX];
extern char track_display_name[TRACK_NAME_MAX];

// Loads the current track; 0 (names cleared) when its terrain cannot be loaded.
int track_load();
// Whether a track is loaded now.
int track_loaded();
void track_free();
