// Races on the default track without the game's window: a small OpenGL
// context for the track's textures, the generated data folder behind a fresh
// home folder, the physics world the race lives in, and bikes and objects
// made without loading textures or models.
#pragma once
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cstdlib>
#include <string>

#include "base/files/fs.h"
#include "base/gl/glcaps.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"
#include "racing/demo/demo.h"
#include "racing/race/race.h"
#include "racing/race/series.h"
#include "racing/robot/lines.h"
#include "tests/base/test_glcaps_context.h"
#include "tests/racing/bike_world.h"
#include "tests/test_env.h"
#include "track/objects/objects.h"
#include "track/objects/track_load.h"

// Both stubs ignore the name they are asked for. SetUp hangs them in object_loaders, so loading an
// object yields texture 0 and a null model.
inline unsigned race_track_texture(const char*) { return 0; }
inline Model* race_track_model(const char*) { return nullptr; }

// The saved_ members copy the globals as the fixture is constructed, before SetUp changes them. A
// global that SetUp newly overrides needs its own saved copy here and a line in TearDown, or the
// change leaks into the next test.
struct RaceTrack : ::testing::Test {
    TestEnv env;
    TestGlContext gl;
    GameOptions saved_options = game_options;
    ObjectLoaders saved_objects = object_loaders;
    BikeLoaders saved_bikes = bike_loaders;
    RaceState saved_race = race_state;
    TrackEntry* saved_list = track_list;
    int saved_count = track_count;
    ChoiceItem saved_track = setting_track;
    int saved_viewed = viewed_slot;
    TrackEntry entry{"rabbithill", "Rabbit Hill"};
    // A member rather than a local, because setting_track.choices points at it until TearDown puts
    // the old setting back.
    const char* entry_name = "Rabbit Hill";

    void SetUp() override
    {
        NEED_GL(gl);
        gl_ext_init();
        setenv("SK_HOME", SK_GAME_DIR, 1);
        fs_reset();
        game_options.ground_texture_dim = 32;
        game_options.debug = 0;
        game_options.roost_frequency = 250;
        object_loaders.texture = race_track_texture;
        object_loaders.model = race_track_model;
        bike_loaders = bike_loaders_none;
        track_list = &entry;
        track_count = 1;
        setting_track.choices = &entry_name;
        setting_track.count = 1;
        setting_track.index = 0;
        track_current_name[0] = 0;
        bike_world_init_ode();
        physics_world = dWorldCreate();
        dWorldSetGravity(physics_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        for (RiderSlot& s : rider_slots) s = RiderSlot{nullptr, SLOT_REMOTE};
        race_state = RaceState{};
        // Starts the log empty, so said() can't match a line left by an earlier test.
        message_log_clear();
    }
    // Googletest runs this even when SetUp stops early, hence the null checks on the world and the
    // contact group below.
    void TearDown() override
    {
        demo_play_close();
        demo_record_close();
        demo_set_playback_path(nullptr);
        demo_set_pending_name("");
        // Bikes go before the world: dWorldDestroy frees every body still in it, which would leave
        // a bike holding dead body ids.
        for (RiderSlot& s : rider_slots) {
            if (s.bike) bike_destroy(s.bike);
            s = RiderSlot{nullptr, SLOT_REMOTE};
        }
        series_running = series_running_event = -1;
        series_free_all();
        track_free();
        lines_skill = -1;
        track_current_name[0] = 0;
        if (contact_group) dJointGroupDestroy(contact_group);
        if (physics_world) dWorldDestroy(physics_world);
        contact_group = nullptr;
        physics_world = nullptr;
        net_socket = -1;
        object_loaders = saved_objects;
        bike_loaders = saved_bikes;
        game_options = saved_options;
        race_state = saved_race;
        track_list = saved_list;
        track_count = saved_count;
        setting_track = saved_track;
        viewed_slot = saved_viewed;
        fs_reset();
    }
    // A race of the given roster codes (the rest 0).
    int start(std::initializer_list<int> codes, int laps = 2, int time_limit = 0)
    {
        // Zeroed first, so slots beyond the list stay 0: {1, 2} sets code[0] = 1 and code[1] = 2.
        // The list must not be longer than r.code.
        RaceRoster r{};
        int i = 0;
        for (int c : codes) r.code[i++] = c;
        // race_start takes the time limit before the laps, the reverse of start(): start({1}, 3,
        // 60) passes 60, then 3.
        return race_start(&r, 0, 0, time_limit, laps, 0);
    }
    // Whether the message log holds a line with text in the newest n.
    static bool said(const char* text, int n = 40)
    {
        // A case-sensitive substring match that stops at the first hit; with n at 0 nothing is
        // looked at and the answer is false.
        for (int i = 0; i < n; i++)
            if (strstr(message_log_line(i), text)) return true;
        return false;
    }
};
