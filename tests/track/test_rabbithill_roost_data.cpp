// The default track's roost and course data as shipped: dirt on the course,
// one splash tile in a puddle off it, and the timing gates' start gates,
// checkpoints and lap lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "tests/test_env.h"
#include "tools/datagen/rabbithill_ground.h"
#include "tools/datagen/rabbithill_objects.h"
#include "track/objects/gates.h"
#include "track/objects/objects.h"
#include "track/objects/track_load.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"

namespace {

unsigned fake_texture(const char*) { return 1; }
Model* no_model(const char*) { return nullptr; }
CollisionShape* no_shape(const char*) { return nullptr; }

// The shipped data folder of the game, with a fresh home folder for the rest.
struct RabbithillRoostData : ::testing::Test {
    TestEnv env;
    void SetUp() override
    {
        setenv("SK_HOME", SK_GAME_DIR, 1);
        fs_reset();
    }
    void TearDown() override { fs_reset(); }
};

TEST_F(RabbithillRoostData, CourseThrowsDirtAndThePuddleSplashes)
{
    using namespace rabbithill;
    unsigned (*saved_loader)(const char*) = ground_texture_loader;
    ground_texture_loader = fake_texture;
    std::unique_ptr<Terrain> t(new Terrain());
    VFile* f = vfile_fopen("@rabbithill/tileinfo", "rb");
    ASSERT_NE(f, nullptr);
    terrain_parse_tileinfo(t.get(), f);
    vfile_fclose(f);
    ground_texture_loader = saved_loader;
    std::string map = read_file(std::string(SK_GAME_DIR) + "/rabbithill/tilemap");
    ASSERT_EQ(map.size(), (size_t)T * T);
    ASSERT_EQ(t->tile_count, TILE_COUNT);
    auto tile_at = [&](float x, float z) {
        int tx = std::clamp((int)(x / (2 * L)), 0, T - 1), tz = std::clamp((int)(z / (2 * L)), 0, T - 1);
        return (int)(unsigned char)map[(size_t)tz * T + tx];
    };

    // Every tile the wheels meet on the course throws dirt first.
    for (int i = 0; i < lap_point_count(); i++) {
        float s = i * LAP_POINT_STEP, x, z, dx, dz;
        lap_at(s, &x, &z, &dx, &dz);
        float w = half_width_at(s) * 0.8f;
        for (float side : {-w, 0.0f, w}) {
            int tile = tile_at(x - dz * side, z + dx * side);
            ASSERT_LT(tile, t->tile_count);
            const RoostType& r = t->roost[tile][0];
            EXPECT_EQ(r.kind, ROOST_DIRT) << "tile " << tile << " at lap distance " << s;
            EXPECT_GT(r.count, 0) << tile;
            EXPECT_GT(r.dig, 0) << tile;
        }
    }

    // Exactly one tile splashes; the tile map lays it only off the course.
    int splash = -1, splash_tiles = 0;
    for (int i = 0; i < t->tile_count; i++)
        for (int s = 0; s < GROUND_ROOST_TYPES && t->roost[i][s].kind != ROOST_NONE; s++)
            if (t->roost[i][s].kind == ROOST_SPLASH) {
                EXPECT_EQ(splash, -1) << "a second splash tile " << i;
                splash = i;
            }
    ASSERT_GE(splash, 0);
    EXPECT_GT(t->roost[splash][0].count, 0);
    for (int tz = 0; tz < T; tz++)
        for (int tx = 0; tx < T; tx++) {
            if ((unsigned char)map[(size_t)tz * T + tx] != splash) continue;
            splash_tiles++;
            EXPECT_GT(detail::nearest((tx + 0.5f) * 2 * L, (tz + 0.5f) * 2 * L).edge, SHOULDER) << tx << ", " << tz;
        }
    EXPECT_GT(splash_tiles, 0);
    EXPECT_TRUE(file_exists(std::string(SK_GAME_DIR) + "/ground/" + tile_file_name(splash)));
}

TEST_F(RabbithillRoostData, TimingGatesHoldStartGatesCheckpointsAndLaps)
{
    using namespace rabbithill;
    ObjectLoaders saved_loaders = object_loaders;
    object_loaders = {fake_texture, no_model, no_shape};
    snprintf(track_current_name, sizeof track_current_name, "rabbithill");
    objects_create_lists();
    gates_file_load("@rabbithill/timing_gates");

    EXPECT_EQ(start_gate_count, 20);
    for (int g = 0; g < start_gate_count; g++)
        EXPECT_LE(detail::nearest(start_gates[g].position[0], start_gates[g].position[2]).edge, 0) << g;

    // Checkpoints on the course, in riding order from the start/finish line.
    ASSERT_GE(timing_gate_count, 2);
    float last = -1;
    for (int i = 0; i < timing_gate_count; i++) {
        const TimingGate& g = timing_gates[i];
        detail::Near n = detail::nearest(g.center[0], g.center[2]);
        EXPECT_LE(n.edge, 0) << "checkpoint " << i;
        if (i > 0) {
            EXPECT_GT(n.s, last) << "checkpoint " << i;
            last = n.s;
        } else {
            last = 0;
        }
    }

    // Both laps end at the line; odd checkpoints are passed without a segment.
    ASSERT_GT(first_lap_count, 0);
    ASSERT_GT(normal_lap_count, 0);
    int lists[2][2] = {{0, first_lap_count}, {first_lap_count, normal_lap_count}};
    for (const auto& list : lists) {
        int passes = 0;
        for (int k = 0; k < list[1]; k++) {
            int e = lap_list[list[0] + k];
            int gate = e >= LAP_PASS_MARK ? e - LAP_PASS_MARK : e;
            passes += e >= LAP_PASS_MARK;
            EXPECT_GE(gate, 0);
            EXPECT_LT(gate, timing_gate_count);
        }
        EXPECT_GT(passes, 0);
        EXPECT_EQ(lap_list[list[0] + list[1] - 1], 0);
    }

    gates_free();
    objects_free_lists();
    object_loaders = saved_loaders;
    track_current_name[0] = 0;
}

}  // namespace
