// Models and collision shapes without a window: the ".km" reader on small
// fixtures, tangents, skinning, CPU reflections, the cache with its
// lower-detail levels and purge, variant names, the POV-Ray text and shapes.
#include "base/model/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/gl/render_state.h"
#include "base/model/shape.h"
#include "base/util/console.h"
#include "platform/kesp_log.h"
#include "tests/test_env.h"

namespace {

// A vertex line: position, normal, texture coordinates, then any weights.
std::string vtx(float x, float y, float z, float u, float v, const std::string& weights = "", float nx = 0,
                float ny = 0, float nz = 1)
{
    // The normal comes last in the arguments, because most callers keep +z, but second in the
    // line. Weights are appended as text, one number per bone, so a test can also leave some out.
    char b[256];
    snprintf(b, sizeof b, "%g %g %g  %g %g %g  %g %g %s\n", x, y, z, nx, ny, nz, u, v, weights.c_str());
    return b;
}

// A part header and its body.
std::string part(const char* header, int vertices, int faces, const std::string& body)
{
    // The counts are written as given and not compared with the body, which lets the broken cases
    // announce more or less than they hold.
    return std::string(header) + " " + std::to_string(vertices) + " " + std::to_string(faces) + "\n" + body;
}

// An ordinary textured triangle: the smallest good part.
std::string tri(const char* header = "32 1 1 0 0")
{
    // The five header numbers are shininess, reflection intensity, red, green and blue.
    return part(header, 3, 1, vtx(0, 0, 0, 0, 0) + vtx(1, 0, 0, 1, 0) + vtx(0, 1, 0, 0, 1) + "0 1 2\n");
}

// A flat n x 1 strip of 2n triangles along x, for levels of different detail.
std::string strip(int n)
{
    // Vertex 2i lies at (i, 0) and vertex 2i + 1 at (i, 1). Square i has the corners a = 2i to a +
    // 3 and becomes the triangles a, a+2, a+1 and a+1, a+2, a+3. strip(2) thus has 6 vertices and
    // 4 faces, and strip(4) has 10 and 8, the numbers the drawing checks count.
    std::string body;
    for (int i = 0; i <= n; i++) body += vtx((float)i, 0, 0, (float)i, 0) + vtx((float)i, 1, 0, (float)i, 1);
    for (int i = 0; i < n; i++) {
        int a = 2 * i;
        body += std::to_string(a) + " " + std::to_string(a + 2) + " " + std::to_string(a + 1) + "\n";
        body += std::to_string(a + 1) + " " + std::to_string(a + 2) + " " + std::to_string(a + 3) + "\n";
    }
    return "KM1\n" + part("16 1 0.5 0.5 0.5", 2 * n + 2, 2 * n, body);
}

// Reads directly from memory and past the cache, so the result belongs to the test and goes back
// with model_free(). The name is only stored in the parts; no such file is opened.
Model* read_km(const std::string& text, const char* name = "@fixture.km")
{
    VFile* f = vfile_open_memory(text.data(), (int)text.size());
    Model* m = model_read(f, name);
    vfile_fclose(f);
    return m;
}

// Parts are linked by next, and a failed load is null, which counts as 0 parts.
int part_count(const Model* m)
{
    int n = 0;
    for (; m; m = m->next) n++;
    return n;
}

// A cache of its own for each test: earlier tests' models go with the next purge.
void fresh_generation()
{
    // The counter moves on with each call, so models stamped by an earlier test no longer match
    // and the purge drops them. Models stamped 0 are kept by the purge and survive this too.
    static int g = 5000;
    model_generation = ++g;
    model_purge_unused();
}

// The tolerance is absolute and applies to each component on its own.
void expect_vec(const float* got, float x, float y, float z, const std::string& what, float tol = 1e-5f)
{
    EXPECT_NEAR(got[0], x, tol) << what;
    EXPECT_NEAR(got[1], y, tol) << what;
    EXPECT_NEAR(got[2], z, tol) << what;
}

}  // namespace

// ---------------------------------------------------------------- the reader

TEST(ModelLoad, HeadersVersionsAndParts)
{
    // A "KM2" line carries a bone count and a name, and each vertex then has that many weights. A
    // file that starts with two numbers instead of "KM" is one bare mesh without a part header, so
    // whatever follows its faces is ignored. Counts are checked before use: a negative or absurd
    // bone count gives no model at all.
    struct {
        const char* what;
        std::string text;
        int parts, bones;  // parts 0: no model
    } cases[] = {
        {"version 1, two parts", "KM1\n" + tri() + tri("8 1 0 1 0"), 2, 0},
        {"version 2 with a skeleton", "KM2 2 rider\n" + part("32 1 1 1 1", 1, 0, vtx(0, 0, 0, 0, 0, "1 0")), 1, 2},
        {"version 2 without bones", "KM2 0 none\n" + tri(), 1, 0},
        {"versionless", "3 1\n" + vtx(0, 0, 0, 0, 0) + vtx(1, 0, 0, 1, 0) + vtx(0, 1, 0, 0, 1) + "0 1 2\n", 1, 0},
        {"versionless stops after its mesh", "3 1\n" + vtx(0, 0, 0, 0, 0) + vtx(1, 0, 0, 1, 0) + vtx(0, 1, 0, 0, 1) +
                                                 "0 1 2\n" + tri(),
         1, 0},
        {"unknown version", "KM9\n" + tri(), 0, 0},
        {"version 0", "KM0\n" + tri(), 0, 0},
        {"magic without a number", "KMx\n" + tri(), 0, 0},
        {"skeleton line cut", "KM2 2\n", 0, 0},
        {"negative bone count", "KM2 -1 rider\n" + tri(), 0, 0},
        {"absurd bone count", "KM2 100000000 rider\n" + tri(), 0, 0},
        {"no parts", "KM1\n", 0, 0},
        {"empty file", "", 0, 0},
        {"not a model", "\x89PNG\r\n", 0, 0},
    };
    for (auto& c : cases) {
        Model* m = read_km(c.text);
        EXPECT_EQ(part_count(m), c.parts) << c.what;
        if (m) {
            for (Model* p = m; p; p = p->next) {
                EXPECT_EQ(p->bone_count, c.bones) << c.what;
                // Weights exist exactly when the skeleton has bones; "KM2 0" loads like version 1.
                EXPECT_EQ(p->weights != nullptr, c.bones > 0) << c.what;
                EXPECT_STREQ(p->name, "@fixture.km") << c.what;
                EXPECT_EQ(p->display_list, 0u) << c.what << ": no GL context, no list";
            }
        }
        model_free(m);
    }
}

TEST(ModelLoad, VertexDataMaterialAndFlippedV)
{
    Model* m = read_km("KM1\n" + part("20 0.3 0.25 0.5 0.75", 3, 1,
                                      vtx(1, 2, 3, 0.25f, 0.125f, "", 0, 1, 0) + vtx(4, 5, 6, 1, 0) +
                                          vtx(7, 8, 9, 0.5f, 1) + "2 0 1\n"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->vertex_count, 3);
    EXPECT_EQ(m->face_count, 1);
    EXPECT_FLOAT_EQ(m->shininess, 20);
    // The 0.3 in the header is a reflection intensity, and it counts only for a reflective part.
    // This one is shiny with 20, so it is not reflective and its alpha below stays 1.
    EXPECT_EQ(m->reflective, 0);
    EXPECT_EQ(std::vector<float>(m->color, m->color + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(std::vector<float>(m->positions, m->positions + 9), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    expect_vec(m->normals, 0, 1, 0, "normal");
    // v is stored as 1 - v: 0.125 becomes 0.875, 0 becomes 1 and 1 becomes 0. Code that uses
    // loaded coordinates must not flip them again.
    EXPECT_EQ(std::vector<float>(m->texcoords, m->texcoords + 6), (std::vector<float>{0.25f, 0.875f, 1, 1, 0.5f, 0}));
    EXPECT_EQ(std::vector<int>(m->faces, m->faces + 3), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(m->next, nullptr);
    EXPECT_EQ(m->lower_detail, nullptr);
    model_free(m);

    // Without a part header the material falls back to white with a shininess of 32, but v is
    // still flipped: 0.25 becomes 0.75.
    Model* bare = read_km("3 1\n" + vtx(0, 0, 0, 0, 0.25f) + vtx(1, 0, 0, 1, 0) + vtx(0, 1, 0, 0, 1) + "0 1 2\n");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(std::vector<float>(bare->color, bare->color + 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_FLOAT_EQ(bare->shininess, 32);
    EXPECT_FLOAT_EQ(bare->texcoords[1], 0.75f);
    model_free(bare);
}

TEST(ModelLoad, WeightsAreNormalisedAndTheRestPoseKept)
{
    Model* m = read_km("KM2 2 arm\n" + part("32 1 1 1 1", 3, 1,
                                            vtx(0, 0, 0, 0, 0, "0 0") + vtx(1, 0, 0, 1, 0, "1 3") +
                                                vtx(0, 1, 0, 0, 1, "2 0") + "0 1 2\n"));
    ASSERT_NE(m, nullptr);
    // Weights are divided by their sum, so 1 3 becomes 0.25 0.75 and 2 0 becomes 1 0. A sum of 0
    // cannot be divided by, so 0 0 is shared out evenly as 0.5 0.5.
    EXPECT_EQ(std::vector<float>(m->weights, m->weights + 6), (std::vector<float>{0.5f, 0.5f, 0.25f, 0.75f, 1, 0}));
    // The second half of each array is the rest pose skinning reads.
    EXPECT_EQ(std::vector<float>(m->positions + 9, m->positions + 18), std::vector<float>(m->positions, m->positions + 9));
    // With 3 vertices the posed half takes the floats 0 to 8 and the rest pose starts at 9. Both
    // halves are equal until something poses the model.
    EXPECT_EQ(std::vector<float>(m->normals + 9, m->normals + 18), std::vector<float>(m->normals, m->normals + 9));
    EXPECT_EQ(std::vector<float>(m->tangents + 9, m->tangents + 18), std::vector<float>(m->tangents, m->tangents + 9));
    model_free(m);
}

TEST(ModelLoad, ReflectivePartsTakeTheirIntensity)
{
    // A shininess of -1 marks the second part as reflective, and its 0.6 becomes the fourth colour
    // value. The first part has a shininess of 20 and keeps its alpha of 1, although its flag is
    // set for the sake of the whole model.
    Model* m = read_km("KM1\n" + tri("20 0.3 0.1 0.2 0.3") + tri("-1 0.6 1 1 1"));
    ASSERT_EQ(part_count(m), 2);
    EXPECT_EQ(m->reflective, 1) << "the first part carries the OR over the parts";
    EXPECT_FLOAT_EQ(m->color[3], 1);
    EXPECT_FLOAT_EQ(m->shininess, 20);
    EXPECT_EQ(m->next->reflective, 1);
    EXPECT_FLOAT_EQ(m->next->shininess, -1);
    EXPECT_EQ(std::vector<float>(m->next->color, m->next->color + 4), (std::vector<float>{1, 1, 1, 0.6f}));
    EXPECT_EQ(model_has_reflective(m), 1);
    model_free(m);

    // Only -1 itself marks a reflective part. Converted to an integer, -1.5 would become -1 and
    // pass by mistake.
    Model* near_miss = read_km("KM1\n" + tri("-1.5 0.6 1 1 1"));
    ASSERT_NE(near_miss, nullptr);
    EXPECT_EQ(near_miss->reflective, 0);
    EXPECT_FLOAT_EQ(near_miss->color[3], 1);
    EXPECT_EQ(model_has_reflective(near_miss), 0);
    model_free(near_miss);
}

TEST(ModelLoad, BrokenPartsAreDropped)
{
    // Three good vertices, so the cases built on them fail through their counts or face indices
    // alone.
    const std::string three = vtx(0, 0, 0, 0, 0) + vtx(1, 0, 0, 1, 0) + vtx(0, 1, 0, 0, 1);
    // A broken part ends the reading: the parts before it are kept, and the good ones after it are
    // not looked at. If the first part is broken there is no model, even when a good part follows.
    // Indices must lie in 0 to vertex count - 1, so 3 is already too large for 3 vertices. A part
    // with no vertices and no faces is valid and counts.
    struct {
        const char* what;
        std::string text;
        int parts;
    } cases[] = {
        {"later part cut in a vertex", "KM1\n" + tri() + part("32 1 1 1 1", 3, 1, vtx(0, 0, 0, 0, 0) + "1 0 0"), 1},
        {"later part cut in its faces", "KM1\n" + tri() + part("32 1 1 1 1", 3, 2, three + "0 1 2\n0 1"), 1},
        {"later header cut", "KM1\n" + tri() + "32 1 1 1", 1},
        {"later face index = vertex count", "KM1\n" + tri() + part("32 1 1 1 1", 3, 1, three + "0 1 3\n") + tri(), 1},
        {"later face index negative", "KM1\n" + tri() + part("32 1 1 1 1", 3, 1, three + "0 -1 2\n"), 1},
        {"later negative vertex count", "KM1\n" + tri() + part("32 1 1 1 1", -3, 1, three + "0 1 2\n"), 1},
        {"later negative face count", "KM1\n" + tri() + part("32 1 1 1 1", 3, -1, three + "0 1 2\n"), 1},
        {"first part cut", "KM1\n" + part("32 1 1 1 1", 3, 1, vtx(0, 0, 0, 0, 0)), 0},
        {"first face index out of range", "KM1\n" + part("32 1 1 1 1", 3, 1, three + "0 1 7\n") + tri(), 0},
        {"faces without vertices", "KM1\n" + part("32 1 1 1 1", 0, 1, "0 0 0\n"), 0},
        {"absurd vertex count", "KM1\n" + part("32 1 1 1 1", 2000000000, 1, three + "0 1 2\n"), 0},
        {"absurd face count", "KM1\n" + part("32 1 1 1 1", 3, 2000000000, three + "0 1 2\n"), 0},
        // Allowed counts with nothing behind them: the arrays grow with what is read.
        {"large counts, short file", "KM1\n" + part("32 1 1 1 1", 4000000, 8000000, three), 0},
        {"weights cut", "KM2 3 rig\n" + part("32 1 1 1 1", 1, 0, vtx(0, 0, 0, 0, 0, "1 0")), 0},
        {"versionless face out of range", "3 1\n" + three + "0 1 3\n", 0},
        {"versionless negative count", "-3 1\n" + three + "0 1 2\n", 0},
        {"empty part is a part", "KM1\n" + part("32 1 1 1 1", 0, 0, "") + tri(), 2},
    };
    for (auto& c : cases) {
        Model* m = read_km(c.text);
        EXPECT_EQ(part_count(m), c.parts) << c.what;
        // Whatever survives must have only valid indices, since the faces are used to address the
        // vertex arrays.
        for (Model* p = m; p; p = p->next)
            for (int i = 0; i < 3 * p->face_count; i++) ASSERT_TRUE(p->faces[i] >= 0 && p->faces[i] < p->vertex_count);
        model_free(m);
    }
}

TEST(ModelLoad, TangentSignRuleAndTinyTangents)
{
    // Separate triangles in the xy plane (normal +z), texture coordinates as
    // written in the file: the tangent follows +u, so that n x t follows +v as
    // normal maps are drawn, and every face gets that one handedness.
    struct {
        const char* what;
        std::string corners;  // three vertex lines
        float t[3];
    } cases[] = {
        {"plain mapping", vtx(0, 0, 0, 0, 0) + vtx(1, 0, 0, 1, 0) + vtx(0, 1, 0, 0, 1), {1, 0, 0}},
        {"mirrored in u: same handedness", vtx(0, 0, 0, 0, 0) + vtx(1, 0, 0, -1, 0) + vtx(0, 1, 0, 0, 1), {1, 0, 0}},
        {"mirrored in v", vtx(0, 0, 0, 0, 0) + vtx(1, 0, 0, 1, 0) + vtx(0, 1, 0, 0, -1), {-1, 0, 0}},
        {"u along y (a mirror too)", vtx(0, 0, 0, 0, 0) + vtx(1, 0, 0, 0, 1) + vtx(0, 1, 0, 1, 0), {0, -1, 0}},
        {"no mapping: the longer edge E2", vtx(0, 0, 0, 0.5f, 0.5f) + vtx(1, 0, 0, 0.5f, 0.5f) + vtx(0, 3, 0, 0.5f, 0.5f), {0, 1, 0}},
        {"no mapping: the longer edge E1", vtx(0, 0, 0, 0, 0) + vtx(0, 0, 2, 0, 0) + vtx(1, 0, 0, 0, 0), {0, 0, 1}},
        {"no mapping, equal edges: E2", vtx(0, 0, 0, 0, 0) + vtx(1, 0, 0, 0, 0) + vtx(0, 1, 0, 0, 0), {0, 1, 0}},
        {"a point", vtx(2, 2, 2, 0, 0) + vtx(2, 2, 2, 0, 0) + vtx(2, 2, 2, 0, 0), {1, 0, 0}},
    };
    for (auto& c : cases) {
        Model* m = read_km("KM1\n" + part("32 1 1 1 1", 3, 1, c.corners + "0 1 2\n"));
        ASSERT_NE(m, nullptr) << c.what;
        for (int v = 0; v < 3; v++) expect_vec(m->tangents + 3 * v, c.t[0], c.t[1], c.t[2], c.what);
        model_free(m);
    }

    // A vertex shared with a face without mapping keeps the mapped face's
    // tangent; a vertex of no face keeps a zero one.
    Model* m = read_km("KM1\n" + part("32 1 1 1 1", 5, 2,
                                      vtx(0, 0, 0, 0, 0) + vtx(1, 0, 0, 1, 0) + vtx(0, 1, 0, 0, 1) +
                                          vtx(0, 0, 5, 0, 1) + vtx(9, 9, 9, 0, 0) + "0 1 2\n0 3 2\n"));
    ASSERT_NE(m, nullptr);
    expect_vec(m->tangents, 1, 0, 0, "shared corner");
    // Vertex 4 starts at float 4 * 3 = 12 and belongs to no face, so nothing ever adds to its
    // tangent.
    expect_vec(m->tangents + 12, 0, 0, 0, "unused vertex");
    model_free(m);
}

// ---------------------------------------------------------------- posing

TEST(ModelSkin, RestPoseAndOneElbow)
{
    // An arm along x: shoulder bone 0 at the origin, elbow bone 1 at x = 2.
    Model* m = read_km("KM2 2 arm\n" + part("32 1 1 1 1", 4, 2,
                                            vtx(0, 0, 0, 0, 0, "1 0", 0, 1, 0) + vtx(1, 0, 0, 1, 0, "1 0", 0, 1, 0) +
                                                vtx(2.5f, 0, 0, 0, 1, "1 1", 0, 1, 0) +
                                                vtx(3, 0, 0, 1, 1, "0 1", 0, 1, 0) + "0 1 2\n1 3 2\n"));
    ASSERT_NE(m, nullptr);
    // Four vertices take 12 floats, so the rest pose begins at index 12. It is copied here because
    // the posed half is overwritten next.
    const std::vector<float> rest(m->positions + 12, m->positions + 24);
    const std::vector<float> rest_n(m->normals + 12, m->normals + 24);
    // Three floats per bone for the joint in the rest pose and for its place in the new pose, and
    // nine per bone for the rotation. With both places equal, only the rotations move anything.
    std::vector<float> pivots = {0, 0, 0, 2, 0, 0};
    std::vector<float> offsets = pivots;
    std::vector<float> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};

    // Scramble the posed half first: the rest pose must rebuild it.
    for (int i = 0; i < 12; i++) m->positions[i] = 99;
    // Skinning reads the rest half and writes the posed half, so poses do not build up on each
    // other and the 99s leave no trace.
    model_skin(m, pivots.data(), offsets.data(), identity.data(), 2);
    for (int i = 0; i < 12; i++) EXPECT_NEAR(m->positions[i], rest[i], 1e-6f) << i;
    for (int i = 0; i < 12; i++) EXPECT_NEAR(m->normals[i], rest_n[i], 1e-6f) << i;

    // The elbow turns 90 degrees about z: x goes to y, y to -x (columns).
    std::vector<float> bent = identity;
    float turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    std::copy(turn, turn + 9, bent.begin() + 9);
    // Each bone takes the rest position relative to its joint, turns it and adds the joint's
    // place; the weights then mix the results. The forearm vertex (3, 0, 0) is (1, 0, 0) from the
    // elbow, turns to (0, 1, 0) and lands at (2, 1, 0).
    model_skin(m, pivots.data(), offsets.data(), bent.data(), 2);
    expect_vec(m->positions + 0, 0, 0, 0, "shoulder vertex");
    expect_vec(m->positions + 3, 1, 0, 0, "upper arm vertex");
    // The shoulder leaves this vertex at (2.5, 0, 0) and the elbow moves it to (2, 0.5, 0), whose
    // mean is (2.25, 0.25, 0).
    expect_vec(m->positions + 6, 2.25f, 0.25f, 0, "half on each bone");
    expect_vec(m->positions + 9, 2, 1, 0, "forearm vertex");
    expect_vec(m->normals + 3, 0, 1, 0, "upper arm normal");
    expect_vec(m->normals + 9, -1, 0, 0, "forearm normal");
    // The mean of (0, 1, 0) and (-1, 0, 0) is only 0.71 long, so it has to be brought back to unit
    // length or the lighting would darken at the joint.
    expect_vec(m->normals + 6, -std::sqrt(0.5f), std::sqrt(0.5f), 0, "blended normal, normalised");
    EXPECT_NEAR(std::sqrt(m->tangents[6] * m->tangents[6] + m->tangents[7] * m->tangents[7] + m->tangents[8] * m->tangents[8]),
                1.0f, 1e-5f);

    // Another skeleton's bone count poses nothing, and reads only what it was given.
    std::vector<float> posed(m->positions, m->positions + 12);
    std::vector<float> one_pivot = {5, 5, 5}, one_matrix = {0, 0, 1, 0, 1, 0, 1, 0, 0};
    // These three calls must leave the posed half alone: a count of 1 for a two-bone model, a
    // count of 0, and the right count with null arrays. The short arrays hold a single bone, so
    // reading a second one would run past their end.
    model_skin(m, one_pivot.data(), one_pivot.data(), one_matrix.data(), 1);
    model_skin(m, pivots.data(), offsets.data(), identity.data(), 0);
    model_skin(m, nullptr, nullptr, nullptr, 2);
    EXPECT_EQ(std::vector<float>(m->positions, m->positions + 12), posed);
    // Drawing with bones poses before it draws (no context: the GL calls do nothing).
    model_draw(m, nullptr, nullptr, nullptr, pivots.data(), offsets.data(), identity.data(), 2);
    for (int i = 0; i < 12; i++) EXPECT_NEAR(m->positions[i], rest[i], 1e-6f) << i;
    model_free(m);
}

TEST(ModelReflect, CpuEnvironmentCoordinates)
{
    // One vertex at the model origin; the normal and camera vary.
    struct {
        const char* what;
        float normal[3], camera[3];
        float rotation[9];
        float u, v;
    } cases[] = {
        {"reflected straight up: the centre", {0, 1, 0}, {0, 10, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.5f, 0.5f},
        {"reflected straight down: the rim", {0, -1, 0}, {0, -10, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0f, 0.5f},
        {"reflected toward +z", {0, 0, 1}, {0, 0, 10}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.5f, 0.75f},
        {"reflected toward -x", {-1, 0, 0}, {-10, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.25f, 0.5f},
        // The model turned so that its +x faces world +z: the world direction counts.
        {"turned model", {1, 0, 0}, {0, 0, 10}, {0, 0, -1, 0, 1, 0, 1, 0, 0}, 0.5f, 0.75f},
    };
    for (auto& c : cases) {
        char text[512];
        // One reflective white vertex and no faces. The 0.3 0.3 in the file is none of the
        // expected results, so coordinates that were not recomputed fail the check.
        snprintf(text, sizeof text, "KM1\n-1 1 1 1 1 1 0\n0 0 0 %g %g %g 0.3 0.3\n", c.normal[0], c.normal[1],
                 c.normal[2]);
        Model* m = read_km(text);
        ASSERT_NE(m, nullptr) << c.what;
        float position[3] = {0, 0, 0};
        model_env_coords(m, c.camera, position, c.rotation);
        EXPECT_NEAR(m->texcoords[0], c.u, 1e-5f) << c.what;
        EXPECT_NEAR(m->texcoords[1], c.v, 1e-5f) << c.what;
        model_free(m);
    }
}

// ---------------------------------------------------------------- the cache

TEST(ModelCache, CaseMismatchMissingAndBrokenFiles)
{
    TestEnv env;
    fs_reset();
    // Empties the cache of models from earlier tests, so that the counts below change only through
    // this test's own requests.
    fresh_generation();
    write_file(env.data() + "/cm_frame.km", "KM1\n" + tri());
    write_file(env.data() + "/cm_broken.km", "KM1\n32 1 1 1 1 3 1\n");
    fs_reset();

    Model* m = model_get("@cm_frame.km");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->generation, model_generation);
    int count = model_cache_count();
    message_log_clear();
    // Moved on between the two requests, so that the check of the stamp below can tell a renewed
    // stamp from the old one.
    model_generation++;
    // The lookup ignores case and returns the model already loaded, with its original name, and
    // not a second copy. The difference is only reported, and an exact request afterwards reports
    // nothing.
    EXPECT_EQ(model_get("@CM_Frame.km"), m);
    EXPECT_STREQ(message_log_line(0), "Warning: case mismatch on '@CM_Frame.km'");
    EXPECT_EQ(m->generation, model_generation) << "a case-mismatched request stamps it too";
    EXPECT_STREQ(model_name(m), "@cm_frame.km");
    message_log_clear();
    EXPECT_EQ(model_get("@cm_frame.km"), m);
    EXPECT_STREQ(message_log_line(0), "");

    EXPECT_EQ(model_get("@cm_missing.km"), nullptr);
    EXPECT_EQ(model_get("@cm_broken.km"), nullptr);
    EXPECT_STREQ(message_log_line(0), "") << "a missing or broken file is silent";
    // Failed requests leave no entry behind, which is also why the mended file can load below.
    EXPECT_EQ(model_cache_count(), count);
    // Not remembered: the mended file loads on the next request.
    write_file(env.data() + "/cm_broken.km", "KM1\n" + tri());
    EXPECT_NE(model_get("@cm_broken.km"), nullptr);
    EXPECT_EQ(model_cache_count(), count + 1);
    fresh_generation();
    fs_reset();
}

TEST(ModelCache, LowerDetailLevelsByDistance)
{
    TestEnv env;
    fs_reset();
    fresh_generation();
    // The number after "_lod" is an exponent: level n takes over at 2^n feet, so 1, 2 and 3 mean
    // 2, 4 and 8. The face counts 8, 4 and 2 differ so that the number of polygons drawn tells
    // which level was chosen.
    write_file(env.data() + "/lb_frame.km", strip(4));                  // 8 faces
    write_file(env.data() + "/lb_frame_lod1.km", strip(2));             // 4 faces, from 2 ft
    write_file(env.data() + "/lb_frame_lod3.km.gz", gzip_bytes(strip(1)));  // 2 faces, from 8 ft
    write_file(env.data() + "/lb_frame_lod2.km", "KM9\n");              // broken: skipped
    write_file(env.data() + "/lb_frame_lodx.km", strip(3));             // no number: skipped
    write_file(env.data() + "/lb_frameX_lod1.km", strip(3));            // another model's
    // A file with its gzipped twin is one level.
    write_file(env.data() + "/tw_frame.km", strip(4));
    write_file(env.data() + "/tw_frame_lod2.km", strip(2));
    write_file(env.data() + "/tw_frame_lod2.km.gz", gzip_bytes(strip(2)));
    fs_reset();

    Model* m = model_get("@lb_frame.km");
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->lod_distance, 0);
    ASSERT_NE(m->lower_detail, nullptr);
    // The levels hang off the base model in order of distance. The broken level 2 leaves no gap,
    // so level 1 links directly to level 3, which is named without its ".gz".
    EXPECT_STREQ(m->lower_detail->name, "@lb_frame_lod1.km");
    EXPECT_FLOAT_EQ(m->lower_detail->lod_distance, 2);
    ASSERT_NE(m->lower_detail->lower_detail, nullptr);
    EXPECT_STREQ(m->lower_detail->lower_detail->name, "@lb_frame_lod3.km");
    EXPECT_FLOAT_EQ(m->lower_detail->lower_detail->lod_distance, 8);
    EXPECT_EQ(m->lower_detail->lower_detail->lower_detail, nullptr);
    // Taken with the base model loaded, so the check further down sees only what the second model
    // adds.
    int count = model_cache_count();

    float bias = 0, scale = 1;
    // The options hold pointers to these two locals, so each case can change the values in place.
    // They must be set back to null before the test returns, or later draws would read dead
    // variables.
    model_options.lod_bias = &bias;
    model_options.lod_scale = &scale;
    camera_position[0] = camera_position[1] = camera_position[2] = 0;
    // Every case fits one rule: the farthest level is drawn for which distance * scale + bias
    // reaches its own distance. So 1 ft at scale 2 counts as 2 and picks the 4-face level, 4 ft at
    // scale 0.5 does the same, and a bias of 9 passes the 8 ft level even at distance 0.
    struct {
        float distance, bias, scale;
        int faces;
    } cases[] = {
        {0, 0, 1, 8},   {1.99f, 0, 1, 8}, {2, 0, 1, 4}, {7.99f, 0, 1, 4}, {8, 0, 1, 2}, {500, 0, 1, 2},
        {1, 0, 2, 4},   // the scale stretches distances
        {4, 0, 0.5f, 4}, {1, 1, 1, 4},  // the bias brings levels nearer
        {0, 2, 1, 4},   // a level at or below the bias is used at once
        {0, 9, 1, 2},
    };
    for (auto& c : cases) {
        bias = c.bias;
        scale = c.scale;
        // With the camera at the origin, z alone is the distance.
        float position[3] = {0, 0, c.distance};
        // The counters add up over draws, so they are cleared to count this one only.
        render_stats_reset();
        model_draw_simple(m, nullptr, position, nullptr);
        EXPECT_EQ(render_stats.model_polygons, c.faces) << c.distance << " ft, bias " << c.bias << ", scale " << c.scale;
    }
    model_options.lod_bias = nullptr;
    model_options.lod_scale = nullptr;
    // With null pointers the bias is 0 and the scale 1, so 1.5 ft is still the full model with 10
    // vertices and 3 ft is the first level with 6.
    for (float d : {1.5f, 3.0f}) {
        render_stats_reset();
        float position[3] = {d, 0, 0};
        model_draw_simple(m, nullptr, position, nullptr);
        EXPECT_EQ(render_stats.model_polygons, d < 2 ? 8 : 4) << "defaults (bias 0, scale 1) at " << d << " ft";
        EXPECT_EQ(render_stats.model_vertices, d < 2 ? 10 : 6);
    }
    render_stats_reset();

    Model* twin = model_get("@tw_frame.km");
    ASSERT_NE(twin, nullptr);
    ASSERT_NE(twin->lower_detail, nullptr);
    // Level 2 exists both plain and gzipped but appears once, at 2^2 = 4 ft, with nothing linked
    // behind it.
    EXPECT_FLOAT_EQ(twin->lower_detail->lod_distance, 4);
    EXPECT_EQ(twin->lower_detail->lower_detail, nullptr);
    EXPECT_EQ(model_cache_count(), count + 1) << "levels are not in the cache";
    // Without "@" there is no index to look in.
    Model* plain = model_get((env.data() + "/lb_frame.km").c_str());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->lower_detail, nullptr);
    fresh_generation();
    fs_reset();
}

TEST(ModelCache, PurgeFreesWhatTheNewGenerationDidNotAskFor)
{
    TestEnv env;
    fs_reset();
    fresh_generation();
    for (const char* n : {"pg_keep.km", "pg_old.km", "pg_start.km", "pg_old_lod1.km"})
        write_file(env.data() + "/" + n, "KM1\n" + tri());
    fs_reset();
    kesp_log_reset();
    int debug = 1;
    // Makes the purge log each model it frees, which the checks at the end read back. The pointer
    // is to a local, so it is cleared again before the test ends.
    model_options.verbose = &debug;

    int saved = model_generation;
    model_generation = 0;  // start-up: lives for the run
    Model* start = model_get("@pg_start.km");
    model_generation = saved;
    Model* keep = model_get("@pg_keep.km");
    Model* old_one = model_get("@pg_old.km");
    ASSERT_TRUE(start && keep && old_one);
    // The model to be purged has a lower level on purpose. Levels are not counted in the cache, so
    // freeing both lowers the count by 1 and not by 2.
    ASSERT_NE(old_one->lower_detail, nullptr);
    int count = model_cache_count();

    model_generation++;  // the next track
    // Asking again renews the stamp, and that alone saves this model from the purge on the next
    // line. old_one was not asked for and must not be used after it.
    EXPECT_EQ(model_get("@pg_keep.km"), keep);
    model_purge_unused();
    EXPECT_EQ(model_cache_count(), count - 1);
    EXPECT_EQ(start->generation, 0);
    // Now the kept model is out of date too and goes, which leaves only the one stamped 0. A model
    // pointer is therefore good only while its owner asks for it again in every generation.
    model_generation += 5;  // and one where nothing is asked for
    model_purge_unused();
    EXPECT_EQ(model_cache_count(), count - 2) << "stamp 0 stays";
    EXPECT_EQ(model_get("@pg_start.km"), start);
    EXPECT_EQ(model_cache_count(), count - 2);
    model_options.verbose = nullptr;
    // The log is closed before it is read, so that everything written is in the file.
    kesp_log_close();
    std::string log = read_file(env.log());
    EXPECT_NE(log.find("deleting model @pg_old.km\n"), std::string::npos) << log;
    EXPECT_NE(log.find("deleting model @pg_keep.km\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("deleting model @pg_start.km"), std::string::npos) << log;
    kesp_log_reset();
    fresh_generation();
    fs_reset();
}

// ---------------------------------------------------------------- variants

TEST(ModelVariant, Names)
{
    // The variant is the text between the first two hyphens of the texture's last path component,
    // put before the last dot of the model name with the given extension. "crf250-blue-2009" gives
    // "blue" and "t-red-green-1" gives "red". Fewer than two hyphens, or a model name with no dot
    // in its last component, gives null. Two hyphens in a row give an empty variant, which still
    // counts.
    struct {
        const char *model, *texture, *extension, *want;
    } cases[] = {
        {"@crf250_frame.km", "@crf250-blue-2009.png", ".km", "@crf250_frame-blue.km"},
        {"@a.km", "@a.png", ".km", nullptr},
        {"@a.km", "@x/a-red-1.png", ".km", "@a-red.km"},
        {"@a.km", "@x/a-red-1.png", ".shp", "@a-red.shp"},
        {"@bikes/a.km", "@a--1.png", ".km", "@bikes/a-.km"},
        {"@a.km", "@x-y/a-red.png", ".km", nullptr},  // hyphens only count in the last component
        {"@a.km", "@x-y-z/a.png", ".km", nullptr},
        {"@v.2/a", "@a-red-1.png", ".km", nullptr},  // the dot is in a folder name
        {"@a", "@a-red-1.png", ".km", nullptr},
        {"@a.b.km", "@t-red-green-1.png", ".km", "@a.b-red.km"},
    };
    for (auto& c : cases) {
        char* got = model_variant_name(c.model, c.texture, c.extension);
        if (c.want)
            EXPECT_STREQ(got, c.want) << c.model << " + " << c.texture;
        else
            EXPECT_EQ(got, nullptr) << c.model << " + " << c.texture;
        // The name is allocated for the caller. For the cases without a variant this is
        // free(nullptr), which does nothing.
        free(got);
    }
}

TEST(ModelVariant, LoadingAndItsMessages)
{
    TestEnv env;
    fs_reset();
    fresh_generation();
    mkdir((env.data() + "/bikes").c_str(), 0755);
    write_file(env.data() + "/vb.km", "KM1\n" + tri());
    // The red variant lies beside the model and the blue one only in the texture's folder, so the
    // two cases cover both places that are searched.
    write_file(env.data() + "/vb-red.km", "KM1\n" + tri());
    write_file(env.data() + "/bikes/vb-blue.km", "KM1\n" + tri());
    fs_reset();
    // A variant is tried in the model's folder first and then in the texture's. If both fail, the
    // warning names both, or a single name when the folders are the same, and the plain model is
    // not used in its place. A texture without a variant, or a null one, asks for the plain model.
    // With warn 0 a failure stays silent.
    struct {
        const char *model, *texture;
        int warn;
        const char *loaded, *message;
    } cases[] = {
        {"@vb.km", "@bikes/vb-red-1.png", 1, "@vb-red.km", ""},
        {"@vb.km", "@bikes/vb-blue-1.png", 1, "@bikes/vb-blue.km", ""},
        {"@vb.km", "@bikes/vb-green-1.png", 1, nullptr, "Warning: Can't load @vb-green.km or @bikes/vb-green.km"},
        {"@vb.km", "@bikes/vb-green-1.png", 0, nullptr, ""},
        {"@vb.km", "@vb-green-1.png", 1, nullptr, "Warning: Can't load @vb-green.km"},
        {"@vb.km", "@vb.png", 1, "@vb.km", ""},
        {"@vb.km", nullptr, 1, "@vb.km", ""},
        {"@nope.km", nullptr, 1, nullptr, "Warning: Can't load @nope.km"},
        {"@nope.km", "@plain.png", 0, nullptr, ""},
    };
    for (auto& c : cases) {
        message_log_clear();
        Model* m = model_load_variant(c.model, c.texture, c.warn);
        if (c.loaded)
            EXPECT_STREQ(model_name(m), c.loaded) << c.texture;
        else
            EXPECT_EQ(m, nullptr) << c.texture;
        EXPECT_STREQ(message_log_line(0), c.message) << c.model << " + " << (c.texture ? c.texture : "null");
    }
    fresh_generation();
    fs_reset();
}

// ---------------------------------------------------------------- POV-Ray

TEST(ModelExport, PovMesh)
{
    TempDir dir;
    // The second face runs the other way round and the first corner values are all different, so a
    // changed winding or swapped axis would show in the text.
    Model* m = read_km("KM1\n" + part("32 1 1 1 1", 3, 2,
                                      vtx(0, 0, 0, 0, 0, "", 0, 0, 1) + vtx(1.5f, 0, -2, 1, 0.25f, "", 0, 1, 0) +
                                          vtx(0, 1, 0, 0.5f, 1, "", 1, 0, 0) + "0 1 2\n2 1 0\n"));
    ASSERT_NE(m, nullptr);
    std::string path = dir.file("part.pov");
    VFile* f = vfile_fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    model_export_pov(m, f);
    // Closing the file writes out what is still buffered, so it has to come before the comparison.
    vfile_fclose(f);
    // Positions are written as held, with -2 kept as -2, but v appears flipped because the loader
    // turned it over: 0.25 in the fixture is 0.75 here. The last entry of each list has no comma,
    // and each list starts with its count.
    EXPECT_EQ(read_file(path),
              "mesh2 {\n"
              "\tvertex_vectors {\n"
              "\t\t3\n"
              "\t\t<0.000000,0.000000,0.000000>,\n"
              "\t\t<1.500000,0.000000,-2.000000>,\n"
              "\t\t<0.000000,1.000000,0.000000>\n"
              "\t}\n"
              "\tnormal_vectors {\n"
              "\t\t3\n"
              "\t\t<0.000000,0.000000,1.000000>,\n"
              "\t\t<0.000000,1.000000,0.000000>,\n"
              "\t\t<1.000000,0.000000,0.000000>\n"
              "\t}\n"
              "\tuv_vectors {\n"
              "\t\t3\n"
              "\t\t<0.000000,1.000000>,\n"
              "\t\t<1.000000,0.750000>,\n"
              "\t\t<0.500000,0.000000>\n"
              "\t}\n"
              "\tface_indices {\n"
              "\t\t2\n"
              "\t\t<0,1,2>,\n"
              "\t\t<2,1,0>\n"
              "\t}\n"
              "}\n");
    model_free(m);
}

// ---------------------------------------------------------------- shapes

TEST(Shape, ReadingAndRadius)
{
    // The radius is the farthest reach from the origin, centre distance plus sphere radius: 5 + 1
    // = 6 for the first case, and the larger of 2 and 1.5 for the second. Values that are not
    // finite are refused: 1e39 is above the largest float, about 3.4e38, and a centre at (3e38,
    // 3e38) is about 4.2e38 away although each coordinate fits. An empty list is a valid shape
    // with radius 0.
    struct {
        const char* what;
        const char* text;
        int spheres;  // -1: broken
        float radius;
    } cases[] = {
        {"one sphere", "1\n3 4 0  1 0.5 100 2\n", 1, 6},
        {"two spheres: the farther reach", "2\n0 0 0 2 0 0 0\n0 0 -1 0.5 0 0 0\n", 2, 2},
        {"no spheres", "0\n", 0, 0},
        {"truncated", "2\n0 0 0 1 0 0 0\n0 0\n", -1, 0},
        {"contact values missing", "1\n0 0 0 1 0\n", -1, 0},
        {"no count", "", -1, 0},
        {"negative count", "-1\n0 0 0 1 0 0 0\n", -1, 0},
        {"absurd count", "2000000000\n0 0 0 1 0 0 0\n", -1, 0},
        {"centre beyond float range", "1\n1e39 0 0 1 0 0 0\n", -1, 0},
        {"endless reach", "1\n3e38 3e38 0 3e38 0 0 0\n", -1, 0},
        {"radius not a number", "1\n0 0 0 nan 0 0 0\n", -1, 0},
    };
    for (auto& c : cases) {
        VFile* f = vfile_open_memory(c.text, (int)strlen(c.text));
        CollisionShape* s = shape_read(f, "@s.shp");
        vfile_fclose(f);
        if (c.spheres < 0) {
            EXPECT_EQ(s, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(s->sphere_count, c.spheres) << c.what;
        EXPECT_FLOAT_EQ(shape_radius(s), c.radius) << c.what;
        EXPECT_STREQ(shape_name(s), "@s.shp");
        // A shape read from a file has no source; only copies made by shape_instance() point to
        // one.
        EXPECT_EQ(s->source, nullptr);
        free(s);
    }
    VFile* f = vfile_open_memory(cases[0].text, (int)strlen(cases[0].text));
    CollisionShape* s = shape_read(f, "@s.shp");
    vfile_fclose(f);
    ASSERT_NE(s, nullptr);
    // Seven numbers per sphere in file order: centre x, y and z, radius, friction, spring and
    // damping.
    const ShapeSphere& p = s->spheres[0];
    EXPECT_EQ(std::vector<float>({p.center[0], p.center[1], p.center[2], p.radius, p.friction, p.spring, p.damping}),
              (std::vector<float>{3, 4, 0, 1, 0.5f, 100, 2}));
    free(s);
}

TEST(Shape, CacheAndCopies)
{
    TestEnv env;
    fs_reset();
    write_file(env.data() + "/sh_bike.shp", "2\n3 4 0 1 0.5 100 2\n0 0 0 0.5 0.1 0.2 0.3\n");
    write_file(env.data() + "/sh_cut.shp", "2\n3 4 0 1 0.5 100 2\n");
    fs_reset();

    CollisionShape* cached = shape_load("@sh_bike.shp");
    ASSERT_NE(cached, nullptr);
    // A second load returns the same pointer. The shape belongs to the cache, so the test neither
    // changes nor frees it.
    EXPECT_EQ(shape_load("@sh_bike.shp"), cached);
    EXPECT_FLOAT_EQ(shape_radius(cached), 6);

    CollisionShape* a = shape_instance("@sh_bike.shp");
    CollisionShape* b = shape_instance("@sh_bike.shp");
    ASSERT_TRUE(a && b);
    for (CollisionShape* c : {a, b}) {
        EXPECT_EQ(c->source, cached);
        // Header, spheres and name lie in one block: the spheres start right behind the struct and
        // the name right behind the last sphere. That is why a single free() releases a copy, and
        // why its pointers must lead into the copy and not into the cached shape.
        EXPECT_EQ((void*)c->spheres, (void*)(c + 1)) << "the spheres live in the copy";
        EXPECT_EQ((const void*)shape_name(c), (const void*)(c->spheres + 2)) << "so does the name";
        EXPECT_STREQ(shape_name(c), "@sh_bike.shp");
        EXPECT_EQ(c->sphere_count, 2);
        EXPECT_FLOAT_EQ(c->radius, 6);
    }
    a->spheres[0].center[0] = 50;  // the collision code poses its own copy
    // The change to the first copy must reach neither the second copy nor the cached shape that
    // later copies are made from.
    EXPECT_FLOAT_EQ(b->spheres[0].center[0], 3);
    EXPECT_FLOAT_EQ(cached->spheres[0].center[0], 3);
    EXPECT_FLOAT_EQ(cached->spheres[1].damping, 0.3f);
    free(a);
    free(b);

    // The file announces two spheres and holds one, so neither a cached shape nor a copy can be
    // made from it.
    EXPECT_EQ(shape_load("@sh_cut.shp"), nullptr);
    EXPECT_EQ(shape_instance("@sh_cut.shp"), nullptr);
    EXPECT_EQ(shape_load("@sh_missing.shp"), nullptr);
    write_file(env.data() + "/sh_cut.shp", "1\n0 0 0 2 0 0 0\n");
    CollisionShape* mended = shape_load("@sh_cut.shp");
    ASSERT_NE(mended, nullptr) << "a broken file is asked for again";
    EXPECT_FLOAT_EQ(shape_radius(mended), 2);
    fs_reset();
}
