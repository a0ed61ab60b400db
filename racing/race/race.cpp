// Race start and race tick.  (Not built yet: the race start only clears the
// old bikes, chooses and loads the track, resets the roost, reports the
// texture memory, drops the textures and models the new track did not ask
// for, and puts the local rider's bike in slot 0 on the time-trial restart
// spot; the race tick runs the collisions, the world step and the bike step.)
#include "racing/race/race.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/image/texture.h"
#include "base/model/model.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "racing/bike/bike_dynamics.h"
#include "racing/collide/collide.h"
#include "racing/demo/demo.h"
#include "track/objects/gates.h"
#include "track/terrain/terrain.h"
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

int race_speed_cmp(const void* a, const void* b)
{
    auto speed = [](const void* p) {
        const dReal* v = dBodyGetLinearVel((*(Bike* const*)p)->bodies[BODY_FRAME]);
        return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    };
    float sa = speed(a), sb = speed(b);
    return sa < sb ? 1 : sa > sb ? -1 : 0;
}

void race_settle_bike(Bike* b, float x, float z, float heading)
{
    float y = 0;
    const Terrain* t = terrain_current;
    if (t && t->heights && t->n > 0 && t->spacing > 0) {
        int i = terrain_vertex_index(std::trunc(x / t->spacing), t->n);
        int j = terrain_vertex_index(std::trunc(z / t->spacing), t->n);
        y = t->heights[i + t->n * j];
    }
    // Bounded: a spot under an overhang of shapes would otherwise rise for ever.
    for (int tries = 0; tries < 100000; tries++, y += 0.25f) {
        bike_reset(b);
        bike_set_heading(b, 0, 1, 0, heading);
        bike_translate(b, x, y, z);
        int touched = collide_bike_terrain(b);
        if (contact_group) dJointGroupEmpty(contact_group);
        if (!touched) break;
    }
}

static void destroy_bikes()
{
    console_print("Deallocating bikes\n");
    for (RiderSlot& s : rider_slots) {
        if (s.bike) bike_destroy(s.bike);
        s.bike = nullptr;
    }
    race_state.order_count = 0;
    console_print("Finished deallocating bikes\n");
}

// A slot's place on the starting grid: rows behind the start gates, or a
// line across the middle of the field on a track without them.
void race_grid_spot(int slot, float* x, float* z, float* heading)
{
    if (start_gate_count > 0) {
        const StartGate* g = &start_gates[slot % start_gate_count];
        float k = (float)(slot / start_gate_count) + 1.0f / 16;
        *x = g->position[0] + std::sin(g->angle) * k * 10;
        *z = g->position[2] + std::cos(g->angle) * k * 10;
        *heading = g->angle;
        return;
    }
    float size = terrain_current ? terrain_current->field_size : 0;
    *x = 5.0f * (float)slot + size / 2;
    *z = size / 2;
    *heading = 0;
}

static const char* texture_path(const char* const* paths, const ChoiceItem& item)
{
    return paths && item.index >= 0 && item.index < item.count ? paths[item.index] : nullptr;
}

int race_start(RaceRoster* roster, int play_demo, int, int, int, int)
{
    destroy_bikes();
    race_state.tick = 0;
    race_state.time_trial = roster == nullptr;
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

    // The local rider in slot 0, from the bike settings (bikes live in the
    // physics world: none without it).
    if (!physics_world) return 1;
    const char* bike_name = setting_bike.index >= 0 && setting_bike.index < setting_bike.count
                                ? setting_bike.choices[setting_bike.index]
                                : "";
    Bike* b = bike_create(bike_name, 0, setting_number.text, texture_path(riding_gear_paths, setting_riding_gear),
                          texture_path(helmet_paths, setting_helmet),
                          texture_path(bike_graphics_paths, setting_bike_graphics),
                          texture_path(wheel_graphics_paths, setting_wheel_graphics));
    rider_slots[0].bike = b;
    rider_slots[0].kind = SLOT_LOCAL;
    float x, z, heading;
    race_grid_spot(0, &x, &z, &heading);
    race_settle_bike(b, x, z, heading);
    bike_enable(b);
    viewed_slot = 0;
    race_time_trial_restart();
    if (contact_group) dJointGroupEmpty(contact_group);
    bike_apply_settings(b);
    return 1;
}

void race_collide()
{
    Bike* list[RACE_SLOTS];
    int n = 0;
    for (RiderSlot& s : rider_slots)
        if (s.bike && s.kind != SLOT_REMOTE) {
            statue_collide_bike(s.bike);
            list[n++] = s.bike;
        }
    heap_sort(list, n, (int)sizeof(Bike*), race_speed_cmp);
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) collide_bike_pair(list[i], list[j], 0);
}

void race_step()
{
    race_collide();
    dWorldStep(physics_world, dt);
    dJointGroupEmpty(contact_group);
    for (RiderSlot& s : rider_slots)
        if (s.bike) bike_step(s.bike, s.kind != SLOT_REMOTE);
    race_state.tick++;
}

void race_time_trial_restart()
{
    demo_play_close();
    demo_record_close();
    for (int i = 1; i < RACE_SLOTS; i++) {
        if (rider_slots[i].bike) bike_destroy(rider_slots[i].bike);
        rider_slots[i].bike = nullptr;
        rider_slots[i].kind = SLOT_REMOTE;
    }
    Bike* b = rider_slots[0].bike;
    if (!b) return;
    if (timing_gate_count > 0 && lap_list && first_lap_count > 0) {
        int e = first_lap_count - 2 > 0 ? first_lap_count - 2 : 0;
        int g = lap_list[e] >= 100000 ? lap_list[e] - 100000 : lap_list[e];
        if (g >= 0 && g < timing_gate_count) {
            const TimingGate* gate = &timing_gates[g];
            race_settle_bike(b, gate->center[0], gate->center[2],
                             std::atan2(-gate->direction[0], -gate->direction[2]));
            if (contact_group) dJointGroupEmpty(contact_group);
            return;
        }
    }
}
