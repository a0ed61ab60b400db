/*
 * Checks the texture code by uploading small images into a real GL context and reading the result
 * back: level sizes, wrap modes, filter and texels. The tests that go through "@" names write
 * their files into a temporary data folder, reset the file system code, and only then load. The
 * cache, its generation number, the memory count, the options and the digit font are globals that
 * outlive a test, so tests begin with a fresh generation where the cache matters and put back the
 * options they change. The .seq parser is also tested alone, from memory and without GL.
 */
#include "base/image/texture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/gl/font.h"
#include "base/gl/glcaps.h"
#include "base/util/console.h"
#include "tests/base/test_font_atlas.h"
#include "tests/base/test_glcaps_context.h"
#include "tests/base/test_image_fixtures.h"
#include "tests/test_env.h"

// Each test starts from a cache without the textures of earlier tests (their
// context is gone); start-up textures (generation 0) are never dropped, so
// their names are taken in this test's context as well: a new texture there
// must not get one, or one name would stand for two textures.
static int fresh_generation()
{
    // The number is set before the purge because the purge drops what the current generation has
    // not asked for. The first call gives 1001, far from the 0 of start-up textures.
    static int g = 1000;
    tex_generation = ++g;
    tex_purge_unused();
    // Binding an unused name creates that texture object in this context, which is what keeps GL
    // from handing the name out again. Names from 4096 up are not covered.
    for (unsigned id = 1; id < 4096; id++)
        if (tex_name_of(id)) glBindTexture(GL_TEXTURE_2D, id);
    glBindTexture(GL_TEXTURE_2D, 0);
    return g;
}

// What GL itself reports for one texture; levels holds {width, height} from level 0 downwards.
struct TexParams {
    int wrap_s, wrap_t, min;
    std::vector<std::pair<int, int>> levels;
};

static TexParams params_of(unsigned id)
{
    TexParams p;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &p.wrap_s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &p.wrap_t);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &p.min);
    // GL reports width 0 for a level that was never defined, so the first such level ends the
    // list. A 4x1 texture gives 4x1, 2x1, 1x1 and stops at level 3.
    for (int level = 0; level < 16; level++) {
        GLint w = 0, h = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        if (w == 0) break;
        p.levels.push_back({w, h});
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return p;
}

static std::vector<unsigned char> texels(unsigned id, int level, int n)
{
    // n is the number of texels in the level, not bytes. GL writes the complete level whatever n
    // says, so a smaller n would overrun the buffer: level 1 of a 4x1 texture needs n = 2, 8
    // bytes. The result is RGBA even when the texture was uploaded as RGB.
    std::vector<unsigned char> out(n * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

static std::vector<unsigned char> chain_filled(int w, int h, int bpp, unsigned char v)
{
    // The buffer has room for the smaller levels behind the image, not just for w * h pixels: 4x1
    // RGBA takes 16 + 8 + 4 = 28 bytes.
    return std::vector<unsigned char>(img_mip_chain_bytes(w, h, bpp), v);
}

TEST(Texture, UploadLevelsAndWrap)
{
    TestEnv env;  // the window logs
    TestGlContext gl;
    NEED_GL(gl);
    // 4x1 RGBA with distinct levels: each GL level takes its own part of the chain.
    std::vector<unsigned char> c = chain_filled(4, 1, 4, 0);
    // Bytes 0-15 are level 0 (4 texels), 16-23 level 1 (2 texels) and 24-27 level 2 (1 texel), so
    // a wrong offset shows up as a wrong value.
    for (int i = 0; i < 16; i++) c[i] = 10;
    for (int i = 16; i < 24; i++) c[i] = 20;
    for (int i = 24; i < 28; i++) c[i] = 30;
    unsigned long before = tex_memory_used;
    // TEX_REPEAT travels inside the size argument, separately for each axis. Only the width
    // carries it here, so S repeats and T is clamped.
    unsigned id = tex_upload_flags(c.data(), 4 | TEX_REPEAT, 1, 4);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(tex_memory_used - before, 28u);
    TexParams p = params_of(id);
    EXPECT_EQ(p.wrap_s, GL_REPEAT);
    EXPECT_EQ(p.wrap_t, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(p.min, GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(p.levels, (std::vector<std::pair<int, int>>{{4, 1}, {2, 1}, {1, 1}}));
    EXPECT_EQ(texels(id, 1, 2)[0], 20);
    EXPECT_EQ(texels(id, 2, 1)[0], 30);

    // skip is the number of levels to drop at the top, but in these cases dropping stops before
    // the shorter side falls under 128. 1024x256 with skip 4 loses one level, to 512x128, as a
    // second would give 256x64; 128x256 loses none. Sizes that are no power of two are rounded up
    // first: 100x50 becomes 128x64.
    struct {
        int w, h, bpp, skip;
        std::pair<int, int> top;
    } cases[] = {
        {512, 512, 3, 2, {128, 128}},
        {256, 256, 4, 2, {128, 128}},
        {128, 256, 3, 2, {128, 256}},
        {1024, 256, 3, 4, {512, 128}},
        {100, 50, 3, 0, {128, 64}},
        {300, 600, 3, 1, {256, 512}},  // resampled to 512x1024, then one level dropped
    };
    for (auto& k : cases) {
        std::vector<unsigned char> img = chain_filled(k.w, k.h, k.bpp, 77);
        unsigned t = tex_upload_scaled(img.data(), k.w | TEX_REPEAT, k.h | TEX_REPEAT, k.bpp, k.skip);
        TexParams q = params_of(t);
        ASSERT_FALSE(q.levels.empty());
        EXPECT_EQ(q.levels[0], k.top) << k.w << "x" << k.h << " skip " << k.skip;
        EXPECT_EQ(q.levels.back(), std::make_pair(1, 1));
        EXPECT_EQ(q.wrap_s, GL_REPEAT);
        EXPECT_EQ(q.wrap_t, GL_REPEAT);
        // The source is one flat value, so resampling and averaging must leave exactly 77 even in
        // the last 1x1 level.
        EXPECT_EQ(texels(t, (int)q.levels.size() - 1, 1)[1], 77);
    }
    EXPECT_EQ(tex_upload(c.data(), 0, 1, 4, 0, 0), 0u);
    // GL keeps an error flag until it is read, so one check at the end also speaks for the uploads
    // above.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(Texture, ResampleTakesNearestSource)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    // 3x1 RGB 10, 20, 30 -> 4x1: x*3/4 gives sources 0, 0, 1, 2.
    std::vector<unsigned char> img = chain_filled(3, 1, 3, 0);
    // Only the red byte of each pixel is set, 3 bytes apart in the RGB source. The texels come
    // back as RGBA, so the same channel is 4 bytes apart in row.
    for (int i = 0; i < 3; i++) img[i * 3] = (unsigned char)(10 * (i + 1));
    unsigned t = tex_upload_scaled(img.data(), 3, 1, 3, 0);
    std::vector<unsigned char> row = texels(t, 0, 4);
    EXPECT_EQ(row[0], 10);
    EXPECT_EQ(row[4], 10);
    EXPECT_EQ(row[8], 20);
    EXPECT_EQ(row[12], 30);
}

static std::string ppm(int w, int h, unsigned char v)
{
    // The cast widens the product before it is formed, so the byte count is computed in size_t and
    // not in int.
    return "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n" + std::string((size_t)w * h * 3, (char)v);
}

TEST(Texture, CacheByNameWithDetailAndFlags)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    fs_reset();
    fresh_generation();
    // Two levels are dropped from names asked for without "!", which is how the 512x512 grass
    // comes out as 128x128. The option is global and is set back to 0 at the end.
    tex_options.model_texture_reduction = 2;
    write_file(env.data() + "/grass.ppm", ppm(512, 512, 40));
    write_file(env.data() + "/rock.ppm", ppm(512, 512, 50));
    write_file(env.data() + "/fence-hrepeat.ppm", ppm(4, 4, 60));
    write_file(env.data() + "/odd.ppm", ppm(100, 50, 70));
    PngFixture s;
    s.colour = PNG_COLOR_TYPE_RGBA;
    s.data = {1, 2, 3, 4};
    write_file(env.data() + "/dot-repeat.png", png_bytes(s));
    write_file(env.data() + "/k7-vrepeat.k7", std::string("K7 2 2\n") + std::string(16, '\x01'));
    write_file(env.data() + "/junk.png", "not an image at all");
    // Loading starts only after this second reset, when all the files are in place.
    fs_reset();

    unsigned grass = tex_load("@grass.ppm");
    ASSERT_NE(grass, 0u);
    EXPECT_EQ(params_of(grass).levels[0], std::make_pair(128, 128));
    EXPECT_EQ(tex_load("!@grass.ppm"), grass);  // cached with the detail of the first request
    message_log_clear();
    // The lookup ignores case but warns, and the entry keeps the spelling it was first loaded
    // under.
    EXPECT_EQ(tex_load("@GRASS.PPM"), grass);
    EXPECT_STREQ(message_log_line(0), "Warning: case mismatch on '@GRASS.PPM'");
    EXPECT_STREQ(tex_name_of(grass), "@grass.ppm");

    // The reverse order of grass: the first request has "!", so the full 512x512 is cached and the
    // later plain request gets it too. The "!" is not part of the stored name.
    unsigned rock = tex_load("!@rock.ppm");
    EXPECT_EQ(params_of(rock).levels[0], std::make_pair(512, 512));
    EXPECT_EQ(tex_load("@rock.ppm"), rock);
    EXPECT_STREQ(tex_name_of(rock), "@rock.ppm");

    // The end of the name before the extension picks the wrap mode: "-hrepeat" repeats S only,
    // "-vrepeat" T only and "-repeat" both. Each is tried with a different image format.
    struct {
        const char* name;
        int wrap_s, wrap_t;
    } wraps[] = {
        {"@fence-hrepeat.ppm", GL_REPEAT, GL_CLAMP_TO_EDGE},
        {"@dot-repeat.png", GL_REPEAT, GL_REPEAT},
        {"@k7-vrepeat.k7", GL_CLAMP_TO_EDGE, GL_REPEAT},
    };
    for (auto& w : wraps) {
        unsigned id = tex_load(w.name);
        ASSERT_NE(id, 0u) << w.name;
        TexParams p = params_of(id);
        EXPECT_EQ(p.wrap_s, w.wrap_s) << w.name;
        EXPECT_EQ(p.wrap_t, w.wrap_t) << w.name;
    }
    EXPECT_EQ(texels(tex_load("@dot-repeat.png"), 0, 1), (std::vector<unsigned char>{1, 2, 3, 4}));

    message_log_clear();
    unsigned odd = tex_load("@odd.ppm");
    EXPECT_EQ(params_of(odd).levels[0], std::make_pair(128, 64));
    EXPECT_STREQ(message_log_line(0), "Warning: Non power of 2 texture '@odd.ppm'");
    message_log_clear();
    // A cached texture is returned without looking at its size again, so the warning does not come
    // back.
    EXPECT_EQ(tex_load("@odd.ppm"), odd);
    EXPECT_STREQ(message_log_line(0), "");

    // A file that cannot be decoded and one that does not exist both give 0 and leave no entry
    // behind.
    int entries = tex_cache_count();
    EXPECT_EQ(tex_load("@junk.png"), 0u);
    EXPECT_EQ(tex_load("@missing.png"), 0u);
    EXPECT_EQ(tex_cache_count(), entries);
    tex_options.model_texture_reduction = 0;
    fs_reset();
}

TEST(Texture, PurgeFreesWhatTheNewGenerationDidNotAskFor)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    fs_reset();
    fresh_generation();
    for (const char* n : {"p_keep.ppm", "p_old.ppm", "p_again.ppm", "p_font.ppm"})
        write_file(env.data() + "/" + n, ppm(2, 2, 9));
    fs_reset();
    int saved = tex_generation;
    // The generation at load time is stored with the entry, so 0 is needed only around this one
    // load and the test's own number comes back right after it.
    tex_generation = 0;  // start-up: permanent
    unsigned font = tex_load("@p_font.ppm");
    tex_generation = saved;
    unsigned old_one = tex_load("@p_old.ppm");
    unsigned again = tex_load("@p_again.ppm");
    unsigned long bytes = tex_memory_used;
    tex_generation++;  // the next track
    // Asking again moves the entry to the new generation, which saves it from the purge below;
    // p_old is not asked for and goes.
    EXPECT_EQ(tex_load("@p_again.ppm"), again);
    // 2 * 2 * 3 = 12 bytes for level 0 and 3 for the 1x1 level.
    EXPECT_EQ(tex_memory_used - bytes, 15u);  // its levels count again: 2x2 and 1x1 RGB
    unsigned keep = tex_load("@p_keep.ppm");
    tex_purge_unused();
    EXPECT_FALSE(glIsTexture(old_one));
    EXPECT_EQ(tex_name_of(old_one), nullptr);
    for (unsigned id : {font, again, keep}) EXPECT_TRUE(glIsTexture(id)) << id;
    EXPECT_STREQ(tex_name_of(font), "@p_font.ppm");
    // Nothing is asked for in this generation, so the refreshed texture goes as well and only the
    // start-up one stays.
    tex_generation += 5;
    tex_purge_unused();
    EXPECT_TRUE(glIsTexture(font));
    EXPECT_FALSE(glIsTexture(again));
    fs_reset();
}

// A K7 frame of 2x1 whose every pixel is v (differences after the first are 0).
static std::string k7_frame(unsigned char v) { return std::string("K7 2 1\n") + std::string(4, (char)v) + std::string(4, '\0'); }

TEST(Texture, AnimationShowsFrameOfTheTick)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    fs_reset();
    fresh_generation();
    PngFixture s;
    s.colour = PNG_COLOR_TYPE_RGBA;
    s.w = 2;
    s.data = {50, 50, 50, 50, 50, 50, 50, 50};
    write_file(env.data() + "/frame1.png", png_bytes(s));
    // The header reads steps, frames, ticks per step, loop flag, then one frame index per step: 3
    // steps over 2 frames, 8 ticks each, no loop, showing frames 0, 1, 0. The blanks around the
    // PNG name must not become part of it.
    write_file(env.data() + "/once.seq", "ANIM1 3 2 8 0\n0 1 0\n" + k7_frame(10) + "\nPNG  @frame1.png  \n");
    write_file(env.data() + "/loop.seq", "ANIM1 2 2 4 1 0 1\n" + k7_frame(10) + k7_frame(20));
    fs_reset();
    int entries = tex_cache_count();
    unsigned once = tex_load("@once.seq");
    unsigned loop = tex_load("@loop.seq");
    ASSERT_NE(once, 0u);
    ASSERT_NE(loop, 0u);
    EXPECT_EQ(params_of(once).levels, (std::vector<std::pair<int, int>>{{2, 1}, {1, 1}}));
    tex_anim_start(once, 100);
    tex_anim_start(loop, 100);
    // Both start at 100. At 115 "once" is in step 15 / 8 = 1, frame 1 (50), and "loop" in step 15
    // / 4 = 3, which wraps to 3 % 2 = 1 (20). At 500 "once" rests on its last step, frame 0. Time
    // may also run backwards: 104 follows 501, and 90, before the start, shows the first step.
    struct {
        int t;
        unsigned char once, loop;
    } cases[] = {{100, 10, 10}, {107, 10, 20}, {108, 50, 10}, {115, 50, 20}, {116, 10, 10}, {500, 10, 10},
                 {501, 10, 10}, {104, 10, 20}, {90, 10, 10}};
    for (auto& c : cases) {
        tex_anim_update(c.t);
        EXPECT_EQ(texels(once, 0, 2)[0], c.once) << "t " << c.t;
        // The small level is checked too, since a frame change has to replace the complete mip
        // chain.
        EXPECT_EQ(texels(once, 1, 1)[0], c.once) << "t " << c.t;
        // Byte 4 is the second pixel, which a K7 frame stores only as a difference from the first.
        EXPECT_EQ(texels(loop, 0, 2)[4], c.loop) << "t " << c.t;
    }
    // Stopped: keeps its frame; a negative time changes nothing.
    tex_anim_update(107);
    tex_anim_stop(loop);
    // "loop" would be back at frame 0 (10) by now if it still ran; "once" moves on to frame 1
    // (50).
    tex_anim_update(108);
    EXPECT_EQ(texels(loop, 0, 2)[0], 20);
    // Were -5 taken as a time before the start, like 90 above, "once" would return to 10.
    tex_anim_update(-5);
    EXPECT_EQ(texels(once, 0, 2)[0], 50);
    // Purging the textures frees their animations too.  At 200 "once" is due
    // for another frame: an animation still listed would bind its deleted name
    // to upload it, and so make a texture of that name again.
    tex_generation++;
    tex_purge_unused();
    EXPECT_EQ(tex_cache_count(), entries);
    tex_anim_update(200);
    for (unsigned id : {once, loop}) {
        EXPECT_FALSE(glIsTexture(id)) << id;
        EXPECT_EQ(tex_name_of(id), nullptr) << id;
    }
    fs_reset();
}

TEST(Texture, SeqParserRejectsBadFiles)
{
    TestEnv env;
    PngFixture s;
    s.colour = PNG_COLOR_TYPE_RGB;
    s.w = 2;
    s.data.assign(6, 5);
    // 2x1 like k7_frame but with 3 bytes per pixel instead of 4, so only the depth can be what
    // fails in "depth mismatch".
    write_file(env.data() + "/rgb.png", png_bytes(s));
    std::string rgb_png = env.data() + "/rgb.png";
    // A header or a step list that does not hold is turned away without a
    // word; a frame that cannot be read is named.
    struct {
        // The body starts where the reader takes over, after the magic word. Its numbers are
        // steps, frames, ticks per step, loop flag and the indices; with 2 frames the valid
        // indices are 0 and 1, so " 2 2 4 1 0 2" is refused.
        const char* what;
        std::string body;  // after "ANIM1"
        const char* message;  // the console line it leaves, "" for none
    } cases[] = {
        {"step time zero", " 1 1 0 0 0\n" + k7_frame(1), ""},
        {"negative step time", " 1 1 -3 1 0\n" + k7_frame(1), ""},
        {"index past the frames", " 2 2 4 1 0 2\n" + k7_frame(1) + k7_frame(2), ""},
        {"negative index", " 1 1 4 1 -1\n" + k7_frame(1), ""},
        {"missing header value", " 1 1 4", ""},
        {"no steps", " 0 1 4 1\n" + k7_frame(1), ""},
        {"too few indices", " 3 1 4 1 0 0", ""},
        {"missing frame", " 1 2 4 1 0\n" + k7_frame(1), "EOF while reading .seq"},
        {"PNG without a line", " 1 1 4 1 0\nPNG", "EOF while reading .seq"},
        {"unreadable PNG", " 1 1 4 1 0\nPNG nowhere.png\n", "Can't read nowhere.png"},
        {"unknown word", " 1 2 4 1 0\n" + k7_frame(1) + "GIF", "Error reading .seq frame 1"},
        {"bad K7 frame", " 1 1 4 1 0\nK7 -2 1\n", "Error reading .seq frame 0"},
        {"size mismatch", " 1 2 4 1 0\n" + k7_frame(1) + "K7 1 1\n\x01\x01\x01\x01", "Width/height mismatch reading .seq"},
        {"depth mismatch", " 1 2 4 1 0\n" + k7_frame(1) + "PNG " + rgb_png + "\n", "Depth mismatch reading .seq"},
    };
    for (auto& c : cases) {
        message_log_clear();
        VFile* f = vfile_open_memory(c.body.data(), (int)c.body.size());
        TextureAnim* a = tex_seq_read(f);
        vfile_fclose(f);
        EXPECT_EQ(a, nullptr) << c.what;
        tex_anim_free(a);
        EXPECT_STREQ(message_log_line(0), c.message) << c.what;
    }
    std::string good = " 2 2 3 1 1 0\n" + k7_frame(1) + k7_frame(2);
    VFile* f = vfile_open_memory(good.data(), (int)good.size());
    TextureAnim* a = tex_seq_read(f);
    // The animation has its own copy of the frames: pixels is read after the file is closed.
    vfile_fclose(f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->step_count, 2);
    EXPECT_EQ(a->step_time, 3);
    // current starts at the first entry of the step list, here 1, and not at frame 0.
    EXPECT_EQ(a->current, 1);
    EXPECT_EQ(a->frames[1].pixels[0], 2);
    tex_anim_free(a);
}

TEST(Texture, PlateAndMapSearch)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    fs_reset();
    fresh_generation();
    unsigned plate = tex_from_text("42", 8 | TEX_REPEAT, 4);
    TexParams p = params_of(plate);
    EXPECT_EQ(p.levels, (std::vector<std::pair<int, int>>{{8, 4}, {4, 2}, {2, 1}, {1, 1}}));
    EXPECT_EQ(p.wrap_s, GL_REPEAT);
    EXPECT_EQ(p.wrap_t, GL_CLAMP_TO_EDGE);
    // Texel 9 is column 1 of row 1, inside the border that is cleared anyway, so its alpha of 0
    // means that no text was drawn.
    EXPECT_EQ(texels(plate, 0, 32)[3 + 4 * 9], 0);  // no digit font yet: clear white
    EXPECT_EQ(texels(plate, 0, 32)[4 * 9], 255);

    // Digits 4 x 6 (a marker column and row, then 3 x 5 opaque): "12345" is
    // 20 x 6 on a plate of 16 x 4, centred at (-2, -1) and clipped on every
    // side; then the outermost rows and columns of every level are cleared.
    make_digits(&font_numbers, 4, 6);
    unsigned wide = tex_from_text("12345", 16, 4);
    // The font goes before the texels are read, as the texture no longer needs it, and the global
    // is left without digits again.
    font_free(&font_numbers);
    ASSERT_NE(wide, 0u);
    std::vector<unsigned char> level0 = texels(wide, 0, 16 * 4);
    // Plate column x shows text column x + 2, and every fourth text column is a marker: x = 2, 6,
    // 10 and 14 are clear. Columns 0 and 15 would be opaque and are clear only as border.
    const char* rows[4] = {"................", ".#.###.###.###..", ".#.###.###.###..", "................"};
    for (int y = 0; y < 4; y++) {
        std::string row;
        for (int x = 0; x < 16; x++) {
            const unsigned char* t = &level0[(y * 16 + x) * 4];
            // Any alpha between 0 and 255 turns into '?', which matches no expected row.
            row += t[3] == 255 ? '#' : t[3] == 0 ? '.' : '?';
            EXPECT_TRUE(t[0] == 255 && t[1] == 255 && t[2] == 255) << x << "," << y;  // white text on clear white
        }
        EXPECT_EQ(row, rows[y]) << "row " << y;
    }
    // 8 x 2 and smaller: nothing but edges, all clear.
    const int texel_counts[] = {16, 4, 2, 1};  // levels 1..4: 8 x 2, 4 x 1, 2 x 1, 1 x 1
    for (int level = 1; level < 5; level++) {
        int n = texel_counts[level - 1];
        std::vector<unsigned char> t = texels(wide, level, n);
        for (int i = 0; i < n; i++) EXPECT_EQ(t[i * 4 + 3], 0) << "level " << level << " texel " << i;
    }

    PngFixture norm_png;
    norm_png.data = {1, 2, 3};
    write_file(env.data() + "/bike_norm.png", png_bytes(norm_png));
    write_file(env.data() + "/stock_spec.ppm", ppm(1, 1, 4));
    fs_reset();
    int units = gl_caps.texture_units, active = shader_active;
    // The specular map needs a third texture unit, the normal map works with two; both globals are
    // put back at the end.
    gl_caps.texture_units = 3;
    shader_active = 1;
    unsigned norm = tex_find_normal_map("@bike.png", "@stock.png");
    EXPECT_NE(norm, 0u);
    EXPECT_STREQ(tex_name_of(norm), "@bike_norm.png");
    // There is no bike_spec file, so the second name is tried. Its map is found as .ppm although
    // the name given ends in .png.
    unsigned spec = tex_find_specular_map("@bike.png", "@stock.png");
    EXPECT_STREQ(tex_name_of(spec), "@stock_spec.ppm");
    // stock_norm does not exist and "nodot" has no extension to put "_norm" before, so neither
    // name gives a map.
    EXPECT_EQ(tex_find_normal_map("@stock.png", "nodot"), 0u);
    gl_caps.texture_units = 2;
    EXPECT_EQ(tex_find_specular_map("@bike.png", "@stock.png"), 0u);
    EXPECT_EQ(tex_find_normal_map("@bike.png", nullptr), norm);
    gl_caps.texture_units = units;
    shader_active = active;
    fs_reset();
}
