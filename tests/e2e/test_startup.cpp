// The real game binary started as a player would, checked by its exit status,
// its messages and its log.
#include "tests/e2e/game_run.h"
#include "tests/test_env.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <unistd.h>
#include <vector>

TEST(Startup, WithoutGameDataSaysSoAndExits0)
{
    TestEnv env;
    GameRun r = run_game(env, {}, env.data());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Problem starting Skidmoor: Can't find game data"), std::string::npos) << r.err;
}

TEST(Startup, CommandLineErrorsExit1)
{
    TestEnv env;
    struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--bogus"}, "bad option '--bogus'\n"},
        {{"--lock-fps", "fast"}, "Bad arg for --lock-fps\n"},
        {{"--erode=nan"}, "Bad arg for --erode\n"},
    };
    for (auto& c : cases) {
        GameRun r = run_game(env, c.args, SK_GAME_DIR);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST(Startup, NoTracksExits1)
{
    TestEnv env;
    write_file(env.data() + "/zzzz.vak", read_file(std::string(SK_GAME_DIR) + "/zzzz.vak"));
    GameRun r = run_game(env, {}, env.data());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No tracks found\n"), std::string::npos) << r.err;
    // The log went to the home folder's lastlog.txt unless KESP_LOGFILE says otherwise.
    EXPECT_NE(r.log.find("KESP 0.31"), std::string::npos);
}

TEST(Startup, RunsUntilTerminatedAndShutsDownInOrder)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under Xvfb)";
    TestEnv env;
    GameRun r = run_game(env, {"--nosound"}, SK_GAME_DIR, 4000);
    EXPECT_EQ(r.status, 0) << r.err;
    // The normal shutdown ends by writing the settings into the home folder.
    EXPECT_TRUE(file_exists(env.root.path + "/xdg/Skidmoor/config"));
    const char* order[] = {"Logfile \"", "KESP 0.31\n", "GL_VENDOR: ", "GL_RENDERER: ", "GL_VERSION: ",
                           "Deallocating bikes\n", "Finished deallocating bikes\n"};
    size_t at = 0;
    for (const char* line : order) {
        size_t found = r.log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << r.log;
        at = found;
    }
    // Every line is time-stamped.
    size_t pos = 0;
    while (pos < r.log.size()) {
        EXPECT_EQ(r.log[pos], '[') << r.log.substr(pos, 60);
        size_t nl = r.log.find('\n', pos);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
}

// A player without a display (DISPLAY naming no server) is told why on the
// terminal, not only in the log, and the game ends in order.
TEST(Startup, NoDisplaySaysWhyOnStandardErrorAndExits1)
{
    if (access("/tmp/.X11-unix/X987", F_OK) == 0) GTEST_SKIP() << "display :987 is a real server here";
    TestEnv env;
    // No Wayland server either: its socket would be looked for in this folder.
    GameRun r = run_game(env, {"--nosound"}, SK_GAME_DIR, 30000,
                         {"DISPLAY=:987", "XDG_RUNTIME_DIR=" + env.root.path, "WAYLAND_DISPLAY=wayland-987"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Can't start SDL video: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_NE(r.log.find("] Can't start SDL video: "), std::string::npos) << r.log;
}
