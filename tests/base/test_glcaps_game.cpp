// The game on its default data: it probes the driver, builds its shader
// programs and loads the start-up pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/test_env.h"

TEST(GlCapsGame, StartupProbesBuildsShadersAndLoadsPictures)
{
    // The run below needs a real display, so the test skips itself without one instead of failing.
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under Xvfb)";
    TestEnv env;
    std::string out, err;
    run_program({SK_GAME_EXE, "--nosound", "--debug"},
                {"SK_HOME=" SK_GAME_DIR, "HOME=" + env.root.path, "XDG_DATA_HOME=" + env.root.path + "/xdg",
                 "KESP_LOGFILE=" + env.log(), "SK_NO_MESSAGE_BOX=1", "SDL_AUDIODRIVER=dummy"},
                &out, &err, 120, 4000);
    std::string log = read_file(env.log());
    size_t units = log.find(" texture units\n");
    ASSERT_NE(units, std::string::npos) << log;
    EXPECT_LT(units, log.find("GL_VENDOR: "));
    // Reads the number in front of the phrase: units is the space before "texture", so the search
    // backwards from units - 1 finds the space before the digits, and atoi() starts one past it.
    // In "found 8 texture units" that gives 8; fewer than 2 units fails.
    EXPECT_GE(atoi(log.c_str() + log.rfind(' ', units - 1) + 1), 2);
    // From here on each check asks that a complaint is absent from the log.
    EXPECT_EQ(log.find("Shader programs unavailable"), std::string::npos) << log;
    EXPECT_EQ(log.find(" status for "), std::string::npos) << log;  // no compiler complaints
    for (const char* name : {"@tach.png", "@shifter.png", "@pitboard.png", "@title.ppm"})
        EXPECT_EQ(log.find(std::string("Can't open texture \"") + name), std::string::npos) << name;
    EXPECT_EQ(log.find("Non power of 2"), std::string::npos);
}
