// The audio drivers on a real SDL device: SDL's "disk" driver writes what the
// device plays into a file.  The log opens once per process, so every case runs
// in a fresh child process, checks itself and reports what went wrong.
#include "platform/kesp_audio.h"
#include "platform/kesp_audio_dsnd.h"
#include "platform/kesp_audio_waveout.h"
#include "platform/kesp_log.h"
#include "tests/test_env.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Plays voices through the drivers and checks the samples SDL's disk device wrote, the values the
// calls return and the text of the log. A device case sets the environment and resets the options
// first, since both must be ready before the device opens, then hands its body to
// in_fresh_process. That runs the body in a child and turns the failures gathered in a Checks into
// the exit code. Inside a body, wait_for_run watches the output file for a steady level and
// log_text rereads the log. The level table and the readback case run directly in the test
// process.
struct Checks {
    std::string failures;
    // Records the failure and carries on, so one run can report several broken expectations. A
    // body that can't go on without its device returns early, and the failure already recorded
    // still makes the child exit with 1.
    void is(bool ok, const std::string& what)
    {
        if (!ok) failures += "failed: " + what + "\n";
    }
    // Each line must be in the log, in this order.
    void log_has(const std::string& log, std::initializer_list<const char*> lines)
    {
        // The next search starts at the line just found, and a missing line leaves the position
        // alone, so the lines after it are still looked for. In the first waveout case "Opening
        // waveOut audio" is listed again after "Audio opened!", so a second occurrence is needed
        // there.
        size_t at = 0;
        for (const char* line : lines) {
            size_t found = log.find(line, at);
            is(found != std::string::npos, std::string("log line in order: ") + line);
            if (found != std::string::npos) at = found;
        }
    }
};

// Runs body in a fresh process of this test binary; the case passes when the
// body reports no failures (they and the log show on failure).
void in_fresh_process(const std::function<void(Checks&)>& body)
{
    // With the threadsafe style gtest starts the test binary again and the child runs the same
    // test from its top down to EXPECT_EXIT. The set-up before in_fresh_process therefore runs in
    // both processes, and the references a body captures are to the child's own variables. The
    // style is a global flag, so it is put back afterwards for other tests.
    std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern matches whatever the child prints, so the exit code alone decides. _exit
    // ends the child at once, without running the destructors of the test's locals or going back
    // into gtest.
    EXPECT_EXIT(
        {
            Checks c;
            body(c);
            const char* log = getenv("KESP_LOGFILE");
            fprintf(stderr, "%s--- log ---\n%s", c.failures.c_str(), log ? read_file(log).c_str() : "");
            fflush(stderr);
            _exit(c.failures.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// Must come before the device is opened. The reset follows the setenv calls so that the options
// are taken from the new KESP_OPTIONS. delay_ms is how long SDL's disk driver waits per buffer: 5
// keeps the cases quick, and a large value imitates a device that hardly moves.
void use_disk_audio(const TestEnv& env, const char* options, const char* delay_ms = "5")
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", env.root.file("out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", delay_ms, 1);
    setenv("KESP_OPTIONS", options, 1);
    kesp_options_reset();
}

// Waits (up to ten seconds) until the device file holds a run of at least
// frames frames that all satisfy the test.  The file grows faster than real
// time, so only what is new is read each time.
template <typename Sample>
bool wait_for_run(const std::string& path, int channels, int frames,
                  const std::function<bool(const Sample*)>& frame_ok)
{
    // The device must have been opened already, because a file that isn't there gives false at
    // once instead of being waited for. Reading starts at the beginning of the file on each call,
    // so sound that was played earlier counts too. That is why the cases wait for a different pair
    // of levels after each change.
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const size_t frame_bytes = sizeof(Sample) * (size_t)channels;
    std::vector<Sample> chunk((size_t)channels * 4096);
    off_t offset = 0;
    time_t end = time(nullptr) + 10;
    int run = 0;
    bool found = false;
    while (!found && time(nullptr) < end) {
        ssize_t got = pread(fd, chunk.data(), chunk.size() * sizeof(Sample), offset);
        // Only whole frames are counted, and the offset moves on by just those. A frame the device
        // has half written is read again from its first byte next time, so left and right can't
        // change places.
        size_t whole = got > 0 ? (size_t)got / frame_bytes : 0;
        if (whole == 0) {
            usleep(10000);
            continue;
        }
        offset += (off_t)(whole * frame_bytes);
        for (size_t i = 0; i < whole && !found; i++) {
            // One wrong frame sets the run back to zero. The count is kept from chunk to chunk, so
            // a run may be longer than the 4096 frames read at a time or lie across two reads.
            run = frame_ok(&chunk[i * channels]) ? run + 1 : 0;
            found = run >= frames;
        }
    }
    close(fd);
    return found;
}

// Reads the file again on each call, so a loop can poll it for a line that another thread has yet
// to write.
std::string log_text() { return read_file(getenv("KESP_LOGFILE")); }

// Covers the whole life of a waveout device: open, refuse a second one, play, pan, close, and
// close once more with nothing open.
TEST(AudioWaveout, PlaysAConstantVoiceAtItsLevelThroughTheDevice)
{
    TestEnv env;
    use_disk_audio(env, "[dsnd:no]");
    std::string raw = env.root.file("out.raw");
    in_fresh_process([&](Checks& c) {
        KespAudioDevice* d = kesp_audio_open(nullptr);
        c.is(d != nullptr, "waveout opens on the disk device");
        if (!d) return;
        c.is(kesp_audio_open(nullptr) == nullptr, "a second open while one is open gives null");
        c.is(kesp_waveout_open(nullptr) == nullptr, "the driver refuses a second device");
        std::vector<unsigned char> full(1000, 255);
        KespVoice* v = kesp_sound_create(d, 1000, full.data(), 0);
        c.is(v != nullptr, "voice");
        // The loop keeps this short constant voice sounding, so its level can hold for the whole
        // run that is waited for.
        kesp_sound_set_loop(v, 1);
        kesp_sound_play(v);
        // Levels 15 and 15: 255 mixes to 128 + 59 on both sides.
        c.is(wait_for_run<unsigned char>(raw, 2, 2000, [](const unsigned char* f) { return f[0] == 187 && f[1] == 187; }),
             "centred voice at 187/187");
        // Full right pan leaves the left side at 128, the middle of unsigned 8-bit samples and so
        // silence, while the right side rises from 187 to 250.
        kesp_sound_set_pan(v, 32767);
        c.is(wait_for_run<unsigned char>(raw, 2, 2000, [](const unsigned char* f) { return f[0] == 128 && f[1] == 250; }),
             "hard right voice at 128/250");
        // The device keeps playing while this is read, so the exact position can't be foretold,
        // just its range: 0 up to but not including the 1000 samples of the voice.
        int p = kesp_sound_position(v);
        c.is(p >= 0 && p < 1000, "position inside the voice");
        kesp_sound_free(v);
        kesp_audio_close(d);
        kesp_waveout_close(nullptr);
        c.log_has(log_text(), {"Opening waveOut audio...\n", "Found a ", "Waveout rate: 22050\n",
                               "Waveout channels: 16\n", "Waveout mixahead: 125\n", "Audio opened!\n",
                               "Opening waveOut audio...\n", "Audio already open\n", "Closing audio\n",
                               "Audio thread end\n", "Can't close audio, not open\n"});
        // Checked apart from the ordered list, as the audio thread writes this line on its own
        // time and its place among the opener's lines isn't fixed.
        c.is(log_text().find("Audio thread begin\n") != std::string::npos, "thread began");
    });
}

// A voice handle outlives its device: after the close it may still be passed to play, which gives
// 0, and it still has to be freed.
TEST(AudioWaveout, VoicesOfAClosedDeviceStaySilentOnTheNext)
{
    TestEnv env;
    use_disk_audio(env, "[dsnd:no]");
    std::string raw = env.root.file("out.raw");
    in_fresh_process([&](Checks& c) {
        KespAudioDevice* d = kesp_audio_open(nullptr);
        c.is(d != nullptr, "waveout opens");
        if (!d) return;
        std::vector<unsigned char> full(1000, 255);
        KespVoice* old = kesp_sound_create(d, 1000, full.data(), 0);
        c.is(old != nullptr, "voice");
        kesp_sound_set_loop(old, 1);
        kesp_sound_play(old);
        c.is(wait_for_run<unsigned char>(raw, 2, 2000, [](const unsigned char* f) { return f[0] == 187; }),
             "the first device plays the voice");
        kesp_audio_close(d);  // with the voice playing

        d = kesp_audio_open(nullptr);
        c.is(d != nullptr, "waveout opens again");
        if (!d) return;
        c.is(kesp_sound_play(old) == 0, "a voice of the closed device does not start on the next");
        // The new device's voice plays alone, hard left, once the old one is freed.
        KespVoice* fresh = kesp_sound_create(d, 1000, full.data(), 0);
        kesp_sound_set_loop(fresh, 1);
        // Hard left gives 250/128, a pair the old voice at 187/187 doesn't produce, so a match can
        // come from the new voice alone.
        kesp_sound_set_pan(fresh, -32768);
        kesp_sound_play(fresh);
        // Freed while the new voice plays, to show that letting go of a voice of the closed device
        // doesn't disturb the one now open.
        kesp_sound_free(old);
        c.is(wait_for_run<unsigned char>(raw, 2, 2000, [](const unsigned char* f) { return f[0] == 250 && f[1] == 128; }),
             "the new device's voice at 250/128");
        kesp_sound_free(fresh);
        kesp_audio_close(d);
    });
}

TEST(AudioWaveout, OutOfRangeOptionsFallBackToWorkableValues)
{
    // A rate of 50 or -22050 is refused and 22050 is used. A mixahead of 99999 is refused too and
    // becomes 125, but 1000 is brought down to 500 and 10 up to 15. The rate of 44100 and the 24
    // channels are taken as given.
    struct {
        const char* options;
        std::vector<const char*> lines;
    } cases[] = {
        {"[dsnd:no][sound-rate:50][sound-mixahead:99999]",
         {"unrecognized setting for sound-rate\n", "Waveout rate: 22050\n", "unrecognized setting for sound-mixahead\n",
          "Waveout mixahead: 125\n", "Audio opened!\n"}},
        {"[dsnd:no][sound-rate:-22050][sound-mixahead:1000]",
         {"unrecognized setting for sound-rate\n", "Waveout rate: 22050\n", "Waveout mixahead: 500\n"}},
        {"[dsnd:no][sound-rate:44100][sound-mixahead:10][sound-channels:24]",
         {"Waveout rate: 44100\n", "Waveout channels: 24\n", "Waveout mixahead: 15\n", "Audio opened!\n"}},
    };
    for (auto& k : cases) {
        TestEnv env;
        use_disk_audio(env, k.options);
        SCOPED_TRACE(k.options);
        in_fresh_process([&](Checks& c) {
            KespAudioDevice* d = kesp_audio_open(nullptr);
            c.is(d != nullptr, "opens");
            kesp_audio_close(d);
            std::string log = log_text();
            // The lines are looked for anywhere in the log, so unlike log_has this says nothing
            // about their order.
            for (const char* line : k.lines) c.is(log.find(line) != std::string::npos, std::string("log: ") + line);
            c.is(log.find("Audio thread end\n") != std::string::npos, "thread ended");
        });
    }
}

TEST(AudioWaveout, StalledDeviceIsResetAfterAboutASecond)
{
    TestEnv env;
    // The disk device takes one buffer every 1.5 s, so queued fragments stall.
    use_disk_audio(env, "[dsnd:no]", "1500");
    in_fresh_process([&](Checks& c) {
        KespAudioDevice* d = kesp_audio_open(nullptr);
        c.is(d != nullptr, "opens");
        bool seen = false;
        // Polls for up to 8 seconds (400 times 20 ms), which leaves room for several of the
        // device's 1.5 s buffers.
        for (int i = 0; i < 400 && !seen; i++) {
            usleep(20000);
            seen = log_text().find("Audio thread: Timeout on fragment ") != std::string::npos;
        }
        c.is(seen, "time-out logged");
        kesp_audio_close(d);
    });
}

// With no "[dsnd:no]" in the options the dsnd driver is tried first. Its output is signed 16-bit
// stereo, so silence is 0 and a sample of 255 at full level is 127 * 256 = 32512.
TEST(AudioDsnd, PlaysVoicesAtTheirVolumeAndPanAndTakesRingWrites)
{
    TestEnv env;
    use_disk_audio(env, "");
    std::string raw = env.root.file("out.raw");
    in_fresh_process([&](Checks& c) {
        KespAudioDevice* d = kesp_audio_open(nullptr);
        c.is(d != nullptr, "dsnd opens first");
        if (!d) return;
        c.is(kesp_dsnd_open(nullptr) == nullptr, "the driver refuses a second device");
        std::vector<unsigned char> full(1000, 255);
        // The rate given at creation decides whether it can change later: 11025 fixes it and
        // set_rate gives 0, while 0 leaves it open.
        KespVoice* fixed = kesp_sound_create(d, 1000, full.data(), 11025);
        c.is(fixed && kesp_sound_set_rate(fixed, 22050) == 0, "a voice made at its own rate keeps it");
        kesp_sound_free(fixed);
        KespVoice* v = kesp_sound_create(d, 1000, full.data(), 0);
        c.is(v && kesp_sound_set_rate(v, 44100) == 1 && kesp_sound_set_rate(v, 22050) == 1,
             "a voice made at rate 0 can change its rate");
        // At 22050 Hz on a 44100 Hz device 1000 samples last 2000 frames, half of the run waited
        // for below, so the voice has to loop.
        kesp_sound_set_loop(v, 1);
        c.is(kesp_sound_set_volume(v, 32767) == 1, "volume applies");
        c.is(kesp_sound_play(v) == 1, "plays");
        // Centre: each side at half the volume, dB(16383) = -6.03 dB of 127 * 256.
        c.is(wait_for_run<int16_t>(raw, 2, 4000,
                                   [](const int16_t* f) { return abs(f[0] - 16238) <= 2 && abs(f[1] - 16238) <= 2; }),
             "centred voice at half level on both sides");
        kesp_sound_set_pan(v, 32767);
        c.is(wait_for_run<int16_t>(raw, 2, 4000, [](const int16_t* f) { return f[0] == 0 && f[1] == 32512; }),
             "hard right voice: left silent, right at full level");
        // A clone starts from its original's volume and pan, so a volume change keeps the pan.
        KespVoice* copy = kesp_sound_clone(v);
        // The original must be silent first, or both voices would be mixed and the right side
        // would be too loud. The clone's 16238 is the level of -6.03 dB; -6.02 dB would give
        // 16257, outside the tolerance of 2.
        kesp_sound_stop(v);
        c.is(copy && kesp_sound_set_volume(copy, 16384) == 1 && kesp_sound_play(copy) == 1, "clone plays");
        c.is(wait_for_run<int16_t>(raw, 2, 4000, [](const int16_t* f) { return f[0] == 0 && abs(f[1] - 16238) <= 2; }),
             "clone keeps its original's pan");
        kesp_sound_free(copy);

        // The engine sound streams into a playing looped voice.
        std::vector<unsigned char> quiet(1024, 128);
        KespVoice* ring = kesp_sound_create(d, 1024, quiet.data(), 0);
        kesp_sound_set_loop(ring, 1);
        kesp_sound_set_volume(ring, 32767);
        kesp_sound_set_pan(ring, -32768);
        kesp_sound_play(ring);
        usleep(50000);
        int p = kesp_sound_position(ring);
        c.is(p >= 0 && p < 1024, "position inside the ring");
        std::vector<unsigned char> loud(1100, 255);
        // The position is negative here for any p below 1024: p = 500 gives -1500, which wraps to
        // 548 in a ring of 1024. The 1100 samples are more than the ring holds, so all of it is
        // overwritten wherever the write begins, and the level then stays constant as it loops.
        c.is(kesp_sound_write(ring, 1100, loud.data(), p - 2000) == 1, "ring write");
        c.is(wait_for_run<int16_t>(raw, 2, 4000, [](const int16_t* f) { return f[0] == 32512 && f[1] == 0; }),
             "written samples play on the left");
        kesp_sound_free(ring);
        kesp_sound_free(v);
        kesp_audio_close(d);
        c.log_has(log_text(), {"dsnd audio opened on disk at 44100 Hz\n", "Audio already open\n"});
        c.is(log_text().find("Opening waveOut") == std::string::npos, "waveout not tried");
    });
}

// Full level is 0 and half is about -6 dB. Levels of zero or less give the floor of -10000, while
// 1 still stays above it, and a level over 32767 counts as full.
TEST(AudioDsnd, LevelsBecomeHundredthsOfADecibel)
{
    struct {
        int level, db;
    } cases[] = {{32767, 0}, {16384, -602}, {16383, -603}, {8192, -1204}, {1, -9876},
                 {0, -10000}, {-5, -10000}, {40000, 0}};
    for (auto& k : cases) EXPECT_EQ(kesp_dsnd_level_to_db(k.level), k.db) << k.level;
}

// Both drivers fail to open, and the null device and null voice then go through the same calls as
// real ones. Callers rely on these giving 0 or null, so the game needs no checks of its own.
TEST(AudioOpen, WithoutAnyDeviceTheGameRunsSilent)
{
    TestEnv env;
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    unsetenv("KESP_OPTIONS");
    kesp_options_reset();
    in_fresh_process([&](Checks& c) {
        KespAudioDevice* d = kesp_audio_open(nullptr);
        c.is(d == nullptr, "no device");
        unsigned char s[4] = {1, 2, 3, 4};
        KespVoice* v = kesp_sound_create(d, 4, s, 0);
        c.is(v == nullptr, "no voice");
        c.is(kesp_sound_play(v) == 0 && kesp_sound_set_volume(v, 1) == 0 && kesp_sound_position(v) == 0,
             "voice calls do nothing");
        c.is(kesp_audio_update(d) == 0 && kesp_audio_read(d) == nullptr, "update and read do nothing");
        kesp_sound_free(v);
        kesp_audio_close(d);
        c.log_has(log_text(), {"Opening waveOut audio...\n", "No audio device\n"});
    });
}

// A readback device takes the same single place as a real one, so while it is open both kinds of
// open give null.
TEST(AudioOpen, ReadbackTakesTheTableUntilClosed)
{
    TestEnv env;
    unsetenv("KESP_OPTIONS");
    kesp_options_reset();
    KespAudioDevice* d = kesp_audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(kesp_audio_open(nullptr), nullptr);
    EXPECT_EQ(kesp_audio_open_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(kesp_audio_update(d), 1);
    unsigned char* out = kesp_audio_read(d);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 128);
    // The last byte of 690 frames of two bytes: 690 * 2 - 1 = 1379. With no voice playing, the
    // block is silence at 128 from end to end.
    EXPECT_EQ(out[1379], 128);
    kesp_audio_close(d);
    // The closed handle is still passed in, so read has to recognise it and give null instead of a
    // buffer.
    EXPECT_EQ(kesp_audio_read(d), nullptr);
}

}  // namespace
