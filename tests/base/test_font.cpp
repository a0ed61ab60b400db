// Cutting fonts out of atlases, the text layout and the number plates.
#include "base/gl/font.h"

#include "base/files/fs.h"
#include "base/util/util.h"
#include "tests/base/test_font_atlas.h"
#include "tests/test_env.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
        for (int x = 0; x < a.w; x++) EXPECT_NE(memcmp(a.at(x, y), ATLAS_MARK, 4), 0) << x << "," << y;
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
    EXPECT_FLOAT_EQ(font_main.glyph[(unsigned char)'c'][0], 0);
    EXPECT_FLOAT_EQ(font_main.glyph[(unsigned char)'c'][2], 4.0f / 16);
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

// Row y of an RGBA plate W wide as its alphas: '#' opaque, '.' clear, '?' between.
static std::string alpha_row(const unsigned char* px, int W, int y)
{
    std::string row;
    for (int x = 0; x < W; x++) {
        unsigned char a = px[((size_t)y * W + x) * 4 + 3];
        row += a == 255 ? '#' : a == 0 ? '.' : '?';
    }
    return row;
}

TEST_F(FontTest, PlatesPickCondensedDigitsOnlyWhenTooWide)
{
    make_digits(&font_numbers, 12, 10);
    make_digits(&font_numbers_condensed, 6, 10);
    const int W = 32, H = 16;
    // The condensed digits take over once the text is wider than 9/8 of the
    // plate (36 here).  A cell's first column is its marker, left clear.
    struct {
        const char* text;
        const char* middle_row;
    } cases[] = {
        {"12", ".....###########.###########...."},    // 24 wide from 4
        {"123", "##########.###########.#########"},   // 36: still the wide digits, from -2
        {"1234", ".....#####.#####.#####.#####...."},  // 48 wide: condensed, 24 from 4
    };
    for (auto& c : cases) {
        std::vector<unsigned char> px(W * H * 4, 0);
        font_render_plate_number(px.data(), W, H, 1, 1, 1, 1, c.text);
        EXPECT_EQ(alpha_row(px.data(), W, H / 2), c.middle_row) << c.text;
    }
}

TEST_F(FontTest, PlateGlyphsClipAndKeepTheirPlaces)
{
    make_digits(&font_numbers, 12, 10);  // no condensed digits: wide text keeps these
    // "111" is 36 wide on a plate of 20: it starts at 10 - 18 = -8, so glyph 0
    // shows its columns 8..11, glyph 1 all of it, glyph 2 its columns 0..3.
    // 10 high, it starts at row 1 of a plate 12 high, and at row -2 of one 6
    // high, whose rows are all inside the glyphs.
    const std::string digits = "####.###########.###", clear = "....................";
    struct {
        int H;
        std::vector<std::string> rows;
    } cases[] = {
        {12, {clear, clear, digits, digits, digits, digits, digits, digits, digits, digits, digits, clear}},
        {6, {digits, digits, digits, digits, digits, digits}},
    };
    const int W = 20, GUARD = 3;  // rows of the buffer above and below the plate
    for (auto& c : cases) {
        std::vector<unsigned char> buffer((size_t)W * (c.H + 2 * GUARD) * 4, 0x11);
        unsigned char* plate = &buffer[(size_t)W * GUARD * 4];
        memset(plate, 0, (size_t)W * c.H * 4);
        font_render_plate_number(plate, W, c.H, 1, 1, 1, 1, "111");
        for (int y = 0; y < c.H; y++) EXPECT_EQ(alpha_row(plate, W, y), c.rows[y]) << "plate " << c.H << " row " << y;
        // Nothing is painted past the plate's first or last row.
        for (int y = 0; y < GUARD; y++)
            for (int i = 0; i < W * 4; i++) {
                ASSERT_EQ(buffer[(size_t)y * W * 4 + i], 0x11) << "plate " << c.H << " above, row " << y;
                ASSERT_EQ(buffer[((size_t)(GUARD + c.H + y) * W) * 4 + i], 0x11)
                    << "plate " << c.H << " below, row " << y;
            }
    }
}

TEST_F(FontTest, PlateBlendingAndEmptyFont)
{
    std::vector<unsigned char> px(8 * 8 * 4, 100);
    font_render_plate_number(px.data(), 8, 8, 1, 1, 1, 1, "1");  // no digits: nothing
    for (unsigned char v : px) ASSERT_EQ(v, 100);

    // A one-digit font whose glyph (3 x 4 pixels after the markers) is one
    // colour, painted over a plate of 200s: the glyph's alpha times a weighs
    // the tinted glyph against the plate, and the alpha channel blends alike;
    // the results are cut to whole steps.
    struct {
        unsigned char grey, alpha;
        float r, g, b, a;
        unsigned char want[4];
    } cases[] = {
        {128, 128, 1.0f, 0.5f, 0.0f, 1.0f, {163, 131, 99, 163}},
        {255, 255, 1.0f, 0.5f, 0.0f, 1.0f, {255, 127, 0, 255}},
        {128, 128, 1.0f, 0.5f, 0.0f, 0.5f, {181, 165, 149, 165}},
    };
    for (auto& c : cases) {
        AtlasMaker a(8, 5);
        a.mark(0, 0);
        a.mark(4, 0);
        a.fill(1, 1, 4, 5, c.grey, c.alpha);
        font_build_from_pixels(&font_numbers, a.p, a.w, a.h, "7");
        std::vector<unsigned char> plate(4 * 5 * 4, 200);
        font_render_plate_number(plate.data(), 4, 5, c.r, c.g, c.b, c.a, "7");
        // The cell fills the plate: the glyph's pixels are columns 1..3, rows 1..4.
        for (int y = 1; y < 5; y++)
            for (int x = 1; x < 4; x++)
                for (int k = 0; k < 4; k++)
                    EXPECT_EQ(plate[(y * 4 + x) * 4 + k], c.want[k])
                        << "grey " << (int)c.grey << " a " << c.a << " at " << x << "," << y << " channel " << k;
    }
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
    EXPECT_GT(font_main.advance[(unsigned char)'W'], 2 * font_main.advance[(unsigned char)'i']);
    // Every character row is one text line: all cells equally high.
    EXPECT_FLOAT_EQ(font_main.glyph[(unsigned char)'~'][3] - font_main.glyph[(unsigned char)'~'][1],
                    font_main.glyph[(unsigned char)'!'][3] - font_main.glyph[(unsigned char)'!'][1]);

    ASSERT_EQ(font_build(&font_numbers, "@numbers.png", "0123456789"), 1);
    ASSERT_EQ(font_build(&font_numbers_condensed, "@numbers-condensed.png", "0123456789"), 1);
    EXPECT_LT(font_numbers_condensed.advance[(unsigned char)'8'], font_numbers.advance[(unsigned char)'8']);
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
