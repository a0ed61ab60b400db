// The default track's ground markings and ground pictures as the generator
// wrote them: hundreds of decals on about a dozen soft-edged pictures, all on
// the field, and tile pictures that repeat across their hidden border and can
// be told apart by their colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/image/image.h"
#include "tests/test_env.h"
#include "tools/datagen/rabbithill_ground.h"

namespace {

struct RabbithillDecals : ::testing::Test {
    TestEnv env;
    void SetUp() override
    {
        setenv("SK_HOME", SK_GAME_DIR, 1);
        fs_reset();
    }
    void TearDown() override { fs_reset(); }
};

struct DecalRecord {
    float x, z, angle, length, width;
    std::string texture;
};

// Every line of "rabbithill/decals", each read with the pattern the file is
// written with; a line that does not read fails the test (the game's reader
// would stop there and drop the rest).
std::vector<DecalRecord> read_decals()
{
    std::vector<DecalRecord> out;
    std::istringstream text(read_file(std::string(SK_GAME_DIR) + "/rabbithill/decals"));
    std::string line;
    int number = 0;
    while (std::getline(text, line)) {
        number++;
        DecalRecord d;
        char name[1024];
        if (sscanf(line.c_str(), "[ %f %f ] %f %f %f %1023s", &d.x, &d.z, &d.angle, &d.length, &d.width, name) != 6) {
            ADD_FAILURE() << "line " << number << " does not read: " << line;
            continue;
        }
        d.texture = name;
        out.push_back(d);
    }
    return out;
}

struct Picture {
    int w = 0, h = 0, bpp = 0;
    std::vector<unsigned char> px;  // level 0
    const unsigned char* at(int x, int y) const { return &px[((size_t)y * w + x) * bpp]; }
};

bool load_picture(const std::string& name, Picture* p)
{
    MipImage* pixels = nullptr;
    if (!img_read_png(name.c_str(), &pixels, &p->w, &p->h, &p->bpp)) return false;
    p->px.assign(pixels, pixels + (size_t)p->w * p->h * p->bpp);
    free(pixels);
    return true;
}

TEST_F(RabbithillDecals, HundredsOfMarkingsOnAboutADozenPictures)
{
    std::vector<DecalRecord> decals = read_decals();
    EXPECT_GE(decals.size(), 300u);
    EXPECT_LE(decals.size(), 700u);
    std::map<std::string, int> uses;
    for (const DecalRecord& d : decals) uses[d.texture]++;
    EXPECT_GE(uses.size(), 10u);
    EXPECT_LE(uses.size(), 14u);
    for (const auto& [name, count] : uses) EXPECT_EQ(name.rfind("@ground/", 0), 0u) << name;
}

// Each rectangle from its centre, length axis (sin a, cos a) and width axis
// (cos a, -sin a), the width being a share of the length.
TEST_F(RabbithillDecals, EveryRectangleLiesOnTheFieldAndOneCrossesItsMiddle)
{
    using rabbithill::FIELD;
    std::vector<DecalRecord> decals = read_decals();
    ASSERT_FALSE(decals.empty());
    bool across_middle = false;
    for (const DecalRecord& d : decals) {
        std::string where = std::to_string(d.x) + ", " + std::to_string(d.z) + " " + d.texture;
        ASSERT_TRUE(std::isfinite(d.x) && std::isfinite(d.z) && std::isfinite(d.angle)) << where;
        EXPECT_GT(d.length, 0) << where;
        EXPECT_LE(d.length, 256) << where;
        EXPECT_GT(d.width, 0) << where;
        float s = std::sin(d.angle), c = std::cos(d.angle);
        float half_len = d.length / 2, half_wide = d.width * d.length / 2;
        float x0 = FIELD, x1 = 0, z0 = FIELD, z1 = 0;
        for (int corner = 0; corner < 4; corner++) {
            float along = (corner & 1) ? half_len : -half_len, across = (corner & 2) ? half_wide : -half_wide;
            float x = d.x + s * along + c * across, z = d.z + c * along - s * across;
            x0 = std::min(x0, x), x1 = std::max(x1, x);
            z0 = std::min(z0, z), z1 = std::max(z1, z);
        }
        EXPECT_TRUE(x0 >= 0 && z0 >= 0 && x1 <= FIELD && z1 <= FIELD) << where;
        const float middle = FIELD / 2;
        across_middle = across_middle || (x0 < middle && x1 > middle) || (z0 < middle && z1 > middle);
    }
    EXPECT_TRUE(across_middle);
}

// A decal's picture is stretched over its rectangle and blended with its
// alpha: a picture that is not clear at its rim draws the rectangle's outline.
TEST_F(RabbithillDecals, PicturesAreRgbaAndClearAtTheirRim)
{
    std::set<std::string> names;
    for (const DecalRecord& d : read_decals()) names.insert(d.texture);
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        Picture p;
        ASSERT_TRUE(load_picture(name, &p)) << name;
        ASSERT_EQ(p.bpp, 4) << name;
        int rim = 0, most = 0;
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++) {
                int a = p.at(x, y)[3];
                most = std::max(most, a);
                if (x == 0 || y == 0 || x == p.w - 1 || y == p.h - 1) rim = std::max(rim, a);
            }
        EXPECT_LE(rim, 3) << name;
        EXPECT_GE(most, 64) << name << " shows nothing";
    }
}

struct TilePicture {
    int tile;
    Picture p;
};

std::vector<TilePicture> tile_pictures()
{
    std::vector<TilePicture> out;
    for (int t = 0; t < rabbithill::TILE_COUNT; t++) {
        TilePicture tp{t, {}};
        if (!load_picture(rabbithill::tile_texture(t), &tp.p)) {
            ADD_FAILURE() << rabbithill::tile_texture(t);
            continue;
        }
        if (tp.p.w != 256 || tp.p.h != 256 || tp.p.bpp < 3) {
            ADD_FAILURE() << rabbithill::tile_texture(t) << " is " << tp.p.w << " x " << tp.p.h;
            continue;
        }
        out.push_back(std::move(tp));
    }
    return out;
}

// The ground composition shows pixels 16..239 of a tile; the 16-pixel border
// on each side repeats the shown pattern, 224 pixels on.  A corner blend
// repeats that way along the axis its corner weights do not change on; across
// its gradient the border carries the edge's own blend on, as the neighbouring
// tile sharing that edge does.
TEST_F(RabbithillDecals, TilePicturesRepeatAcrossTheirHiddenBorder)
{
    using namespace rabbithill;
    std::vector<TilePicture> tiles = tile_pictures();
    ASSERT_EQ(tiles.size(), (size_t)TILE_COUNT);
    for (const TilePicture& tp : tiles) {
        int bits = tile_corner_bits(tp.tile);  // 8 = top left, 4 = top right, 2 = bottom left, 1 = bottom right
        bool same_across = ((bits >> 3) & 1) == ((bits >> 2) & 1) && ((bits >> 1) & 1) == (bits & 1);
        bool same_down = ((bits >> 3) & 1) == ((bits >> 1) & 1) && ((bits >> 2) & 1) == (bits & 1);
        const Picture& p = tp.p;
        int bad = 0;
        auto same = [&](int x0, int y0, int x1, int y1) {
            for (int c = 0; c < 3; c++)
                if (p.at(x0, y0)[c] != p.at(x1, y1)[c]) return false;
            return true;
        };
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 32; x++) {
                // Columns 0..15 are 224..239 again, columns 240..255 are 16..31.
                if (same_across && !same(x < 16 ? x : x + 208, y, x < 16 ? x + 224 : x - 16, y)) bad++;
                if (same_down && !same(y, x < 16 ? x : x + 208, y, x < 16 ? x + 224 : x - 16)) bad++;
            }
        EXPECT_EQ(bad, 0) << tile_texture(tp.tile);
    }
}

// A variant is its surface's picture along the edges, where it meets the
// neighbouring tiles, and a ground of its own in the middle.
TEST_F(RabbithillDecals, TileVariantsMeetTheirNeighboursAsThePlainTileDoes)
{
    using namespace rabbithill;
    std::vector<TilePicture> tiles = tile_pictures();
    ASSERT_EQ(tiles.size(), (size_t)TILE_COUNT);
    for (int s = HARDPACK; s <= GRASS; s++) {
        const Picture &plain = tiles[s].p, &alt = tiles[ALT_FIRST + s].p;
        int off = 0;
        double middle = 0;
        for (int y = 16; y < 240; y++)
            for (int x = 16; x < 240; x++) {
                bool edge = x < 20 || x >= 236 || y < 20 || y >= 236;
                for (int c = 0; c < 3; c++) {
                    int d = std::abs(plain.at(x, y)[c] - alt.at(x, y)[c]);
                    if (edge && d > 1) off++;
                    if (x >= 96 && x < 160 && y >= 96 && y < 160) middle += d;
                }
            }
        EXPECT_EQ(off, 0) << tile_texture(ALT_FIRST + s);
        EXPECT_GT(middle / (64 * 64 * 3), 4.0) << tile_texture(ALT_FIRST + s);
    }
}

// Each tile picture shows in a colour of its own: no two share a mean colour
// to the byte.
TEST_F(RabbithillDecals, TilePicturesHaveDistinctMeanColours)
{
    using namespace rabbithill;
    std::vector<TilePicture> tiles = tile_pictures();
    ASSERT_EQ(tiles.size(), (size_t)TILE_COUNT);
    std::map<std::vector<long>, int> seen;
    for (const TilePicture& tp : tiles) {
        double sum[3] = {0, 0, 0};
        for (int y = 16; y < 240; y++)
            for (int x = 16; x < 240; x++)
                for (int c = 0; c < 3; c++) sum[c] += tp.p.at(x, y)[c];
        std::vector<long> mean;
        for (double s : sum) mean.push_back(std::lround(s / (224.0 * 224.0)));
        auto [at, fresh] = seen.emplace(mean, tp.tile);
        EXPECT_TRUE(fresh) << tile_texture(tp.tile) << " has the mean colour of " << tile_texture(at->second) << ": "
                           << mean[0] << " " << mean[1] << " " << mean[2];
    }
}

}  // namespace
