// Cutting fonts out of atlases, the text layout and the number plates.
#include "base/gl/font.h"

#include "base/files/fs.h"
#include "base/util/util.h"
#include "tests/test_env.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const unsigned char MARK[4] = {255, 0, 255, 255};

// An RGBA atlas in a block sized for its whole mip chain, every pixel
// transparent white, with the given cells: each a left edge in a cell row
// whose top is given; cells are filled opaque with a grey of their index.
struct AtlasMaker {
    int w, h;
    unsigned char* p;
    AtlasMaker(int w_, int h_) : w(w_), h(h_)
    {
        size_t n = 0;
        for (int a = w, b = h;; a = a > 1 ? a / 2 : 1, b = b > 1 ? b / 2 : 1) {
            n += (size_t)a * b * 4;
            if (a == 1 && b == 1) break;
        }
        p = (unsigned char*)xcalloc(1, n);
        for (int i = 0; i < w * h; i++) memcpy(p + i * 4, "\xff\xff\xff\x00", 4);
    }
    unsigned char* at(int x, int y) { return p + ((size_t)y * w + x) * 4; }
    void mark(int x, int y) { memcpy(at(x, y), MARK, 4); }
    void fill(int x0, int y0, int x1, int y1, unsigned char v, unsigned char alpha = 255)
    {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                unsigned char* q = at(x, y);
                q[0] = q[1] = q[2] = v;
                q[3] = alpha;
            }
    }
};

struct FontTest : ::testing::Test {
    Font saved_main = font_main, saved_numbers = font_numbers, saved_condensed = font_numbers_condensed;
    void SetUp() override
    {
        memset(&font_main, 0, sizeof font_main);
        memset(&font_numbers, 0, sizeof font_numbers);
        memset(&font_numbers_condensed, 0, sizeof font_numbers_condensed);
    }
    void TearDown() override
    {
        free(font_main.pixels);
        free(font_numbers.pixels);
        free(font_numbers_condensed.pixels);
        font_main = saved_main;
        font_numbers = saved_numbers;
        font_numbers_condensed = saved_condensed;
    }
};

}  // namespace

TEST_F(FontTest, AtlasCellsAdvancesAndBlankedMarkers)
{
    // Two cell rows: row 0 (y 0..8) cells at x 0, 8, 24 and an end marker at
    // 28 (the rest of the row is never a cell); row 1 (y 8..20) cells at 0, 6.
    AtlasMaker a(32, 20);
    a.mark(0, 0);
    a.mark(8, 0);
    a.mark(24, 0);
    a.mark(28, 0);
    a.mark(0, 8);
    a.mark(6, 8);
    a.mark(30, 8);
    a.fill(1, 1, 7, 7, 200);
    font_build_from_pixels(&font_main, a.p, a.w, a.h, "A-BCD");
    Font& f = font_main;
    ASSERT_EQ(f.pixels, a.p);
    EXPECT_EQ(f.width, 32);
    EXPECT_EQ(f.height, 20);
    struct {
        unsigned char c;
        float l, t, r, b, adv;
    } cells[] = {{'A', 0, 0, 8, 8, 1},      {'-', 8, 0, 24, 8, 2},   {'B', 24, 0, 28, 8, 0.5f},
                 {'C', 0, 8, 6, 20, 0.5f},  {'D', 6, 8, 30, 20, 2}};
    for (auto& c : cells) {
        EXPECT_FLOAT_EQ(f.glyph[c.c][0], c.l / 32) << c.c;
        EXPECT_FLOAT_EQ(f.glyph[c.c][1], c.t / 20) << c.c;
        EXPECT_FLOAT_EQ(f.glyph[c.c][2], c.r / 32) << c.c;
        EXPECT_FLOAT_EQ(f.glyph[c.c][3], c.b / 20) << c.c;
        EXPECT_FLOAT_EQ(f.advance[c.c], c.adv) << c.c;
    }
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)' '], 2);  // the blank is as wide as "-"
    EXPECT_FLOAT_EQ(f.advance[(unsigned char)'Z'], 2.0f / 3);
    EXPECT_FLOAT_EQ(f.glyph[(unsigned char)'Z'][2], 0);
    // Every marker became transparent white; glyph pixels stayed.
    for (int y = 0; y < a.h; y++)
        for (int x = 0; x < a.w; x++) EXPECT_NE(memcmp(a.at(x, y), MARK, 4), 0) << x << "," << y;
    EXPECT_EQ(memcmp(a.at(0, 0), "\xff\xff\xff\x00", 4), 0);
    EXPECT_EQ(a.at(3, 3)[0], 200);
    // The mip chain behind level 0 was rebuilt: level 1 is 16 x 10.
    unsigned char* level1 = a.p + 32 * 20 * 4;
    EXPECT_GT(level1[(1 * 16 + 1) * 4 + 3], 0);
}

TEST_F(FontTest, CellRowsWrapToTheTop)
{
    AtlasMaker a(16, 4);
    a.mark(0, 0);
    a.mark(4, 0);
    a.mark(8, 0);
    font_build_from_pixels(&font_main, a.p, a.w, a.h, "abc");
    // "c" finds the row full and starts over at the only row.
    EXPECT_FLOAT_EQ(font_main.glyph['c'][0], 0);
    EXPECT_FLOAT_EQ(font_main.glyph['c'][2], 4.0f / 16);
}

TEST_F(FontTest, LayoutTabsNewlinesAndReturns)
{
    AtlasMaker a(64, 8);
    a.mark(0, 0);
    a.mark(4, 0);   // "-" half a unit
    a.mark(12, 0);  // "W" one unit
    a.mark(20, 0);
    font_build_from_pixels(&font_main, a.p, a.w, a.h, "-W");
    struct {
        const char* text;
        float width;
    } cases[] = {
        {"", 0},           {"W", 1},          {"W W", 2.5f},         {"\t", 4},     {"\t\t", 8},
        {"W\t", 4},        {"WWWW\t", 8},     {"WWWWWWWW\n-", 0.5f}, {"WW\rW", 1},  {"W\tW", 5},
        {"zz", 4.0f / 3},  {"W\n", 0},
    };
    for (auto& c : cases) EXPECT_FLOAT_EQ(font_text_width(c.text), c.width) << c.text;
}

// Digit atlases: each digit a solid block w wide, 10 high, opaque red-ish.
static void make_digits(Font* f, int digit_width)
{
    int w = digit_width * 10 + 2;
    AtlasMaker a(w, 10);
    for (int i = 0; i <= 10; i++) a.mark(i * digit_width, 0);
    for (int i = 0; i < 10; i++) a.fill(i * digit_width + 1, 1, (i + 1) * digit_width, 10, 255);
    font_build_from_pixels(f, a.p, a.w, a.h, "0123456789");
}

TEST_F(FontTest, PlatesPickCondensedDigitsOnlyWhenTooWide)
{
    make_digits(&font_numbers, 12);
    make_digits(&font_numbers_condensed, 6);
    const int W = 32, H = 16;
    struct {
        const char* text;
        int condensed;
    } cases[] = {{"12", 0}, {"123", 0}, {"1234", 1}};  // 9 x 32 / 8 = 36 >= 36, < 48
    for (auto& c : cases) {
        std::vector<unsigned char> px(W * H * 4, 0);
        font_render_plate_number(px.data(), W, H, 1, 1, 1, 1, c.text);
        // Measure the painted span of the middle row.
        int first = -1, last = -1;
        for (int x = 0; x < W; x++)
            if (px[((H / 2) * W + x) * 4 + 3] == 255) {
                if (first < 0) first = x;
                last = x;
            }
        int len = (int)strlen(c.text);
        int glyph = c.condensed ? 6 : 12;
        int tw = len * glyph;
        int x0 = W / 2 - tw / 2;
        // Each cell's column 0 is the blanked marker column: painted from +1.
        int want_first = x0 + 1 < 0 ? 0 : x0 + 1;
        if (x0 < 0) {
            // Clipped at the left: the first visible painted column.
            want_first = 0;
            for (int k = 0; k < len; k++)
                if (x0 + k * glyph + glyph > 0) {
                    int s = x0 + k * glyph + 1;
                    want_first = s < 0 ? 0 : s;
                    break;
                }
        }
        int want_last = x0 + tw - 1 >= W ? W - 1 : x0 + tw - 1;
        EXPECT_EQ(first, want_first) << c.text;
        EXPECT_EQ(last, want_last) << c.text;
    }
}

TEST_F(FontTest, PlateGlyphsClipAndKeepTheirPlaces)
{
    make_digits(&font_numbers, 12);  // no condensed digits: wide text keeps these
    const int W = 20, H = 12;
    std::vector<unsigned char> px(W * H * 4, 0);
    // 3 digits, 36 wide on a plate of 20: x starts at 10 - 18 = -8.
    font_render_plate_number(px.data(), W, H, 1, 1, 1, 1, "111");
    // Glyph 0 covers -8..3 (painted -7..3), glyph 1 4..15 (painted 5..15),
    // glyph 2 16..27 (painted 17..19).
    int y = H / 2;
    for (int x = 0; x < W; x++) {
        int painted = (x <= 3) || (x >= 5 && x <= 15) || (x >= 17);
        EXPECT_EQ(px[(y * W + x) * 4 + 3] == 255, painted) << x;
    }
    // Row placement: height 10 centred on 12 puts the top at 1; the marker
    // row of the cell (transparent) lands on row 1.
    EXPECT_EQ(px[(1 * W + 6) * 4 + 3], 0);
    EXPECT_EQ(px[(2 * W + 6) * 4 + 3], 255);
    EXPECT_EQ(px[(0 * W + 6) * 4 + 3], 0);
    EXPECT_EQ(px[(11 * W + 6) * 4 + 3], 0);
}

TEST_F(FontTest, PlateBlendingAndEmptyFont)
{
    std::vector<unsigned char> px(8 * 8 * 4, 100);
    font_render_plate_number(px.data(), 8, 8, 1, 1, 1, 1, "1");  // no digits: nothing
    for (unsigned char v : px) ASSERT_EQ(v, 100);

    // A one-digit font whose glyph is half-transparent mid grey.
    AtlasMaker a(8, 5);
    a.mark(0, 0);
    a.mark(4, 0);
    a.fill(1, 1, 4, 5, 128, 128);
    font_build_from_pixels(&font_numbers, a.p, a.w, a.h, "7");
    std::vector<unsigned char> plate(4 * 5 * 4, 200);
    font_render_plate_number(plate.data(), 4, 5, 1.0f, 0.5f, 0.0f, 1.0f, "7");
    // Placed at (0, 0); pixel (2, 2) is a glyph pixel.
    const unsigned char* d = &plate[(2 * 4 + 2) * 4];
    float alpha = 128 / 255.0f;
    float s[4] = {128 / 255.0f, 128 / 255.0f * 0.5f, 0, alpha};
    for (int c = 0; c < 4; c++)
        EXPECT_EQ(d[c], (int)(255 * (s[c] * alpha + 200 / 255.0f * (1 - alpha)))) << c;
}

TEST_F(FontTest, GeneratedAtlasesCutIntoTheirCharacters)
{
    TestEnv env;
    setenv("SK_HOME", SK_GAME_DIR, 1);
    fs_reset();
    char printable[0x7f - 0x21 + 1];
    for (int c = 0x21; c <= 0x7e; c++) printable[c - 0x21] = (char)c;
    printable[0x7f - 0x21] = 0;
    ASSERT_EQ(font_build(&font_main, "@font.png", printable), 1);
    for (int c = 0x21; c <= 0x7e; c++) {
        EXPECT_GT(font_main.advance[c], 0.1f) << (char)c;
        EXPECT_LT(font_main.advance[c], 1.5f) << (char)c;
        EXPECT_LT(font_main.glyph[c][0], font_main.glyph[c][2]) << (char)c;
        EXPECT_LT(font_main.glyph[c][1], font_main.glyph[c][3]) << (char)c;
    }
    EXPECT_GT(font_main.advance['W'], 2 * font_main.advance['i']);
    // Every character row is one text line: all cells equally high.
    EXPECT_FLOAT_EQ(font_main.glyph['~'][3] - font_main.glyph['~'][1], font_main.glyph['!'][3] - font_main.glyph['!'][1]);

    ASSERT_EQ(font_build(&font_numbers, "@numbers.png", "0123456789"), 1);
    ASSERT_EQ(font_build(&font_numbers_condensed, "@numbers-condensed.png", "0123456789"), 1);
    EXPECT_LT(font_numbers_condensed.advance['8'], font_numbers.advance['8']);
    // Three digits fit a 128-pixel plate in the normal digits; four take the
    // condensed ones and still fit.
    for (const char* text : {"999", "8888"}) {
        std::vector<unsigned char> plate(128 * 128 * 4, 0);
        font_render_plate_number(plate.data(), 128, 128, 1, 1, 1, 1, text);
        int left = 128, right = -1, lit = 0;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++)
                if (plate[(y * 128 + x) * 4 + 3] > 128) {
                    lit++;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        EXPECT_GT(lit, 1000) << text;
        EXPECT_GT(left, 0) << text;
        EXPECT_LT(right, 127) << text;
    }
    fs_reset();
}
