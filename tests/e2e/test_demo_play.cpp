// The real game given a demo file on its command line: it races the demo's
// track with the demo's rider to the end of the race; a damaged demo is
// refused and the title view shows.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "tests/e2e/game_run.h"
#include "tests/racing/gate_lap_demo.h"
#include "tests/racing/race_track.h"

namespace {

struct DemoPlay : RaceTrack {
    // Runs the game on the file until done says so (or two minutes pass),
    // then ends it with SIGTERM; its exit status.
    int run_until(const std::string& file, bool (*done)(DemoPlay*))
    {
        OwnXServer x("800x600x24");
        if (x.display.empty()) return -2;
        write_file(env.home() + "/config", "video_mode=Windowed\n");
        pid_t pid = spawn_game(env, x.display, {"--warp", "--nosound", file});
        if (pid <= 0) return -1;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < end && !done(this))
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::this_thread::sleep_for(std::chrono::seconds(1));  // some frames after it
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string results() { return read_file(env.home() + "/results.txt"); }
};

}  // namespace

TEST_F(DemoPlay, ADemoOnTheCommandLineIsRacedToItsResults)
{
    // One lap of a rider posed through the gate centres, made here.
    ASSERT_EQ(start({}), 1);
    float x, z, heading;
    race_grid_spot(0, &x, &z, &heading);
    std::vector<BikeStateFrame> frames = gate_path_frames(gate_path({x, z}, 0, first_lap_count - 1), 1.0f, 128);
    std::string file = env.root.path + "/one lap.skdemo";
    ASSERT_TRUE(write_gate_demo(file, frames, 1, 100, "rabbithill", "42"));

    int status = run_until(file, [](DemoPlay* t) { return t->results().find("Track=") != std::string::npos; });
    if (status == -2) GTEST_SKIP() << "no Xvfb";
    std::string log = read_file(env.log());
    std::string res = results();
    ASSERT_NE(res.find("Track=rabbithill"), std::string::npos) << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    EXPECT_NE(res.find("Laps=1|"), std::string::npos) << res;
    EXPECT_NE(res.find("  42 | crf250(2009) |    1 |"), std::string::npos) << res;
    EXPECT_EQ(status, 0);
}

TEST_F(DemoPlay, ADamagedDemoIsRefusedAndTheTitleShows)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"cut header", "SK05 1 0 1 100\nrabbithill\ncrf250(2009)||||\n", "the header is cut short"},
        {"41 riders", "SK05 41 0 1 100\nrabbithill\n", "bad rider count"},
        {"a track outside the list", "SK05 0 0 1 100\n../rabbithill\n", "unknown track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = env.root.path + "/bad.skdemo";
        write_file(file, c.bytes);
        write_file(env.log(), "");
        int status = run_until(file, [](DemoPlay* t) {
            return read_file(t->env.log()).find("Can't play demo") != std::string::npos;
        });
        if (status == -2) GTEST_SKIP() << "no Xvfb";
        std::string log = read_file(env.log());
        EXPECT_NE(log.find("Can't play demo '" + file + "': " + c.why), std::string::npos) << log;
        EXPECT_EQ(log.find("MB texture memory used"), std::string::npos);  // no race began
        EXPECT_EQ(status, 0);
    }
}
