// What the benchmarks that race on the default track share: a small window
// for the track's textures (run them under Xvfb), the game folder (SK_HOME,
// else "game" beside the program), the physics world, and bikes made without
// loading textures or models; and the tearing down of all of it.
#pragma once
#include <ode/ode.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/files/fs.h"
#include "base/gl/glcaps.h"
#include "bench/bench_files.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "platform/kesp_window.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "track/objects/objects.h"
#include "track/objects/track_load.h"

// The physics world and contact group the race lives in.
inline void bench_physics_open()
{
    dInitODE2(0);
    physics_world = dWorldCreate();
    dWorldSetGravity(physics_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
}

// Null (with the reason on standard error) when no window opens.
inline KespWindow* bench_race_world_open(const char* title)
{
    std::string game_dir = bench_game_dir();
    setenv("SK_HOME", game_dir.c_str(), 1);
    fs_reset();
    KespWindow* window = kesp_gl_window_open(title, 64, 64, 24, 0, 16, 0, 0);
    if (!window) {
        fprintf(stderr, "no window (run under Xvfb)\n");
        return nullptr;
    }
    gl_ext_init();
    game_options.ground_texture_dim = 32;
    bench_physics_open();
    bike_loaders = bike_loaders_none;
    return window;
}

inline unsigned bench_no_texture(const char*) { return 0; }
inline Model* bench_no_model(const char*) { return nullptr; }

// The default track the only one of the track list.
inline void bench_default_track_list()
{
    static TrackEntry entry{"rabbithill", "Rabbit Hill"};
    static const char* name = entry.name;
    track_list = &entry;
    track_count = 1;
    setting_track.choices = &name;
    setting_track.count = 1;
    setting_track.index = 0;
}

// The default track the only one, its objects loaded without textures or models.
inline void bench_race_world_default_track()
{
    object_loaders.texture = bench_no_texture;
    object_loaders.model = bench_no_model;
    bench_default_track_list();
}

inline void bench_race_world_close(KespWindow* window)
{
    for (RiderSlot& s : rider_slots)
        if (s.bike) bike_destroy(s.bike);
    dJointGroupDestroy(contact_group);
    dWorldDestroy(physics_world);
    dCloseODE();
    track_free();
    kesp_gl_window_close(window);
}
