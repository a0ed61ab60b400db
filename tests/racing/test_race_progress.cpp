// Race progress on small scripted courses: gates skipped and taken back but
// never a lap end, the cut-track penalty, the lap targets of a timed race, the
// finish after the leader's, the end of an online race, "results.txt", and a
// course whose normal lap is empty or whose lap list names missing gates.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "frontend/game.h"
#include "frontend/net/net.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "tests/racing/bike_world.h"
#include "tests/racing/lap_list_fixture.h"
#include "track/objects/gates.h"
#include "track/objects/track_load.h"

namespace {

// A course put into the gate globals while it lives: gate g stands at
// x = 20 (g + 1), z = 0, radius 4, crossed going +x.
struct Course {
    std::vector<TimingGate> gates;
    std::vector<int> list;
    TimingGate* saved_gates = timing_gates;
    int saved_count = timing_gate_count;
    int* saved_list = lap_list;
    int saved_f = first_lap_count, saved_n = normal_lap_count;
    int saved_fs = first_lap_segments, saved_ns = normal_lap_segments;

    Course(int gate_count, std::vector<int> entries, int f)
        : gates((size_t)gate_count), list(std::move(entries))
    {
        for (int g = 0; g < gate_count; g++) gates[(size_t)g] = TimingGate{{20.0f * (g + 1), 0, 0}, {1, 0, 0}, 4, 0};
        timing_gates = gates.data();
        timing_gate_count = gate_count;
        use_lap_list(list, f);
    }
    ~Course()
    {
        timing_gates = saved_gates;
        timing_gate_count = saved_count;
        lap_list = saved_list;
        first_lap_count = saved_f;
        normal_lap_count = saved_n;
        first_lap_segments = saved_fs;
        normal_lap_segments = saved_ns;
    }
    // The front wheel just past gate g.
    void put_at(Bike* b, int g) const
    {
        const TimingGate& t = gates[(size_t)g];
        dBodySetPosition(b->bodies[BODY_FRONT_WHEEL], t.center[0] + 1.0f, 1.0, t.center[2]);
    }
};

std::vector<int> identity_list(int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; i++) v.push_back(i);
    return v;
}

class RaceProgress : public ::testing::Test {
protected:
    BikeWorld world;
    char saved_track[TRACK_NAME_MAX];
    int saved_socket = net_socket, saved_client = net_client_slot, saved_race_slot = net_race_slot;

    RaceProgress() { memcpy(saved_track, track_current_name, sizeof saved_track); }
    ~RaceProgress() override
    {
        memcpy(track_current_name, saved_track, sizeof saved_track);
        net_socket = saved_socket;
        net_client_slot = saved_client;
        net_race_slot = saved_race_slot;
        for (int& t : net_last_state_tick) t = 0;
    }

    // A lap race; the bikes stand well away from the gates.
    void lap_race(int laps)
    {
        race_state.laps = laps;
        race_state.final_lap_target = laps;
        race_state.halfway_lap_target = (laps + 1) / 2;
    }
    Bike* bike(int slot) { return world.make_bike("crf250(2009)", slot, 0, 100.0f + 10.0f * slot); }
    // Gate ticks as given (-1: skipped); the bike has passed them all.
    static void ride(Bike* b, const std::vector<int>& ticks)
    {
        bike_reset_progress(b, 0);
        for (int i = 0; i < (int)ticks.size(); i++) bike_set_gate_tick(b, i, ticks[(size_t)i]);
        b->gates_passed = (int)ticks.size();
    }
    static std::vector<int> ticks_of(const Bike* b)
    {
        std::vector<int> v;
        for (int i = 0; i < b->gate_ticks.count; i++) v.push_back(bike_get_gate_tick(b, i));
        return v;
    }
    std::string home_file(const char* name) const { return world.env.home() + "/" + name; }
};

// One lap of entry 0, then laps of gates 1..6: entry 6 ends lap 2.
TEST_F(RaceProgress, GatesAreSkippedAndTakenBackButNeverALapEnd)
{
    struct Case {
        const char* name;
        std::vector<int> path;  // the entry whose gate the front wheel reaches, one per tick
        std::vector<int> gates_after;
        std::vector<int> ticks;
    };
    const Case cases[] = {
        {"in order; a passed gate behind is not taken again", {1, 2, 3, 1}, {2, 3, 4, 4}, {100, 200, 300, 400}},
        {"two skipped, the first taken back", {3, 1}, {4, 2}, {100, 300, -1, 200}},
        {"two skipped, the second taken back", {3, 2}, {4, 3}, {100, -1, 300, 200}},
        {"the lap end two ahead is not skipped", {2, 4, 7, 6}, {3, 5, 5, 7}, {100, -1, 200, -1, 300, -1, 500}},
    };
    Course course(7, identity_list(7), 1);
    lap_race(5);
    Bike* b = bike(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race_state.finished = 0;
        ride(b, {100});
        for (size_t i = 0; i < c.path.size(); i++) {
            race_state.tick = 200 + 100 * (int)i;
            course.put_at(b, course.list[(size_t)race_list_position(c.path[i])]);
            race_progress_step(b);
            EXPECT_EQ(bike_get_gates_passed(b), c.gates_after[i]) << "after step " << i;
        }
        EXPECT_EQ(ticks_of(b), c.ticks);
        EXPECT_FALSE(race_state.finished);
    }
}

// Rider 0 rides every entry 500 ticks apart; rider 1 skips entry 1 and takes
// entry 2 some ticks after entry 0, then rides laps of 200 ticks.  The first
// lap is entries 0..2, a lap two entries.
TEST_F(RaceProgress, CutTrackPenalty)
{
    struct Case {
        const char* name;
        int took;  // rider 1's ticks from entry 0 to entry 2; the others took 1000
        int entries;
        int missing;  // a further entry rider 1 has no tick for, -1 none
        int penalty, gates, extra_time;
    };
    const Case cases[] = {
        {"the average plus a second is no cut", 1000 + 128, 9, -1, 0, 9, 0},
        {"a tick less is a tick of penalty", 1000 + 127, 9, -1, 1, 9, 1},
        {"two and a half best laps cost two laps", 628, 9, -1, 500, 5, 100},
        {"no lap is taken below the first lap's end", 628, 5, -1, 500, 3, 300},
        {"a best lap without its end tick takes no lap", 628, 5, 4, 500, 5, 500},
    };
    Course course(5, identity_list(5), 3);
    lap_race(4);
    Bike* a = bike(0);
    Bike* b = bike(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> ta, tb = {1000, -1, 1000 + c.took};
        for (int k = 0; k < 9; k++) ta.push_back(1000 + 500 * k);
        while ((int)tb.size() < c.entries) tb.push_back(tb.back() + 100);
        if (c.missing >= 0) tb[(size_t)c.missing] = -1;
        ride(a, ta);
        ride(b, tb);
        a->finished = b->finished = 1;
        race_state.finished = 0;
        race_update_standings();
        ASSERT_TRUE(race_state.finished);
        EXPECT_EQ(race_cut_penalty(b), c.penalty);
        EXPECT_EQ(race_cut_penalty(a), 0);
        ASSERT_EQ(race_state.final_count, 2);
        const RaceOrderEntry& e = race_state.final_order[0].slot == 1 ? race_state.final_order[0] : race_state.final_order[1];
        EXPECT_EQ(e.gates, c.gates);
        EXPECT_EQ(e.time, std::max(tb.back(), 0) + c.extra_time);
    }
}

TEST_F(RaceProgress, TimedRaceFinalLap)
{
    Course course(5, identity_list(5), 1);  // lap m ends at entry 4 (m - 1)
    race_state.time_limit = (int)(600 / dt);
    race_state.laps = 2;
    race_state.halfway_lap_target = race_state.final_lap_target = RACE_LAP_UNSET;
    Bike* leader = bike(0);
    std::vector<int> t;
    for (int k = 0; k < 14; k++) t.push_back(2000 + 3000 * k);  // on lap 5
    ride(leader, t);
    race_state.tick = race_state.time_limit - 1;
    race_update_standings();
    EXPECT_EQ(race_state.final_lap_target, RACE_LAP_UNSET);
    race_state.tick = race_state.time_limit;
    race_update_standings();
    EXPECT_EQ(race_state.final_lap_target, 7);
    race_update_standings();
    EXPECT_EQ(race_state.final_lap_target, 7);
    // Word arrives that someone had ended lap 5 before the time ran out.
    Bike* other = bike(1);
    t.resize(17);
    for (int k = 14; k < 17; k++) t[(size_t)k] = race_state.time_limit - 500 + k;
    ride(other, t);
    race_update_standings();
    EXPECT_EQ(race_state.final_lap_target, 8);
    race_update_standings();
    EXPECT_EQ(race_state.final_lap_target, 8);
}

// The leader has finished a race of two laps; each other rider finishes at its
// next lap end, whatever lap it is on, and not before.
TEST_F(RaceProgress, AfterTheLeaderEveryoneFinishesAtTheNextLapEnd)
{
    Course course(5, identity_list(5), 2);  // laps end at entries 1, 4, 7...
    lap_race(2);
    Bike* leader = bike(0);
    ride(leader, {1000, 1100, 1200, 1300, 1400});
    leader->finished = 1;
    Bike* first_lap = bike(1);
    Bike* second_lap = bike(2);
    ride(second_lap, {1010, 1110, 1210});
    race_update_standings();
    ASSERT_FALSE(race_state.finished);

    struct Step {
        Bike* b;
        int entry, finished;
    };
    const Step steps[] = {
        {first_lap, 0, 0},  // later than the leader's finish, but no lap end
        {first_lap, 1, 1},
        {second_lap, 3, 0},
        {second_lap, 4, 1},
    };
    race_state.tick = 1500;
    for (const Step& s : steps) {
        race_state.tick += 10;
        course.put_at(s.b, s.entry);
        race_progress_step(s.b);
        EXPECT_EQ(bike_check_finished(s.b), s.finished) << "entry " << s.entry;
        EXPECT_EQ(race_state.finished, s.b == second_lap && s.finished) << "entry " << s.entry;
    }
    EXPECT_EQ(bike_lap_and_gate(first_lap), 1);
}

// The gate tick array: -1 outside it, grown with -1 cells, cut back by a
// progress reset; an entry number from outside cannot make it huge.
TEST_F(RaceProgress, GateTicks)
{
    Bike* b = bike(0);
    bike_set_gate_tick(b, 3, 50);
    EXPECT_EQ(ticks_of(b), (std::vector<int>{-1, -1, -1, 50}));
    EXPECT_EQ(bike_get_gate_tick(b, -1), -1);
    EXPECT_EQ(bike_get_gate_tick(b, 4), -1);
    bike_set_gate_tick(b, 2000000000, 60);
    bike_set_gate_tick(b, -5, 60);
    EXPECT_EQ(b->gate_ticks.count, 4);

    b->gates_passed = 4;
    b->finished = 1;
    b->down = 1;
    bike_reset_progress(b, 4);
    EXPECT_EQ(b->finished, 1);
    EXPECT_EQ(b->down, 0);
    bike_reset_progress(b, 2);
    EXPECT_EQ(b->finished, 0);
    EXPECT_EQ(bike_get_gates_passed(b), 2);
    EXPECT_EQ(ticks_of(b), (std::vector<int>{-1, -1}));
}

// Online, a rider not heard from for a second does not hold up the end.
TEST_F(RaceProgress, SilentRemoteRiderDoesNotHoldUpTheEnd)
{
    struct Case {
        const char* name;
        int socket, silent_ticks, ends;
    };
    const Case cases[] = {
        {"offline", -1, 128, 0},
        {"online, heard from just now", 3, 127, 0},
        {"online, silent for a second", 3, 128, 1},
    };
    Course course(5, identity_list(5), 1);
    lap_race(1);
    Bike* winner = bike(0);
    ride(winner, {1000});
    winner->finished = 1;
    Bike* remote = bike(1);
    rider_slots[1].kind = SLOT_REMOTE;
    net_client_slot = 0;
    net_race_slot = 0;
    race_state.tick = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net_socket = c.socket;
        net_last_state_tick[1] = race_state.tick - c.silent_ticks;
        race_state.finished = 0;
        race_update_standings();
        EXPECT_EQ(race_state.finished, c.ends);
        EXPECT_FALSE(remote->finished);
    }
}

TEST_F(RaceProgress, ResultsFile)
{
    Course course(3, identity_list(3), 1);  // laps end at entries 0, 2, 4...
    lap_race(2);
    snprintf(track_current_name, TRACK_NAME_MAX, "%s", "mudflats");
    race_state.gate_drop_tick = 1000;
    Bike* a = bike(0);
    Bike* b = bike(1);
    Bike* c = bike(2);
    snprintf(b->number, sizeof b->number, "%s", "2");
    snprintf(c->number, sizeof c->number, "%s", "3");
    ride(a, {1128, 1384, 1640});
    ride(b, {1256, -1, 1896});  // took the others' 512 ticks plus a second: no penalty
    ride(c, {1500});            // one lap: no best lap
    a->finished = b->finished = c->finished = 1;
    race_update_standings();
    ASSERT_TRUE(race_state.finished);

    char name[32];
    snprintf(name, sizeof name, "%12s", a->def.name);
    std::string text = read_file(home_file("results.txt"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("^Time=0\\.00\\|Laps=2\\|Track=mudflats\\|Date=[0-9]+\r\n")));
    EXPECT_EQ(text.substr((size_t)m.length()),
              std::string(" No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n") +
                  "   1 | " + name + " |    2 |   0:05.000 |    2 |   0:04.000\r\n" +
                  "   2 | " + name + " |    2 |   0:07.000 |    2 |   0:05.000\r\n" +
                  "   3 | " + name + " |    1 |   0:03.906 |    0 |   0:00.000\r\n" +
                  "\r\n3\r\n   1.000\r\n   3.000    5.000\r\n" +
                  "\r\n3\r\n   2.000\r\n      -1    7.000\r\n" + "\r\n1\r\n   3.906\r\n");

    // A file that cannot be written leaves the old one, and the race still ends.
    write_file(home_file("results.txt"), "old");
    ASSERT_EQ(mkdir(home_file("results.txt.new").c_str(), 0755), 0);
    EXPECT_EQ(race_write_results(), 0);
    race_state.finished = 0;
    race_update_standings();
    EXPECT_TRUE(race_state.finished);
    EXPECT_EQ(read_file(home_file("results.txt")), "old");
}

// A course of one lap (no normal lap) and a lap list naming gates the track
// does not have.
TEST_F(RaceProgress, OneLapCourseAndMissingGates)
{
    {
        Course course(2, {0, 1}, 2);
        EXPECT_EQ(race_list_position(5), -1);
        EXPECT_TRUE(race_is_lap_end(1));
        EXPECT_FALSE(race_is_lap_end(3));
        EXPECT_EQ(race_lap_end_entry(3), 1);
        EXPECT_EQ(race_segment_index(9), 2);
        EXPECT_EQ(race_avg_section_time(nullptr, 2, 4), (int)(60 / dt));
        lap_race(3);
        Bike* b = bike(0);
        ride(b, {100});
        race_update_standings();
        race_state.tick = 200;
        course.put_at(b, 1);
        race_progress_step(b);
        EXPECT_EQ(bike_lap_and_gate(b), 1);
        EXPECT_EQ(race_avg_section_time(nullptr, 2, 3), (int)(60 / dt));
        EXPECT_EQ(race_best_lap(b), 0);
        EXPECT_TRUE(race_state.finished);  // the only lap is the last
        // Nothing lies beyond the one lap to be crossed.
        b->finished = 0;
        race_state.tick = 300;
        race_progress_step(b);
        EXPECT_EQ(bike_get_gates_passed(b), 2);
    }
    {
        Course course(2, {0, 70, LAP_PASS_MARK + 90, 1}, 1);
        race_state = RaceState{};
        lap_race(3);
        Bike* b = rider_slots[0].bike;
        ride(b, {100});
        race_state.tick = 200;
        course.put_at(b, 1);
        race_progress_step(b);  // entries 1 and 2 have no gate: nothing is read for them
        EXPECT_EQ(bike_get_gates_passed(b), 4);
        EXPECT_EQ(ticks_of(b), (std::vector<int>{100, -1, -1, 200}));
    }
}

}  // namespace
