// Loading and freeing whole track folders: the digest of the files that
// decide a race, the flaggers, the display name, bad and missing files, and
// the race start's change of track with what it leaves in the caches.
#include "track/objects/track_load.h"

#include <GL/gl.h>
#include <malloc.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/gl/glcaps.h"
#include "base/image/texture.h"
#include "base/model/model.h"
#include "base/model/shape.h"
#include "base/util/console.h"
#include "base/util/rmd160.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "racing/race/race.h"
#include "track/objects/flaggers.h"
#include "track/objects/gates.h"
#include "track/objects/objects.h"
#include "track/objects/roost.h"
#include "track/terrain/terrain.h"

#include "tests/base/test_glcaps_context.h"
#include "tests/test_env.h"
#include "tests/track/test_track_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with the macro tested above, Clang through __has_feature. The
// Clang test sits in a nested #if because a preprocessor without __has_feature could not parse the
// call. With neither, SK_ASAN stays undefined and counts as 0 in the #if lines below.
#define SK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SK_ASAN 1
#endif
#endif
#if SK_ASAN
// Declared by hand with C linkage, so that the name matches the one in the sanitizer's runtime.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace track_fixture;

// Bytes the program holds on the heap now (the sanitizer's allocator counts
// its own when it is built in).
size_t heap_in_use()
{
#if SK_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Makes no OpenGL texture: 77 stands for a picture that loaded and 0 for one that did not, so
// "@f1.png" gives 77 and "@missing.seq" gives 0.
unsigned fake_texture(const char* name) { return strstr(name, "missing") ? 0 : 77; }
Model* no_model(const char*) { return nullptr; }

// Three checkpoints, at x = 40, 80 and 120. The lap lines name them by index from 0, and both laps
// end at checkpoint 0. The flagger test relies on the count of three.
const char* const GATES = "startinggate:\n[20 0 30] -1.570796\n[20 0 34] -1.570796\n"
                          "checkpoints:\n10 [40 5 30] [1 0 0]\n10 [80 5 30] [1 0 0]\n10 [120 5 30] [1 0 0]\n"
                          "firstlap:\n0 1 2 0\nnormallap:\n1 2 0\n";

// Runs each test on track folders written under env.data(). The saved_ members copy the globals
// when the fixture is constructed, before SetUp changes them, and TearDown puts them back. A test
// can therefore change the loaders, the options and the track list freely, but any further global
// it touches needs its own saved copy here.
struct TrackLoad : ::testing::Test {
    TestEnv env;
    TestGlContext gl;
    GameOptions saved_options = game_options;
    ObjectLoaders saved_loaders = object_loaders;
    TrackEntry* saved_list = track_list;
    int saved_count = track_count;
    ChoiceItem saved_setting = setting_track;
    std::vector<TrackEntry> list;
    std::vector<const char*> names;

    void SetUp() override
    {
        NEED_GL(gl);
        gl_ext_init();
        game_options.ground_texture_dim = 32;
        game_options.debug = 0;
        object_loaders.texture = fake_texture;
        object_loaders.model = no_model;
        track_current_name[0] = 0;
        message_log_clear();
        // The start gates' shape, and two of our own.
        write_file(env.data() + "/startgate.shp", read_file(std::string(SK_GAME_DIR) + "/startgate.shp"));
        // Two different shipped shapes under names that only the test folders use, so the digest
        // tests can tell which shape was read and in what order.
        write_file(env.data() + "/rock.shp", read_file(std::string(SK_GAME_DIR) + "/haybale.shp"));
        write_file(env.data() + "/post.shp", read_file(std::string(SK_GAME_DIR) + "/barrel.shp"));
    }
    void TearDown() override
    {
        track_free();
        track_current_name[0] = 0;
        object_loaders = saved_loaders;
        game_options = saved_options;
        // The list and the menu choices may still point into this fixture's vectors, so the
        // globals must be restored before the fixture is destroyed.
        track_list = saved_list;
        track_count = saved_count;
        setting_track = saved_setting;
        fs_reset();
    }
    std::string dir(const std::string& track) const { return env.data() + "/" + track; }
    void put(const std::string& track, const std::string& file, const std::string& bytes)
    {
        write_file(dir(track) + "/" + file, bytes);
    }
    // A track with gates and statues: two share a shape, one has none.
    void put_track(const std::string& track)
    {
        write_small_track(dir(track));
        put(track, "terrain.png", "not read: the heights are inline, but it counts");
        // The statues below use rock.shp, post.shp, rock.shp again and then no shape, which gives
        // the digest a repeat and a "null" to pass over.
        put(track, "timing_gates", GATES);
        put(track, "statues",
            "[30 0 40] 0 null @rock.png @rock.shp\n[50 0 40] 0 null @rock.png @post.shp\n"
            "[70 0 40] 0 null @rock.png @rock.shp\n[90 0 40] 0 null @rock.png null\n");
    }
    // Lists the folders as start-up does, with their menu names.
    void list_tracks(const std::vector<std::pair<const char*, const char*>>& tracks)
    {
        list.clear();
        names.clear();
        for (auto& t : tracks) {
            list.push_back({t.first, t.second});
            names.push_back(t.second);
        }
        // The pointers are taken only after the loop, since push_back may move the vectors'
        // storage. Both arrays have the same order and length, so one index names the same track
        // in the list and in the menu.
        track_list = list.data();
        track_count = (int)list.size();
        setting_track.choices = names.data();
        setting_track.count = track_count;
        setting_track.index = 0;
    }
    // track_load takes the folder from track_current_name, so the name must be set before the
    // call. Whatever an earlier load left is freed first, which lets a test call this repeatedly.
    // The result is 1 for a loaded track and 0 for a failed one.
    int load(const std::string& track)
    {
        track_free();
        snprintf(track_current_name, sizeof track_current_name, "%s", track.c_str());
        return track_load();
    }
    std::string digest_hex() const
    {
        // A RIPEMD-160 digest is 20 bytes: 40 hex digits and the terminating zero.
        char hex[41];
        rmd160_hex(track_digest.bytes, hex);
        return hex;
    }
    static std::string rmd(const std::string& bytes) { return rmd160_hex_of(bytes); }
};

}  // namespace

TEST_F(TrackLoad, DigestCoversTheRaceFilesInOrderDecompressed)
{
    for (const char* t : {"full", "plain", "empty", "gz"}) put_track(t);
    put("full", "tileinfo", read_file(std::string(SK_GAME_DIR) + "/rabbithill/tileinfo"));
    put("empty", "tileinfo", "");
    // Kept before the plain file is removed: the compressed track must give the digest of these
    // uncompressed bytes.
    std::string tilemap = read_file(dir("gz") + "/tilemap");
    remove((dir("gz") + "/tilemap").c_str());
    put("gz", "tilemap.gz", gzip_bytes(tilemap));
    fs_reset();

    // Builds the expected digest from the files' bytes joined in order. The terrain files can come
    // from "plain" because put_track writes the same ones to each folder, and the tile map comes
    // from the saved string because "gz" has only the compressed file. For "plain", "empty" and
    // "gz" the result is the same digest.
    auto files = [&](const std::string& t, bool tileinfo) {
        std::string all;
        for (const char* f : {"terrain.hf", "terrain.png", "texturelist"}) all += read_file(dir("plain") + "/" + f);
        all += tilemap;
        if (tileinfo) all += read_file(dir(t) + "/tileinfo");
        all += read_file(dir(t) + "/timing_gates") + read_file(dir(t) + "/statues");
        // Each shape once, in the order of first use: the start gates' first.
        for (const char* s : {"startgate.shp", "rock.shp", "post.shp"}) all += read_file(env.data() + "/" + s);
        return rmd(all);
    };
    // A count of -1 is not checked. The 3 is the number of names write_small_track puts in
    // "texturelist".
    struct Case {
        const char* track;
        bool tileinfo;
        int tiles;  // an empty "tileinfo" is used, with no tiles
    } cases[] = {{"full", true, -1}, {"plain", false, 3}, {"empty", false, 0}, {"gz", false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        ASSERT_EQ(load(c.track), 1);
        EXPECT_EQ(digest_hex(), files(c.track, c.tileinfo));
        if (c.tiles >= 0) {
            EXPECT_EQ(terrain_current->tile_count, c.tiles);
        }
    }
}

// The same digest rule on the shipped track, with the shape list worked out here from its
// "statues" file instead of written down.
TEST_F(TrackLoad, DefaultTrackDigest)
{
    setenv("SK_HOME", SK_GAME_DIR, 1);
    fs_reset();
    object_loaders = saved_loaders;
    object_loaders.texture = fake_texture;
    object_loaders.model = no_model;
    ASSERT_EQ(load("rabbithill"), 1);
    std::string folder = std::string(SK_GAME_DIR) + "/rabbithill/";
    std::string all;
    for (const char* f : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo", "timing_gates", "statues"})
        if (file_exists(folder + f)) all += read_file(folder + f);
    std::vector<std::string> shapes = {"startgate.shp"};
    std::string statues = read_file(folder + "statues");
    // Goes line by line. When the last line has no newline, end is npos, substr takes the rest and
    // at moves to the end of the text, which stops the loop.
    for (size_t at = 0; at < statues.size();) {
        size_t end = statues.find('\n', at);
        std::string line = statues.substr(at, end - at);
        at = end == std::string::npos ? statues.size() : end + 1;
        char shape[256];
        // The starred fields are read but not stored, so sscanf returns 1 only when a line reaches
        // its shape, the last field. The width of 255 leaves room for the terminating zero.
        if (sscanf(line.c_str(), "[%*f %*f %*f] %*f %*s %*s %255s", shape) != 1 || strcmp(shape, "null") == 0)
            continue;
        // Without the "@" the name is the file's name in the game folder, and "@x.shp" and "x.shp"
        // count as one shape.
        std::string name = shape[0] == '@' ? shape + 1 : shape;
        bool seen = false;
        for (const std::string& s : shapes) seen |= s == name;
        if (!seen) shapes.push_back(name);
    }
    for (const std::string& s : shapes) all += read_file(std::string(SK_GAME_DIR) + "/" + s);
    EXPECT_EQ(digest_hex(), rmd(all));
}

// The billboards lie in one array: the roost particles, the start flagger, the finish flagger, the
// other flaggers, then those of the "billboards" file. The indices checked here follow from that
// order.
TEST_F(TrackLoad, FlaggersKeepWhatReadWellAndBillboardsComeInOrder)
{
    put_track("good");
    put("good", "flaggers",
        "[10 1 20] [30 1 20] 6 0.5 1.5 @s1.png @s2.png @s3.png @s4.png @s5.png\n"
        "[50 0 5] 6 0.5 @f1.png @f2.png @f3.png @f4.png\n"
        "[60 0 5] 6 0.5 -7 99 1 -1 @m.png @missing.seq\n");
    put("good", "billboards", "[5 0 5] 10 1 @tree.png\n");
    put_track("bad");
    // The finish flagger's line lacks its second number. The start flagger before it is kept,
    // while the well-formed line after it is not read, so only one flagger billboard is expected.
    put("bad", "flaggers",
        "[10 1 20] [30 1 20] 6 0.5 1.5 @s1.png @s2.png @s3.png @s4.png @s5.png\n"
        "[50 0 5] 6 @f1.png @f2.png @f3.png @f4.png\n[60 0 5] 6 0.5 0 1 1 1 @m.png @a.png\n");
    put("bad", "billboards", "[5 0 5] 10 1 @tree.png\n");
    fs_reset();

    ASSERT_EQ(load("good"), 1);
    ASSERT_EQ(timing_gate_count, 3);
    ASSERT_EQ(billboards.count, ROOST_PARTICLES + 3 + 1);
    EXPECT_EQ(start_flagger.billboard, ROOST_PARTICLES);
    EXPECT_FLOAT_EQ(start_flagger.position2[0], 30);
    EXPECT_FLOAT_EQ(start_flagger.time, 1.5f);
    EXPECT_EQ(finish_flagger.billboard, ROOST_PARTICLES + 1);
    ASSERT_EQ(flaggers.count, 1);
    const Flagger* fl = (const Flagger*)dyn_at(&flaggers, 0);
    EXPECT_EQ(fl->billboard, ROOST_PARTICLES + 2);
    // Gate numbers are limited to -1 up to the last gate. With three gates, -7 becomes -1, 99
    // becomes 2 and 1 stays.
    EXPECT_EQ(fl->gates[0], -1);
    EXPECT_EQ(fl->gates[1], 2);
    EXPECT_EQ(fl->gates[2], 1);
    EXPECT_EQ(fl->texture, 77u);
    EXPECT_EQ(fl->alert_texture, 0u);
    EXPECT_EQ(billboard_file_first, ROOST_PARTICLES + 3);
    // The start flagger stands its y above the ground.
    const Billboard* s = billboard_at(start_flagger.billboard);
    EXPECT_FLOAT_EQ(s->y, terrain_height_at(terrain_current, 10, 20) + 1);
    EXPECT_EQ(billboard_at(0)->texture, 0u);  // a roost clod's, hidden

    ASSERT_EQ(load("bad"), 1);
    EXPECT_EQ(start_flagger.billboard, ROOST_PARTICLES);
    EXPECT_EQ(finish_flagger.billboard, -1);
    EXPECT_EQ(flaggers.count, 0);
    EXPECT_EQ(billboards.count, ROOST_PARTICLES + 1 + 1);
}

// A listed track shows its menu name and an unlisted one its folder name; a failed load leaves
// both names empty.
TEST_F(TrackLoad, DisplayNameBadFilesAndAFailedLoad)
{
    put_track("listed");
    put_track("junk");
    // A number too large for a float, a nan and bytes outside plain text, in files a track can do
    // without: the load must still return 1 and add no billboards.
    for (const char* f : {"flaggers", "billboards", "statues", "lighting", "timing_gates"})
        put("junk", f, std::string("[[[ 1e999 nan \x01\xff", 16));
    put("junk", "map.png", "\x89PNG broken");
    put("broken", "terrain.hf", "99 0 0 0\n");
    fs_reset();
    // The real texture loader is needed here, as the fake one reports success even for a broken
    // picture.
    object_loaders = saved_loaders;
    object_loaders.model = no_model;
    list_tracks({{"listed", "The Listed Track"}});

    ASSERT_EQ(load("listed"), 1);
    EXPECT_STREQ(track_display_name, "The Listed Track");
    EXPECT_EQ(track_map_texture, 0u);
    ASSERT_EQ(load("junk"), 1);
    EXPECT_STREQ(track_display_name, "junk");
    EXPECT_EQ(track_map_texture, 0u);
    EXPECT_EQ(billboards.count, ROOST_PARTICLES);

    EXPECT_EQ(load("broken"), 0);
    EXPECT_STREQ(track_current_name, "");
    EXPECT_STREQ(track_display_name, "");
    EXPECT_FALSE(track_loaded());
    // Freeing must be harmless after a failed load and when repeated; TearDown then frees once
    // more.
    track_free();
    track_free();
}

// A demo or a server names a track folder that is read and later written:
// only the folders start-up listed are taken.
TEST_F(TrackLoad, RaceTakesOnlyListedTracksFromDemosAndServers)
{
    list_tracks({{"rabbithill", "Rabbit Hill"}, {"other", "Other"}});
    // "other" is the menu's choice, the track expected when a demo's name is refused.
    setting_track.index = 1;
    std::string long_name(2000, 'a');
    // Names must match a listed folder exactly: another letter case, a trailing slash or a path
    // that starts with a listed name is refused.
    const char* refused[] = {"../x", "/x", "rabbithill/../../x", "RabbitHill", "", long_name.c_str(), "rabbithill/"};
    char out[TRACK_NAME_MAX];
    for (const char* name : refused) {
        // demo_ok goes in as 1 and comes back 0 on a refused name, with the menu's track chosen
        // instead. A server's name has no such fallback: the call returns 0.
        int demo_ok = 1;
        ASSERT_EQ(race_choose_track(&demo_ok, name, nullptr, out, sizeof out), 1);
        EXPECT_EQ(demo_ok, 0) << name;
        EXPECT_STREQ(out, "other") << name;  // as if no demo had opened
        demo_ok = 0;
        EXPECT_EQ(race_choose_track(&demo_ok, nullptr, name, out, sizeof out), 0) << name;
    }
    int demo_ok = 1;
    // With a demo open its track is taken, even though the server names another listed one.
    ASSERT_EQ(race_choose_track(&demo_ok, "rabbithill", "other", out, sizeof out), 1);
    EXPECT_EQ(demo_ok, 1);
    EXPECT_STREQ(out, "rabbithill");
    demo_ok = 0;
    ASSERT_EQ(race_choose_track(&demo_ok, nullptr, "rabbithill", out, sizeof out), 1);
    EXPECT_STREQ(out, "rabbithill");
}

// Changing the track through the race start drops what only the old track
// asked for and keeps what both use.
TEST_F(TrackLoad, RaceStartOnANewTrackLeavesOnlyItsOwnTexturesAndModels)
{
    std::string game = SK_GAME_DIR;
    for (const char* t : {"a", "b"}) put_track(t);
    write_file(env.data() + "/a_only.km", read_file(game + "/haybale.km"));
    write_file(env.data() + "/shared.km", read_file(game + "/barrel.km"));
    write_file(env.data() + "/b_only.km", read_file(game + "/sign.km"));
    for (const char* p : {"a_only", "shared", "b_only"}) write_file(env.data() + "/" + p + ".png", read_file(game + "/tree1.png"));
    put("a", "statues", "[30 0 40] 0 @a_only.km @a_only.png null\n[50 0 40] 0 @shared.km @shared.png null\n");
    put("b", "statues", "[30 0 40] 0 @b_only.km @b_only.png null\n[50 0 40] 0 @shared.km @shared.png null\n");
    fs_reset();
    object_loaders = saved_loaders;
    list_tracks({{"a", "A"}, {"b", "B"}});

    RaceRoster roster{};
    setting_track.index = 0;
    race_start(&roster, 0, 0, 0, 3, 0);
    ASSERT_STREQ(track_current_name, "a");
    // The ids are noted while A is loaded, because after the change they are the only way to ask
    // OpenGL whether A's objects still exist.
    unsigned a_tex = tex_load("@a_only.png"), shared_tex = tex_load("@shared.png");
    Model* a_model = model_get("@a_only.km");
    ASSERT_NE(a_model, nullptr);
    unsigned a_list = a_model->display_list, shared_list = model_get("@shared.km")->display_list;
    // Without these two checks, the later ones that the objects are gone would also pass for ids
    // that had never been valid.
    ASSERT_TRUE(glIsTexture(a_tex));
    ASSERT_TRUE(glIsList(a_list));

    setting_track.index = 1;
    race_start(&roster, 0, 0, 0, 3, 0);
    ASSERT_STREQ(track_current_name, "b");
    EXPECT_FALSE(glIsTexture(a_tex));
    EXPECT_FALSE(glIsList(a_list));
    EXPECT_TRUE(glIsTexture(shared_tex));
    EXPECT_TRUE(glIsList(shared_list));
    // The totals after changing from A to B must equal those of B started with nothing cached.
    // Anything left over from A would make these the larger.
    unsigned long memory = tex_memory_used;
    int textures = tex_cache_count(), models = model_cache_count();

    // A fresh start on B: nothing cached from before.
    track_free();
    tex_generation++;
    model_generation++;
    tex_purge_unused();
    model_purge_unused();
    race_start(&roster, 0, 0, 0, 3, 0);
    EXPECT_EQ(tex_memory_used, memory);
    EXPECT_EQ(tex_cache_count(), textures);
    EXPECT_EQ(model_cache_count(), models);
}

// Nothing of a track outlives its free: after a first round (which fills the
// caches that live for the run) further rounds leave the heap as they found it.
TEST_F(TrackLoad, LoadFreeLoadFreeLeavesNothing)
{
    put_track("t");
    put("t", "flaggers", "[10 1 20] [30 1 20] 6 0.5 1.5 @a @b @c @d @e\n[50 0 5] 6 0.5 @f @g @h @i\n"
                         "[60 0 5] 6 0.5 0 1 2 -1 @m @n\n");
    put("t", "billboards", "[5 0 5] 10 1 @tree.png\n");
    put("t", "lighting", "flare_vector [1 1 1]\n");
    fs_reset();
    // A plain array, so that noting a figure allocates nothing and does not disturb the next one.
    size_t heap[4];
    for (int round = 0; round < 4; round++) {
        ASSERT_EQ(load("t"), 1);
        // Shows that the flagger line was really read, so that the free below has something to
        // release.
        ASSERT_EQ(flaggers.count, 1);
        track_free();
        EXPECT_EQ(billboards.count, 0);
        EXPECT_EQ(statues.count, 0);
        EXPECT_EQ(flaggers.count, 0);
        // The terrain object itself outlives the free; only its arrays go.
        EXPECT_EQ(terrain_current->heights, nullptr);
        heap[round] = heap_in_use();
    }
    // Round 0 is left out because it fills the lasting caches. Round 1 is the base, and the match
    // is exact, so even a small block lost per round would show.
    EXPECT_EQ(heap[2], heap[1]);
    EXPECT_EQ(heap[3], heap[1]);
}
