// The robot riders' auto pilot: its geometry helpers, the start-gate routine,
// the no-path hold, stalls and recovery, the line pick's leading mode, riding
// a path on a flat field, and values that must stay finite for a bike upright
// or at rest.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/game.h"
#include "platform/kesp_log.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "racing/robot/autopilot.h"
#include "racing/robot/lines.h"
#include "tests/racing/bike_world.h"
#include "track/objects/gates.h"

namespace {

const int TPS = 128;  // ticks per second

void frame_pos(const Bike* b, float out[3])
{
    const dReal* p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    for (int i = 0; i < 3; i++) out[i] = (float)p[i];
}

float frame_speed(const Bike* b)
{
    const dReal* v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// n points from the frame straight ahead (the bike faces -z), the first one
// ahead feet in front, then step feet apart.
std::vector<PathSample> straight(const Bike* b, int n, float ahead, float step, float speed)
{
    float p[3];
    frame_pos(b, p);
    std::vector<PathSample> s;
    for (int i = 0; i < n; i++) s.push_back(PathSample{p[0], p[1], p[2] - ahead - step * (float)i, speed, 0});
    return s;
}

void set_path(Bike* b, const std::vector<PathSample>& pts, int index = 0)
{
    b->robot_path.count = 0;
    for (const PathSample& s : pts) dyn_append(&b->robot_path, &s);
    b->autopilot_path_index = index;
}

bool controls_finite(const Bike* b)
{
    for (float c : {b->throttle, b->clutch, b->front_brake, b->rear_brake, b->steer, b->sit_dab, b->autopilot_timer})
        if (!std::isfinite(c)) return false;
    return b->steer >= -1 && b->steer <= 1 && b->throttle >= 0 && b->throttle <= 1;
}

// A flat 512-foot field with one robot on it at (256, 450) facing -z, and a
// line table of its own (empty unless a test fills it).
struct Autopilot : testing::Test {
    BikeWorld world{129, 4.0f};
    Bike* bike = nullptr;
    AutopilotLine* saved_table = line_table;
    int* saved_chains = line_chains;
    int saved_fs = first_lap_segments, saved_ns = normal_lap_segments;
    std::vector<AutopilotLine> table;
    std::vector<int> chains;
    std::vector<std::vector<PathSample>> samples;

    void SetUp() override
    {
        bike = world.make_bike("crf250(2009)", 0, 256, 450, 0, SLOT_ROBOT);
        bike->personality = 1;
        line_table = nullptr;
        line_chains = nullptr;
        first_lap_segments = normal_lap_segments = 0;
    }
    void TearDown() override
    {
        line_table = saved_table;
        line_chains = saved_chains;
        first_lap_segments = saved_fs;
        normal_lap_segments = saved_ns;
    }
    // A table of first + normal rows, every line empty.
    void make_table(int first, int normal)
    {
        first_lap_segments = first;
        normal_lap_segments = normal;
        int rows = first + normal;
        table.assign((size_t)rows * LINES_PER_SEGMENT, AutopilotLine{});
        for (AutopilotLine& l : table) {
            l.segment_ticks = l.two_segment_ticks = LINE_TICKS_UNSET;
            l.best_segment_ticks = l.best_two_segment_ticks = LINE_TICKS_UNSET;
            l.last_picked_tick = -1000000;
        }
        chains.assign((size_t)rows * LINE_CHAIN_MODES, 0);
        line_table = table.data();
        line_chains = chains.data();
        samples.reserve(64);
    }
    AutopilotLine& put_line(int row, int slot, std::vector<PathSample> pts, int id, int runs, int segment_sum)
    {
        samples.push_back(std::move(pts));
        AutopilotLine& l = table[(size_t)row * LINES_PER_SEGMENT + slot];
        l.samples = samples.back().data();
        l.sample_count = (int)samples.back().size();
        l.id = id;
        l.runs = runs;
        l.segment_ticks_sum = segment_sum;
        l.two_segment_ticks_sum = segment_sum * 2;
        l.segment_ticks = l.two_segment_ticks = segment_sum / (runs > 0 ? runs : 1);
        return l;
    }
    // A race past its start: the gates dropped long ago.
    void after_start(int seconds)
    {
        race_state.gate_drop_tick = 0;
        race_state.tick = seconds * TPS;
        bike->autopilot_advance_tick = race_state.tick;
    }
};

}  // namespace

TEST(AutopilotPersonality, LooksUpRobotRowsByExactName)
{
    TestEnv env;
    kesp_log_reset();
    struct Case {
        const char* name;
        int row;
        bool logged;
    } cases[] = {
        {"gorse", 1, false}, {"bracken", 2, false}, {"sedge", 3, false}, {"tester", 4, false},
        {"empty", 1, true},  {"Sedge", 1, true},    {"nobody", 1, true},
    };
    Bike b{};
    for (const Case& c : cases) {
        b.personality = 0;
        autopilot_set_personality(&b, c.name);
        EXPECT_EQ(b.personality, c.row) << c.name;
    }
    kesp_log_close();
    kesp_log_reset();
    std::string log = read_file(env.log());
    for (const Case& c : cases) {
        std::string line = std::string("auto pilot personality '") + c.name + "' not found\n";
        EXPECT_EQ(log.find(line) != std::string::npos, c.logged) << c.name;
    }
}

TEST_F(Autopilot, TurnRadiusOfTheArcThroughTheAimPoint)
{
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float f[3];
    frame_pos(bike, f);
    // a to the right, b ahead of the frame; w the current turn's radius.
    struct Case {
        float w, a, b, want;
    } cases[] = {
        {0, 3, 4, 12.5f},      // aimed at 3T from a standing start: 1.5 (a^2 + b^2) / a
        {10, 10, 10, 10},      // on the current circle: keep its radius
        {-10, -10, 10, -10},   // and to the left
        {0, 5, -1, 10},        // behind: the tightest right turn
        {0, -5, 0, -10},       // level with the bike: the tightest left turn
    };
    for (const Case& c : cases) {
        float t[3] = {f[0] + c.a, f[1], f[2] - c.b};
        EXPECT_NEAR(autopilot_turn_radius(bike, c.w, t, axes), c.want, 1e-3f) << c.w << " " << c.a << " " << c.b;
    }
    // Straight ahead the radius is huge but finite, and turns right.
    float ahead[3] = {f[0], f[1], f[2] - 20};
    float r = autopilot_turn_radius(bike, 0, ahead, axes);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_GT(r, 1e6f);
    EXPECT_TRUE(std::isfinite(autopilot_turn_radius(bike, 1e7f, ahead, axes)));
}

TEST_F(Autopilot, PathPositionBetweenThePointsAroundTheBike)
{
    float f[3];
    frame_pos(bike, f);
    auto at = [&](std::vector<float> dz) {  // positive: behind the bike
        std::vector<PathSample> pts;
        for (float d : dz) pts.push_back(PathSample{f[0], f[1], f[2] + d, 10, 0});
        return pts;
    };
    struct Case {
        std::vector<float> dz;
        int index;
        float want;
    } cases[] = {
        {{15, 5, -5, -15}, 3, 2.5f},  // point 1 behind, point 2 ahead: halfway past 1 + 1
        {{15, 5, -5, -15}, 2, 2.5f},
        {{15, 5, -5, -15}, 4, 2.5f},  // an index past the end walks back from the last point
        {{15, 5, -5, -15}, 1, 1.0f},  // point 1 is behind as well: no fraction
        {{3, -9}, 2, 1.25f},
        {{-5, -15}, 2, 0.0f},  // nothing behind the bike
        {{}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        set_path(bike, at(c.dz), c.index);
        EXPECT_NEAR(autopilot_path_position(bike), c.want, 1e-4f) << c.dz.size() << " " << c.index;
    }
}

TEST_F(Autopilot, BoxCornersInTheGivenAxes)
{
    const float axes[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    const float centre[3] = {1, 2, 3};
    float c[4][3];
    autopilot_box_corners(c, centre, axes, -2, -4, 2, 4);
    const float want[4][3] = {{-3, 2, 5}, {5, 2, 5}, {5, 2, 1}, {-3, 2, 1}};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(c[i][k], want[i][k]) << i << " " << k;
}

TEST_F(Autopilot, AvoidSpeedForTheBikeAhead)
{
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    struct Case {
        float since_drop;  // seconds
        float ahead;       // feet
        float other_vz;    // the other bike's velocity along z (negative: same way)
        float want;
        bool cleared;
    } cases[] = {
        {5, 10, -20, 15, false},   // within 8f + 12 = 20 ft: (1 - f/4) s with f = 1
        {0, 10, -20, 20, false},   // f = 0 just after the drop: its own speed
        {5, 10, 20, 0, false},     // coming toward us: no speed along our heading
        {5, 28.5f, -20, 25, true}, // closing in on it: halfway from 30 down to its 20
        {5, 40, -20, 30, false},   // far enough: the limit stands
    };
    for (const Case& c : cases) {
        Bike* other = world.make_bike("crf250(2009)", 1, 256, 450 - c.ahead, 0, SLOT_ROBOT);
        dBodySetLinearVel(other->bodies[BODY_FRAME], 0, 0, c.other_vz);
        race_state.gate_drop_tick = 1000;
        race_state.tick = 1000 + (int)(c.since_drop * TPS);
        for (int& id : bike->recent_line_ids) id = 7;
        float v = autopilot_avoid_speed(bike, 1000, axes, 30, 30, other);
        EXPECT_NEAR(v, c.want, 0.1f) << c.ahead << " " << c.since_drop;
        EXPECT_EQ(bike->recent_line_ids[2] == 0, c.cleared) << c.ahead;
        bike_destroy(other);
        rider_slots[1] = RiderSlot{nullptr, SLOT_REMOTE};
    }
}

TEST_F(Autopilot, WithoutAPathTheRobotStandsOnItsBrakes)
{
    bike->throttle = 1;
    bike->options = 0;
    autopilot_update(bike);
    EXPECT_EQ(bike->throttle, 0);
    EXPECT_EQ(bike->clutch, 0);
    EXPECT_EQ(bike->front_brake, 1);
    EXPECT_EQ(bike->rear_brake, 1);
    EXPECT_EQ(bike->steer, 0);
    EXPECT_EQ(bike->sit_dab, 1);
    EXPECT_EQ(bike->options & 0x3E, 0x3E);  // wheelie cut, stoppie release, antilocks, shifting
}

TEST_F(Autopilot, StartBlipsThenHoldsThenLaunchesWithItsDelay)
{
    const int drop = 14 * TPS;
    for (const char* name : {"gorse", "bracken", "sedge", "tester"}) {
        race_settle_bike(bike, 256, 450, 0);
        autopilot_set_personality(bike, name);
        const AutopilotPersonality& p = autopilot_personalities[bike->personality];
        set_path(bike, straight(bike, 80, 20, 10, 30));
        race_state = RaceState{};
        race_state.gate_drop_tick = drop;
        int blips = 0, on_since = -1, launch = -1;
        for (int t = 0; t < drop + 3 * TPS && launch < 0; t++) {
            race_state.tick = t;
            float before = bike->throttle;
            autopilot_update(bike);
            if (bike->front_brake == 0) {
                launch = t;
                break;
            }
            ASSERT_EQ(bike->clutch, 0) << name << " " << t;
            ASSERT_EQ(bike->sit_dab, 1) << name << " " << t;
            ASSERT_EQ(bike->gear, 1) << name << " " << t;
            if (t < 5 * TPS) {
                if (bike->throttle == 1 && before != 1) on_since = t, blips++;
                if (bike->throttle == 0 && before == 1 && on_since >= 0) {
                    int len = t - on_since;
                    EXPECT_GE(len, TPS / 4) << name;
                    EXPECT_LE(len, 3 * TPS / 4 + 2) << name;
                }
            } else if (t > 5 * TPS + TPS / 2) {
                ASSERT_EQ(bike->throttle, 1) << name << " " << t;  // revving against the gate
            }
        }
        EXPECT_GE(blips, 1) << name;
        ASSERT_GE(launch, 0) << name;
        float delay = (float)(launch - drop) / TPS;
        EXPECT_GE(delay, p.launch_delay_min - 1e-3f) << name;
        EXPECT_LE(delay, p.launch_delay_max + 1.0f / TPS + 1e-3f) << name;
        EXPECT_EQ(bike->throttle, 1) << name;
    }
}

TEST_F(Autopilot, StallRecoversThenPushesThenJumpsAlongThePath)
{
    // The path starts 100 ft ahead, out of reach: the index never advances.
    set_path(bike, straight(bike, 20, 100, 10, 20));
    after_start(10);
    const int t0 = race_state.tick;
    dBodyID frame = bike->bodies[BODY_FRAME];
    for (int t = t0; t <= t0 + 41 * TPS; t++) {
        race_state.tick = t;
        dBodySetForce(frame, 0, 0, 0);
        autopilot_update(bike);
        ASSERT_TRUE(controls_finite(bike)) << t;
        int stalled = t - t0;
        if (stalled <= 3 * TPS) {
            ASSERT_EQ(bike->autopilot_counter, 0) << stalled;
        }
        if (stalled == 3 * TPS + 1) {
            EXPECT_EQ(bike->autopilot_counter, 3);
        }
        float lift = (float)dBodyGetForce(frame)[1];
        if (stalled == 10 * TPS) {
            EXPECT_EQ(lift, 0);
            EXPECT_EQ(bike->sit_dab, 1);  // at walking pace it dabs
        }
        if (stalled == 19 * TPS + 1) {
            EXPECT_NEAR(lift, 16 * bike->total_mass, 1e-3f);
            EXPECT_EQ(bike->throttle, 0);
            EXPECT_EQ(bike->front_brake, 0);
            EXPECT_EQ(bike->sit_dab, 1);
        }
        if (stalled == 40 * TPS + 1) {
            EXPECT_EQ(bike->autopilot_path_index, t % 20);
            EXPECT_EQ(bike->autopilot_advance_tick, t);
            EXPECT_EQ(bike->autopilot_counter, 3);
            return;
        }
    }
    FAIL() << "never jumped";
}

TEST_F(Autopilot, EmptyRowDrivesOutItsPathAndStops)
{
    make_table(1, 1);  // rows without lines: nothing to pick
    set_path(bike, straight(bike, 24, 8, 8, 15));
    after_start(10);
    float start[3];
    frame_pos(bike, start);
    int emptied = -1;
    for (int t = 0; t < 25 * TPS; t++) {
        world.tick();
        if (emptied < 0 && bike->robot_path.count == 0) emptied = t;
    }
    ASSERT_GE(emptied, 0) << "the path never ran out";
    float end[3];
    frame_pos(bike, end);
    EXPECT_LT(end[2], start[2] - 100);  // it rode the path (to 60 ft from its end)
    EXPECT_LT(frame_speed(bike), 1.0f);
    EXPECT_EQ(bike->front_brake, 1);
    EXPECT_EQ(bike->throttle, 0);
}

TEST_F(Autopilot, LeadingBeyondItsGapTakesTheLeadingMode)
{
    // Three straight lines in one repeating row.  C is the cheapest but far
    // off; A and B start at the bike.  Past 60 s of race time the chain line
    // of the mode in use has full weight: mode 1's chain is A, mode 0's B.
    float f[3];
    frame_pos(bike, f);
    auto line = [&](float from, float x) {
        std::vector<PathSample> s;
        for (int i = 0; i < 6; i++) s.push_back(PathSample{f[0] + x, f[1], f[2] - from - 10 * (float)i, 20, 0});
        return s;
    };
    Bike* second = world.make_bike("crf250(2009)", 1, 200, 450, 0, SLOT_ROBOT);
    struct Case {
        float gap;  // seconds the second rider is behind
        bool leads;
        int want_id;
    } cases[] = {
        {11, true, 2},   // beyond sedge's 10 s: its leading mode 0
        {9, true, 1},    // within it: its mode 1
        {11, false, 1},  // not leading at all
    };
    for (const Case& c : cases) {
        make_table(0, 1);
        put_line(0, 0, line(0, 0.5f), 2, 10, 3000);  // B
        put_line(0, 1, line(0, 0), 1, 10, 2000);     // A
        put_line(0, 2, line(150, 0), 3, 10, 1000);   // C
        chains[0 * 1 + 0] = 2;
        chains[1 * 1 + 0] = 1;
        autopilot_set_personality(bike, "sedge");
        bike->robot_path.count = 0;
        bike->autopilot_path_index = 0;
        bike->autopilot_segment = 0;
        for (int& id : bike->recent_line_ids) id = 0;
        race_state = RaceState{};
        race_state.tick = 61 * TPS;
        const int at = 50 * TPS;
        bike_reset_progress(bike, 0);
        bike_reset_progress(second, 0);
        bike_set_gate_tick(bike, 0, at);
        bike_set_gate_tick(second, 0, at + (int)(c.gap * TPS));
        bike->gates_passed = second->gates_passed = 1;
        race_state.order_count = 2;
        race_state.order[0] = RaceOrderEntry{c.leads ? 0 : 1, 1, at};
        race_state.order[1] = RaceOrderEntry{c.leads ? 1 : 0, 1, at};
        autopilot_update(bike);
        EXPECT_EQ(bike->recent_line_ids[0], c.want_id) << c.gap << " " << c.leads;
        EXPECT_EQ(bike->autopilot_segment, 1);
        EXPECT_GT(bike->robot_path.count, 5);
    }
}

TEST_F(Autopilot, UprightOrAtRestNothingGoesNonFinite)
{
    enum Kind { RIDING_STRAIGHT, AIRBORNE_AHEAD_AT_REST, PATH_END, RECOVERY_ONTO_ITS_OWN_SPOT };
    for (Kind kind : {RIDING_STRAIGHT, AIRBORNE_AHEAD_AT_REST, PATH_END, RECOVERY_ONTO_ITS_OWN_SPOT}) {
        race_settle_bike(bike, 256, 450, 0);  // upright: a lean of exactly 0
        float f[3];
        frame_pos(bike, f);
        bike->personality = 1;
        after_start(10);
        bike->gates_passed = 1;
        switch (kind) {
        case RIDING_STRAIGHT:
            // At 20 ft/s down a straight path with the front wheel on the
            // ground: no lean wanted, so next to no steer.
            set_path(bike, straight(bike, 30, 10, 5, 20));
            for (dBodyID body : bike->bodies) dBodySetLinearVel(body, 0, 0, -20);
            bike->front_contact.depth = 0.01f;
            for (float& v : bike->front_contact.point_velocity) v = 0;
            break;
        case AIRBORNE_AHEAD_AT_REST: {
            std::vector<PathSample> pts = straight(bike, 10, 0, 5, -20);  // point 0 at the frame
            set_path(bike, pts, 1);
            break;
        }
        case PATH_END:
            set_path(bike, straight(bike, 2, 2, 3, 20), 1);
            break;
        case RECOVERY_ONTO_ITS_OWN_SPOT:
            // Stuck for 40 s, the robot jumps to path point tick mod 2: the
            // one right under its frame.
            set_path(bike, {PathSample{f[0], f[1], f[2] - 100, 0, 0}, PathSample{f[0], f[1], f[2], 0, 0}});
            race_state.tick |= 1;
            bike->autopilot_advance_tick = race_state.tick - 41 * TPS;
            bike->autopilot_counter = 3;
            break;
        }
        autopilot_update(bike);
        EXPECT_TRUE(controls_finite(bike)) << kind;
        if (kind == RIDING_STRAIGHT || kind == RECOVERY_ONTO_ITS_OWN_SPOT) {
            EXPECT_NEAR(bike->steer, 0, 0.05f) << kind;
        }
    }
}

TEST_F(Autopilot, FollowsACurvingPathEitherWay)
{
    // Three quarters of a circle of 100 ft at 25 ft/s, bending left or right
    // from the bike's heading.
    for (float turn : {1.0f, -1.0f}) {
        race_settle_bike(bike, 256, 300, 0);
        bike->personality = 1;
        float f[3];
        frame_pos(bike, f);
        const float R = 100, cx = f[0] - turn * R, cz = f[2];
        std::vector<PathSample> pts;
        for (int i = 0; i < 76; i++) {
            float a = (float)i / 75 * 1.5f * (float)M_PI;
            pts.push_back(PathSample{cx + turn * R * std::cos(a), f[1], cz - R * std::sin(a), 25, 0});
        }
        set_path(bike, pts);
        after_start(10);
        float worst = 0;
        for (int t = 0; t < 18 * TPS && bike->robot_path.count > 0; t++) {
            world.tick();
            float p[3];
            frame_pos(bike, p);
            float off = std::fabs(std::hypot(p[0] - cx, p[2] - cz) - R);
            if (t > 2 * TPS) worst = std::fmax(worst, off);
            ASSERT_EQ(bike->crash_timer, 0) << turn << " " << t;
        }
        EXPECT_EQ(bike->robot_path.count, 0) << turn;  // it got round
        EXPECT_LT(worst, 4) << turn;
    }
}
