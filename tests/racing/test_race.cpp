// The race: the roster and the starting grid, the shuffle and the drop, the
// start gates falling, the false start, the time trial's restart and a whole
// race on the default track.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "racing/bike/bike_controls.h"
#include "racing/bike/bike_dynamics.h"
#include "racing/bike/bike_setters.h"
#include "racing/demo/bikestate.h"
#include "racing/demo/demo.h"
#include "racing/race/race_progress.h"
#include "tests/racing/gate_lap_demo.h"
#include "tests/racing/race_track.h"
#include "tests/racing/scripted_ride.h"
#include "track/objects/gates.h"
#include "track/terrain/terrain.h"

namespace {

struct RosterCase {
    std::vector<int> codes;
    // Per slot: kind, the number text ("" for an empty slot) and a piece of
    // the bike's name (null: any).
    struct Slot {
        int kind;
        const char* number;
        const char* bike;
    };
    std::vector<Slot> expect;
};

const char* bike_name(int slot) { return rider_slots[slot].bike ? rider_slots[slot].bike->def.name : ""; }

}  // namespace

TEST_F(RaceTrack, RosterCodesMakeTheirRiders)
{
    const RosterCase cases[] = {
        // All zeros without a demo: one robot in slot 0.
        {{0}, {{SLOT_ROBOT, nullptr, nullptr}, {SLOT_REMOTE, "", nullptr}}},
        // A number: that robot's row, printed number.
        {{1025}, {{SLOT_ROBOT, "25", "yz125"}}},
        {{1003}, {{SLOT_ROBOT, "3", nullptr}}},
        // Only the first player counts; the second stays empty.
        {{1, 1}, {{SLOT_LOCAL, nullptr, nullptr}, {SLOT_REMOTE, "", nullptr}}},
        // Class picks, then the unlisted codes (empty).
        {{3, 4, 3, 4}, {{SLOT_ROBOT, nullptr, "125"}, {SLOT_ROBOT, nullptr, "250"}, {SLOT_ROBOT, nullptr, "125"},
                        {SLOT_ROBOT, nullptr, "250"}}},
        {{2, 7, -1, 999, 2}, {{SLOT_ROBOT, nullptr, nullptr}, {SLOT_REMOTE, "", nullptr}, {SLOT_REMOTE, "", nullptr},
                              {SLOT_REMOTE, "", nullptr}, {SLOT_ROBOT, nullptr, nullptr}}},
    };
    for (const RosterCase& c : cases) {
        RaceRoster r{};
        for (size_t i = 0; i < c.codes.size(); i++) r.code[i] = c.codes[i];
        ASSERT_EQ(race_start(&r, 0, 0, 0, 2, 0), 1);
        for (size_t i = 0; i < c.expect.size(); i++) {
            SCOPED_TRACE(testing::Message() << "codes[0] " << c.codes[0] << " slot " << i);
            const auto& e = c.expect[i];
            const RiderSlot& s = rider_slots[i];
            EXPECT_EQ(s.kind, e.kind);
            if (e.number && !*e.number) {
                EXPECT_EQ(s.bike, nullptr);
                continue;
            }
            ASSERT_NE(s.bike, nullptr);
            if (e.number) {
                EXPECT_STREQ(s.bike->number, e.number);
            }
            if (e.bike) {
                EXPECT_NE(strstr(bike_name((int)i), e.bike), nullptr) << bike_name((int)i);
            }
            if (e.kind == SLOT_ROBOT) {
                EXPECT_NE(s.bike->personality, 0);
            }
        }
        for (int i = (int)c.expect.size(); i < RACE_SLOTS; i++) EXPECT_EQ(rider_slots[i].bike, nullptr) << i;
    }
    // A robot's short name goes through the alias table to its model.
    RaceRoster r{};
    r.code[0] = 1040;
    ASSERT_EQ(race_start(&r, 0, 0, 0, 2, 0), 1);
    EXPECT_STREQ(bike_name(0), "crf250(2008)");
}

TEST_F(RaceTrack, ShuffleAndDropFollowTheGenerator)
{
    for (int seed_tick : {0, 1234, 99999}) {
        SCOPED_TRACE(seed_tick);
        race_state.tick = seed_tick;
        ASSERT_EQ(start({1}), 1);
        std::mt19937 mt((unsigned)seed_tick);
        int order[ROBOT_ROSTER_ROWS];
        for (int i = 0; i < ROBOT_ROSTER_ROWS; i++) order[i] = i;
        for (int n = ROBOT_ROSTER_ROWS - 1; n >= 1; n--) std::swap(order[n], order[(mt() >> 16) % (unsigned)n]);
        EXPECT_EQ(std::vector<int>(order, order + ROBOT_ROSTER_ROWS),
                  std::vector<int>(robot_order, robot_order + ROBOT_ROSTER_ROWS));
        double r = (double)(mt() & 0x7fffffff) / 2147483648.0;
        EXPECT_EQ(race_state.gate_drop_tick, (int)(128 * (13 + 2 * r)));
        EXPECT_GE(race_state.gate_drop_tick, 1664);
        EXPECT_LE(race_state.gate_drop_tick, 1919);
        EXPECT_EQ(race_state.tick, 0);
        EXPECT_EQ(race_state.five_seconds, 640);
        EXPECT_EQ(race_state.final_lap_target, 2);
        EXPECT_EQ(race_state.halfway_lap_target, 1);
    }
    // A timed race leaves both lap targets to the standings.
    ASSERT_EQ(start({1}, 2, 600 * 128), 1);
    EXPECT_EQ(race_state.final_lap_target, RACE_LAP_UNSET);
    EXPECT_EQ(race_state.halfway_lap_target, RACE_LAP_UNSET);
}

TEST_F(RaceTrack, GridRowsBehindTheStartGates)
{
    ASSERT_EQ(start({1, 2, 2, 2}), 1);
    ASSERT_GT(start_gate_count, 3);
    EXPECT_TRUE(said("Deallocating bikes"));
    EXPECT_TRUE(said("Finished deallocating bikes"));
    EXPECT_TRUE(said("MB texture memory used"));
    EXPECT_EQ(viewed_slot, 0);
    for (int s = 0; s < 4; s++) {
        SCOPED_TRACE(s);
        const StartGate& g = start_gates[s];
        const dReal* p = dBodyGetPosition(rider_slots[s].bike->bodies[BODY_FRAME]);
        float x, z, heading;
        race_grid_spot(s, &x, &z, &heading);
        EXPECT_NEAR(x, g.position[0] + std::sin(g.angle) * 10.0f / 16, 1e-3);
        EXPECT_NEAR(z, g.position[2] + std::cos(g.angle) * 10.0f / 16, 1e-3);
        EXPECT_NEAR(p[0], x, 4.5);  // the frame body sits ahead of the bike's origin
        EXPECT_NEAR(p[2], z, 4.5);
        EXPECT_EQ(rider_slots[s].bike->gates_passed, 0);
    }
    // Slot 20 lines up in the second row behind gate 0.
    float x, z, heading;
    race_grid_spot(start_gate_count, &x, &z, &heading);
    EXPECT_NEAR(x, start_gates[0].position[0] + std::sin(start_gates[0].angle) * (1 + 1.0f / 16) * 10, 1e-3);
    // The local rider's spot is kept for the false-start test.
    const dReal* p = dBodyGetPosition(rider_slots[0].bike->bodies[BODY_FRAME]);
    EXPECT_FLOAT_EQ(race_state.grid_spot[0], (float)p[0]);
    EXPECT_FLOAT_EQ(race_state.grid_spot[2], (float)p[2]);
}

TEST_F(RaceTrack, StartGatesFallFlatAfterTheDropUnlessHit)
{
    ASSERT_EQ(start({1}), 1);
    ASSERT_GT(start_gate_count, 1);
    auto tilt_of = [](int g) {
        const Statue* st = statue_at(start_gates[g].statue);
        float m[9];
        terrain_orient_matrix(m, st->x, st->z, st->angle);
        // The angle between the upright's up column and the tilted one.
        float dot = m[1] * st->rotation[1] + m[4] * st->rotation[4] + m[7] * st->rotation[7];
        return std::acos(std::fmin(1.0f, dot));
    };
    race_step();
    EXPECT_NEAR(tilt_of(0), 3 * M_PI / 16, 1e-3);
    race_state.gate_drop_tick = race_state.tick;  // the drop is now
    race_step();                                  // the drop tick itself: still standing
    EXPECT_NEAR(tilt_of(0), 3 * M_PI / 16, 1e-3);
    for (int i = 0; i < 8; i++) {
        if (i == 3) statue_at(start_gates[1].statue)->last_hit = race_state.tick;
        race_step();
    }
    EXPECT_NEAR(race_state.gate_drop[0], 0.5f, 1e-5);
    EXPECT_NEAR(race_state.gate_drop[1], 0.5f + 8.0f / 128, 1e-5);  // held in the tick it was hit
    EXPECT_NEAR(tilt_of(0), 0.5 * 3 * M_PI / 16, 1e-3);
    for (int i = 0; i < 8; i++) race_step();
    EXPECT_EQ(race_state.gate_drop[0], 0.0f);
    EXPECT_NEAR(tilt_of(0), 0, 1e-3);
    EXPECT_GT(race_state.gate_drop[1], 0.0f);
    race_step();
    EXPECT_EQ(race_state.gate_drop[1], 0.0f);
}

TEST_F(RaceTrack, FalseStartOnlineHoldsTheRiderUntilFifteenSecondsAfterTheDrop)
{
    for (float moved : {2.9f, 3.05f}) {
        SCOPED_TRACE(moved);
        ASSERT_EQ(start({1}), 1);
        net_socket = 0;  // online, as far as the race can tell
        Bike* b = rider_slots[0].bike;
        race_state.gate_drop_tick = race_state.tick + 500;
        // The frame body moves by the distance, and the first tick measures it.
        race_step();
        bike_translate(b, moved, 0, 0);
        const dReal* p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        race_state.grid_spot[0] = (float)p[0] - moved;
        race_state.grid_spot[1] = (float)p[1];
        race_state.grid_spot[2] = (float)p[2];
        int tick = race_state.tick;
        message_log_clear();
        race_step();
        net_socket = -1;
        if (moved < 3) {
            EXPECT_EQ(race_state.false_start, 0);
            EXPECT_FALSE(said("false start"));
            continue;
        }
        EXPECT_EQ(race_state.false_start, 15 * 128 + race_state.gate_drop_tick - tick);
        EXPECT_TRUE(said("15 second false start penalty"));
        // Held: the brakes on, no throttle, the counter running down.
        net_socket = 0;
        bike_set_throttle(b, 1);
        race_step();
        net_socket = -1;
        EXPECT_EQ(race_state.false_start, 15 * 128 + race_state.gate_drop_tick - tick - 1);
        EXPECT_EQ(b->throttle, 0.0f);
        EXPECT_EQ(b->front_brake, 1.0f);
        EXPECT_EQ(b->rear_brake, 1.0f);
    }
}

TEST_F(RaceTrack, TimeTrialStartsLongAfterTheDropBeforeTheLine)
{
    ASSERT_EQ(race_start(nullptr, 0, 0, 0, 1000, 0), 1);
    EXPECT_EQ(race_state.time_trial, 1);
    EXPECT_EQ(race_state.tick, 38400);
    EXPECT_GT(race_state.tick, race_state.gate_drop_tick + 10 * 128);
    ASSERT_NE(rider_slots[0].bike, nullptr);
    EXPECT_EQ(rider_slots[0].kind, SLOT_LOCAL);
    for (int i = 1; i < RACE_SLOTS; i++) EXPECT_EQ(rider_slots[i].bike, nullptr);
    // On the gate before the line, facing along it.
    int e = first_lap_count - 2;
    int g = lap_list[e] % LAP_PASS_MARK;
    const dReal* p = dBodyGetPosition(rider_slots[0].bike->bodies[BODY_FRAME]);
    EXPECT_NEAR(p[0], timing_gates[g].center[0], 4.5);
    EXPECT_NEAR(p[2], timing_gates[g].center[2], 4.5);
    EXPECT_EQ(rider_slots[0].bike->gates_passed, e);
}

namespace {

// Runs the race with every bike ridden by scripted_ride until it ends or the
// ticks run out; the number of ticks it ran.
int ride_race(int max_ticks)
{
    int t = 0;
    for (; t < max_ticks && !race_state.finished; t++) {
        for (RiderSlot& s : rider_slots)
            if (s.bike && s.kind != SLOT_REMOTE) scripted_ride(s.bike);
        race_step();
    }
    return t;
}

}  // namespace

// The whole race, run as the first event of a points series: the riders of
// the series are robots by number, and the player.
TEST_F(RaceTrack, WholeRaceOfTwoLapsEndsWithResultsAndSeriesStandings)
{
    write_file(env.home() + "/cup.series",
               "\"Test Cup\"\n3 Novice\n20 45 80\n1\n\"Opener\" rabbithill 0 2\n"
               "10 8 6 4 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
               "5 3 2 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    fs_reset();
    series_load_all();
    int cup = -1;
    for (int i = 0; i < series_count; i++)
        if (strcmp(series_list[i].name, "Test Cup") == 0) cup = i;
    ASSERT_GE(cup, 0);
    // As the series screen does: the event runs once its race has started.
    ASSERT_EQ(start({1, 1020, 1045, 1080}, 2), 1);
    series_running = cup;
    series_running_event = 0;
    int drop = race_state.gate_drop_tick;
    int ran = ride_race(drop + 10 * 60 * 128);
    ASSERT_EQ(race_state.finished, 1) << "after " << ran << " ticks, gates " << rider_slots[0].bike->gates_passed;
    // Four finishers in the order's own sort.
    ASSERT_EQ(race_state.final_count, 4);
    for (int i = 1; i < 4; i++) EXPECT_LE(race_order_cmp(&race_state.final_order[i - 1], &race_state.final_order[i]), 0);
    for (int i = 0; i < 4; i++) {
        Bike* b = rider_slots[race_state.final_order[i].slot].bike;
        EXPECT_EQ(bike_lap_and_gate(b), 2) << i;
        int last = drop;
        for (int e = 0; e < b->gates_passed; e++) {
            int t = bike_get_gate_tick(b, e);
            if (t < 0) continue;
            EXPECT_GT(t, last) << "slot " << race_state.final_order[i].slot << " entry " << e;
            last = t;
        }
    }

    std::string results = read_file(env.home() + "/results.txt");
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.rfind("Time=0.00|Laps=2|Track=rabbithill|Date=", 0), 0u) << results.substr(0, 80);
    EXPECT_NE(results.find("\r\n No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"), std::string::npos);
    // A row per finisher, its time from its ticks.
    for (int i = 0; i < 4; i++) {
        const RaceOrderEntry& e = race_state.final_order[i];
        Bike* b = rider_slots[e.slot].bike;
        int ms = (int)((float)(e.time - drop) * (float)dt * 1000);
        char row[128];
        snprintf(row, sizeof row, "%4s | %12s | %4d | %3d:%02d.%03d | ", b->number, b->def.name, 2, ms / 1000 / 60,
                 ms / 1000 % 60, ms % 1000);
        EXPECT_NE(results.find(row), std::string::npos) << row;
    }
    for (size_t at = results.find('\n'); at != std::string::npos; at = results.find('\n', at + 1))
        EXPECT_EQ(results[at - 1], '\r') << at;

    // The series: finishing position + 1 of riders 20, 45, 80 and the player.
    EXPECT_EQ(series_running, -1);
    int place[4] = {0, 0, 0, 0};
    for (int i = 0; i < race_state.final_count; i++) {
        int slot = race_state.final_order[i].slot;
        place[slot == 0 ? 3 : slot - 1] = i + 1;
    }
    char line[64];
    snprintf(line, sizeof line, "%d %d %d %d \n", place[0], place[1], place[2], place[3]);
    EXPECT_EQ(read_file(env.home() + "/cup.series_standings"), line);
    series_free_all();
    series_load_all();
    for (int i = 0; i < series_count; i++)
        if (strcmp(series_list[i].name, "Test Cup") == 0) {
            EXPECT_EQ(series_list[i].events_done, 1);
        }
}

TEST_F(RaceTrack, WarpStartsTheNextRaceWithTheRosterTurned)
{
    NumberItem saved_laps = setting_laps, saved_minutes = setting_minutes;
    setting_laps.value = 1;
    setting_minutes.value = 0;
    race_roster = RaceRoster{};
    for (int i = 0; i < 4; i++) race_roster.code[i] = i == 0 ? ROSTER_PLAYER : 1020 + i;
    ASSERT_EQ(race_start(&race_roster, 0, 0, 0, 1, 0), 1);
    for (int i = 0; i < 100; i++) race_step();
    EXPECT_EQ(warp_next_race(), 0);  // nobody has done the lap
    // The leader at the end of the final lap, before the race has ended.
    bike_set_gate_tick(rider_slots[2].bike, first_lap_count - 1, race_state.tick);
    rider_slots[2].bike->gates_passed = first_lap_count;
    race_update_standings();
    ASSERT_EQ(race_state.order[0].slot, 2);
    EXPECT_EQ(warp_next_race(), 1);
    EXPECT_EQ(race_state.tick, 0);
    EXPECT_EQ(race_state.laps, 1);
    EXPECT_EQ(race_state.time_limit, 0);
    EXPECT_EQ(rider_slots[0].bike, nullptr);
    EXPECT_EQ(rider_slots[1].kind, SLOT_LOCAL);
    for (int i = 2; i < 5; i++) {
        ASSERT_NE(rider_slots[i].bike, nullptr);
        EXPECT_EQ(rider_slots[i].kind, SLOT_ROBOT);
        EXPECT_EQ(std::string(rider_slots[i].bike->number), std::to_string(20 + i - 1));
    }
    EXPECT_EQ(race_roster.code[1], ROSTER_PLAYER);
    setting_laps = saved_laps;
    setting_minutes = saved_minutes;
}

namespace {

// Rides the time-trial bike from the gate before the line over it; the
// ticks it took, or -1 when no lap ended.  (A lap that ends puts the
// progress back to the line, so the laps are the same again after it.)
int ride_over_the_line(Bike* b)
{
    int laps = bike_lap_and_gate(b);
    for (int t = 0; t < 10 * 128; t++) {
        int gates = b->gates_passed;
        scripted_ride(b);
        race_step();
        if (bike_lap_and_gate(b) != laps || b->gates_passed < gates) return t;
    }
    return -1;
}

// Puts the time-trial bike on the gate before the line with the rest of the
// lap passed (each entry at the tick the lap began).
void lap_nearly_done(Bike* b, int lap_end)
{
    int before = lap_end + normal_lap_count - 1;  // the entry before the next lap end
    int g = lap_list[race_list_position(before)] % LAP_PASS_MARK;
    const TimingGate& gate = timing_gates[g];
    // Settling resets the bike, its progress with it.
    int start = bike_get_gate_tick(b, lap_end);
    race_settle_bike(b, gate.center[0], gate.center[2], std::atan2(-gate.direction[0], -gate.direction[2]));
    if (contact_group) dJointGroupEmpty(contact_group);
    for (int e = 0; e < before; e++) bike_set_gate_tick(b, e, start);
    bike_reset_progress(b, before);
}

}  // namespace

// The bytes of a demo's header of one rider, and its number of frames.
int demo_frames_after_header(const std::string& bytes)
{
    size_t at = 0;
    for (int i = 0; i < 4 && at != std::string::npos; i++) at = bytes.find('\n', at) + 1;
    return (int)((bytes.size() - at) / BIKESTATE_FRAME_BYTES);
}

TEST_F(RaceTrack, TimeTrialLapsKeepTheFastestAsTheGhost)
{
    std::string folder = env.home() + "/rabbithill";
    ASSERT_EQ(race_start(nullptr, 0, 0, 0, 1000, 0), 1);
    Bike* b = rider_slots[0].bike;
    int f = first_lap_count, n = normal_lap_count;
    // The first crossing of the line starts a lap, and its recording, without
    // timing one.
    ASSERT_GE(ride_over_the_line(b), 0);
    EXPECT_EQ(race_state.best_lap, 0);
    EXPECT_EQ(race_state.last_lap, 0);
    EXPECT_EQ(b->gates_passed, f);  // the line passed again at once
    EXPECT_EQ(bike_get_gate_tick(b, f - 1), race_state.tick);
    EXPECT_TRUE(demo_recording());
    EXPECT_FALSE(file_exists(folder + "/fastlap.skdemo"));
    EXPECT_EQ(rider_slots[1].bike, nullptr);

    // A timed lap, faster than none: the new best, its recording the ghost of
    // the next lap, replayed.
    int start = bike_get_gate_tick(b, f - 1);
    lap_nearly_done(b, f - 1);
    ASSERT_GE(ride_over_the_line(b), 0);
    EXPECT_EQ(race_state.best_lap, race_state.tick - 1 - start);
    EXPECT_EQ(race_state.last_lap, race_state.best_lap);
    std::string fast = read_file(folder + "/fastlap.skdemo");
    EXPECT_EQ(fast.substr(0, 7), "SK05 1 ");
    EXPECT_EQ(demo_frames_after_header(fast), race_state.tick - start);
    ASSERT_NE(rider_slots[1].bike, nullptr);
    EXPECT_EQ(rider_slots[1].kind, SLOT_REMOTE);
    race_step();
    unsigned char ghost_now[BIKESTATE_FRAME_BYTES];
    bikestate_encode(rider_slots[1].bike, ghost_now);
    size_t frames_at = fast.size() - (size_t)demo_frames_after_header(fast) * BIKESTATE_FRAME_BYTES;
    for (int o = 0; o < 9; o += 3)  // where the recorded lap began
        EXPECT_NEAR(ghost_now[o + 2] * 256 + ghost_now[o + 1], (unsigned char)fast[frames_at + o + 2] * 256 +
                                                                   (unsigned char)fast[frames_at + o + 1], 1);

    // A ghost that rides the lap through the gate centres, raced from a fresh
    // start at the line.
    std::vector<BikeStateFrame> lap = gate_path_frames(gate_path(gate_entry_centre(f - 1), f, f + n - 1), 2.0f);
    ASSERT_TRUE(write_gate_demo(folder + "/fastlap.skdemo", lap, 1000, 100));
    std::string ghost = read_file(folder + "/fastlap.skdemo");
    race_time_trial_restart();
    EXPECT_EQ(b->gates_passed, f - 2);
    EXPECT_EQ(race_state.last_lap, 0);
    ASSERT_GE(ride_over_the_line(b), 0);
    ASSERT_NE(rider_slots[1].bike, nullptr);

    // Slower than the ghost: it stays, the lap is the last.
    for (size_t t = 0; t < lap.size() + 100; t++) race_step();
    EXPECT_GE(rider_slots[1].bike->gates_passed, f + n);  // the ghost made its lap
    lap_nearly_done(b, f - 1);
    ASSERT_GE(ride_over_the_line(b), 0);
    EXPECT_EQ(read_file(folder + "/fastlap.skdemo"), ghost);
    EXPECT_GT(race_state.last_lap, (int)lap.size() / 2);
    EXPECT_LT(race_state.best_lap, race_state.last_lap);

    // Faster: the lap's recording replaces it.
    int from = race_state.tick;
    lap_nearly_done(b, f - 1);
    ASSERT_GE(ride_over_the_line(b), 0);
    fast = read_file(folder + "/fastlap.skdemo");
    EXPECT_NE(fast, ghost);
    EXPECT_EQ(demo_frames_after_header(fast), race_state.tick - from);
}
