// The editor's POV-Ray export: the identifier rule, the whole "track.pov" of
// small fixtures, no "nan" or "inf" after statues read with overflowing
// numbers have been drawn, the file that cannot be opened, and POV-Ray itself
// parsing and rendering a scene that includes the export.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/files/vfile.h"
#include "base/image/image.h"
#include "base/image/texture.h"
#include "base/model/model.h"
#include "tests/editor/editor_fixture.h"
#include "tests/frontend/overlay_window.h"

namespace {

// ---------------------------------------------------------------- identifiers

std::string identifier(const char* name)
{
    // The name is written into a scratch file because the function under test writes to a VFile
    // and returns no string. The file is closed before it is read back, so the text compared is
    // the finished file.
    TempDir dir;
    std::string path = dir.file("id");
    VFile* f = vfile_fopen(path.c_str(), "wb");
    // No expected id equals this text, so a failed open shows up as a mismatch in each case.
    if (!f) return "(no file)";
    editor_pov_identifier(f, name);
    vfile_fclose(f);
    return read_file(path);
}

// A dot before the last slash is no extension: "@my.models/rock" keeps its leaf whole. The last
// slash itself becomes the leading underscore, so "@models/3d.km" gives "_3d" with one underscore,
// while "@3d.png", with no slash, gets one because an identifier can't start with a digit.
// Replacement goes byte by byte: the two-byte last letter of "caf\xc3\xa9" gives two underscores.
TEST(EditorPovIdentifier, LeafUpToTheLastDotWithEverythingElseAnUnderscore)
{
    struct Case {
        const char* name;
        const char* id;
    } cases[] = {
        {"@rock.km", "rock"},
        {"@models/big rock.km", "_big_rock"},
        {"@3d.png", "_3d"},
        {"@rock", "rock"},
        {"rock.km", "rock"},
        {"@my.models/rock", "_rock"},
        {"@my.models/rock.v2.km", "_rock_v2"},
        {"@models/3d.km", "_3d"},
        {"@2009", "_2009"},
        {"@a-b+c!(x).png", "a_b_c__x_"},
        {"@caf\xc3\xa9.png", "caf__"},
        {"", ""},
        {"@", ""},
        {"@.km", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(identifier(c.name), c.id) << c.name;
}

// ---------------------------------------------------------------- the exported file

const char* const triangle_km =
    "KM1\n32 1 1 1 1 3 1\n"
    "0 0 0  0 1 0  0 0\n"
    "1 0 0  0 1 0  1 0\n"
    "0 0 1  0 1 0  0 1\n"
    "0 1 2\n";

// Two parts, the second with a face of its own order; then an empty part
// POV-Ray would refuse.
const char* const rock_km =
    "KM1\n16 1 0.5 0.5 0.5 3 1\n"
    "0 0 0  0 1 0  0 0\n"
    "2 0 0  0 1 0  1 0\n"
    "0 2 0  0 1 0  0 1\n"
    "0 1 2\n"
    "16 1 0.5 0.5 0.5 3 1\n"
    "0 0 0  1 0 0  0.5 0.5\n"
    "0 -1 0  1 0 0  0.25 0.75\n"
    "0 0 -1  1 0 0  1 1\n"
    "2 1 0\n"
    "16 1 1 1 1 0 0\n";

// The triangle above, as model_export_pov writes it.
const char* const triangle_mesh =
    "mesh2 {\n"
    "\tvertex_vectors {\n\t\t3\n"
    "\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n\t\t<0.000000,0.000000,1.000000>\n"
    "\t}\n"
    "\tnormal_vectors {\n\t\t3\n"
    "\t\t<0.000000,1.000000,0.000000>,\n\t\t<0.000000,1.000000,0.000000>,\n\t\t<0.000000,1.000000,0.000000>\n"
    "\t}\n"
    "\tuv_vectors {\n\t\t3\n\t\t<0.000000,1.000000>,\n\t\t<1.000000,1.000000>,\n\t\t<0.000000,0.000000>\n\t}\n"
    "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
    "}\n";

// More than one mesh is wrapped in a union, and the part without vertices leaves no trace. The
// texture's v is turned over as 1 - v, so the point read as 0.25 0.75 is written as 0.25, 0.25.
// The second part's face keeps its order 2, 1, 0.
const char* const rock_meshes =
    "union {\n"
    "mesh2 {\n"
    "\tvertex_vectors {\n\t\t3\n"
    "\t\t<0.000000,0.000000,0.000000>,\n\t\t<2.000000,0.000000,0.000000>,\n\t\t<0.000000,2.000000,0.000000>\n"
    "\t}\n"
    "\tnormal_vectors {\n\t\t3\n"
    "\t\t<0.000000,1.000000,0.000000>,\n\t\t<0.000000,1.000000,0.000000>,\n\t\t<0.000000,1.000000,0.000000>\n"
    "\t}\n"
    "\tuv_vectors {\n\t\t3\n\t\t<0.000000,1.000000>,\n\t\t<1.000000,1.000000>,\n\t\t<0.000000,0.000000>\n\t}\n"
    "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
    "}\n"
    "mesh2 {\n"
    "\tvertex_vectors {\n\t\t3\n"
    "\t\t<0.000000,0.000000,0.000000>,\n\t\t<0.000000,-1.000000,0.000000>,\n\t\t<0.000000,0.000000,-1.000000>\n"
    "\t}\n"
    "\tnormal_vectors {\n\t\t3\n"
    "\t\t<1.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>\n"
    "\t}\n"
    "\tuv_vectors {\n\t\t3\n\t\t<0.500000,0.500000>,\n\t\t<0.250000,0.250000>,\n\t\t<1.000000,0.000000>\n\t}\n"
    "\tface_indices {\n\t\t1\n\t\t<2,1,0>\n\t}\n"
    "}\n"
    "}\n";

// The fixture's ground: 256 feet a side, heights 0..100.
const char* const fixture_ground =
    "#declare ground = height_field {\n"
    "\tpng \"terrain.png\"\n"
    "\tscale <1, 1, -1>\n"
    "\ttranslate <0, 0, 1>\n"
    "\tscale <256.000000,100.000000,256.000000>\n"
    "\ttranslate <0,0.000000,0>\n"
    "}\n";

// The last three numbers are literal zeros: an object's place is written as a translate of its own
// after the matrix.
const char* const identity_matrix =
    "\t\tmatrix <1.000000,0.000000,0.000000,0.000000,1.000000,0.000000,0.000000,0.000000,1.000000,0,0,0>\n";

// Filled by load_own_model, which owns what it puts here until TearDown frees the models and
// empties the list.
std::vector<Model*> loaded_models;

// Models of the test's own, freed with the fixture: the cache would keep them
// (and their display lists) past this test's GL context.
Model* load_own_model(const char* name)
{
    // A failed load is handed on as null but not recorded, so the list holds just models that must
    // be freed.
    Model* m = model_load(name);
    if (m) loaded_models.push_back(m);
    return m;
}

std::string rgb_png(const std::string& path, int w, int h)
{
    // Three bytes a pixel. The cast comes first, so the product is computed in size_t and not in
    // int.
    std::vector<unsigned char> px((size_t)w * h * 3);
    // The cast keeps the low eight bits: byte 6 is 222, byte 7 is 259 - 256 = 3.
    for (size_t i = 0; i < px.size(); i++) px[i] = (unsigned char)(i * 37);
    img_write_png_rgb8(path.c_str(), px.data(), w, h);
    return path;
}

struct EditorPov : EditorFixture {
    // These two copies are taken when the fixture is constructed, before SetUp replaces the
    // values, and TearDown puts them back.
    ObjectLoaders saved_loaders = object_loaders;
    int saved_tex_generation = tex_generation;
    // Set as the last step of SetUp. GoogleTest calls TearDown even after SetUp has skipped or
    // failed, and this flag then keeps it from purging textures.
    bool textures_fresh = false;

    void add_files() override
    {
        std::string d = env.data();
        write_file(d + "/pov/crate.km", triangle_km);
        write_file(d + "/pov/big rock.km", rock_km);
        // A valid header with zero vertices and zero faces: a model that has nothing to export,
        // unlike a missing file.
        write_file(d + "/pov/empty.km", "KM1\n16 1 1 1 1 0 0\n");
        write_file(d + "/pov/crate.ppm", track_fixture::p6(2, 2, track_fixture::shade));
        // Texture names are matched without regard to case: a name of its own.
        rgb_png(d + "/pov/SIGN.PPM", 2, 2);
        rgb_png(d + "/pov/rock.png", 2, 2);
        rgb_png(d + "/tree.png", 2, 2);
        rgb_png(d + "/pov/3bush.png", 2, 2);
    }
    void SetUp() override
    {
        // Installed before the base SetUp, so a model loaded through this hook is recorded from
        // the start.
        object_loaders.model = load_own_model;
        EditorFixture::SetUp();
        // A skip or fatal failure in the base SetUp returns here as an ordinary call would, so it
        // has to be checked before any GL call is made.
        if (IsSkipped() || HasFatalFailure()) return;
        // The export finds texture names by id: the cache must not hold
        // entries of earlier tests' contexts under ids this context hands out.
        // Start-up entries stay, so their ids are taken here as well.
        static int generation = 5000;
        // The counter is static, so each test in the process gets a number of its own: 5001, then
        // 5002. The purge must follow the change of generation, as it does in TearDown.
        tex_generation = ++generation;
        tex_purge_unused();
        // Binding an id that is not yet in use creates a texture object under it, so glGenTextures
        // will not hand that id out again. Otherwise a new texture could share an id with a
        // start-up entry and be exported under the wrong name.
        for (unsigned id = 1; id < 4096; id++)
            if (tex_name_of(id)) glBindTexture(GL_TEXTURE_2D, id);
        // Back to the default texture, so that no later call changes the last one bound.
        glBindTexture(GL_TEXTURE_2D, 0);
        textures_fresh = true;
    }
    void TearDown() override
    {
        if (textures_fresh) {
            tex_generation++;
            tex_purge_unused();
        }
        // Restored after the purge, which has to run under the raised number.
        tex_generation = saved_tex_generation;
        // The models' display lists go while their context is current.
        for (int i = 0; i < statues.count; i++) statue_at(i)->model = nullptr;
        // The statues' pointers were cleared just above, so the base TearDown finds no statue
        // pointing to a freed model.
        for (Model* m : loaded_models) model_free(m);
        loaded_models.clear();
        EditorFixture::TearDown();
        object_loaders = saved_loaders;
    }

    std::string pov_path() const { return env.home() + "/t/track.pov"; }
    std::string export_text()
    {
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // After a failed export the text comparison still runs.
        EXPECT_EQ(editor_pov_export(), 1);
        return read_file(pov_path());
    }
    // A statue at a given place and rotation (as the placement left them).
    int statue(const char* model, const char* texture, float x, float y, float z, const float* r = nullptr)
    {
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // Height and heading are passed as 0 here, then y and the rotation are overwritten below.
        // The exported numbers are thus the test's own and don't depend on how statue_add places
        // things on the ground.
        int i = statue_add(x, 0, z, 0, model, texture, nullptr);
        Statue* s = statue_at(i);
        s->y = y;
        memcpy(s->rotation, r ? r : identity, sizeof s->rotation);
        return i;
    }
    int billboard(const char* texture, float x, float y, float z)
    {
        // As for statues, y is set afterwards. A null texture is allowed and gives a billboard
        // without a name.
        int i = billboard_add(x, 0, z, 4, 1, texture);
        billboard_at(i)->y = y;
        return i;
    }
};

TEST_F(EditorPov, TrackWithoutStatuesHasEmptyBillboardsAndTheGround)
{
    // With no statues at all the "statues" union is left out, while "billboards" is written even
    // when empty.
    EXPECT_EQ(export_text(), std::string("#declare billboards = union {\n}\n") + fixture_ground);

    // A billboard without a texture name is left out; the ground follows the terrain.
    billboard(nullptr, 1, 2, 3);
    // The height scale is the range, 87.25 - (-12.5) = 99.75, and the minimum becomes the y
    // translation.
    t->min_height = -12.5f;
    t->max_height = 87.25f;
    EXPECT_EQ(export_text(), "#declare billboards = union {\n}\n"
                             "#declare ground = height_field {\n"
                             "\tpng \"terrain.png\"\n"
                             "\tscale <1, 1, -1>\n"
                             "\ttranslate <0, 0, 1>\n"
                             "\tscale <256.000000,99.750000,256.000000>\n"
                             "\ttranslate <0,-12.500000,0>\n"
                             "}\n");
}

TEST_F(EditorPov, StatuesDeclareEachModelOnceAndBillboardsCallTheirMacros)
{
    // Nine different values, so a swapped row and column would show. The export writes them by
    // columns: 0.1, 0.4, 0.7 come first.
    const float turned[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    statue("@pov/crate.km", "@pov/crate.ppm", 10, 1.5f, 20, turned);
    // The model can't be loaded, so neither a declaration nor an object is expected for this one.
    statue("@pov/missing.km", "@pov/crate.ppm", 11, 0, 21);
    // This file holds PNG data, so the type expected is "png" in spite of the extension.
    statue("@pov/crate.km", "@pov/SIGN.PPM", -3.25f, 2, 40.5f);
    statue("@pov/crate.km", nullptr, 50, 0, 60);
    statue("@pov/big rock.km", "@pov/rock.png", 70, 5, 80);
    // A texture that can't be found is treated like none: the object stays, without its texture
    // line.
    statue("@pov/crate.km", "@pov/missing.png", 90, 0, 90);
    statue("@pov/empty.km", "@pov/rock.png", 100, 0, 100);
    billboard("@tree.png", 30, 2, 40);
    billboard(nullptr, 1, 1, 1);
    billboard("@pov/3bush.png", 31, 3, 41);
    // Unlike a statue, a billboard whose texture is missing is dropped whole, since the texture
    // name is what gives the macro to call.
    billboard("@pov/missing.png", 32, 3, 42);

    // Declarations come in order of first use and before the union that refers to them. Four
    // objects share the one _crate.
    std::string expected = std::string("#declare _crate = ") + triangle_mesh + "#declare _big_rock = " + rock_meshes +
                           "#declare statues = union {\n"
                           "\tobject {\n\t\t_crate\n"
                           "\t\ttexture { uv_mapping pigment { image_map { ppm \"pov/crate.ppm\"} } scale <1,-1,1> }\n"
                           "\t\tmatrix <0.100000,0.400000,0.700000,0.200000,0.500000,0.800000,0.300000,0.600000,"
                           "0.900000,0,0,0>\n"
                           "\t\ttranslate <10.000000,1.500000,20.000000>\n"
                           "\t}\n"
                           "\tobject {\n\t\t_crate\n"
                           "\t\ttexture { uv_mapping pigment { image_map { png \"pov/SIGN.PPM\"} } scale <1,-1,1> }\n" +
                           identity_matrix +
                           "\t\ttranslate <-3.250000,2.000000,40.500000>\n"
                           "\t}\n"
                           "\tobject {\n\t\t_crate\n" +
                           identity_matrix +
                           "\t\ttranslate <50.000000,0.000000,60.000000>\n"
                           "\t}\n"
                           "\tobject {\n\t\t_big_rock\n"
                           "\t\ttexture { uv_mapping pigment { image_map { png \"pov/rock.png\"} } scale <1,-1,1> }\n" +
                           identity_matrix +
                           "\t\ttranslate <70.000000,5.000000,80.000000>\n"
                           "\t}\n"
                           "\tobject {\n\t\t_crate\n" +
                           identity_matrix +
                           "\t\ttranslate <90.000000,0.000000,90.000000>\n"
                           "\t}\n"
                           "}\n"
                           "#declare billboards = union {\n"
                           "object {\n\ttree()\n\ttranslate <30.000000,2.000000,40.000000>\n}\n"
                           "object {\n\t_3bush()\n\ttranslate <31.000000,3.000000,41.000000>\n}\n"
                           "}\n" +
                           fixture_ground;
    EXPECT_EQ(export_text(), expected);
}

// Statues exist here but none has a mesh, so the union is declared empty. A scene that says
// "object { statues }" still finds the name.
TEST_F(EditorPov, StatuesWithoutAnyMeshStillDeclareTheirUnion)
{
    statue("@pov/missing.km", "@pov/crate.ppm", 1, 0, 1);
    statue("@pov/empty.km", nullptr, 2, 0, 2);
    EXPECT_EQ(export_text(), std::string("#declare statues = union {\n}\n#declare billboards = union {\n}\n") +
                                 fixture_ground);
}

TEST_F(EditorPov, AQuoteInATextureNameStaysInsideTheString)
{
    // Written plainly, the quote would end the string and POV-Ray would read the rest as scene
    // code. A backslash must go before both the quote and the backslash in the name.
    write_file(env.data() + "/pov/a\"}}#debug\\.ppm", track_fixture::p6(2, 2, track_fixture::shade));
    statue("@pov/crate.km", "@pov/a\"}}#debug\\.ppm", 0, 0, 0);
    std::string text = export_text();
    EXPECT_NE(text.find("image_map { ppm \"pov/a\\\"}}#debug\\\\.ppm\"} }"), std::string::npos) << text;
}

// ---------------------------------------------------------------- opening

TEST_F(EditorPov, AFolderInThePlaceOfTheFileFailsWithAMessage)
{
    // "@t/track.pov" is tried in the home folder, then in the data folder.
    for (const std::string& base : {env.home(), env.data()}) {
        // Making the parent folders of "track.pov/x" turns track.pov itself into a folder, which
        // can't be opened for writing.
        std::string dir = base + "/t/track.pov";
        fs_make_parent_folders((dir + "/x").c_str());
        ASSERT_TRUE(file_exists(dir)) << dir;
    }
    message_log_clear();
    EXPECT_EQ(editor_pov_export(), 0);
    EXPECT_STREQ(message_log_line(0), "Can't open 'track.pov'\n");

    // The "p" key says so too.
    editor.status = "before";
    editor_handle_event('p', 1);
    EXPECT_STREQ(editor.status, "Pov failed!");
    editor_handle_event('p', 0);
}

TEST_F(EditorPov, ThePKeyWritesTheFile)
{
    // A marker text, so a status left from earlier can't pass for the one expected.
    editor.status = "before";
    editor_handle_event('p', 1);
    editor_handle_event('p', 0);
    EXPECT_STREQ(editor.status, "Pov!");
    EXPECT_EQ(read_file(pov_path()), std::string("#declare billboards = union {\n}\n") + fixture_ground);
}

// ---------------------------------------------------------------- no "nan" or "inf"

// The fixture's track drawn in a window of its own, as the editor does.
struct EditorPovWindow : EditorPov {
    OverlayWindow window;
    bool open_window() override { return window.open("Skidmoor editor export test", 640, 480); }
    void close_window() override { window.close(); }
    // The largest float is about 3.4e38, so 1e39 doesn't fit. The file has it once in a position,
    // once in a texture coordinate and once in a normal.
    void add_files() override
    {
        EditorPov::add_files();
        // A vertex past the float range.
        write_file(env.data() + "/pov/huge.km",
                   "KM1\n32 1 1 1 1 3 1\n1e39 0 0  0 1 0  0 0\n1 0 0  0 1 0  1e39 0\n0 0 1  0 1e39 0  0 1\n0 1 2\n");
    }
};

// Returns void because ASSERT_NE needs it. The text has to live until the reader is done, which
// holds for a temporary passed by the caller.
void read_objects(void (*reader)(VFile*), const std::string& text)
{
    VFile* f = vfile_open_memory(text.data(), (int)text.size());
    ASSERT_NE(f, nullptr);
    reader(f);
    vfile_fclose(f);
}

TEST_F(EditorPovWindow, OverflowingNumbersFromTheTrackFilesAreNotWritten)
{
    // Coordinates and headings past the float range read as infinities: the
    // placement turns a statue at an infinite x, or with a heading of minus
    // infinity, by NaNs.  The facing statues are drawn (and turned) from the
    // editor's camera straight above first.
    read_objects(statue_file_read, "[1e39 0 10] 0.5 @pov/crate.km @pov/crate.ppm null\n"
                                   "[20 0 20] -1e39 @pov/crate.km @pov/crate.ppm null\n"
                                   "[30 0 1e39] 4 @pov/crate.km @pov/crate.ppm null\n"
                                   "[0 0 0] 4 @pov/crate.km @pov/crate.ppm null\n"
                                   "[40 0 40] 0.5 @pov/huge.km @pov/crate.ppm null\n");
    read_objects(billboard_file_read, "[1e39 0 5] 4 1 @tree.png\n[5 -1e39 5] 4 1 @tree.png\n");
    ASSERT_EQ(statues.count, 5);
    editor_render();

    std::string text = export_text();
    // Searching for the bare letters also finds "-nan" and "-inf". No name or keyword in this
    // export contains them, so a match can come just from a number.
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    // Each statue is still there, a broken one unturned at the origin.
    size_t objects = 0;
    // The leading tab matters: statues are written as "\tobject {" but billboards as "object {" at
    // the line start, so this counts statues alone.
    for (size_t at = text.find("\tobject {"); at != std::string::npos; at = text.find("\tobject {", at + 1)) objects++;
    EXPECT_EQ(objects, 5u);
    // Matrix and translation are searched as one piece, so both must belong to the same object.
    EXPECT_NE(text.find(std::string(identity_matrix) + "\t\ttranslate <0.000000,0.000000,0.000000>\n"),
              std::string::npos);
}

// ---------------------------------------------------------------- POV-Ray itself

TEST_F(EditorPov, PovRayParsesASceneIncludingTheExport)
{
    std::string povray = find_program("povray");
    if (povray.empty()) GTEST_SKIP() << "povray is not installed";
    statue("@pov/crate.km", "@pov/crate.ppm", 120, 10, 120);
    statue("@pov/crate.km", "@pov/SIGN.PPM", 130, 10, 125);
    statue("@pov/crate.km", nullptr, 125, 12, 130);
    statue("@pov/big rock.km", "@pov/rock.png", 135, 8, 135);
    billboard("@tree.png", 110, 5, 110);
    billboard("@pov/3bush.png", 140, 5, 140);
    // ASSERT, since the rest of the test has nothing to parse without the file.
    ASSERT_EQ(editor_pov_export(), 1);

    // The export names its images by relative paths, so the scene folder repeats the layout:
    // track.pov and terrain.png at the top, textures under pov.
    TempDir scene;
    write_file(scene.file("track.pov"), read_file(pov_path()));
    mkdir(scene.file("pov").c_str(), 0755);
    // The billboards' images are not needed: their objects call the macros tree and _3bush, which
    // the scene below defines.
    for (const char* name : {"crate.ppm", "SIGN.PPM", "rock.png"})
        write_file(scene.file(std::string("pov/") + name), read_file(env.data() + "/pov/" + name));
    std::vector<unsigned short> heights(64 * 64);
    // The largest value is 4095 * 16 = 65520, which still fits in 16 bits.
    for (size_t i = 0; i < heights.size(); i++) heights[i] = (unsigned short)(i * 16);
    ASSERT_EQ(img_write_png_gray16(scene.file("terrain.png").c_str(), heights.data(), 64, 64), 1);
    // The macros must stand before the include, because the billboards union calls them while it
    // is parsed. The three object lines come after it, as they use the names it declares.
    write_file(scene.file("scene.pov"),
               "#version 3.7;\n"
               "global_settings { assumed_gamma 1.0 }\n"
               "camera { location <128, 300, -100> look_at <128, 0, 128> }\n"
               "light_source { <0, 1000, -500> color rgb 1 }\n"
               "#macro tree() box { <-1, 0, -1>, <1, 4, 1> pigment { rgb <0, 1, 0> } } #end\n"
               "#macro _3bush() sphere { <0, 1, 0>, 1 pigment { rgb <0, 0.5, 0> } } #end\n"
               "#include \"track.pov\"\n"
               "object { ground pigment { rgb 0.5 } }\n"
               "object { statues }\n"
               "object { billboards }\n");

    std::string out, err;
    // The cd makes the relative names resolve, and exec puts POV-Ray in the shell's place, so the
    // exit code is its own. -D turns the preview off, so no display is needed.
    int rc = run_program({"/bin/sh", "-c",
                          "cd '" + scene.path + "' && exec '" + povray + "' +W64 +H48 -D +Iscene.pov +Oout.png"},
                         {}, &out, &err, 120);
    EXPECT_EQ(rc, 0) << err;
    // Both streams are searched, so it doesn't matter which one carries the parser's message.
    EXPECT_EQ((out + err).find("Parse Error"), std::string::npos) << out << err;
    // The picture shows that rendering went through, not parsing alone.
    EXPECT_TRUE(file_exists(scene.file("out.png")));
}

}  // namespace
