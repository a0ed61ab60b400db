// Track load and free.
#include "track/objects/track_load.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/vfile.h"
#include "base/image/texture.h"
#include "base/model/shape.h"
#include "base/util/rmd160.h"
#include "editor/editor.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "platform/kesp_log.h"
#include "track/objects/flaggers.h"
#include "track/objects/gates.h"
#include "track/objects/lighting.h"
#include "track/objects/objects.h"
#include "track/objects/roost.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"

// Loads the track whose folder track_current_name holds into the shared terrain, gates, object
// lists and lighting, and frees it again. The name must be set before track_load runs; a terrain
// that fails to load clears it, which track_loaded then reports as no track. Along the way the
// files that decide a race are hashed into one digest, copied to track_digest only at the end of a
// successful load.
char track_current_name[TRACK_NAME_MAX];
char track_display_name[TRACK_NAME_MAX];
TrackDigest track_digest;
unsigned track_map_texture = 0;

namespace {

// The "@" name of a file of the current track's folder.
void track_file_path(char* out, size_t size, const char* file)
{
    snprintf(out, size, "@%s/%s", track_current_name, file);
}

// Feeds the bytes of the file at name (as the file layer delivers them) to
// the digest; a missing file adds nothing.
void digest_file(Rmd160Ctx* digest, const char* name)
{
    VFile* f = vfile_fopen(name, "rb");
    if (!f) return;
    unsigned char block[1024];
    int got;
    while ((got = vfile_read(f, block, (int)sizeof block)) > 0) rmd160_update(digest, block, got);
    vfile_fclose(f);
}

void digest_track_file(Rmd160Ctx* digest, const char* file)
{
    // The 32 spare bytes cover the "@", the slash and the file name: the longest passed here,
    // timing_gates, has 12 characters.
    char path[TRACK_NAME_MAX + 32];
    track_file_path(path, sizeof path, file);
    digest_file(digest, path);
}

void set_display_name()
{
    // A folder that is not in the list, or has no menu entry at the same index, is shown by its
    // folder name.
    int i = track_list_index(track_current_name);
    const char* name = track_current_name;
    if (i >= 0 && i < setting_track.count && setting_track.choices && setting_track.choices[i])
        name = setting_track.choices[i];
    snprintf(track_display_name, sizeof track_display_name, "%s", name);
}

void log_texture_memory(const char* after)
{
    if (game_options.debug) kesp_log("%lu bytes texture memory used after %s\n", tex_memory_used, after);
}

}  // namespace

int track_list_index(const char* folder)
{
    if (!folder) return -1;
    for (int i = 0; i < track_count; i++)
        if (track_list[i].folder && strcmp(track_list[i].folder, folder) == 0) return i;
    return -1;
}

int track_load()
{
    set_display_name();
    Rmd160Ctx digest;
    rmd160_init(&digest);

    // Nothing of an earlier track may outlive a failed load: the start gates
    // name statues of the lists made afresh here.
    gates_free();
    lighting_reset();
    objects_create_lists();
    flaggers_reset();
    track_map_texture = 0;

    game_loading_message("Loading track...");

    // The order is part of the digest: the same files hashed in another order give another value,
    // which would no longer match the one a server announces.
    static const char* const ground_files[] = {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"};
    for (const char* file : ground_files) digest_track_file(&digest, file);

    char folder[TRACK_NAME_MAX + 2];
    snprintf(folder, sizeof folder, "@%s", track_current_name);
    if (game_options.debug) kesp_log("Loading '%s'\n", folder);
    if (!terrain_load(terrain_current, folder)) {
        // Clearing the names makes track_loaded return 0; track_digest is left as it was.
        track_current_name[0] = 0;
        track_display_name[0] = 0;
        return 0;
    }
    log_texture_memory("hf creation");

    char path[TRACK_NAME_MAX + 32];
    digest_track_file(&digest, "timing_gates");
    track_file_path(path, sizeof path, "timing_gates");
    gates_file_load(path);

    roost_create_billboards();

    track_file_path(path, sizeof path, "flaggers");
    if (VFile* f = vfile_fopen(path, "rb")) {
        flaggers_file_read(f);
        vfile_fclose(f);
    }
    log_texture_memory("flagger creation");

    // Taken after the gates and flaggers have added theirs and before the files are read, so that
    // saving skips those entries: with 2000 roost billboards and 30 for flaggers, the file's
    // billboards start at 2030.
    billboard_file_first = billboards.count;
    statue_file_first = statues.count;

    // Billboards, flaggers, lighting and the map are not hashed, so tracks that differ only in
    // these have equal digests.
    track_file_path(path, sizeof path, "billboards");
    if (VFile* f = vfile_fopen(path, "rb")) {
        billboard_file_read(f);
        vfile_fclose(f);
    }
    log_texture_memory("billboard creation");

    digest_track_file(&digest, "statues");
    track_file_path(path, sizeof path, "statues");
    if (VFile* f = vfile_fopen(path, "rb")) {
        statue_file_read(f);
        vfile_fclose(f);
    }
    log_texture_memory("statue creation");

    track_file_path(path, sizeof path, "lighting");
    lighting_file_load(path);

    track_file_path(path, sizeof path, "map.png");
    track_map_texture = object_loaders.texture(path);

    // Waits until the gates' and the file's statues are all listed, as the cells hold indices into
    // that list.
    statue_grid_rebuild();

    if (editor_enabled) editor_init(game_window, terrain_current);

    // Each shape file once, in the order the statues first use it.
    std::vector<std::string> seen;
    for (int i = 0; i < statues.count; i++) {
        const Statue* s = statue_at(i);
        const char* name = s->shape ? shape_name(s->shape) : nullptr;
        if (!name) continue;
        // Statues sharing a shape file hash it once: shapes a, b, a feed a, then b.
        int known = 0;
        for (const std::string& n : seen) known |= n == name;
        if (known) continue;
        seen.push_back(name);
        digest_file(&digest, name);
    }
    rmd160_final(&digest);
    memcpy(track_digest.bytes, digest.digest, sizeof track_digest.bytes);
    return 1;
}

// A name alone is not enough: it is set before the load that fills in the heights.
int track_loaded() { return track_current_name[0] != 0 && terrain_current->heights != nullptr; }

void track_free()
{
    kesp_log("Deallocating track\n");
    if (editor_enabled) editor_free();
    gates_free();
    objects_free_lists();
    lighting_free();
    flaggers_free();
    track_map_texture = 0;
    terrain_free(terrain_current);
    kesp_log("Finished deallocating track\n");
}
