// The ground on screen: the default track seen from behind the start gates,
// and a field of solid-coloured tiles seen from straight above, drawn by the
// level of detail with its composed textures and read back from the window.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/gl/draw2d.h"
#include "base/gl/glcaps.h"
#include "base/image/image.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "platform/kesp_window.h"
#include "tools/datagen/rabbithill_ground.h"
#include "track/terrain/ground_compose.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"
#include "track/terrain/terrain_lod.h"

#include "tests/test_env.h"
#include "tests/track/test_ground_fixture.h"

namespace {

const int W = 1280, H = 720;

struct GroundView : ::testing::Test {
    TestEnv env;
    KespWindow* window = nullptr;
    std::unique_ptr<Terrain> t{new Terrain()};
    unsigned (*saved_loader)(const char*) = ground_texture_loader;
    GameOptions saved_options = game_options;

    void SetUp() override
    {
        fs_reset();
        window = kesp_gl_window_open("Skidmoor ground test", W, H, 24, 0, 16, 0, 0);
        if (!window) GTEST_SKIP() << "no OpenGL display";
        gl_ext_init();
        // As the game sets it at start-up: the small mip levels of RGB
        // pictures have rows of any length.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        ground_renderer_workaround = 0;
        game_options.ground_texture_dim = 128;
        game_options.ground_texture_reduction = 0;
        game_options.detail = 0.0025f;
        game_options.novertexarrays = 0;
        game_options.debug = 0;
        message_log_clear();
        memset((void*)t.get(), 0, sizeof(Terrain));
    }
    void TearDown() override
    {
        terrain_free(t.get());
        ground_fixture::delete_textures();
        ground_texture_loader = saved_loader;
        ground_renderer_workaround = -1;
        game_options = saved_options;
        kesp_gl_window_close(window);
        fs_reset();
    }

    // Composes until every window slot is ready, as frames would.
    void settle()
    {
        for (int frame = 0; frame < 100; frame++) ground_update_textures(t.get());
    }
    // One frame of ground into the back buffer, read back bottom row first.
    std::vector<unsigned char> frame(const float clear[3])
    {
        glViewport(0, 0, W, H);
        glClearColor(clear[0], clear[1], clear[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        terrain_draw(t.get());
        std::vector<unsigned char> px((size_t)W * H * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

// The model-view of a camera at pos looking along forward, up roughly +y.
void look(const float pos[3], const float forward[3])
{
    float f[3] = {forward[0], forward[1], forward[2]};
    float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float& v : f) v /= fl;
    float r[3] = {-f[2], 0, f[0]};  // forward x (0, 1, 0)
    float rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
    for (float& v : r) v /= rl;
    float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const float m[16] = {r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0, r[2], u[2], -f[2], 0, 0, 0, 0, 1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m);
    glTranslatef(-pos[0], -pos[1], -pos[2]);
}

bool is(const unsigned char* p, const unsigned char c[3]) { return p[0] == c[0] && p[1] == c[1] && p[2] == c[2]; }

}  // namespace

TEST_F(GroundView, TheDefaultTrackFromBehindTheStartGates)
{
    setenv("SK_HOME", SK_GAME_DIR, 1);
    fs_reset();
    ASSERT_EQ(terrain_load(t.get(), "@rabbithill"), 1);
    // 10 feet behind start gate 0 and 5 feet above the ground there, looking
    // along the start straight and a little down.
    float gx, gz;
    rabbithill::start_gate(0, &gx, &gz);
    float pos[3] = {gx - 10, terrain_height_at(t.get(), gx - 10, gz) + 5, gz};
    float forward[3] = {1, -0.15f, 0};
    float fl = std::sqrt(1 + 0.15f * 0.15f);
    memcpy(t->camera_pos, pos, sizeof pos);
    for (int i = 0; i < 3; i++) t->view_dir[i] = forward[i] / fl;
    settle();
    view_set_projection(W, H);
    look(pos, forward);
    glEnable(GL_CULL_FACE);  // as in the game: the ground faces up
    const float clear[3] = {1, 0, 1};
    const unsigned char magenta[3] = {255, 0, 255};
    std::vector<unsigned char> px = frame(clear);
    img_write_png_rgb8("ground_view_start.png", px.data(), W, H);  // kept beside the tests, for the eye

    int top_ground = 0, bottom_clear = 0;
    for (int y = H - 20; y < H; y++)
        for (int x = 0; x < W; x++) top_ground += !is(&px[((size_t)y * W + x) * 3], magenta);
    for (int y = 0; y < H / 2; y++)
        for (int x = 0; x < W; x++) bottom_clear += is(&px[((size_t)y * W + x) * 3], magenta);
    EXPECT_EQ(top_ground, 0) << "the sky rows show ground";
    EXPECT_EQ(bottom_clear, 0) << "the lower half shows no ground";
    EXPECT_GT(t->polygon_count, 0);
    for (int i = 0; i < 10; i++) EXPECT_EQ(strstr(message_log_line(i), "Framebuffer error"), nullptr);
}

TEST_F(GroundView, FromStraightAboveEveryTileShowsItsColour)
{
    using namespace ground_fixture;
    ground_texture_loader = solid_texture;
    write_track(env.data() + "/g", 127, "", 7, 2);
    ASSERT_EQ(terrain_load(t.get(), "@g"), 1);
    // 512 feet a side on 512 x 512 pixels: 4 pixels a tile.
    const float pos[3] = {256, 3000, 256};
    memcpy(t->camera_pos, pos, sizeof pos);
    t->view_dir[0] = t->view_dir[2] = 0;
    t->view_dir[1] = -1;
    settle();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 512 * (double)W / 512, 0, 512 * (double)H / 512, -10000, 10000);
    // World x to the right, z up the screen, height toward the viewer.
    const float m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m);
    glDisable(GL_CULL_FACE);
    const float clear[3] = {0, 0, 0};
    std::vector<unsigned char> px = frame(clear);
    int wrong = 0;
    // The window is 720 high: tiles 0..127 in x, 0..127 in z up to row 512.
    for (int j = 0; j < 128; j++)
        for (int i = 0; i < 128; i++) {
            const unsigned char* p = &px[((size_t)(4 * j + 2) * W + 4 * i + 2) * 3];
            const unsigned char* want = COLOURS[tile_of(i, j)].rgba;
            bool ok = true;
            for (int c = 0; c < 3; c++) ok = ok && std::abs((int)p[c] - want[c] * 254 / 255) <= 3;
            if (!ok && wrong++ < 5)
                ADD_FAILURE() << "tile " << i << ", " << j << ": " << (int)p[0] << " " << (int)p[1] << " " << (int)p[2];
        }
    EXPECT_EQ(wrong, 0);
}
