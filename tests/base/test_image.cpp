/*
 * Checks image decoding, encoding and mip reduction against exact bytes, with the inputs built in
 * memory or written to a temporary data directory. Tables of cases go through read_rgb() or
 * read_png(), which copy the decoded pixels into a vector and free the library's buffer, so that a
 * case compares plain values. Decoded pictures are mip chains, with level 0 first and each smaller
 * level directly behind it, which is why many checks index past the first picture. Tests that ask
 * for "@" names write their files first, then call fs_reset(), and only then look the names up.
 */
#include "base/image/image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/util/console.h"
#include "tests/base/test_image_fixtures.h"
#include "tests/test_env.h"

// ---------------------------------------------------------------- mip chains

TEST(ImageMip, ChainSizes)
{
    // Each side halves rounding down but stays at least 1, and the chain ends at 1x1. For 64x96
    // the levels hold 6144, 1536, 384, 96, 24, 6 and 1 pixels, times 4 bytes each. A zero or
    // negative side gives 0 bytes rather than a huge unsigned size.
    struct {
        int w, h, bpp;
        size_t bytes;
    } cases[] = {
        {1, 1, 4, 4},
        {5, 1, 3, 3 * 8},                // 5x1, 2x1, 1x1
        {4, 4, 1, 16 + 4 + 1},
        {64, 96, 4, 4 * (6144 + 1536 + 384 + 96 + 24 + 6 + 1)},  // ..., 4x6, 2x3, 1x1
        {0, 4, 3, 0},
        {-2, 4, 3, 0},
    };
    for (auto& c : cases) EXPECT_EQ(img_mip_chain_bytes(c.w, c.h, c.bpp), c.bytes) << c.w << "x" << c.h;
}

TEST(ImageMip, ReductionRules)
{
    // Every case reduces to one RGBA pixel. Colour is weighted by alpha so that clear pixels do
    // not darken or tint an edge; with all alphas 0 the weights would sum to 0, hence the plain
    // mean, (10 + 20 + 30 + 41) / 4 = 25. Alpha itself is the mean, 255 / 4 = 63, or with
    // IMG_MIP_MAX_ALPHA the largest, 255. All divisions truncate.
    struct {
        int w, h, flags;
        std::vector<unsigned char> in, out;
    } cases[] = {
        // One opaque red pixel among three clear ones: the colour is weighted by alpha.
        {2, 2, 0, {255, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0}, {255, 0, 0, 63}},
        {2, 2, IMG_MIP_MAX_ALPHA, {255, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0}, {255, 0, 0, 255}},
        // All clear or all opaque: the plain mean.
        {2, 2, 0, {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 41, 0, 0, 0}, {25, 0, 0, 0}},
        {2, 2, 0, {10, 1, 0, 255, 20, 1, 0, 255, 30, 1, 0, 255, 41, 0, 3, 255}, {25, 0, 0, 255}},
        // Weighted: (200*100 + 0*50) / 150 = 133.
        {2, 1, 0, {200, 0, 0, 100, 0, 0, 0, 50}, {133, 0, 0, 75}},
        {1, 2, IMG_MIP_MAX_ALPHA, {200, 0, 0, 100, 0, 0, 0, 50}, {133, 0, 0, 100}},
        {2, 1, 0, {0, 0, 0, 255, 255, 255, 255, 255}, {127, 127, 127, 255}},
        // An odd side drops its last column.
        {3, 1, 0, {0, 0, 0, 0, 9, 9, 9, 0, 200, 200, 200, 200}, {4, 4, 4, 0}},
    };
    for (auto& c : cases) {
        // The reduction writes its result right behind its input, so the buffer has to hold the
        // whole chain and not just level 0.
        std::vector<unsigned char> buf(img_mip_chain_bytes(c.w, c.h, 4));
        memcpy(buf.data(), c.in.data(), c.in.size());
        img_mip_downsample(buf.data(), c.w, c.h, 4, c.flags);
        // The input fills level 0 exactly, so its size is also the offset of the reduced pixel.
        std::vector<unsigned char> got(buf.begin() + c.in.size(), buf.begin() + c.in.size() + 4);
        EXPECT_EQ(got, c.out) << c.w << "x" << c.h << " flags " << c.flags;
    }
    // Any other depth: plain truncating means of blocks and pairs.
    unsigned char rgb[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 0, 0, 0};
    // The three spare bytes at the end receive the result: (1 + 4 + 7 + 10) / 4 = 5, (2 + 5 + 8 +
    // 11) / 4 = 6 and (3 + 6 + 9 + 13) / 4 = 7, each rounded down.
    img_mip_downsample(rgb, 2, 2, 3, 0);
    EXPECT_EQ(rgb[12], 5);
    EXPECT_EQ(rgb[13], 6);
    EXPECT_EQ(rgb[14], 7);
    unsigned char grey[] = {5, 8, 100, 0, 0, 0};
    img_mip_chain(grey, 3, 1, 1, 0);  // 3x1 -> 1x1
    // (5 + 8) / 2 = 6; the 100 in the odd third column takes no part.
    EXPECT_EQ(grey[3], 6);
}

TEST(ImageMip, ChainWalksEveryLevel)
{
    // 5x1 RGB: 5x1, 2x1, 1x1.
    std::vector<unsigned char> c(img_mip_chain_bytes(5, 1, 3), 0xEE);
    // Byte i holds i * 10, so the reds of the five pixels are 0, 30, 60, 90 and 120. Level 1
    // starts at byte 15 and level 2 at byte 21; the fifth pixel is dropped, so 120 enters no mean.
    for (int i = 0; i < 15; i++) c[i] = (unsigned char)(i * 10);
    img_mip_chain_rgb(c.data(), 5, 1);
    EXPECT_EQ(c[15], 15);  // (0 + 30) / 2
    EXPECT_EQ(c[18], 75);  // (60 + 90) / 2
    EXPECT_EQ(c[21], 45);  // (15 + 75) / 2
    EXPECT_EQ(c.size(), 24u);
}

// ---------------------------------------------------------------- PPM, PGM, K6/K7

// Literals with zero bytes inside.
#define BYTES(s) std::string(s, sizeof(s) - 1)

// The length is passed explicitly because pixel data may hold zero bytes.
static VFile* mem(const std::string& s) { return vfile_open_memory(s.data(), (int)s.size()); }

// The sizes start at -5, which no case expects, so a decoder that reports success without setting
// them fails the size checks.
struct Decoded {
    int ok = 0, w = -5, h = -5;
    std::vector<unsigned char> level0;
};

// Decodes to three channels and keeps only level 0 of the returned chain. On success the buffer
// belongs to the caller and goes back with free(); on failure there is nothing to copy, and the
// vector stays empty.
static Decoded read_rgb(const std::string& bytes)
{
    Decoded d;
    VFile* f = mem(bytes);
    MipImage* p = nullptr;
    d.ok = img_read_rgb(f, &p, &d.w, &d.h);
    vfile_fclose(f);
    if (d.ok) {
        d.level0.assign(p, p + (size_t)d.w * d.h * 3);
        free(p);
    }
    return d;
}

TEST(ImagePnm, PpmCases)
{
    using V = std::vector<unsigned char>;
    // Samples are scaled to 0..255 by the file's maximum, so 7 of 15 becomes 7 * 255 / 15 = 119.
    // K6 and K7 store differences from left + above - above-left: with every byte 10, the last
    // pixel of the 2x2 case is 20 + 20 - 10 + 10 = 40. The prediction is clamped first, so 250 +
    // 250 - 200 = 300 counts as 255. A size of 65536 x 65536 is 2^32, which wraps to 0 in 32 bits,
    // so a test of the product alone would let it pass.
    struct {
        const char* what;
        std::string bytes;
        int ok, w, h;
        V pixels;
    } cases[] = {
        {"binary", std::string("P6 2 1 255\n") + "\x01\x02\x03\xfd\xfe\xff", 1, 2, 1, {1, 2, 3, 253, 254, 255}},
        {"binary rescaled", BYTES("P6\n1 1\n15\n\x0f\x00\x07"), 1, 1, 1, {255, 0, 119}},
        {"text with comments", "P3\n# made by hand\n1 1\n# before max\n15\n15 0 7\n", 1, 1, 1, {255, 0, 119}},
        {"comment lines before width", "P3 #x\n#y\n 2 1 255 1 2 3 4 5 6", 1, 2, 1, {1, 2, 3, 4, 5, 6}},
        {"empty comment lines", "P3\n#\n1 1\n#\n255\n1 2 3", 1, 1, 1, {1, 2, 3}},
        {"short binary data is black", std::string("P6 2 1 255\n") + "\x09\x08\x07", 1, 2, 1, {9, 8, 7, 0, 0, 0}},
        {"missing text sample counts as -1", "P3 1 1 255 4 5", 1, 1, 1, {4, 5, 255}},
        {"K6 prediction", std::string("K6 2 2\n") + std::string(12, '\x0a'), 1, 2, 2,
         {10, 10, 10, 20, 20, 20, 20, 20, 20, 40, 40, 40}},
        {"K6 clamped prediction", BYTES("K6 2 2\n\xc8\x00\x00\x32\x00\x00\x32\x00\x00\x00\x00\x00"), 1, 2,
         2, {200, 0, 0, 250, 0, 0, 250, 0, 0, 255, 0, 0}},
        {"K7 read as RGB drops alpha", std::string("K7 1 2\n") + "\x01\x02\x03\x04\x01\x01\x01\x01", 1, 1, 2,
         {1, 2, 3, 2, 3, 4}},
        {"negative width", "P6 -1 1 255\n", 0, 0, 0, {}},
        {"zero maximum", "P6 1 1 0\n\x01\x02\x03", 0, 0, 0, {}},
        {"missing maximum", "P6 1 1", 0, 0, 0, {}},
        {"zero height", "P3 1 0 255", 0, 0, 0, {}},
        {"absurd size", "P6 100000 100000 255\n", 0, 0, 0, {}},
        {"size past the bound", "K6 16385 1\n", 0, 0, 0, {}},
        {"int overflow size", "K7 65536 65536\n", 0, 0, 0, {}},
        {"K6 missing height", "K6 4", 0, 0, 0, {}},
        {"other magic", "P5 1 1 255\n\x01", 0, 0, 0, {}},
        {"empty", "", 0, 0, 0, {}},
    };
    for (auto& c : cases) {
        Decoded d = read_rgb(c.bytes);
        EXPECT_EQ(d.ok, c.ok) << c.what;
        // Pixels and sizes mean something only when success was both expected and reported; a
        // mismatch in ok is already recorded above.
        if (!c.ok || !d.ok) continue;
        EXPECT_EQ(d.w, c.w) << c.what;
        EXPECT_EQ(d.h, c.h) << c.what;
        EXPECT_EQ(d.level0, c.pixels) << c.what;
    }
}

TEST(ImagePnm, PgmCases)
{
    // Same rules as for colour but with one byte per pixel: 1 of 15 becomes 17, and binary data
    // that ends early leaves 0. A colour magic, a negative maximum and a side of 20000 are
    // refused.
    struct {
        std::string bytes;
        int ok;
        std::vector<unsigned char> samples;
    } cases[] = {
        {std::string("P5 2 1 255\n") + "\x10\x20", 1, {16, 32}},
        {"P2\n# grey\n3 1\n15\n15 0 1\n", 1, {255, 0, 17}},
        {std::string("P5 2 1 255\n") + "\x10", 1, {16, 0}},
        {"P6 1 1 255\n\x01\x02\x03", 0, {}},
        {"P5 1 1 -3\n\x01", 0, {}},
        {"P5 20000 2 255\n", 0, {}},
    };
    for (auto& c : cases) {
        VFile* f = mem(c.bytes);
        unsigned char* p = nullptr;
        int w = 0, h = 0;
        int ok = img_read_pgm(f, &p, &w, &h);
        vfile_fclose(f);
        EXPECT_EQ(ok, c.ok) << c.bytes;
        if (!ok) continue;
        // Only the w * h samples of the picture are looked at, one byte each.
        EXPECT_EQ(std::vector<unsigned char>(p, p + w * h), c.samples);
        free(p);
    }
}

TEST(ImagePnm, PredictiveFourChannels)
{
    // K6 has no alpha: read as RGBA it is opaque.  K7 predicts its alpha too.
    struct {
        // The bytes start at the size, without "K6" or "K7", because img_read_predictive() is
        // given the magic as an argument and reads on from behind it.
        std::string bytes;
        std::vector<unsigned char> level0;
    } cases[] = {
        {std::string("2 1\n") + "\x05\x06\x07\x01\x01\x01", {5, 6, 7, 255, 6, 7, 8, 255}},
        {std::string("2 1\n") + "\x05\x06\x07\x80\x01\x01\x01\x01", {5, 6, 7, 128, 6, 7, 8, 129}},
    };
    const char* magic[] = {"K6", "K7"};
    for (int i = 0; i < 2; i++) {
        VFile* f = mem(cases[i].bytes);
        MipImage* p = nullptr;
        int w, h;
        ASSERT_EQ(img_read_predictive(magic[i], f, 4, &p, &w, &h), 1);
        vfile_fclose(f);
        EXPECT_EQ(std::vector<unsigned char>(p, p + 8), cases[i].level0) << magic[i];
        // Level 0 takes 2 * 4 = 8 bytes, so byte 11 is the alpha of the 1x1 level. For K7 it is
        // the mean (128 + 129) / 2 = 128, not the larger 129.
        EXPECT_EQ(p[8 + 3], magic[i][1] == '6' ? 255 : 128);  // the 1x1 level
        free(p);
    }
}

// ---------------------------------------------------------------- PNG

struct Png {
    int ok = 0, w = 0, h = 0, bpp = 0;
    std::vector<unsigned char> all;
};

// Unlike read_rgb(), this keeps the entire chain, its length worked out from the returned size and
// depth, so that callers can check the smaller levels too.
static Png read_png(const std::string& path)
{
    Png r;
    MipImage* p = nullptr;
    r.ok = img_read_png(path.c_str(), &p, &r.w, &r.h, &r.bpp);
    if (r.ok) {
        r.all.assign(p, p + img_mip_chain_bytes(r.w, r.h, r.bpp));
        free(p);
    }
    return r;
}

TEST(ImagePng, ReadCases)
{
    TestEnv env;
    using V = std::vector<unsigned char>;
    // Its 1x1 level shows the weighting by alpha: red is (10 * 255 + 40 * 128) / 383 = 20, and
    // alpha is (255 + 128) / 2 = 191.
    PngFixture palette;  // 2x1 palette image, index 1 half transparent
    palette.colour = PNG_COLOR_TYPE_PALETTE;
    palette.w = 2;
    palette.palette = {{10, 20, 30}, {40, 50, 60}};
    palette.trns = {255, 128};
    palette.data = {0, 1};
    PngFixture grey4;  // 4-bit grey: 15 is white
    grey4.colour = PNG_COLOR_TYPE_GRAY;
    grey4.depth = 4;
    grey4.w = 2;
    // Two 4-bit pixels share this byte, 15 in the high half and 0 in the low half, so they read as
    // 255 and 0.
    grey4.data = {0xF0};
    PngFixture rgb16;
    rgb16.colour = PNG_COLOR_TYPE_RGB;
    rgb16.depth = 16;
    // Each sample is two bytes, high byte first; reading to 8 bits keeps 0x12, 0xAB and 0xFF and
    // drops the low bytes.
    rgb16.data = {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00};
    PngFixture grey_alpha;
    grey_alpha.colour = PNG_COLOR_TYPE_GRAY_ALPHA;
    grey_alpha.data = {77, 200};
    PngFixture grey_trns;
    grey_trns.colour = PNG_COLOR_TYPE_GRAY;
    grey_trns.w = 2;
    grey_trns.data = {5, 9};
    // The grey value 5 is declared transparent, so the first pixel gets alpha 0 and the second
    // 255. In the 1x1 level the clear pixel has no weight: the grey stays 9 and the alpha is 255 /
    // 2 = 127.
    grey_trns.trns_grey = 5;
    PngFixture rgba_max;  // max alpha from a text chunk after the image data
    rgba_max.colour = PNG_COLOR_TYPE_RGBA;
    rgba_max.w = 2;
    rgba_max.h = 2;
    rgba_max.data = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    rgba_max.text = "made with [mip_max_alpha] on";
    // Placed behind the pixels, the marker is seen only by a reader that goes on to the end of the
    // file before it builds the smaller levels.
    rgba_max.text_after = true;
    PngFixture rgba_mean = rgba_max;
    rgba_mean.text = "no markers";
    PngFixture huge;
    huge.colour = PNG_COLOR_TYPE_RGB;
    huge.w = 20000;
    huge.h = 1;
    // 20000 pixels of 3 bytes, so the file is complete and its width is the reason to refuse it.
    huge.data.assign(60000, 1);
    struct {
        const char* what;
        std::string bytes;
        int ok, w, h, bpp;
        V head;  // the first bytes of the chain
    } cases[] = {
        {"palette with transparency", png_bytes(palette), 1, 2, 1, 4, {10, 20, 30, 255, 40, 50, 60, 128, 20, 30, 40, 191}},
        {"grey below 8 bits", png_bytes(grey4), 1, 2, 1, 3, {255, 255, 255, 0, 0, 0, 127, 127, 127}},
        {"16-bit stripped", png_bytes(rgb16), 1, 1, 1, 3, {0x12, 0xAB, 0xFF}},
        {"grey with alpha", png_bytes(grey_alpha), 1, 1, 1, 4, {77, 77, 77, 200}},
        {"grey transparency", png_bytes(grey_trns), 1, 2, 1, 4, {5, 5, 5, 0, 9, 9, 9, 255, 9, 9, 9, 127}},
        {"max alpha marker", png_bytes(rgba_max), 1, 2, 2, 4, V(rgba_max.data.begin(), rgba_max.data.end())},
        {"side beyond the limit", png_bytes(huge), 0, 0, 0, 0, {}},
        {"truncated", png_bytes(rgba_max).substr(0, 60), 0, 0, 0, 0, {}},
        {"not a PNG", "P6 1 1 255\n\x01\x02\x03", 0, 0, 0, 0, {}},
    };
    for (auto& c : cases) {
        std::string path = env.data() + "/case.png";
        write_file(path, c.bytes);
        Png r = read_png(path);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        if (!r.ok || !c.ok) continue;
        EXPECT_EQ(r.w, c.w) << c.what;
        EXPECT_EQ(r.h, c.h) << c.what;
        EXPECT_EQ(r.bpp, c.bpp) << c.what;
        ASSERT_GE(r.all.size(), c.head.size()) << c.what;
        EXPECT_EQ(V(r.all.begin(), r.all.begin() + c.head.size()), c.head) << c.what;
    }
    // The markers choose the reduction of the 1x1 level.
    std::string path = env.data() + "/max.png";
    write_file(path, png_bytes(rgba_max));
    // The 2x2 RGBA level 0 takes 16 bytes, so this is the alpha of the 1x1 level: 255 as the
    // maximum of 255, 0, 0, 0, and below, without the marker, 255 / 4 = 63.
    EXPECT_EQ(read_png(path).all[16 + 3], 255);
    write_file(path, png_bytes(rgba_mean));
    EXPECT_EQ(read_png(path).all[16 + 3], 63);
    EXPECT_EQ(read_png(env.data() + "/missing.png").ok, 0);
}

TEST(ImagePng, CustomMipLevels)
{
    TestEnv env;
    // 64 x 96: each level filled with its own number in the red channel.
    PngFixture s;
    s.colour = PNG_COLOR_TYPE_RGB;
    s.w = 64;
    s.h = 96;
    // The filler 0xEE differs from every level number, so a level copied from the wrong place
    // shows up.
    s.data.assign(64 * 96 * 3, 0xEE);
    struct {
        // The layout packed into one picture: the 64x64 level on top, the 32x32 level below it on
        // the left, and the rest stacked in a column at x = 32. Each y there adds the side above
        // it: 64, 64 + 16 = 80, 80 + 8 = 88, then 92 and 94.
        int x, y, side;
    } place[] = {{0, 0, 64}, {0, 64, 32}, {32, 64, 16}, {32, 80, 8}, {32, 88, 4}, {32, 92, 2}, {32, 94, 1}};
    for (int l = 0; l < 7; l++)
        for (int y = 0; y < place[l].side; y++)
            for (int x = 0; x < place[l].side; x++) s.data[((place[l].y + y) * 64 + place[l].x + x) * 3] = (unsigned char)l;
    s.text = "[mip_custom]";
    std::string path = env.data() + "/custom.png";
    write_file(path, png_bytes(s));
    Png r = read_png(path);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.w, 64);
    // The stored height is one and a half times the real one, so 96 rows are reported as 64.
    EXPECT_EQ(r.h, 64);
    size_t at = 0;
    for (int l = 0, side = 64; l < 7; l++, side /= 2) {
        bool all = true;
        for (int i = 0; i < side * side; i++) all = all && r.all[at + i * 3] == l;
        EXPECT_TRUE(all) << "level " << l;
        at += (size_t)side * side * 3;
    }
    EXPECT_EQ(at, r.all.size());

    // A height that is not one and a half levels: warned, chain from the whole picture.
    s.h = 95;
    s.data.resize(64 * 95 * 3);
    write_file(path, png_bytes(s));
    message_log_clear();
    r = read_png(path);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.h, 95);
    EXPECT_NE(std::string(message_log_line(0)).find("Warning: Invalid height for custom MIP map in '"),
              std::string::npos);
    // A narrow picture whose levels run out of it still gets a whole chain.
    s.w = 1;
    s.h = 300;
    s.data.assign(300 * 3, 7);
    write_file(path, png_bytes(s));
    r = read_png(path);
    ASSERT_EQ(r.ok, 1);
    // 300 rows split into 200 for level 0 and 100 for level 1, so the height passes. Every byte of
    // the chain has to come from picture data, so all are 7.
    EXPECT_EQ(r.h, 200);
    for (unsigned char v : r.all) ASSERT_EQ(v, 7);
}

TEST(ImagePng, WritersRoundTrip)
{
    TestEnv env;
    // Values such as 0x1234 and 300 have two different bytes and would reveal a swapped byte
    // order, which 0 and 0xFFFF could not.
    std::vector<unsigned short> samples = {0, 1, 0x1234, 0xFFFF, 300, 0x8000};
    std::string path = env.data() + "/h.png";
    ASSERT_EQ(img_write_png_gray16(path.c_str(), samples.data(), 3, 2), 1);
    unsigned short* got = nullptr;
    int w, h;
    ASSERT_EQ(img_read_png_gray16(path.c_str(), &got, &w, &h), 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<unsigned short>(got, got + 6), samples);
    free(got);
    // The file holds big-endian samples, as PNG wants.
    std::string bytes = read_file(path);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");

    // 8-bit grey and RGB read as 16-bit grey.
    PngFixture g;
    g.colour = PNG_COLOR_TYPE_GRAY;
    g.w = 3;
    g.data = {0, 1, 255};
    write_file(path, png_bytes(g));
    ASSERT_EQ(img_read_png_gray16(path.c_str(), &got, &w, &h), 1);
    // 8-bit values are multiplied by 257, which repeats the byte: 1 becomes 0x0101 = 257 and 255
    // becomes exactly 65535.
    EXPECT_EQ(std::vector<unsigned short>(got, got + 3), (std::vector<unsigned short>{0, 257, 65535}));
    free(got);
    PngFixture c;
    c.colour = PNG_COLOR_TYPE_RGB_ALPHA;
    // Red, green and blue are equal, so the grey is 200 whatever the weights of the conversion;
    // the alpha of 9 must not affect it.
    c.data = {200, 200, 200, 9};
    write_file(path, png_bytes(c));
    ASSERT_EQ(img_read_png_gray16(path.c_str(), &got, &w, &h), 1);
    EXPECT_EQ(got[0], 200 * 257);
    free(got);
    // A palette with transparency expands to alpha, which heights do not keep.
    PngFixture pal;
    pal.colour = PNG_COLOR_TYPE_PALETTE;
    pal.w = 2;
    pal.palette = {{90, 90, 90}, {10, 10, 10}};
    pal.trns = {0, 255};
    pal.data = {0, 1};
    write_file(path, png_bytes(pal));
    ASSERT_EQ(img_read_png_gray16(path.c_str(), &got, &w, &h), 1);
    EXPECT_EQ(std::vector<unsigned short>(got, got + 2), (std::vector<unsigned short>{90 * 257, 10 * 257}));
    free(got);

    // The RGB writer takes the bottom row first, as a read-back of the view gives it.
    unsigned char view[] = {1, 1, 1, 2, 2, 2, 9, 9, 9, 8, 8, 8};  // bottom row, then top row
    // The writer reverses the rows, so the picture reads back with the 9s and 8s on top.
    ASSERT_EQ(img_write_png_rgb8(path.c_str(), view, 2, 2), 1);
    Png r = read_png(path);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(std::vector<unsigned char>(r.all.begin(), r.all.begin() + 12),
              (std::vector<unsigned char>{9, 9, 9, 8, 8, 8, 1, 1, 1, 2, 2, 2}));

    // The path leads through an ordinary file as if it were a directory, so the file cannot be
    // created and the writer returns 0. The next call is refused for its zero width.
    EXPECT_EQ(img_write_png_rgb8((path + "/under-a-file.png").c_str(), view, 2, 2), 0);
    EXPECT_EQ(img_write_png_gray16(path.c_str(), samples.data(), 0, 2), 0);
}

TEST(ImagePng, LoadRgba)
{
    TestEnv env;
    PngFixture rgb;
    rgb.colour = PNG_COLOR_TYPE_RGB;
    rgb.w = 2;
    rgb.data = {1, 2, 3, 4, 5, 6};
    std::string path = env.data() + "/a.png";
    write_file(path, png_bytes(rgb));
    unsigned char* p = nullptr;
    int w, h;
    ASSERT_EQ(img_load_rgba(path.c_str(), &p, &w, &h), 1);
    EXPECT_EQ(std::vector<unsigned char>(p, p + 8), (std::vector<unsigned char>{1, 2, 3, 255, 4, 5, 6, 255}));
    free(p);
    // Still named a.png, so the extension does not stop K7 data from loading; its own alpha is
    // kept, while the RGB picture above was given 255. P6 data is refused below.
    write_file(path, std::string("K7 1 1\n") + "\x05\x06\x07\x08");
    ASSERT_EQ(img_load_rgba(path.c_str(), &p, &w, &h), 1);
    EXPECT_EQ(std::vector<unsigned char>(p, p + 4), (std::vector<unsigned char>{5, 6, 7, 8}));
    free(p);
    write_file(path, "P6 1 1 255\n\x01\x02\x03");
    EXPECT_EQ(img_load_rgba(path.c_str(), &p, &w, &h), 0);
}

TEST(ImagePng, FoundAsGzipOrInArchive)
{
    TestEnv env;
    fs_reset();
    PngFixture s;
    s.colour = PNG_COLOR_TYPE_RGB;
    s.data = {7, 8, 9};
    std::string png = png_bytes(s);
    std::string ppm = std::string("P6 1 1 255\n") + "\x0a\x0b\x0c";
    write_file(env.data() + "/zipped.png.gz", gzip_bytes(png));
    write_file(env.data() + "/shade.ppm.gz", gzip_bytes(ppm));
    std::string member = std::string("K6 1 1\n") + "\x21\x22\x23";
    // The archive starts with one "size name" line per member, then a line with "-", then the
    // members' bytes back to back in the same order. The sizes are all that separates them, so
    // they must match the strings exactly.
    write_file(env.data() + "/pack.vak", std::to_string(png.size()) + " inside.png\n" + std::to_string(member.size()) +
                                             " tex/k.k6\n-\n" + png + member);
    // The files are complete only now, so the lookup state is reset once more before the names are
    // asked for.
    fs_reset();
    Png r = read_png("@zipped.png");
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(std::vector<unsigned char>(r.all.begin(), r.all.end()), (std::vector<unsigned char>{7, 8, 9}));
    r = read_png("@inside.png");
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.all.size(), 3u);
    const char* names[] = {"@shade.ppm", "@tex/k.k6"};
    // The first red bytes: 0x0a of the gzipped picture and 0x21 of the archive member.
    unsigned char first[] = {10, 33};
    for (int i = 0; i < 2; i++) {
        VFile* f = vfile_fopen(names[i], "rb");
        ASSERT_TRUE(f) << names[i];
        MipImage* p = nullptr;
        int w, h;
        EXPECT_EQ(img_read_rgb(f, &p, &w, &h), 1) << names[i];
        vfile_fclose(f);
        EXPECT_EQ(p[0], first[i]);
        free(p);
    }
    fs_reset();
}
