// Racing lines on small hand-made tables: what a judged segment learns, robot
// credit and failure, the score and eviction, pruning, the chains, and the
// lines files (round trip, "--nolearn", foreign and damaged files).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/util/util.h"
#include "frontend/game.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "racing/robot/lines.h"
#include "tests/racing/bike_world.h"
#include "tests/racing/lap_list_fixture.h"
#include "tests/test_env.h"
#include "track/objects/gates.h"
#include "track/objects/track_load.h"

namespace {

// A course of lap entries without gates: the first lap {0, 1 (no boundary),
// 2, 3}, the normal lap {4, 5}, so S = 3 + 2 rows.  Entry k of the first lap
// is in segment 0, 1, 1, 2; crossing entry 3 completes segment 2 and judges
// segment 1 (entries 0 to 2).
struct LineTable {
    std::vector<int> list;
    int* saved_list = lap_list;
    int saved_f = first_lap_count, saved_n = normal_lap_count;
    int saved_fs = first_lap_segments, saved_ns = normal_lap_segments;
    AutopilotLine* saved_table = line_table;
    int* saved_chains = line_chains;
    int saved_counter = line_id_counter;
    GameOptions saved_options = game_options;
    RaceState saved_race = race_state;

    explicit LineTable(std::vector<int> entries = {0, LAP_PASS_MARK + 1, 2, 3, 4, 5}, int f = 4)
        : list(std::move(entries))
    {
        use_lap_list(list, f);
        int rows = line_table_rows();
        line_table = (AutopilotLine*)xcalloc((size_t)rows * LINES_PER_SEGMENT, sizeof(AutopilotLine));
        for (int i = 0; i < rows * LINES_PER_SEGMENT; i++) lines_line_reset(&line_table[i]);
        line_chains = (int*)xcalloc((size_t)rows * LINE_CHAIN_MODES, sizeof(int));
        line_id_counter = 0;
        game_options.debug = 1;  // the debug lines' formats run too
        game_options.line_learning = 1;
    }
    ~LineTable()
    {
        lines_clear_table();
        free(line_table);
        free(line_chains);
        lap_list = saved_list;
        first_lap_count = saved_f;
        normal_lap_count = saved_n;
        first_lap_segments = saved_fs;
        normal_lap_segments = saved_ns;
        line_table = saved_table;
        line_chains = saved_chains;
        line_id_counter = saved_counter;
        game_options = saved_options;
        race_state = saved_race;
    }
    int count(int row) const
    {
        int c = 0;
        for (int i = 0; i < LINES_PER_SEGMENT; i++) c += lines_row(row)[i].sample_count > 0;
        return c;
    }
};

std::vector<PathSample> straight(float x, float z0, int n, float speed = 30.0f, float step = -5.0f)
{
    std::vector<PathSample> s;
    for (int i = 0; i < n; i++) s.push_back(PathSample{x, 0.0f, z0 + step * (float)i, speed, 0.0f});
    return s;
}

// Puts samples and statistics into a line of the table.
AutopilotLine* put(int row, int index, const std::vector<PathSample>& samples, int runs = 0, int fails = 0,
                   int seg_sum = 0, int two_sum = 0, int two_ticks = 1000)
{
    AutopilotLine* l = &lines_row(row)[index];
    lines_line_reset(l);
    l->samples = (PathSample*)xmalloc(samples.size() * sizeof(PathSample));
    for (size_t i = 0; i < samples.size(); i++) l->samples[i] = samples[i];
    l->sample_count = (int)samples.size();
    l->runs = runs;
    l->fails = fails;
    l->segment_ticks_sum = seg_sum;
    l->two_segment_ticks_sum = two_sum;
    l->segment_ticks = two_ticks / 2;
    l->two_segment_ticks = two_ticks;
    l->id = ++line_id_counter;
    return l;
}

// A bike of nothing but its progress arrays and, when asked, a frame body.
struct FakeBike {
    Bike b{};
    dWorldID world = nullptr;
    explicit FakeBike(bool body = false)
    {
        dyn_init(&b.gate_ticks, sizeof(int));
        dyn_init(&b.path_samples[0], sizeof(PathSample));
        dyn_init(&b.path_samples[1], sizeof(PathSample));
        dyn_init(&b.robot_path, sizeof(PathSample));
        if (body) {
            bike_world_init_ode();
            world = dWorldCreate();
            b.bodies[BODY_FRAME] = dBodyCreate(world);
        }
    }
    ~FakeBike()
    {
        dyn_free(&b.gate_ticks);
        dyn_free(&b.path_samples[0]);
        dyn_free(&b.path_samples[1]);
        dyn_free(&b.robot_path);
        if (world) dWorldDestroy(world);
    }
    void ticks(std::vector<int> t)
    {
        for (int i = 0; i < (int)t.size(); i++) bike_set_gate_tick(&b, i, t[(size_t)i]);
        b.gates_passed = (int)t.size() - 1;
    }
    void samples(int parity, const std::vector<PathSample>& s)
    {
        b.path_samples[parity].count = 0;
        for (const PathSample& p : s) dyn_append(&b.path_samples[parity], &p);
    }
    void at(float x, float y, float z, float vx, float vy, float vz)
    {
        dBodySetPosition(b.bodies[BODY_FRAME], x, y, z);
        dBodySetLinearVel(b.bodies[BODY_FRAME], vx, vy, vz);
    }
};

}  // namespace

TEST(LinesScore, ScoreAndModeCosts)
{
    struct {
        int runs, fails, two_sum, two_ticks;
        long long score;
    } scores[] = {
        {2, 1, 300, 0, 1 * 640 / 3 + 150},   // runs: failures priced in
        {0, 2, 0, 1000, 1250 + 640},         // fails only
        {0, 0, 0, 1000, 1250},               // untried
        {0, 0, 0, LINE_TICKS_UNSET, 1250000},  // an empty line
        {65535, INT_MAX, INT_MAX, 0, (long long)INT_MAX * 640 / (65535LL + INT_MAX) + INT_MAX / 65535},
        {0, INT_MAX, 0, INT_MAX, INT_MAX},   // clamped, never wrapped
    };
    for (auto& c : scores) {
        AutopilotLine l{};
        lines_line_reset(&l);
        l.runs = c.runs;
        l.fails = c.fails;
        l.two_segment_ticks_sum = c.two_sum;
        l.two_segment_ticks = c.two_ticks;
        EXPECT_EQ(lines_score(&l), c.score) << c.runs << " " << c.fails;
    }

    struct {
        int mode, runs, fails, seg_sum, cost;
    } costs[] = {
        {0, 4, 0, 400, 1000000}, {0, 5, 0, 500, 100},  {0, 5, 5, 500, 420}, {1, 5, 5, 500, 465},
        {1, 4, 0, 400, 1000000}, {2, 1, 0, 50, 50},    {2, 0, 3, 0, 1000000}, {2, 1, 1, 50, 690},
        {3, 0, 0, 0, 0},         {3, 1, 0, 0, 3000},   {3, 1, 6, 0, 100000}, {3, 12, 0, 0, 5000},
        {0, INT_MAX, INT_MAX, INT_MAX, 321},
    };
    for (auto& c : costs) {
        AutopilotLine l{};
        lines_line_reset(&l);
        l.runs = c.runs;
        l.fails = c.fails;
        l.segment_ticks_sum = c.seg_sum;
        EXPECT_EQ(lines_line_cost(&l, c.mode), c.cost) << c.mode << " " << c.runs << " " << c.fails;
    }
}

TEST(LinesScore, EvictionDiscountAndGoodLines)
{
    LineTable t;
    // 45 lines starting side by side 1 foot apart; untried lines score 5/4
    // of their two-segment ticks.
    auto fill = [&]() {
        for (int i = 0; i < 45; i++) put(0, i, straight((float)i, 0, 3), 0, 0, 0, 0, 1000);
    };
    fill();
    EXPECT_EQ(lines_pick_evict(0), 0);  // all equal: the first
    lines_row(0)[7].two_segment_ticks = 1100;
    EXPECT_EQ(lines_pick_evict(0), 7);
    // A line starting far from every other keeps it at 3/4 of its score.
    lines_row(0)[9].two_segment_ticks = 1200;
    lines_row(0)[9].samples[0].x = 200;
    EXPECT_EQ(lines_pick_evict(0), 7);
    lines_row(0)[9].samples[0].x = 9;
    EXPECT_EQ(lines_pick_evict(0), 9);

    // Good lines (runs > fails) are kept while fewer than 23 are good.
    fill();
    AutopilotLine* slow_good = &lines_row(0)[3];
    slow_good->runs = 2;
    slow_good->two_segment_ticks_sum = 2 * 5000;
    EXPECT_EQ(lines_score(slow_good), 5000);
    EXPECT_EQ(lines_pick_evict(0), 0);
    for (int i = 10; i < 32; i++) {
        lines_row(0)[i].runs = 1;
        lines_row(0)[i].two_segment_ticks_sum = 100;
    }
    EXPECT_EQ(lines_pick_evict(0), 3);  // 23 good lines: none protected
}

TEST(LinesLearning, JudgingBySegment)
{
    const std::vector<PathSample> path = straight(0, 0, 4);
    struct Case {
        const char* what;
        std::vector<int> ticks;  // entries 0..e
        int disturbed;
        int row_lines;          // lines in row 1 before, all at two-segment ticks row_ticks
        int row_ticks;
        bool learned;
    } cases[] = {
        {"clean segment", {100, 200, 300, 400}, 0, 0, 0, true},
        {"went down in it", {100, 200, 300, 400}, 2, 0, 0, false},
        {"entry 1 skipped", {100, -1, 300, 400}, 0, 0, 0, false},
        {"full row, victim too fast", {100, 200, 300, 400}, 0, 45, 299, false},   // 373 < 375
        {"full row, victim slow enough", {100, 200, 300, 400}, 0, 45, 300, true},  // 375
        {"empty slot takes a slow line", {100, 200, 300, 400}, 0, 44, 10, true},
    };
    for (const Case& c : cases) {
        LineTable t;
        for (int i = 0; i < c.row_lines; i++) put(1, i, straight(3.0f * (float)(i + 1), 0, 4), 0, 0, 0, 0, c.row_ticks);
        FakeBike f;
        f.ticks(c.ticks);
        f.samples(1, path);
        f.samples(0, straight(50, 0, 2));  // segment 2's, kept for the next boundary
        f.b.disturbed_bits = c.disturbed;
        int before = t.count(1), counter = line_id_counter;
        lines_judge_segment(&f.b, 3);
        EXPECT_EQ(t.count(1), c.learned && c.row_lines < 45 ? before + 1 : before) << c.what;
        int found = -1;
        for (int i = 0; i < 45; i++)
            if (lines_row(1)[i].sample_count == 4 && lines_row(1)[i].samples[0].x == 0.0f) found = i;
        EXPECT_EQ(found >= 0, c.learned) << c.what;
        if (found >= 0) {
            const AutopilotLine* l = &lines_row(1)[found];
            EXPECT_EQ(l->segment_ticks, 200) << c.what;  // entries 0 to 2
            EXPECT_EQ(l->two_segment_ticks, 300) << c.what;
            EXPECT_EQ(l->id, counter + 1) << c.what;
            EXPECT_EQ(l->runs + l->fails + l->segment_ticks_sum, 0) << c.what;
            EXPECT_EQ(l->best_two_segment_ticks, LINE_TICKS_UNSET) << c.what;
            EXPECT_EQ(found, c.row_lines == 45 ? 0 : c.row_lines) << c.what;
        }
        // The judged parity is emptied for the segment now beginning; the
        // other keeps its path.
        EXPECT_EQ(f.b.path_samples[1].count, 0) << c.what;
        EXPECT_EQ(f.b.path_samples[0].count, 2) << c.what;
        EXPECT_EQ(f.b.disturbed_bits & 2, 0) << c.what;
        for (int r : {0, 2, 3, 4}) EXPECT_EQ(t.count(r), 0) << c.what;
    }
}

TEST(LinesLearning, DuplicateStoredOnceAndFirstSegmentNotJudged)
{
    LineTable t;
    FakeBike f;
    f.ticks({100, 200, 300, 400});
    std::vector<PathSample> near = straight(0, 0, 4);
    f.samples(1, near);
    lines_judge_segment(&f.b, 3);
    for (PathSample& s : near) {
        s.x += 0.05f;       // squared distance 0.0025
        s.speed += 0.06f;
    }
    f.samples(1, near);
    lines_judge_segment(&f.b, 3);
    EXPECT_EQ(t.count(1), 1);
    near[2].speed += 0.01f;  // one sample off by more than 1/16 ft/s
    f.samples(1, near);
    lines_judge_segment(&f.b, 3);
    EXPECT_EQ(t.count(1), 2);

    // Crossing entry 0 ends segment 0: nothing before it to judge.
    FakeBike g;
    g.ticks({100});
    g.samples(0, near);
    g.samples(1, near);
    lines_judge_segment(&g.b, 0);
    EXPECT_EQ(t.count(0), 0);
    EXPECT_EQ(g.b.path_samples[1].count, 0);  // segment 1 begins
    EXPECT_EQ(g.b.path_samples[0].count, 4);
}

TEST(LinesLearning, SamplingAndDisturbedMask)
{
    LineTable t;
    FakeBike f(true);
    f.at(1, 2, 3, 3, 0, 4);
    f.b.gates_passed = 3;  // segment 2: even
    lines_sample_path(&f.b);
    f.b.rear_contact.depth = 0.1f;
    f.b.gates_passed = 1;  // segment 1: odd
    lines_sample_path(&f.b);
    ASSERT_EQ(f.b.path_samples[0].count, 1);
    ASSERT_EQ(f.b.path_samples[1].count, 1);
    const PathSample* air = (const PathSample*)dyn_at(&f.b.path_samples[0], 0);
    const PathSample* ground = (const PathSample*)dyn_at(&f.b.path_samples[1], 0);
    EXPECT_FLOAT_EQ(air->speed, -5.0f);  // neither wheel touching
    EXPECT_FLOAT_EQ(ground->speed, 5.0f);
    EXPECT_EQ(ground->x, 1.0f);
    EXPECT_EQ(ground->z, 3.0f);
    EXPECT_EQ(ground->lean, 0.0f);
    lines_mark_disturbed(&f.b);
    EXPECT_EQ(f.b.disturbed_bits, 2);
    f.b.personality = 1;  // robots record nothing
    lines_sample_path(&f.b);
    EXPECT_EQ(f.b.path_samples[1].count, 1);
}

TEST(LinesLearning, RobotCreditAndFailure)
{
    // The robot has just crossed entry 3 (segment 2 done): its line of
    // segment 1 (noted at index 1, in row 1) is credited when the robot is
    // on its path; otherwise its line of segment 2 (index 2, row 2) fails.
    // Path points 0, 1, 2 lie along -z at z = 10, 0, -10; the frame is at
    // z = 5 facing -z, between points 0 and 1.
    const std::vector<PathSample> three = {{0, 0, 10, 10, 0}, {0, 0, 0, -20, 0}, {0, 0, -10, 20, 0}};
    const std::vector<PathSample> one = {{0, 0, 5, 20, 0}};
    const std::vector<int> all = {100, 200, 300, 400};
    struct Case {
        const char* what;
        std::vector<PathSample> path;
        float x, speed;
        std::vector<int> ticks;
        bool credited, failed;
    } cases[] = {
        {"on the line", three, 3.9f, 18.0f, all, true, false},
        {"the faster point allows it", three, 0, 21.3f, all, true, false},
        {"too fast for both points", three, 0, 21.4f, all, false, true},
        {"off the line", three, 4.1f, 10.0f, all, false, true},
        {"an entry of segment 1 skipped", three, 0, 10.0f, {100, -1, 300, 400}, false, true},
        // One point, or two equal ones of a robot that stood: the distance from it.
        {"a path of one point", one, 3.9f, 10.0f, all, true, false},
        {"two equal points", {one[0], one[0]}, 3.9f, 10.0f, all, true, false},
        {"one point, too far", one, 4.1f, 10.0f, all, false, true},
    };
    for (const Case& c : cases) {
        LineTable t;
        AutopilotLine* led = put(1, 5, straight(0, 0, 3));
        led->best_segment_ticks = 150;
        AutopilotLine* now = put(2, 6, straight(0, 0, 3));
        FakeBike f(true);
        f.b.personality = 1;
        for (const PathSample& p : c.path) dyn_append(&f.b.robot_path, &p);
        f.b.autopilot_path_index = c.path.size() > 1 ? 1 : 0;
        f.at(c.x, 0, 5, 0, 0, -c.speed);
        f.ticks(c.ticks);
        f.samples(0, straight(0, 0, 2));
        f.b.recent_line_ids[1] = led->id;
        f.b.recent_line_ids[2] = now->id;
        f.b.recent_line_ids[3] = 99;
        lines_robot_credit(&f.b, 3);
        EXPECT_EQ(led->runs, c.credited ? 1 : 0) << c.what;
        if (c.credited) {
            EXPECT_EQ(led->best_segment_ticks, 150) << c.what;  // 200 is not better
            EXPECT_EQ(led->best_two_segment_ticks, 300) << c.what;
            EXPECT_EQ(led->segment_ticks_sum, 200) << c.what;
            EXPECT_EQ(led->two_segment_ticks_sum, 300) << c.what;
        }
        EXPECT_EQ(now->fails, c.failed ? 1 : 0) << c.what;
        EXPECT_EQ(led->fails, 0) << c.what;
        if (c.failed) {
            for (int id : f.b.recent_line_ids) EXPECT_EQ(id, 0) << c.what;
        }
        EXPECT_EQ(f.b.path_samples[0].count, 0) << c.what;
    }
}

TEST(LinesLearning, FailureWhenGoingDown)
{
    // Down in segment 3 (entries passed 4), entry 3 crossed at tick 400: the
    // line of segment 3 is charged, and the one of segment 2 as well within
    // a second of the crossing.
    for (int tick : {400 + 127, 400 + 128}) {
        LineTable t;
        AutopilotLine* prev = put(2, 0, straight(0, 0, 3));
        AutopilotLine* cur = put(3, 0, straight(0, 0, 3));
        FakeBike f;
        f.b.personality = 2;
        f.ticks({100, 200, 300, 400});
        f.b.gates_passed = 4;
        f.b.recent_line_ids[2] = prev->id;
        f.b.recent_line_ids[3] = cur->id;
        race_state.tick = tick;
        lines_charge_failure(&f.b);
        EXPECT_EQ(cur->fails, 1) << tick;
        EXPECT_EQ(prev->fails, tick < 528 ? 1 : 0) << tick;
        for (int id : f.b.recent_line_ids) EXPECT_EQ(id, 0);
    }
    // A noted id the row does not hold charges nothing.
    LineTable t;
    AutopilotLine* cur = put(3, 0, straight(0, 0, 3));
    FakeBike f;
    f.b.gates_passed = 4;
    f.b.recent_line_ids[3] = cur->id + 1;
    lines_robot_failure(&f.b, 3);
    EXPECT_EQ(cur->fails, 0);
}

TEST(LinesPrune, CrowdedFirstLapRows)
{
    // Lines run along -z, 3 feet apart (none crossing).  A crossing line runs
    // diagonally over several of them.
    struct Case {
        int lines;
        int crossing;  // 0 none, 1 a diagonal over lines 0..5, 2 two lines crossing only each other
        int left;
    } cases[] = {{45, 1, 43}, {44, 1, 42}, {45, 0, 44}, {43, 1, 43}, {45, 2, 43}};
    for (const Case& c : cases) {
        LineTable t;
        int n = c.crossing ? c.lines - 1 : c.lines;
        if (c.crossing == 2) n--;
        for (int i = 0; i < n; i++) put(0, i, straight(3.0f * (float)i, 0, 4), 1, 0, 100, 100);
        // The slowest of the parallel lines is the eviction victim.
        lines_row(0)[n - 1].two_segment_ticks_sum = 900;
        int diagonal = -1, slow_x = -1, fast_x = -1;
        if (c.crossing == 1) {
            diagonal = n;
            put(0, n, {{-1, 0, 0, 30, 0}, {16, 0, -15, 30, 0}}, 1, 0, 100, 100);
        } else if (c.crossing == 2) {
            slow_x = n;
            fast_x = n + 1;
            put(0, n, {{200, 0, 0, 30, 0}, {210, 0, -10, 30, 0}}, 2, 0, 100, 1000);   // mean 500
            put(0, n + 1, {{210, 0, 0, 30, 0}, {200, 0, -10, 30, 0}}, 2, 0, 100, 800);  // mean 400
        }
        // The normal lap is never pruned.
        for (int i = 0; i < 45; i++) put(3, i, i == 0 ? std::vector<PathSample>{{-1, 0, 0, 30, 0}, {16, 0, -15, 30, 0}}
                                                     : straight(3.0f * (float)i, 0, 4));
        lines_prune();
        EXPECT_EQ(t.count(0), c.left) << c.lines << " " << c.crossing;
        EXPECT_EQ(t.count(3), 45);
        if (c.left < c.lines) {
            EXPECT_EQ(lines_row(0)[n - 1].sample_count, 0) << "victim";
            if (diagonal >= 0) {
                EXPECT_EQ(lines_row(0)[diagonal].sample_count, 0);
            }
        }
        if (c.crossing == 2) {
            EXPECT_EQ(lines_row(0)[fast_x].sample_count, 0) << "the faster of a tie goes";
            EXPECT_EQ(lines_row(0)[slow_x].sample_count, 2);
        }
    }
}

TEST(LinesChain, ChainsOnSmallTables)
{
    // Two lanes along -z, x = 0 and x = 10: a lane's line is followed only by
    // the next row's line in the same lane.  Lane 0 costs 100 ticks a row,
    // lane 1 200.
    struct Case {
        const char* what;
        std::vector<int> list;
        int f;
        int lane0_runs_row;  // this row's lane-0 line has only 4 runs (-1: none)
        std::vector<int> modes01, mode2;  // expected chains: lane per row, -1 for an id of 0
    } cases[] = {
        {"2 rows, normal lap only", {0, 1}, 0, -1, {0, 0}, {0, 0}},
        {"3 rows", {0, 1, 2}, 1, -1, {0, 0, 0}, {0, 0, 0}},
        // Mode 2 takes a line of 1 run; the chain still names it 0.
        {"3 rows, a lane-0 line under 5 runs", {0, 1, 2}, 1, 2, {1, 1, 1}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        LineTable t(c.list, c.f);
        int rows = line_table_rows();
        std::vector<int> lane_id[2];
        for (int r = 0; r < rows; r++) {
            AutopilotLine* a = put(r, 2, straight(0, -15.0f * (float)r, 3), 10, 0, 1000, 2000);
            AutopilotLine* b = put(r, 7, straight(10, -15.0f * (float)r, 3), 10, 0, 2000, 4000);
            if (r == c.lane0_runs_row) {
                a->runs = 4;
                a->segment_ticks_sum = 400;
            }
            lane_id[0].push_back(a->id);
            lane_id[1].push_back(b->id);
        }
        lines_analyze();
        for (int r = 0; r < rows; r++) {
            for (int m = 0; m < 3; m++) {
                int lane = (m == 2 ? c.mode2 : c.modes01)[(size_t)r];
                int want = lane < 0 ? 0 : lane_id[lane][(size_t)r];
                EXPECT_EQ(line_chains[m * rows + r], want) << c.what << " row " << r << " mode " << m;
            }
        }
        long long cost[45][45];
        lines_chain_search(c.f > 0 ? 1 : 0, rows - (c.f > 0), 0, cost, nullptr);
        if (c.lane0_runs_row < 0) {
            EXPECT_EQ(cost[2][2], 100LL * (rows - (c.f > 0))) << c.what;
        }
        EXPECT_GE(cost[2][7], LINE_CHAIN_UNREACHABLE) << c.what;  // lane 0 never reaches lane 1
    }

    // Only one lane, one of its lines under 5 runs: the chain goes through it
    // but names it 0.  Modes weigh failures apart: 1 in 11 runs keeps lane 0
    // in modes 0 and 1 (153 and 160 ticks) but not in mode 2 (213 > 200).
    {
        LineTable t({0, 1, 2}, 1);
        for (int r = 0; r < 3; r++) put(r, 0, straight(0, -15.0f * (float)r, 3), r == 1 ? 4 : 10, 0, 1000, 2000);
        lines_analyze();
        for (int m = 0; m < 3; m++) {
            EXPECT_EQ(line_chains[m * 3 + 0], lines_row(0)[0].id);
            EXPECT_EQ(line_chains[m * 3 + 1], 0) << m;
            EXPECT_EQ(line_chains[m * 3 + 2], lines_row(2)[0].id);
        }
    }
    {
        LineTable t({0, 1, 2}, 1);
        for (int r = 0; r < 3; r++) {
            put(r, 0, straight(0, -15.0f * (float)r, 3), 11, 1, 1100, 2200);
            put(r, 1, straight(10, -15.0f * (float)r, 3), 10, 0, 2000, 4000);
        }
        lines_analyze();
        for (int m = 0; m < 3; m++)
            for (int r = 0; r < 3; r++)
                EXPECT_EQ(line_chains[m * 3 + r], lines_row(r)[m == 2 ? 1 : 0].id) << m << " " << r;
    }
}

TEST(LinesChain, CircleAndFollowing)
{
    PathSample a{10, 2, 0, 0, 0}, b{0, 0, 10, 0, 0}, c{-10, 0, 0, 0, 0};
    float centre[3];
    lines_circle_centre(&a, &b, &c, centre);
    EXPECT_NEAR(centre[0], 0, 1e-4);
    EXPECT_NEAR(centre[2], 0, 1e-4);
    EXPECT_EQ(centre[1], 2);
    PathSample d{20, 0, 0, 0, 0};
    lines_circle_centre(&a, &c, &d, centre);  // in a row: far off
    EXPECT_TRUE(std::isfinite(centre[0]) && std::isfinite(centre[2]));
    EXPECT_GT(std::fabs(centre[2]), 1e5);
    lines_circle_centre(&a, &a, &a, centre);  // all one point
    EXPECT_TRUE(std::isfinite(centre[0]) && std::isfinite(centre[2]));

    // Along a circle of radius 50 about the origin: the next line must go on
    // within 2.5 feet of it, not too much slower.
    auto arc = [](float r, float from, int n, float speed) {
        std::vector<PathSample> s;
        for (int i = 0; i < n; i++) {
            float t = from + 0.1f * (float)i;
            s.push_back(PathSample{r * std::cos(t), 0, r * std::sin(t), speed, 0});
        }
        return s;
    };
    auto line = [](std::vector<PathSample>& s) {
        AutopilotLine l{};
        l.samples = s.data();
        l.sample_count = (int)s.size();
        return l;
    };
    auto i = arc(50, 0, 4, 30);
    struct {
        float r, speed;
        int n, follows;
    } cases[] = {{50, 30, 2, 1}, {52.4f, 30, 2, 1}, {47.6f, 30, 2, 1}, {52.6f, 30, 2, 0},
                 {50, 14, 2, 0}, {50, -16, 2, 1}, {50, 30, 1, 0}};
    for (auto& k : cases) {
        auto j = arc(k.r, 0.4f, k.n, k.speed);
        AutopilotLine li = line(i), lj = line(j);
        EXPECT_EQ(lines_can_follow(&li, &lj), k.follows) << k.r << " " << k.speed << " " << k.n;
    }
    auto j = arc(50, 0.4f, 2, 30);
    j[1] = PathSample{0, 0, 0, 30, 0};  // second sample leaves the circle
    AutopilotLine li = line(i), lj = line(j);
    EXPECT_EQ(lines_can_follow(&li, &lj), 0);
    auto shortline = arc(50, 0, 2, 30);
    AutopilotLine ls = line(shortline);
    EXPECT_EQ(lines_can_follow(&ls, &lj), 0);  // fewer than 3 samples
}

namespace {

std::string record(int count, const std::string& stats, int samples, const char* sample = "[1.5 2 3] 4 0.1")
{
    std::string s = std::to_string(count) + " " + stats + "\n";
    for (int i = 0; i < samples; i++) s += std::string(sample) + "\n";
    return s;
}

const char* const OK_STATS = "100 200 3 90 180 300 600 1";

int read_text(const std::string& text)
{
    VFile* f = vfile_open_memory(text.data(), (int)text.size());
    int r = lines_read_file(f, "test");
    vfile_fclose(f);
    return r;
}

}  // namespace

TEST(LinesFile, SaveLoadRoundTrip)
{
    TestEnv env;
    fs_reset();
    LineTable t;
    std::string saved_track = track_current_name;
    snprintf(track_current_name, sizeof track_current_name, "%s", "hill");
    std::vector<PathSample> odd = {{1.5f, -2.25f, 1e5f, -30.125f, 0.3f}, {0.1f, 0, 7, 20, -1.2f}};
    put(0, 0, odd, 3, 1, 300, 600, 250)->best_segment_ticks = 90;
    put(0, 4, straight(5, 1, 3), 0, 2, 0, 0, 400);
    put(4, 44, straight(-7.7f, 3.3f, 5), 65535, 65535, 100000000, 100000000, 800);

    lines_save("lines_novice");
    std::string path = env.home() + "/hill/lines_novice";
    std::string first = read_file(path);
    EXPECT_EQ(first.substr(0, 7), "ct03 5\n");
    EXPECT_NE(first.find("\n2\n2 125 250 3 90 1000000 300 600 1\n[1.500000 -2.250000 100000.000000] -30.125000 "
                         "0.300000\n"),
              std::string::npos);
    EXPECT_NE(first.find("\n0\n0\n0\n1\n5 400 800 65535 1000000 1000000 100000000 100000000 65535\n"),
              std::string::npos);
    EXPECT_FALSE(file_exists(path + ".new"));

    std::vector<AutopilotLine> before(line_table, line_table + 5 * 45);
    std::vector<std::vector<PathSample>> before_samples;
    for (auto& l : before) before_samples.emplace_back(l.samples, l.samples + l.sample_count);
    lines_clear_table();
    EXPECT_EQ(t.count(0), 0);
    lines_load("lines_novice");
    // Lines come back packed at the front of their rows, with new ids.
    int id = line_id_counter - 3;
    for (auto [row, from, to] : std::vector<std::tuple<int, int, int>>{{0, 0, 0}, {0, 4, 1}, {4, 44, 0}}) {
        const AutopilotLine& a = before[(size_t)(row * 45 + from)];
        const AutopilotLine* b = &lines_row(row)[to];
        EXPECT_EQ(b->sample_count, a.sample_count);
        EXPECT_EQ(b->segment_ticks, a.segment_ticks);
        EXPECT_EQ(b->two_segment_ticks, a.two_segment_ticks);
        EXPECT_EQ(b->runs, a.runs);
        EXPECT_EQ(b->fails, a.fails);
        EXPECT_EQ(b->best_segment_ticks, a.best_segment_ticks);
        EXPECT_EQ(b->best_two_segment_ticks, a.best_two_segment_ticks);
        EXPECT_EQ(b->segment_ticks_sum, a.segment_ticks_sum);
        EXPECT_EQ(b->two_segment_ticks_sum, a.two_segment_ticks_sum);
        EXPECT_EQ(b->last_picked_tick, -LINE_TICKS_UNSET);
        EXPECT_EQ(b->id, ++id);
        for (int k = 0; k < a.sample_count; k++) {
            const PathSample &p = before_samples[(size_t)(row * 45 + from)][(size_t)k], &q = b->samples[k];
            EXPECT_NEAR(p.x, q.x, 1e-5 * std::fmax(1, std::fabs(p.x)));
            EXPECT_NEAR(p.speed, q.speed, 1e-6);
            EXPECT_NEAR(p.lean, q.lean, 1e-6);
        }
    }
    lines_save("lines_novice");
    EXPECT_EQ(read_file(path), first);

    // Off with "--nolearn": nothing is written.
    game_options.line_learning = 0;
    lines_save("lines_expert");
    EXPECT_FALSE(file_exists(env.home() + "/hill/lines_expert"));

    // A file for another course (4 segments) is ignored.
    write_file(env.home() + "/hill/lines_amateur", "ct03 4\n1\n" + record(1, OK_STATS, 1) + "0\n0\n0\n");
    lines_clear_table();
    lines_load("lines_amateur");
    EXPECT_EQ(t.count(0), 0);
    snprintf(track_current_name, sizeof track_current_name, "%s", saved_track.c_str());
}

TEST(LinesFile, DamagedFiles)
{
    LineTable t;
    const std::string head = "ct03 5\n";
    const std::string good = record(2, OK_STATS, 2);
    struct Case {
        const char* what;
        std::string text;
        int read;
        std::vector<int> counts;  // lines per row afterwards
    } cases[] = {
        {"well formed", head + "2\n" + good + good + "0\n0\n0\n1\n" + good, 1, {2, 0, 0, 0, 1}},
        {"fewer rows", head + "1\n" + good, 1, {1, 0, 0, 0, 0}},
        {"a row more than the segments", head + "1\n" + good + "0\n0\n0\n0\n1\n" + good, 0, {0, 0, 0, 0, 0}},
        {"more samples than the count", head + "1\n" + record(2, OK_STATS, 3) + "0\n", 0, {0, 0, 0, 0, 0}},
        {"surplus lines of a row dropped", [&] {
             std::string s = head + "50\n";
             for (int i = 0; i < 50; i++) s += good;
             return s + "1\n" + good;
         }(), 1, {45, 1, 0, 0, 0}},
        {"sample count 0", head + "2\n" + record(0, OK_STATS, 0) + good, 1, {1, 0, 0, 0, 0}},
        {"negative sample count", head + "2\n" + record(-3, OK_STATS, 0) + good, 1, {1, 0, 0, 0, 0}},
        {"huge sample count", head + "2\n" + record(2000000000, OK_STATS, 0) + good, 1, {1, 0, 0, 0, 0}},
        {"sample count past the bound", head + "1\n" + record(LINE_SAMPLES_MAX + 1, OK_STATS, 1), 1, {0, 0, 0, 0, 0}},
        {"a sample past the float range", head + "2\n" + record(1, OK_STATS, 1, "[1 2 3] 1e39 0") + good + "1\n" + good,
         1, {1, 1, 0, 0, 0}},
        {"a sample cut short", head + "2\n" + record(2, OK_STATS, 1) + "[1 2\n", 1, {0, 0, 0, 0, 0}},
        {"a record of five values", head + "2\n" + good + "2 1 2 3 4\n", 1, {1, 0, 0, 0, 0}},
        {"not a lines file", "ct02 5\n1\n" + good, 0, {0, 0, 0, 0, 0}},
        {"empty", "", 0, {0, 0, 0, 0, 0}},
        {"cut after the head", head, 1, {0, 0, 0, 0, 0}},
        {"a huge row count at the end", head + "1000000000\n" + good, 1, {1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        lines_clear_table();
        EXPECT_EQ(read_text(c.text), c.read) << c.what;
        for (int r = 0; r < 5; r++) EXPECT_EQ(t.count(r), c.counts[(size_t)r]) << c.what << " row " << r;
    }

    // Absurd statistics: negative ones read as 0, huge ones are scaled down
    // (the mean kept) and clamped, and nothing overflows afterwards.
    struct Stats {
        const char* stats;
        int runs, fails, seg_sum, two_sum;
    } stats[] = {
        {"100 200 -5 90 180 -7 -9 -1", 0, 0, 0, 0},
        {"100 200 1 90 180 300 600 -1", 1, 0, 300, 600},
        {"100 200 200000 90 180 400000 800000 10", 100000 / 2, 2, 200000 / 2, 400000 / 2},
        {"100 200 2000000000 90 180 2000000000 2000000000 2000000000", 61035, 61035, 61035, 61035},
        // Sums too big for no runs: 16 rounds halve the fails, then the clamp.
        {"100 200 0 90 180 2147483647 2147483647 70000", 0, 1, 100000000, 100000000},
    };
    for (const Stats& s : stats) {
        lines_clear_table();
        ASSERT_EQ(read_text(head + "1\n" + record(1, s.stats, 1)), 1) << s.stats;
        const AutopilotLine* l = &lines_row(0)[0];
        EXPECT_EQ(l->runs, s.runs) << s.stats;
        EXPECT_EQ(l->fails, s.fails) << s.stats;
        EXPECT_LE(l->two_segment_ticks_sum, 100000000) << s.stats;
        {
            EXPECT_EQ(l->segment_ticks_sum, s.seg_sum) << s.stats;
            EXPECT_EQ(l->two_segment_ticks_sum, s.two_sum) << s.stats;
        }
        lines_score(l);
        for (int m = 0; m < 4; m++) lines_line_cost(l, m);
    }
}
