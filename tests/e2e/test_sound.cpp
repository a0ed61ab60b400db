// The real game's sound set-up: which driver it opens, "--nosound", a machine
// with no audio device at all, and "--record-audio".  SDL's "disk" driver
// stands in for a sound card.
#include "tests/test_env.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct SoundCase {
    const char* name;
    std::vector<std::string> args;  // "@" is replaced by the temp folder
    const char* audio_driver;
    const char* options;               // KESP_OPTIONS
    std::vector<const char*> present;  // log lines, in this order
    std::vector<const char*> absent;
    const char* recording = nullptr;  // a file the game must create, in the temp folder
};

std::string expand(const std::string& s, const std::string& dir)
{
    size_t at = s.find('@');
    return at == std::string::npos ? s : s.substr(0, at) + dir + s.substr(at + 1);
}

const SoundCase sound_cases[] = {
    {"default order", {}, "disk", "", {"dsnd audio opened on disk at "}, {"Opening waveOut", "No audio device"}},
    {"waveout when dsnd is off",
     {},
     "disk",
     "[dsnd:no]",
     {"Opening waveOut audio...\n", "Audio opened!\n", "Closing audio\n", "Audio thread end\n"},
     {"dsnd audio opened"}},
    {"--nosound", {"--nosound"}, "disk", "", {"KESP 0.31\n"}, {"dsnd audio", "Opening waveOut", "readback"}},
    {"no audio device",
     {},
     "dummy-that-does-not-exist",
     "",
     {"Opening waveOut audio...\n", "No audio device\n"},
     {"Audio opened!"}},
    {"--record-audio",
     {"--record-audio", "@/sound.raw"},
     "disk",
     "",
     {"Opening readback audio...\n", "Audio opened!\n"},
     {"dsnd audio", "Opening waveOut"},
     "sound.raw"},
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class Sound : public testing::TestWithParam<SoundCase> {};

// Each case is a run of its own so that they can go side by side.
TEST_P(Sound, GameOpensTheDriverItShouldAndShutsDownCleanly)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under Xvfb)";
    const SoundCase& c = GetParam();
    TestEnv env;
    std::vector<std::string> args = {SK_GAME_EXE};
    for (const std::string& a : c.args) args.push_back(expand(a, env.root.path));
    std::vector<std::string> vars = {"SK_HOME=" SK_GAME_DIR,
                                     "HOME=" + env.root.path,
                                     "XDG_DATA_HOME=" + env.root.path + "/xdg",
                                     "KESP_LOGFILE=" + env.log(),
                                     "SK_NO_MESSAGE_BOX=1",
                                     std::string("SDL_AUDIODRIVER=") + c.audio_driver,
                                     "SDL_DISKAUDIOFILE=" + env.root.file("device.raw"),
                                     std::string("KESP_OPTIONS=") + c.options};
    std::string out, err;
    int status = run_program(args, vars, &out, &err, 120, 4000);
    std::string log = read_file(env.log());
    EXPECT_EQ(status, 0) << err << log;
    size_t at = 0;
    for (const char* line : c.present) {
        size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        if (found != std::string::npos) at = found;
    }
    for (const char* line : c.absent) EXPECT_EQ(log.find(line), std::string::npos) << line << "\n" << log;
    // The shutdown ran on past the audio close to its end.
    EXPECT_NE(log.find("Window shutdown complete\n"), std::string::npos) << log;
    if (c.recording) {
        // Blocks are read once per race tick, and the title screen runs none.
        EXPECT_TRUE(file_exists(env.root.file(c.recording)));
        EXPECT_EQ(read_file(env.root.file(c.recording)), "");
    }
}

std::string case_name(const testing::TestParamInfo<SoundCase>& info)
{
    std::string n;
    for (const char* p = info.param.name; *p; p++)
        if (isalnum((unsigned char)*p)) n += *p;
        else if (!n.empty() && n.back() != '_') n += '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Cases, Sound, testing::ValuesIn(sound_cases), case_name);

}  // namespace
