// Ground texture composition on a small loaded track: which window slots the
// upkeep composes and in what order as the camera moves, and what lands in a
// composed texture (tiles, decals, shading), read back from OpenGL.
#include "track/terrain/ground_compose.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/gl/glcaps.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "track/terrain/decals.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/ground_window.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"
#include "track/terrain/terrain_lod.h"

#include "tests/base/test_glcaps_context.h"
#include "tests/test_env.h"
#include "tests/track/test_ground_fixture.h"

namespace {

using namespace ground_fixture;

struct GroundCompose : ::testing::Test {
    TestEnv env;
    TestGlContext gl;
    std::unique_ptr<Terrain> t{new Terrain()};
    unsigned (*saved_loader)(const char*) = ground_texture_loader;
    GameOptions saved_options = game_options;
    int saved_fbo = 0;

    void SetUp() override
    {
        fs_reset();
        NEED_GL(gl);
        gl_ext_init();
        saved_fbo = gl_caps.framebuffer_objects;
        if (!gl_caps.framebuffer_objects) GTEST_SKIP() << "no framebuffer objects";
        made_textures.clear();
        ground_texture_loader = solid_texture;
        ground_renderer_workaround = 0;
        game_options.ground_texture_dim = 64;
        game_options.ground_texture_reduction = 0;
        game_options.debug = 0;
        message_log_clear();
        memset((void*)t.get(), 0, sizeof(Terrain));
    }
    void TearDown() override
    {
        terrain_free(t.get());
        delete_textures();
        gl_caps.framebuffer_objects = saved_fbo;
        ground_texture_loader = saved_loader;
        ground_renderer_workaround = -1;
        game_options = saved_options;
        fs_reset();
    }

    // A flat k = 7 track (T = 128 tiles, L = 2: 512 feet) lit by one shading
    // value, with the given decals.
    void load(int shading, const std::string& decals = "", int k = 7, float spacing = 2)
    {
        write_track(env.data() + "/g", shading, decals, k, spacing);
        ASSERT_EQ(terrain_load(t.get(), "@g"), 1);
    }

    // Level 0 of a texture, rows from z0 up, RGB.
    std::vector<unsigned char> read(unsigned texture)
    {
        int s = t->ground_texture_size;
        std::vector<unsigned char> px((size_t)s * s * 3);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return px;
    }
    // A fresh texture to compose into, S x S.
    unsigned target()
    {
        int s = t->ground_texture_size;
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, s, s, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        made_textures["target" + std::to_string(id)] = id;
        return id;
    }
    int ready_count(int lt) const
    {
        int n = 0;
        for (int s = 0; s < TERRAIN_WINDOW_SLOTS; s++) n += t->window_ready[lt][s] != 0;
        return n;
    }
    void place_camera(float x, float z)
    {
        t->camera_pos[0] = x;
        t->camera_pos[1] = 20;
        t->camera_pos[2] = z;
    }
};

const unsigned char* pixel(const std::vector<unsigned char>& px, int s, int x, int y) { return &px[((size_t)y * s + x) * 3]; }

void expect_near(const unsigned char* got, int r, int g, int b, int tolerance, const char* where)
{
    EXPECT_NEAR(got[0], r, tolerance) << where;
    EXPECT_NEAR(got[1], g, tolerance) << where;
    EXPECT_NEAR(got[2], b, tolerance) << where;
}

}  // namespace

TEST_F(GroundCompose, TilesLandInTheirQuadrantsUnderTheShading)
{
    struct Case {
        int shading;
        int full;  // what 255 becomes: twice the ground times the half-intensity light
    } cases[] = {{127, 254}, {64, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shading);
        terrain_free(t.get());
        memset((void*)t.get(), 0, sizeof(Terrain));
        load(c.shading);
        int s = t->ground_texture_size;
        ASSERT_EQ(s, 64);
        unsigned tex = target();
        // Two by two tiles from tile (2, 4): red, green over blue, yellow.
        ground_compose_tile(t.get(), tex, 2, 4, 2);
        EXPECT_EQ(t->composition_count, 4);
        std::vector<unsigned char> px = read(tex);
        for (int q = 0; q < 4; q++) {
            int qx = q & 1, qz = q >> 1;
            const unsigned char* rgba = COLOURS[tile_of(2 + qx, 4 + qz)].rgba;
            for (int y = qz * s / 2 + 2; y < (qz + 1) * s / 2 - 2; y += 5)
                for (int x = qx * s / 2 + 2; x < (qx + 1) * s / 2 - 2; x += 5)
                    expect_near(pixel(px, s, x, y), rgba[0] * c.full / 255, rgba[1] * c.full / 255,
                                rgba[2] * c.full / 255, 2, COLOURS[tile_of(2 + qx, 4 + qz)].name);
        }
    }
}

TEST_F(GroundCompose, DecalsLandWhereTheirGeometrySaysInEverySquareTheyCross)
{
    // In the square of tiles 0..3 (16 feet, 4 pixels a foot): one decal at an
    // angle of 0.5 through its centre, 8 feet long and 2 wide; one lying along
    // x across the border with the next square at x = 16.
    load(127, "[8 8] 0.5 8 0.25 white.png\n[16 4] 1.5707963 8 0.25 white.png\n");
    int s = t->ground_texture_size;
    unsigned a = target(), b = target();
    ground_compose_tile(t.get(), a, 0, 0, 4);
    ground_compose_tile(t.get(), b, 4, 0, 4);
    std::vector<unsigned char> pa = read(a), pb = read(b);
    auto white = [&](const std::vector<unsigned char>& px, float x, float z) {
        const unsigned char* p = pixel(px, s, (int)(x * 4), (int)(z * 4));
        return p[0] > 240 && p[1] > 240 && p[2] > 240;
    };
    float sa = std::sin(0.5f), ca = std::cos(0.5f);
    struct Case {
        float along, across;
        bool on;
    } cases[] = {{0, 0, true},     {3, 0, true},     {-3, 0, true},     {0, 0.6f, true}, {0, -0.6f, true},
                 {5, 0, false},    {-5, 0, false},   {0, 2, false},     {0, -2, false},  {3, 1.6f, false}};
    for (const Case& c : cases) {
        float x = 8 + c.along * sa + c.across * ca, z = 8 + c.along * ca - c.across * sa;
        EXPECT_EQ(white(pa, x, z), c.on) << "along " << c.along << " across " << c.across;
    }
    // The second decal runs from x = 12 to 20 at z = 4: both squares show their half.
    EXPECT_TRUE(white(pa, 13, 4));
    EXPECT_TRUE(white(pa, 15.5f, 4));
    EXPECT_TRUE(white(pb, 0.5f, 4));
    EXPECT_TRUE(white(pb, 3.5f, 4));
    EXPECT_FALSE(white(pb, 5, 4));
    EXPECT_FALSE(white(pa, 11, 4));
    // 16 tiles each and the decals of the grid cell both squares lie in.
    EXPECT_EQ(t->composition_count, 2 * 16 + 2 * 2);
}

TEST_F(GroundCompose, CopyingFromTheBackBufferMatchesTheFramebufferObject)
{
    const std::string decals = "[6 5] 0.9 7 0.3 white.png\n";
    load(100, decals);
    unsigned with_fbo = target();
    ground_compose_tile(t.get(), with_fbo, 0, 0, 4);
    std::vector<unsigned char> expected = read(with_fbo);
    terrain_free(t.get());
    memset((void*)t.get(), 0, sizeof(Terrain));

    gl_caps.framebuffer_objects = 0;
    load(100, decals);
    ASSERT_EQ(t->framebuffer, 0u);
    ASSERT_EQ(t->ground_texture_size, 64);  // the test window's back buffer holds it
    unsigned copied = target();
    ground_compose_tile(t.get(), copied, 0, 0, 4);
    std::vector<unsigned char> got = read(copied);
    int worst = 0;
    for (size_t i = 0; i < got.size(); i++) worst = std::max(worst, std::abs((int)got[i] - (int)expected[i]));
    EXPECT_LE(worst, 2);
}

TEST_F(GroundCompose, TheWorkaroundCutsLongDecalsIntoPieces)
{
    // Tiles of 32 feet: the square of 32 tiles from tile 48 holds both decals
    // whole, so that feedback sees every piece.
    load(127, "[2048 2048] 0.3 600 0.1 white.png\n[2048 2048] 0.3 200 0.1 white.png\n", 7, 16);
    // Composed in feedback mode: every quad drawn comes back as polygons.
    auto polygons = [&](int workaround, int keep) {
        decal_grid_rebuild(t.get());
        for (int i = 0; i < 2; i++)
            if (i != keep) decal_grid_remove(t.get(), i);
        ground_renderer_workaround = workaround;
        std::vector<GLfloat> buffer(1 << 18);
        glFeedbackBuffer((GLsizei)buffer.size(), GL_2D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        ground_compose_tile(t.get(), target(), 48, 48, 32);
        int n = glRenderMode(GL_RENDER), count = 0;
        for (int i = 0; i < n;) {
            int token = (int)buffer[i++];
            if (token == GL_POLYGON_TOKEN) {
                count++;
                i += 2 * (int)buffer[i] + 1;
            } else if (token == GL_PASS_THROUGH_TOKEN) {
                i++;
            } else {
                i += token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN ? 4 : 2;
            }
        }
        return count;
    };
    int none = polygons(0, -1), quad = polygons(0, 0) - none;
    ASSERT_GT(quad, 0);
    // The 600-foot decal goes as 4 x 4 pieces; the 200-foot one stays whole.
    EXPECT_EQ(polygons(1, 0) - none, 16 * quad);
    EXPECT_EQ(polygons(1, 1), polygons(0, 1));
    EXPECT_EQ(polygons(0, 1) - none, quad);
}

TEST_F(GroundCompose, FramebufferErrorIsShownAndTheTextureKeepsItsContent)
{
    load(127);
    unsigned tex = target();
    ground_compose_tile(t.get(), tex, 0, 0, 2);
    std::vector<unsigned char> before = read(tex);
    message_log_clear();
    // A texture of no pixels cannot be a colour attachment.
    GLuint empty = 0;
    glGenTextures(1, &empty);
    glBindTexture(GL_TEXTURE_2D, empty);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    made_textures["empty"] = empty;
    ground_compose_tile(t.get(), empty, 0, 0, 2);
    bool shown = false;
    for (int i = 0; i < 5; i++) shown = shown || std::string(message_log_line(i)).rfind("Framebuffer error ", 0) == 0;
    EXPECT_TRUE(shown) << message_log_line(0);
    EXPECT_EQ(read(tex), before);
    GLboolean depth_writes = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
    EXPECT_EQ(depth_writes, GL_TRUE);
}

TEST_F(GroundCompose, WindowSlotsFollowTheCameraCoarsestFirstThenTheStalest)
{
    game_options.ground_texture_dim = 32;
    load(127);
    // Camera cell 126 in x and z: a move of two cells (one level-0 square) in x
    // moves the level-0 window alone.
    place_camera(253, 253);
    ground_update_textures(t.get());
    // The first upkeep composes every coarse block, then level 5's first slot.
    for (int b = 0; b < 4; b++) EXPECT_EQ((t->coarse_dirty[0] >> b) & 1, 0) << b;
    EXPECT_EQ(t->window_ready[5][0], 1);
    EXPECT_EQ(ready_count(5), 1);
    // Then one a frame, level 5 down to 0, slots in row order.
    for (int frame = 1; frame < 96; frame++) {
        ground_update_textures(t.get());
        int lt = 5 - frame / 16, slot = frame % 16;
        ASSERT_EQ(t->window_ready[lt][slot], 1) << frame;
        ASSERT_EQ(ready_count(lt), slot + 1) << frame;
    }
    EXPECT_EQ(t->composition_count, 1);

    unsigned level0[16];
    memcpy(level0, t->window_textures[0], sizeof level0);
    t->frame_number = 40;
    t->window_stamp[3][5] = 7;
    t->window_stamp[2][0] = 9;
    place_camera(257, 253);
    ground_update_textures(t.get());
    // Kept squares moved one slot to the left with their textures; the
    // entering column got the leaving column's textures and is not ready.
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            int s = i + 4 * j;
            EXPECT_EQ(t->window_textures[0][s], level0[((i + 1) & 3) + 4 * j]) << s;
        }
    EXPECT_EQ(ready_count(0), 13);  // 12 kept, and the first entering one composed
    EXPECT_EQ(t->window_ready[0][3], 1);
    for (int frame = 0; frame < 3; frame++) ground_update_textures(t.get());
    EXPECT_EQ(ready_count(0), 16);
    for (int lt = 1; lt < 6; lt++) EXPECT_EQ(ready_count(lt), 16) << lt;
    EXPECT_EQ(t->window_stamp[3][5], 7);
    EXPECT_EQ(t->window_stamp[2][0], 9);
    ground_update_textures(t.get());
    EXPECT_EQ(t->window_stamp[3][5], 0);  // the stalest first
    EXPECT_EQ(t->window_stamp[2][0], 9);
    ground_update_textures(t.get());
    EXPECT_EQ(t->window_stamp[2][0], 0);

    // After leaving the editor every window is placed anew: all 96 slots go
    // back to not ready and come back from level 5 down, one a frame.
    terrain_finish_update(t.get());
    ground_update_textures(t.get());
    EXPECT_EQ(ready_count(5), 1);
    for (int lt = 0; lt < 5; lt++) EXPECT_EQ(ready_count(lt), 0) << lt;
    for (int frame = 1; frame < 96; frame++) ground_update_textures(t.get());
    for (int lt = 0; lt < 6; lt++) EXPECT_EQ(ready_count(lt), 16) << lt;
}

TEST_F(GroundCompose, SmallFieldsSkipWindowsThatWouldRunOffTheField)
{
    // k = 6: a level-5 square is half the field; the coarse block covers it.
    game_options.ground_texture_dim = 32;
    load(127, "", 6);
    place_camera(100, 100);
    for (int frame = 0; frame < 100; frame++) ground_update_textures(t.get());
    EXPECT_EQ(ready_count(5), 0);
    for (int lt = 0; lt < 5; lt++) EXPECT_EQ(ready_count(lt), 16) << lt;
}
