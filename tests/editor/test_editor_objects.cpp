// The editor's object tools on the small track: timing gates, billboards,
// statues and decals picked, dragged, painted, duplicated and deleted under
// the mouse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/files/vfile.h"
#include "base/image/texture.h"
#include "base/model/shape.h"
#include "base/util/rng.h"
#include "tests/editor/editor_fixture.h"
#include "track/objects/gates.h"
#include "track/terrain/decals.h"
#include "track/terrain/ground_tiles.h"

namespace {

const float PI = 3.14159265358979f;
// A 256-pixel square window on the 256-foot field at Zoom 0: marker size M =
// 2.56 feet, pick radius 1.28, object handles 4M = 10.24 feet behind.
enum { WINDOW = 256 };
const float M = 2.56f;

unsigned fake_texture(const char* name) { return name && name[0] ? 500 + (unsigned)(strlen(name) % 100) : 0; }
Model* no_model(const char*) { return nullptr; }
// A statue's own shape copy of radius 2, freed with the statue.
CollisionShape* small_shape(const char* name)
{
    CollisionShape* s = (CollisionShape*)calloc(1, sizeof(CollisionShape));
    s->name = str_intern(name);
    s->radius = 2;
    return s;
}

// One start gate (its statue stands at (30, 27)), three gates: the last one
// without a direction.
const char* const gates_text =
    "startinggate:\n[30 0 30] 0\n"
    "checkpoints:\n5 [100 3 100] [1 0 0]\n8 [40 2 200] [0 0 -1]\n3 [200 0 40] [0 0 0]\n"
    "firstlap:\n0 1 2\nnormallap:\n0 1 2\n";
// File billboards 0..4: three overlap at (200, 200).
const char* const billboards_text =
    "[100 0 100] 10 0.5 #ff8000#@tree.png\n"
    "[200 1 200] 4 1 @bush.png\n"
    "[200.5 2 200] 4 1 @bush.png\n"
    "[200 3 200.5] 4 1 @rock.png\n"
    "[60 0 180] 2 1 @post.png\n";
// File statues 0..3: heading 1, no heading, upright, and one with every name.
const char* const statues_text =
    "[100 0.5 150] 1.0 null null @rock.shp\n"
    "[150 1 100] 4.0 null null @hay.shp\n"
    "[60 0 200] -7.0 null null @banner.shp\n"
    "[220 0 220] 2.0 @m.km @m.png @m.shp\n";
const char* const decals_text =
    "[100 100] 0 4 0.5 @da.ppm\n"
    "[104 100] 0 4 0.5 @db.ppm\n"
    "[120 100] 0 4 0.5 @da.ppm\n"
    "[200 200] 0 4 0.5 @db.ppm\n"
    "[130 110] 1 4 0.5 @da.ppm\n";

std::string ppm(unsigned char v) { return "P6\n4 4\n255\n" + std::string(48, (char)v); }

struct EditorObjects : EditorFixture {
    ObjectLoaders saved_loaders = object_loaders;
    ViewOptions saved_view = view_options;
    int saved_mouse[2] = {ui_mouse_x, ui_mouse_y};
    unsigned tex_a = 0, tex_b = 0;
    std::vector<Decal> initial_decals;

    virtual bool with_decals() { return true; }

    void add_files() override
    {
        write_file(folder() + "/timing_gates", gates_text);
        write_file(folder() + "/billboards", billboards_text);
        write_file(folder() + "/statues", statues_text);
        if (with_decals()) {
            // Decals are saved under the names their textures were loaded by:
            // real textures.
            write_file(env.data() + "/da.ppm", ppm(10));
            write_file(env.data() + "/db.ppm", ppm(200));
            write_file(folder() + "/decals", decals_text);
        }
        ground_texture_loader = tex_load;
        fs_reset();
    }

    void read(const char* name, void (*reader)(VFile*))
    {
        VFile* f = vfile_fopen((folder() + "/" + name).c_str(), "rb");
        ASSERT_NE(f, nullptr) << name;
        reader(f);
        vfile_fclose(f);
    }

    void SetUp() override
    {
        object_loaders.texture = fake_texture;
        object_loaders.model = no_model;
        object_loaders.shape = small_shape;
        EditorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        view_options.window_width = view_options.window_height = WINDOW;
        // As the track load does: the start gates' statues, the roost
        // particles (no texture, at the corner), a flagger, then the files.
        read("timing_gates", gates_file_read);
        for (int i = 0; i < 3; i++) billboard_add(0, 0, 0, 1, 1, nullptr);
        billboard_add(60, 0, 60, 6, 0.5f, "@flag.png");
        billboard_file_first = billboards.count;
        statue_file_first = statues.count;
        read("billboards", billboard_file_read);
        read("statues", statue_file_read);
        statue_grid_rebuild();
        editor_init(nullptr, t);
        editor_panel.zoom.value = 0;
        ASSERT_FLOAT_EQ(editor_marker_size(), M);
        ASSERT_EQ(timing_gate_count, 3);
        ASSERT_EQ(statue_file_first, 1);
        ASSERT_EQ(statues.count, 5);
        ASSERT_EQ(billboards.count, billboard_file_first + 5);
        if (with_decals()) {
            ASSERT_EQ(t->decals.count, 5);
            tex_a = decal(0)->texture;
            tex_b = decal(1)->texture;
            ASSERT_NE(tex_a, 0u);
            ASSERT_NE(tex_b, 0u);
            ASSERT_NE(tex_a, tex_b);
            initial_decals.assign((Decal*)t->decals.items, (Decal*)t->decals.items + 5);
        }
    }
    void TearDown() override
    {
        gates_free();
        EditorFixture::TearDown();
        object_loaders = saved_loaders;
        view_options = saved_view;
        ui_mouse_x = saved_mouse[0];
        ui_mouse_y = saved_mouse[1];
    }

    // The mouse over world point (x, z) exactly: the view centred there.
    static void mouse_at(float x, float z)
    {
        editor.view_centre[0] = x;
        editor.view_centre[1] = z;
        ui_mouse_x = ui_mouse_y = WINDOW / 2;
    }
    Decal* decal(int i) const { return (Decal*)dyn_at(&t->decals, i); }
    static int bf(int i) { return billboard_file_first + i; }
    static int sf(int i) { return statue_file_first + i; }

    void set_decals(const std::vector<Decal>& list)
    {
        t->decals.count = 0;
        for (const Decal& d : list) dyn_append(&t->decals, &d);
        decal_grid_rebuild(t);
    }
    static Decal make_decal(float x, float z, unsigned texture)
    {
        return Decal{texture, x, z, 0, 4, 0.5f, 0, 1};
    }
    static bool listed(const DynArray* cells, int index)
    {
        for (int k = 0; cells && k < cells->count; k++)
            if (*(const int*)dyn_at(cells, k) == index) return true;
        return false;
    }
    // Whether the decal grid holds exactly the decals of the list, each at its place.
    void expect_decal_grid_matches()
    {
        for (const DynArray& cell : t->decal_grid)
            for (int k = 0; k < cell.count; k++) EXPECT_LT(*(const int*)dyn_at(&cell, k), t->decals.count);
        for (int i = 0; i < t->decals.count; i++) {
            const Decal* d = decal(i);
            EXPECT_TRUE(listed(decal_grid_query(t, d->x, d->z, d->x, d->z), i)) << i;
        }
    }
    static bool statue_in_grid(int index)
    {
        const Statue* s = statue_at(index);
        float f = editor_field_size();
        const DynArray& cell = statue_grid[statue_grid_cell(s->z, f) * STATUE_GRID_SIDE + statue_grid_cell(s->x, f)];
        return listed(&cell, index);
    }
    static void expect_statue_grid_valid()
    {
        for (const DynArray& cell : statue_grid)
            for (int k = 0; k < cell.count; k++) EXPECT_LT(*(const int*)dyn_at(&cell, k), statues.count);
        for (int i = 0; i < statues.count; i++) EXPECT_TRUE(statue_in_grid(i)) << i;
    }
    // The rear end of a decal for Flow2 painting at the panel's Spacing.
    static void rear(const Decal* d, float* x, float* z)
    {
        float h = (float)editor_panel.decal_spacing.value * d->length / 2;
        *x = d->x - d->sin_angle * h;
        *z = d->z - d->cos_angle * h;
    }
};

struct EditorObjectsNoDecals : EditorObjects {
    bool with_decals() override { return false; }
};

float dist(float ax, float az, float bx, float bz) { return std::hypot(ax - bx, az - bz); }

// ---------------------------------------------------------------- timing gates

TEST_F(EditorObjects, GateMovesWithYZeroAndItsHandleTurnsItRoundAFullCircle)
{
    editor.mode = EDITOR_TIMING_GATE;
    TimingGate* g = &timing_gates[0];
    mouse_at(100.5f, 100.2f);
    editor_gate_press();
    EXPECT_EQ(editor.selected_gate, 0);
    EXPECT_EQ(editor.drag, 1);
    mouse_at(120, 130);
    editor_gate_hold();
    EXPECT_EQ(g->center[0], 120);
    EXPECT_EQ(g->center[1], 0);
    EXPECT_EQ(g->center[2], 130);
    EXPECT_EQ(t->modified, 1);

    // The handle lies on the rim along the direction: (125, 130).
    mouse_at(125, 130.5f);
    editor_gate_press();
    EXPECT_EQ(editor.drag, 2);
    for (int k = 1; k <= 36; k++) {
        float a = (float)k * PI / 18;
        float mx = 120 + 12 * std::cos(a), mz = 130 + 12 * std::sin(a);
        mouse_at(mx, mz);
        editor_gate_hold();
        float len = std::hypot(g->direction[0], g->direction[2]);
        ASSERT_GT(len, 0);
        EXPECT_NEAR(g->radius, 12, 1e-4);
        EXPECT_EQ(g->direction[1], 0);
        // The handle stays under the mouse all the way round.
        EXPECT_NEAR(g->center[0] + g->radius * g->direction[0] / len, mx, 1e-3) << k;
        EXPECT_NEAR(g->center[2] + g->radius * g->direction[2] / len, mz, 1e-3) << k;
    }
    EXPECT_NEAR(g->direction[0], 12, 1e-3);
    EXPECT_NEAR(g->direction[2], 0, 1e-3);

    // Dragged onto the centre the gate keeps its direction and radius: a zero
    // direction would leave no handle to pick.
    TimingGate before = *g;
    mouse_at(120, 130);
    editor_gate_hold();
    EXPECT_EQ(g->direction[0], before.direction[0]);
    EXPECT_EQ(g->direction[2], before.direction[2]);
    EXPECT_EQ(g->radius, before.radius);
    mouse_at(120 + 12, 130);
    editor_gate_press();
    EXPECT_EQ(editor.selected_gate, 0);
    EXPECT_EQ(editor.drag, 2);

    // A gate without a direction shows its handle straight down the map.
    mouse_at(200, 43);
    editor_gate_press();
    EXPECT_EQ(editor.selected_gate, 2);
    EXPECT_EQ(editor.drag, 2);

    mouse_at(10, 240);
    editor_gate_press();
    EXPECT_EQ(editor.selected_gate, -1);
    EXPECT_EQ(editor.drag, 0);
    before = *g;
    editor_gate_hold();
    EXPECT_EQ(0, memcmp(&before, g, sizeof before));
}

// ---------------------------------------------------------------- billboards

TEST_F(EditorObjects, BillboardPaintingRightAfterLoadCopiesTheFirstFileBillboardSpacedApart)
{
    editor.mode = EDITOR_BILLBOARDS;
    EXPECT_EQ(editor.selected_billboard, bf(0));
    struct Row {
        double spacing;
        float z;  // of the stroke along x from 30 to 90
    } rows[] = {{1, 57}, {2.5, 20}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.spacing);
        editor_panel.billboard_spacing.value = r.spacing;
        int first = billboards.count;
        mouse_at(30, r.z);
        editor_billboard_press();
        ASSERT_EQ(billboards.count, first + 1);
        const Billboard* b = billboard_at(first);
        EXPECT_EQ(editor.last_painted_billboard, first);
        EXPECT_EQ(editor.selected_billboard, bf(0));
        EXPECT_EQ(b->x, 30);
        EXPECT_EQ(b->z, r.z);
        EXPECT_EQ(b->y_offset, 0);
        EXPECT_FLOAT_EQ(b->y, terrain_height_at(t, 30, r.z));
        EXPECT_EQ(b->height, 10);
        EXPECT_EQ(b->aspect, 0.5f);
        EXPECT_STREQ(b->texture_name, "@tree.png");
        EXPECT_EQ(b->color[0], 255);
        EXPECT_EQ(b->color[1], 128);
        EXPECT_EQ(b->color[2], 0);

        for (float x = 30; x <= 90; x += 0.25f) {
            mouse_at(x, r.z);
            editor_billboard_hold();
        }
        // Width 5: copies no closer than Spacing * 5 to each other or to any
        // billboard (the flagger at (60, 60) lies 3 feet off the first stroke).
        float d = (float)r.spacing * 5;
        int painted = billboards.count - first;
        EXPECT_GE(painted, (int)(55 / (d + 0.25f)));
        EXPECT_LE(painted, (int)(60 / d) + 1);
        for (int i = first; i < billboards.count; i++)
            for (int j = 0; j < billboards.count; j++) {
                if (j == i) continue;
                const Billboard *p = billboard_at(i), *q = billboard_at(j);
                EXPECT_GE(dist(p->x, p->z, q->x, q->z), d) << i << " " << j;
            }
    }
    EXPECT_EQ(billboard_sort.count, 2 * billboards.count);
}

TEST_F(EditorObjects, BillboardPressesStepThroughOverlappingOnesAndSkipTheRoostParticles)
{
    editor.mode = EDITOR_BILLBOARDS;
    mouse_at(150, 30);
    editor_billboard_press();  // paints
    EXPECT_NE(editor.last_painted_billboard, -1);
    const int expected[] = {bf(1), bf(2), bf(3), bf(1)};
    const float offsets[] = {1, 2, 3, 1};
    for (int k = 0; k < 4; k++) {
        mouse_at(200.2f, 200.2f);
        editor_billboard_press();
        EXPECT_EQ(editor.selected_billboard, expected[k]) << k;
        EXPECT_EQ(editor.last_painted_billboard, -1);
        EXPECT_EQ(editor_panel.billboard_height.value, offsets[k]);
    }
    // The roost particles at the corner cannot be picked: a press there
    // paints the selected billboard.
    int count = billboards.count;
    mouse_at(0.3f, 0.3f);
    editor_billboard_press();
    EXPECT_EQ(editor.selected_billboard, bf(1));
    ASSERT_EQ(billboards.count, count + 1);
    EXPECT_STREQ(billboard_at(count)->texture_name, "@bush.png");
    // The flagger is the loader's but visible: it can be picked.
    mouse_at(60, 60);
    editor_billboard_press();
    EXPECT_EQ(editor.selected_billboard, bf(0) - 1);
}

TEST_F(EditorObjects, BillboardDeleteRemovesFileBillboardsOnlySearchingAfterTheSelection)
{
    editor.mode = EDITOR_BILLBOARDS;
    int count = billboards.count;
    for (float p : {0.0f, 60.0f}) {  // a roost particle, the flagger
        mouse_at(p, p);
        editor_billboard_delete();
        EXPECT_EQ(billboards.count, count);
    }
    editor.selected_billboard = bf(1);
    // Three presses of Delete on the overlapping bushes and rock: from after
    // the selection bf(2), then the rock that moved down to bf(2), then round
    // the list to the selected bush itself.
    const char* const next_at_bf2[] = {"@rock.png", "@post.png", "@post.png"};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        mouse_at(200, 200);
        editor_billboard_delete();
        EXPECT_EQ(billboards.count, count - 1 - k);
        EXPECT_EQ(billboard_sort.count, 2 * billboards.count);
        EXPECT_EQ(editor.selected_billboard, bf(1));  // left as it is
        EXPECT_STREQ(billboard_at(k < 2 ? bf(2) : bf(1))->texture_name, next_at_bf2[k]);
    }
    // What is left: the tree and the post, moved down.
    EXPECT_STREQ(billboard_at(bf(0))->texture_name, "@tree.png");
    EXPECT_STREQ(billboard_at(bf(1))->texture_name, "@post.png");
    // A stale selection searches from the start.
    editor.selected_billboard = 9999;
    mouse_at(100, 100);
    editor_billboard_delete();
    EXPECT_EQ(billboards.count, bf(1));
    EXPECT_STREQ(billboard_at(bf(0))->texture_name, "@post.png");
}

TEST_F(EditorObjects, HeightSliderSetsTheSelectedBillboardsOffset)
{
    editor.mode = EDITOR_BILLBOARDS;
    mouse_at(100, 100);
    editor_billboard_press();
    ASSERT_EQ(editor.selected_billboard, bf(0));
    editor_panel.billboard_height.value = 7.5;
    editor_billboard_height_changed();
    const Billboard* b = billboard_at(bf(0));
    EXPECT_EQ(b->y_offset, 7.5f);
    EXPECT_FLOAT_EQ(b->y, terrain_height_at(t, 100, 100) + 7.5f);
    editor.selected_billboard = 9999;
    editor_panel.billboard_height.value = -3;
    editor_billboard_height_changed();
    EXPECT_EQ(b->y_offset, 7.5f);
}

// ---------------------------------------------------------------- statues

TEST_F(EditorObjects, StatueMoveReseatsItAndRebuildsTheGrid)
{
    editor.mode = EDITOR_STATUES;
    mouse_at(100.3f, 150);
    editor_statue_press();
    EXPECT_EQ(editor.selected_statue, sf(0));
    EXPECT_EQ(editor.drag, 1);
    EXPECT_TRUE(statue_in_grid(sf(0)));
    mouse_at(180, 60);
    editor_statue_hold();
    const Statue* s = statue_at(sf(0));
    EXPECT_EQ(s->x, 180);
    EXPECT_EQ(s->z, 60);
    EXPECT_FLOAT_EQ(s->y, terrain_height_at(t, 180, 60) + 0.5f);
    EXPECT_EQ(t->modified, 1);
    expect_statue_grid_valid();
    // Out of its old cell.
    const DynArray& old_cell = statue_grid[statue_grid_cell(150, 256) * STATUE_GRID_SIDE + statue_grid_cell(100, 256)];
    EXPECT_FALSE(listed(&old_cell, sf(0)));
}

TEST_F(EditorObjects, StatueHandleTurnsItUnlessItHasNoHeading)
{
    editor.mode = EDITOR_STATUES;
    struct Row {
        int statue;
        float angle_after;  // nan: unchanged
    } rows[] = {
        {sf(0), 0.75f * PI},           // heading 1
        {sf(2), 0.75f * PI - 4 * PI},  // upright stays upright
        {sf(1), NAN},                  // angle 4: no heading
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.statue);
        t->modified = 0;
        Statue* s = statue_at(r.statue);
        float a = s->angle, x = s->x, z = s->z;
        mouse_at(x - 4 * M * std::sin(a), z - 4 * M * std::cos(a));
        editor_statue_press();
        ASSERT_EQ(editor.selected_statue, r.statue);
        ASSERT_EQ(editor.drag, 2);
        mouse_at(x - 10, z + 10);
        editor_statue_hold();
        if (std::isnan(r.angle_after)) {
            EXPECT_EQ(s->angle, a);
            EXPECT_EQ(t->modified, 0);
            continue;
        }
        EXPECT_NEAR(s->angle, r.angle_after, 1e-5);
        EXPECT_EQ(t->modified, 1);
        EXPECT_EQ(s->x, x);
        // The handle now lies toward the mouse.
        float h = s->angle + (s->angle <= -2 * PI ? 4 * PI : 0);
        EXPECT_NEAR(-std::sin(h), -std::sqrt(0.5f), 1e-5);
        EXPECT_NEAR(-std::cos(h), std::sqrt(0.5f), 1e-5);
    }
}

TEST_F(EditorObjects, StatueDeleteAndDuplicate)
{
    editor.mode = EDITOR_STATUES;
    // The start gate's statue is the loader's: it stays.
    mouse_at(30, 27);
    editor_statue_delete();
    EXPECT_EQ(statues.count, 5);
    EXPECT_EQ(t->modified, 0);

    mouse_at(150, 100.5f);
    editor_statue_delete();
    ASSERT_EQ(statues.count, 4);
    EXPECT_EQ(statue_at(sf(1))->x, 60);  // the later ones moved down
    EXPECT_EQ(statue_at(sf(2))->x, 220);
    EXPECT_EQ(t->modified, 1);
    expect_statue_grid_valid();

    mouse_at(220, 220);
    editor_statue_press();
    ASSERT_EQ(editor.selected_statue, sf(2));
    mouse_at(80, 90);
    editor_statue_duplicate();
    ASSERT_EQ(statues.count, 5);
    const Statue *copy = statue_at(4), *source = statue_at(sf(2));
    EXPECT_EQ(copy->x, 80);
    EXPECT_EQ(copy->z, 90);
    EXPECT_EQ(copy->angle, 2.0f);
    EXPECT_FLOAT_EQ(copy->y, terrain_height_at(t, 80, 90));
    EXPECT_STREQ(copy->model_name, "@m.km");
    EXPECT_STREQ(copy->texture_name, "@m.png");
    EXPECT_STREQ(copy->shape_name, "@m.shp");
    ASSERT_NE(copy->shape, nullptr);
    EXPECT_NE(copy->shape, source->shape);  // its own copy
    EXPECT_EQ(editor.selected_statue, sf(2));
    expect_statue_grid_valid();
}

// ---------------------------------------------------------------- read-only and stale selections

TEST_F(EditorObjects, ReadOnlyTerrainBlocksGatesAndStatuesButNotBillboardsAndDecals)
{
    t->read_only = 1;
    mouse_at(40, 200);
    editor_gate_press();
    EXPECT_EQ(editor.selected_gate, 1);  // presses still select
    mouse_at(50, 210);
    editor_gate_hold();
    EXPECT_EQ(timing_gates[1].center[0], 40);

    mouse_at(100, 150);
    editor_statue_press();
    EXPECT_EQ(editor.selected_statue, sf(0));
    mouse_at(50, 210);
    editor_statue_hold();
    editor_statue_duplicate();
    EXPECT_EQ(statue_at(sf(0))->x, 100);
    EXPECT_EQ(statues.count, 5);
    mouse_at(100, 150);
    editor_statue_delete();
    EXPECT_EQ(statues.count, 5);
    EXPECT_EQ(t->modified, 0);

    int billboard_count = billboards.count;
    mouse_at(150, 30);
    editor_billboard_press();
    EXPECT_EQ(billboards.count, billboard_count + 1);
    editor_decal_press();
    EXPECT_EQ(t->decals.count, 6);
}

TEST_F(EditorObjects, StaleSelectionsDoNothing)
{
    for (int stale : {-1, 9999}) {
        SCOPED_TRACE(stale);
        mouse_at(150, 30);
        editor.selected_gate = editor.selected_statue = editor.selected_decal = stale;
        editor.selected_billboard = editor.last_painted_billboard = stale;
        for (int drag : {1, 2}) {
            editor.drag = drag;
            editor_gate_hold();
            editor_statue_hold();
            editor_decal_hold();
        }
        editor_statue_duplicate();
        editor_billboard_press();  // nothing to paint a copy of
        editor.selected_billboard = bf(0);
        editor_billboard_hold();  // no last painted one
        editor_decal_add(0);
        editor_decal_add(1);
        EXPECT_EQ(statues.count, 5);
        EXPECT_EQ(billboards.count, bf(5));
        EXPECT_EQ(t->decals.count, 5);
        EXPECT_EQ(t->modified, 0);
    }
}

// ---------------------------------------------------------------- decals

TEST_F(EditorObjects, DecalDragsAndTurnsReenterTheGridOnlyFromAThousandthOn)
{
    editor.mode = EDITOR_DECALS;
    mouse_at(100.4f, 100);
    editor_decal_press();
    ASSERT_EQ(editor.selected_decal, 0);
    ASSERT_EQ(editor.drag, 1);
    // Re-entering marks the ground under the decal for recomposition.
    t->coarse_dirty[0] = 0;
    mouse_at(100.0005f, 99.9995f);
    editor_decal_hold();
    EXPECT_EQ(decal(0)->x, 100);
    EXPECT_EQ(decal(0)->z, 100);
    EXPECT_EQ(t->coarse_dirty[0], 0);
    mouse_at(100.002f, 100);
    editor_decal_hold();
    EXPECT_EQ(decal(0)->x, 100.002f);
    EXPECT_NE(t->coarse_dirty[0], 0);
    mouse_at(180, 40);
    editor_decal_hold();
    expect_decal_grid_matches();
    EXPECT_FALSE(listed(decal_grid_query(t, 100, 100, 100, 100), 0));

    // The handle of decal 4 (angle 1), 4M behind it.
    mouse_at(130 - 4 * M * std::sin(1.0f), 110 - 4 * M * std::cos(1.0f));
    editor_decal_press();
    ASSERT_EQ(editor.selected_decal, 4);
    ASSERT_EQ(editor.drag, 2);
    mouse_at(140, 100);
    editor_decal_hold();
    EXPECT_NEAR(decal(4)->angle, -PI / 4, 1e-6);
    EXPECT_NEAR(decal(4)->sin_angle, -std::sqrt(0.5f), 1e-6);
    EXPECT_NEAR(decal(4)->cos_angle, std::sqrt(0.5f), 1e-6);
    t->coarse_dirty[0] = 0;
    float a = -PI / 4 + 0.0005f;
    mouse_at(130 - 10 * std::sin(a), 110 - 10 * std::cos(a));
    editor_decal_hold();
    EXPECT_NEAR(decal(4)->angle, -PI / 4, 1e-6);
    EXPECT_EQ(t->coarse_dirty[0], 0);
    EXPECT_EQ(decal(4)->length, 4);
    EXPECT_EQ(decal(4)->width, 0.5f);
}

TEST_F(EditorObjects, BigXRemovesEveryLookedAtDecalWithinFiftyFeet)
{
    editor.mode = EDITOR_DECALS;
    struct Row {
        int hide_different, selected;
        std::vector<int> kept;  // of the original decals
    } rows[] = {
        {0, 0, {3}},
        {1, 0, {1, 3}},        // only the decals of texture a go
        {1, 1, {0, 2, 3, 4}},  // only those of texture b within 50 feet
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.hide_different << " " << r.selected);
        set_decals(initial_decals);
        editor_panel.hide_different.index = r.hide_different;
        editor.selected_decal = r.selected;
        mouse_at(110, 100);
        editor.hot_widget = -1;
        editor_handle_event('X', 1);
        ASSERT_EQ(t->decals.count, (int)r.kept.size());
        for (size_t k = 0; k < r.kept.size(); k++) {
            EXPECT_EQ(decal((int)k)->x, initial_decals[r.kept[k]].x);
            EXPECT_EQ(decal((int)k)->z, initial_decals[r.kept[k]].z);
        }
        expect_decal_grid_matches();
    }
}

TEST_F(EditorObjects, DecalDeleteMovesTheSelectionAlong)
{
    editor.mode = EDITOR_DECALS;
    // Textures a b a b b at x = 10, 20, 30, 40, 50 on z = 10.
    std::vector<Decal> list;
    const unsigned textures[5] = {tex_a, tex_b, tex_a, tex_b, tex_b};
    for (int i = 0; i < 5; i++) list.push_back(make_decal(10.0f * (float)(i + 1), 10, textures[i]));
    struct Row {
        int selected, hide_different;
        float mouse_x;  // on z = 10
        float radius;
        int count_after, selected_after;
        float selected_x_after;  // of the decal selected afterwards
    } rows[] = {
        {3, 0, 20, 0, 4, 2, 40},   // one before the selection: it moves down
        {1, 0, 40, 0, 4, 1, 20},   // one after it: it stays
        {2, 0, 30, 0, 4, 0, 10},   // the selection itself: the last of its texture
        {3, 0, 40, 0, 4, 3, 50},
        {2, 0, 30, 50, 0, 0, 0},   // everything: 0 on an empty list
        {2, 1, 30, 50, 3, 2, 50},  // the a's: none of that texture left, the last decal
        {4, 1, 10, 0, 5, 4, 50},   // the b's are looked at: decal 0 stays
        {9, 0, 10, 0, 4, 3, 50},   // a stale selection: texture 0, the last decal
        {1, 0, 70, 0, 5, 1, 20},   // nothing there
        {-1, 0, 70, 0, 5, 4, 50},  // nothing there, no selection: the last decal
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.selected << " " << r.mouse_x << " " << r.radius);
        set_decals(list);
        editor.selected_decal = r.selected;
        editor_panel.hide_different.index = r.hide_different;
        mouse_at(r.mouse_x, 10.5f);
        editor_decal_delete(r.radius);
        ASSERT_EQ(t->decals.count, r.count_after);
        EXPECT_EQ(editor.selected_decal, r.selected_after);
        if (r.count_after > 0) {
            EXPECT_EQ(decal(editor.selected_decal)->x, r.selected_x_after);
        }
        expect_decal_grid_matches();
    }
}

TEST_F(EditorObjects, DecalOrientations)
{
    editor.mode = EDITOR_DECALS;
    const float mx = 150, mz = 60;
    float n[3];
    terrain_normal_at(t, mx, mz, n);
    sk_srand(99);
    int r = sk_rand();
    float random = (float)r * 3.0518509e-5f * 2 * PI - PI;
    struct Row {
        int orientation, one_spacing;
        float x, z, angle;
    } rows[] = {
        {ORIENT_COPY, 0, mx, mz, 1},
        {ORIENT_RANDOM, 0, mx, mz, random},
        {ORIENT_FLOW, 0, mx, mz, std::atan2(-(mx - 130), -(mz - 110))},
        {ORIENT_UPHILL, 0, mx, mz, std::atan2(n[0], n[2])},
        // "d": one Spacing * length (3 feet) from the selected decal toward the mouse.
        {ORIENT_COPY, 1, 130 + 3 * 20 / std::hypot(20.0f, 50.0f), 110 - 3 * 50 / std::hypot(20.0f, 50.0f), 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.orientation << " " << row.one_spacing);
        set_decals(initial_decals);
        editor.selected_decal = 4;
        editor_panel.orientation.index = row.orientation;
        mouse_at(mx, mz);
        sk_srand(99);
        editor_decal_add(row.one_spacing);
        ASSERT_EQ(t->decals.count, 6);
        EXPECT_EQ(editor.selected_decal, 5);
        const Decal* d = decal(5);
        EXPECT_NEAR(d->x, row.x, 1e-4);
        EXPECT_NEAR(d->z, row.z, 1e-4);
        EXPECT_NEAR(d->angle, row.angle, 1e-6);
        EXPECT_GE(d->angle, -PI);
        EXPECT_LE(d->angle, PI);
        EXPECT_FLOAT_EQ(d->sin_angle, std::sin(d->angle));
        EXPECT_FLOAT_EQ(d->cos_angle, std::cos(d->angle));
        EXPECT_EQ(d->texture, tex_a);
        EXPECT_EQ(d->length, 4);
        EXPECT_EQ(d->width, 0.5f);
        expect_decal_grid_matches();
    }
}

TEST_F(EditorObjects, Flow2PaintingChainsDecalsRearEndsAtTheMousePoints)
{
    editor.mode = EDITOR_DECALS;
    editor_panel.orientation.index = ORIENT_FLOW2;
    editor.selected_decal = 0;
    mouse_at(60, 160);
    editor_decal_press();
    ASSERT_EQ(t->decals.count, 6);
    ASSERT_EQ(editor.drag, 0);
    float x, z;
    rear(decal(5), &x, &z);
    EXPECT_NEAR(x, 60, 1e-4);
    EXPECT_NEAR(z, 160, 1e-4);
    // A stroke round a quarter circle of radius 40.
    for (int k = 1; k <= 600; k++) {
        float a = (float)k / 600 * PI / 2;
        float mx = 60 + 40 * std::sin(a), mz = 120 + 40 * std::cos(a);
        int before = t->decals.count;
        mouse_at(mx, mz);
        editor_decal_hold();
        if (t->decals.count == before) continue;
        ASSERT_EQ(t->decals.count, before + 1);
        const Decal* d = decal(before);
        EXPECT_EQ(editor.selected_decal, before);
        rear(d, &x, &z);
        EXPECT_NEAR(x, mx, 1e-3) << k;
        EXPECT_NEAR(z, mz, 1e-3) << k;
        // Its front end meets the previous decal's rear end.  (The first one
        // painted by the press points back at the far-off decal it copied,
        // so that the stroke's first link only starts from its rear.)
        if (before == 6) continue;
        float px, pz;
        rear(decal(before - 1), &px, &pz);
        float h = 3;  // Spacing 0.75 * length 4
        EXPECT_LT(dist(x + d->sin_angle * h, z + d->cos_angle * h, px, pz), 0.2f) << k;
    }
    EXPECT_GE(t->decals.count, 6 + 18);  // about 63 feet of stroke in 3-foot links
}

TEST_F(EditorObjects, DuplicatingOnTheSelectedDecalAddsNothingAndSaveKeepsEveryDecal)
{
    editor.mode = EDITOR_DECALS;
    editor.hot_widget = -1;
    mouse_at(150, 60);
    editor_decal_press();  // a new decal under the mouse, selected
    ASSERT_EQ(t->decals.count, 6);
    ASSERT_EQ(editor.selected_decal, 5);
    // "d" with the mouse on it: no direction to step in.
    editor_handle_event('d', 1);
    EXPECT_EQ(t->decals.count, 6);
    mouse_at(160, 60);
    editor_handle_event('d', 1);
    ASSERT_EQ(t->decals.count, 7);
    EXPECT_FLOAT_EQ(decal(6)->x, 153);
    EXPECT_FLOAT_EQ(decal(6)->z, 60);
    std::vector<Decal> saved((Decal*)t->decals.items, (Decal*)t->decals.items + t->decals.count);
    for (const Decal& d : saved) {
        EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.z) && std::isfinite(d.angle));
    }

    ASSERT_EQ(terrain_save(t), 1);
    terrain_free(t);
    memset((void*)t, 0, sizeof(Terrain));
    ASSERT_EQ(terrain_load(t, "@t"), 1);
    ASSERT_EQ(t->decals.count, (int)saved.size());
    for (size_t i = 0; i < saved.size(); i++) {
        const Decal* d = decal((int)i);
        EXPECT_NEAR(d->x, saved[i].x, 1e-4) << i;
        EXPECT_NEAR(d->z, saved[i].z, 1e-4) << i;
        EXPECT_NEAR(d->angle, saved[i].angle, 1e-5) << i;
        EXPECT_EQ(d->texture, saved[i].texture) << i;
    }
}

TEST_F(EditorObjects, DecalsModeWithEveryDecalGoneNeitherSelectsNorAdds)
{
    editor.mode = EDITOR_DECALS;
    mouse_at(128, 128);
    editor_decal_delete(1000);
    ASSERT_EQ(t->decals.count, 0);
    EXPECT_EQ(editor.selected_decal, 0);
    editor_decal_press();
    editor_decal_hold();
    editor_decal_add(1);
    editor_decal_delete(0);
    EXPECT_EQ(t->decals.count, 0);
    EXPECT_EQ(editor.selected_decal, 0);
}

TEST_F(EditorObjectsNoDecals, DecalsModeOnATrackWithoutDecalsNeitherSelectsNorAdds)
{
    editor.mode = EDITOR_DECALS;
    ASSERT_EQ(t->decals.count, 0);
    mouse_at(100, 100);
    editor_decal_press();
    for (int drag : {0, 1, 2}) {
        editor.drag = drag;
        editor_decal_hold();
    }
    editor_decal_add(0);
    editor_decal_add(1);
    editor_decal_delete(0);
    editor_decal_delete(50);
    EXPECT_EQ(t->decals.count, 0);
    EXPECT_EQ(t->decals.items, nullptr);
    EXPECT_EQ(editor.selected_decal, 0);
}

}  // namespace
