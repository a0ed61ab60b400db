// The default track's course, flaggers, objects and lighting: the game loads
// them behind its loading screen when started on the track, and the generated files are in the form the editor
// writes, so that loading and saving them changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "tests/e2e/game_run.h"
#include "tests/test_env.h"
#include "tools/datagen/rabbithill_objects.h"
#include "track/objects/gates.h"
#include "track/objects/objects.h"
#include "track/objects/track_load.h"

// The game's own log is the evidence: its messages must turn up in the order of the loading
// stages, so a stage that is skipped or runs too early fails the test.
TEST(TrackObjects, RabbithillLoadsItsCourseObjectsAndLighting)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under Xvfb)";
    TestEnv env;
    GameRun r = run_game(env, {"--nosound", "--track", "rabbithill", "--debug"}, SK_GAME_DIR, 8000);
    EXPECT_EQ(r.status, 0) << r.err;
    // The expected counts come from the track generator's own constants, so a track generated with
    // a different course needs no edit here. The text with three ints fits well within 160
    // characters.
    char found[160];
    snprintf(found, sizeof found, "Found %d timing gates, first lap has %d gates, normal lap has %d\n",
             rabbithill::CHECKPOINTS, rabbithill::FIRST_LAP_ENTRIES, rabbithill::NORMAL_LAP_ENTRIES);
    // The search is case-sensitive, so "Deallocating track" can't match inside "Finished
    // deallocating track".
    const std::string order[] = {"Loading track...\n",
                                 "Loading '@rabbithill'\n",
                                 " bytes texture memory used after hf creation\n",
                                 found,
                                 " bytes texture memory used after flagger creation\n",
                                 " bytes texture memory used after billboard creation\n",
                                 " bytes texture memory used after statue creation\n",
                                 " MB texture memory used\n",
                                 "Deallocating track\n",
                                 "Finished deallocating track\n"};
    size_t at = 0;
    for (const std::string& line : order) {
        size_t pos = r.log.find(line, at);
        EXPECT_NE(pos, std::string::npos) << "missing or out of order: " << line << "\n" << r.log;
        // Going on from the end of the match keeps one log line from serving two entries. After a
        // miss the position stays put, so the later messages are still checked.
        if (pos != std::string::npos) at = pos + line.size();
    }
    // The search above passes over whatever stands between the expected messages, so complaints
    // are looked for separately.
    for (const std::string& line : log_complaints(r.log, {"Warning:", "Error reading", "Can't open"}))
        ADD_FAILURE() << line;
}

namespace {

// Loaders that load nothing: the round trip is about the files' contents, not about pictures,
// models or shapes.
unsigned no_texture(const char*) { return 0; }
Model* no_model(const char*) { return nullptr; }
CollisionShape* no_shape(const char*) { return nullptr; }

}  // namespace

// What the editor saves of the default track must be what was shipped, or a
// save without a single edit would rewrite the track.
TEST(TrackObjects, DefaultFilesSaveBackUnchanged)
{
    TestEnv env;
    const std::string shipped = std::string(SK_GAME_DIR) + "/rabbithill/";
    // The test works on copies in its own data folder and finds the saved files in its home
    // folder, so the two sides of the comparison stay apart.
    for (const char* name : {"timing_gates", "billboards", "statues"})
        write_file(env.data() + "/rabbithill/" + name, read_file(shipped + name));
    fs_reset();
    ObjectLoaders saved_loaders = object_loaders;
    object_loaders = {no_texture, no_model, no_shape};
    // The save calls below take no track name; the current track is global state, set here and
    // cleared at the end.
    snprintf(track_current_name, sizeof track_current_name, "rabbithill");
    objects_create_lists();

    gates_file_load("@rabbithill/timing_gates");
    EXPECT_EQ(timing_gate_count, rabbithill::CHECKPOINTS);
    // Marks where each file's own entries begin, so it must be set before the files are read. With
    // 4 billboards already listed, the mark is 4 and the count below leaves those 4 out.
    billboard_file_first = billboards.count;
    statue_file_first = statues.count;
    struct Reader {
        const char* name;
        void (*read)(VFile*);
    };
    for (Reader reader : {Reader{"@rabbithill/billboards", billboard_file_read},
                          Reader{"@rabbithill/statues", statue_file_read}}) {
        const char* name = reader.name;
        VFile* f = vfile_fopen(name, "rb");
        // A fatal check, since the reader must not be handed a null file.
        ASSERT_NE(f, nullptr) << name;
        reader.read(f);
        vfile_fclose(f);
    }
    EXPECT_EQ(billboards.count - billboard_file_first, rabbithill::BILLBOARDS);
    EXPECT_EQ(statues.count - statue_file_first, rabbithill::STATUES);

    EXPECT_EQ(gates_file_save(), 1);
    EXPECT_EQ(billboard_file_save(), 1);
    EXPECT_EQ(statue_file_save(), 1);
    // Whole files are compared byte for byte, so a change in number format, entry order or line
    // ends fails too.
    for (const char* name : {"timing_gates", "billboards", "statues"})
        EXPECT_EQ(read_file(env.home() + "/rabbithill/" + name), read_file(shipped + name)) << name;

    // The lists, loaders and track name are globals shared with the other tests in this process,
    // so they are cleared or put back here.
    gates_free();
    objects_free_lists();
    object_loaders = saved_loaders;
    track_current_name[0] = 0;
    fs_reset();
}
