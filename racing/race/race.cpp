// Race start and race tick.  (Not built yet: the race start only chooses and
// loads the track, resets the roost, reports the texture memory and drops the
// textures and models the new track did not ask for.)
#include "racing/race/race.h"

#include <cstdio>
#include <cstring>

#include "base/image/texture.h"
#include "base/model/model.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "racing/demo/demo.h"
#include "track/objects/roost.h"
#include "track/objects/track_load.h"

RiderSlot rider_slots[RACE_SLOTS];
RaceRoster race_roster;
RaceState race_state;
dWorldID physics_world = nullptr;
dJointGroupID contact_group = nullptr;

int race_choose_track(int* demo_ok, const char* demo_track, const char* net_track, char* out, int size)
{
    const char* want = nullptr;
    if (*demo_ok) {
        if (track_list_index(demo_track) >= 0) want = demo_track;
        else *demo_ok = 0;
    }
    if (!want && net_track) {
        if (track_list_index(net_track) < 0) return 0;
        want = net_track;
    }
    if (!want) {
        want = "";
        if (setting_track.index >= 0 && setting_track.index < track_count) want = track_list[setting_track.index].folder;
    }
    snprintf(out, (size_t)size, "%s", want);
    return 1;
}

int race_start(RaceRoster*, int play_demo, int, int, int, int)
{
    // The track.  (Demo playback and network races come later: no demo opens
    // here yet and no race is a network race.)
    char demo_track[TRACK_NAME_MAX] = "";
    int demo_ok = play_demo && demo_play_open(nullptr, demo_track, (int)sizeof demo_track);
    char want[TRACK_NAME_MAX];
    if (!race_choose_track(&demo_ok, demo_track, nullptr, want, (int)sizeof want)) return 0;
    if (play_demo && !demo_ok) demo_play_close();
    if (!track_loaded() || strcmp(track_current_name, want) != 0) {
        track_free();
        tex_generation++;
        model_generation++;
        tex_memory_used = 0;
        snprintf(track_current_name, sizeof track_current_name, "%s", want);
        if (!track_load()) return 0;
    }
    roost_reset();
    console_printf("%d MB texture memory used\n", (int)(tex_memory_used >> 20));
    tex_purge_unused();
    model_purge_unused();
    return 1;
}

void race_step() {}
void race_time_trial_restart() {}
