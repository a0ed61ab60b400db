// Terrain level of detail: the time-sliced node errors, the split marking and
// the quadtree mesh as OpenGL receives it.
#include "track/terrain/terrain_lod.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "base/gl/glcaps.h"
#include "frontend/game.h"
#include "track/terrain/ground_window.h"
#include "track/terrain/terrain.h"

#include "tests/base/test_glcaps_context.h"

namespace {

uint32_t hash2(int i, int j)
{
    // The casts to unsigned come before the multiplications because those overflow and must wrap.
    // The result depends on i and j alone, so two fields built with the same k get identical
    // heights and their errors can be compared byte for byte.
    uint32_t h = (uint32_t)i * 374761393u + (uint32_t)j * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
// Gentle hills with a foot of noise on every vertex.
float rough(int i, int j)
{
    // The low ten bits of the hash, divided by 1023, give noise from 0 to 1. On top of the waves,
    // which stay within 5 either way, heights lie between -5 and 6.
    return 5.0f * std::sin((float)i * 0.05f) * std::cos((float)j * 0.04f) + (float)(hash2(i, j) & 1023) / 1023.0f;
}
float flat(int, int) { return 5.0f; }

// A field of 2^k tiles a side (L = 2) with its own arrays; the split bits sit
// between guard bytes that no drawing may touch.
struct LodField {
    static constexpr int guard = 16;
    // t holds raw pointers into the vectors below, so after construction none of them may be
    // reallocated. A build may also exchange node_error and node_error_back, so read a finished
    // pass through t->node_error.
    std::unique_ptr<Terrain> t{new Terrain()};
    std::vector<float> h, front, back;
    std::vector<unsigned char> bits;
    size_t bit_bytes = 0;
    // Copied before the constructor body changes the global options. With two fields alive at
    // once, the later one is destroyed first and hands back what the earlier one had set.
    GameOptions saved = game_options;

    LodField(int k, float (*height)(int, int), float detail = 0.0025f)
    {
        memset((void*)t.get(), 0, sizeof(Terrain));
        t->k = k;
        // A tile is two cells wide and the last vertex closes the field: k = 7 gives 128 tiles,
        // 256 cells and 257 vertices a side. With cells of 2 ft, that field measures 512 ft.
        t->n = (2 << k) + 1;
        t->spacing = 2.0f;
        t->tile_size = 4.0f;
        t->field_size = 2.0f * (float)(1 << k) * 2.0f;
        t->detail = detail;
        // The memset left error_build.pass at 0, and a finished pass leaves it equal to
        // change_counter. Starting the counter at 1 therefore makes the first build due.
        t->change_counter = 1;
        t->camera_cell[0] = t->camera_cell[1] = -1000000;
        h.resize((size_t)t->n * t->n);
        t->min_height = 1e30f, t->max_height = -1e30f;
        for (int j = 0; j < t->n; j++)
            for (int i = 0; i < t->n; i++) {
                float v = height(i, j);
                h[(size_t)i + (size_t)t->n * j] = v;
                t->min_height = std::min(t->min_height, v);
                t->max_height = std::max(t->max_height, v);
            }
        // Levels 0 to k of a full quadtree hold 1 + 4 + ... + 4^k nodes, which is (4^(k+1) - 1) /
        // 3. For k = 7 that is 65535 / 3 = 21845 nodes, whose bits round up to 2731 bytes.
        size_t nodes = (((size_t)1 << (2 * (k + 1))) - 1) / 3;
        front.assign(nodes, 0);
        back.assign(nodes, 0);
        bit_bytes = (nodes + 7) / 8;
        bits.assign(bit_bytes + 2 * guard, 0xA5);
        t->heights = h.data();
        t->node_error = front.data();
        t->node_error_back = back.data();
        // The bits start after the first guard, so a write up to 16 bytes before or after the
        // array lands in memory the test owns and shows up in guards_intact().
        t->split_bits = bits.data() + guard;
        game_options.novertexarrays = 0;
        game_options.ground_texture_reduction = 0;
    }
    ~LodField() { game_options = saved; }
    // The unlimited budget makes one call run a whole pass. A failed ASSERT returns from build()
    // alone, so the calling test would carry on.
    void build() { ASSERT_EQ(terrain_build_errors(t.get(), INT_MAX), 1); }
    bool split(int l, int x, int z) const
    {
        int n = terrain_node_index(l, x, z);
        // Bits are packed from the lowest upward: node 13 is bit 5 of byte 1.
        // EdgeMidpointOnlyTowardAFinerNeighbour sets its bit by hand with the same packing.
        return (t->split_bits[n >> 3] >> (n & 7)) & 1;
    }
    bool guards_intact() const
    {
        for (int i = 0; i < guard; i++)
            if (bits[i] != 0xA5 || bits[guard + bit_bytes + i] != 0xA5) return false;
        return true;
    }
    void mark_from(float x, float z)
    {
        t->camera_pos[0] = x, t->camera_pos[2] = z;
        // Old bits are cleared first, so that a split found afterwards comes from this camera
        // position and these errors. Marking starts at the root, node (0, 0) of level 0, and draws
        // nothing, so tests that use it need no OpenGL context.
        memset(t->split_bits, 0, bit_bytes);
        terrain_mark_splits(t.get(), 0, 0, 0);
    }
    // Camera at (x, z), 1 ft above the ground there, looking along v.
    void camera(float x, float z, float vx = 0, float vy = -1, float vz = 0)
    {
        // The eye height comes from the field as it is now, so change the heights before calling
        // this. The default view is straight down.
        float p[3] = {x, terrain_height_at(t.get(), x, z) + 1.0f, z}, v[3] = {vx, vy, vz};
        memcpy(t->camera_pos, p, sizeof p);
        memcpy(t->view_dir, v, sizeof v);
    }
    int cells() const { return t->n - 1; }
};

// ---------------------------------------------------------------- errors

TEST(TerrainLodErrors, EveryBudgetBuildsTheSameErrors)
{
    LodField ref(7, rough);
    ref.build();
    EXPECT_EQ(terrain_build_errors(ref.t.get(), 1), 1);  // nothing left to do
    const float* want = ref.t->node_error;

    for (int budget : {1, 37, 1000}) {
        LodField f(7, rough);
        // Old errors that must stay in use until the pass is over.
        f.front.assign(f.front.size(), 123.0f);
        std::vector<float> old = f.front;
        float* front = f.t->node_error;
        int calls = 0, r;
        // A return of 0 means the budget ran out before the pass ended. The live pointer must stay
        // the same through all of those calls, and only the call that returns 1 may put new errors
        // in use.
        while ((r = terrain_build_errors(f.t.get(), budget)) == 0) {
            calls++;
            ASSERT_EQ(f.t->node_error, front) << budget;
            // With a budget of 1 there are so many calls that comparing the whole array after each
            // would dominate the run, so then it is compared once in 4096 calls.
            if (budget > 1 || calls % 4096 == 0) {
                ASSERT_EQ(memcmp(front, old.data(), old.size() * sizeof(float)), 0) << budget << " call " << calls;
            }
        }
        // Guards the test itself: if a pass ended within a few calls, the checks on partial passes
        // would have proved little.
        EXPECT_GT(calls, 20) << budget;
        EXPECT_EQ(memcmp(f.t->node_error, want, f.front.size() * sizeof(float)), 0) << budget;
    }
}

// A tile left unsplit is drawn as a quadrant of its parent's fan: two
// triangles cut through the parent's centre, from (x0, z0) to (x1, z1) on
// tiles with x + z even, from (x1, z0) to (x0, z1) on odd ones.  A tile's
// error holds its largest deviation from exactly those triangles.
TEST(TerrainLodErrors, TileErrorsMeasureTheDiagonalTheTileIsDrawnWith)
{
    LodField f(6, rough);
    f.build();
    const Terrain* t = f.t.get();
    auto h = [&](int i, int j) { return (double)f.h[(size_t)i + (size_t)t->n * j]; };
    int k = t->k, bad = 0;
    for (int z = 0; z < (1 << k); z++)
        for (int x = 0; x < (1 << k); x++) {
            int x0 = 2 * x, z0 = 2 * z;
            bool even = ((x + z) & 1) == 0;
            double d = 0;
            for (int b = 0; b <= 2; b++)
                for (int a = 0; a <= 2; a++) {
                    // u and v run from 0 to 1 across the tile. At the centre, u = v = 0.5, the
                    // even formula gives (h00 + h11) / 2 and the odd one (h10 + h01) / 2, the
                    // midpoint of the diagonal each is cut along. Corners deviate by 0, so the
                    // centre and the four edge midpoints decide d.
                    double u = a / 2.0, v = b / 2.0, plane;
                    double h00 = h(x0, z0), h10 = h(x0 + 2, z0), h01 = h(x0, z0 + 2), h11 = h(x0 + 2, z0 + 2);
                    if (even)
                        plane = u >= v ? h00 + u * (h10 - h00) + v * (h11 - h10) : h00 + v * (h01 - h00) + u * (h11 - h01);
                    else
                        plane = u + v <= 1 ? h00 + u * (h10 - h00) + v * (h01 - h00)
                                           : h11 + (1 - u) * (h01 - h11) + (1 - v) * (h10 - h11);
                    d = std::max(d, std::fabs(h(x0 + a, z0 + b) - plane));
                }
            // The error is a distance: how far away a deviation d still matches the tolerance,
            // plus the half diagonal of a tile. It is stored squared. With d = 0.5 and detail
            // 0.0025, 200 + 2.83 = 202.83 ft, stored as about 41139.
            double e0 = d / t->detail + t->field_size * 0.7071067811865476 / (1 << k);
            float got = t->node_error[terrain_node_index(k, x, z)];
            // The tolerance is relative because the squared values grow large. The counter sits
            // behind the comparison, so it counts mismatches alone, and the first five are
            // printed.
            if (std::fabs(got - e0 * e0) > 1e-3 * e0 * e0 && bad++ < 5)
                ADD_FAILURE() << "tile " << x << ", " << z << ": " << got << " against " << e0 * e0;
        }
    EXPECT_EQ(bad, 0);
}

TEST(TerrainLodErrors, RaisedVertexRefinesOnlyOnceThePassIsDone)
{
    LodField f(7, flat);
    // Flat ground leaves a tile with just its half diagonal of 2.83 ft as error, far less than the
    // 150 ft to this camera, so nothing splits here until the vertex is raised.
    f.build();
    // Vertex (100, 100) is a corner of tiles (49..50, 49..50).
    const float vx = 200, vz = 200, cam_x = vx + 150, cam_z = vz;
    auto near_tiles_split = [&] {
        return f.split(7, 49, 49) && f.split(7, 50, 49) && f.split(7, 49, 50) && f.split(7, 50, 50);
    };
    f.mark_from(cam_x, cam_z);
    ASSERT_FALSE(f.split(7, 49, 49));

    f.h[100 + (size_t)f.t->n * 100] += 100;
    // The height bounds are kept by hand, as no terrain code is told of the edit. Raising the
    // counter afterwards is what makes a new pass due; without it the build would report that
    // nothing is left to do.
    f.t->max_height += 100;
    f.t->change_counter++;
    // The budget of 1000 must be too small for the pass, otherwise the check below would look at
    // finished errors.
    ASSERT_EQ(terrain_build_errors(f.t.get(), 1000), 0);
    f.mark_from(cam_x, cam_z);
    EXPECT_FALSE(f.split(7, 49, 49)) << "the new errors are used before the pass ends";

    while (terrain_build_errors(f.t.get(), 1000) == 0) {}
    f.mark_from(cam_x, cam_z);
    EXPECT_TRUE(near_tiles_split());
    // Tiles away from the raised vertex keep their flat error, so the change has to stay local and
    // must not refine the whole field.
    EXPECT_FALSE(f.split(7, 10, 10));
    EXPECT_FALSE(f.split(7, 100, 100));
}

TEST(TerrainLodErrors, FlatGroundIgnoresTheDetail)
{
    LodField ref(7, flat, 0.0025f);
    ref.build();
    // A zero tolerance on flat ground is the hard case, since 0 / 0 would be NaN. The errors have
    // to match those of the ordinary tolerance in every byte.
    for (float detail : {1e-6f, 0.0f}) {
        LodField f(7, flat, detail);
        f.build();
        EXPECT_EQ(memcmp(f.t->node_error, ref.t->node_error, f.front.size() * sizeof(float)), 0) << detail;
    }
    for (float e : ref.front) ASSERT_TRUE(std::isfinite(e));

    // On rough ground a zero tolerance refines everything, and makes no NaN.
    LodField r(6, rough, 0.0f);
    r.build();
    for (float e : r.front) ASSERT_FALSE(std::isnan(e));
    // A real deviation divided by a zero tolerance is infinite, which puts the tile within range
    // of a camera at any finite distance.
    EXPECT_TRUE(std::isinf(r.t->node_error[terrain_node_index(6, 10, 10)]));
}

TEST(TerrainLodErrors, UpkeepSlicesAndFinishCompletes)
{
    LodField f(7, rough);
    f.build();
    // Any value other than the reset one will do. It has to survive an unfinished slice and be
    // replaced by -1000000 once the pass completes, so new errors and the reset arrive together.
    f.t->camera_cell[0] = f.t->camera_cell[1] = 40;
    f.t->change_counter++;
    terrain_idle_update(f.t.get());
    // error_build.pass is negative while a pass is under way and takes the value of change_counter
    // when it is complete.
    EXPECT_LT(f.t->error_build.pass, 0) << "one slice does not finish a pass";
    EXPECT_EQ(f.t->camera_cell[0], 40);
    terrain_finish_update(f.t.get());
    EXPECT_EQ(f.t->error_build.pass, f.t->change_counter);
    EXPECT_EQ(f.t->camera_cell[0], -1000000);
    EXPECT_EQ(f.t->camera_cell[1], -1000000);
}

// ---------------------------------------------------------------- the mesh

struct Tri {
    int x[3], z[3];
    float y[3];
};

// Feedback mode looking straight down, field cell (x, z) at window (x + 1, z + 1).
void begin_feedback(const LodField& f, std::vector<GLfloat>& buf)
{
    int c = f.cells();
    float inv = 1.0f / f.t->spacing;
    // Columns come first: world x goes to eye x and world z to eye y, both divided by the spacing,
    // while height becomes eye z. The projection and the viewport then map one cell to one pixel,
    // with a cell of margin that keeps border vertices off the clip planes.
    const GLfloat down[16] = {inv, 0, 0, 0, 0, 0, 1, 0, 0, inv, 0, 0, 0, 0, 0, 1};
    glViewport(0, 0, c + 2, c + 2);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, c + 1, -1, c + 1, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(down);
    // The buffer has to be registered before feedback mode is entered, and buf must not be resized
    // or freed until glRenderMode leaves that mode.
    glFeedbackBuffer((GLsizei)buf.size(), GL_3D, buf.data());
    glRenderMode(GL_FEEDBACK);
}

// Records what terrain_draw hands OpenGL, as OpenGL received it.
std::vector<float> record(LodField& f, bool vertex_arrays)
{
    game_options.novertexarrays = vertex_arrays ? 0 : 1;
    // Culled polygons leave no trace in feedback, so with culling on, the winding could remove
    // triangles from the record.
    glDisable(GL_CULL_FACE);
    // A triangle takes 11 floats, so this holds about 381000 of them. A k = 7 field at full detail
    // has 131072.
    std::vector<GLfloat> buf(1 << 22);
    begin_feedback(f, buf);
    terrain_draw(f.t.get());
    // Leaving feedback mode returns the number of values written, or a negative number if they did
    // not fit. A failed recording gives an empty vector.
    GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer overflow";
    buf.resize(used > 0 ? (size_t)used : 0);
    return buf;
}

std::vector<Tri> triangles(const std::vector<float>& fb)
{
    std::vector<Tri> out;
    for (size_t i = 0; i < fb.size();) {
        EXPECT_EQ((GLenum)fb[i], (GLenum)GL_POLYGON_TOKEN);
        EXPECT_EQ((int)fb[i + 1], 3);
        // Once a record is not a triangle, its length is unknown and the following offsets would
        // be meaningless, so reading stops there. A polygon changed by clipping would also be
        // caught here if its vertex count changed.
        if ((GLenum)fb[i] != GL_POLYGON_TOKEN || (int)fb[i + 1] != 3) break;
        Tri t;
        for (int v = 0; v < 3; v++) {
            const float* p = &fb[i + 2 + 3 * v];
            t.x[v] = (int)std::lround(p[0]) - 1;
            t.z[v] = (int)std::lround(p[1]) - 1;
            EXPECT_NEAR(p[0], t.x[v] + 1, 1e-3);
            EXPECT_NEAR(p[1], t.z[v] + 1, 1e-3);
            // Undoes the depth mapping of begin_feedback: with planes at -1000 and 1000, window
            // depth is 0.5 - y / 2000. A height of 5 arrives as 0.4975.
            t.y[v] = (0.5f - p[2]) * 2000.0f;
        }
        out.push_back(t);
        // One token, one vertex count and three vertices of three floats make 11 values.
        i += 11;
    }
    return out;
}

// The triangles cover every quarter cell (the cell cut by both diagonals)
// exactly once, stand on the field's vertices, every inner edge is shared
// by exactly two of them and each lies inside one level-(k-5) node.
void expect_sound_mesh(const LodField& f, const std::vector<Tri>& tris)
{
    int c = f.cells();
    std::vector<unsigned char> cover((size_t)c * c * 4, 0);
    // One point in each of the four pieces that the two diagonals cut a cell into. None lies on a
    // grid line or on a 45 degree line through the vertices, so for such triangles no point sits
    // on an edge and gets counted twice.
    static const float sample[4][2] = {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 0.25f}, {0.5f, 0.75f}};
    std::vector<int64_t> edges;
    // A level-(k-5) node is 2^(k+1) / 2^(k-5) = 64 cells wide whatever k is.
    int block = 64, bad_vertex = 0, bad_block = 0;
    for (const Tri& t : tris) {
        int x0 = std::min({t.x[0], t.x[1], t.x[2]}), x1 = std::max({t.x[0], t.x[1], t.x[2]});
        int z0 = std::min({t.z[0], t.z[1], t.z[2]}), z1 = std::max({t.z[0], t.z[1], t.z[2]});
        if (x0 < 0 || z0 < 0 || x1 > c || z1 > c) {
            ADD_FAILURE() << "vertex off the field";
            return;
        }
        for (int v = 0; v < 3; v++)
            if (std::fabs(t.y[v] - f.h[(size_t)t.x[v] + (size_t)f.t->n * t.z[v]]) > 0.02f) bad_vertex++;
        // The far side is tested one cell inward, because a triangle may end exactly on a node's
        // border: from 32 to 64 it is still in block 0, since 63 / 64 is 0.
        if (x1 <= x0 || z1 <= z0 || x0 / block != (x1 - 1) / block || z0 / block != (z1 - 1) / block) bad_block++;
        // Twice the signed area. Multiplying each edge test by it makes the result independent of
        // the winding.
        double area2 = (double)(t.x[1] - t.x[0]) * (t.z[2] - t.z[0]) - (double)(t.x[2] - t.x[0]) * (t.z[1] - t.z[0]);
        for (int j = z0; j < z1; j++)
            for (int i = x0; i < x1; i++)
                for (int s = 0; s < 4; s++) {
                    double px = i + sample[s][0], pz = j + sample[s][1];
                    bool in = true;
                    for (int e = 0; e < 3 && in; e++) {
                        int a = e, b = (e + 1) % 3;
                        double side = (t.x[b] - t.x[a]) * (pz - t.z[a]) - (t.z[b] - t.z[a]) * (px - t.x[a]);
                        if (side * area2 < 0) in = false;
                    }
                    if (in) cover[((size_t)i + (size_t)c * j) * 4 + s]++;
                }
        for (int e = 0; e < 3; e++) {
            int64_t a = t.x[e] + (int64_t)(c + 1) * t.z[e];
            int64_t b = t.x[(e + 1) % 3] + (int64_t)(c + 1) * t.z[(e + 1) % 3];
            // The smaller vertex number goes first, so both triangles along an edge produce the
            // same key whichever way they run. For 256 cells the keys reach about 4.36 billion,
            // beyond 32 bits.
            edges.push_back(std::min(a, b) * (int64_t)(c + 1) * (c + 1) + std::max(a, b));
        }
    }
    EXPECT_EQ(bad_vertex, 0) << "vertices off their heights";
    EXPECT_EQ(bad_block, 0) << "triangles crossing a level-(k-5) node";
    size_t holes = 0, overlaps = 0;
    for (unsigned char n : cover) holes += n == 0, overlaps += n > 1;
    EXPECT_EQ(holes, 0u);
    EXPECT_EQ(overlaps, 0u);

    std::sort(edges.begin(), edges.end());
    int64_t v1 = (int64_t)(c + 1) * (c + 1);
    int unmatched = 0;
    // Sorting has brought equal keys together, so each run is one edge and its length the number
    // of triangles using it. At a T-junction the long edge and the two short ones beside it have
    // different keys, giving three runs of length 1.
    for (size_t i = 0; i < edges.size();) {
        size_t j = i;
        while (j < edges.size() && edges[j] == edges[i]) j++;
        int64_t a = edges[i] / v1, b = edges[i] % v1;
        int ax = (int)(a % (c + 1)), az = (int)(a / (c + 1)), bx = (int)(b % (c + 1)), bz = (int)(b / (c + 1));
        // An edge lying along the outside of the field has a triangle on one side only.
        bool border = (ax == bx && (ax == 0 || ax == c)) || (az == bz && (az == 0 || az == c));
        if (j - i != (border ? 1u : 2u)) unmatched++;
        i = j;
    }
    EXPECT_EQ(unmatched, 0) << "edges not shared by exactly two triangles (T-junctions)";
}

TEST(TerrainLodMesh, TilesTheFieldWithoutCracksOnBothPaths)
{
    TestGlContext ctx;
    NEED_GL(ctx);
    struct Case {
        int k;
        float x, z;  // in field sizes
        float detail;
    } cases[] = {
        {6, 0.5f, 0.5f, 0.0025f},  {6, 0.01f, 0.01f, 0.02f}, {6, 1.3f, -0.2f, 0.0025f},
        {7, 0.5f, 0.5f, 0.05f},    {7, 0.99f, 0.02f, 0.05f}, {7, -0.5f, 0.4f, 0.05f},
        {7, 0.37f, 0.81f, 0.02f},  {7, 0.5f, 0.5f, 1.0f},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "k " << cs.k << " camera " << cs.x << "," << cs.z << " detail " << cs.detail);
        LodField f(cs.k, rough, cs.detail);
        f.build();
        f.camera(cs.x * f.t->field_size, cs.z * f.t->field_size);
        std::vector<float> va = record(f, true);
        int polygons = f.t->polygon_count;
        std::vector<float> im = record(f, false);
        EXPECT_EQ(f.t->polygon_count, polygons);
        // Compared float for float, so both paths must send the same triangles in the same order
        // with the same starting vertices.
        EXPECT_TRUE(va == im) << "vertex arrays and immediate mode differ";
        std::vector<Tri> tris = triangles(va);
        ASSERT_FALSE(tris.empty());
        // Not all at the finest level: the test must see level changes.
        EXPECT_LT(tris.size(), (size_t)8 << (2 * cs.k));
        expect_sound_mesh(f, tris);
        EXPECT_TRUE(f.guards_intact());
    }
}

TEST(TerrainLodMesh, FewerTrianglesFartherAway)
{
    TestGlContext ctx;
    NEED_GL(ctx);
    LodField f(7, rough);
    f.build();
    int last = INT_MAX;
    for (float past : {-0.5f, 200.0f, 1000.0f, 4000.0f}) {
        // The negative entry stands for the middle of the field. The others lie past its east
        // edge: the cameras are at x = 256, 712, 1512 and 4512, and each must draw strictly fewer
        // polygons than the one before.
        float x = past < 0 ? f.t->field_size * 0.5f : f.t->field_size + past;
        f.camera(x, f.t->field_size * 0.5f);
        record(f, true);
        EXPECT_LT(f.t->polygon_count, last) << past;
        last = f.t->polygon_count;
    }
}

// Whether any triangle of the recorded stream has a vertex at cell (x, z).
bool has_vertex(const std::vector<Tri>& tris, int x, int z)
{
    for (const Tri& t : tris)
        for (int v = 0; v < 3; v++)
            if (t.x[v] == x && t.z[v] == z) return true;
    return false;
}

TEST(TerrainLodMesh, EdgeMidpointOnlyTowardAFinerNeighbour)
{
    TestGlContext ctx;
    NEED_GL(ctx);
    // Not built, because the fan is drawn directly and the split bits are set by hand.
    LodField f(7, flat);
    // Level 5 nodes are 8 cells wide: node (x, 3) has its centre at cell
    // (8x + 4, 28) and its east midpoint at (8x + 8, 28).
    struct Case {
        int x;
        // Node 31 is the last in its row at level 5, so its east side is the field's border, and
        // the midpoint is expected there although no neighbour is split.
        bool east_split, want;
    } cases[] = {{10, false, false}, {10, true, true}, {31, false, true}};
    for (const Case& cs : cases) {
        memset(f.t->split_bits, 0, f.bit_bytes);
        if (cs.east_split) {
            int n = terrain_node_index(5, cs.x + 1, 3);
            f.t->split_bits[n >> 3] |= (unsigned char)(1 << (n & 7));
        }
        std::vector<GLfloat> buf(4096);
        begin_feedback(f, buf);
        terrain_draw_fan_immediate(f.t.get(), 5, cs.x, 3, 1, 9, 6);
        GLint used = glRenderMode(GL_RENDER);
        buf.resize(used > 0 ? used : 0);
        std::vector<Tri> tris = triangles(buf);
        EXPECT_EQ(has_vertex(tris, 8 * cs.x + 8, 28), cs.want) << cs.x << " " << cs.east_split;
        EXPECT_FALSE(has_vertex(tris, 8 * cs.x, 28)) << "the west neighbour is coarser";
        EXPECT_TRUE(has_vertex(tris, 8 * cs.x + 8, 32)) << "corners are always drawn";
        // Four corners around the centre make four triangles; the east midpoint cuts one of them
        // in two.
        EXPECT_EQ(tris.size(), cs.want ? 5u : 4u);
    }
}

TEST(TerrainLodMesh, NodesBehindTheCameraAreSkipped)
{
    TestGlContext ctx;
    NEED_GL(ctx);
    LodField f(7, rough);
    f.build();
    // Looking east, level and from three quarters across: the western half
    // (two level-1 nodes and all below them) lies behind.
    float cam_x = f.t->field_size * 0.75f;
    // The recording matrices show the whole field from above whatever view_dir says, so a missing
    // triangle is one that terrain_draw left out. The camera is at x = 384 and the western nodes
    // end at x = 256.
    f.camera(cam_x, f.t->field_size * 0.5f, 1, 0, 0);
    std::vector<Tri> tris = triangles(record(f, false));
    int west = 0, between = 0;
    for (const Tri& t : tris) {
        float cx = (t.x[0] + t.x[1] + t.x[2]) * f.t->spacing / 3;
        west += cx < f.t->field_size * 0.5f;
        between += cx < cam_x && cx > f.t->field_size * 0.5f;
    }
    EXPECT_EQ(west, 0);
    EXPECT_GT(between, 0) << "nodes reaching in front of the camera are drawn whole";
}

// The draw's bookkeeping: the forced and band split bits stay inside their
// array for any camera (at level 1 the band's upper bound, 2^1 - 4, is below
// its lower one), and the frame number wraps to 1.
TEST(TerrainLodDraw, SplitBitsStayInTheirArray)
{
    TestGlContext ctx;
    NEED_GL(ctx);
    const float far = 1e30f, nan = std::nanf("");
    struct Case {
        int k;
        float x, z;
    } cases[] = {{6, 128, 128}, {6, 0, 0}, {6, 255, 3}, {6, -far, far}, {6, nan, 10},
                 {7, 300, 20},  {7, far, -5}, {7, 511, 511}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "k " << cs.k << " camera " << cs.x << "," << cs.z);
        LodField f(cs.k, rough);
        f.build();
        // Written directly with a fixed height, because camera() would look up the ground at the
        // position, which means nothing for nan or 1e30.
        float p[3] = {cs.x, 10, cs.z}, v[3] = {0, -1, 0};
        memcpy(f.t->camera_pos, p, sizeof p);
        memcpy(f.t->view_dir, v, sizeof v);
        // Adding 1 to this would overflow a signed int, so the draw has to wrap before it counts
        // on.
        f.t->frame_number = INT_MAX;
        record(f, true);
        EXPECT_TRUE(f.guards_intact());
        EXPECT_EQ(f.t->frame_number, 1);
        // 5 has bits 0 and 2 set for x and z, where zero counts as positive, and bit 1 clear for
        // the downward y.
        EXPECT_EQ(f.t->octant_bits, 5);  // x >= 0, y < 0, z >= 0
        // Every node of levels 0 to k-6 is split, and all of level 1 by the band.
        for (int l = 0; l <= cs.k - 6; l++)
            for (int z = 0; z < 1 << l; z++)
                for (int x = 0; x < 1 << l; x++) EXPECT_TRUE(f.split(l, x, z)) << l << " " << x << "," << z;
        for (int n = 1; n < 5; n++) EXPECT_TRUE(f.split(1, (n - 1) & 1, (n - 1) >> 1));
        // The band puts tiles under a camera inside the field at full detail.
        float c = f.t->field_size;
        // Comparisons with nan are false, so nan and far-off cameras are kept away from the
        // conversions to int below. The camera at (300, 20) expects tile (75, 5).
        if (cs.x >= 0 && cs.x < c && cs.z >= 0 && cs.z < c) {
            EXPECT_TRUE(f.split(cs.k, (int)(cs.x / f.t->tile_size), (int)(cs.z / f.t->tile_size)));
        }
    }
}

// The texture a node is drawn with: the finest ready window square that
// holds it, windows that do not fit the field skipped, else its coarse block.
TEST(TerrainLodDraw, TextureFromTheFinestReadyWindow)
{
    TestGlContext ctx;
    NEED_GL(ctx);
    struct Case {
        int k;
        // Lower levels are finer: a square of level l is 2^l tiles wide and a window has four of
        // them a side. At level 5 that is 128 tiles, too wide for the first case and just fitting
        // k = 7.
        float x, z;
        int ready_level;     // every slot of this level ready (-1: none)
        int unready_slot_lt;  // level whose slot under the camera is not ready (-1: none)
        int also_ready;      // a second level ready throughout (-1: none)
        int want_level;      // 6: coarse block
    } cases[] = {
        {6, 130, 90, 5, -1, -1, 6},  // a 64-tile field has no level-5 window
        {7, 130, 90, 3, -1, -1, 3},  {7, 130, 90, 3, 3, 5, 5}, {7, 410, 90, -1, -1, -1, 6},
        {7, 70, 300, 0, -1, 2, 0},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "case k " << cs.k << " level " << cs.ready_level);
        LodField f(cs.k, flat);
        f.build();
        unsigned coarse[4] = {900, 901, 902, 903};
        f.t->coarse_textures = coarse;
        for (int lt = 0; lt < TERRAIN_WINDOW_LEVELS; lt++)
            for (int s = 0; s < TERRAIN_WINDOW_SLOTS; s++) {
                // The name tells level and slot apart: 148 is slot 0 of level 3. The coarse names
                // start at 900, clear of these.
                f.t->window_textures[lt][s] = 100 + 16 * lt + s;
                f.t->window_ready[lt][s] = lt == cs.ready_level || lt == cs.also_ready;
            }
        int cx = (int)(cs.x / f.t->spacing), cz = (int)(cs.z / f.t->spacing);
        int tx = cx >> 1, tz = cz >> 1;
        if (cs.unready_slot_lt >= 0) {
            int wx, wz, lt = cs.unready_slot_lt;
            ground_window_origin(f.t.get(), lt, cx, cz, &wx, &wz);
            // Window origins count in squares of their own level, so shifting the tile by lt and
            // subtracting the origin gives its column and row among the four by four slots.
            f.t->window_ready[lt][((tx >> lt) - wx) + 4 * ((tz >> lt) - wz)] = 0;
        }
        f.camera(cs.x, cs.z);
        record(f, true);
        GLint bound = 0;
        // The binding left behind by the draw is the evidence here, so nothing may bind a texture
        // between record() and this query.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        // The last fan drawn is the tile under the camera.
        unsigned want;
        if (cs.want_level == 6) {
            int c = terrain_coarse_side(f.t.get());
            want = coarse[(tz >> 6) * c + (tx >> 6)];
        } else {
            int wx, wz, lt = cs.want_level;
            ground_window_origin(f.t.get(), lt, cx, cz, &wx, &wz);
            want = 100 + 16 * lt + ((tx >> lt) - wx) + 4 * ((tz >> lt) - wz);
        }
        EXPECT_EQ((unsigned)bound, want);
        // The array is local and goes out of scope before the field does, so the field must not
        // keep pointing at it.
        f.t->coarse_textures = nullptr;
    }
}

// ---------------------------------------------------------------- on screen

// Column-major look-at matrix from eye along unit forward f, y up.
void look_along(const float eye[3], const float f[3], GLfloat m[16])
{
    // The cross product of f and the up vector (0, 1, 0). It has no length when f is vertical, so
    // the callers must keep f tilted away from straight up or down.
    float s[3] = {f[1] * 0 - f[2] * 1, f[2] * 0 - f[0] * 0, f[0] * 1 - f[1] * 0};
    float sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (float& v : s) v /= sl;
    float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    // The rows of the rotation are right, up and backward, as OpenGL looks along -z. The last
    // column is the rotated eye negated, which moves the eye to the origin.
    const GLfloat r[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0,
                           -(s[0] * eye[0] + s[1] * eye[1] + s[2] * eye[2]),
                           -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]),
                           f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2], 1};
    memcpy(m, r, sizeof r);
}

TEST(TerrainLodScreen, LowCamerasSeeNoCracks)
{
    TestGlContext ctx;
    NEED_GL(ctx);
    // Fills in gl_caps, which is read just below, and needs the context to exist already.
    gl_ext_init();
    const int size = 256;
    GLuint fb = 0, rb[2] = {0, 0};
    bool fbo = gl_caps.framebuffer_objects != 0;
    // Without framebuffer objects the views go to the context's own surface, using a smaller
    // square of 64 pixels.
    int w = fbo ? size : 64;
    if (fbo) {
        gl_caps.glGenFramebuffersEXT(1, &fb);
        gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
        gl_caps.glGenRenderbuffersEXT(2, rb);
        gl_caps.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, rb[0]);
        gl_caps.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, size, size);
        gl_caps.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, rb[0]);
        gl_caps.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, rb[1]);
        gl_caps.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, size, size);
        gl_caps.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, rb[1]);
        ASSERT_EQ(gl_caps.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);
    }
    LodField f(7, rough, 0.05f);
    f.build();
    std::vector<unsigned char> px((size_t)w * w * 4);
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits over 2^24 give a value from 0 up to but not including 1, exact in a
        // float. The fixed seed makes a failing camera number repeatable.
        return (float)(seed >> 8) / 16777216.0f;
    };
    // Half the window height at the near plane for a 30 degree field of view.
    const float near_z = 0.5f, far_z = 100.0f, half = near_z * std::tan(15.0f * 3.14159265f / 180.0f);
    int views = 0;
    for (int cam = 0; cam < 50; cam++) {
        // Inside the field, the far plane short of every edge, a few feet up
        // and looking 25 to 40 degrees down, so that only ground is in view.
        float x = 130 + rnd() * 252, z = 130 + rnd() * 252;
        float yaw = rnd() * 6.2831853f, pitch = -(25 + rnd() * 15) * 3.14159265f / 180.0f;
        float eye[3] = {x, terrain_height_at(f.t.get(), x, z) + 4.0f, z};
        float dir[3] = {std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
        memcpy(f.t->camera_pos, eye, sizeof eye);
        memcpy(f.t->view_dir, dir, sizeof dir);
        for (bool va : {true, false}) {
            game_options.novertexarrays = va ? 0 : 1;
            glViewport(0, 0, w, w);
            glClearColor(1, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
            // Seen from below, ground shows through a crack as magenta.
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glFrustum(-half, half, -half, half, near_z, far_z);
            GLfloat m[16];
            look_along(eye, dir, m);
            glMatrixMode(GL_MODELVIEW);
            glLoadMatrixf(m);
            terrain_draw(f.t.get());
            glFinish();
            glReadPixels(0, 0, w, w, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            int magenta = 0, white = 0;
            for (size_t i = 0; i < px.size(); i += 4) {
                // Magenta is the clear colour, so it marks a pixel no ground covered. Requiring
                // all pixels to be white as well catches ground drawn in some other colour.
                magenta += px[i] == 255 && px[i + 1] == 0 && px[i + 2] == 255;
                white += px[i] == 255 && px[i + 1] == 255 && px[i + 2] == 255;
            }
            EXPECT_EQ(magenta, 0) << "camera " << cam << (va ? " vertex arrays" : " immediate");
            EXPECT_EQ(white, w * w);
            views++;
        }
    }
    // Fifty cameras on two drawing paths, which confirms that the loops ran in full.
    EXPECT_EQ(views, 100);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    if (fbo) {
        gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        gl_caps.glDeleteRenderbuffersEXT(2, rb);
        gl_caps.glDeleteFramebuffersEXT(1, &fb);
    }
}

}  // namespace
