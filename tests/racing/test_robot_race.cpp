// Robots racing on the default track with its shipped lines: the start (revs,
// hold, launch), whole races at every skill, and the lines the race start
// writes back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "racing/race/race_progress.h"
#include "racing/robot/autopilot.h"
#include "racing/robot/lines.h"
#include "tests/racing/race_track.h"
#include "track/objects/gates.h"

namespace {

struct RobotRace : RaceTrack {
    // What one robot did before and around the drop.
    struct StartWatch {
        float spot[3];
        int blips = 0;            // throttle openings in the first 5 s
        int shortest_blip = 1 << 30, longest_blip = 0;
        int blip_start = -1;
        int held_ticks = 0, loose_ticks = 0;  // from 6 s to the drop: hold with the throttle open, or not
        float wander = 0;                     // farthest from its spot before the drop (ft)
        int launch_tick = -1;                 // first tick after the drop with the clutch in
    };
    std::vector<StartWatch> watch;
    bool finite = true;

    // A race of n robots at skill over laps; runs until the race has its final
    // order or max_ticks pass.  Watches the start and the bodies' numbers.
    int race(int n, int laps, int skill, int max_ticks)
    {
        RaceRoster r{};
        for (int i = 0; i < n; i++) r.code[i] = ROSTER_ROBOT;
        if (race_start(&r, 0, 0, 0, laps, skill) != 1) return 0;
        watch.assign(n, StartWatch{});
        for (int i = 0; i < n; i++) {
            const dReal* p = dBodyGetPosition(rider_slots[i].bike->bodies[BODY_FRAME]);
            for (int k = 0; k < 3; k++) watch[i].spot[k] = (float)p[k];
        }
        const int drop = race_state.gate_drop_tick;
        for (int t = 0; t < max_ticks && !race_state.finished; t++) {
            race_step();
            const int tick = race_state.tick;
            for (int i = 0; i < n; i++) {
                Bike* b = rider_slots[i].bike;
                StartWatch& w = watch[i];
                for (int k = 0; k < BIKE_BODIES; k++) {
                    const dReal* p = dBodyGetPosition(b->bodies[k]);
                    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) finite = false;
                }
                if (tick < drop) {
                    const dReal* p = dBodyGetPosition(b->bodies[BODY_FRAME]);
                    w.wander = std::max(w.wander, (float)std::hypot(p[0] - w.spot[0], p[2] - w.spot[2]));
                }
                if (tick < 5 * 128) {
                    if (b->throttle > 0 && w.blip_start < 0) w.blip_start = tick;
                    if (b->throttle == 0 && w.blip_start >= 0) {
                        int len = tick - w.blip_start;
                        w.blips++;
                        w.shortest_blip = std::min(w.shortest_blip, len);
                        w.longest_blip = std::max(w.longest_blip, len);
                        w.blip_start = -1;
                    }
                } else if (tick >= 6 * 128 && tick < drop) {
                    bool held = b->throttle == 1 && b->clutch == 0 && b->front_brake == 1 && b->rear_brake == 1;
                    (held ? w.held_ticks : w.loose_ticks)++;
                } else if (tick > drop && w.launch_tick < 0 && b->clutch > 0) {
                    w.launch_tick = tick;
                }
            }
        }
        return race_state.finished;
    }
    // The mean best lap of the first n slots in seconds; 0 when one has none.
    static double mean_best_lap(int n)
    {
        double sum = 0;
        for (int i = 0; i < n; i++) {
            const Bike* b = rider_slots[i].bike;
            int best = race_best_lap(b);
            if (best == 0) return 0;
            sum += bike_lap_time(b, best);
        }
        return sum / n;
    }
    std::string home_file(const std::string& name) { return read_file(env.home() + "/" + name); }
};

}  // namespace

// Eight robots over three laps at each skill: they rev, hold and launch with
// their personalities' delays, all finish with finite bodies, and the better
// skills lap faster.
TEST_F(RobotRace, EightRobotsRaceThreeLapsAtEverySkill)
{
    SKIP_LONG_RACE();
    double best[3] = {};
    for (int skill = 0; skill < 3; skill++) {
        SCOPED_TRACE(testing::Message() << "skill " << skill);
        ASSERT_EQ(race(8, 3, skill, 10 * 60 * 128), 1) << "no final order after ten minutes";
        EXPECT_TRUE(finite);
        const float drop = (float)race_state.gate_drop_tick * (float)dt;
        for (int i = 0; i < 8; i++) {
            SCOPED_TRACE(testing::Message() << "slot " << i);
            const StartWatch& w = watch[i];
            const Bike* b = rider_slots[i].bike;
            EXPECT_GE(w.blips, 1);
            if (w.blips > 0) {
                EXPECT_GE(w.shortest_blip, 32 - 1);
                EXPECT_LE(w.longest_blip, 96 + 1);
            }
            EXPECT_EQ(w.loose_ticks, 0);
            EXPECT_GT(w.held_ticks, 0);
            EXPECT_LT(w.wander, 3.0f);
            const AutopilotPersonality& p = autopilot_personalities[b->personality];
            ASSERT_GE(w.launch_tick, 0);
            float delay = (float)w.launch_tick * (float)dt - drop;
            EXPECT_GE(delay, p.launch_delay_min - 1.0f / 128) << p.name;
            EXPECT_LE(delay, p.launch_delay_max + 2.0f / 128) << p.name;
            EXPECT_TRUE(b->finished);
        }
        std::string results = home_file("results.txt");
        for (int i = 0; i < 8; i++) {
            std::string number = rider_slots[i].bike->number;
            EXPECT_NE(results.find(std::string(4 - std::min<size_t>(4, number.size()), ' ') + number + " | "),
                      std::string::npos)
                << number << "\n" << results;
        }
        best[skill] = mean_best_lap(8);
        ASSERT_GT(best[skill], 0);
        printf("skill %d: mean best lap %.2f s\n", skill, best[skill]);
    }
    EXPECT_LE(best[1], best[0] * 0.95);
    EXPECT_LE(best[2], best[1] * 0.95);
}

// The next race start writes the lines back to the home folder; read again
// they give the same table, and saved again the same bytes.  Without
// learning nothing is written.
TEST_F(RobotRace, TheRaceStartWritesTheLinesBack)
{
    const std::string shipped = read_file(std::string(SK_GAME_DIR) + "/rabbithill/lines_amateur");
    ASSERT_FALSE(shipped.empty());
    game_options.line_learning = 1;
    ASSERT_EQ(race(4, 1, 1, 128 * 30), 0);
    ASSERT_EQ(start({2}, 1), 1);
    const std::string written = home_file("rabbithill/lines_amateur");
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.compare(0, 8, "ct03 33\n"), 0) << written.substr(0, 40);
    // Loaded again (amateur) and saved by the next start: the same bytes.
    RaceRoster r{};
    r.code[0] = ROSTER_ROBOT;
    ASSERT_EQ(race_start(&r, 0, 0, 0, 1, 1), 1);
    ASSERT_EQ(race_start(&r, 0, 0, 0, 1, 0), 1);
    EXPECT_EQ(home_file("rabbithill/lines_amateur"), written);

    game_options.line_learning = 0;
    ASSERT_EQ(race_start(&r, 0, 0, 0, 1, 2), 1);
    ASSERT_EQ(race_start(&r, 0, 0, 0, 1, 0), 1);
    EXPECT_EQ(home_file("rabbithill/lines_expert"), "");
}
