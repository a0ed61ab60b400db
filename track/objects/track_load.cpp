// Track load and free.  (Only the terrain is loaded so far.)
#include "track/objects/track_load.h"

#include <cstdio>

#include "base/image/texture.h"
#include "frontend/game.h"
#include "platform/kesp_log.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"

char track_current_name[TRACK_NAME_MAX];
char track_display_name[TRACK_NAME_MAX];

int track_load()
{
    char folder[TRACK_NAME_MAX + 2];
    snprintf(folder, sizeof folder, "@%s", track_current_name);
    if (game_options.debug) kesp_log("Loading '%s'\n", folder);
    if (!terrain_load(terrain_current, folder)) {
        track_current_name[0] = 0;
        track_display_name[0] = 0;
        return 0;
    }
    if (game_options.debug) kesp_log("%lu bytes texture memory used after hf creation\n", tex_memory_used);
    return 1;
}

int track_loaded() { return track_current_name[0] != 0 && terrain_current->heights != nullptr; }

void track_free()
{
    kesp_log("Deallocating track\n");
    terrain_free(terrain_current);
    kesp_log("Finished deallocating track\n");
}
