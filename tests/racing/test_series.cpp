/*
 * Tests reading a race series from text, ranking its rounds and recording raced events. The plain
 * reading tests feed text through a memory file to series_read and series_read_standings, while
 * the loading and recording tests put real files in a temporary tree, call series_load_all, and
 * fill the global rider_slots and race_state by hand before series_record_event. Those globals,
 * with track_list and the series_running pair, are shared by the whole process, so the fixtures
 * save or clear them. Positions count from 0 in memory and from 1 in the standings file, robots in
 * listed order and the player last.
 */
#include "racing/race/series.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "frontend/game.h"
#include "platform/kesp_log.h"
#include "racing/bike/bike.h"
#include "racing/race/race.h"
#include "tests/test_env.h"

namespace {

// The order matters: an event stores its track as an index into this list, so the tests expect 0
// for rabbithill and 1 for ct03.
TrackEntry test_tracks[] = {{"rabbithill", "Rabbit Hill"}, {"ct03", "CT 03"}};

// Pads with zeros to the 40 numbers a points table holds, one for each place: forty({10, 6}) gives
// "10 6 0 0 ...".
std::string forty(std::vector<int> first)
{
    std::string s;
    for (int i = 0; i < 40; i++) s += std::to_string(i < (int)first.size() ? first[i] : 0) + " ";
    return s + "\n";
}

// A series of riders robots numbered 20, 21, ... with events on "rabbithill":
// event points 10, 6, 3, 1; events listed in ends_round close a round with
// round points 50, 30, 10, 5.
std::string series_text(int riders, int events, std::vector<int> ends_round, const char* head = "\"Rabbit Cup\"")
{
    // A caller's head replaces the name only; the rider count and the skill word always follow it.
    std::string s = std::string(head) + "\n" + std::to_string(riders) + " Novice\n";
    for (int i = 0; i < riders; i++) s += std::to_string(20 + i) + " ";
    s += "\n" + std::to_string(events) + "\n";
    for (int e = 0; e < events; e++) {
        bool ends = false;
        // ends_round counts events from 0 although the heat names count from 1, so {1} closes the
        // round with "Heat 2".
        for (int x : ends_round) ends |= x == e;
        s += "\"Heat " + std::to_string(e + 1) + "\" rabbithill 0 3\n" + forty({10, 6, 3, 1});
        s += ends ? forty({50, 30, 10, 5}) : forty({});
    }
    return s;
}

// The name passed to series_read is fixed, and the standings path is derived from it. The memory
// file is closed on success and failure alike; after a success the caller frees the definition
// with series_def_free.
int read_text(const std::string& text, SeriesDef* out)
{
    VFile* f = vfile_open_memory(text.data(), (int)text.size());
    int ok = series_read(f, "cup.series", out);
    vfile_fclose(f);
    return ok;
}

// Needs a definition already filled by read_text, because its rider and event counts limit what a
// standings line may hold.
void read_standings_text(const std::string& text, SeriesDef* s)
{
    VFile* f = vfile_open_memory(text.data(), (int)text.size());
    series_read_standings(f, s);
    vfile_fclose(f);
}

// The two test tracks listed while it lives.
struct SeriesRead : ::testing::Test {
    // Member initialisers run before the constructor body, so these two keep the list from before
    // the swap.
    TrackEntry* saved_list = track_list;
    int saved_count = track_count;
    SeriesRead()
    {
        track_list = test_tracks;
        track_count = 2;
    }
    ~SeriesRead() override
    {
        track_list = saved_list;
        track_count = saved_count;
    }
};

// A fresh home and data folder and empty race slots besides; everything put
// back afterwards.
struct SeriesTest : SeriesRead {
    // Built before the constructor body and destroyed after the destructor body, so the temporary
    // tree exists during both fs_reset calls.
    TestEnv env;
    RaceState saved_race = race_state;
    // Owns the bikes that rider_slots points to. The destructor empties the slots first, so no
    // slot is left with a dangling pointer when this vector goes.
    std::vector<std::unique_ptr<Bike>> bikes;

    SeriesTest()
    {
        fs_reset();
        race_state = RaceState{};
        for (RiderSlot& s : rider_slots) s = RiderSlot{nullptr, SLOT_REMOTE};
    }
    ~SeriesTest() override
    {
        series_free_all();
        for (RiderSlot& s : rider_slots) s = RiderSlot{nullptr, SLOT_REMOTE};
        race_state = saved_race;
        fs_reset();
    }
    std::string standings_file() const { return env.home() + "/cup.series_standings"; }
    // Loads "cup.series" (with an optional standings file) and returns it.
    SeriesDef* load(const std::string& series, const char* standings = nullptr)
    {
        write_file(env.data() + "/cup.series", series);
        // Without the argument an existing standings file stays in place, which is how the reload
        // checks read back what was recorded.
        if (standings) write_file(standings_file(), standings);
        fs_reset();
        series_load_all();
        // Null unless exactly one series was accepted, so a malformed file that got through would
        // fail the caller's assertion. Take a new pointer after each load, since loading sets up
        // the list again.
        return series_count == 1 ? &series_list[0] : nullptr;
    }
    // A bike with a number in a slot; finished sets its finished flag.
    void put_bike(int slot, const char* number, int kind = SLOT_ROBOT, int finished = 0)
    {
        bikes.emplace_back(new Bike());
        // The bike lives on the heap, so this pointer and the one in the slot survive the vector's
        // growth. A bike replaced in its slot also stays alive until the test ends.
        Bike* b = bikes.back().get();
        snprintf(b->number, sizeof b->number, "%s", number);
        b->slot = slot;
        b->finished = finished;
        rider_slots[slot] = RiderSlot{b, kind};
    }
    // An order of slots in a race that ended (final order) or is running.
    void set_order(std::vector<int> slots, bool ended)
    {
        race_state.finished = ended;
        // The flag picks both the array and its counter; the other pair is left alone. The first
        // slot given is first place.
        RaceOrderEntry* o = ended ? race_state.final_order : race_state.order;
        for (size_t i = 0; i < slots.size(); i++) o[i] = RaceOrderEntry{slots[i], 0, 100 + (int)i};
        (ended ? race_state.final_count : race_state.order_count) = (int)slots.size();
    }
};

TEST_F(SeriesRead, ReadsNamesSkillAndEvents)
{
    SeriesDef s;
    // The words are name, rider count, skill, rider numbers and event count, then for each event
    // its name, track, minutes, laps and two tables of 40 points. Quotes are needed only around a
    // name with a space.
    std::string text = "Cup 2 Amateur 20 21 2 Opener ct03 5 1 " + forty({9}) + forty({}) +
                       "\"The Final\" \"rabbithill\" 0 4 " + forty({}) + forty({7});
    ASSERT_TRUE(read_text(text, &s));
    EXPECT_STREQ(s.name, "Cup");
    // Comes from the file name given to series_read, not from the series name "Cup".
    EXPECT_STREQ(s.standings_path, "@cup.series_standings");
    EXPECT_EQ(s.robot_skill, 1);
    EXPECT_EQ(s.rider_count, 2);
    EXPECT_EQ(s.numbers[1], 21);
    ASSERT_EQ(s.event_count, 2);
    EXPECT_STREQ(s.events[0].name, "Opener");
    EXPECT_EQ(s.events[0].track, 1);
    EXPECT_EQ(s.events[0].minutes, 5);
    EXPECT_EQ(s.events[0].points[0], 9);
    EXPECT_STREQ(s.events[1].name, "The Final");
    EXPECT_EQ(s.events[1].track, 0);
    EXPECT_EQ(s.events[1].laps, 4);
    EXPECT_EQ(s.events[1].round_points[0], 7);
    EXPECT_EQ(s.events_done, 0);
    series_def_free(&s);
    for (const char* skill : {"Novice", "Pro"}) {
        // No riders and no events still make a valid series: the player rides alone.
        std::string t = "C 0 " + std::string(skill) + " 0";
        ASSERT_TRUE(read_text(t, &s));
        EXPECT_EQ(s.robot_skill, skill[0] == 'N' ? 0 : 2);
        series_def_free(&s);
    }
}

// Every broken file is refused whole, and nothing of it stays allocated.
TEST_F(SeriesRead, RejectsBrokenFiles)
{
    std::string good = series_text(3, 2, {1});
    // Cuts before the last round table, so the second event has its event points but no round
    // points.
    std::string cut_event = good.substr(0, good.rfind("50 30"));
    std::string unlisted = series_text(1, 1, {});
    unlisted.replace(unlisted.find("rabbithill"), 10, "nowhere");
    // The negative rider count sits in an otherwise complete file, so only the count can cause the
    // refusal. The count 2147483647 would overflow an int if the player were added before the
    // limit is checked.
    struct {
        const char* why;
        std::string text;
    } cases[] = {
        {"40 robots leave no room for the player", series_text(40, 1, {0})},
        {"negative rider count", "\"C\" -1 Novice 1 \"E\" rabbithill 0 1 " + forty({}) + forty({})},
        {"rider count at the top of int", "\"C\" 2147483647 Novice 20 1"},
        {"fewer numbers than riders", "\"C\" 3 Novice 20 21"},
        {"negative event count", "\"C\" 1 Novice 20 -1"},
        {"absurd event count", "\"C\" 1 Novice 20 1001"},
        {"track not listed", unlisted},
        {"event cut short", cut_event},
        {"unclosed quote", "\"Cup 1 Novice 20 1"},
        {"no skill word", "\"C\" 1"},
        {"empty file", ""},
    };
    for (auto& c : cases) {
        SeriesDef s;
        EXPECT_EQ(read_text(c.text, &s), 0) << c.why;
        // A refused definition holds no pointers, which is why this loop never calls
        // series_def_free.
        EXPECT_EQ(s.events, nullptr) << c.why;
        EXPECT_EQ(s.standings_path, nullptr) << c.why;
    }
    SeriesDef s;
    // The upper limit from the accepted side: 39 + 1 fills the 40 places exactly.
    ASSERT_TRUE(read_text(series_text(39, 1, {0}), &s)) << "39 robots and the player fill the field";
    series_def_free(&s);
}

TEST_F(SeriesRead, StandingsCountCompleteLinesOnly)
{
    // The field is two robots and the player, so positions 1 to 3 are valid. Reading stops at the
    // first bad line: in the second case the good third line is not counted.
    struct {
        const char* why;
        const char* text;
        int done;
    } cases[] = {
        {"a short third line", "1 2 3\n3 1 2\n2 3\n", 2},
        {"a position past the field ends the reading", "1 2 3\n3 1 4\n2 3 1\n", 1},
        {"a position 0 ends the reading", "1 2 3\n0 1 2\n", 1},
        {"a negative position ends the reading", "-5 1 2\n", 0},
        {"lines beyond the events", "1 2 3\n3 1 2\n2 3 1\n1 2 3\n", 3},
        {"not a number", "1 2 x\n", 0},
    };
    for (auto& c : cases) {
        SeriesDef s;
        ASSERT_TRUE(read_text(series_text(2, 3, {2}), &s));
        read_standings_text(c.text, &s);
        EXPECT_EQ(s.events_done, c.done) << c.why;
        // Each case that completes a line starts with "1 2 3", so the player's stored position is
        // 3 - 1 = 2.
        if (s.events_done >= 1) {
            EXPECT_EQ(s.events[0].finish[2], 2) << c.why;
        }
        series_def_free(&s);
    }
}

// Two robots and the player; events 1 and 2 make a round, event 3 one of its own.
TEST_F(SeriesRead, RoundsByCombinedPointsThenSecondEventFinish)
{
    // In the first case robot 0 has 10 + 3, robot 1 has 6 + 10 and the player 3 + 6. In the last,
    // the player wins event 3 and its 50 round points; had event points carried over, robot 1
    // would lead with 16 + 6 against the player's 6 + 10.
    struct {
        const char* why;
        const char* standings;
        int standing[3];  // round 1, robots 0 and 1 then the player
        int points[3];
    } cases[] = {
        {"more combined points win: 13, 16, 9", "1 2 3\n3 1 2\n", {1, 0, 2}, {30, 50, 10}},
        {"a tie of 16 goes to the second event's winner", "1 2 3\n2 1 3\n", {1, 0, 2}, {30, 50, 10}},
        {"the next round starts even", "1 2 3\n2 1 3\n3 2 1\n", {1, 0, 2}, {30 + 10, 50 + 30, 10 + 50}},
    };
    for (auto& c : cases) {
        SeriesDef s;
        ASSERT_TRUE(read_text(series_text(2, 3, {1, 2}), &s));
        read_standings_text(c.standings, &s);
        // Has to follow the standings, as it turns the finishes into round standings that the
        // checks below read.
        series_compute_rounds(&s);
        for (int r = 0; r < 3; r++) {
            EXPECT_EQ(s.events[1].standing[r], c.standing[r]) << c.why << ", rider " << r;
            // A rider's total is made of round points alone; event points only decide the order
            // within a round.
            EXPECT_EQ(series_rider_points(&s, r), c.points[r]) << c.why << ", rider " << r;
        }
        series_def_free(&s);
    }
}

TEST_F(SeriesTest, LoadSkipsMalformedFilesAndFillsRows)
{
    // One file has the right ending but too many riders, the other has valid content but the wrong
    // ending. Neither may raise series_count above 1.
    write_file(env.data() + "/bad.series", "\"Bad\" 40 Novice");
    write_file(env.data() + "/notes.txt", "\"Not a series\" 0 Novice 0");
    int saved_debug = game_options.debug;
    game_options.debug = 1;
    kesp_log_reset();
    SeriesDef* s = load(series_text(3, 2, {1}));
    kesp_log_close();
    kesp_log_reset();
    // Put back before the first assertion that can leave the test, so a failed load does not leave
    // debugging on.
    game_options.debug = saved_debug;
    ASSERT_TRUE(s);
    std::string log = read_file(env.log());
    EXPECT_NE(log.find("series cup.series (Rabbit Cup)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  event rabbithill (Heat 2)\n"), std::string::npos) << log;
    EXPECT_STREQ(s->name, "Rabbit Cup");
    // Compares pointers, not text: the row shares the name's storage, and a null ends the rows.
    EXPECT_EQ(series_rows[0], s->name);
    EXPECT_EQ(series_rows[1], nullptr);
    EXPECT_EQ(series_running, -1);
}

// Robots 20, 21, 22; the bike numbered 22 is not in the race and 88 is no
// series rider.
TEST_F(SeriesTest, RecordingWritesTheFinalOrder)
{
    SeriesDef* s = load(series_text(3, 2, {1}));
    ASSERT_TRUE(s);
    put_bike(3, "21");
    put_bike(0, "1", SLOT_LOCAL);
    put_bike(7, "88");
    put_bike(5, "20");
    // Rider 88 takes no place, so number 20, fourth in the race, is third in the series. The
    // player is known by SLOT_LOCAL, as number 1 is not in the series.
    set_order({3, 0, 7, 5}, true);
    // Both indices must be set before each recording, since a recording puts them back to -1.
    series_running = 0;
    series_running_event = 0;
    series_record_event();
    EXPECT_EQ(series_running, -1);
    EXPECT_EQ(series_running_event, -1);
    ASSERT_EQ(s->events_done, 1);
    EXPECT_EQ(s->events[0].finish[0], 2);
    EXPECT_EQ(s->events[0].finish[1], 0);
    EXPECT_EQ(s->events[0].finish[2], 3) << "did not race: position N";
    EXPECT_EQ(s->events[0].finish[3], 1) << "the player";
    EXPECT_EQ(read_file(standings_file()), "3 1 4 2 \n");

    // The event after it appends its line; a stale event index records nothing.
    set_order({5, 3, 0}, true);
    series_running = 0;
    // One event is already done, so the only index accepted now is 1.
    series_running_event = 0;
    series_record_event();
    EXPECT_EQ(s->events_done, 1);
    series_running = 0;
    series_running_event = 1;
    series_record_event();
    EXPECT_EQ(s->events_done, 2);
    EXPECT_EQ(read_file(standings_file()), "3 1 4 2 \n1 2 4 3 \n");
    EXPECT_EQ(s->events[1].standing[1], 0) << "10 + 6 points";
    EXPECT_EQ(s->events[1].standing[0], 1) << "3 + 10 points";
    EXPECT_EQ(s->events[1].standing[3], 2) << "6 + 3 points";

    // A reload shows both events done.
    SeriesDef* again = load(series_text(3, 2, {1}));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->events_done, 2);
    EXPECT_EQ(again->events[1].finish[2], 3);
    EXPECT_EQ(again->events[1].standing[1], 0);
}

// A race left before its end: the running order counts, the player only when
// it had finished.
TEST_F(SeriesTest, RaceLeftEarlyPlacesOnlyAFinishedPlayer)
{
    // The player leads the running order both times. Unfinished, the player is passed over: the
    // robots move up to 1, 2, 3 and the player gets the last place, 4. The robots are placed
    // without having finished.
    struct {
        int player_finished;
        const char* line;
    } cases[] = {
        {1, "2 3 4 1 \n"},
        {0, "1 2 3 4 \n"},
    };
    for (auto& c : cases) {
        SeriesDef* s = load(series_text(3, 1, {}));
        ASSERT_TRUE(s);
        put_bike(0, "7", SLOT_LOCAL, c.player_finished);
        put_bike(1, "20");
        put_bike(2, "21");
        put_bike(4, "22");
        set_order({0, 1, 2, 4}, false);
        race_state.final_count = 0;
        series_running = 0;
        series_running_event = 0;
        series_record_event();
        EXPECT_EQ(s->events_done, 1);
        EXPECT_EQ(read_file(standings_file()), c.line) << "player finished " << c.player_finished;
        // Otherwise the next load would find the only event done, and event 0 would be stale.
        unlink(standings_file().c_str());
    }
}

// Forty bikes with one robot's number give out more positions than a field
// of two has: none goes past it, so the standings read back.
TEST_F(SeriesTest, SharedNumbersNeverPlaceBeyondTheField)
{
    SeriesDef* s = load(series_text(1, 1, {0}));
    ASSERT_TRUE(s);
    std::vector<int> slots;
    for (int i = 0; i < RACE_SLOTS; i++) {
        put_bike(i, "20", i == 5 ? SLOT_LOCAL : SLOT_ROBOT);
        slots.push_back(i);
    }
    set_order(slots, true);
    series_running = 0;
    series_running_event = 0;
    series_record_event();
    // The field is two, so 1 is the last place. The first bike over the line has the robot's
    // number, yet a later one with the same number decides the result.
    EXPECT_EQ(s->events[0].finish[0], 1);
    EXPECT_EQ(s->events[0].finish[1], 1);
    SeriesDef* again = load(series_text(1, 1, {0}));
    ASSERT_TRUE(again);
    // Both riders share a place and the line is still accepted; a position above 2 would have left
    // this at 0.
    EXPECT_EQ(again->events_done, 1);
}

TEST_F(SeriesTest, FailedWriteKeepsTheOldFileAndTheResult)
{
    const char* old_line = "1 2 3 4 \n";
    SeriesDef* s = load(series_text(3, 2, {1}), old_line);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->events_done, 1);
    // A folder under the temporary name makes writing the new file fail. Its parent exists because
    // load has just written the old standings there.
    ASSERT_EQ(mkdir((standings_file() + ".new").c_str(), 0755), 0);
    put_bike(2, "22");
    set_order({2}, true);
    series_running = 0;
    series_running_event = 1;
    series_record_event();
    // Memory is now one event ahead of the file, which still holds the first line only.
    EXPECT_EQ(s->events_done, 2);
    EXPECT_EQ(s->events[1].finish[2], 0);
    EXPECT_EQ(read_file(standings_file()), old_line);
    rmdir((standings_file() + ".new").c_str());
}

// The default data's series: a round of two heats, then the final.
TEST_F(SeriesTest, DefaultDataSeriesLoads)
{
    // Only the data folder moves to the real game data; the home folder stays in the temporary
    // tree. The next TestEnv sets the variable again.
    setenv("SK_HOME", SK_GAME_DIR, 1);
    fs_reset();
    series_load_all();
    ASSERT_EQ(series_count, 1);
    const SeriesDef* s = &series_list[0];
    EXPECT_STREQ(s->standings_path, "@rabbithill.series_standings");
    EXPECT_GE(s->rider_count, 8);
    ASSERT_EQ(s->event_count, 3);
    // A first round prize of 0 means the heat closes no round; the second heat's prize closes it.
    EXPECT_EQ(s->events[0].round_points[0], 0);
    EXPECT_NE(s->events[1].round_points[0], 0);
    for (int e = 0; e < 3; e++) EXPECT_EQ(s->events[e].track, 0);
}

}  // namespace
