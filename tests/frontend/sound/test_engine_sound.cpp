// Engine sound: pipe taps, the ".braap" and "SOUNDTABLE" readers with their
// messages, the byte conversion, Doppler, level and pan, and the synthesis
// heard through the readback driver.
#include "frontend/sound/engine_sound.h"

#include <gtest/gtest.h>
#include <ode/ode.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/files/vfile.h"
#include "base/gl/render_state.h"
#include "base/util/console.h"
#include "frontend/camera.h"
#include "frontend/game.h"
#include "platform/kesp_audio.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "tests/racing/bike_world.h"
#include "tests/test_env.h"

namespace {

// The messages printed since the last clear, oldest first.
std::vector<std::string> messages()
{
    std::vector<std::string> out;
    for (int i = 0; i < MESSAGE_LOG_LINES && message_log_line(i)[0]; i++) out.insert(out.begin(), message_log_line(i));
    return out;
}

EngineConfig braap(const std::string& text)
{
    EngineConfig c = *engine_sound_builtin("250f");
    VFile* f = vfile_open_memory(text.data(), (int)text.size());
    engine_sound_read_braap(&c, f);
    vfile_fclose(f);
    return c;
}

const float RPM_PER_RAD_S = 9.549296585513721f;

}  // namespace

TEST(EngineSoundPipe, TapsFromLengthSpreadGain)
{
    struct Case {
        float L, S, G;
        int first, last;
        int tap0, delay0, tap1, delay1;  // two taps that change
        float gain;
        int untouched;  // a tap that keeps its value (-1: none)
    } cases[] = {
        {5.0f, 0.9182f, -0.85f, 0, 15, 0, 386, 15, 315, -0.85f / 16, -1},
        {5.0f, 0.9182f, -0.85f, 0, 15, 1, 382, 14, 320, -0.85f / 16, -1},
        {1.75f, 0.3f, -0.75f, 0, 15, 0, 135, 15, 112, -0.046875f, -1},
        {1.75f, 0.3f, -0.75f, 0, 15, 1, 133, 15, 112, -0.046875f, -1},
        {1, 1, 0, 0, 15, 0, 77, 15, 0, 0, -1},
        {4, 0, 1, 3, 3, 3, 309, 3, 309, 1, 4},
        {4, 0, 1, 20, 30, 15, 309, 15, 309, 1, 14},  // first clamps to 15
        {4, 0, 1, 9, 2, 9, 309, 9, 309, 1, 10},      // last below first becomes first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.L << " " << c.S << " " << c.G << " " << c.first << " " << c.last);
        EngineConfig cfg = {};
        for (int i = 0; i < ENGINE_PIPE_TAPS; i++) cfg.pipe_delay[i] = -7, cfg.pipe_gain[i] = 0.5f;
        engine_sound_set_pipe(&cfg, c.L, c.S, c.G, c.first, c.last);
        EXPECT_EQ(cfg.pipe_delay[c.tap0], c.delay0);
        EXPECT_EQ(cfg.pipe_delay[c.tap1], c.delay1);
        EXPECT_FLOAT_EQ(cfg.pipe_gain[c.tap0], c.gain);
        if (c.untouched >= 0) {
            EXPECT_EQ(cfg.pipe_delay[c.untouched], -7);
            EXPECT_EQ(cfg.pipe_gain[c.untouched], 0.5f);
        }
    }
    // The built-in four-stroke pipe: 386 falling to 315.
    const EngineConfig* four = engine_sound_builtin("250f");
    EXPECT_EQ(four->pipe_delay[0], 386);
    EXPECT_EQ(four->pipe_delay[15], 315);
    for (int i = 1; i < ENGINE_PIPE_TAPS; i++) EXPECT_LT(four->pipe_delay[i], four->pipe_delay[i - 1]);
    EXPECT_FLOAT_EQ(engine_sound_builtin("50")->firings_per_rev, 1.0f);
    EXPECT_FLOAT_EQ(engine_sound_builtin("125")->load_max, 3.5f);
    EXPECT_FLOAT_EQ(engine_sound_builtin("1250")->firings_per_rev, 0.5f);  // the class compares whole
}

TEST(EngineSoundBraap, Lines)
{
    struct Case {
        const char* text;
        int tap;  // the tap checked
        int delay;
        float gain;
        float min_rpm;
        std::vector<float> bias, scale;
    } cases[] = {
        {"# no pipe line\nminrpm 1500 # idle\n", 0, 77, 0, 1500, {0}, {1}},
        {"pipe 4\n", 0, 309, -0.85f / 16, 1000, {0}, {1}},
        {"pipe 4 0 1 3 3\n", 3, 309, 1, 1000, {0}, {1}},
        {"pipe 4 0 1 3 3\n", 4, 57, 0, 1000, {0}, {1}},  // the silenced pipe
        {"pipe nan\npipe 1e39\nminrpm inf\nminrpm nan\n", 0, 77, 0, 1000, {0}, {1}},
        {"pipe 4 inf 1 3 3\n", 0, 309, -0.85f / 16, 1000, {0}, {1}},  // stops at inf: the rest default
        {"pipes 4\nbiasx 5\n", 0, 77, 0, 1000, {0}, {1}},
        {"  bias 10 -20 1e2 x 5\n\tscale 0.5 2\n", 0, 77, 0, 1000, {10, -20, 100}, {0.5f, 2}},
        {"bias 1 nan 2\nscale 3 inf\n", 0, 77, 0, 1000, {1}, {3}},
        {"bias 7\nbias\nscale\n", 0, 77, 0, 1000, {0}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EngineConfig cfg = braap(c.text);
        EXPECT_EQ(cfg.pipe_delay[c.tap], c.delay);
        EXPECT_FLOAT_EQ(cfg.pipe_gain[c.tap], c.gain);
        EXPECT_EQ(cfg.min_rpm, c.min_rpm);
        ASSERT_EQ(cfg.bias_count, (int)c.bias.size());
        ASSERT_EQ(cfg.scale_count, (int)c.scale.size());
        for (size_t i = 0; i < c.bias.size(); i++) EXPECT_EQ(cfg.bias[i], c.bias[i]);
        for (size_t i = 0; i < c.scale.size(); i++) EXPECT_EQ(cfg.scale[i], c.scale[i]);
    }
    // More than 100 numbers: the first 100.
    std::string many = "bias";
    for (int i = 0; i < 120; i++) many += " " + std::to_string(i);
    EngineConfig cfg = braap(many);
    EXPECT_EQ(cfg.bias_count, ENGINE_FIGURES_MAX);
    EXPECT_EQ(cfg.bias[99], 99);
}

TEST(EngineSoundByte, Conversion)
{
    struct Case {
        float s;
        int byte;
    } cases[] = {{1.5f, 255}, {-1.5f, 0}, {0, 127}, {1, 254}, {-1, 0}, {0.5f, 191}, {16, 255}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(engine_sound_byte(c.s), c.byte) << c.s;
}

TEST(EngineSoundMix, DopplerLevelPan)
{
    const float still[3] = {0, 0, 0};
    const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Right (0, 0, -1), up y, back (1, 0, 0): the right vector is the first column.
    const float turned[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
    const float sound = ENGINE_SOUND_SPEED;
    struct Case {
        const char* what;
        float pos[3], vel[3], listener_vel[3];
        const float* axes;
        int rate, level, pan;
    } cases[] = {
        {"at the camera", {0, 0, 0.01f}, {0, 0, 900}, {0, 0, 0}, ident, 44100, 32767, 0},
        {"30 ft right", {30, 0, 0}, {0, 0, 0}, {0, 0, 0}, ident, 44100, (int)(32767 / (1 + 29.0f / 48)), 32767},
        {"30 ft left", {-30, 0, 0}, {0, 0, 0}, {0, 0, 0}, ident, 44100, (int)(32767 / (1 + 29.0f / 48)), -32767},
        {"30 ft ahead", {0, 0, -30}, {0, 0, 0}, {0, 0, 0}, ident, 44100, (int)(32767 / (1 + 29.0f / 48)), 0},
        {"right of a turned camera", {0, 0, -30}, {0, 0, 0}, {0, 0, 0}, turned, 44100, (int)(32767 / (1 + 29.0f / 48)), 32767},
        {"49 ft: half", {0, 49, 0}, {0, 0, 0}, {0, 0, 0}, ident, 44100, 16383, 0},
        {"approaching at 100 ft/s", {0, 0, -100}, {0, 0, 100}, {0, 0, 0}, ident, 48337, 10699, 0},
        {"beyond 7/8 of sound speed", {0, 0, -100}, {0, 0, 0.9f * sound}, {0, 0, 0}, ident, 5512, 10699, 0},
        {"past sound speed", {0, 0, -100}, {0, 0, 3 * sound}, {0, 0, 0}, ident, 5512, 10699, 0},
        {"0/0: both at sound speed", {0, 0, -100}, {0, 0, sound}, {0, 0, sound}, ident, 44100, 10699, 0},
        {"listener outrunning the sound", {0, 0, -100}, {0, 0, 0}, {0, 0, 5 * sound}, ident, 100, 10699, 0},
        {"a pose that is not a number", {NAN, 0, 0}, {0, 0, 0}, {0, 0, 0}, ident, 44100, 0, 0},
        {"very far", {1e30f, 0, 0}, {0, 0, 0}, {0, 0, 0}, ident, 44100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineSoundMix m = engine_sound_mix(c.pos, c.vel, still, c.axes, c.listener_vel, 1);
        EXPECT_EQ(m.rate, c.rate);
        EXPECT_EQ(m.level, c.level);
        EXPECT_EQ(m.pan, c.pan);
    }
}

// Tables read from files in a folder of their own; every sample file is F
// unless a case names another.
struct EngineSoundTable : testing::Test {
    TestEnv env;
    std::string f = env.data() + "/f.raw", g = env.data() + "/g.raw";
    void SetUp() override
    {
        // 32767, -32768, 0, 16384 and a lone last byte.
        write_file(f, std::string("\xff\x7f\x00\x80\x00\x00\x00\x40\x11", 9));
        write_file(g, std::string("\x00\x20", 2));
        write_file(env.data() + "/empty.raw", "");
        message_log_clear();
    }
    SoundTable* read(const std::string& text)
    {
        VFile* v = vfile_open_memory(text.data(), (int)text.size());
        SoundTable* t = engine_sound_read_table(v, "t");
        vfile_fclose(v);
        return t;
    }
};

TEST_F(EngineSoundTable, ErrorsAndTheirMessages)
{
    std::string big = env.data() + "/big.raw";  // one sample more than a cell may hold
    FILE* b = fopen(big.c_str(), "wb");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(ftruncate(fileno(b), (2 << 22) + 2), 0);
    fclose(b);
    const std::string table = "Error reading 't'";
    struct Case {
        std::string text;
        std::vector<std::string> messages;
    } cases[] = {
        {"SOUNDTABL 1 1", {table}},
        {"SOUNDTABLE 0 1 1000 0 -1 1 " + f, {table}},
        {"SOUNDTABLE 1 -2 1000 0 -1 1 " + f, {table}},
        {"SOUNDTABLE 100 100", {table}},
        {"SOUNDTABLE 65536 65536", {table}},
        {"SOUNDTABLE 2 1 1000", {table}},
        {"SOUNDTABLE 1 1 inf 0 -1 1 " + f, {table}},
        {"SOUNDTABLE 1 2 1000 0", {table}},
        {"SOUNDTABLE 1 1 1000 0 3 x -1 1 " + f, {"(0, 0) Bad remap entry", table}},
        {"SOUNDTABLE 1 2 1000 0 1 -1 1 " + f + " 4", {"(0, 1) Bad remap entry", table}},
        {"SOUNDTABLE 1 1 1000 0 -1 0.5 " + f, {"(0, 0) Error reading '" + f + "'", table}},
        {"SOUNDTABLE 1 1 1000 0 2 -1 0 " + f, {"(0, 0) Error reading '" + f + "'", table}},
        {"SOUNDTABLE 1 1 1000 0 -1 nan " + f, {"(0, 0) Error reading ''", table}},
        {"SOUNDTABLE 1 1 1000 0 -1 1", {"(0, 0) Error reading ''", table}},
        {"SOUNDTABLE 2 1 1000 2000 0 -1 1 " + f + " -1 1 nothing.raw", {"(1, 0) Error reading 'nothing.raw'", table}},
        {"SOUNDTABLE 1 1 1000 0 -1 1 " + env.data() + "/empty.raw",
         {"(0, 0) Error reading '" + env.data() + "/empty.raw'", table}},
        {"SOUNDTABLE 1 1 1000 0 -1 1 " + big, {"(0, 0) Error reading '" + big + "'", table}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        message_log_clear();
        EXPECT_EQ(read(c.text), nullptr);
        EXPECT_EQ(messages(), c.messages);
    }
}

TEST_F(EngineSoundTable, CellsSamplesAndRemap)
{
    SoundTable* t = read("SOUNDTABLE 2 2\n1000 8000\n0 1\n3 7 -2 -1 2 " + f + "\n-1 2.9 " + f + "\n-1 1 " + g +
                         "\n-1 1 " + f + "\n");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(messages().empty());
    ASSERT_EQ(t->rows * t->columns, 4);
    const SoundTableCell* c = t->cells;
    EXPECT_EQ(c[0].rpm_key, 1000);
    EXPECT_EQ(c[1].rpm_key, 1000);
    EXPECT_EQ(c[2].rpm_key, 8000);
    EXPECT_EQ(c[1].load_key, 1);
    EXPECT_EQ(c[3].load_key, 1);
    ASSERT_EQ(c[0].count, 4);  // the lone last byte is dropped
    EXPECT_FLOAT_EQ(c[0].samples[0], 32767 / 32768.0f);
    EXPECT_EQ(c[0].samples[1], -1.0f);
    EXPECT_EQ(c[0].samples[2], 0.0f);
    EXPECT_EQ(c[0].samples[3], 0.5f);
    EXPECT_EQ(c[1].cycles, 2);  // 2.9 truncated
    // Remap entries modulo the cycle count, as unsigned: -2 is 2^32 - 2.
    ASSERT_EQ(c[0].remap_count, 3);
    EXPECT_EQ(c[0].remap[0], 1);
    EXPECT_EQ(c[0].remap[1], 1);
    EXPECT_EQ(c[0].remap[2], 0);
    EXPECT_EQ(c[1].remap, nullptr);
    // One file, one buffer; read once: gone from the disk, a second table still gets it.
    EXPECT_EQ(c[0].samples, c[1].samples);
    EXPECT_EQ(c[0].samples, c[3].samples);
    EXPECT_NE(c[0].samples, c[2].samples);
    ASSERT_EQ(unlink(f.c_str()), 0);
    SoundTable* again = read("SOUNDTABLE 1 1 0 0 -1 1 " + f);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->cells[0].samples, c[0].samples);
    engine_sound_table_free(again);
    engine_sound_table_free(t);
}

TEST_F(EngineSoundTable, SoundtableLineLoadsOnceOrKeepsTheTable)
{
    std::string path = env.data() + "/one.soundtable";
    write_file(path, "SOUNDTABLE 1 1 0 0 -1 1 " + g + "\n");
    EngineConfig a = braap("soundtable   " + path + "  \n");
    EXPECT_STREQ(a.table->name, path.c_str());
    EXPECT_EQ(a.table->cells[0].count, 1);
    ASSERT_EQ(unlink(path.c_str()), 0);
    EngineConfig b = braap("soundtable " + path + "\n");  // found in the list again
    EXPECT_EQ(b.table, a.table);
    EXPECT_EQ(braap("soundtable default_two_stroke\n").table, engine_sound_builtin("50")->table);
    EXPECT_TRUE(messages().empty());
    EngineConfig c = braap("soundtable missing.soundtable\n");
    EXPECT_EQ(c.table, engine_sound_builtin("250f")->table);
    EXPECT_EQ(messages(), std::vector<std::string>{"Error reading 'missing.soundtable'"});
}

// A bike on flat ground and the home folder's class defaults shadowing the
// generated ones with the built-in pipes (so that the built-in configuration
// plays whatever the data folder holds).
struct EngineSoundBike : testing::Test {
    BikeWorld world;
    Bike* bike = nullptr;
    void SetUp() override
    {
        std::string home = world.env.home();
        mkdir(home.c_str(), 0755);
        write_file(home + "/default250f.braap", "pipe 5.0 0.9182 -0.85 0 15\n");
        write_file(home + "/default125.braap", "pipe 1.75 0.3 -0.75 0 15\n");
        write_file(home + "/default50.braap", "pipe 1.75 0.3 -0.75 0 15\n");
        bike = world.make_bike();
        message_log_clear();
    }
};

TEST_F(EngineSoundBike, BraapLookupOrder)
{
    std::string dir = world.env.data();
    std::string home = world.env.home();
    struct Case {
        const char* engine_class;
        std::vector<int> files;  // of known[] in dir, each "minrpm <its index + 1>"
        float min_rpm;
    } cases[] = {
        {"250f", {0, 1, 2}, 1},
        {"250f", {1, 2}, 2},
        {"250f", {2}, 3},
        {"250f", {3, 4}, 250},  // neither is on the way: the class default
        {"125", {}, 125},
        {"50", {}, 50},
        {"4T", {}, 1000},  // no class default: built in
    };
    const char* known[] = {"bike-red-2.braap", "bike-red.braap", "bike.braap", "bike-red-2.png.braap", "red-2.braap"};
    write_file(home + "/default250f.braap", "minrpm 250\n");
    write_file(home + "/default125.braap", "minrpm 125\n");
    write_file(home + "/default50.braap", "minrpm 50\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.engine_class << " " << c.files.size());
        for (const char* k : known) unlink((dir + "/" + k).c_str());
        for (int i : c.files) write_file(dir + "/" + known[i], "minrpm " + std::to_string(i + 1) + "\n");
        bike->def.class_name = c.engine_class;
        EngineSound* es = &engine_sounds[0];
        engine_sound_setup(es, bike, (dir + "/bike-red-2.png").c_str());
        EXPECT_EQ(es->voice, nullptr);
        EXPECT_EQ(es->config.min_rpm, c.min_rpm);
        // Any file silences the pipe unless it shapes one; the built-in keeps its own.
        EXPECT_EQ(es->config.pipe_gain[0], c.min_rpm == 1000 ? -0.85f / 16 : 0.0f);
        EXPECT_EQ(es->cursor, 11025);
        EXPECT_EQ(es->firing_rate, 10);
    }
    EXPECT_TRUE(messages().empty());
}

// The synthesis heard through the readback driver at 88320 Hz, 690 frames a
// read, one update and one read per tick as the game does at a frame a tick;
// the camera sits on the bike unless a test moves it.
struct EngineSoundReadback : EngineSoundBike {
    KespAudioDevice* device = nullptr;
    EngineSound* es = &engine_sounds[1];
    void SetUp() override
    {
        EngineSoundBike::SetUp();
        device = kesp_audio_open_readback(nullptr, 88320, 690);
        ASSERT_NE(device, nullptr);
        game_audio = device;
        place_camera(0, 0, 0);
        for (float& v : listener_velocity) v = 0;
    }
    void TearDown() override
    {
        engine_sound_free(es);
        game_audio = nullptr;
        kesp_audio_close(device);
        const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int i = 0; i < 9; i++) camera_axes[i] = ident[i];
    }
    // The camera at the bike plus (dx, dy, dz), looking along -z.
    void place_camera(float dx, float dy, float dz)
    {
        const dReal* p = dBodyGetPosition(bike_get_frame_body(bike));
        camera_position[0] = (float)p[0] + dx;
        camera_position[1] = (float)p[1] + dy;
        camera_position[2] = (float)p[2] + dz;
        const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (int i = 0; i < 9; i++) camera_axes[i] = ident[i];
    }
    void set_rpm(float rpm) { bike->engine_speed = rpm / RPM_PER_RAD_S; }
    // One tick: the update, then the next block; its bytes are appended to out.
    void tick(std::vector<unsigned char>* out = nullptr)
    {
        engine_sound_update(bike, es, 1);
        const unsigned char* block = kesp_audio_read(device);
        ASSERT_NE(block, nullptr);
        if (out) out->insert(out->end(), block, block + 2 * 690);
    }
    void setup_sound()
    {
        engine_sound_setup(es, bike, nullptr);
        ASSERT_NE(es->voice, nullptr);
    }
};

TEST_F(EngineSoundReadback, RevIsRepeatableAndSilentUntilTheWritesArrive)
{
    auto rev = [&] {
        std::vector<unsigned char> bytes;
        setup_sound();
        for (int t = 0; t < 128; t++) {
            set_rpm(2000 + 8000 * t / 127.0f);
            tick(&bytes);
        }
        engine_sound_free(es);
        return bytes;
    };
    std::vector<unsigned char> first = rev();
    ASSERT_EQ(first.size(), 128u * 2 * 690);
    EXPECT_EQ(first, rev());
    EXPECT_TRUE(messages().empty());

    // The cursor starts 11025 samples ahead of the play position and an update
    // writes at most 8820: the first three updates write 11025..32767 and
    // 0..4716, and the play position, 44100 / 88320 * 690 ~ 344.5 samples a
    // tick, reads only the untouched voice through the first two blocks; the
    // third (play position 689) reads written samples.
    const size_t first_heard = 2 * 2 * 690;
    for (size_t i = 0; i < first_heard; i++) ASSERT_EQ(first[i], 128) << "byte " << i;
    size_t sound = first_heard;
    while (sound < first.size() && first[sound] == 128) sound++;
    EXPECT_LT(sound, first_heard + 2 * 2 * 690) << "no sound soon after the writes reach the play position";
    size_t loud = 0;
    for (size_t i = first_heard; i < first.size(); i++) loud += std::abs(first[i] - 128) > 8;
    EXPECT_GT(loud, first.size() / 8);
}

// The strongest repetition of the ring's last samples: the first lag whose
// autocorrelation comes near the best of all lags (multiples of the period
// correlate as well; half periods do not).
static double period_samples(const EngineSound* es)
{
    const int window = 4000, max_lag = 2000;
    std::vector<double> x(window + max_lag);
    for (int i = 0; i < (int)x.size(); i++) x[i] = es->ring[(es->cursor - (int)x.size() + i + 2 * ENGINE_RING) % ENGINE_RING];
    std::vector<double> r(max_lag + 1, 0);
    double best = 0;
    for (int lag = 50; lag <= max_lag; lag++) {
        double xy = 0, xx = 0, yy = 0;
        for (int i = 0; i < window; i++) {
            xy += x[i] * x[i + lag];
            xx += x[i] * x[i];
            yy += x[i + lag] * x[i + lag];
        }
        r[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        if (r[lag] > best) best = r[lag];
    }
    for (int lag = 51; lag < max_lag; lag++)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) return lag;
    return 0;
}

TEST_F(EngineSoundReadback, FiringPeriodFollowsTheEngineSpeed)
{
    struct Case {
        const char* engine_class;
        float rpm;
        float revs_per_firing;  // 2 for a four-stroke
    } cases[] = {
        {"250f", 3000, 2}, {"250f", 6000, 2}, {"250f", 9000, 2}, {"125", 3000, 1},
        {"125", 6000, 1},  {"125", 9000, 1},  {"50", 3000, 1},   {"50", 9000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.engine_class << " at " << c.rpm);
        bike->def.class_name = c.engine_class;
        set_rpm(c.rpm);
        setup_sound();
        for (int t = 0; t < 64; t++) tick();
        double expected = c.revs_per_firing * 60 / c.rpm * 44100;
        EXPECT_NEAR(period_samples(es), expected, 0.05 * expected);
        engine_sound_free(es);
    }
}

TEST_F(EngineSoundReadback, PanFollowsTheCameraRight)
{
    struct Case {
        const char* what;
        float dx, dz;  // camera offset from the bike
        int louder;    // -1 left, 0 equal, 1 right
    } cases[] = {{"bike to the right", -30, 0, 1}, {"bike to the left", 30, 0, -1}, {"bike ahead", 0, 30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place_camera(c.dx, 0, c.dz);
        std::vector<unsigned char> bytes;
        setup_sound();
        for (int t = 0; t < 40; t++) tick(&bytes);
        long left = 0, right = 0;
        for (size_t i = 0; i < bytes.size(); i += 2) {
            left += std::abs(bytes[i] - 128);
            right += std::abs(bytes[i + 1] - 128);
        }
        if (c.louder > 0) {
            EXPECT_GT(right, 2 * left + 1000);
        } else if (c.louder < 0) {
            EXPECT_GT(left, 2 * right + 1000);
        } else {
            EXPECT_EQ(left, right);
            EXPECT_GT(left, 1000);
        }
        engine_sound_free(es);
    }
}

// The data generator's class defaults, when it has written them: they load
// without a message.
TEST(EngineSoundZData, GeneratedDefaultsLoadQuietly)
{
    const char* files[] = {"default250f.braap", "default125.braap", "default50.braap"};
    for (const char* f : files) {
        struct stat st;
        if (stat((std::string(SK_GAME_DIR) + "/" + f).c_str(), &st) != 0)
            GTEST_SKIP() << f << " is not in the generated data folder yet";
    }
    BikeWorld world;
    Bike* bike = world.make_bike();
    const char* classes[] = {"250f", "125", "50"};
    for (const char* cls : classes) {
        SCOPED_TRACE(cls);
        message_log_clear();
        bike->def.class_name = cls;
        engine_sound_setup(&engine_sounds[2], bike, "@no-such-bike.png");
        EXPECT_TRUE(messages().empty()) << messages()[0];
        EXPECT_NE(engine_sounds[2].config.table, nullptr);
    }
}
