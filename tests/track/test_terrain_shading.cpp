// Vertex lighting, the dirty marks of the low-detail shading textures and
// their rebuild, and the stale marks of the composed ground over them.
#include "track/terrain/terrain_shading.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/image/image.h"
#include "frontend/game.h"
#include "track/objects/lighting.h"
#include "track/terrain/ground_window.h"
#include "track/terrain/terrain.h"

#include "tests/base/test_glcaps_context.h"

namespace {

// A field of 2^k tiles a side with its own arrays; heights from a function of
// the vertex.  The lighting is the one the test sets.
struct ShadeField {
    std::unique_ptr<Terrain> t{new Terrain()};
    std::vector<float> h;
    std::vector<unsigned char> shade, shadow;
    Lighting saved = lighting;
    GameOptions saved_options = game_options;

    explicit ShadeField(int k, float (*height)(int, int) = nullptr)
    {
        memset((void*)t.get(), 0, sizeof(Terrain));
        t->k = k;
        t->n = (2 << k) + 1;
        t->spacing = 2.0f;
        t->w = ((2 << k) / 64 + 6) / 7;
        size_t n2 = (size_t)t->n * t->n;
        h.resize(n2);
        for (int j = 0; j < t->n; j++)
            for (int i = 0; i < t->n; i++) h[(size_t)i + (size_t)t->n * j] = height ? height(i, j) : 3.0f;
        shade.resize(n2 * 3);
        for (size_t i = 0; i < shade.size(); i++) shade[i] = (unsigned char)((i * 7 + i / 1500) & 255);
        shadow.assign(n2, 0);
        t->heights = h.data();
        t->shading = shade.data();
        t->shadows = shadow.data();
        t->camera_cell[0] = t->camera_cell[1] = -1000000;
        lighting = Lighting{{0, 1, 0}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};
    }
    ~ShadeField()
    {
        if (t->lowdetail_textures) glDeleteTextures(t->w * t->w, t->lowdetail_textures);
        free(t->lowdetail_textures);
        free(t->lowdetail_dirty);
        free(t->coarse_dirty);
        lighting = saved;
        game_options = saved_options;
    }
    const unsigned char* at(int x, int z) const { return &shade[((size_t)x + (size_t)t->n * z) * 3]; }
    bool dirty(int b) const { return (t->lowdetail_dirty[b >> 3] >> (b & 7)) & 1; }
    void set_dirty(int b) { t->lowdetail_dirty[b >> 3] |= (unsigned char)(1 << (b & 7)); }
    // The dirty bits without any textures (the marks need no OpenGL).
    void bits_only()
    {
        t->lowdetail_dirty = (unsigned char*)calloc((size_t)(t->w * t->w + 7) / 8, 1);
        int c = terrain_coarse_side(t.get());
        t->coarse_dirty = (unsigned char*)calloc((size_t)(c * c + 7) / 8, 1);
    }
};

float slope_x(int i, int) { return 0.75f * 2.0f * (float)i; }  // rises 0.75 ft a foot in x

}  // namespace

TEST(TerrainShading, VertexLightFromNormalSunShadowAndAmbient)
{
    ShadeField flat(6);
    unsigned char rgb[3];
    struct Case {
        int x, z;
        unsigned char shadow;
        float sun_color, ambient;
        int want;
    } cases[] = {
        {40, 40, 0, 1, 0.5f, 191},     // 1.5 * 127.5 = 191.25, truncated
        {40, 40, 255, 1, 0.5f, 63},    // full shadow: ambient alone
        {40, 40, 0, 2, 1.0f, 255},     // beyond 2.0 saturates
        {0, 0, 0, 1, 0.5f, 191},       // the corner sees the same flat ground
        {128, 60, 0, 1, 0.5f, 191},    // and so does an edge
        {-5, 300, 0, 1, 0.5f, 191},    // indices clamp to the field
        {40, 40, 255, 1, -1.0f, 0},    // a negative light clamps to 0
    };
    for (const Case& c : cases) {
        flat.shadow.assign(flat.shadow.size(), 0);
        flat.shadow[(size_t)40 + (size_t)flat.t->n * 40] = c.shadow;
        for (int i = 0; i < 3; i++) lighting.sun_color[i] = c.sun_color, lighting.ambient[i] = c.ambient;
        terrain_vertex_shade(flat.t.get(), c.x, c.z, rgb);
        int want = c.want;
        EXPECT_EQ(rgb[0], want) << c.x << "," << c.z;
        EXPECT_EQ(rgb[1], want);
        EXPECT_EQ(rgb[2], want);
    }
    // Each channel has its own colour and ambient light.
    lighting.sun_color[0] = 0.2f, lighting.sun_color[1] = 0.6f, lighting.sun_color[2] = 1.0f;
    lighting.ambient[0] = lighting.ambient[1] = lighting.ambient[2] = 0;
    terrain_vertex_shade(flat.t.get(), 20, 20, rgb);
    EXPECT_EQ(rgb[0], 25);  // 0.2 * 127.5
    EXPECT_EQ(rgb[1], 76);
    EXPECT_EQ(rgb[2], 127);

    // A plane rising in x: its normal leans toward -x, so a sun low in -x
    // lights it and one in +x does not.
    ShadeField slope(6, slope_x);
    float s = 0.75f, len = std::sqrt(1 + s * s);
    struct Sun {
        float v[3];
        float d;
    } suns[] = {{{0, 1, 0}, 1 / len}, {{-1, 0, 0}, s / len}, {{1, 0, 0}, 0}};
    for (const Sun& sun : suns) {
        memcpy(lighting.sun_vector, sun.v, sizeof sun.v);
        terrain_vertex_shade(slope.t.get(), 50, 50, rgb);
        EXPECT_EQ(rgb[0], (int)((sun.d + 0.5f) * 0.5f * 255.0f)) << sun.v[0];
    }
    // At the edge the heights repeat but the neighbours keep their distance:
    // the light stays finite and between the flat and the slope's.
    memcpy(lighting.sun_vector, suns[0].v, sizeof suns[0].v);
    terrain_vertex_shade(slope.t.get(), 0, 50, rgb);
    EXPECT_GT(rgb[0], (int)((1 / len + 0.5f) * 127.5f));
    EXPECT_LE(rgb[0], 191);
}

TEST(TerrainShading, ReshadeRelightsTheRectangleAndMarksItsBlocks)
{
    ShadeField f(8);
    f.bits_only();
    std::vector<unsigned char> before = f.shade;
    terrain_reshade_rect(f.t.get(), -3, 440, 2, 460);
    for (int z = 0; z < f.t->n; z++)
        for (int x = 0; x < f.t->n; x++) {
            bool inside = x <= 2 && z >= 440 && z <= 460;
            const unsigned char* p = f.at(x, z);
            if (inside) EXPECT_EQ(p[0], 191) << x << "," << z;
            else if (memcmp(p, &before[((size_t)x + (size_t)f.t->n * z) * 3], 3) != 0) ADD_FAILURE() << x << "," << z;
        }
    // Rows 440..460 cross from block row 0 into row 1.
    EXPECT_TRUE(f.dirty(0));
    EXPECT_TRUE(f.dirty(2));
    EXPECT_FALSE(f.dirty(1));
    EXPECT_FALSE(f.dirty(3));
}

TEST(TerrainShading, DirtyMarksClampToTheBlocks)
{
    ShadeField f(8);  // W = 2
    f.bits_only();
    struct Case {
        int x0, z0, x1, z1;
        unsigned char bits;  // of the 4 blocks
    } cases[] = {
        {-10, -10, 5, 5, 1},
        {447, 0, 448, 0, 3},
        {0, 448, 0, 448, 4},
        {-5000, -5000, 5000, 5000, 15},
        {900, 900, 99999, 99999, 8},
    };
    for (const Case& c : cases) {
        f.t->lowdetail_dirty[0] = 0;
        terrain_mark_shading_dirty(f.t.get(), c.x0, c.z0, c.x1, c.z1);
        EXPECT_EQ(f.t->lowdetail_dirty[0], c.bits) << c.x0 << "," << c.z0;
    }
}

TEST(TerrainShading, BlockCountAndSizesFollowTheField)
{
    struct Case {
        int k, w, first, last;
    } cases[] = {{6, 1, 256, 256}, {7, 1, 512, 512}, {8, 2, 512, 128}, {9, 3, 512, 256}, {10, 5, 512, 512}};
    for (const Case& c : cases) {
        Terrain t{};
        t.k = c.k;
        EXPECT_EQ(((2 << c.k) / 64 + 6) / 7, c.w);
        EXPECT_EQ(terrain_lowdetail_size(&t, 0), c.first) << c.k;
        EXPECT_EQ(terrain_lowdetail_size(&t, c.w - 1), c.last) << c.k;
    }
}

TEST(TerrainShading, WindowOriginsStayInTheFieldAndSmallFieldsSkipLevels)
{
    Terrain t{};
    t.k = 6;
    int wx, wz;
    ground_window_origin(&t, 0, -1000000, 60, &wx, &wz);
    EXPECT_EQ(wx, 0);
    EXPECT_EQ(wz, 28);  // ((60 - 1) >> 1) - 1
    ground_window_origin(&t, 3, 1 << 20, 0, &wx, &wz);
    EXPECT_EQ(wx, 4);  // 2^(6-3) - 4
    // Four squares of 32 tiles do not fit a field of 64.
    EXPECT_TRUE(ground_window_level_used(&t, 4));
    EXPECT_FALSE(ground_window_level_used(&t, 5));
}

TEST(TerrainShading, UploadRebuildsDirtyBlocksRoundRobinAndMarksTheGroundStale)
{
    TestGlContext gl;
    NEED_GL(gl);
    ShadeField f(8);
    game_options.ground_texture_reduction = 0;
    terrain_create_lowdetail_textures(f.t.get());
    ASSERT_NE(f.t->lowdetail_textures, nullptr);
    EXPECT_FLOAT_EQ(f.t->lowdetail_last_rsize, 1.0f / 128);
    for (int b = 0; b < 4; b++) EXPECT_FALSE(f.dirty(b));
    int c = terrain_coarse_side(f.t.get());  // 4
    f.t->coarse_dirty = (unsigned char*)calloc((size_t)(c * c + 7) / 8, 1);

    // Level 0 of block (1, 0) is its 128 x 512 share of the shading, borders
    // clamped at the field's edge; level 1 is its reduction.
    auto check_levels = [&](int block) {
        int bx = block % 2, bz = block / 2;
        int w = terrain_lowdetail_size(f.t.get(), bx), h = terrain_lowdetail_size(f.t.get(), bz);
        MipImage* want = img_mip_alloc(w, h, 3);
        for (int j = 0; j < h; j++)
            for (int i = 0; i < w; i++) {
                int x = std::min(std::max(bx * 448 - 32 + i, 0), f.t->n - 1);
                int z = std::min(std::max(bz * 448 - 32 + j, 0), f.t->n - 1);
                memcpy(want + ((size_t)j * w + i) * 3, f.at(x, z), 3);
            }
        img_mip_chain_rgb(want, w, h);
        std::vector<unsigned char> got((size_t)w * h * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, f.t->lowdetail_textures[block]);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, got.data());
        EXPECT_EQ(memcmp(got.data(), want, got.size()), 0) << "level 0 of " << block;
        glGetTexImage(GL_TEXTURE_2D, 1, GL_RGB, GL_UNSIGNED_BYTE, got.data());
        EXPECT_EQ(memcmp(got.data(), want + (size_t)w * h * 3, (size_t)w * h * 3 / 4), 0) << "level 1 of " << block;
        glBindTexture(GL_TEXTURE_2D, 0);
        free(want);
    };
    check_levels(1);
    check_levels(2);

    // New shading in blocks 1, 2 and 3; one rebuild a call.
    for (size_t i = 0; i < f.shade.size(); i++) f.shade[i] = (unsigned char)(255 - f.shade[i]);
    for (int b = 1; b < 4; b++) f.set_dirty(b);
    f.t->frame_number = 42;
    f.t->camera_cell[0] = f.t->camera_cell[1] = 500;
    int cursor[3];
    for (int call = 0; call < 3; call++) {
        terrain_upload_shading(f.t.get(), 1);
        cursor[call] = f.t->lowdetail_cursor;
        int left = 0;
        for (int b = 0; b < 4; b++) left += f.dirty(b);
        EXPECT_EQ(left, 2 - call);
    }
    EXPECT_EQ(cursor[0], 2);
    EXPECT_EQ(cursor[1], 3);
    EXPECT_EQ(cursor[2], 0);  // wrapped
    check_levels(1);
    check_levels(3);
    // Block (1, 0) covers cells 448..896 in x, coarse column 3; block (0, 1)
    // row 3: all of column 3 and row 3 are dirty, the rest not.
    for (int bz = 0; bz < c; bz++)
        for (int bx = 0; bx < c; bx++) {
            int b = bx + c * bz;
            bool d = (f.t->coarse_dirty[b >> 3] >> (b & 7)) & 1;
            EXPECT_EQ(d, bx == 3 || bz == 3) << bx << "," << bz;
        }
    // Level 5 with the camera at cell 500: window origin 4, squares of 64
    // cells from 256; columns 2 and 3 (384..512) touch the blocks of column 1,
    // rows 2 and 3 those of row 1.  A stamp already set keeps its frame.
    for (int s = 0; s < 16; s++) {
        int i = s % 4, j = s / 4;
        EXPECT_EQ(f.t->window_stamp[5][s], i >= 2 || j >= 2 ? 42 : 0) << i << "," << j;
    }
    f.t->window_stamp[5][15] = 7;
    f.set_dirty(3);
    terrain_upload_shading(f.t.get(), 0);
    EXPECT_EQ(f.t->window_stamp[5][15], 7);
    EXPECT_FALSE(f.dirty(3));
}
