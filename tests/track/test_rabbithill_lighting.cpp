// The default track's light, flaggers and map as the game reads them: the
// generator's shading is what the game's own lighting gives, the flaggers file
// is complete with pictures that load, and the map shows the course.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/gl/glcaps.h"
#include "base/image/image.h"
#include "base/image/texture.h"
#include "frontend/game.h"
#include "tools/datagen/rabbithill_objects.h"
#include "track/objects/lighting.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"
#include "track/terrain/terrain_shading.h"

#include "tests/base/test_glcaps_context.h"
#include "tests/test_env.h"

namespace {

// The generated data folder as the game's data, in a fresh home.
struct RabbithillData : ::testing::Test {
    TestEnv env;
    void SetUp() override
    {
        setenv("SK_HOME", SK_GAME_DIR, 1);
        fs_reset();
    }
    void TearDown() override { fs_reset(); }
};

unsigned no_texture(const char*) { return 0; }

TEST_F(RabbithillData, ShadingIsWhatTheGameLightsTheGroundWith)
{
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    GameOptions saved = game_options;
    game_options.ground_texture_dim = 32;
    std::unique_ptr<Terrain> t(new Terrain());
    ASSERT_EQ(terrain_load(t.get(), "@rabbithill"), 1);

    // The track's lighting, read as the track load reads it (sky textures aside).
    unsigned (*saved_loader)(const char*) = lighting_texture_loader;
    lighting_texture_loader = no_texture;
    lighting_reset();
    VFile* f = vfile_fopen("@rabbithill/lighting", "rb");
    ASSERT_NE(f, nullptr);
    lighting_file_read(f);
    vfile_fclose(f);

    size_t bytes = (size_t)t->n * t->n * 3;
    std::vector<unsigned char> loaded(t->shading, t->shading + bytes);
    terrain_reshade_rect(t.get(), 0, 0, t->n - 1, t->n - 1);
    size_t first = 0, differ = 0;
    for (size_t i = 0; i < bytes; i++)
        if (t->shading[i] != loaded[i] && differ++ == 0) first = i;
    EXPECT_EQ(differ, 0u) << "first at vertex " << first / 3 % t->n << ", " << first / 3 / t->n << ": file "
                          << (int)loaded[first] << ", re-lit " << (int)t->shading[first];

    lighting_free();
    lighting_texture_loader = saved_loader;
    terrain_free(t.get());
    game_options = saved;
}

typedef char Name[1024];

struct Record {
    float x, z, height, aspect;
    std::vector<std::string> names;
    int gates[4] = {-1, -1, -1, -1};
};

bool read_names(VFile* f, int count, Record* r)
{
    for (int i = 0; i < count; i++) {
        Name n;
        if (vfile_scanf(f, " %1023s ", n) != 1) return false;
        r->names.push_back(n);
    }
    return true;
}

float edge_distance(float x, float z) { return rabbithill::detail::nearest(x, z).edge; }

TEST_F(RabbithillData, FlaggersAreCompleteAndStandBesideTheCourse)
{
    using namespace rabbithill;
    VFile* f = vfile_fopen("@rabbithill/flaggers", "rb");
    ASSERT_NE(f, nullptr);
    Record start, finish;
    float y, x2, y2, z2, time;
    ASSERT_EQ(vfile_scanf(f, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &start.x, &y, &start.z, &x2, &y2, &z2,
                          &start.height, &start.aspect, &time),
              9);
    ASSERT_TRUE(read_names(f, 5, &start));
    ASSERT_EQ(vfile_scanf(f, " [ %f %f %f ] %f %f ", &finish.x, &y, &finish.z, &finish.height, &finish.aspect), 5);
    ASSERT_TRUE(read_names(f, 4, &finish));
    std::vector<Record> marshals;
    for (;;) {
        Record m;
        if (vfile_scanf(f, " [ %f %f %f ] %f %f %d %d %d %d", &m.x, &y, &m.z, &m.height, &m.aspect, &m.gates[0],
                        &m.gates[1], &m.gates[2], &m.gates[3]) != 9 ||
            !read_names(f, 2, &m))
            break;
        marshals.push_back(m);
    }
    Name rest;
    EXPECT_NE(vfile_scanf(f, " %1023s", rest), 1) << "left unread: " << rest;
    vfile_fclose(f);

    // The start flagger waits beside the gates and walks away from the pad;
    // the finish flagger stands by the line.
    EXPECT_GT(time, 0);
    EXPECT_LT(std::fabs(start.x - GATE_X), 30.0f);
    EXPECT_GT(edge_distance(start.x, start.z), 0);
    EXPECT_GT(edge_distance(x2, z2), edge_distance(start.x, start.z));
    EXPECT_LT(std::fabs(finish.x - FINISH_X), 10.0f);
    EXPECT_GT(edge_distance(finish.x, finish.z), 0);

    // One marshal at every jump, off the course but beside it, watching the
    // gate a rider down at his feet would need next.
    int jumps = 0;
    for (const Feature& ft : FEATURES) jumps += ft.kind == TABLE_TOP || ft.kind == DOUBLE;
    EXPECT_EQ((int)marshals.size(), jumps);
    for (const Record& m : marshals) {
        detail::Near n = detail::nearest(m.x, m.z);
        EXPECT_GT(n.edge, 0) << m.x << ", " << m.z;
        EXPECT_LT(n.edge, 20) << m.x << ", " << m.z;
        int next = ((int)std::floor(n.s / (lap_length() / CHECKPOINTS)) + 1) % CHECKPOINTS;
        bool watched = false;
        for (int g : m.gates) {
            EXPECT_GE(g, -1);
            EXPECT_LT(g, CHECKPOINTS);
            watched = watched || g == next;
        }
        EXPECT_TRUE(watched) << "the marshal at " << m.x << ", " << m.z << " does not watch gate " << next;
    }

    // Every picture loads; a billboard's aspect is its picture's.
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    std::vector<Record> all = marshals;
    all.push_back(start);
    all.push_back(finish);
    for (const Record& r : all) {
        for (const std::string& name : r.names) EXPECT_NE(tex_load(name.c_str()), 0u) << name;
        MipImage* pixels = nullptr;
        int w = 0, h = 0, bpp = 0;
        ASSERT_TRUE(img_read_png(r.names[0].c_str(), &pixels, &w, &h, &bpp)) << r.names[0];
        free(pixels);
        EXPECT_EQ(bpp, 4) << r.names[0];
        EXPECT_FLOAT_EQ(r.aspect, (float)w / (float)h) << r.names[0];
    }
}

TEST_F(RabbithillData, MapShowsTheCourseOnAClearField)
{
    using namespace rabbithill;
    MipImage* pixels = nullptr;
    int w = 0, h = 0, bpp = 0;
    ASSERT_TRUE(img_read_png("@rabbithill/map.png", &pixels, &w, &h, &bpp));
    std::unique_ptr<MipImage, void (*)(void*)> hold(pixels, free);
    ASSERT_EQ(bpp, 4);
    ASSERT_GT(w, 0);
    ASSERT_EQ(w, h);
    auto alpha = [&](float x, float z) {
        int px = (int)(x / FIELD * w), py = (int)(z / FIELD * h);
        return (int)pixels[((size_t)py * w + px) * 4 + 3];
    };
    // Texture (0, 0) is world (0, 0), rows run with z: the start straight,
    // the far straight of the lap and the corners of the field.
    EXPECT_EQ(alpha(FINISH_X + 40, START_Z), 255);
    EXPECT_EQ(alpha(CORNERS[4].x, (CORNERS[3].z + CORNERS[4].z) / 2), 255);
    const float corners[4][2] = {{4, 4}, {FIELD - 4, 4}, {4, FIELD - 4}, {FIELD - 4, FIELD - 4}};
    for (const auto& c : corners) EXPECT_EQ(alpha(c[0], c[1]), 0) << c[0] << ", " << c[1];
}

}  // namespace
