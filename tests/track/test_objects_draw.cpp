// Statue drawing in a real OpenGL context: what statue_draw_all puts on the
// screen, the detail culling and the statues that turn toward the camera.
#include "track/objects/objects.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/gl/glcaps.h"
#include "base/gl/render_state.h"
#include "base/image/texture.h"
#include "base/model/model.h"
#include "base/model/shape.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "track/objects/gates.h"
#include "track/objects/lighting.h"
#include "track/terrain/terrain.h"

#include "tests/base/test_glcaps_context.h"
#include "tests/test_env.h"
#include "tests/track/test_small_track.h"

namespace {

// A box 2 feet a side standing on its foot point, each face with its own normal.
std::string box_model()
{
    struct Face {
        float n[3], u[3], v[3];  // normal and the two edge directions
    } faces[] = {
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},
    };
    std::string verts, tris;
    int k = 0;
    for (const Face& f : faces) {
        for (int c = 0; c < 4; c++) {
            float a = (c & 1) ? 1.0f : -1.0f, b = (c & 2) ? 1.0f : -1.0f;
            float p[3];
            for (int i = 0; i < 3; i++) p[i] = f.n[i] + a * f.u[i] + b * f.v[i];
            char line[200];
            snprintf(line, sizeof line, "%g %g %g %g %g %g %g %g\n", p[0], p[1] + 1, p[2], f.n[0], f.n[1], f.n[2],
                     (a + 1) / 2, (b + 1) / 2);
            verts += line;
        }
        tris += std::to_string(k) + " " + std::to_string(k + 1) + " " + std::to_string(k + 2) + "\n";
        tris += std::to_string(k + 1) + " " + std::to_string(k + 3) + " " + std::to_string(k + 2) + "\n";
        k += 4;
    }
    return "KM1\n32 1 1 1 1 24 12\n" + verts + tris;
}

std::string red_ppm()
{
    std::string s = "P6\n4 4\n255\n";
    for (int i = 0; i < 16; i++) s += std::string("\xff\x00\x00", 3);
    return s;
}

struct StatueDraw : ::testing::Test {
    TestEnv env;
    TestGlContext gl;
    SmallTrack track;
    GameOptions saved_options = game_options;
    double saved_detail = setting_model_geometric_detail.value;
    int saved_shader = shader_active;

    void SetUp() override
    {
        fs_reset();
        NEED_GL(gl);
        gl_ext_init();
        // Models and textures of earlier tests belong to their gone contexts.
        static int generation = 7000;
        model_generation = tex_generation = ++generation;
        model_purge_unused();
        tex_purge_unused();
        game_options.lod_bias = 0;
        game_options.lod_scale = 1;
        setting_model_geometric_detail.value = 50;
        // The fixed-function pipeline: earlier tests' programs died with their context.
        shader_active = 0;
        write_file(env.data() + "/startgate.km", box_model());
        write_file(env.data() + "/startgate.ppm", red_ppm());
        write_file(env.data() + "/startgate.shp", "1  0 1 0  1.5 0.5 1000 10\n");
        objects_create_lists();
    }
    void TearDown() override
    {
        gates_free();
        objects_free_lists();
        game_options = saved_options;
        setting_model_geometric_detail.value = saved_detail;
        shader_active = saved_shader;
        fs_reset();
    }
    // Polygons drawn by one statue_draw_one.
    int polygons_drawn(Statue* s, float x, float y, float z)
    {
        float camera[3] = {x, y, z};
        render_stats_reset();
        statue_draw_one(s, camera, 0);
        return render_stats.model_polygons;
    }
};

}  // namespace

TEST_F(StatueDraw, DrawAllShowsTheStartGateWhereItStands)
{
    // A gate at (40, 60) heading +x (pi/2): its statue stands 3 feet behind,
    // at (37, 60).
    write_file(env.data() + "/timing_gates", "startinggate:\n[40 0 60] 1.5707963\n");
    gates_file_load((env.data() + "/timing_gates").c_str());
    ASSERT_EQ(start_gate_count, 1);
    const Statue* s = statue_at(start_gates[0].statue);
    ASSERT_NE(s->model, nullptr);
    ASSERT_NE(s->texture, 0u);
    ASSERT_NE(s->shape, nullptr);

    // Looking straight down from 50 feet above the gate, 2 pixels a foot.
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-16, 16, -16, 16, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(90, 1, 0, 0);
    glTranslatef(-40, -55, -60);
    float camera[3] = {40, 55, 60};
    while (glGetError() != GL_NO_ERROR) {
    }
    render_stats_reset();
    statue_draw_all(camera);
    EXPECT_EQ(render_stats.texture_changes, 1);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glFinish();
    std::vector<unsigned char> px(64 * 64 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    auto at = [&](int x, int y) { return &px[((size_t)y * 64 + x) * 3]; };
    // World x maps to 2 (x - 40) + 32 pixels, world z to row 32 - 2 (z - 60).
    const unsigned char* statue = at(26, 32);
    EXPECT_GT(statue[0], 200);
    EXPECT_LT(statue[1], 40);
    EXPECT_LT(statue[2], 40);
    for (auto p : {std::pair<int, int>{32, 32}, {26, 40}, {26, 24}, {20, 32}}) {
        const unsigned char* c = at(p.first, p.second);
        EXPECT_LT(c[0] + c[1] + c[2], 30) << p.first << ", " << p.second;
    }
    // Statues without a texture are not drawn at all.
    int bare = statue_add(20, 0, 20, 0, "@startgate.km", nullptr, nullptr);
    render_stats_reset();
    statue_at(start_gates[0].statue)->texture = 0;
    statue_draw_all(camera);
    EXPECT_EQ(render_stats.model_polygons, 0);
    EXPECT_NE(statue_at(bare)->model, nullptr);
}

TEST_F(StatueDraw, ModelGeometricDetailCullsFarStatues)
{
    Statue* s = statue_at(statue_add(64, 0, 64, 0, "@startgate.km", "@startgate.ppm", nullptr));
    struct Case {
        double detail;
        float distance;
        bool drawn;
    } cases[] = {
        {5, 499, true}, {5, 501, false}, {5, 5000, false}, {1, 19, true}, {1, 21, false},
        {10, 1999, true}, {10, 2001, false}, {11, 1e6f, true}, {50, 1e6f, true},
    };
    for (const Case& c : cases) {
        setting_model_geometric_detail.value = c.detail;
        // The distance is measured in three dimensions.
        float d = c.distance / std::sqrt(2.0f);
        EXPECT_EQ(polygons_drawn(s, 64 + d, s->y + d, 64) > 0, c.drawn) << c.detail << " " << c.distance;
    }
}

TEST_F(StatueDraw, FacingStatueTurnsBeyondItsDistanceAndKeepsItsTurn)
{
    Statue* s = statue_at(statue_add(64, 0, 64, 5, "@startgate.km", "@startgate.ppm", nullptr));
    ASSERT_FLOAT_EQ(s->facing_distance, 32);
    auto expect_identity = [&](const char* what) {
        for (int k = 0; k < 9; k++) EXPECT_EQ(s->rotation[k], k % 4 == 0 ? 1.0f : 0.0f) << what << " " << k;
    };
    // Its z axis (the third column) points horizontally at the camera.
    auto expect_facing = [&](float dx, float dz, const char* what) {
        float h = std::sqrt(dx * dx + dz * dz);
        EXPECT_NEAR(s->rotation[2], dx / h, 1e-5f) << what;
        EXPECT_NEAR(s->rotation[5], 0, 1e-6f) << what;
        EXPECT_NEAR(s->rotation[8], dz / h, 1e-5f) << what;
        EXPECT_NEAR(s->rotation[4], 1, 1e-6f) << what;  // still upright
        EXPECT_NEAR(s->rotation[0], dz / h, 1e-5f) << what;
        EXPECT_NEAR(s->rotation[6], -dx / h, 1e-5f) << what;
    };
    polygons_drawn(s, 64 + 20, s->y + 20, 64);  // 28 feet away
    expect_identity("within 32 feet");
    polygons_drawn(s, 64 + 30, s->y, 64 + 10);  // 31.6 feet
    expect_identity("just within");
    polygons_drawn(s, 64 + 30, s->y + 5, 64 + 10);  // 32 feet and a bit
    expect_facing(30, 10, "beyond");
    polygons_drawn(s, 64 - 3, s->y, 64 + 4);  // close again
    expect_facing(30, 10, "keeps its last turn");
    polygons_drawn(s, 64 - 40, s->y + 3, 64 - 30);
    expect_facing(-40, -30, "turned again");
    // Straight above there is no way to turn: the last turn stays, no NaN.
    polygons_drawn(s, 64, s->y + 1000, 64);
    expect_facing(-40, -30, "camera straight above");

    // The level-of-detail bias and scale move the distance.
    Statue* t = statue_at(statue_add(32, 0, 32, 5, "@startgate.km", "@startgate.ppm", nullptr));
    game_options.lod_bias = 20;  // turns beyond 12 feet
    polygons_drawn(t, 32 + 13, t->y, 32);
    EXPECT_NEAR(t->rotation[2], 1, 1e-5f);
    Statue* u = statue_at(statue_add(96, 0, 96, 5, "@startgate.km", "@startgate.ppm", nullptr));
    game_options.lod_bias = 0;
    game_options.lod_scale = 0.5f;  // turns beyond 64 feet
    polygons_drawn(u, 96 + 60, u->y, 96);
    EXPECT_EQ(u->rotation[2], 0.0f);
    polygons_drawn(u, 96 + 65, u->y, 96);
    EXPECT_NEAR(u->rotation[2], 1, 1e-5f);
}

TEST_F(StatueDraw, ShaderProgramsBindTheMapsAndCleanUp)
{
    if (!shader_init()) GTEST_SKIP() << "no shader programs";
    if (gl_caps.texture_units < 3) GTEST_SKIP() << "fewer than 3 texture units";
    // A box with a reflective part, and maps named after the model.
    write_file(env.data() + "/shiny.km",
               box_model() + "-1 0.5 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n");
    write_file(env.data() + "/shiny_norm.ppm", red_ppm());
    write_file(env.data() + "/shiny_spec.ppm", red_ppm());
    int both = statue_add(40, 0, 60, 0, "@shiny.km", "@startgate.ppm", nullptr);
    int normal_only = statue_add(41, 0, 60, 0, "@shiny.km", "@startgate.ppm", nullptr);
    int plain = statue_add(42, 0, 60, 0, "@shiny.km", "@startgate.ppm", nullptr);
    ASSERT_NE(statue_at(both)->normal_map, 0u);
    ASSERT_NE(statue_at(both)->specular_map, 0u);
    ASSERT_TRUE(model_has_reflective(statue_at(both)->model));
    statue_at(normal_only)->specular_map = 0;
    statue_at(plain)->normal_map = statue_at(plain)->specular_map = 0;

    while (glGetError() != GL_NO_ERROR) {
    }
    float camera[3] = {40, 55, 60};
    render_stats_reset();
    int switches = shader_set.switches;
    statue_draw_all(camera);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    // One texture for all three: bound once.
    EXPECT_EQ(render_stats.texture_changes, 1);
    // Lit, norm_spec_lit, norm_lit (kept for the statue without maps), env;
    // the reflective pass norm_env, env (the second statue shares the first's
    // normal map); and back to the fixed function.
    EXPECT_EQ(shader_set.switches - switches, 7);
    EXPECT_EQ(shader_set.current, SHADER_FIXED);
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0_ARB);
    for (int u = 1; u <= 2; u++) {
        gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB + u);
        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, 0) << u;
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << u;
    }
    gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    // Both passes drew every statue: 12 + 1 faces each.
    EXPECT_EQ(render_stats.model_polygons, 3 * 13);

    // With two units there are no specular maps, and a third unit is not the
    // statues' to touch (on such hardware selecting it is an error).
    int units = gl_caps.texture_units;
    gl_caps.texture_units = 2;
    GLuint marker = 0;
    glGenTextures(1, &marker);
    gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB + 2);
    glBindTexture(GL_TEXTURE_2D, marker);
    gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    statue_draw_all(camera);
    gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB + 2);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ((GLuint)bound, marker);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    glDeleteTextures(1, &marker);
    gl_caps.texture_units = units;
    shader_active = 0;
}
