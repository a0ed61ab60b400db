// The decal grid, the dirty marks under a decal and the "decals" reader's
// handling of bad records, on a small field without OpenGL.
#include "track/terrain/decals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/vfile.h"
#include "frontend/game.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"

namespace {

// k = 7, L = 2: a 512-foot field of 256 cells a side, 2 x 2 coarse blocks,
// grid cells of 64 feet.
class DecalGrid : public ::testing::Test {
protected:
    Terrain* t = nullptr;
    int saved_reduction = 0;

    void SetUp() override
    {
        t = (Terrain*)malloc(sizeof(Terrain));
        fresh(true);
        saved_reduction = game_options.ground_texture_reduction;
        game_options.ground_texture_reduction = 0;
    }
    void TearDown() override
    {
        game_options.ground_texture_reduction = saved_reduction;
        terrain_free(t);
        free(t);
    }
    // Resets the record to the empty field; with lists the decal lists are set
    // up too (the reader sets them up itself).
    void fresh(bool lists)
    {
        memset((void*)t, 0, sizeof *t);
        t->k = 7;
        t->n = 257;
        t->spacing = 2;
        t->tile_size = 4;
        t->field_size = 512;
        if (lists) {
            dyn_init(&t->decals, sizeof(Decal));
            for (auto& s : t->decal_scratch) dyn_init(&s, sizeof(int));
            for (auto& c : t->decal_grid) dyn_init(&c, sizeof(int));
        }
        t->coarse_dirty = (unsigned char*)calloc(1, 1);
        t->frame_number = 42;
        t->camera_cell[0] = t->camera_cell[1] = -1000000;
    }

    int put(float x, float z, float length = 10, float width = 0.5f, float angle = 0)
    {
        Decal d = {1, x, z, angle, length, width, std::sin(angle), std::cos(angle)};
        dyn_append(&t->decals, &d);
        return t->decals.count - 1;
    }
    std::vector<int> cell(int gx, int gz) { return list(&t->decal_grid[gx + 8 * gz]); }
    static std::vector<int> list(const DynArray* a)
    {
        const int* p = (const int*)a->items;
        return std::vector<int>(p, p + a->count);
    }
    std::vector<int> query(float x0, float z0, float x1, float z1)
    {
        return list(decal_grid_query(t, x0, z0, x1, z1));
    }
    bool coarse(int b) const { return t->coarse_dirty[0] >> b & 1; }
};

TEST_F(DecalGrid, HalfExtentsFollowTheAngle)
{
    struct Case {
        float angle, ex, ez;
    } cases[] = {{0, 2.5f, 5}, {(float)M_PI / 2, 5, 2.5f}, {(float)M_PI, 2.5f, 5}};
    for (const Case& c : cases) {
        Decal d = {1, 0, 0, c.angle, 10, 0.5f, std::sin(c.angle), std::cos(c.angle)};
        float ex, ez;
        decal_half_extents(&d, &ex, &ez);
        EXPECT_NEAR(ex, c.ex, 1e-5) << c.angle;
        EXPECT_NEAR(ez, c.ez, 1e-5) << c.angle;
    }
}

TEST_F(DecalGrid, CellsClampInFloatingPoint)
{
    struct Case {
        float c;
        int cell;
    } cases[] = {{0, 0}, {63.9f, 0}, {64, 1}, {511, 7}, {512, 7}, {-1, 0}, {1e30f, 7}, {-1e30f, 0},
                 {INFINITY, 7}, {-INFINITY, 0}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(decal_grid_cell(t, c.c), c.cell) << c.c;
}

TEST_F(DecalGrid, DecalOnTheCentreLineIsInBothMiddleCellsAndQueriedOnce)
{
    struct Case {
        float x, z;
        int gx0, gz0, gx1, gz1;
    } cases[] = {{256, 20, 3, 0, 4, 0}, {20, 256, 0, 3, 0, 4}};
    for (const Case& c : cases) {
        for (auto& g : t->decal_grid) g.count = 0;
        t->decals.count = 0;
        decal_grid_add(t, put(c.x, c.z, 10, 1));
        EXPECT_EQ(cell(c.gx0, c.gz0), std::vector<int>{0});
        EXPECT_EQ(cell(c.gx1, c.gz1), std::vector<int>{0});
        EXPECT_EQ(query(c.x - 5, c.z - 5, c.x + 5, c.z + 5), std::vector<int>{0});
    }
}

TEST_F(DecalGrid, AddKeepsCellsAscendingAndRemoveTakesOneEntry)
{
    for (int i = 0; i < 6; i++) put(10, 10);
    decal_grid_add(t, 1);
    decal_grid_add(t, 5);
    decal_grid_add(t, 3);
    EXPECT_EQ(cell(0, 0), (std::vector<int>{1, 3, 5}));
    decal_grid_add(t, 3);
    EXPECT_EQ(cell(0, 0), (std::vector<int>{1, 3, 3, 5}));
    // Two cells each holding 3 twice still give it once.
    put(64, 10);
    decal_grid_add(t, 6);
    EXPECT_EQ(query(0, 0, 100, 10), (std::vector<int>{1, 3, 5, 6}));
    decal_grid_remove(t, 3);
    EXPECT_EQ(cell(0, 0), (std::vector<int>{1, 3, 5, 6}));
    decal_grid_remove(t, 3);
    decal_grid_remove(t, 3);  // none left: nothing happens
    decal_grid_remove(t, 0);  // never added
    EXPECT_EQ(cell(0, 0), (std::vector<int>{1, 5, 6}));
    EXPECT_EQ(cell(1, 0), std::vector<int>{6});
    decal_grid_remove(t, 99);  // no such decal
}

TEST_F(DecalGrid, RebuildRenumbersAfterTheListLosesAnEntry)
{
    put(10, 10);
    put(500, 10);
    put(500, 500);
    decal_grid_rebuild(t);
    EXPECT_EQ(cell(7, 0), std::vector<int>{1});
    // The editor drops decal 1 from the list, then rebuilds.
    Decal* d = (Decal*)t->decals.items;
    d[1] = d[2];
    t->decals.count = 2;
    decal_grid_rebuild(t);
    EXPECT_EQ(cell(0, 0), std::vector<int>{0});
    EXPECT_TRUE(cell(7, 0).empty());
    EXPECT_EQ(cell(7, 7), std::vector<int>{1});
}

TEST_F(DecalGrid, QueryClampsOrdersAndMergesCells)
{
    put(10, 10);    // cell (0, 0)
    put(500, 10);   // cell (7, 0)
    put(500, 500);  // cell (7, 7)
    put(200, 10);   // cell (3, 0)
    decal_grid_rebuild(t);
    // One cell: the cell's own list.
    EXPECT_EQ(decal_grid_query(t, -100, -100, -50, -50), &t->decal_grid[0]);
    EXPECT_EQ(decal_grid_query(t, 600, 600, 1e30f, 1e30f), &t->decal_grid[63]);
    EXPECT_EQ(decal_grid_query(t, NAN, NAN, 5, 5), &t->decal_grid[0]);
    struct Case {
        float x0, z0, x1, z1;
        std::vector<int> found;
    } cases[] = {
        {-1000, 10, 1000, 10, {0, 1, 3}},  // a row, ends beyond the field
        {0, 0, 512, 512, {0, 1, 2, 3}},  // the whole field
        {1000, 1000, -1000, -1000, {0, 1, 2, 3}},  // corners swapped
        {500, 20, 0, 0, {0, 1, 3}},  // x ends swapped
        {100, 100, 300, 300, {}},  // empty cells only
    };
    for (const Case& c : cases) EXPECT_EQ(query(c.x0, c.z0, c.x1, c.z1), c.found) << c.x0 << " " << c.z0;
}

TEST_F(DecalGrid, MarkDirtyCoversTheBoundingBoxOnly)
{
    // Across the coarse block line x = 256 ft: cells 126..129 in x, 7..12 in z.
    t->camera_cell[0] = 128;
    t->camera_cell[1] = 8;
    t->window_stamp[0][5] = 7;  // already stale: keeps its stamp
    int i = put(256, 20);
    decal_mark_dirty(t, i);
    EXPECT_TRUE(coarse(0));
    EXPECT_TRUE(coarse(1));
    EXPECT_FALSE(coarse(2));
    EXPECT_FALSE(coarse(3));
    // Level 0 squares of 2 cells from (62, 2): x squares 62..64 and z squares
    // 3..5 touch the box (ends included).
    for (int s = 0; s < 16; s++) {
        int si = s % 4, sj = s / 4;
        int want = si <= 2 && sj >= 1 ? 42 : 0;
        if (s == 5) want = 7;
        EXPECT_EQ(t->window_stamp[0][s], want) << s;
    }
    // Level 5 squares of 64 cells from (0, 0): columns 1 and 2 of row 0.
    for (int s = 0; s < 16; s++) EXPECT_EQ(t->window_stamp[5][s], s == 1 || s == 2 ? 42 : 0) << s;
}

TEST_F(DecalGrid, OddDecalsStayInsideTheField)
{
    struct Case {
        float x, z;
        int gx, gz, block;
    } cases[] = {{1e30f, 20, 7, 0, 1}, {-1e30f, 1e30f, 0, 7, 2}, {NAN, NAN, 0, 0, 0}, {INFINITY, 20, 7, 0, 1}};
    for (const Case& c : cases) {
        for (auto& g : t->decal_grid) g.count = 0;
        t->decals.count = 0;
        t->coarse_dirty[0] = 0;
        decal_grid_add(t, put(c.x, c.z));
        EXPECT_EQ(cell(c.gx, c.gz), std::vector<int>{0}) << c.x;
        EXPECT_EQ(t->coarse_dirty[0], 1 << c.block) << c.x;
        decal_grid_remove(t, 0);
        EXPECT_TRUE(cell(c.gx, c.gz).empty()) << c.x;
    }
}

TEST_F(DecalGrid, EmptyListsBreakNothing)
{
    put(10, 10);
    put(100, 10);
    // Lists without room grow on the first add.
    for (auto& g : t->decal_grid) dyn_free(&g);
    for (auto& s : t->decal_scratch) dyn_free(&s);
    EXPECT_EQ(query(0, 0, 500, 500), std::vector<int>{});
    decal_grid_rebuild(t);
    EXPECT_EQ(query(0, 0, 500, 500), (std::vector<int>{0, 1}));
    decal_grid_remove(t, 0);
    decal_grid_remove(t, 0);
    EXPECT_EQ(query(0, 0, 500, 500), std::vector<int>{1});
    // Lists never set up take nothing and yield nothing.
    for (auto& g : t->decal_grid) {
        dyn_free(&g);
        g.size = 0;
    }
    decal_grid_add(t, 0);
    decal_grid_remove(t, 0);
    EXPECT_EQ(decal_grid_query(t, 0, 0, 10, 10)->count, 0);
    EXPECT_EQ(decal_grid_query(t, 0, 0, 500, 500)->count, 0);
}

unsigned fake_texture(const char* name) { return strstr(name, "missing") ? 0u : 9u; }

TEST_F(DecalGrid, BadRecordsAreDropped)
{
    const std::string good1 = "[10 20] 0 4 0.5 @a.png\n", good2 = "[300 40] 1 8 0.25 @b.png\n";
    // The reader's scanf takes no "nan" or "inf" words, but digits can still
    // overflow to infinity or, divided by an overflowing power, to NaN.
    const std::string nan_digits = std::string(5000, '9') + "e-99999";
    struct Case {
        std::string bad;
        int kept;  // of good1, bad, good2
    } cases[] = {
        {"[1e39 20] 0 4 0.5 @a.png\n", 2},  // infinite x
        {"[" + nan_digits + " 20] 0 4 0.5 @a.png\n", 2},  // NaN x
        {"[10 20] 1e39 4 0.5 @a.png\n", 2},  // infinite angle
        {"[1e30 20] 0 4 0.5 @a.png\n", 2},  // far off the field
        {"[10 -2e6] 0 4 0.5 @a.png\n", 2},
        {"[10 20] 0 1e30 0.5 @a.png\n", 2},  // huge length
        {"[10 20] 0 1000 2000 @a.png\n", 2},  // huge width
        {"[10 20] 0 0 0.5 @a.png\n", 2},  // zero and negative sizes
        {"[10 20] 0 -4 0.5 @a.png\n", 2},
        {"[10 20] 0 4 0 @a.png\n", 2},
        {"[10 20] 0 4 -1 @a.png\n", 2},
        {"[10 20] 0 4 0.5 missing.png\n", 2},  // the picture does not load
        {"[10 200] 0 4 0.5 @c.png\n", 3},  // a sound record is kept
        {"[nan 20] 0 4 0.5 @a.png\n", 1},  // malformed: the list ends
        {"[10 20] inf 4 0.5 @a.png\n", 1},
    };
    struct Loader {
        unsigned (*saved)(const char*) = ground_texture_loader;
        Loader() { ground_texture_loader = fake_texture; }
        ~Loader() { ground_texture_loader = saved; }
    } loader;
    for (const Case& c : cases) {
        terrain_free(t);
        fresh(false);
        std::string text = good1 + c.bad + good2;
        VFile* f = vfile_open_memory(text.data(), (int)text.size());
        ASSERT_NE(f, nullptr);
        terrain_read_decals(t, f);
        vfile_fclose(f);
        ASSERT_EQ(t->decals.count, c.kept) << c.bad.substr(0, 40);
        const Decal* d = (const Decal*)dyn_at(&t->decals, 0);
        EXPECT_FLOAT_EQ(d->x, 10);
        EXPECT_EQ(cell(0, 0), std::vector<int>{0});
        if (c.kept == 2) {
            EXPECT_FLOAT_EQ(((const Decal*)dyn_at(&t->decals, 1))->x, 300);
            EXPECT_EQ(cell(4, 0), std::vector<int>{1});
        }
    }
}

}  // namespace
