// Billboards, statues, the statue grid and the "billboards" and "statues"
// files, with loaders that open nothing: a name with "missing" in it does
// not load, every other does.
#include "track/objects/objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/gl/glcaps.h"
#include "base/model/model.h"
#include "base/model/shape.h"
#include "base/util/console.h"
#include "track/objects/track_load.h"
#include "track/terrain/terrain.h"

#include "tests/test_env.h"
#include "tests/track/test_small_track.h"

namespace {

// Every name a loader was asked for, in order.
std::vector<std::string> requested;
// Texture names that load (all but "missing" ones when empty).
std::vector<std::string> texture_whitelist;

unsigned fake_texture(const char* name)
{
    requested.push_back(name);
    if (strstr(name, "missing")) return 0;
    if (!texture_whitelist.empty()) {
        for (size_t i = 0; i < texture_whitelist.size(); i++)
            if (texture_whitelist[i] == name) return 100 + (unsigned)i;
        return 0;
    }
    return 1000 + (unsigned)requested.size();
}

Model dummy_model;
Model* fake_model(const char* name) { return strstr(name, "missing") ? nullptr : &dummy_model; }

// A shape of radius 1 that the statue owns.
CollisionShape* fake_shape(const char* name)
{
    if (strstr(name, "missing")) return nullptr;
    CollisionShape* s = (CollisionShape*)calloc(1, sizeof(CollisionShape));
    s->radius = 1.0f;
    return s;
}

struct Objects : ::testing::Test {
    TestEnv env;
    SmallTrack track{true};
    ObjectLoaders saved_loaders = object_loaders;
    int saved_shader = shader_active;
    int saved_units = gl_caps.texture_units;

    void SetUp() override
    {
        fs_reset();
        message_log_clear();
        requested.clear();
        texture_whitelist.clear();
        object_loaders = {fake_texture, fake_model, fake_shape};
        shader_active = 0;
        objects_create_lists();
        snprintf(track_current_name, sizeof track_current_name, "t");
    }
    void TearDown() override
    {
        objects_free_lists();
        object_loaders = saved_loaders;
        shader_active = saved_shader;
        gl_caps.texture_units = saved_units;
        track_current_name[0] = 0;
        fs_reset();
    }
    void put(const std::string& name, const std::string& bytes) { write_file(env.data() + "/t/" + name, bytes); }
    void read_objects(const char* name, void (*reader)(VFile*))
    {
        VFile* f = vfile_fopen((std::string("@t/") + name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        reader(f);
        vfile_fclose(f);
    }
    std::string saved(const char* name) { return read_file(env.home() + "/t/" + name); }
    float ground(float x, float z) { return terrain_height_at(terrain_current, x, z); }
};

std::vector<int> cells_of(int index)
{
    std::vector<int> out;
    for (int c = 0; c < STATUE_GRID_CELLS; c++)
        for (int k = 0; k < statue_grid[c].count; k++)
            if (*(int*)dyn_at(&statue_grid[c], k) == index) out.push_back(c);
    return out;
}

}  // namespace

TEST_F(Objects, BillboardColourPrefixAndPlacement)
{
    struct Case {
        const char* name;
        const char* texture;  // what is loaded
        unsigned char r, g, b;
    } cases[] = {
        {"#ff8000#@flag.png", "@flag.png", 255, 128, 0},
        {"#zz8000#x.png", "#zz8000#x.png", 255, 255, 255},  // not hexadecimal
        {"#0a0B0c#@a.png", "@a.png", 10, 11, 12},
        {"#ff8000@flag.png", "#ff8000@flag.png", 255, 255, 255},  // no second "#"
        {"#ff800#", "#ff800#", 255, 255, 255},                    // too short
        {"@plain.png", "@plain.png", 255, 255, 255},
    };
    for (const Case& c : cases) {
        requested.clear();
        int i = billboard_add(20.0f, 1.5f, 30.0f, 4.0f, 0.5f, c.name);
        const Billboard* b = billboard_at(i);
        ASSERT_EQ(requested.size(), 1u) << c.name;
        EXPECT_EQ(requested[0], c.texture);
        EXPECT_NE(b->texture, 0u);
        EXPECT_EQ(b->color[0], c.r) << c.name;
        EXPECT_EQ(b->color[1], c.g) << c.name;
        EXPECT_EQ(b->color[2], c.b) << c.name;
        EXPECT_EQ(b->color[3], 255);
        EXPECT_STREQ(b->texture_name, c.texture);
    }
    // Without a name nothing is loaded and nothing drawn.
    requested.clear();
    int i = billboard_add(64.0f, -2.0f, 10.0f, 1.0f, 1.0f, nullptr);
    EXPECT_TRUE(requested.empty());
    const Billboard* b = billboard_at(i);
    EXPECT_EQ(b->texture, 0u);
    EXPECT_FLOAT_EQ(b->y, ground(64.0f, 10.0f) - 2.0f);
    EXPECT_FLOAT_EQ(b->y_offset, -2.0f);
    EXPECT_FLOAT_EQ(b->height, 1.0f);
    // Two zeroed sort entries per billboard.
    EXPECT_EQ(billboards.count, 7);
    EXPECT_EQ(billboard_sort.count, 14);
    for (int k = 0; k < billboard_sort.count; k++) EXPECT_EQ(*(int*)dyn_at(&billboard_sort, k), 0);
}

TEST_F(Objects, StatueParts)
{
    // "null" everywhere: nothing loads, nothing is drawn, no grid cell.
    put("statues", "[10 0.5 20] 0 null null null\n"
                   "[30 1 40] 5 @gate.km @gate.png @missing.shp\n"
                   "[50 0 60] 2 null @lone.png @bale.shp\n"
                   "[70 0 80] 1 @missing.km @ramp.png @ramp.shp\n");
    read_objects("statues", statue_file_read);
    ASSERT_EQ(statues.count, 4);
    statue_grid_rebuild();

    const Statue* none = statue_at(0);
    EXPECT_EQ(none->model, nullptr);
    EXPECT_EQ(none->texture, 0u);
    EXPECT_EQ(none->shape, nullptr);
    EXPECT_EQ(none->model_name, nullptr);
    EXPECT_TRUE(cells_of(0).empty());
    EXPECT_FLOAT_EQ(none->y, ground(10, 20) + 0.5f);
    EXPECT_EQ(none->last_hit, 0);
    EXPECT_EQ(none->facing_distance, 0.0f);

    // Angle 5 faces the camera from 2^5 feet on, and starts untilted.
    const Statue* facing = statue_at(1);
    EXPECT_EQ(facing->model, &dummy_model);
    EXPECT_NE(facing->texture, 0u);
    EXPECT_FLOAT_EQ(facing->facing_distance, 32.0f);
    for (int k = 0; k < 9; k++) EXPECT_EQ(facing->rotation[k], k % 4 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(facing->shape, nullptr);
    EXPECT_STREQ(message_log_line(0), "Warning: missing shape file @missing.shp");

    // A texture without a model is not loaded; the shape still is.
    const Statue* lone = statue_at(2);
    EXPECT_EQ(lone->texture, 0u);
    EXPECT_STREQ(lone->texture_name, "@lone.png");
    EXPECT_NE(lone->shape, nullptr);
    for (const std::string& r : requested) EXPECT_EQ(r.find("@lone"), std::string::npos) << r;
    EXPECT_FALSE(cells_of(2).empty());

    // The heading turns the statue on the slope as the terrain orients it.
    const Statue* ramp = statue_at(3);
    float want[9];
    terrain_orient_matrix(want, 70, 80, 1);
    for (int k = 0; k < 9; k++) EXPECT_FLOAT_EQ(ramp->rotation[k], want[k]);
    EXPECT_FLOAT_EQ(ramp->y, ground(70, 80));

    // Re-seating after an edit follows the terrain and the new heading.
    Statue* s = statue_at(0);
    s->x = 100;
    s->angle = -1;
    s->y_offset = 3;
    statue_place(s);
    terrain_orient_matrix(want, 100, 20, -1);
    EXPECT_FLOAT_EQ(s->y, ground(100, 20) + 3);
    for (int k = 0; k < 9; k++) EXPECT_FLOAT_EQ(s->rotation[k], want[k]);
}

TEST_F(Objects, NormalAndSpecularMapSearchOrder)
{
    struct Case {
        const char* texture;
        std::vector<std::string> loads;  // texture names that exist
        std::vector<std::string> tried;  // requests after the texture itself
        int normal, specular;            // index in loads of the map taken, -1 none
    };
    const std::vector<std::string> repeat_norm = {"@a_norm-repeat.seq", "@a_norm-repeat.png", "@a_norm-repeat.ppm",
                                                  "@m_norm.seq",        "@m_norm.png",        "@m_norm.ppm"};
    const std::vector<std::string> repeat_spec = {"@a_spec-repeat.seq", "@a_spec-repeat.png", "@a_spec-repeat.ppm",
                                                  "@m_spec.seq",        "@m_spec.png",        "@m_spec.ppm"};
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    Case cases[] = {
        // Nothing found: every form in order, the model's last.
        {"@a-repeat.png", {"@a-repeat.png"}, join(repeat_norm, repeat_spec), -1, -1},
        {"@b.png",
         {"@b.png"},
         {"@b_norm.seq", "@b_norm.png", "@b_norm.ppm", "@m_norm.seq", "@m_norm.png", "@m_norm.ppm", "@b_spec.seq",
          "@b_spec.png", "@b_spec.ppm", "@m_spec.seq", "@m_spec.png", "@m_spec.ppm"},
         -1,
         -1},
        // The first that loads is taken.
        {"@a-repeat.ppm",
         {"@a-repeat.ppm", "@a_norm-repeat.png", "@m_spec.png"},
         {"@a_norm-repeat.seq", "@a_norm-repeat.png", "@a_spec-repeat.seq", "@a_spec-repeat.png",
          "@a_spec-repeat.ppm", "@m_spec.seq", "@m_spec.png"},
         1,
         2},
        {"@b.png",
         {"@b.png", "@m_norm.ppm", "@b_spec.seq"},
         {"@b_norm.seq", "@b_norm.png", "@b_norm.ppm", "@m_norm.seq", "@m_norm.png", "@m_norm.ppm", "@b_spec.seq"},
         1,
         2},
    };
    for (const Case& c : cases) {
        texture_whitelist = c.loads;
        requested.clear();
        const Statue* s = statue_at(statue_add(10, 0, 10, 0, "@m.km", c.texture, nullptr));
        ASSERT_FALSE(requested.empty());
        EXPECT_EQ(requested[0], c.texture);
        std::vector<std::string> tried(requested.begin() + 1, requested.end());
        EXPECT_EQ(tried, c.tried) << c.texture;
        EXPECT_EQ(s->normal_map, c.normal < 0 ? 0u : 100u + (unsigned)c.normal) << c.texture;
        EXPECT_EQ(s->specular_map, c.specular < 0 ? 0u : 100u + (unsigned)c.specular) << c.texture;
    }

    // With shader programs the maps need texture units: 2 for the normal
    // map, 3 for the specular map.
    texture_whitelist = {"@b.png", "@b_norm.seq", "@b_spec.seq"};
    shader_active = 1;
    for (int units : {1, 2, 3}) {
        gl_caps.texture_units = units;
        const Statue* s = statue_at(statue_add(10, 0, 10, 0, "@m.km", "@b.png", nullptr));
        EXPECT_EQ(s->normal_map != 0, units >= 2) << units;
        EXPECT_EQ(s->specular_map != 0, units >= 3) << units;
    }
}

TEST_F(Objects, TexLoadSuffixVariant)
{
    EXPECT_EQ(tex_load_suffix_variant("@a-repeat.png", "_norm-repeat.seq", "-repeat.ppm"), 0u);
    EXPECT_TRUE(requested.empty());
    EXPECT_NE(tex_load_suffix_variant("@a-repeat.png", "_norm-repeat.seq", "-repeat.png"), 0u);
    EXPECT_EQ(requested.back(), "@a_norm-repeat.seq");
    EXPECT_EQ(tex_load_suffix_variant("@x.png", "_missing.png", ".png"), 0u);
}

TEST_F(Objects, GridCells)
{
    const float F = 128.0f, nan = std::numeric_limits<float>::quiet_NaN(),
                inf = std::numeric_limits<float>::infinity();
    struct Case {
        float c;
        int cell;
    } cases[] = {
        {F / 2 - 1, 3}, {F / 2 + 1, 4}, {0, 0},     {F / 8 - 0.01f, 0}, {F / 8 + 0.5f, 0}, {F * 0.875f + 1, 7},
        {F, 7},         {-1e30f, 0},    {1e30f, 7}, {inf, 7},           {-inf, 0},         {nan, 0},
        {F * 0.3f, 1},  {F * 0.86f, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(statue_grid_cell(c.c, F), c.cell) << c.c;
    // No terrain loaded: every coordinate lands somewhere on the grid.
    EXPECT_EQ(statue_grid_cell(5, 0), 7);
    EXPECT_EQ(statue_grid_cell(0, 0), 0);

    // A statue of radius 1 at the centre lies in cells 3 and 4 on both axes;
    // one in the outer eighth in the edge cell; one without a shape nowhere.
    int centre = statue_add(F / 2, 0, F / 2, 0, nullptr, nullptr, "@bale.shp");
    int corner = statue_add(F - 2, 0, 3, 0, nullptr, nullptr, "@bale.shp");
    int bare = statue_add(F / 2, 0, F / 2, 0, "@gate.km", "@gate.png", nullptr);
    int far_away = statue_add(nan, 0, 1e30f, 0, nullptr, nullptr, "@bale.shp");
    statue_grid_rebuild();
    EXPECT_EQ(cells_of(centre), (std::vector<int>{3 * 8 + 3, 3 * 8 + 4, 4 * 8 + 3, 4 * 8 + 4}));
    EXPECT_EQ(cells_of(corner), (std::vector<int>{0 * 8 + 7}));
    EXPECT_TRUE(cells_of(bare).empty());
    EXPECT_EQ(cells_of(far_away), (std::vector<int>{7 * 8 + 0}));
    // Rebuilding empties the cells first; indices stay in order.
    statue_grid_rebuild();
    EXPECT_EQ(statue_grid[3 * 8 + 3].count, 1);
    statue_grid_add(centre);
    EXPECT_EQ(statue_grid[3 * 8 + 3].count, 2);
}

TEST_F(Objects, FilesLoadAndSaveBackUnchanged)
{
    // The second bracketed number is the height offset, not the height: the
    // slope lifts every object, and saving must not add that lift.  Objects
    // whose parts are missing here are written back as they were read.
    const std::string billboard_file = "[10.000000 1.500000 20.000000] 4.000000 0.500000 @tree.png\n"
                                       "[30.000000 0.000000 40.000000] 2.000000 1.000000 #ff8000#@flag.png\n"
                                       "[50.000000 -0.250000 60.000000] 3.000000 2.000000 @missing.png\n"
                                       "[70.000000 0.000000 80.000000] 1.000000 1.000000 #00a0ff#@missing.png\n";
    const std::string statue_file = "[10.000000 0.500000 20.000000] 1.570000 @bale.km @bale.png @bale.shp\n"
                                    "[30.000000 0.000000 40.000000] 5.000000 @banner.km @missing.png null\n"
                                    "[50.000000 2.000000 60.000000] 0.000000 null null null\n"
                                    "[70.000000 0.000000 80.000000] -7.000000 @missing.km @ramp.png @missing.shp\n";
    put("billboards", billboard_file);
    put("statues", statue_file);
    // What comes before the file's objects (roost, flaggers, start gates) is not saved.
    billboard_add(1, 2, 3, 4, 5, "@roost.png");
    statue_add(1, 0, 1, 0, "@startgate.km", "@startgate.ppm", "@startgate.shp");
    billboard_file_first = billboards.count;
    statue_file_first = statues.count;
    read_objects("billboards", billboard_file_read);
    read_objects("statues", statue_file_read);
    ASSERT_EQ(billboards.count, 5);
    ASSERT_EQ(statues.count, 5);
    EXPECT_FLOAT_EQ(billboard_at(1)->y, ground(10, 20) + 1.5f);
    EXPECT_EQ(billboard_at(3)->texture, 0u);

    ASSERT_EQ(billboard_file_save(), 1);
    ASSERT_EQ(statue_file_save(), 1);
    EXPECT_EQ(saved("billboards"), billboard_file);
    EXPECT_EQ(saved("statues"), statue_file);
    EXPECT_FALSE(file_exists(env.home() + "/t/billboards.new"));
    EXPECT_FALSE(file_exists(env.home() + "/t/statues.new"));

    // A billboard with no texture name, or an empty one after its colour, has
    // nothing to be saved as: a nameless record would swallow the next one.
    billboard_add(5, 0, 5, 1, 1, nullptr);
    billboard_add(5, 0, 5, 1, 1, "#ffffff#");
    ASSERT_EQ(billboard_file_save(), 1);
    EXPECT_EQ(saved("billboards"), billboard_file);
    // A white billboard whose name reads like a colour keeps its white prefix.
    objects_create_lists();
    billboard_file_first = 0;
    billboard_add(5, 0, 5, 1, 1, "#ffffff##00ff00#a.png");
    ASSERT_EQ(billboard_file_save(), 1);
    EXPECT_EQ(saved("billboards"), "[5.000000 0.000000 5.000000] 1.000000 1.000000 #ffffff##00ff00#a.png\n");

    // Reading stops at the first record that does not match.
    objects_create_lists();
    const char broken[] = "[1 2 3] 4 5 @a.png\n[1 2 x] 4 5 @b.png\n[6 7 8] 9 1 @c.png\n";
    VFile* f = vfile_open_memory(broken, (int)strlen(broken));
    billboard_file_read(f);
    vfile_fclose(f);
    EXPECT_EQ(billboards.count, 1);
}

TEST_F(Objects, FailedSavesKeepTheOldFile)
{
    billboard_file_first = statue_file_first = 0;
    billboard_add(10, 1, 10, 2, 1, "@tree.png");
    statue_add(10, 1, 10, 0, "@bale.km", "@bale.png", nullptr);
    ASSERT_EQ(billboard_file_save(), 1);
    ASSERT_EQ(statue_file_save(), 1);
    std::string old_billboards = saved("billboards"), old_statues = saved("statues");

    billboard_add(20, 1, 20, 2, 1, "@bush.png");
    statue_add(20, 1, 20, 0, "@bale.km", "@bale.png", nullptr);
    // A folder holds the temporary names: nothing can be written.
    ASSERT_EQ(mkdir((env.home() + "/t/billboards.new").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((env.home() + "/t/statues.new").c_str(), 0755), 0);
    EXPECT_EQ(billboard_file_save(), 0);
    EXPECT_STREQ(message_log_line(0), "Can't open 'billboards'\n");
    EXPECT_EQ(statue_file_save(), 0);
    EXPECT_STREQ(message_log_line(0), "Can't open 'statues'\n");
    EXPECT_EQ(saved("billboards"), old_billboards);
    EXPECT_EQ(saved("statues"), old_statues);
    rmdir((env.home() + "/t/billboards.new").c_str());
    rmdir((env.home() + "/t/statues.new").c_str());

    // Without a current track there is nowhere to save.
    track_current_name[0] = 0;
    EXPECT_EQ(billboard_file_save(), 0);
    EXPECT_STREQ(message_log_line(0), "Can't open 'billboards'\n");
}

TEST(ObjectsNoTerrain, ObjectsStandOnFlatGround)
{
    // Tools and fuzzers add objects without a terrain: flat ground at 0.
    Terrain* saved = terrain_current;
    std::unique_ptr<Terrain> empty(new Terrain()), flat(new Terrain());
    terrain_current = empty.get();
    ObjectLoaders saved_loaders = object_loaders;
    object_loaders = {fake_texture, fake_model, fake_shape};
    objects_create_lists();
    int b = billboard_add(3, 1.5f, 4, 1, 1, "@a.png");
    int s = statue_add(3, 2, 4, 0.5f, "@m.km", "@t.png", "@s.shp");
    EXPECT_FLOAT_EQ(billboard_at(b)->y, 1.5f);
    EXPECT_FLOAT_EQ(statue_at(s)->y, 2.0f);
    // Upright, turned by the heading as on level ground.
    float h[4] = {0, 0, 0, 0};
    flat->heights = h;
    flat->n = 2;
    flat->spacing = 1000;
    flat->field_size = 1000;
    terrain_current = flat.get();
    float want[9];
    terrain_orient_matrix(want, 3, 4, 0.5f);
    for (int k = 0; k < 9; k++) EXPECT_NEAR(statue_at(s)->rotation[k], want[k], 1e-6f);
    statue_grid_rebuild();
    objects_free_lists();
    EXPECT_EQ(statues.count, 0);
    EXPECT_EQ(billboards.count, 0);
    object_loaders = saved_loaders;
    terrain_current = saved;
    flat->heights = nullptr;
}
