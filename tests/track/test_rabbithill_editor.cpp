// The default track as the editor finds it: the three plain surfaces to paint
// with, and the gradient of its "edinfo" lying up the first table-top with a
// profile that is the jump's own ground.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/files/fs.h"
#include "base/gl/glcaps.h"
#include "editor/editor.h"
#include "frontend/game.h"
#include "tests/base/test_glcaps_context.h"
#include "tests/test_env.h"
#include "tools/datagen/rabbithill_ground.h"
#include "track/objects/objects.h"
#include "track/objects/track_load.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"

TEST(RabbithillEditor, TheGradientFollowsTheFirstTableTop)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    setenv("SK_HOME", SK_GAME_DIR, 1);
    fs_reset();
    GameOptions saved = game_options;
    int saved_enabled = editor_enabled;
    game_options.ground_texture_dim = 32;
    memset((void*)terrain_current, 0, sizeof(Terrain));
    ASSERT_EQ(terrain_load(terrain_current, "@rabbithill"), 1);
    strcpy(track_current_name, "rabbithill");
    objects_create_lists();
    editor_panel_reset();
    editor_enabled = 1;
    editor_init(nullptr, terrain_current);

    using namespace rabbithill;
    EXPECT_EQ(editor_panel.tile.max, GRASS);
    ASSERT_EQ(editor.gradients.count, 1);
    ASSERT_EQ(editor.selected_gradient, 0);
    const EditorGradient* g = editor_gradient_at(0);
    ASSERT_GE(g->points.count, 2);
    auto point = [&](int i) { return *(const ProfilePoint*)dyn_at(&g->points, i); };
    float len = editor_gradient_length(g);
    float ux = (g->end_x - g->start_x) / len, uz = (g->end_z - g->start_z) / len;
    EXPECT_FLOAT_EQ(point(0).distance, 0);
    EXPECT_NEAR(point(g->points.count - 1).distance, len, 1e-3f);

    // It runs down the middle of the track, the way the bikes ride, over the
    // whole of the first table-top.
    float s0, s1;
    int jump = 0;
    while (FEATURES[jump].kind != TABLE_TOP) jump++;
    feature_span(jump, &s0, &s1);
    detail::Near a = detail::nearest(g->start_x, g->start_z), b = detail::nearest(g->end_x, g->end_z);
    EXPECT_NEAR(a.edge, -HALF_WIDTH, 0.01f);
    EXPECT_NEAR(b.edge, -HALF_WIDTH, 0.01f);
    EXPECT_LT(a.s, s0);
    EXPECT_GT(b.s, s1);
    EXPECT_LT(b.s - a.s, s1 - s0 + 40);
    float x, z, dx, dz;
    lap_at((s0 + s1) / 2, &x, &z, &dx, &dz);
    EXPECT_GT(ux * dx + uz * dz, 0.9999f);

    // Painted along the line, the profile gives the ground it lies on: up the
    // face, along the top and down the landing.
    float high = -1e30f;
    for (float d = 0; d <= len; d += 0.25f) {
        float px = g->start_x + ux * d, pz = g->start_z + uz * d;
        float ground = terrain_height_at(terrain_current, px, pz);
        float h = editor_gradient_linear_height(px, pz);
        EXPECT_NEAR(h, ground, 0.1f) << "at " << d << " ft along";
        high = std::fmax(high, h);
    }
    // The top stands the jump's height over the foot of its face.
    float foot = editor_gradient_linear_height(g->start_x + ux * (s0 - a.s), g->start_z + uz * (s0 - a.s));
    EXPECT_NEAR(high - foot, FEATURES[jump].height, 0.5f);

    editor_free();
    objects_free_lists();
    terrain_free(terrain_current);
    track_current_name[0] = 0;
    editor_enabled = saved_enabled;
    game_options = saved;
    editor_panel_reset();
    fs_reset();
}
