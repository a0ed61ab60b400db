// Demos on the default track: a recorded race replays frame for frame, two
// runs record the same bytes, skipping lands where it should, old demos play,
// damaged ones are refused, and the time-trial ghost is kept and replaced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/util/console.h"
#include "racing/bike/bike_setters.h"
#include "racing/collide/collide.h"
#include "racing/demo/bikestate.h"
#include "racing/demo/demo.h"
#include "tests/racing/gate_lap_demo.h"
#include "tests/racing/race_track.h"
#include "tests/racing/scripted_ride.h"

namespace {

// The fields of a version-5 frame: offset and size.
const int FIELDS[][2] = {{0, 3},  {3, 3},  {6, 3},  {9, 2},  {11, 2}, {13, 2}, {15, 2}, {17, 1}, {18, 1}, {19, 1},
                         {20, 2}, {22, 2}, {24, 2}, {26, 2}, {28, 2}, {30, 2}, {32, 2}, {34, 1}, {35, 1}, {37, 2}};

long field(const unsigned char* f, int offset, int size)
{
    long v = 0;
    for (int i = size - 1; i >= 0; i--) v = v * 256 + f[offset + i];
    return v;
}

// Within two units a field (the wheel angles round the turn), the low three
// state bits the same and the throttle within two.
::testing::AssertionResult frames_close(const unsigned char* got, const unsigned char* want)
{
    for (const auto& fd : FIELDS) {
        long d = std::labs(field(got, fd[0], fd[1]) - field(want, fd[0], fd[1]));
        if (fd[0] == 34 || fd[0] == 35) d = std::min(d, 256 - d);
        if (d > 2) return ::testing::AssertionFailure() << "field at " << fd[0] << " is " << field(got, fd[0], fd[1])
                                                        << ", recorded " << field(want, fd[0], fd[1]);
    }
    if ((got[36] & 7) != (want[36] & 7))
        return ::testing::AssertionFailure() << "state " << (got[36] & 7) << ", recorded " << (want[36] & 7);
    if (std::abs((got[36] >> 4) - (want[36] >> 4)) > 2) return ::testing::AssertionFailure() << "throttle bits differ";
    return ::testing::AssertionSuccess();
}

// The local rider's script: dabbing on the grid, throttle against the gate
// with two shifts up, then a crash it gets up from.
void control_script(Bike* b, int t)
{
    bike_set_auto_shift(b, 0);
    bike_set_sit_dab(b, t < 200 ? 1 : 0);
    bike_set_throttle(b, t >= 200 && t < 400 ? 0.6 : 0);
    bike_shift(b, t == 250 || t == 320 ? 1 : 0);  // a shift is a press: let go between
    if (t == 400) bike_crash(b);
}

struct Recording {
    std::vector<std::vector<BikeStateFrame>> frames;  // per tick, per recorded rider
    int dabbed = 0, shifted = 0, crashed = 0, reseated = 0;
};

struct RaceDemo : RaceTrack {
    std::string demos() { return env.home() + "/demos"; }

    // A race of the local rider on its script and two robots, recorded for
    // ticks ticks (the first frame at the start).
    Recording record_scripted(int ticks)
    {
        Recording r;
        RaceRoster roster{};
        roster.code[0] = ROSTER_PLAYER;
        roster.code[1] = roster.code[2] = ROSTER_ROBOT;
        EXPECT_EQ(race_start(&roster, 0, 1, 0, 3, 0), 1);
        EXPECT_TRUE(demo_recording());
        Bike* b = rider_slots[0].bike;
        auto keep = [&] {
            std::vector<BikeStateFrame> tick(3);
            for (int i = 0; i < 3; i++) bikestate_encode(rider_slots[i].bike, tick[i].bytes);
            r.frames.push_back(tick);
        };
        keep();
        for (int t = 0; t < ticks; t++) {
            control_script(b, t);
            int was_crashed = b->crash_timer > 0;
            race_step();
            keep();
            r.dabbed |= b->dab_amount > 0;
            r.shifted |= b->gear >= 2;
            r.crashed |= b->crash_timer > 0;
            r.reseated |= was_crashed && b->crash_timer == 0;
        }
        demo_record_close();
        return r;
    }

    // Starts the playback of a demo file of the home folder, no one else riding.
    int play(const char* name)
    {
        demo_set_playback_path(name);
        RaceRoster none{};
        return race_start(&none, 1, 0, 0, 10, 0);
    }

    // A demo of one rider posed from the grid through the first lap's gates at
    // step feet a tick; its frames go to frames.
    std::string gate_demo(const char* name, float step, int laps, std::vector<BikeStateFrame>* frames)
    {
        if (!track_loaded()) {
            EXPECT_EQ(start({}), 1);
        }
        float x, z, heading;
        race_grid_spot(0, &x, &z, &heading);
        *frames = gate_path_frames(gate_path({x, z}, 0, first_lap_count - 1), step, 200);
        std::string path = demos() + "/" + name;
        write_file(path, "");
        EXPECT_TRUE(write_gate_demo(path, *frames, laps, 100));
        return std::string("@demos/") + name;
    }
};

int header_lines_length(const std::string& bytes, int lines)
{
    size_t at = 0;
    for (int i = 0; i < lines; i++) at = bytes.find('\n', at) + 1;
    return (int)at;
}

}  // namespace

TEST_F(RaceDemo, RecordedRaceReplaysFrameForFrame)
{
    Recording rec = record_scripted(1300);
    EXPECT_TRUE(rec.dabbed && rec.shifted && rec.crashed && rec.reseated)
        << rec.dabbed << rec.shifted << rec.crashed << rec.reseated;
    int drop = race_state.gate_drop_tick;

    // The file holds exactly the frames the riders had, tick by tick.
    std::string bytes = read_file(demos() + "/default.skdemo");
    int header = header_lines_length(bytes, 2 + 2 * 3);
    EXPECT_EQ(bytes.substr(0, header_lines_length(bytes, 1)), "SK05 3 0 3 " + std::to_string(drop) + "\n");
    ASSERT_EQ(bytes.size(), header + rec.frames.size() * 3 * BIKESTATE_FRAME_BYTES);
    for (size_t t = 0; t < rec.frames.size(); t++)
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(memcmp(bytes.data() + header + (t * 3 + i) * BIKESTATE_FRAME_BYTES, rec.frames[t][i].bytes,
                             BIKESTATE_FRAME_BYTES),
                      0)
                << "tick " << t << " rider " << i;

    // Played back: the header's riders replayed, the header's clocks, and each
    // tick's pose as recorded.
    race_state.gate_drop_tick = 0;
    ASSERT_EQ(play("@demos/default.skdemo"), 1);
    EXPECT_EQ(race_state.gate_drop_tick, drop);
    EXPECT_EQ(race_state.time_limit, 0);
    EXPECT_EQ(race_state.laps, 3);
    EXPECT_EQ(race_state.final_lap_target, 3);
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(rider_slots[i].bike, nullptr);
        EXPECT_EQ(rider_slots[i].kind, SLOT_REMOTE);
    }
    EXPECT_EQ(rider_slots[3].bike, nullptr);
    for (size_t t = 0; t < rec.frames.size(); t++) {
        for (int i = 0; i < 3; i++) {
            unsigned char now[BIKESTATE_FRAME_BYTES];
            bikestate_encode(rider_slots[i].bike, now);
            ASSERT_TRUE(frames_close(now, rec.frames[t][i].bytes)) << "tick " << t << " rider " << i;
        }
        race_step();
    }
}

// Recorded in two fresh processes, the same race gives the same file.
TEST_F(RaceDemo, RecordingNamesTrackAndRidersInItsHeader)
{
    record_scripted(300);
    std::string bytes = read_file(demos() + "/default.skdemo");
    int header = header_lines_length(bytes, 8);
    std::string text = bytes.substr(0, header);
    EXPECT_EQ(text.substr(0, 11), "SK05 3 0 3 ");
    EXPECT_NE(text.find("\nrabbithill\n"), std::string::npos) << text;
    EXPECT_EQ(bytes.size() - header, 301u * 3 * BIKESTATE_FRAME_BYTES);
    if (const char* copy = getenv("SK_TEST_DEMO_COPY")) write_file(copy, bytes);
}

TEST_F(RaceDemo, TwoProcessesRecordTheSameBytes)
{
    std::string files[2];
    for (int i = 0; i < 2; i++) {
        std::string copy = env.root.path + "/run" + std::to_string(i) + ".skdemo";
        std::string out, err;
        int rc = run_program({"/proc/self/exe", "--gtest_filter=RaceDemo.RecordingNamesTrackAndRidersInItsHeader"},
                             {"SK_TEST_DEMO_COPY=" + copy}, &out, &err, 300);
        ASSERT_EQ(rc, 0) << out << err;
        files[i] = read_file(copy);
    }
    ASSERT_GT(files[0].size(), 1000u);
    EXPECT_TRUE(files[0] == files[1]);
}

TEST_F(RaceDemo, SkippingLandsOnTheTargetTick)
{
    std::vector<BikeStateFrame> frames;
    std::string demo = gate_demo("gates.skdemo", 1.0f, 1, &frames);
    ASSERT_GT(frames.size(), 700u);
    struct Case {
        const char* name;
        double seconds;
        int accurate;
    } cases[] = {{"forward", 1.0, 0}, {"back", -1.0, 0}, {"forward simulated", 1.0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(play(demo.c_str()), 1);
        Bike* b = rider_slots[0].bike;
        ASSERT_NE(b, nullptr);
        for (int t = 0; t < 300; t++) race_step();
        int from = race_state.tick;
        demo_accurate_skip = c.accurate;
        game_options.roost_frequency = 250;
        demo_skip(c.seconds);
        demo_accurate_skip = 0;
        EXPECT_EQ(game_options.roost_frequency, 250);
        int want = from + (c.seconds > 0 ? 128 : -128);
        EXPECT_EQ(race_state.tick, want);
        unsigned char now[BIKESTATE_FRAME_BYTES];
        for (int t = 0; t < 3; t++) {
            bikestate_encode(b, now);
            EXPECT_TRUE(frames_close(now, frames[race_state.tick].bytes)) << "tick " << race_state.tick;
            race_step();
        }
    }
}

TEST_F(RaceDemo, RewindingTakesBackGateCrossingsAndTheFinish)
{
    std::vector<BikeStateFrame> frames;
    std::string demo = gate_demo("gates.skdemo", 1.0f, 1, &frames);
    ASSERT_EQ(play(demo.c_str()), 1);
    Bike* b = rider_slots[0].bike;
    while (!race_state.finished && race_state.tick < (int)frames.size()) race_step();
    ASSERT_TRUE(race_state.finished);
    ASSERT_TRUE(b->finished);
    int passed = b->gates_passed;
    int last = bike_get_gate_tick(b, passed - 1);
    while (race_state.tick >= last) demo_skip(-1.0);
    EXPECT_LT(b->gates_passed, passed);
    EXPECT_FALSE(race_state.finished);
    EXPECT_FALSE(b->finished);
    for (int e = 0; e < b->gates_passed; e++) EXPECT_LE(bike_get_gate_tick(b, e), race_state.tick);
    // Riding on, the crossings come back and the race ends again.
    while (!race_state.finished && race_state.tick < (int)frames.size()) race_step();
    EXPECT_TRUE(race_state.finished);
    EXPECT_EQ(b->gates_passed, passed);
}

TEST_F(RaceDemo, SkippingNeedsEveryRiderReplayed)
{
    std::vector<BikeStateFrame> frames;
    std::string demo = gate_demo("gates.skdemo", 1.0f, 1, &frames);
    struct Case {
        const char* name;
        int code;  // roster code of slot 0 (the demo's rider comes next)
        int record;
    } cases[] = {{"a local rider", ROSTER_PLAYER, 0}, {"a robot", ROSTER_ROBOT, 0}, {"recording", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        demo_set_playback_path(demo.c_str());
        RaceRoster roster{};
        roster.code[0] = c.code;
        ASSERT_EQ(race_start(&roster, 1, c.record, 0, 1, 0), 1);
        ASSERT_TRUE(demo_playing());
        for (int t = 0; t < 200; t++) race_step();
        int tick = race_state.tick;
        Bike* rider = rider_slots[c.code ? 1 : 0].bike;
        ASSERT_NE(rider, nullptr);
        dVector3 before;
        memcpy(before, dBodyGetPosition(rider->bodies[BODY_FRAME]), sizeof before);
        demo_skip(1.0);
        demo_skip(-1.0);
        EXPECT_EQ(race_state.tick, tick);
        EXPECT_EQ(memcmp(before, dBodyGetPosition(rider->bodies[BODY_FRAME]), sizeof before), 0);
    }
}

// Old demos: 26-byte frames with the rider's offset along its axis.
TEST_F(RaceDemo, VersionFourPlaysAndSeeksByItsFrames)
{
    std::vector<BikeStateFrame> frames;
    gate_demo("gates.skdemo", 1.0f, 1, &frames);
    std::string v4 = "SK04 1 0 1 100\nrabbithill\ncrf250(2009)||||\n7\n";
    for (const BikeStateFrame& f : frames) {
        v4.append((const char*)f.bytes, 20);
        v4 += (char)128;
        v4.append((const char*)f.bytes + 34, 5);
    }
    write_file(demos() + "/old.skdemo", v4);
    ASSERT_EQ(play("@demos/old.skdemo"), 1);
    EXPECT_EQ(demo_version, 4);
    Bike* b = rider_slots[0].bike;
    ASSERT_NE(b, nullptr);
    auto at_frame = [&](int t) {
        unsigned char now[BIKESTATE_FRAME_BYTES];
        bikestate_encode(b, now);
        for (int o = 0; o < 9; o += 3)
            if (std::labs(field(now, o, 3) - field(frames[t].bytes, o, 3)) > 2) return false;
        return true;
    };
    for (int t = 0; t < 200; t++) race_step();
    EXPECT_TRUE(at_frame(race_state.tick));
    demo_skip(1.0);
    EXPECT_EQ(race_state.tick, 328);
    EXPECT_TRUE(at_frame(328));
    demo_skip(-1.0);
    EXPECT_TRUE(at_frame(200));
}

TEST_F(RaceDemo, DamagedHeadersAreRefused)
{
    std::string long_line(1100, 'x');
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"version 6", "SK06 1 0 1 100\nrabbithill\ncrf250(2009)||||\n7\n"},
        {"not a demo", "XK05 1 0 1 100\nrabbithill\n"},
        {"41 riders", "SK05 41 0 1 100\nrabbithill\n"},
        {"negative riders", "SK05 -1 0 1 100\nrabbithill\n"},
        {"two values", "SK05 1\nrabbithill\n"},
        {"huge number", "SK05 1 99999999999 1 100\nrabbithill\ncrf250(2009)||||\n7\n"},
        {"drop before the start", "SK05 0 0 1 -2147483648\nrabbithill\n"},
        {"a track outside the list", "SK05 0 0 1 100\n../rabbithill\n"},
        {"track without newline", "SK05 0 0 1 100\nrabbithill"},
        {"number without newline", "SK05 1 0 1 100\nrabbithill\ncrf250(2009)||||\n7"},
        {"rider lines missing", "SK05 2 0 1 100\nrabbithill\ncrf250(2009)||||\n7\n"},
        {"a line too long", "SK05 1 0 1 100\nrabbithill\n" + long_line + "\n7\n"},
        {"a line of 1025 bytes", "SK05 1 0 1 100\nrabbithill\n|\n" + std::string(1024, '7') + "\n"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(demos() + "/bad.skdemo", c.bytes);
        message_log_clear();
        demo_set_playback_path("@demos/bad.skdemo");
        EXPECT_EQ(demo_play_open(), 0);
        EXPECT_FALSE(demo_playing());
        EXPECT_EQ(demo_riders, 0);
        EXPECT_EQ(demo_track, nullptr);
        EXPECT_TRUE(said("Can't play demo '@demos/bad.skdemo'")) << message_log_line(0);
    }
    // A race asked to play one goes on without it, on the chosen track.
    ASSERT_EQ(play("@demos/bad.skdemo"), 1);
    EXPECT_FALSE(demo_playing());
    EXPECT_NE(rider_slots[0].bike, nullptr);  // the robot of an empty roster
}

TEST_F(RaceDemo, HeaderRidersKeepOnlySafeTextureNamesAndThreeDigits)
{
    write_file(demos() + "/riders.skdemo",
               "SK05 3 640 5\nrabbithill\n"
               "kx125|@rider_body-red.png|@../../secret.png|/dev/zero|@rider_head-blue.png\n1234\n"
               "crf250(2009)|@a/b.png\n\n"
               "|||||\n42" + std::string(1021, 'x') + "\n");  // 1024 bytes: the longest line
    race_state.laps = 9;
    race_state.gate_drop_tick = 0;
    demo_set_playback_path("@demos/riders.skdemo");
    ASSERT_EQ(demo_play_open(), 1);
    EXPECT_EQ(demo_riders, 3);
    EXPECT_EQ(race_state.time_limit, 640);
    EXPECT_EQ(race_state.laps, 5);
    EXPECT_EQ(race_state.gate_drop_tick, (int)(14 * 128));  // not in the header
    const DemoRider& a = demo_header_riders[0];
    EXPECT_STREQ(a.bike, "kx125");
    EXPECT_STREQ(a.body, "@rider_body-red.png");
    EXPECT_EQ(a.bike_texture, nullptr);
    EXPECT_EQ(a.wheel, nullptr);
    EXPECT_STREQ(a.head, "@rider_head-blue.png");
    EXPECT_STREQ(a.number, "123");
    EXPECT_EQ(demo_header_riders[1].body, nullptr);
    EXPECT_EQ(demo_header_riders[1].head, nullptr);
    EXPECT_STREQ(demo_header_riders[1].number, "");
    EXPECT_EQ(demo_header_riders[2].bike, nullptr);
    EXPECT_STREQ(demo_header_riders[2].number, "42x");

    // With three values the laps stay the race's.
    write_file(demos() + "/riders.skdemo", "SK05 0 0\nrabbithill\n");
    race_state.laps = 9;
    ASSERT_EQ(demo_play_open(), 1);
    EXPECT_EQ(race_state.laps, 9);
}

TEST_F(RaceDemo, ClosedRecordingTakesThePendingName)
{
    ASSERT_EQ(start({ROSTER_ROBOT}), 1);
    demo_record_open();
    demo_set_pending_name("mine.skdemo");
    demo_record_close();
    EXPECT_TRUE(file_exists(demos() + "/mine.skdemo"));
    EXPECT_FALSE(file_exists(demos() + "/default.skdemo"));
    EXPECT_STREQ(demo_pending_name(), "");

    // A name that is taken keeps both files and says so.
    demo_record_open();
    demo_set_pending_name("mine.skdemo");
    demo_record_close();
    EXPECT_TRUE(file_exists(demos() + "/default.skdemo"));
    EXPECT_TRUE(said("Can't name the demo 'mine.skdemo'"));
}

// A long race's demo passes 2 GB: seeking there reads the frame of that tick.
TEST_F(RaceDemo, SeeksPastTwoGigabytes)
{
    std::vector<BikeStateFrame> frames;
    gate_demo("long.skdemo", 1.0f, 1, &frames);
    std::string path = demos() + "/long.skdemo";
    std::string bytes = read_file(path);
    size_t header = header_lines_length(bytes, 4);
    const long long tick = 60000000;  // 39-byte frames: 2.34e9 bytes in
    FILE* f = fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const BikeStateFrame& far = frames[frames.size() / 2];
    ASSERT_EQ(fseeko(f, (off_t)(header + tick * BIKESTATE_FRAME_BYTES), SEEK_SET), 0);
    ASSERT_EQ(fwrite(far.bytes, 1, BIKESTATE_FRAME_BYTES, f), (size_t)BIKESTATE_FRAME_BYTES);
    ASSERT_EQ(fclose(f), 0);

    ASSERT_EQ(play("@demos/long.skdemo"), 1);
    race_state.tick = (int)tick - 128;
    demo_skip(1.0);
    EXPECT_EQ(race_state.tick, tick);
    unsigned char now[BIKESTATE_FRAME_BYTES];
    bikestate_encode(rider_slots[0].bike, now);
    EXPECT_TRUE(frames_close(now, far.bytes));
    unlink(path.c_str());
}

// Online, a recording shows the other riders a second late, as received, and
// names them as the server described them.
TEST_F(RaceDemo, OnlineRecordingWritesReceivedStatesLate)
{
    ASSERT_EQ(start({}), 1);
    Bike* remote = bike_create("kx125", 3, "5", nullptr, nullptr, nullptr, nullptr);
    rider_slots[3] = RiderSlot{remote, SLOT_REMOTE};
    NetRiderInfo saved = net_rider_info[3];
    net_rider_info[3] = NetRiderInfo{"kx125", "77", "Pat", "@rider_body-red.png", nullptr, nullptr, nullptr};
    net_history_clear_all();
    unsigned char sent[BIKESTATE_FRAME_BYTES];
    for (int t = 0; t < 100; t += 4) {
        bikestate_encode(remote, sent);
        sent[0] = (unsigned char)t;
        net_history_push(&net_state_history[3], t, sent);
    }
    net_socket = 5;  // connected, watching (net_race_slot stays 40)
    race_state.tick = 100;
    demo_record_open();
    demo_write_frame();  // tick 100: nothing received 127 ticks before
    race_state.tick = 127 + 40;
    demo_write_frame();
    demo_record_close();
    net_socket = -1;
    net_rider_info[3] = saved;
    net_history_clear_all();

    std::string bytes = read_file(demos() + "/default.skdemo");
    // The robot of slot 0 and the remote rider, described by the server.
    EXPECT_NE(bytes.find("kx125|@rider_body-red.png|||\n77\n"), std::string::npos) << bytes;
    int header = header_lines_length(bytes, 6);
    ASSERT_EQ(bytes.size(), header + 2u * BIKESTATE_FRAME_BYTES);
    EXPECT_EQ((unsigned char)bytes[header + BIKESTATE_FRAME_BYTES], 40);  // the state received for tick 40
}
