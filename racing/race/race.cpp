// Race start and race tick.  (Not built yet: the race start only loads the
// track, reports the texture memory and drops the textures and models the new
// track did not ask for.)
#include "racing/race/race.h"

#include <cstdio>
#include <cstring>

#include "base/image/texture.h"
#include "base/model/model.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "track/objects/track_load.h"

RiderSlot rider_slots[RACE_SLOTS];
RaceRoster race_roster;
RaceState race_state;
dWorldID physics_world = nullptr;
dJointGroupID contact_group = nullptr;

int race_start(RaceRoster*, int, int, int, int, int)
{
    // The track: the one selected in the Track setting.
    const char* want = "";
    if (setting_track.index >= 0 && setting_track.index < track_count) want = track_list[setting_track.index].folder;
    if (!track_loaded() || strcmp(track_current_name, want) != 0) {
        track_free();
        tex_generation++;
        model_generation++;
        tex_memory_used = 0;
        snprintf(track_current_name, sizeof track_current_name, "%s", want);
        if (!track_load()) return 0;
    }
    console_printf("%d MB texture memory used\n", (int)(tex_memory_used >> 20));
    tex_purge_unused();
    model_purge_unused();
    return 1;
}

void race_step() {}
void race_time_trial_restart() {}
