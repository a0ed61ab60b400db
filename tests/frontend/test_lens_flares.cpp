// Lens flares: the visibility rule, the flare test against a frame drawn with
// plain OpenGL (Xvfb), and the default track's sky and sprites as the flare
// test needs them.
#include "frontend/lens_flares.h"

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/gl/draw2d.h"
#include "base/image/image.h"
#include "base/util/util.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "platform/kesp_window.h"
#include "tests/base/gl_solid_texture.h"
#include "tests/test_env.h"
#include "track/objects/lighting.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The window depth of a point at eye distance z under the game's projection.
float window_depth(double z)
{
    const double n = 0.25, f = 5000;
    return (float)((1 / n - 1 / z) / (1 / n - 1 / f));
}

TEST(LensFlareLinearDepth, InvertsTheProjection)
{
    EXPECT_NEAR(lens_flare_linear_depth(0), 0, 1e-6);
    EXPECT_NEAR(lens_flare_linear_depth(1), 1, 1e-5);
    // 0.4 of the way from the near to the far plane: the depth that hides the sun.
    EXPECT_NEAR(lens_flare_linear_depth(window_depth(0.25 + 0.4 * 4999.75)), 0.4, 1e-3);
    EXPECT_NEAR(lens_flare_linear_depth(window_depth(100)), (100 - 0.25) / 4999.75, 1e-4);
}

TEST(LensFlareVisibility, Table)
{
    const float tx = 1, ty = 0.75f, m = ty / 32;
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        unsigned char rgb[3];
        float depth, expected, sx, sy, visibility;
    } cases[] = {
        {"in the open", {255, 255, 255}, 1, 0.4f, 0, 0, 1},
        {"just bright enough", {224, 224, 224}, 1, 0.4f, 0.2f, -0.3f, 1},
        {"dim red", {223, 255, 255}, 1, 0.4f, 0, 0, 0},
        {"dim blue", {255, 255, 223}, 1, 0.4f, 0, 0, 0},
        {"behind a nearer depth", {255, 255, 255}, 0.3f, 0.4f, 0, 0, 0},
        {"at the same depth", {255, 255, 255}, 0.4f, 0.4f, 0, 0, 1},
        {"unknown expected depth", {255, 255, 255}, 1, nan, 0, 0, 0},
        {"half the margin from the right", {255, 255, 255}, 1, 0.4f, tx - m / 2, 0, 0.5f},
        {"a quarter of it from the bottom", {255, 255, 255}, 1, 0.4f, 0, -(ty - m / 4), 0.25f},
        {"the nearer edge counts", {255, 255, 255}, 1, 0.4f, -(tx - m / 2), ty - m / 4, 0.25f},
        {"a full margin inside", {255, 255, 255}, 1, 0.4f, tx - m, ty - m, 1},
        {"on the edge", {255, 255, 255}, 1, 0.4f, tx, 0, 0},
        {"no screen position", {255, 255, 255}, 1, 0.4f, nan, 0, 0},
    };
    for (const Case& c : cases) {
        const float s[2] = {c.sx, c.sy};
        EXPECT_NEAR(lens_flare_visibility(c.rgb, c.depth, c.expected, s, tx, ty), c.visibility, 1e-4) << c.what;
    }
}

// A 256 x 256 window with a 90 degree view (extents 1 x 1), the camera at the
// origin looking along -z, and a flare list of the test's own.
struct LensFlareScene : ::testing::Test {
    static constexpr int W = 256, H = 256;
    TestEnv env;
    KespWindow* w = nullptr;
    ViewOptions saved_view = view_options;
    int saved_width = window_width, saved_height = window_height;
    int saved_enable = setting_enable_lens_flares.index;
    DynArray saved_flares = lens_flares;
    double fov = 90;
    unsigned white_texture = 0;
    const float eye[3] = {0, 0, 0};
    const float axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    void SetUp() override
    {
        dyn_init(&lens_flares, sizeof(LensFlare));
        const char* d = getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "needs a display (run under Xvfb)";
        w = kesp_gl_window_open("Skidmoor test", W, H, 24, 0, 24, 0, 0);
        ASSERT_NE(w, nullptr);
        window_width = view_options.window_width = W;
        window_height = view_options.window_height = H;
        view_options.field_of_view = &fov;
        setting_enable_lens_flares.index = 1;
        view_set_projection(W, H);
        ASSERT_FLOAT_EQ(view_extent_x, 1);
        ASSERT_FLOAT_EQ(view_extent_y, 1);
        white_texture = gl_solid_texture(255, 255, 255);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
    }
    void TearDown() override
    {
        if (w) {
            glDeleteTextures(1, &white_texture);
            kesp_gl_window_close(w);
        }
        dyn_free(&lens_flares);
        lens_flares = saved_flares;
        view_options = saved_view;
        window_width = saved_width;
        window_height = saved_height;
        setting_enable_lens_flares.index = saved_enable;
    }

    LensFlare* add_flare(float x, float y, float z, int directional)
    {
        LensFlare fl;
        memset(&fl, 0, sizeof fl);
        fl.position[0] = x;
        fl.position[1] = y;
        fl.position[2] = z;
        fl.directional = directional;
        // One red sprite mirrored through the middle of the view, off the source.
        fl.element_count = 1;
        fl.element_place[0][1] = -1;
        fl.element_color[0][0] = 1;
        fl.element_size[0] = 0.1f;
        fl.element_texture[0] = white_texture;
        dyn_append(&lens_flares, &fl);
        return (LensFlare*)dyn_at(&lens_flares, lens_flares.count - 1);
    }
    void clear(float grey)
    {
        glClearColor(grey, grey, grey, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
    }
    // A square facing the camera at eye distance z, centred on the view
    // direction (x, y) at distance 1, half a side r there.
    void square(float x, float y, float r, float z, float grey)
    {
        glColor3f(grey, grey, grey);
        glBegin(GL_QUADS);
        glVertex3f((x - r) * z, (y - r) * z, -z);
        glVertex3f((x + r) * z, (y - r) * z, -z);
        glVertex3f((x + r) * z, (y + r) * z, -z);
        glVertex3f((x - r) * z, (y + r) * z, -z);
        glEnd();
    }
    // The frame's last step as the scene renderer does it.
    void draw_flares(const float* position)
    {
        glLoadIdentity();
        glDepthFunc(GL_ALWAYS);
        lens_flares_draw(position, axes);
        glFinish();
    }
    std::vector<unsigned char> frame()
    {
        std::vector<unsigned char> px((size_t)W * H * 4);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static const unsigned char* at(const std::vector<unsigned char>& px, int x, int y)
    {
        return &px[((size_t)y * W + x) * 4];
    }
};

TEST_F(LensFlareScene, SunShowsInTheOpenAndHidesBehindAHill)
{
    // The sun seen at (0.3, 0.2) on the unit plane: pixel (166, 153); the
    // mirrored sprite centres on (-0.3, -0.2): pixel (89, 102).
    struct Case {
        const char* what;
        float hill_grey;  // < 0: no hill
        int enabled;
        bool shows;
    } cases[] = {
        {"in the open", -1, 1, true},
        {"behind a dark hill", 0.2f, 1, false},
        {"behind a snow-white hill", 1, 1, false},
        {"with the flares switched off", -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dyn_free(&lens_flares);
        dyn_init(&lens_flares, sizeof(LensFlare));
        const float len = std::sqrt(0.3f * 0.3f + 0.2f * 0.2f + 1);
        LensFlare* sun = add_flare(0.3f / len, 0.2f / len, -1 / len, 1);
        setting_enable_lens_flares.index = c.enabled;

        clear(0);
        square(0.3f, 0.2f, 0.05f, 4000, 1);  // the sun, far away
        // The hill at 0.2 of the far distance.
        if (c.hill_grey >= 0) square(0.3f, 0.2f, 0.2f, 1000, c.hill_grey);
        draw_flares(eye);
        std::vector<unsigned char> px = frame();

        const unsigned char* p = at(px, 89, 102);
        if (c.shows) {
            EXPECT_NEAR(sun->work[0], 0.3f, 1e-5);
            EXPECT_NEAR(sun->work[1], 0.2f, 1e-5);
            EXPECT_GT(p[0], 240);
            EXPECT_LT(p[1], 16);
            EXPECT_LT(p[2], 16);
        } else {
            EXPECT_LT(p[0], 16);
        }
        // Nothing but the sprite changes black pixels.
        EXPECT_LT(at(px, 20, 20)[0], 16);
    }
}

TEST_F(LensFlareScene, SourcesOutOfViewDrawNothing)
{
    const float nan = std::nanf("");
    const float origin[3] = {0, 0, 0}, lost[3] = {nan, 0, 0};
    struct Case {
        const char* what;
        float x, y, z;
        int directional;
        const float* camera;
    } cases[] = {
        {"point beside the view", 5, 0, -1, 0, origin},
        {"point above the view", 0, 3, -1, 0, origin},
        {"point behind the camera", 0, 0, 10, 0, origin},
        {"point at the camera", 0, 0, 0, 0, origin},
        {"direction behind the camera", 0.1f, 0.1f, 1, 1, origin},
        {"direction of no length", 0, 0, 0, 1, origin},
        {"point seen from nowhere", 0, 0, -10, 0, lost},
        {"point at infinity", 0, 0, -INFINITY, 0, origin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dyn_free(&lens_flares);
        dyn_init(&lens_flares, sizeof(LensFlare));
        add_flare(c.x, c.y, c.z, c.directional);
        // A white frame at the far plane everywhere: any flare that got
        // through to the pixel test would pass it.
        clear(1);
        std::vector<unsigned char> before = frame();
        draw_flares(c.camera);
        EXPECT_TRUE(frame() == before);
    }
}

// ---------------------------------------------------------------- the default track's data

std::vector<std::string> loaded_names;
unsigned record_texture(const char* name)
{
    loaded_names.push_back(name);
    return (unsigned)loaded_names.size();
}

struct SkyFace {
    int texture;
    float corner[4][3];  // at texture coordinates (lo, lo), (lo, hi), (hi, hi), (hi, lo)
};
// The sky box as the scene draws it.
const SkyFace SKY_FACES[] = {
    {SKY_NORTH, {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}},
    {SKY_EAST, {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}}},
    {SKY_SOUTH, {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}}},
    {SKY_WEST, {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}}},
    {SKY_UP, {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}}},
};

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The face a direction hits and its texture coordinates there; false when it
// hits none (below the horizon of the box).
bool sky_hit(const float d[3], int* face, float* s, float* t)
{
    for (int f = 0; f < 5; f++) {
        const SkyFace& sf = SKY_FACES[f];
        float n[3], e1[3], e2[3];
        for (int i = 0; i < 3; i++) {
            n[i] = (sf.corner[0][i] + sf.corner[2][i]) / 2;  // the face centre, a unit axis
            e1[i] = sf.corner[3][i] - sf.corner[0][i];       // along the first texture coordinate
            e2[i] = sf.corner[1][i] - sf.corner[0][i];       // along the second
        }
        float k = dot3(d, n);
        if (k <= 0) continue;
        float p[3], r[3];
        for (int i = 0; i < 3; i++) {
            p[i] = d[i] / k;
            r[i] = p[i] - sf.corner[0][i];
        }
        float a = dot3(r, e1) / dot3(e1, e1), b = dot3(r, e2) / dot3(e2, e2);
        if (a < 0 || a > 1 || b < 0 || b > 1) continue;
        *face = sf.texture;
        *s = 1.0f / 128 + a * 126 / 128;
        *t = 1.0f / 128 + b * 126 / 128;
        return true;
    }
    return false;
}

TEST(LensFlareData, DefaultTrackSunSitsOnABrightSkyAndSpritesGlowOnBlack)
{
    TestEnv env;
    setenv("SK_HOME", SK_GAME_DIR, 1);
    fs_reset();
    unsigned (*saved_loader)(const char*) = lighting_texture_loader;
    // The lighting is the game's own global: the test puts it back as it was.
    Lighting saved_lighting = lighting;
    unsigned saved_sky[SKY_SIDES];
    std::copy_n(sky_textures, SKY_SIDES, saved_sky);
    unsigned saved_env = lighting_env_map;
    float saved_fog_density = fog_density, saved_fog_color[4];
    std::copy_n(fog_color, 4, saved_fog_color);
    lighting_texture_loader = record_texture;
    loaded_names.clear();
    lighting_reset();
    VFile* f = vfile_fopen("@rabbithill/lighting", "rb");
    ASSERT_NE(f, nullptr);
    lighting_file_read(f);
    vfile_fclose(f);

    const float* sun = lighting.sun_vector;
    std::vector<std::vector<float>> directions = {{sun[0], sun[1], sun[2]}};
    std::vector<unsigned> sprites;
    for (int i = 0; i < lens_flares.count; i++) {
        const LensFlare* fl = (const LensFlare*)dyn_at(&lens_flares, i);
        for (int k = 0; k < fl->element_count; k++) sprites.push_back(fl->element_texture[k]);
        if (!fl->directional) continue;
        float len = std::sqrt(dot3(fl->position, fl->position));
        ASSERT_GT(len, 0);
        directions.push_back({fl->position[0] / len, fl->position[1] / len, fl->position[2] / len});
    }
    EXPECT_GT(directions.size(), 1u) << "no \"flare_vector\"";

    for (const std::vector<float>& d : directions) {
        SCOPED_TRACE(testing::Message() << "direction " << d[0] << " " << d[1] << " " << d[2]);
        int face;
        float s, t;
        ASSERT_TRUE(sky_hit(d.data(), &face, &s, &t));
        unsigned id = sky_textures[face];
        ASSERT_TRUE(id >= 1 && id <= loaded_names.size());
        const std::string& name = loaded_names[id - 1];
        VFile* img = vfile_fopen(name.c_str(), "rb");
        ASSERT_NE(img, nullptr) << name;
        MipImage* p = nullptr;
        int w = 0, h = 0;
        int ok = img_read_rgb(img, &p, &w, &h);
        vfile_fclose(img);
        ASSERT_EQ(ok, 1) << name;
        // The texel and its neighbours, which filtering blends in.
        int ci = (int)clampf(s * w, 0, (float)(w - 1)), cj = (int)clampf(t * h, 0, (float)(h - 1));
        for (int j = std::max(cj - 1, 0); j <= std::min(cj + 1, h - 1); j++)
            for (int i = std::max(ci - 1, 0); i <= std::min(ci + 1, w - 1); i++)
                for (int c = 0; c < 3; c++)
                    EXPECT_GT(p[((size_t)j * w + i) * 3 + c], 223) << name << " texel " << i << "," << j;
        free(p);
    }

    // Drawn additively: the sprite is its colour times its alpha, which must
    // fade to black at the border so that no square edge shows.
    EXPECT_FALSE(sprites.empty());
    for (unsigned id : sprites) {
        ASSERT_TRUE(id >= 1 && id <= loaded_names.size());
        const std::string& name = loaded_names[id - 1];
        SCOPED_TRACE(name);
        MipImage* p = nullptr;
        int w = 0, h = 0, bpp = 0;
        ASSERT_EQ(img_read_png(name.c_str(), &p, &w, &h, &bpp), 1);
        int brightest = 0, border = 0;
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                const unsigned char* q = p + ((size_t)j * w + i) * bpp;
                int a = bpp == 4 ? q[3] : 255;
                int v = std::max({q[0], q[1], q[2]}) * a / 255;
                brightest = std::max(brightest, v);
                if (i == 0 || j == 0 || i == w - 1 || j == h - 1) border = std::max(border, v);
            }
        EXPECT_GE(brightest, 96);
        EXPECT_LE(border, 8);
        free(p);
    }

    lighting_free();
    lighting_texture_loader = saved_loader;
    lighting = saved_lighting;
    std::copy_n(saved_sky, SKY_SIDES, sky_textures);
    lighting_env_map = saved_env;
    fog_density = saved_fog_density;
    std::copy_n(saved_fog_color, 4, fog_color);
    fs_reset();
}

}  // namespace
