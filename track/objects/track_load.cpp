// Track load and free.  (The roost pool, flaggers, map, loading screen and
// track digest are not built yet: the load reads the terrain, the timing gates,
// the object files and the lighting.)
#include "track/objects/track_load.h"

#include <cstdio>

#include "base/files/vfile.h"
#include "base/image/texture.h"
#include "frontend/game.h"
#include "platform/kesp_log.h"
#include "track/objects/gates.h"
#include "track/objects/lighting.h"
#include "track/objects/objects.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"

char track_current_name[TRACK_NAME_MAX];
char track_display_name[TRACK_NAME_MAX];

// The "@" name of a file of the current track's folder.
static void track_file_path(char* out, size_t size, const char* file)
{
    snprintf(out, size, "@%s/%s", track_current_name, file);
}

int track_load()
{
    // Nothing of an earlier track may outlive a failed load: the start gates
    // name statues of the lists made afresh here.
    gates_free();
    lighting_reset();
    objects_create_lists();

    char folder[TRACK_NAME_MAX + 2];
    snprintf(folder, sizeof folder, "@%s", track_current_name);
    if (game_options.debug) kesp_log("Loading '%s'\n", folder);
    if (!terrain_load(terrain_current, folder)) {
        track_current_name[0] = 0;
        track_display_name[0] = 0;
        return 0;
    }
    if (game_options.debug) kesp_log("%lu bytes texture memory used after hf creation\n", tex_memory_used);

    char path[TRACK_NAME_MAX + 32];
    track_file_path(path, sizeof path, "timing_gates");
    gates_file_load(path);

    billboard_file_first = billboards.count;
    statue_file_first = statues.count;

    track_file_path(path, sizeof path, "billboards");
    if (VFile* f = vfile_fopen(path, "rb")) {
        billboard_file_read(f);
        vfile_fclose(f);
    }
    if (game_options.debug) kesp_log("%lu bytes texture memory used after billboard creation\n", tex_memory_used);

    track_file_path(path, sizeof path, "statues");
    if (VFile* f = vfile_fopen(path, "rb")) {
        statue_file_read(f);
        vfile_fclose(f);
    }
    if (game_options.debug) kesp_log("%lu bytes texture memory used after statue creation\n", tex_memory_used);

    track_file_path(path, sizeof path, "lighting");
    lighting_file_load(path);

    statue_grid_rebuild();
    return 1;
}

int track_loaded() { return track_current_name[0] != 0 && terrain_current->heights != nullptr; }

void track_free()
{
    kesp_log("Deallocating track\n");
    gates_free();
    objects_free_lists();
    lighting_free();
    terrain_free(terrain_current);
    kesp_log("Finished deallocating track\n");
}
