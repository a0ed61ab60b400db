/*
 * Feeds short tile descriptions from memory to the two readers, terrain_parse_tileinfo and
 * terrain_read_texturelist, and checks what they leave in the per-tile slots of a Terrain:
 * textures, friction and rolling curves, roost types and transition ids. The texture loader is
 * swapped for a fake one that hands out predictable ids and logs requests, so no picture files or
 * OpenGL context are needed. Warnings are read back from the global console log, which therefore
 * has to be cleared before a text whose messages are compared. The last tests evaluate the curves
 * that were read, passing the squared speed for friction and the plain speed for rolling
 * resistance.
 */
#include "track/terrain/ground_tiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/files/vfile.h"
#include "base/util/console.h"
#include "tests/test_env.h"
#include "track/terrain/terrain.h"

// A curve point with a zero, negative, NaN or missing speed is expected to be stored at this
// speed. It can't be stored as 0, because a speed of 0 marks the end of a curve that isn't full.
static const float MIN_SPEED = 9.5367431640625e-07f;  // 2^-20

// Hands out one id per distinct name, in the order of first request, and
// remembers every request; names containing "missing" fail to load.
static std::map<std::string, unsigned> fake_ids;
// Holds repeated and failed requests too, so a test can prove that a name was never asked for.
static std::vector<std::string> fake_requests;

// A plain function with static state, because ground_texture_loader is a bare function pointer and
// can't carry a fixture object along.
static unsigned fake_loader(const char* name)
{
    fake_requests.push_back(name);
    if (strstr(name, "missing")) return 0;
    auto it = fake_ids.find(name);
    if (it != fake_ids.end()) return it->second;
    // The size is taken before the insertion, so the first name gets 100 and the second 101.
    // Starting at 100 keeps real ids apart from 0, the failure value, and from the stale 77 that
    // one test plants in a slot.
    unsigned id = 100 + (unsigned)fake_ids.size();
    fake_ids[name] = id;
    return id;
}

// Each test gets its own Terrain, an empty log and empty loader records. The loader pointer is
// global, so the destructor must put the old one back or later tests in the same program would
// load fake textures.
struct GroundTiles : ::testing::Test {
    TestEnv env;  // warnings go to the log as well
    // Owned by the fixture and freed in its destructor. Several tests read text after text into
    // this one object, so they also rely on each read starting afresh.
    Terrain* terrain = new Terrain();
    // Member initialisers run before the constructor body, so this catches the real loader before
    // fake_loader replaces it.
    unsigned (*saved_loader)(const char*) = ground_texture_loader;

    GroundTiles()
    {
        ground_texture_loader = fake_loader;
        fake_ids.clear();
        fake_requests.clear();
        message_log_clear();
    }
    ~GroundTiles() override
    {
        ground_texture_loader = saved_loader;
        delete terrain;
    }

    // Goes through the fake loader, so it yields the id the reader got if the name was requested.
    // A name not seen before gets a fresh id, which can't equal one already stored, and the
    // comparison fails as it should. The call also adds the name to fake_requests, which matters
    // to tests that scan that list afterwards.
    unsigned id_of(const std::string& name) { return fake_loader(name.c_str()); }

    // Parses the text as a whole "tileinfo" file. A failed ASSERT here leaves only this helper,
    // not the calling test.
    void tileinfo(const std::string& text)
    {
        VFile* f = vfile_open_memory(text.data(), (int)text.size());
        ASSERT_NE(f, nullptr);
        // The result is 1 even for texts with unknown keywords or bad numbers: those cost a
        // warning, not the load.
        EXPECT_EQ(terrain_parse_tileinfo(terrain, f), 1);
        vfile_fclose(f);
    }
    void texturelist(const std::string& text)
    {
        VFile* f = vfile_open_memory(text.data(), (int)text.size());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(terrain_read_texturelist(terrain, f), 1);
        vfile_fclose(f);
    }
    // Every console line since the fixture began, oldest first.
    static std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (int i = message_log.write_index - 1; i >= 0; i--) out.push_back(message_log_line(i));
        return out;
    }
};

// Kind and texture are parameters because they depend on how the entry came about: an unused entry
// is ROOST_NONE, while one that a line has set up is ROOST_DIRT. The two angles are pi/2 and
// pi/16.
static void expect_roost_defaults(const RoostType& r, int kind, unsigned texture)
{
    EXPECT_EQ(r.kind, kind);
    EXPECT_EQ(r.texture, texture);
    EXPECT_FLOAT_EQ(r.count, 10);
    EXPECT_FLOAT_EQ(r.dig, 1);
    EXPECT_FLOAT_EQ(r.slip_threshold, 4);
    EXPECT_FLOAT_EQ(r.slow_angle, 1.5707963f);
    EXPECT_FLOAT_EQ(r.fast_angle, 0.19634954f);
    EXPECT_FLOAT_EQ(r.slow_speed, 0);
    EXPECT_FLOAT_EQ(r.fast_speed, 64);
    EXPECT_FLOAT_EQ(r.size, 0.25f);
    EXPECT_FLOAT_EQ(r.grow, 4);
    EXPECT_FLOAT_EQ(r.drag, 0.5f);
    EXPECT_FLOAT_EQ(r.vscale, 1);
    EXPECT_FLOAT_EQ(r.randomize, 15);
    EXPECT_EQ(r.r, 255);
    EXPECT_EQ(r.g, 255);
    EXPECT_EQ(r.b, 255);
    EXPECT_EQ(r.a, 255);
    EXPECT_EQ(r.fade_r, 0);
    EXPECT_EQ(r.fade_g, 0);
    EXPECT_EQ(r.fade_b, 0);
    // Fades are kept in units of 128 of the written number, so this default is what "fade_a=-256"
    // would store.
    EXPECT_EQ(r.fade_a, -2);
}

// Slot t holds friction 1 and rolling resistance (5, 15) at every speed.
static void expect_default_curves(const Terrain* terrain, int t)
{
    EXPECT_FLOAT_EQ(terrain->friction_mu[t][0], 1);
    EXPECT_FLOAT_EQ(terrain->friction_v[t][0], 1);
    EXPECT_FLOAT_EQ(terrain->roll_ab[t][0][0], 5);
    EXPECT_FLOAT_EQ(terrain->roll_ab[t][0][1], 15);
    EXPECT_FLOAT_EQ(terrain->roll_v[t][0], 1);
    // A zero speed right after the first point ends the curve there, which makes it constant.
    for (int i = 1; i < GROUND_CURVE_POINTS; i++) {
        EXPECT_EQ(terrain->friction_v[t][i], 0);
        EXPECT_EQ(terrain->roll_v[t][i], 0);
    }
    // The single point lies at speed 1, so these speeds fall below it, on it and beyond it.
    // Friction takes the square of the speed, rolling resistance the speed itself.
    for (float s : {0.0f, 1.0f, 30.0f}) {
        float a, b;
        EXPECT_FLOAT_EQ(ground_friction(terrain, t, s * s), 1);
        ground_roll_resist(terrain, t, s, &a, &b);
        EXPECT_FLOAT_EQ(a, 5);
        EXPECT_FLOAT_EQ(b, 15);
    }
}

// ---------------------------------------------------------------------------
// Defaults and the empty files

TEST_F(GroundTiles, RoostDefaultsLoadTheRoostTexture)
{
    RoostType r;
    // Filled with a pattern first, so that a field the defaults forget to set shows up as a wrong
    // value instead of a lucky zero.
    memset(&r, 0x5a, sizeof r);
    roost_type_defaults(&r);
    expect_roost_defaults(r, ROOST_NONE, id_of("@roost.png"));
}

// A track whose file commits no tile still needs a slot 0 that the tile map
// can point at, whatever a track loaded before left there.
TEST_F(GroundTiles, EmptyFilesLeaveUsableSlotZero)
{
    for (bool list : {false, true}) {
        SCOPED_TRACE(list ? "texturelist" : "tileinfo");
        // Bytes of 0x7f make huge nonzero floats, so a speed left over from here could not pass
        // for the zero that ends a curve.
        memset(terrain->friction_v, 0x7f, sizeof terrain->friction_v);
        memset(terrain->roost, 0x7f, sizeof terrain->roost);
        terrain->tile_textures[0] = 77;
        terrain->tile_count = 9;
        // Neither text commits a tile: the list has only blank lines, and the other one sets a
        // texture and a friction point but has no "addtile".
        if (list)
            texturelist("\n  \r\n");
        else
            tileinfo("texture lost.png\nfriction 0.2 3\n");  // never committed
        EXPECT_EQ(terrain->tile_count, 0);
        EXPECT_EQ(terrain->tile_textures[0], 0u);
        expect_default_curves(terrain, 0);
        for (int i = 0; i < GROUND_ROOST_TYPES; i++) expect_roost_defaults(terrain->roost[0][i], ROOST_NONE, id_of("@roost.png"));
    }
}

// ---------------------------------------------------------------------------
// "tileinfo" keywords

TEST_F(GroundTiles, TileinfoCommitsTilesInOrder)
{
    // Blank lines, leading blanks and tabs between keyword and value are all to be skipped without
    // a warning. The first tile has no friction line and must keep the default curves, untouched
    // by the second tile's values.
    tileinfo("texture @dirt.png\naddtile\n"
             "\n   \t\r\n"
             "  texture\t\tmy grass.png  \r\n"
             "friction 0.3 2\r\n"
             "addtile\r\n"
             "texture lost.png\nfriction 0.1 1\naddtile2\n");
    EXPECT_EQ(terrain->tile_count, 2);
    EXPECT_EQ(terrain->tile_textures[0], id_of("@dirt.png"));
    expect_default_curves(terrain, 0);
    // The value keeps its inner and trailing blanks but not the CR.
    EXPECT_EQ(terrain->tile_textures[1], id_of("my grass.png  "));
    // The first friction line replaces the default point instead of adding to it, so the curve has
    // one point and then the terminator.
    EXPECT_FLOAT_EQ(terrain->friction_mu[1][0], 0.3f);
    EXPECT_FLOAT_EQ(terrain->friction_v[1][0], 2);
    EXPECT_EQ(terrain->friction_v[1][1], 0);
    // Keywords after the last "addtile" are lost; "addtile2" is no keyword.
    EXPECT_EQ(terrain->tile_textures[2], 0u);
    EXPECT_EQ(messages(), std::vector<std::string>{"tileinfo warning: Unknown identifier 'addtile2'\n"});
}

TEST_F(GroundTiles, UnknownKeywordsWarnWithTheKeyword)
{
    // Keywords match in full and by case: "Texture" and the shortened "frict" are both unknown,
    // and the warning leaves out the values behind them. There is no "addtile", so the request for
    // "" also shows that a texture is asked for without its tile being committed.
    tileinfo("Texture a.png\nfrict 1 1\ntexture\n");
    EXPECT_EQ(messages(), (std::vector<std::string>{"tileinfo warning: Unknown identifier 'Texture'\n",
                                                    "tileinfo warning: Unknown identifier 'frict'\n"}));
    // A keyword without a value still counts: the texture named "" is asked for.
    EXPECT_EQ(fake_requests.back(), "");
}

TEST_F(GroundTiles, ReadingStopsAt256Tiles)
{
    std::string text;
    for (int i = 0; i < 256; i++) text += "texture t" + std::to_string(i) + ".png\naddtile\n";
    // The bogus keyword is a trap: reading even one line too far would either request t256.png or
    // leave a warning in the log.
    text += "texture t256.png\nbogus\naddtile\n";
    tileinfo(text);
    EXPECT_EQ(terrain->tile_count, 256);
    EXPECT_EQ(terrain->tile_textures[255], id_of("t255.png"));
    EXPECT_TRUE(messages().empty());  // nothing after the 256th tile was read
    for (const std::string& r : fake_requests) EXPECT_NE(r, "t256.png");
}

// A line longer than the reader's buffer is read in pieces; nothing overruns.
TEST_F(GroundTiles, OverlongLinesAreSplit)
{
    // "texture " takes 8 of the 1023 characters of the first piece, which leaves 1015 for the
    // name. The other 485 come back as a line of their own and are taken for an unknown keyword,
    // hence exactly one warning.
    std::string name(1500, 'x');
    tileinfo("texture " + name + "\naddtile\n");
    EXPECT_EQ(terrain->tile_count, 1);
    ASSERT_FALSE(fake_requests.empty());
    // The roost defaults of the first tile are set up before any line is read, so their texture is
    // requested first.
    EXPECT_EQ(fake_requests[0], "@roost.png");
    bool found = false;
    for (const std::string& r : fake_requests) found |= r == std::string(1023 - 8, 'x');
    EXPECT_TRUE(found);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].rfind("tileinfo warning: Unknown identifier 'xxx", 0), 0u);
}

// ---------------------------------------------------------------------------
// Curve points as read

TEST_F(GroundTiles, FrictionPointsAreSortedAndClamped)
{
    // Points are listed as stored, in rising speed. Clamping comes before sorting: in "friction -1
    // 3" and "friction 0 -4" the speed -4 becomes MIN_SPEED and moves to the front, while the
    // friction -1 becomes 0. A number that is missing or doesn't read counts as 0, and the point
    // is still kept alongside its warning.
    struct Case {
        const char* lines;
        std::vector<std::pair<float, float>> points;  // (mu, v)
        // Null means that the log has to stay empty.
        const char* warning;
    } cases[] = {
        {"friction 0.5 20\nfriction 1.2 5\n", {{1.2f, 5}, {0.5f, 20}}, nullptr},
        {"friction 0.8 0\n", {{0.8f, MIN_SPEED}}, nullptr},
        {"friction -1 3\nfriction 0 -4\n", {{0, MIN_SPEED}, {0, 3}}, nullptr},
        {"friction nan nan\n", {{0, MIN_SPEED}}, nullptr},
        {"friction 0.7\n", {{0.7f, MIN_SPEED}}, "tileinfo warning: bad friction parameters\n"},
        {"friction soft\n", {{0, MIN_SPEED}}, "tileinfo warning: bad friction parameters\n"},
        // Equal speeds keep the file's order.
        {"friction 0.4 6\nfriction 0.9 2\nfriction 0.6 6\n", {{0.9f, 2}, {0.4f, 6}, {0.6f, 6}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        message_log_clear();
        tileinfo(std::string(c.lines) + "addtile\n");
        ASSERT_EQ(terrain->tile_count, 1);
        for (size_t i = 0; i < c.points.size(); i++) {
            EXPECT_FLOAT_EQ(terrain->friction_mu[0][i], c.points[i].first);
            EXPECT_FLOAT_EQ(terrain->friction_v[0][i], c.points[i].second);
        }
        // The entry behind the last point must be 0, or evaluation would run on into whatever the
        // slot held before.
        EXPECT_EQ(terrain->friction_v[0][c.points.size()], 0);
        EXPECT_EQ(messages(), c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
}

TEST_F(GroundTiles, RollResistPointsAreSortedAndClamped)
{
    // The same rules as for friction, with two values a point: both are held at 0 or above, and
    // the speed at MIN_SPEED or above.
    struct Case {
        const char* lines;
        std::vector<std::vector<float>> points;  // (a, b, v)
        const char* warning;
    } cases[] = {
        {"roll_resist 1 2 4\nroll_resist 3 6 2\n", {{3, 6, 2}, {1, 2, 4}}, nullptr},
        {"roll_resist -1 -2 0\n", {{0, 0, MIN_SPEED}}, nullptr},
        {"roll_resist 1 2\n", {{1, 2, MIN_SPEED}}, "tileinfo warning: bad roll_resist parameters\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        message_log_clear();
        tileinfo(std::string(c.lines) + "addtile\n");
        for (size_t i = 0; i < c.points.size(); i++) {
            EXPECT_FLOAT_EQ(terrain->roll_ab[0][i][0], c.points[i][0]);
            EXPECT_FLOAT_EQ(terrain->roll_ab[0][i][1], c.points[i][1]);
            EXPECT_FLOAT_EQ(terrain->roll_v[0][i], c.points[i][2]);
        }
        EXPECT_EQ(terrain->roll_v[0][c.points.size()], 0);
        EXPECT_EQ(messages(), c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
}

// The ninth point of a curve is dropped with one warning, and the next tile
// starts counting afresh.
TEST_F(GroundTiles, NinthCurvePointIsDropped)
{
    // The two curves are counted apart, so each one overflows at its own ninth line and gives its
    // own warning.
    std::string text;
    for (int i = 1; i <= 9; i++) text += "friction 0.5 " + std::to_string(i) + "\n";
    for (int i = 1; i <= 9; i++) text += "roll_resist 1 1 " + std::to_string(i) + "\n";
    text += "addtile\nfriction 0.2 3\naddtile\n";
    tileinfo(text);
    EXPECT_EQ(messages(), (std::vector<std::string>{"tileinfo warning: too many friction points\n",
                                                    "tileinfo warning: too many roll_resist points\n"}));
    // A full curve has no room for a terminator: all its speeds are nonzero, so a loop over the
    // points has to stop at GROUND_CURVE_POINTS as well as at a zero speed.
    for (int i = 0; i < GROUND_CURVE_POINTS; i++) {
        EXPECT_FLOAT_EQ(terrain->friction_v[0][i], (float)(i + 1));
        EXPECT_FLOAT_EQ(terrain->roll_v[0][i], (float)(i + 1));
    }
    EXPECT_FLOAT_EQ(terrain->friction_mu[1][0], 0.2f);
}

// ---------------------------------------------------------------------------
// Roost types

TEST_F(GroundTiles, RoostLineWithQuotedTexture)
{
    // The quotes surround the whole token, key included, and keep the blank inside the name.
    // Outside quotes a tab separates tokens just as a blank does.
    tileinfo("roost \"texture=@my roost.png\" count=5\tfade_a=-256\naddtile\n");
    const RoostType& r = terrain->roost[0][0];
    // A roost line turns its entry from ROOST_NONE to ROOST_DIRT even when it doesn't say so; the
    // entries after it stay unused.
    EXPECT_EQ(r.kind, ROOST_DIRT);
    EXPECT_EQ(r.texture, id_of("@my roost.png"));
    EXPECT_FLOAT_EQ(r.count, 5);
    EXPECT_EQ(r.fade_a, -2);
    EXPECT_FLOAT_EQ(r.size, 0.25f);  // untouched fields keep their defaults
    EXPECT_EQ(terrain->roost[0][1].kind, ROOST_NONE);
    EXPECT_TRUE(messages().empty());
}

TEST_F(GroundTiles, RoostTokens)
{
    struct Case {
        const char* value;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*check)(const RoostType&);
    } cases[] = {
        {"texture=\"a b\".png", [](const RoostType& r) { EXPECT_EQ(r.texture, fake_loader("a b.png")); }},
        {"splash=1", [](const RoostType& r) { EXPECT_EQ(r.kind, ROOST_SPLASH); }},
        {"splash=0 splash=wet", [](const RoostType& r) { EXPECT_EQ(r.kind, ROOST_DIRT); }},
        {"dig=2 slip_threshold=3 slow_angle=0.5 fast_angle=0.25",
         [](const RoostType& r) {
             EXPECT_FLOAT_EQ(r.dig, 2);
             EXPECT_FLOAT_EQ(r.slip_threshold, 3);
             EXPECT_FLOAT_EQ(r.slow_angle, 0.5f);
             EXPECT_FLOAT_EQ(r.fast_angle, 0.25f);
         }},
        {"slow_speed=1e1 fast_speed=+7 size=.5 grow=-1.5e-1",
         [](const RoostType& r) {
             // Exponents, a leading plus and a missing leading zero all have to read as ordinary
             // decimals.
             EXPECT_FLOAT_EQ(r.slow_speed, 10);
             EXPECT_FLOAT_EQ(r.fast_speed, 7);
             EXPECT_FLOAT_EQ(r.size, 0.5f);
             EXPECT_FLOAT_EQ(r.grow, -0.15f);
         }},
        // A number is the decimal prefix of the rest of the token.
        {"drag=0.75m vscale=2e randomize=3",
         [](const RoostType& r) {
             EXPECT_FLOAT_EQ(r.drag, 0.75f);
             // An exponent mark without digits isn't part of the number, so "2e" reads as 2.
             EXPECT_FLOAT_EQ(r.vscale, 2);
             EXPECT_FLOAT_EQ(r.randomize, 3);
             // "randomize" begins with the letter r, so an untouched red value shows that keys are
             // compared whole.
             EXPECT_EQ(r.r, 255);
         }},
        {"r=300 g=-1 b=7.9 a=0",
         [](const RoostType& r) {
             // Colours drop the fraction and keep the low 8 bits: 300 - 256 = 44, -1 becomes 255
             // and 7.9 becomes 7.
             EXPECT_EQ(r.r, 44);
             EXPECT_EQ(r.g, 255);
             EXPECT_EQ(r.b, 7);
             EXPECT_EQ(r.a, 0);
         }},
        {"fade_r=-128 fade_g=383 fade_b=32768 fade_a=-255",
         [](const RoostType& r) {
             // Fades are divided by 128 with the fraction cut towards zero: 383 / 128 gives 2 and
             // -255 / 128 gives -1. For 32768 the quotient is 256, whose low 8 bits are 0.
             EXPECT_EQ(r.fade_r, -1);
             EXPECT_EQ(r.fade_g, 2);
             EXPECT_EQ(r.fade_b, 0);  // 256 per tick keeps the low 8 bits
             EXPECT_EQ(r.fade_a, -1);
         }},
        // Numbers beyond the range of int hold at its ends before the low bits
        // are taken.
        {"r=1e30 g=-1e30 b=1e39 a=-1e39",
         [](const RoostType& r) {
             // 1e30 fits a float but not an int, while 1e39 is already infinite as a float; both
             // have to end at the same limit. The low byte is 255 at INT_MAX and 0 at INT_MIN.
             EXPECT_EQ(r.r, INT_MAX & 255);
             EXPECT_EQ(r.g, INT_MIN & 255);
             EXPECT_EQ(r.b, INT_MAX & 255);
             EXPECT_EQ(r.a, INT_MIN & 255);
         }},
        {"fade_r=1e30 fade_g=-1e30 fade_b=1e39 fade_a=-1e39",
         [](const RoostType& r) {
             // As signed bytes the two limits come out as -1 and 0.
             EXPECT_EQ(r.fade_r, (signed char)(INT_MAX & 255));
             EXPECT_EQ(r.fade_g, (signed char)(INT_MIN & 255));
             EXPECT_EQ(r.fade_b, (signed char)(INT_MAX & 255));
             EXPECT_EQ(r.fade_a, (signed char)(INT_MIN & 255));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        message_log_clear();
        tileinfo(std::string("roost ") + c.value + "\naddtile\n");
        c.check(terrain->roost[0][0]);
        // None of the values may warn, not even "splash=wet" or numbers with letters behind them.
        EXPECT_TRUE(messages().empty());
    }
}

// A key without a number sets its field to 0 and names the key.
TEST_F(GroundTiles, RoostNumbersThatDoNotReadWarn)
{
    const char* keys[] = {"count",      "dig",        "slip_threshold", "slow_angle", "fast_angle",
                          "slow_speed", "fast_speed", "size",           "grow",       "drag",
                          "vscale",     "randomize",  "r",              "g",          "b",
                          "a",          "fade_r",     "fade_g",         "fade_b",     "fade_a"};
    std::string line = "roost";
    std::vector<std::string> expected;
    for (const char* k : keys) {
        // Three ways of not being a number are spread over the keys: letters for count, nothing at
        // all for dig and drag, and a digit behind a letter for the others.
        line += std::string(" ") + k + (k[0] == 'c' ? "=abc" : k[0] == 'd' ? "=" : "=x1");
        expected.push_back(std::string("tileinfo warning: bad ") + k + "\n");
    }
    tileinfo(line + "\naddtile\n");
    EXPECT_EQ(messages(), expected);
    RoostType zero;
    // Kind and texture are the two fields that the line leaves alone. The bytes are compared as a
    // whole, so a default that survived in any other field, such as the size of 0.25, would show.
    memset(&zero, 0, sizeof zero);
    zero.kind = ROOST_DIRT;
    zero.texture = id_of("@roost.png");
    EXPECT_EQ(memcmp(&terrain->roost[0][0], &zero, sizeof zero), 0);
}

TEST_F(GroundTiles, RoostLimitsAndUnknownTokens)
{
    std::string text;
    for (int i = 1; i <= 5; i++) text += "roost count=" + std::to_string(i) + "\n";
    // This sixth line comes after the entries are used up. Only the "too many" warning is expected
    // for it, so the tokens of a dropped line are not looked at.
    text += "roost cnt=2 \"\"\naddtile\nroost count=9\naddtile\n";
    tileinfo(text);
    EXPECT_EQ(messages(), (std::vector<std::string>{"tileinfo warning: too many roost types\n",
                                                    "tileinfo warning: too many roost types\n"}));
    for (int i = 0; i < GROUND_ROOST_TYPES; i++) EXPECT_FLOAT_EQ(terrain->roost[0][i].count, (float)(i + 1));
    // The count of roost types starts again with each tile, so this line lands in entry 0 of the
    // second tile.
    EXPECT_FLOAT_EQ(terrain->roost[1][0].count, 9);
    EXPECT_EQ(terrain->roost[1][1].kind, ROOST_NONE);

    message_log_clear();
    // An unknown token is cut to 40 characters in its warning. The pair of quotes before it makes
    // an empty token, which is reported too.
    std::string long_token(60, 'q');
    tileinfo("roost cnt=2 \"\" " + long_token + "\naddtile\n");
    EXPECT_EQ(messages(), (std::vector<std::string>{"tileinfo warning: unknown roost parameter 'cnt=2'\n",
                                                    "tileinfo warning: unknown roost parameter ''\n",
                                                    "tileinfo warning: unknown roost parameter '" +
                                                        long_token.substr(0, 40) + "'\n"}));
}

// ---------------------------------------------------------------------------
// Transition ids

TEST_F(GroundTiles, TransitionIds)
{
    struct Case {
        std::vector<const char*> textures;  // "" for a tile without a texture line
        // An id is the first tile's index times 65536, plus the second's times 256, plus the four
        // corner bits read as a binary number: "dirt-grass-1010" with dirt at 0 and grass at 1
        // gives 0x010a, as 1010 is 10. A tile that is no transition has its own index in both
        // places, so tile 1 gets 0x010100. The value -256 stands for a first part that was found
        // with a second that was not, as in "dirt-sand-1010.png" without a sand tile.
        std::vector<int> ids;
    } cases[] = {
        {{"dirt.png", "grass.png", "dirt-grass-1010.png"}, {0x000000, 0x010100, (0 << 16) | (1 << 8) | 10}},
        {{"dirt.png", "dirt-alt2.png", "dirt-altx.png"}, {0, 0, -256}},
        {{"dirt.png", "dirt-sand-1010.png"}, {0, -256}},
        {{"@tiles/dirt.png", "grass.png", "tiles/dirt-grass-0001.png"}, {0, 0x010100, 0x000101}},
        // The first of several tiles with the component's name is taken.
        {{"dirt.png", "grass.png", "grass.jpg", "grass-dirt-1111.png"}, {0, 0x010100, 0x020200, 0x01000f}},
        // Bits that are not four 0s and 1s are no corner bits; a second
        // component needs its own tile.
        {{"a.png", "b.png", "a-b-10x1.png", "a-b-11", "a-b.png", "a-b"}, {0, 0x010100, 0x100, 0x100, -256, 0x100}},
        {{"", "x.png", "x-.png"}, {0, 0x010100, -256}},
    };
    for (const Case& c : cases) {
        std::string text;
        // An empty name writes just "addtile", which commits a tile that has no texture line but
        // still takes up an index.
        for (const char* t : c.textures) text += (*t ? std::string("texture ") + t + "\n" : "") + "addtile\n";
        SCOPED_TRACE(text);
        tileinfo(text);
        ASSERT_EQ(terrain->tile_count, (int)c.ids.size());
        for (size_t i = 0; i < c.ids.size(); i++) EXPECT_EQ(terrain->tile_transition[i], c.ids[i]) << i;
    }
}

TEST(GroundTileNames, NameRuleAndMatch)
{
    // All that stands before the last slash goes, the "@" included; a path that ends in a slash
    // leaves an empty name.
    EXPECT_STREQ(ground_tile_name("@tiles/sub/dirt-grass-0001.png"), "dirt-grass-0001.png");
    EXPECT_STREQ(ground_tile_name("dirt.png"), "dirt.png");
    EXPECT_STREQ(ground_tile_name("tiles/"), "");
    const char* names[] = {"dirt.png", "grass.png"};
    // Without a hyphen the part to look up is the whole "grass.png", while the listed names count
    // without their extension, so nothing matches and the result is -1.
    EXPECT_EQ(terrain_tile_name_match("grass.png", names, 2), -1);
    EXPECT_EQ(terrain_tile_name_match("sand-dirt-1111.png", names, 2), -1);
    // grass is name 1 and dirt is name 0, and the corners 0110 read as 6.
    EXPECT_EQ(terrain_tile_name_match("grass-dirt-0110.png", names, 2), (1 << 16) | 6);
    // The first part is found but there is no second one, which gives -256 and not -1.
    EXPECT_EQ(terrain_tile_name_match("dirt", names, 2), -256);
    EXPECT_EQ(terrain_tile_name_match("dirt-grass", names, 0), -1);
}

// ---------------------------------------------------------------------------
// "texturelist"

TEST_F(GroundTiles, TexturelistNameOnlyLine)
{
    texturelist("grass.png\n");
    ASSERT_EQ(terrain->tile_count, 1);
    // The reader puts an "@" in front of the names in this format, whereas "tileinfo" names are
    // requested as written.
    EXPECT_EQ(terrain->tile_textures[0], id_of("@grass.png"));
    expect_default_curves(terrain, 0);
    // A tile from this format throws dirt without being told to: entry 0 is ROOST_DIRT with
    // default values, while a "tileinfo" tile without a roost line has none.
    expect_roost_defaults(terrain->roost[0][0], ROOST_DIRT, id_of("@roost.png"));
    for (int i = 1; i < GROUND_ROOST_TYPES; i++) expect_roost_defaults(terrain->roost[0][i], ROOST_NONE, id_of("@roost.png"));
    EXPECT_EQ(terrain->tile_transition[0], 0);
}

TEST_F(GroundTiles, TexturelistNumbersAndNames)
{
    // The lines cover three numbers with a name, negative numbers, two numbers only, numbers
    // without a name and a name alone. The two blank lines make no tile, so five remain.
    texturelist("0.7 2 3   mud.png\n"
                "\n\t \n"
                "  -1 -2 -3 tiles/mud-rock-0011.png\n"
                "1 2 rock.png\n"
                "0.5 1 1\n"
                "rock.png\n");
    ASSERT_EQ(terrain->tile_count, 5);
    // Numbers are taken as written and make constant curves.
    for (int i = 0; i < GROUND_CURVE_POINTS; i++) {
        // The values are repeated in all points, but only the first has a speed, so the curve
        // still ends after one point.
        EXPECT_FLOAT_EQ(terrain->friction_mu[0][i], 0.7f);
        EXPECT_FLOAT_EQ(terrain->roll_ab[0][i][0], 2);
        EXPECT_FLOAT_EQ(terrain->roll_ab[0][i][1], 3);
        EXPECT_EQ(terrain->friction_v[0][i], i == 0 ? 1 : 0);
        EXPECT_EQ(terrain->roll_v[0][i], i == 0 ? 1 : 0);
    }
    EXPECT_EQ(terrain->tile_textures[0], id_of("@mud.png"));
    // Unlike "tileinfo", this format does not raise negative values to 0.
    EXPECT_FLOAT_EQ(terrain->friction_mu[1][0], -1);
    EXPECT_FLOAT_EQ(terrain->roll_ab[1][0][1], -3);
    EXPECT_EQ(terrain->tile_textures[1], id_of("@tiles/mud-rock-0011.png"));
    // Two numbers are no numbers: the whole line is the name.
    EXPECT_EQ(terrain->tile_textures[2], id_of("@1 2 rock.png"));
    expect_default_curves(terrain, 2);
    EXPECT_EQ(terrain->tile_textures[3], id_of("@"));
    // mud is tile 0 and the corners 0011 read as 3. rock is tile 4, the last line, because tile 2
    // is named "1 2 rock.png"; a transition may thus refer to a tile listed after it.
    EXPECT_EQ(terrain->tile_transition[1], 0x000400 | 3);
}

// A file written with CR LF line ends names the same textures.
TEST_F(GroundTiles, TexturelistCrLf)
{
    texturelist("dirt.png\r\ngrass.png\r\n1 1 1 dirt-grass-1010.png\r\n");
    ASSERT_EQ(terrain->tile_count, 3);
    EXPECT_EQ(terrain->tile_textures[0], id_of("@dirt.png"));
    EXPECT_EQ(terrain->tile_textures[2], id_of("@dirt-grass-1010.png"));
    EXPECT_EQ(terrain->tile_transition[2], 0x000100 | 10);
    for (const std::string& r : fake_requests) EXPECT_EQ(r.find('\r'), std::string::npos) << r;
}

TEST_F(GroundTiles, TexturelistStopsAt256Tiles)
{
    std::string text;
    // With 300 lines there is plenty left to read after the last slot, so t256.png would be
    // requested if the reader went on.
    for (int i = 0; i < 300; i++) text += "t" + std::to_string(i) + ".png\n";
    texturelist(text);
    EXPECT_EQ(terrain->tile_count, 256);
    EXPECT_EQ(terrain->tile_textures[255], id_of("@t255.png"));
    for (const std::string& r : fake_requests) EXPECT_NE(r, "@t256.png");
}

// ---------------------------------------------------------------------------
// Curve evaluation

TEST_F(GroundTiles, FrictionIsLinearInTheSquaredSpeed)
{
    // The first tile gives its points in falling speed, to be sorted on reading. The second fills
    // all eight points and so has no terminator to stop at.
    tileinfo("friction 0.5 20\nfriction 1.2 5\naddtile\n"
             "friction 1 1\nfriction 2 2\nfriction 3 3\nfriction 4 4\n"
             "friction 5 5\nfriction 6 6\nfriction 7 7\nfriction 8 8\naddtile\n");
    struct Case {
        int tile;
        float speed;
        float mu;
    } cases[] = {
        {0, 0, 1.2f},       // below the first point
        {0, 5, 1.2f},       // on it
        {0, 10, 1.06f},     // between: (100 - 25) / (400 - 25) of the way
        {0, 20, 0.5f},      // on the last
        {0, 1000, 0.5f},    // beyond, up to the terminator
        {1, 2.5f, 2.45f},   // (6.25 - 4) / (9 - 4) of the way from 2 to 3
        {1, 100, 8},        // beyond a full curve
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tile << " at " << c.speed);
        // At speed 10 the way from 5 to 20 is 75 / 375 = 0.2 in squares, so friction is 1.2 - 0.2
        // * 0.7 = 1.06. Going by the plain speed would give about 0.97, far outside the tolerance.
        EXPECT_NEAR(ground_friction(terrain, c.tile, c.speed * c.speed), c.mu, 1e-5);
    }
}

TEST_F(GroundTiles, RollResistIsLinearInTheSpeed)
{
    // Written in falling speed again. At speed 3 the values are halfway, 2 and 4; going by squares
    // would give 5 / 12 of the way and about 1.83 for the first.
    tileinfo("roll_resist 3 6 4\nroll_resist 1 2 2\naddtile\n");
    struct Case {
        float speed, a, b;
    } cases[] = {
        {0, 1, 2},    // below the first point
        {2, 1, 2},
        {3, 2, 4},    // halfway in speed, not in its square
        {4, 3, 6},
        {50, 3, 6},   // beyond
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        // Started at -1, which no case expects, so a result that is never written is noticed.
        float a = -1, b = -1;
        ground_roll_resist(terrain, 0, c.speed, &a, &b);
        EXPECT_NEAR(a, c.a, 1e-5);
        EXPECT_NEAR(b, c.b, 1e-5);
    }
}
