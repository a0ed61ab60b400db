// Models drawn in a real GL context: the three drawing paths give the same
// pixels, the reflective pass draws only reflective parts in their colour,
// skinning moves what is drawn, and a purge deletes the display lists.
#include "base/model/model.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/gl/glcaps.h"
#include "base/gl/render_state.h"
#include "tests/base/test_glcaps_context.h"
#include "tests/test_env.h"

namespace {

// One unit of the -1..1 view is 32 pixels, so a square of half side 0.25 covers exactly 16 x 16
// pixels and the pixel counts below come out whole.
const int SIDE = 64;

// A square of side 2h in the xy plane centred on (cx, cy), its normal toward +z.
std::string square_part(const char* header, float cx, float cy, float h, const char* weights = "",
                        const char* normal = "0 0 1")
{
    // The header line ends with the vertex count and the triangle count, so callers pass only the
    // fields before them.
    std::string s = std::string(header) + " 4 2\n";
    // Counter-clockwise from the lower left. Both triangles share the diagonal from there to the
    // upper right.
    const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (auto& c : corner) {
        char b[160];
        // Position, normal, texture coordinates, then weights. The -1..1 corners become texture
        // coordinates 0..1.
        snprintf(b, sizeof b, "%g %g 0  %s  %g %g %s\n", cx + c[0] * h, cy + c[1] * h, normal, (c[0] + 1) / 2,
                 (c[1] + 1) / 2, weights);
        s += b;
    }
    return s + "0 1 2\n0 2 3\n";
}

// Parses the text straight from memory. The tests own the result and release it with model_free,
// unlike the one from model_get, which the purge removes.
Model* read_km(const std::string& text, const char* name = "@drawn.km")
{
    VFile* f = vfile_open_memory(text.data(), (int)text.size());
    Model* m = model_read(f, name);
    vfile_fclose(f);
    return m;
}

// Unlit, untextured, white, in a -1..1 square: what is drawn shows as its colour.
void begin_frame()
{
    glViewport(0, 0, SIDE, SIDE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    // The counters start at zero for each frame, so the tests can compare them with the counts of
    // a single draw.
    render_stats_reset();
}

struct Shot {
    std::vector<unsigned char> rgba;
    // The pixel at x, y in -1..1 coordinates.
    const unsigned char* at(float x, float y) const
    {
        // at(0.5, 0) gives column 48, row 32. Rows run bottom up as glReadPixels delivers them, so
        // y needs no flip. Both coordinates must stay below 1, since 1 would give index 64.
        int px = (int)((x + 1) * 0.5f * SIDE), py = (int)((y + 1) * 0.5f * SIDE);
        return &rgba[((size_t)py * SIDE + px) * 4];
    }
    // Counts pixels with any colour channel above zero. Alpha is left out because the clear colour
    // already sets it to 1.
    int lit() const
    {
        int n = 0;
        for (size_t i = 0; i < rgba.size(); i += 4) n += rgba[i] || rgba[i + 1] || rgba[i + 2];
        return n;
    }
};

Shot read_frame()
{
    glFinish();
    Shot s;
    // A row is 64 x 4 = 256 bytes, a multiple of the default pack alignment, so no padding falls
    // between rows.
    s.rgba.resize((size_t)SIDE * SIDE * 4);
    glReadPixels(0, 0, SIDE, SIDE, GL_RGBA, GL_UNSIGNED_BYTE, s.rgba.data());
    return s;
}

// The tolerance of 2 absorbs rounding in lighting and in the conversion to 8 bits.
void expect_rgb(const unsigned char* p, int r, int g, int b, const std::string& what)
{
    EXPECT_NEAR(p[0], r, 2) << what;
    EXPECT_NEAR(p[1], g, 2) << what;
    EXPECT_NEAR(p[2], b, 2) << what;
}

void fresh_generation()
{
    // Static, so every call moves to a generation not used by an earlier call, and the purge then
    // starts the test without models left from before.
    static int g = 9000;
    model_generation = ++g;
    model_purge_unused();
}

}  // namespace

// Draws one model three times, through its display list, vertex arrays and immediate mode, and
// compares the frames byte for byte.
TEST(ModelDraw, DisplayListVertexArraysAndImmediateAgree)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    int probed = gl_caps.shaders;
    int novertexarrays = 0;
    // The option points at a local, so it is switched by plain assignment and set back to null
    // before the local goes away.
    model_options.novertexarrays = &novertexarrays;
    // With fragment shaders the tangents ride along as texture set 1; both ways must draw alike.
    for (int shaders : {probed, 0}) {
        gl_caps.shaders = shaders;
        // Lit by the default light along +z: a tilted normal shows as 0.8 x 0.8 + 0.2 x 0.2.
        Model* m = read_km("KM1\n" + square_part("32 1 0 0 0", 0, 0, 0.25f, "", "0 0.6 0.8"));
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->display_list, 0u) << "compiled at load while a context is current";
        float position[3] = {0.5f, 0, 0};
        auto shot = [&]() {
            begin_frame();
            glEnable(GL_LIGHTING);
            glEnable(GL_LIGHT0);
            // The modelview matrix places the model. The position argument does not move it again,
            // or the square would be centred on x = 1 and half cut off.
            glTranslatef(position[0], position[1], position[2]);
            model_draw_simple(m, nullptr, position, nullptr);
            glDisable(GL_LIGHTING);
            EXPECT_EQ(render_stats.model_polygons, 2);
            EXPECT_EQ(render_stats.model_vertices, 4);
            return read_frame();
        };
        Shot listed = shot();
        // With the list number zeroed, drawing falls back to the other paths. It is put back
        // afterwards so that model_free can delete the list, and the local copy lets that be
        // checked once the model is gone.
        unsigned list = m->display_list;
        m->display_list = 0;
        Shot arrays = shot();
        novertexarrays = 1;
        Shot immediate = shot();
        novertexarrays = 0;
        m->display_list = list;

        // 0.64 diffuse plus 0.04 ambient is 0.68, and 0.68 x 255 is about 173.
        expect_rgb(listed.at(0.5f, 0), 173, 173, 173, "where the model stands, lit by its normal");
        expect_rgb(listed.at(0.7f, 0.2f), 173, 173, 173, "its corner");
        expect_rgb(listed.at(0, 0), 0, 0, 0, "the model origin is not where it stands");
        expect_rgb(listed.at(-0.5f, 0), 0, 0, 0, "the other side");
        // The square spans 0.25 to 0.75 in x, columns 40 to 55, and lights 16 x 16 = 256 pixels.
        EXPECT_EQ(listed.lit(), (SIDE / 4) * (SIDE / 4));
        EXPECT_TRUE(arrays.rgba == listed.rgba) << "vertex arrays, shaders " << shaders;
        EXPECT_TRUE(immediate.rgba == listed.rgba) << "immediate mode, shaders " << shaders;
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        model_free(m);
        EXPECT_FALSE(glIsList(list));
    }
    gl_caps.shaders = probed;
    model_options.novertexarrays = nullptr;
}

TEST(ModelDraw, ReflectivePassDrawsOnlyReflectivePartsInTheirColour)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    int probed = gl_caps.shaders;
    // The model is read anew in each round because the shader setting decides at load whether the
    // reflective part gets a display list.
    for (int shaders : {probed, 0}) {
        gl_caps.shaders = shaders;
        // The negative first number makes the second part reflective. Its 0.6 is the intensity and
        // the last three numbers are its colour.
        Model* m = read_km("KM1\n" + square_part("0 1 0.25 0.5 0.75", -0.5f, 0, 0.25f) +
                           square_part("-1 0.6 1 0.5 0.25", 0.5f, 0, 0.25f) +
                           square_part("16 1 1 1 1", 0, 0.5f, 0.1f));  // after the reflective part: never drawn
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->next, nullptr);
        Model* shiny = m->next;
        EXPECT_EQ(shiny->display_list != 0, shaders != 0) << "CPU reflections change every frame: no list";
        float camera[3] = {0, 0, 5}, position[3] = {0, 0, 0}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

        begin_frame();
        model_draw_simple(m, camera, position, rotation);
        EXPECT_EQ(render_stats.model_polygons, 2) << "stops at the reflective part";
        Shot plain = read_frame();
        expect_rgb(plain.at(-0.5f, 0), 255, 255, 255, "ordinary part");
        expect_rgb(plain.at(0.5f, 0), 0, 0, 0, "reflective part in the ordinary pass");
        expect_rgb(plain.at(0, 0.5f), 0, 0, 0, "part after the reflective one");
        float specular[4], shininess;
        // Only the ordinary pass has run so far, so the material state still holds what the first
        // part set.
        glGetMaterialfv(GL_FRONT, GL_SPECULAR, specular);
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        EXPECT_NEAR(specular[0], 0.25f, 1e-6f);
        EXPECT_NEAR(specular[2], 0.75f, 1e-6f);
        EXPECT_NEAR(specular[3], 1.0f, 1e-6f);
        EXPECT_NEAR(shininess, 0.125f, 1e-6f) << "a shininess of 0 is raised to 0.125";

        // -7 lies outside 0..1, so any coordinate written by the reflective pass shows. The eight
        // values are two for each of the four vertices.
        for (int i = 0; i < 8; i++) shiny->texcoords[i] = -7;
        begin_frame();
        model_draw_reflective_simple(m, camera, position, rotation);
        EXPECT_EQ(render_stats.model_polygons, 2);
        Shot shine = read_frame();
        expect_rgb(shine.at(-0.5f, 0), 0, 0, 0, "ordinary part in the reflective pass");
        // 0.6 x 255 = 153, 0.6 x 0.5 x 255 = 76.5 and 0.6 x 0.25 x 255 = 38.25.
        expect_rgb(shine.at(0.5f, 0), 153, 77, 38, "intensity x colour");
        expect_rgb(shine.at(0, 0.5f), 0, 0, 0, "ordinary part after it");
        for (int i = 0; i < 8; i++) {
            if (shaders)
                EXPECT_EQ(shiny->texcoords[i], -7) << "the shader reflects, coordinates stay";
            else
                EXPECT_TRUE(shiny->texcoords[i] >= 0 && shiny->texcoords[i] <= 1) << i << ": " << shiny->texcoords[i];
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        model_free(m);
    }
    gl_caps.shaders = probed;
}

TEST(ModelDraw, SkinnedPartsDrawWhereTheBonesPutThem)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    Model* m = read_km("KM2 1 stick\n" + square_part("32 1 1 1 1", 0, 0, 0.25f, "1"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->display_list, 0u) << "posed on the CPU every frame";
    // The arrays hold two bones, so the call that passes 2 has full data too. Both matrices are
    // identity, so posing can only shift the square by 0.5.
    float pivot[6] = {0, 0, 0, 0, 0, 0}, offset[6] = {0.5f, 0, 0, 0.5f, 0, 0};
    float matrix[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};

    begin_frame();
    model_draw(m, nullptr, nullptr, nullptr, pivot, offset, matrix, 2);  // another skeleton: not posed
    Shot rest = read_frame();
    expect_rgb(rest.at(0, 0), 255, 255, 255, "rest pose");
    begin_frame();
    model_draw(m, nullptr, nullptr, nullptr, pivot, offset, matrix, 1);
    Shot moved = read_frame();
    expect_rgb(moved.at(0, 0), 0, 0, 0, "moved away");
    expect_rgb(moved.at(0.5f, 0), 255, 255, 255, "moved by the offset");
    // The shift is exactly 16 pixels and keeps the square inside the view, so the same number of
    // pixels is lit.
    EXPECT_EQ(moved.lit(), rest.lit());
    model_free(m);
}

TEST(ModelDraw, Wireframe)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    Model* m = read_km("KM1\n" + square_part("32 1 1 1 1", 0, 0, 0.5f));
    ASSERT_NE(m, nullptr);
    begin_frame();
    model_draw_wireframe(m);
    Shot s = read_frame();
    // Each side is 32 pixels long, which makes 128 around, less 8 for corners and line ends. A
    // filled square would light 1024, twice the upper bound of 512.
    EXPECT_GT(s.lit(), 4 * SIDE / 2 - 8) << "the outline at least";
    EXPECT_LT(s.lit(), SIDE * SIDE / 8) << "lines, not filled";
    // This point lies in the upper left triangle, away from the shared diagonal.
    expect_rgb(s.at(-0.25f, 0.25f), 0, 0, 0, "inside a triangle");
    model_free(m);
}

TEST(ModelDraw, PurgeDeletesTheDisplayListsOfEveryLevel)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    fs_reset();
    fresh_generation();
    // Two parts here and one in the lower detail file give three display lists under a single
    // cached model.
    write_file(env.data() + "/dl_frame.km", "KM1\n" + square_part("32 1 1 1 1", 0, 0, 0.25f) +
                                                square_part("8 1 1 1 1", 0, 0.5f, 0.25f));
    write_file(env.data() + "/dl_frame_lod2.km", "KM1\n" + square_part("32 1 1 1 1", 0, 0, 0.25f));
    fs_reset();
    Model* m = model_get("@dl_frame.km");
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(m->next && m->lower_detail);
    // The numbers are copied out because the purge frees the models, after which m must not be
    // used.
    std::vector<unsigned> lists = {m->display_list, m->next->display_list, m->lower_detail->display_list};
    for (unsigned l : lists) EXPECT_TRUE(glIsList(l)) << l;
    int count = model_cache_count();
    // Nothing asks for the model again in the new generation, so the purge treats it as unused.
    model_generation++;
    model_purge_unused();
    // The count drops by one, not three: further parts and detail levels belong to the entry of
    // their first model.
    EXPECT_EQ(model_cache_count(), count - 1);
    for (unsigned l : lists) EXPECT_FALSE(glIsList(l)) << l;
    fs_reset();
}
