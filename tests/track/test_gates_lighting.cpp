// The "timing_gates" and "lighting" files: the course, start-gate statues and
// racing-line tables they set up, the lighting keywords, and the writer.
#include "track/objects/gates.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/model/shape.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "platform/kesp_log.h"
#include "racing/robot/lines.h"
#include "track/objects/lighting.h"
#include "track/objects/objects.h"
#include "track/objects/track_load.h"
#include "track/terrain/terrain.h"

#include "tests/base/test_glcaps_context.h"
#include "tests/test_env.h"
#include "tests/track/test_small_track.h"

namespace {

// Names passed to fake_texture, in call order. The lighting tests compare this list to learn which
// pictures a load asked for and in which sequence.
std::vector<std::string> requested;

// Stands in for both the object texture loader and the sky loader. The name is recorded before the
// result is chosen, so a failed load is listed too. Successful ids follow the list's length: the
// first after a clear is 1001, the next 1002. They are therefore nonzero, and distinct until the
// list is cleared.
unsigned fake_texture(const char* name)
{
    requested.push_back(name);
    return strstr(name, "missing") ? 0 : 1000 + (unsigned)requested.size();
}

Model* fake_model(const char*) { return nullptr; }
// Each call hands out a new zeroed heap block, so no two statues share a shape through this
// loader.
CollisionShape* fake_shape(const char*) { return (CollisionShape*)calloc(1, sizeof(CollisionShape)); }

// Fixture that runs the real gate and lighting readers on small text files, with stub loaders in
// place of pictures, models and shapes. The saved_ members copy the globals while the fixture is
// constructed, before SetUp replaces the loaders, so TearDown can put them back even if a test
// changed them.
struct Course : ::testing::Test {
    TestEnv env;
    SmallTrack track;
    ObjectLoaders saved_loaders = object_loaders;
    unsigned (*saved_sky_loader)(const char*) = lighting_texture_loader;
    GameOptions saved_options = game_options;

    void SetUp() override
    {
        fs_reset();
        message_log_clear();
        requested.clear();
        object_loaders = {fake_texture, fake_model, fake_shape};
        lighting_texture_loader = fake_texture;
        objects_create_lists();
        // The name must match the directory in path(): the loads take a full path, but
        // gates_file_save builds its own from this name.
        snprintf(track_current_name, sizeof track_current_name, "t");
    }
    // Gates and lighting are released first, while the object lists and the stub loaders are still
    // in place. Restoring game_options also undoes the debug flag that one test sets.
    void TearDown() override
    {
        gates_free();
        lighting_free();
        objects_free_lists();
        object_loaders = saved_loaders;
        lighting_texture_loader = saved_sky_loader;
        game_options = saved_options;
        track_current_name[0] = 0;
        fs_reset();
    }
    std::string path(const char* name) { return env.data() + "/t/" + name; }
    // The object lists are made anew before each load, so statue indices start at 0 again and
    // statues.count covers this load alone. The gates of an earlier load are not freed here; tests
    // that load several courses in a row rely on gates_file_load replacing them.
    void load_gates(const std::string& text)
    {
        write_file(path("timing_gates"), text);
        objects_create_lists();
        gates_file_load(path("timing_gates").c_str());
    }
    // Clearing the list after the file is written but before it is read leaves exactly the
    // pictures this one load requested.
    void load_lighting(const std::string& text)
    {
        write_file(path("lighting"), text);
        requested.clear();
        lighting_file_load(path("lighting").c_str());
    }
    // Both laps share one array: the first lap's entries come first and the normal lap's follow
    // directly, so the normal lap starts at lap_list + first_lap_count.
    std::vector<int> laps() const { return std::vector<int>(lap_list, lap_list + first_lap_count + normal_lap_count); }
};

// Builds a section of n gates that can be told apart: gate i has radius 5 + i, centre (i, 1, 2)
// and direction (0, 0, 1). Gate 3 thus has radius 8. With n = 0 only the heading is left.
std::string checkpoints(int n)
{
    std::string s = "checkpoints:\n";
    for (int i = 0; i < n; i++) s += std::to_string(5 + i) + " [" + std::to_string(i) + " 1 2] [0 0 1]\n";
    return s;
}

const LensFlare* flare(int i) { return (const LensFlare*)dyn_at(&lens_flares, i); }

}  // namespace

TEST_F(Course, GatesLapsAndStartGates)
{
    // The lap entries mix plain gate numbers with ones raised by 100000. With ten gates the last
    // is 9, so 100300 becomes 100009, keeping its marker, while plain 23457 becomes 9.
    load_gates("startinggate:\n[10 2 20] 4.0\n[30 0 40] -0.5\n" + checkpoints(10) +
               "firstlap:\n-5 1 100300 3\nnormallap:\n4 100005 23457 7\n");
    ASSERT_EQ(timing_gate_count, 10);
    EXPECT_FLOAT_EQ(timing_gates[3].radius, 8);
    EXPECT_FLOAT_EQ(timing_gates[3].center[0], 3);
    EXPECT_FLOAT_EQ(timing_gates[3].direction[2], 1);
    // Negative entries become gate 0; the rest keep their marker and are
    // capped at the last gate.
    EXPECT_EQ(laps(), (std::vector<int>{0, 1, 100009, 3, 4, 100005, 9, 7}));
    // Marked entries count as lap entries but not as segments: each lap here has four entries, one
    // of them marked, which leaves three segments.
    EXPECT_EQ(first_lap_count, 4);
    EXPECT_EQ(normal_lap_count, 4);
    EXPECT_EQ(first_lap_segments, 3);
    EXPECT_EQ(normal_lap_segments, 3);

    // An angle outside -pi..pi is brought into it; the statue stands 3 feet
    // behind the gate along its heading.
    ASSERT_EQ(start_gate_count, 2);
    // The angle 4.0 becomes about -2.283. Its sine is about -0.757 and its cosine about -0.654, so
    // stepping back 3 feet moves the statue to roughly x = 12.27, z = 21.96.
    const StartGate* g = &start_gates[0];
    EXPECT_NEAR(g->angle, 4.0 - 2 * M_PI, 1e-5);
    EXPECT_FLOAT_EQ(g->position[1], 2);
    const Statue* s = statue_at(g->statue);
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(s->x, 10 - 3 * std::sin(g->angle), 1e-5);
    EXPECT_NEAR(s->z, 20 - 3 * std::cos(g->angle), 1e-5);
    EXPECT_FLOAT_EQ(s->y, 5 + 2);
    EXPECT_FLOAT_EQ(s->angle, g->angle);
    EXPECT_STREQ(s->model_name, "@startgate.km");
    EXPECT_STREQ(s->texture_name, "@startgate.ppm");
    EXPECT_STREQ(s->shape_name, "@startgate.shp");
    EXPECT_FLOAT_EQ(start_gates[1].angle, -0.5f);
    EXPECT_EQ(start_gates[1].statue, 1);
}

TEST_F(Course, RacingLineTableHasARowPerSegment)
{
    // Segment counts are the unmarked entries of each lap. In the last case the first lap has
    // three entries but only gate 2 is unmarked, giving 1, and the normal lap gives 5.
    struct Case {
        const char* laps;
        int first_segments, normal_segments;
    } cases[] = {
        {"firstlap:\n0 1 100002 3\nnormallap:\n4 5\n", 3, 2},
        {"firstlap:\n0\nnormallap:\n1 100002\n", 1, 1},
        {"firstlap:\n100000 2 100001\nnormallap:\n3 4 5 6 7\n", 1, 5},
    };
    for (const Case& c : cases) {
        load_gates(checkpoints(8) + c.laps);
        ASSERT_EQ(timing_gate_count, 8) << c.laps;
        EXPECT_EQ(first_lap_segments, c.first_segments) << c.laps;
        EXPECT_EQ(normal_lap_segments, c.normal_segments) << c.laps;
        // One table serves both laps, so its rows are the sum: 5, 2 and 6 for the three cases.
        // Each row holds LINES_PER_SEGMENT lines in line_table and three entries in line_chains.
        int rows = c.first_segments + c.normal_segments;
        ASSERT_EQ(line_table_rows(), rows);
        ASSERT_NE(line_table, nullptr);
        ASSERT_NE(line_chains, nullptr);
        EXPECT_EQ(line_id_counter, 0);
        for (int i = 0; i < rows * LINES_PER_SEGMENT; i++) {
            const AutopilotLine& l = line_table[i];
            EXPECT_EQ(l.samples, nullptr);
            EXPECT_EQ(l.sample_count, 0);
            EXPECT_EQ(l.segment_ticks, 1000000);
            EXPECT_EQ(l.two_segment_ticks, 1000000);
            EXPECT_EQ(l.best_segment_ticks, 1000000);
            EXPECT_EQ(l.best_two_segment_ticks, 1000000);
            EXPECT_EQ(l.runs + l.fails + l.segment_ticks_sum + l.two_segment_ticks_sum + l.id, 0);
        }
        for (int i = 0; i < 3 * rows; i++) EXPECT_EQ(line_chains[i], 0);
    }
    // Learned samples belong to the table and go with it.
    line_table[7].samples = (PathSample*)malloc(4 * sizeof(PathSample));
    // The table is still the one from the last case, with six rows. The count matches the four
    // samples allocated, and the block comes from malloc because gates_free has to release it.
    line_table[7].sample_count = 4;
    gates_free();
    EXPECT_EQ(line_table, nullptr);
    EXPECT_EQ(line_table_rows(), 0);
}

TEST_F(Course, BrokenCoursesLoadNoGates)
{
    // start_gates is how many start gates must survive although the course itself is rejected. The
    // case with two records on one line shows that records, not lines, are counted.
    struct Case {
        std::string text;
        int start_gates;
    } cases[] = {
        {checkpoints(3) + "firstlap:\n0 1 2\n", 0},                                  // no normal lap
        {"startinggate:\n[1 2 3] 0\n" + checkpoints(3) + "normallap:\n0 1 2\n", 1},  // no first lap
        {"startinggate:\n[1 2 3] 0\nfirstlap:\n0 1\nnormallap:\n0 1\n", 1},          // no checkpoints
        {checkpoints(3) + "firstlap:\n100000 100001\nnormallap:\n0 1\n", 0},         // a lap without segments
        {checkpoints(0) + "firstlap:\n0 1\nnormallap:\n0 1\n", 0},                   // no gates
        {"", 0},
        {"startinggate:\n[1 2 3] 0 [4 5 6] 1\n", 2},
        // Counts are bounded: the records past a limit end the course.
        {"startinggate:\n" + [] {
             // Writes 45 start gates, five more than the 40 that are kept. The checkpoints and
             // laps after them are valid, so only the surplus can make the course fail.
             std::string s;
             for (int i = 0; i < 45; i++) s += "[1 2 3] 0\n";
             return s;
         }() + checkpoints(3) + "firstlap:\n0\nnormallap:\n1\n",
         40},
        {checkpoints(300) + "firstlap:\n0\nnormallap:\n1\n", 0},
    };
    for (const Case& c : cases) {
        load_gates(c.text);
        // A rejected course must leave no half-built state: the counts are zero and the gate, lap
        // and line arrays are all null.
        EXPECT_EQ(timing_gate_count, 0) << c.text;
        EXPECT_EQ(timing_gates, nullptr);
        EXPECT_EQ(lap_list, nullptr);
        EXPECT_EQ(line_table, nullptr);
        EXPECT_EQ(first_lap_count + normal_lap_count + first_lap_segments + normal_lap_segments, 0);
        // Start gates stay even when the course is broken.
        EXPECT_EQ(start_gate_count, c.start_gates) << c.text;
        EXPECT_EQ(statues.count, c.start_gates);
    }
    // More than 256 lap entries: the surplus ends the course.
    std::string entries;
    for (int i = 0; i < 300; i++) entries += "1 ";
    load_gates(checkpoints(3) + "firstlap:\n" + entries + "\nnormallap:\n1\n");
    EXPECT_EQ(timing_gate_count, 0);
    // A missing file: no gates, no start gates.
    objects_create_lists();
    // The loader is called directly here, since load_gates would create the file first.
    gates_file_load(path("nothing").c_str());
    EXPECT_EQ(timing_gate_count, 0);
    EXPECT_EQ(start_gate_count, 0);
}

TEST_F(Course, GatesFileSavesBackUnchanged)
{
    // The text is already in the writer's form: six decimals and a space after every lap entry.
    // Its values also need no correction on loading, since the angles lie within -pi..pi and
    // 100002 names the last of three gates, so a byte-for-byte comparison is possible.
    const std::string file = "startinggate:\n"
                             "[10.000000 2.000000 20.000000] -2.283185\n"
                             "[30.000000 0.000000 40.000000] 0.500000\n"
                             "checkpoints:\n"
                             "5.000000 [1.000000 2.000000 3.000000] [0.000000 0.000000 1.000000]\n"
                             "6.500000 [4.000000 5.000000 6.000000] [1.000000 0.000000 0.000000]\n"
                             "7.000000 [7.000000 8.000000 9.000000] [0.000000 -1.000000 0.000000]\n"
                             "firstlap:\n"
                             "0 1 100002 \n"
                             "normallap:\n"
                             "1 2 0 \n";
    load_gates(file);
    ASSERT_EQ(timing_gate_count, 3);
    // Loading reads below env.data() while saving writes below env.home(), so the comparison
    // cannot be satisfied by the input file. No .new file may be left behind after a save.
    ASSERT_EQ(gates_file_save(), 1);
    EXPECT_EQ(read_file(env.home() + "/t/timing_gates"), file);
    EXPECT_FALSE(file_exists(env.home() + "/t/timing_gates.new"));
    // The start gates are written from their own position, not the statue's.
    statue_at(start_gates[0].statue)->x = 99;
    ASSERT_EQ(gates_file_save(), 1);
    EXPECT_EQ(read_file(env.home() + "/t/timing_gates"), file);

    // Sections without records are left out.
    load_gates("startinggate:\n[1 2 3] 0.25\nfirstlap:\n0\n");
    ASSERT_EQ(gates_file_save(), 1);
    EXPECT_EQ(read_file(env.home() + "/t/timing_gates"), "startinggate:\n[1.000000 2.000000 3.000000] 0.250000\n");

    // Without a track name the save has no place to write: it returns 0 and reports the failure in
    // the message log.
    track_current_name[0] = 0;
    EXPECT_EQ(gates_file_save(), 0);
    EXPECT_STREQ(message_log_line(0), "Can't open 'timing_gates'\n");
}

TEST_F(Course, VerboseLoadLogsTheCourse)
{
    // The message is expected with the debug option on. The log is closed before it is read back.
    game_options.debug = 1;
    kesp_log_reset();
    load_gates(checkpoints(4) + "firstlap:\n0 1 2\nnormallap:\n3 0\n");
    kesp_log_close();
    kesp_log_reset();
    EXPECT_NE(read_file(env.log()).find("Found 4 timing gates, first lap has 3 gates, normal lap has 2\n"),
              std::string::npos);

    // A course that is rejected is not reported as found.
    load_gates(checkpoints(4) + "firstlap:\n0 1 2\n");
    kesp_log_close();
    kesp_log_reset();
    EXPECT_EQ(read_file(env.log()).find("Found 0 timing gates"), std::string::npos);
}

TEST_F(Course, LightingKeywords)
{
    // Also covers the layout the reader accepts: leading blanks, a tab after the keyword, spaces
    // inside the brackets and an empty line. The sun vector (0, 3, 4) has length 5 and is stored
    // normalised as (0, 0.6, 0.8).
    load_lighting("sun_vector [ 0 3 4 ]\n"
                  "  sun_color\t[0.9 0.8 0.7]\n"
                  "\n"
                  "ambient [0.1 0.2 0.3]\n"
                  "global_ambient [0.4 0.5 0.6]\n"
                  "sky_n @n.png\n"
                  "sky_u @up.png\n"
                  "sky_env @env.png\n"
                  "flare_element [0.5 1.5] [0.1 0.2 0.3] 2 @ring.png\n"
                  "flare_element [1 2] [1 1 1] 1\n"  // no texture: ignored
                  "flare_point [10 20 30]\n"
                  "flare_vector [0 1 0]\n"
                  "fog [0.3 0.4 0.5] 0.02\n");
    EXPECT_FLOAT_EQ(lighting.sun_vector[0], 0);
    EXPECT_FLOAT_EQ(lighting.sun_vector[1], 0.6f);
    EXPECT_FLOAT_EQ(lighting.sun_vector[2], 0.8f);
    EXPECT_FLOAT_EQ(lighting.sun_color[2], 0.7f);
    EXPECT_FLOAT_EQ(lighting.ambient[1], 0.2f);
    EXPECT_FLOAT_EQ(lighting.global_ambient[0], 0.4f);
    // Pictures named in the file load first, in file order, the flare's ring among them. Defaults
    // then fill only the sides left unnamed: east, south and west.
    EXPECT_EQ(requested, (std::vector<std::string>{"@n.png", "@up.png", "@env.png", "@ring.png", "@sky-e.ppm",
                                                   "@sky-s.ppm", "@sky-w.ppm"}));
    EXPECT_NE(sky_textures[SKY_NORTH], 0u);
    EXPECT_NE(sky_textures[SKY_WEST], 0u);
    EXPECT_NE(lighting_env_map, 0u);
    // Elements gather until a flare_point or flare_vector line takes them. The point gets the one
    // valid element, and the vector after it starts with none.
    ASSERT_EQ(lens_flares.count, 2);
    const LensFlare* p = flare(0);
    EXPECT_EQ(p->directional, 0);
    EXPECT_FLOAT_EQ(p->position[2], 30);
    ASSERT_EQ(p->element_count, 1);
    EXPECT_FLOAT_EQ(p->element_place[0][1], 1.5f);
    EXPECT_FLOAT_EQ(p->element_color[0][2], 0.3f);
    EXPECT_FLOAT_EQ(p->element_size[0], 2);
    EXPECT_NE(p->element_texture[0], 0u);
    // Unused elements keep their defaults.
    EXPECT_FLOAT_EQ(p->element_color[5][0], 1);
    EXPECT_FLOAT_EQ(p->element_size[5], 1);
    EXPECT_EQ(p->work[0] + p->work[1], 0);
    const LensFlare* v = flare(1);
    EXPECT_EQ(v->directional, 1);
    EXPECT_EQ(v->element_count, 0);
    EXPECT_FLOAT_EQ(v->position[1], 1);
    EXPECT_FLOAT_EQ(fog_color[0], 0.3f);
    // The file gives three fog components; the fourth is filled in as 1.
    EXPECT_FLOAT_EQ(fog_color[3], 1);
    EXPECT_FLOAT_EQ(fog_density, 0.02f);
}

TEST_F(Course, LightingDefaultsAndFaults)
{
    // The default sun points along (1, 1, 1), so each normalised component is 1 / sqrt(3), about
    // 0.577.
    const float d = 1.0f / std::sqrt(3.0f);
    const std::vector<std::string> default_sky = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                  "@sky-w.ppm", "@sky-u.ppm", "@sky-env.ppm"};
    // Only fog: the default sun and sky.
    load_lighting("fog [0.5 0.6 0.7] 0.01\n");
    EXPECT_EQ(requested, default_sky);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(lighting.sun_vector[i], d);
        EXPECT_FLOAT_EQ(lighting.sun_color[i], 1);
        EXPECT_FLOAT_EQ(lighting.ambient[i], 0.5f);
        EXPECT_FLOAT_EQ(lighting.global_ambient[i], 0.2f);
    }
    EXPECT_FLOAT_EQ(fog_color[2], 0.7f);
    EXPECT_FLOAT_EQ(fog_density, 0.01f);

    // A sun of no length (or none that is finite) keeps the default.
    for (const char* sun : {"sun_vector [0 0 0]\n", "sun_vector [1e39 0 0]\n", "sun_vector [1e30 1e30 1e30]\n"}) {
        // In the second vector 1e39 is itself beyond float range. In the third each component
        // fits, but the squares add up to 3e60, which does not.
        load_lighting(sun);
        for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(lighting.sun_vector[i], d) << sun;
    }
    // A malformed vector changes the components before the first bad number;
    // fog and flare elements need all their values.
    load_lighting("sun_color [0.25 x 0.5]\nambient [0.1 0.2 0.3\nfog [0 0 0]\nflare_element [1 2] [1 1 1] x @a.png\n"
                  "flare_point [1 2 3]\n");
    // The x stops the colour after 0.25, so the other two stay at their default of 1. The ambient
    // line lacks its closing bracket yet all three numbers count. None of these bad lines ends the
    // reading: the flare_point after them is still found.
    EXPECT_FLOAT_EQ(lighting.sun_color[0], 0.25f);
    EXPECT_FLOAT_EQ(lighting.sun_color[1], 1);
    EXPECT_FLOAT_EQ(lighting.sun_color[2], 1);
    EXPECT_FLOAT_EQ(lighting.ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(fog_density, 0);
    EXPECT_FLOAT_EQ(fog_color[0], 1);
    ASSERT_EQ(lens_flares.count, 1);
    EXPECT_EQ(flare(0)->element_count, 0);

    // Nine elements: the flare keeps eight.
    std::string nine;
    // The first number of each element is its index, so finding 7 in the last slot shows that the
    // first eight were kept. The ninth is dropped rather than carried over to the next flare.
    for (int i = 0; i < 9; i++) nine += "flare_element [" + std::to_string(i) + " 0] [1 1 1] 1 @e.png\n";
    load_lighting(nine + "flare_point [0 0 0]\nflare_vector [0 0 1]\n");
    ASSERT_EQ(lens_flares.count, 2);
    EXPECT_EQ(flare(0)->element_count, 8);
    EXPECT_FLOAT_EQ(flare(0)->element_place[7][0], 7);
    EXPECT_EQ(flare(1)->element_count, 0);

    // An unknown keyword ends the reading; what was read stays.
    load_lighting("sun_color [0.5 0.5 0.5]\nsky_n @n.png\nbogus [1 2 3]\nambient [0 0 0]\nsky_e @e.png\n");
    // Ambient stays at 0.5 and @e.png is never requested, because both lines come after the
    // unknown word. The default sky is still completed for the sides not yet named.
    EXPECT_STREQ(message_log_line(0), "Error reading lighting: Unknown identifier 'bogus'\n");
    EXPECT_FLOAT_EQ(lighting.sun_color[0], 0.5f);
    EXPECT_FLOAT_EQ(lighting.ambient[0], 0.5f);
    EXPECT_EQ(requested, (std::vector<std::string>{"@n.png", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm",
                                                   "@sky-env.ppm"}));

    // CR LF lines: names without the CR, a line of only CR is blank.
    message_log_clear();
    load_lighting("sky_n @n.png\r\n\r\n  \t\r\nsky_env @env.png\r\nfog [0.1 0.2 0.3] 0.5\r\n");
    EXPECT_STREQ(message_log_line(0), "");
    EXPECT_EQ(requested, (std::vector<std::string>{"@n.png", "@env.png", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                                   "@sky-u.ppm"}));
    EXPECT_FLOAT_EQ(fog_density, 0.5f);

    // No file: the defaults, and no sky at all.
    lighting_file_load(path("none").c_str());
    // Loads a fog first, so that the zero density checked below proves a missing file clears
    // earlier settings instead of merely leaving them alone.
    load_lighting("fog [0 0 0] 0.3\n");
    requested.clear();
    lighting_file_load(path("none").c_str());
    EXPECT_TRUE(requested.empty());
    EXPECT_EQ(sky_textures[SKY_NORTH], 0u);
    EXPECT_EQ(lighting_env_map, 0u);
    EXPECT_EQ(fog_density, 0);
    EXPECT_EQ(lens_flares.count, 0);
    // Without a file the default sun is left as (1, 1, 1) and not normalised, unlike the 0.577
    // seen after any file that sets no usable sun.
    EXPECT_FLOAT_EQ(lighting.sun_vector[0], 1);
}

TEST_F(Course, LightingSetsTheOpenGlFog)
{
    // The context has to exist before the load, because the fog calls act on the current context.
    // The values are then read back from OpenGL itself, not from fog_color and fog_density.
    TestGlContext gl;
    NEED_GL(gl);
    load_lighting("fog [0.25 0.5 0.75] 0.125\n");
    GLfloat density = 0, color[4] = {};
    GLint mode = 0;
    glGetFloatv(GL_FOG_DENSITY, &density);
    glGetFloatv(GL_FOG_COLOR, color);
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_FLOAT_EQ(density, 0.125f);
    EXPECT_FLOAT_EQ(color[0], 0.25f);
    EXPECT_FLOAT_EQ(color[1], 0.5f);
    EXPECT_FLOAT_EQ(color[2], 0.75f);
    EXPECT_FLOAT_EQ(color[3], 1);
    EXPECT_EQ(mode, GL_EXP2);
}
