// Robots in the real game: the robot that start-up puts on the default track
// holds its spot until the gates drop, rides off and laps, and its lines
// learn; a recorded race of forty robots plays back to the same results.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>

#include "racing/race/race_progress.h"
#include "tests/e2e/game_run.h"
#include "tests/racing/race_track.h"

namespace {

// Credited runs over every line record of a lines file.
long long lines_file_runs(const std::string& text)
{
    long long runs = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        int v[9];
        char rest;
        if (sscanf(text.c_str() + at, "%d %d %d %d %d %d %d %d %d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                   &v[6], &v[7], &v[8], &rest) == 10)
            runs += v[3];
        at = end + 1;
    }
    return runs;
}

size_t count_of(const std::string& text, const char* what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

struct BikeLine {
    int tick;
    float x, z;
};

std::vector<BikeLine> bike_lines(const std::string& log)
{
    std::vector<BikeLine> out;
    for (size_t at = log.find("bike 0 tick "); at != std::string::npos; at = log.find("bike 0 tick ", at + 1)) {
        BikeLine l;
        float y;
        if (sscanf(log.c_str() + at, "bike 0 tick %d [%f %f %f]", &l.tick, &l.x, &y, &l.z) == 4) out.push_back(l);
    }
    return out;
}

// Runs the game until done says so (or the time passes), then ends it with
// SIGTERM: its exit status, -2 without an X server.
template <class Done>
int run_until(TestEnv& env, const std::vector<std::string>& args, int seconds, Done done)
{
    OwnXServer x("800x600x24");
    if (x.display.empty()) return -2;
    pid_t pid = spawn_game(env, x.display, args);
    if (pid <= 0) return -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end && !done())
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const char* const skill_names[] = {"Novice", "Amateur", "Expert"};
const char* const skill_files[] = {"lines_novice", "lines_amateur", "lines_expert"};

}  // namespace

// At every skill the start-up robot waits on its spot for the drop, rides off
// and into its second lap; after SIGTERM its lines file in the home folder
// holds more credited runs than the shipped one.
struct RobotsE2E : ::testing::TestWithParam<int> {};

TEST_P(RobotsE2E, TheStartUpRobotLapsAndItsLinesLearn)
{
    const int skill = GetParam();
    TestEnv env;
    write_file(env.home() + "/config", std::string("video_mode=Windowed\nskill=") + skill_names[skill] + "\n");
    // Every pick appends the line of the next segment: 35 picks put the
    // robot beyond the 33 segments of the first two laps' start.
    int status = run_until(env, {"--track", "rabbithill", "--warp", "--nosound", "--debug"}, 200,
                           [&] { return count_of(read_file(env.log()), "auto pilot: picking") >= 35; });
    if (status == -2) GTEST_SKIP() << "no Xvfb";
    std::string log = read_file(env.log());
    EXPECT_EQ(status, 0);
    EXPECT_GE(count_of(log, "auto pilot: picking"), 35u) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);

    std::vector<BikeLine> lines = bike_lines(log);
    ASSERT_GE(lines.size(), 2u);
    float far = 0;
    for (const BikeLine& l : lines) {
        float d = std::hypot(l.x - lines[0].x, l.z - lines[0].z);
        if (l.tick < 13 * 128) {
            EXPECT_LT(d, 3.0f) << "left the grid before the drop, tick " << l.tick;
        }
        far = std::max(far, d);
    }
    EXPECT_GT(far, 200.0f);

    std::string shipped = read_file(std::string(SK_GAME_DIR) + "/rabbithill/" + skill_files[skill]);
    std::string learnt = read_file(env.home() + "/rabbithill/" + skill_files[skill]);
    ASSERT_FALSE(learnt.empty()) << "no lines written";
    EXPECT_GT(lines_file_runs(learnt), lines_file_runs(shipped));
}

INSTANTIATE_TEST_SUITE_P(EverySkill, RobotsE2E, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return std::string(skill_names[i.param]); });

namespace {

struct FortyRobots : RaceTrack {};

// The results of the in-process race by number: laps and total time (ms).
std::map<std::string, std::pair<int, int>> results_by_number(const std::string& text)
{
    std::map<std::string, std::pair<int, int>> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        char number[16], bike[32];
        int laps, m, s, ms;
        if (sscanf(text.c_str() + at, " %15s | %31s | %d | %d:%d.%d", number, bike, &laps, &m, &s, &ms) == 6)
            out[number] = {laps, (m * 60 + s) * 1000 + ms};
        at = end + 1;
    }
    return out;
}

}  // namespace

// Forty robots race a lap, recorded; the game given the demo on its command
// line replays it to the same riders, laps and times.  The replay runs at
// the real pace: with "--warp" the next race would start as soon as the
// leader is home, before the others are and "results.txt" is written.
TEST_F(FortyRobots, ARecordedRaceReplaysToTheSameResults)
{
    SKIP_LONG_RACE();
    RaceRoster r{};
    for (int i = 0; i < RACE_SLOTS; i++) r.code[i] = ROSTER_ROBOT;
    ASSERT_EQ(race_start(&r, 0, 1, 0, 1, 0), 1);
    for (int t = 0; t < 10 * 60 * 128 && !race_state.finished; t++) race_step();
    ASSERT_TRUE(race_state.finished) << "no final order after ten minutes";
    for (int i = 0; i < RACE_SLOTS; i++) EXPECT_TRUE(rider_slots[i].bike->finished) << "slot " << i;
    std::string recorded = read_file(env.home() + "/results.txt");
    // As in the game, the recording runs on past the final order until the
    // next race starts.
    for (int t = 0; t < 2 * 128; t++) race_step();
    demo_set_pending_name("forty.skdemo");
    demo_record_close();
    std::string demo = env.home() + "/demos/forty.skdemo";
    ASSERT_FALSE(read_file(demo).empty());

    TestEnv play;
    write_file(play.home() + "/config", "video_mode=Windowed\n");
    int status = run_until(play, {"--nosound", demo}, 480, [&] {
        return read_file(play.home() + "/results.txt").find("Track=") != std::string::npos;
    });
    if (status == -2) GTEST_SKIP() << "no Xvfb";
    EXPECT_EQ(status, 0);
    std::string replayed = read_file(play.home() + "/results.txt");
    auto a = results_by_number(recorded), b = results_by_number(replayed);
    EXPECT_EQ(a.size(), 40u) << recorded;
    std::string log = read_file(play.log());
    ASSERT_EQ(b.size(), a.size()) << replayed << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    for (const auto& [number, result] : a) {
        SCOPED_TRACE(number);
        ASSERT_EQ(b.count(number), 1u);
        EXPECT_EQ(b[number].first, result.first);
        EXPECT_NEAR(b[number].second, result.second, 2000.0 / 128 + 1);
    }
}
