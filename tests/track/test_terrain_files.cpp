// The terrain loader, saver and free on small fixture tracks made in the test.
#include "track/terrain/terrain_files.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/files/fs.h"
#include "base/gl/glcaps.h"
#include "base/image/texture.h"
#include "base/util/console.h"
#include "base/util/rmd160.h"
#include "frontend/game.h"
#include "platform/kesp_log.h"
#include "track/objects/track_load.h"
#include "track/terrain/decals.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"

#include "tests/base/test_glcaps_context.h"
#include "tests/base/test_image_fixtures.h"
#include "tests/test_env.h"
#include "tests/track/test_track_fixture.h"

namespace {

using namespace track_fixture;

// Tile and decal textures: any name but one with "missing" in it loads.
unsigned fake_texture(const char* name)
{
    // 0 is the answer of a failed load, on which the loader drops a decal.
    if (strstr(name, "missing")) return 0;
    // The same name gives the same nonzero number, so a test can call this again to get the
    // texture it expects.
    return 1000 + (unsigned)(std::hash<std::string>()(name) % 100000);
}

// A grey PNG of 8 or 16 bits a sample.
std::string png_grey(const Grid& g, int depth)
{
    PngFixture p;
    p.colour = PNG_COLOR_TYPE_GRAY;
    p.depth = depth;
    p.w = g.w;
    p.h = g.h;
    for (unsigned v : g.v) {
        // PNG stores a 16-bit sample with its high byte first, the reverse of the inline samples
        // in a height file.
        if (depth == 16) p.data.push_back((unsigned char)(v >> 8));
        p.data.push_back((unsigned char)(v & 255));
    }
    return png_bytes(p);
}
std::string png16(const Grid& g) { return png_grey(g, 16); }

std::string p3(int w, int h, const Rgb& f)
{
    // P3 is the text form of a PPM picture: after the header the samples are decimal numbers
    // parted by white space.
    std::string s = "P3\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++) s += std::to_string(f(x, y, c)) + " ";
    return s;
}

// The predictive format: each byte the difference to the prediction from the
// left, upper and upper-left neighbours.
std::string kimage(const char* magic, int w, int h, const Rgb& f)
{
    // K7 has a fourth byte for each pixel, which is a constant 255 here; K6 stores the three
    // colours alone.
    int stored = strcmp(magic, "K7") == 0 ? 4 : 3;
    auto at = [&](int x, int y, int c) { return c < 3 ? (int)f(x, y, c) : 255; };
    std::string s = std::string(magic) + " " + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < stored; c++) {
                int pred;
                // The first pixel has no neighbours and is predicted as 0, the rest of the first
                // row from the left and the rest of the first column from above.
                if (x == 0 && y == 0) pred = 0;
                else if (y == 0) pred = at(x - 1, y, c);
                else if (x == 0) pred = at(x, y - 1, c);
                else {
                    // Continues the local slope, held to a byte: 250 above, 240 left and 200 upper
                    // left give 290, cut to 255.
                    pred = at(x, y - 1, c) + at(x - 1, y, c) - at(x - 1, y - 1, c);
                    pred = pred < 0 ? 0 : pred > 255 ? 255 : pred;
                }
                // The difference wraps modulo 256: a value of 10 predicted as 20 is stored as 246,
                // and 20 + 246 gives 10 again in a byte.
                s += (char)(unsigned char)(at(x, y, c) - pred);
            }
    return s;
}

std::string pgm(int w, int h, std::function<unsigned char(int, int)> f)
{
    // P5 is the binary grey form: one raw byte for a pixel follows the header directly.
    std::string s = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) s += (char)f(x, y);
    return s;
}

// Gives a test its own data and home folders, a GL context for the textures that a load makes, and
// a zeroed terrain. A test writes a complete track with put_track, spoils or replaces single files
// with put, then loads it; TearDown frees the terrain and restores the loader and options.
struct TerrainFiles : ::testing::Test {
    TestEnv env;
    TestGlContext gl;
    std::unique_ptr<Terrain> t{new Terrain()};
    unsigned (*saved_loader)(const char*) = ground_texture_loader;
    GameOptions saved_options = game_options;

    void SetUp() override
    {
        fs_reset();
        NEED_GL(gl);
        // Needs the context made by the gl member, so it follows the check for one.
        gl_ext_init();
        ground_texture_loader = fake_texture;
        game_options.ground_texture_dim = 32;
        // Tests that want the digest of the heights raise this to 2 themselves.
        game_options.debug = 0;
        message_log_clear();
        // Starts from plain zero bytes, so the nonzero camera cell that expect_freed looks for
        // must have been put there by the code under test.
        memset((void*)t.get(), 0, sizeof(Terrain));
    }
    void TearDown() override
    {
        // Most tests have freed the terrain already, so freeing it twice must do no harm.
        terrain_free(t.get());
        ground_texture_loader = saved_loader;
        game_options = saved_options;
        fs_reset();
    }

    std::string folder(const std::string& name = "t") { return env.data() + "/" + name; }
    // Called after put_track, this replaces the fixture's own file of that name.
    void put(const std::string& name, const std::string& bytes, const std::string& track = "t")
    {
        write_file(folder(track) + "/" + name, bytes);
    }
    // A complete small track: k = 6 (N = 129, T = 64), heights 0..100 inline.
    void put_track(int k = 6, const std::string& track = "t") { write_small_track(folder(track), k); }
    int load(const std::string& track = "t") { return terrain_load(t.get(), ("@" + track).c_str()); }
    // Heights are stored row by row with x running fastest; valid only while a track is loaded.
    float height(int i, int j) const { return t->heights[(size_t)i + (size_t)t->n * j]; }
    // Whether a recent console line reports a problem.
    bool complained() const
    {
        for (int i = 0; i < 20; i++) {
            const char* line = message_log_line(i);
            if (strstr(line, "Can't") || strstr(line, "Bad ") || strstr(line, "Error") || strstr(line, "warning"))
                return true;
        }
        return false;
    }
    void expect_freed()
    {
        // A failed load must leave the terrain just as terrain_free does, with no half-built
        // buffers, so failing and freeing tests share these checks.
        EXPECT_EQ(t->heights, nullptr);
        EXPECT_EQ(t->shading, nullptr);
        EXPECT_EQ(t->tile_map, nullptr);
        EXPECT_EQ(t->node_error, nullptr);
        EXPECT_EQ(t->window_textures[0][0], 0u);
        EXPECT_EQ(t->camera_cell[0], -1000000);
    }
};

// The 16-bit range spans the header's heights 0 to 100: 0 gives 0, 65535 gives 100 and one step is
// about 0.0015 feet.
float sample_height(unsigned v) { return 0.0f + (float)v * (100.0f / 65535.0f); }

}  // namespace

TEST_F(TerrainFiles, HeightsInlineOrFromThePicture)
{
    const int n = 129;
    // Reaches 128 * 300 + 128 * 17 = 40576 at the far corner, which fits 16 bits while both bytes
    // of the samples vary.
    auto ramp = [](int x, int y) { return (unsigned)(x * 300 + y * 17); };
    struct Case {
        const char* what;
        std::string hf;
        std::string png;  // empty: none
        // Gives the 16-bit sample that the loader should use at a vertex. For an 8-bit picture
        // that is the byte times 257, so 255 becomes the full 65535.
        std::function<unsigned(int, int)> expect;
    } cases[] = {
        {"inline", hf_header(6, 2, 0, 100) + ":" + inline_samples(Grid(n, n, ramp)), "", ramp},
        {"short inline: missing samples are the maximum",
         hf_header(6, 2, 0, 100) + " :" + inline_samples(Grid(n, n, ramp), 2 * n * 5 + 1), "",
         [&](int x, int y) {
             size_t i = (size_t)y * n + x;
             // The file ends after 2 * 129 * 5 + 1 = 1291 bytes: five whole rows and the low byte
             // of the next sample.
             if (i < (size_t)n * 5) return ramp(x, y);
             // The half-read sample keeps its low byte and gets 0xFF as the high one: ramp(0, 5)
             // is 85, or 0x55, which becomes 0xFF55 = 65365.
             if (i == (size_t)n * 5) return (ramp(x, y) & 255u) | 0xFF00u;
             return 65535u;
         }},
        {"picture of exactly N", hf_header(6, 2, 0, 100), png16(Grid(n, n, ramp)), ramp},
        {"10 x 10 picture: last row and column repeat", hf_header(6, 2, 0, 100),
         png16(Grid(10, 10, ramp)), [&](int x, int y) { return ramp(std::min(x, 9), std::min(y, 9)); }},
        {"larger picture is cut", hf_header(6, 2, 0, 100), png16(Grid(n + 7, n + 3, ramp)), ramp},
        {"8-bit picture", hf_header(6, 2, 0, 100), png_grey(Grid(n, n, [](int x, int y) { return (unsigned)((x + y) & 255); }), 8),
         [](int x, int y) { return (unsigned)((x + y) & 255) * 257u; }},
        {"no picture: flat at the minimum", hf_header(6, 2, 0, 100), "", [](int, int) { return 0u; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_track();
        put("terrain.hf", c.hf);
        // The folder is shared by the cases, so a picture from an earlier one must go when this
        // case has none.
        if (!c.png.empty()) put("terrain.png", c.png);
        else remove((folder() + "/terrain.png").c_str());
        message_log_clear();
        ASSERT_EQ(load(), 1);
        EXPECT_EQ(t->k, 6);
        EXPECT_EQ(t->n, n);
        EXPECT_FLOAT_EQ(t->spacing, 2.0f);
        // 128 cells of 2 feet.
        EXPECT_FLOAT_EQ(t->field_size, 256.0f);
        // Counts the wrong vertices so that a broken load reports the first three, not thousands.
        // The tolerance of 0.001 is less than one sample step, so even a sample off by one is
        // caught.
        int bad = 0;
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                if (std::fabs(height(x, y) - sample_height(c.expect(x, y))) > 1e-3f && bad++ < 3)
                    ADD_FAILURE() << x << ", " << y << ": " << height(x, y) << " vs " << sample_height(c.expect(x, y));
        // A missing picture counts as a normal flat field, so it must not be reported either.
        EXPECT_FALSE(complained());
        terrain_free(t.get());
    }
}

TEST_F(TerrainFiles, BadHeaderIsRefusedWithItsMessages)
{
    // Too few or unreadable numbers, sizes outside the accepted range (5 and 15 are both refused),
    // spacings that are zero, negative or not finite, and height limits that are not finite.
    const char* headers[] = {"", "6 2 0", "x 2 0 100", "5 2 0 100", "15 2 0 100", "99999 2 0 100",
                             "-3 2 0 100", "6 0 0 100", "6 -2 0 100", "6 nan 0 100", "6 inf 0 100",
                             "6 2 nan 100", "6 2 0 inf"};
    for (const char* h : headers) {
        SCOPED_TRACE(h);
        put_track();
        // The colon starts the inline samples as in a good file, so it is the header that makes
        // the load fail.
        put("terrain.hf", std::string(h) + "\n:");
        message_log_clear();
        EXPECT_EQ(load(), 0);
        EXPECT_STREQ(message_log_line(1), "Bad height field parameters");
        EXPECT_STREQ(message_log_line(0), "Error reading heights");
        expect_freed();
    }
}

TEST_F(TerrainFiles, ShadingFilesAndTheirFaults)
{
    const int n = 129;
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        int ok;
        const char* message;
        // Bytes from "shading.ppm" are halved on loading while those from "shadingx2.ppm" are
        // kept: 201 becomes 100 from the first and stays 201 from the second.
        int halved;
    } cases[] = {
        {"stored as read", "shadingx2.ppm", p6(n, n, shade), 1, nullptr, 0},
        {"halved", "shading.ppm", p6(n, n, shade), 1, nullptr, 1},
        {"P3", "shadingx2.ppm", p3(n, n, shade), 1, nullptr, 0},
        {"K6", "shadingx2.ppm", kimage("K6", n, n, shade), 1, nullptr, 0},
        {"K7", "shadingx2.ppm", kimage("K7", n, n, shade), 1, nullptr, 0},
        {"one short", "shadingx2.ppm", p6(n - 1, n - 1, shade), 0, "Bad shading dimensions (128x128)", 0},
        {"wide", "shading.ppm", p6(n + 1, n, shade), 0, "Bad shading dimensions (130x129)", 0},
        {"not a picture", "shadingx2.ppm", "P9 nonsense", 0, "Error reading shading", 0},
        {"truncated header", "shading.ppm", "P6\n129", 0, "Error reading shading", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_track();
        // put_track writes this file and the loader prefers it, so it would hide a "shading.ppm"
        // under test.
        remove((folder() + "/shadingx2.ppm").c_str());
        put(c.file, c.bytes);
        message_log_clear();
        ASSERT_EQ(load(), c.ok);
        if (c.ok) {
            int bad = 0;
            for (int y = 0; y < n; y++)
                for (int x = 0; x < n; x++)
                    for (int ch = 0; ch < 3; ch++) {
                        // The shift drops the lowest bit, so odd values round down.
                        int want = c.halved ? shade(x, y, ch) >> 1 : shade(x, y, ch);
                        if (t->shading[((size_t)y * n + x) * 3 + ch] != want && bad++ < 3) ADD_FAILURE() << x << "," << y;
                    }
        } else {
            // Unlike a height picture, shading of another size is neither cut nor extended but
            // refused.
            EXPECT_STREQ(message_log_line(0), c.message);
            expect_freed();
        }
        terrain_free(t.get());
        // Keeps this case's picture from being picked up by the next case.
        remove((folder() + "/" + c.file).c_str());
    }
}

TEST_F(TerrainFiles, ShadowsTilesAndDecals)
{
    const int n = 129;
    put_track();
    put("shadows.pgm", pgm(n, n, [](int x, int y) { return (unsigned char)(x + y); }));
    std::string map(64 * 64, '\1');
    // A tile number past the end is held to the last tile, so 200 must load as 2.
    map[0] = (char)200;  // beyond the three tiles
    map[1] = 2;
    put("tilemap", map);
    put("decals",
        "[ 10 20 ] 0.5 8 0.25 @line.png\n"
        "[30 40] 0 4 1 @missing.png\n"
        "[50 60] 1.5 2 0.5 @skid.png\n"
        "[ oops ] 1 2 3 @after.png\n"
        "[70 80] 0 1 1 @never.png\n");
    ASSERT_EQ(load(), 1);
    // Shadows are stored inverted, as 255 minus the byte in the file: 0 at the corner gives 255,
    // and the 8 at x = 5, y = 3 gives 247.
    EXPECT_EQ(t->shadows[0], 255);
    EXPECT_EQ(t->shadows[(size_t)3 * n + 5], 255 - 8);
    EXPECT_EQ(t->tile_count, 3);
    EXPECT_EQ(t->tile_map[0], 2);
    EXPECT_EQ(t->tile_map[1], 2);
    EXPECT_EQ(t->tile_map[2], 1);
    // The missing texture drops its decal; the malformed line ends the list.
    ASSERT_EQ(t->decals.count, 2);
    const Decal* d = (const Decal*)dyn_at(&t->decals, 0);
    EXPECT_EQ(d->texture, fake_texture("@line.png"));
    EXPECT_FLOAT_EQ(d->x, 10);
    EXPECT_FLOAT_EQ(d->z, 20);
    EXPECT_FLOAT_EQ(d->length, 8);
    EXPECT_FLOAT_EQ(d->width, 0.25f);
    // The angle is taken as radians and kept as its sine and cosine.
    EXPECT_FLOAT_EQ(d->sin_angle, std::sin(0.5f));
    EXPECT_FLOAT_EQ(d->cos_angle, std::cos(0.5f));
    EXPECT_EQ(((const Decal*)dyn_at(&t->decals, 1))->texture, fake_texture("@skid.png"));
    terrain_free(t.get());
    EXPECT_EQ(t->decals.items, nullptr);

    // A short tile map leaves the rest at tile 0.
    put("tilemap", std::string(10, '\2'));
    // Ten bytes for 4096 cells is accepted: cells 0 to 9 get tile 2 and the rest stay 0.
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(t->tile_map[9], 2);
    EXPECT_EQ(t->tile_map[10], 0);
    EXPECT_EQ(t->tile_map[64 * 64 - 1], 0);
    // The decal file is still there, so a second load must build the list anew; adding to the old
    // one would give 4.
    EXPECT_EQ(t->decals.count, 2);
    terrain_free(t.get());

    // An empty tile list still gives slot 0.
    remove((folder() + "/texturelist").c_str());
    // With no tiles the last index would be -1, so the 7s in the map must become 0 instead. Slot 0
    // then has to answer with a usable friction of 1.
    put("tileinfo", "");
    put("tilemap", std::string(64 * 64, '\7'));
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(t->tile_count, 0);
    EXPECT_EQ(t->tile_map[5], 0);
    EXPECT_FLOAT_EQ(ground_friction(t.get(), 0, 100.0f), 1.0f);
    terrain_free(t.get());

    // Shadows of the wrong size: a log line, not a console message.
    put("shadows.pgm", pgm(n, n - 1, [](int, int) { return 0; }));
    // Starts the log afresh so that the line searched for below comes from this load.
    kesp_log_reset();
    message_log_clear();
    EXPECT_EQ(load(), 0);
    expect_freed();
    put("shadows.pgm", "P5 junk");
    EXPECT_EQ(load(), 0);
    EXPECT_STREQ(message_log_line(0), "Error reading shadows");
    // The log is closed before it is read, so that buffered lines have reached the file.
    kesp_log_close();
    EXPECT_NE(read_file(env.log()).find("Bad shadow dimensions (129x128)\n"), std::string::npos);
    kesp_log_reset();
}

TEST_F(TerrainFiles, MissingRequiredFilesFailTheLoad)
{
    struct Case {
        std::vector<std::string> gone;
        // When "shadingx2.ppm" is gone the loader falls back to "shading.ppm", so the message
        // names the fallback, not the file that was removed.
        const char* message;
    } cases[] = {
        {{"terrain.hf"}, "Can't open '@t/terrain.hf'"},
        {{"shadingx2.ppm"}, "Can't open '@t/shading.ppm'"},
        {{"texturelist"}, "Can't open '@t/texturelist'"},
        {{"tilemap"}, "Can't open '@t/tilemap'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Writes the whole track again, so just this case's file is absent.
        put_track();
        for (const std::string& g : c.gone) remove((folder() + "/" + g).c_str());
        message_log_clear();
        EXPECT_EQ(load(), 0);
        EXPECT_STREQ(message_log_line(0), c.message);
        expect_freed();
    }
}

TEST_F(TerrainFiles, CompressedAndArchivedFilesLoadAlike)
{
    put_track(6, "plain");
    put("shadows.pgm", pgm(129, 129, [](int x, int) { return (unsigned char)x; }), "plain");
    put("decals", "[1 2] 0 3 1 @line.png\n", "plain");
    const char* names[] = {"terrain.hf", "shadingx2.ppm", "texturelist", "tilemap", "shadows.pgm", "decals"};
    std::string vak_head, vak_body;
    for (const char* name : names) {
        // The compressed and archived copies are made from the very bytes of the plain track, so a
        // difference after loading can come only from the way they were read.
        std::string bytes = read_file(folder("plain") + "/" + name);
        put(std::string(name) + ".gz", gzip_bytes(bytes), "gz");
        // The archive's index has a line with size and path for each file and ends with "-". The
        // bodies follow without gaps, so they must be in the same order as the index.
        vak_head += std::to_string(bytes.size()) + " packed/" + name + "\n";
        vak_body += bytes;
    }
    write_file(env.data() + "/packed.vak", vak_head + "-\n" + vak_body);
    // The archive appeared after SetUp, so the file system has to look at the folders again.
    fs_reset();

    // Runs the digest of the heights during these loads as well, which must not change what gets
    // loaded.
    game_options.debug = 2;
    std::vector<float> heights;
    std::vector<unsigned char> shading, shadows, map;
    for (const char* track : {"plain", "gz", "packed"}) {
        SCOPED_TRACE(track);
        ASSERT_EQ(load(track), 1);
        size_t n2 = (size_t)t->n * t->n;
        // The plain track comes first and serves as the reference; the gz and packed loads are
        // compared to it byte for byte, floats included.
        if (heights.empty()) {
            heights.assign(t->heights, t->heights + n2);
            shading.assign(t->shading, t->shading + n2 * 3);
            shadows.assign(t->shadows, t->shadows + n2);
            map.assign(t->tile_map, t->tile_map + 64 * 64);
        } else {
            EXPECT_EQ(0, memcmp(heights.data(), t->heights, n2 * sizeof(float)));
            EXPECT_EQ(0, memcmp(shading.data(), t->shading, n2 * 3));
            EXPECT_EQ(0, memcmp(shadows.data(), t->shadows, n2));
            EXPECT_EQ(0, memcmp(map.data(), t->tile_map, 64 * 64));
        }
        EXPECT_EQ(t->tile_count, 3);
        EXPECT_EQ(t->decals.count, 1);
        terrain_free(t.get());
    }
}

TEST_F(TerrainFiles, HeightsDigestIsLoggedUnderSuperDebug)
{
    // The digest covers the samples as used: after edge extension, and 0xFF
    // bytes for what an inline file lacks.
    const int n = 129;
    auto ramp = [](int x, int y) { return (unsigned)(x * 511 + y * 3); };
    struct Case {
        std::string hf, png;
        std::function<unsigned(int, int)> used;
    } cases[] = {
        {hf_header(6, 2, 0, 100) + ":" + inline_samples(Grid(n, n, ramp)), "", ramp},
        {hf_header(6, 2, 0, 100) + ":" + inline_samples(Grid(n, n, ramp), 1001), "",
         [&](int x, int y) {
             // 1001 bytes hold samples 0 to 499 and the low byte of sample 500. That one is x =
             // 113, y = 3 with the value 57752, or 0xE198, and is used as 0xFF98 = 65432.
             size_t i = (size_t)y * n + x;
             return i < 500 ? ramp(x, y) : i == 500 ? (ramp(x, y) & 255u) | 0xFF00u : 65535u;
         }},
        {hf_header(6, 2, 0, 100), png16(Grid(10, 12, ramp)),
         [&](int x, int y) { return ramp(std::min(x, 9), std::min(y, 11)); }},
    };
    game_options.debug = 2;
    for (const Case& c : cases) {
        put_track();
        put("terrain.hf", c.hf);
        if (!c.png.empty()) put("terrain.png", c.png);
        Rmd160Ctx want;
        rmd160_init(&want);
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                // Builds the expected digest from two bytes for each sample, low byte first, row
                // by row. The casts keep 16 bits, which matters at the far corner, where the ramp
                // gives 65792 and 256 is left.
                unsigned v = c.used(x, y);
                unsigned char b[2] = {(unsigned char)(v & 255), (unsigned char)(v >> 8)};
                rmd160_update(&want, b, 2);
            }
        rmd160_final(&want);
        // 160 bits make 20 bytes, so 40 hex digits and the closing zero.
        char hex[41];
        rmd160_hex(want.digest, hex);
        kesp_log_reset();
        ASSERT_EQ(load(), 1);
        kesp_log_close();
        // Searching with the newline makes sure that the digest ends its line in the log.
        EXPECT_NE(read_file(env.log()).find(std::string(hex) + "\n"), std::string::npos) << hex;
        kesp_log_reset();
        terrain_free(t.get());
        // The picture must not stay behind for a case that expects none.
        remove((folder() + "/terrain.png").c_str());
    }
}

TEST_F(TerrainFiles, SaveThenLoadGivesTheTrackBack)
{
    // The decals are saved under the names their textures were loaded by:
    // real textures here.
    ground_texture_loader = tex_load;
    // The pixels don't matter; the files just have to be real pictures that tex_load can read.
    unsigned char rgba[4 * 4 * 4] = {};
    for (const char* name : {"/line.png", "/skid.png"}) {
        PngFixture p;
        p.colour = PNG_COLOR_TYPE_RGBA;
        p.w = p.h = 4;
        p.data.assign(rgba, rgba + sizeof rgba);
        write_file(env.data() + name, png_bytes(p));
    }
    put_track();
    put("decals", "[1 2] 0.25 3 0.5 @line.png\n[4 5] 1 2 1 @skid.png\n");
    ASSERT_EQ(load(), 1);
    // Reshape it: a bump and a dip, and some painted shading.
    for (int j = 0; j < t->n; j++)
        for (int i = 0; i < t->n; i++)
            t->heights[(size_t)i + (size_t)t->n * j] = 12.5f + 30.0f * std::sin(i * 0.1f) * std::cos(j * 0.07f);
    // Values stay below 200, and many of them are above 127, so the doubled copy also meets the
    // limit of 255.
    for (size_t i = 0; i < (size_t)t->n * t->n * 3; i++) t->shading[i] = (unsigned char)(i * 13 % 200);
    t->tile_map[77] = 2;
    // The copies are taken before the save and the free, as the terrain's own buffers go away with
    // terrain_free.
    std::vector<float> heights(t->heights, t->heights + (size_t)t->n * t->n);
    std::vector<unsigned char> shading(t->shading, t->shading + (size_t)t->n * t->n * 3);
    std::vector<unsigned char> map(t->tile_map, t->tile_map + 64 * 64);
    // The save writes to the home folder under this name, so it must be set before terrain_save.
    snprintf(track_current_name, sizeof track_current_name, "t");
    ASSERT_EQ(terrain_save(t.get()), 1);
    // Read after the save, which has updated the limits from the changed heights, and before the
    // free. The surface runs from about -17.5 to 42.5.
    float lo = t->min_height, hi = t->max_height;
    EXPECT_LT(lo, -17.0f);
    EXPECT_GT(hi, 42.0f);
    terrain_free(t.get());

    // The copy is in the home folder, and is what the next load finds.
    for (const char* name : {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "decals"})
        EXPECT_TRUE(file_exists(env.home() + "/t/" + name)) << name;
    // Files are written under a ".new" name first; none may be left after a good save.
    EXPECT_FALSE(file_exists(env.home() + "/t/terrain.hf.new"));
    EXPECT_EQ(read_file(env.home() + "/t/decals"), "[1.000000 2.000000] 0.250000 3.000000 0.500000 @line.png\n"
                                                   "[4.000000 5.000000] 1.000000 2.000000 1.000000 @skid.png\n");
    // The original track still lies in the data folder, so this also proves that the home copy
    // wins.
    ASSERT_EQ(load(), 1);
    float step = (hi - lo) / 65535.0f;
    float worst = 0;
    for (size_t i = 0; i < heights.size(); i++) worst = std::max(worst, std::fabs(t->heights[i] - heights[i]));
    // Rounding to 65536 levels costs at most half a step: a range of 60 feet has steps of about
    // 0.0009. The extra 1e-4 allows for float arithmetic.
    EXPECT_LE(worst, step * 0.5f + 1e-4f);
    EXPECT_EQ(0, memcmp(shading.data(), t->shading, shading.size()));
    EXPECT_EQ(0, memcmp(map.data(), t->tile_map, map.size()));
    EXPECT_EQ(t->decals.count, 2);
    // The doubled copy is the one an old track without "shadingx2.ppm" reads.
    std::string doubled = read_file(env.home() + "/t/shading.ppm");
    EXPECT_EQ(doubled.substr(0, 15), "P6\n129 129\n255\n");
    // The header is 15 bytes long, so this is the green byte of the first pixel: 13 is saved as
    // 26. Loading halves it again.
    EXPECT_EQ((unsigned char)doubled[15 + 1], std::min(255, 2 * shading[1]));
    terrain_free(t.get());

    // A flat field saves as zeros and loads flat.
    ASSERT_EQ(load(), 1);
    // With minimum and maximum equal the range is 0, so the save can't scale by dividing by it;
    // the height comes back from the minimum in the header.
    for (size_t i = 0; i < (size_t)t->n * t->n; i++) t->heights[i] = 7.0f;
    ASSERT_EQ(terrain_save(t.get()), 1);
    terrain_free(t.get());
    ASSERT_EQ(load(), 1);
    EXPECT_FLOAT_EQ(t->heights[0], 7.0f);
    EXPECT_FLOAT_EQ(t->heights[(size_t)t->n * t->n - 1], 7.0f);
    track_current_name[0] = 0;
}

TEST_F(TerrainFiles, AFailedSaveLeavesTheOldFiles)
{
    put_track();
    ASSERT_EQ(load(), 1);
    snprintf(track_current_name, sizeof track_current_name, "t");
    // A good save first, so there are files in the home folder that the failing ones could damage.
    ASSERT_EQ(terrain_save(t.get()), 1);
    std::string old_hf = read_file(env.home() + "/t/terrain.hf");
    std::string old_png = read_file(env.home() + "/t/terrain.png");
    // Raised heights make the new files differ from the old ones, so an unwanted replacement would
    // show.
    for (size_t i = 0; i < (size_t)t->n * t->n; i++) t->heights[i] += 50.0f;
    // The tile map cannot be written: a folder holds its temporary name.
    ASSERT_EQ(mkdir((env.home() + "/t/tilemap.new").c_str(), 0755), 0);
    message_log_clear();
    EXPECT_EQ(terrain_save(t.get()), 0);
    // The message gives the final name, not the temporary one.
    EXPECT_STREQ(message_log_line(0), "Can't open 'tilemap'");
    // Nothing is put in place until the tile map is written too, so heights that were already
    // written are thrown away with their temporary files.
    EXPECT_EQ(read_file(env.home() + "/t/terrain.hf"), old_hf);
    EXPECT_EQ(read_file(env.home() + "/t/terrain.png"), old_png);
    EXPECT_FALSE(file_exists(env.home() + "/t/terrain.hf.new"));
    EXPECT_FALSE(file_exists(env.home() + "/t/terrain.png.new"));
    // Removes the obstacle, so the next failure is due to the picture alone.
    rmdir((env.home() + "/t/tilemap.new").c_str());
    // The picture cannot be written.
    ASSERT_EQ(mkdir((env.home() + "/t/terrain.png.new").c_str(), 0755), 0);
    EXPECT_EQ(terrain_save(t.get()), 0);
    EXPECT_STREQ(message_log_line(0), "Can't open 'terrain.png'");
    EXPECT_EQ(read_file(env.home() + "/t/terrain.hf"), old_hf);
    rmdir((env.home() + "/t/terrain.png.new").c_str());
    track_current_name[0] = 0;
}

TEST_F(TerrainFiles, PlaceholderTexturesAreCheckerboardsAndFreeDeletesThem)
{
    game_options.ground_texture_dim = 64;
    put_track(7);
    ASSERT_EQ(load(), 1);
    int s = t->ground_texture_size;
    EXPECT_EQ(s, 64);
    std::vector<unsigned char> pixels((size_t)s * s * 3);
    // Reads a texture back and compares its red channel. A failed ASSERT in here leaves just this
    // lambda, so the loops below go on to the next texture.
    auto expect_checker = [&](unsigned id, int period, int brightness) {
        ASSERT_TRUE(glIsTexture(id));
        glBindTexture(GL_TEXTURE_2D, id);
        // Rows come back without padding, as the index into pixels expects.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        int bad = 0;
        for (int y = 0; y < s; y++)
            for (int x = 0; x < s; x++) {
                // A cell is bright when its column and row numbers differ in their lowest bit:
                // with a period of 32, (40, 10) is in cell (1, 0) and bright, (40, 40) in cell (1,
                // 1) and black.
                int want = (((x / period) ^ (y / period)) & 1) ? 255 * brightness / 255 : 0;
                if (pixels[((size_t)y * s + x) * 3] != want && bad++ < 2) ADD_FAILURE() << id << " at " << x << "," << y;
            }
    };
    // Sixths of 255 rounded down: 255 * 5 / 6 is 212.5 and gives 212.
    const int brightness[6] = {255, 212, 170, 127, 85, 42};
    // The period halves from level to level, 64 down to 2. At level 0 one cell covers the whole
    // 64-pixel texture, so it is black throughout despite its brightness of 255.
    for (int l = 0; l < 6; l++)
        for (int i = 0; i < 16; i++) expect_checker(t->window_textures[l][i], 64 >> l, brightness[l]);
    int c = terrain_coarse_side(t.get());
    EXPECT_EQ(c, 2);
    // A brightness of 0 makes these wholly black.
    for (int i = 0; i < c * c; i++) expect_checker(t->coarse_textures[i], 16, 0);
    // The low four bits match the 2 x 2 coarse textures, which start out marked as dirty.
    EXPECT_EQ(t->coarse_dirty[0] & 15, 15);
    // Copied before the free, which clears the names in the terrain. The 6 x 16 array lies in one
    // piece, so 96 names can be taken from its first element.
    std::vector<unsigned> ids(&t->window_textures[0][0], &t->window_textures[0][0] + 96);
    for (int i = 0; i < c * c; i++) ids.push_back(t->coarse_textures[i]);
    unsigned fb = t->framebuffer;
    // Without the extension there must be no framebuffer, and its functions are then not called
    // below.
    EXPECT_EQ(fb != 0, gl_caps.framebuffer_objects != 0);
    if (fb) {
        // A framebuffer name is an object once it has been bound.
        gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
        gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        EXPECT_TRUE(gl_caps.glIsFramebufferEXT(fb));
    }
    terrain_free(t.get());
    // Asks GL itself, since clearing the names in the terrain would not show that the textures
    // were deleted.
    for (unsigned id : ids) EXPECT_FALSE(glIsTexture(id)) << id;
    if (fb) {
        EXPECT_FALSE(gl_caps.glIsFramebufferEXT(fb));
    }
    expect_freed();
}
