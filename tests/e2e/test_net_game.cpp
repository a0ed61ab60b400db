// The real game online: started with "--connect" and a password against the
// test race server on loopback, it joins step by step, races with two server
// riders whose states the server streams, takes a chat line sent twice once,
// records the race with the server riders 127 ticks late, says goodbye once
// on SIGTERM and leaves the password nowhere.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "racing/demo/bikestate.h"
#include "tests/e2e/game_run.h"
#include "tests/net/race_server.h"
#include "tests/racing/race_track.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const PASSWORD = "Tartan-pw-q7x91";
const char* const CHAT = "Marshal: gates drop in a moment";
const uint32_t CLIENT_SLOT = 2;
const uint32_t SERVER_TICK = 200;  // the server clock at the client's ready
const uint32_t GATE_DROP = 300;
const int RACED_TICKS = 3 * 128;   // racing after the drop before SIGTERM
// The server riders creep along x, this many position units (of 2^24 across
// the field) a tick, so a recorded frame tells the tick it was sent for.
const int CREEP = 32;

struct Rider {
    uint32_t slot;
    int dir;                 // +1 or -1 along x
    unsigned char base[39];  // the frame at SERVER_TICK
};

uint32_t get24(const unsigned char* f) { return (uint32_t)f[0] | (uint32_t)f[1] << 8 | (uint32_t)f[2] << 16; }

void frame_at(const Rider& r, uint32_t tick, unsigned char out[39])
{
    memcpy(out, r.base, 39);
    uint32_t x = get24(r.base) + (uint32_t)(r.dir * CREEP * ((int)tick - (int)SERVER_TICK));
    out[0] = (unsigned char)x;
    out[1] = (unsigned char)(x >> 8);
    out[2] = (unsigned char)(x >> 16);
}

// The tick a frame of the rider holds (fractional between two sent states),
// or NAN when its other fields are not the rider's (the bike's own pose
// before anything arrived): blending equal fields may lose one unit.
double frame_tick(const Rider& r, const unsigned char* f)
{
    static const int fields[][2] = {{3, 3}, {6, 3},  {9, 2},  {11, 2}, {13, 2}, {15, 2}, {17, 1}, {18, 1},
                                    {19, 1}, {20, 2}, {22, 2}, {24, 2}, {26, 2}, {28, 2}, {30, 2}, {32, 2},
                                    {34, 1}, {35, 1}, {36, 1}, {37, 2}};
    for (const auto& fd : fields) {
        long a = 0, b = 0;
        for (int i = fd[1] - 1; i >= 0; i--) {
            a = a << 8 | f[fd[0] + i];
            b = b << 8 | r.base[fd[0] + i];
        }
        if (std::labs(a - b) > 1) return NAN;
    }
    return SERVER_TICK + ((double)get24(f) - (double)get24(r.base)) / (r.dir * CREEP);
}

std::vector<std::string> lines_of(const std::string& text, size_t* end_of = nullptr, size_t count = 0)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size() && (count == 0 || out.size() < count)) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (end_of) *end_of = at;
    return out;
}

size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

std::string tail(const std::string& s) { return s.substr(s.size() > 3000 ? s.size() - 3000 : 0); }

struct NetGameE2E : RaceTrack {
    // A bike posed from a frame: every body finite and inside the field.
    bool frame_sane(const unsigned char* frame, float* x = nullptr, float* z = nullptr)
    {
        Bike* b = bike_create("crf250(2009)", RACE_SLOTS - 1, "", nullptr, nullptr, nullptr, nullptr);
        bikestate_decode(b, frame, 5, 0);
        bool ok = true;
        for (dBodyID body : b->bodies) {
            const dReal* p = dBodyGetPosition(body);
            const dReal* q = dBodyGetQuaternion(body);
            for (int k = 0; k < 3; k++) ok &= std::isfinite(p[k]);
            for (int k = 0; k < 4; k++) ok &= std::isfinite(q[k]);
        }
        const dReal* p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        float size = terrain_current->field_size;
        ok &= p[0] > 0 && p[0] < size && p[2] > 0 && p[2] < size;
        if (x) *x = (float)p[0];
        if (z) *z = (float)p[2];
        bike_destroy(b);
        return ok;
    }
};

}  // namespace

TEST_F(NetGameE2E, JoinsRacesRecordsAndLeavesWithTheServersRiders)
{
    // The track as the game loads it: its digest and poses on it.
    ASSERT_EQ(start({}), 1);
    TestRaceServer srv;
    ASSERT_TRUE(srv.ok());
    srv.set_track_digest(track_digest.bytes);
    Rider riders[2] = {{1, +1, {}}, {3, -1, {}}};
    for (Rider& r : riders) {
        Bike* b = bike_create("crf250(2009)", RACE_SLOTS - 1, "", nullptr, nullptr, nullptr, nullptr);
        float x, z, heading;
        race_grid_spot(10 * (int)r.slot, &x, &z, &heading);
        race_settle_bike(b, x, z, heading);
        bikestate_encode(b, r.base);
        bike_destroy(b);
    }
    float spot_x, spot_z, spot_heading;
    race_grid_spot(0, &spot_x, &spot_z, &spot_heading);

    TestRaceServer::Config& c = srv.config;
    c.password = PASSWORD;
    c.client_slot = CLIENT_SLOT;
    c.race_slot = 0;
    c.laps = 2;
    c.gate_drop_tick = GATE_DROP;
    c.riders = {{1, "crf250(2009)||||\n11\nAlpha"}, {3, "crf250(2009)||||\n33\nGamma"}};
    c.own_description = "crf250(2009)||||\n7\nTester";
    srv.set_tick(SERVER_TICK);

    TestEnv game;
    write_file(game.home() + "/config", "video_mode=Windowed\nrecord=Yes\n");
    OwnXServer x("800x600x24");
    if (x.display.empty()) GTEST_SKIP() << "no Xvfb";
    pid_t pid = spawn_game(game, x.display,
                           {"--connect", "skidmoor:" + srv.address(), "--password", PASSWORD, "--nosound"});
    ASSERT_GT(pid, 0);

    // The server: the scripted join, then the clock at the real pace from
    // the client's ready and the two riders' states every fourth tick.
    auto deadline = Clock::now() + std::chrono::seconds(150);
    Clock::time_point ready_at{}, chat_at{};
    bool ready = false, chat_sent = false, cmdline_checked = false;
    std::string cmdline;
    uint32_t last_sent = 0, last_local = 0;
    int exited = -1, status = 0;
    while (Clock::now() < deadline) {
        srv.poll();
        std::vector<ServerDatagram> states = srv.states();
        if (!states.empty()) last_local = states.back().u32(17);
        if (!ready && srv.count(9) > 0) {
            ready = true;
            ready_at = Clock::now();
        }
        if (ready) {
            double s = std::chrono::duration<double>(Clock::now() - ready_at).count();
            srv.set_tick(SERVER_TICK + (uint32_t)(s * 128));
            if (last_sent == 0 || srv.tick() >= last_sent + 4) {
                last_sent = srv.tick();
                std::vector<ServerStateRecord> records;
                for (const Rider& r : riders) {
                    ServerStateRecord rec{r.slot, 3, last_sent, {}};
                    frame_at(r, last_sent, rec.frame);
                    records.push_back(rec);
                }
                srv.send_states(records, last_local);
            }
        }
        std::string log = read_file(game.log());
        if (!cmdline_checked && log.find("Contacting server") != std::string::npos) {
            cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
            cmdline_checked = true;
        }
        // Chat once racing, twice with the same number.
        if (!chat_sent && log.find("2 laps") != std::string::npos) {
            uint32_t seq = srv.next_seq();
            srv.send_reliable(seq, 19, NetBytes(CHAT, CHAT + strlen(CHAT)));
            srv.send_reliable(seq, 19, NetBytes(CHAT, CHAT + strlen(CHAT)));
            chat_sent = true;
            chat_at = Clock::now();
        }
        if (chat_sent && Clock::now() > chat_at + std::chrono::milliseconds(500) &&
            last_local >= GATE_DROP + RACED_TICKS)
            break;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            exited = status;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (exited < 0) {
        kill(pid, SIGTERM);
        auto end = Clock::now() + std::chrono::seconds(60);
        bool reaped = false;
        while (!reaped && Clock::now() < end) {
            srv.poll();
            reaped = waitpid(pid, &status, WNOHANG) == pid;
            if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    } else {
        ADD_FAILURE() << "the game ended by itself";
    }
    srv.poll();
    std::string log = read_file(game.log());
    ASSERT_TRUE(chat_sent) << tail(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << tail(log);

    // The join in its order, the race length, the chat line once (both
    // copies acknowledged) and the password accepted.
    size_t at = 0;
    for (const char* step : {"Contacting server", "Sending client info", "Sending track acknowledgment",
                             "Sending bike acknowledgment 1", "Sending bike acknowledgment 3", "2 laps"}) {
        size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << " missing or out of order\n" << tail(log);
        at = found;
    }
    EXPECT_EQ(count_of(log, CHAT), 1u) << tail(log);
    EXPECT_EQ(srv.acks(), (std::vector<uint32_t>{0, 0}));
    EXPECT_TRUE(srv.proof_ok());
    EXPECT_EQ(srv.bad_passwords(), 0);

    // The own states: 60 bytes of the own slot and connection, every fourth
    // tick, a frame of a bike at its start position.
    std::vector<ServerDatagram> states = srv.states();
    ASSERT_GE(states.size(), (size_t)(RACED_TICKS / 4));
    uint32_t previous = 0;
    for (size_t i = 0; i < states.size(); i++) {
        const ServerDatagram& d = states[i];
        SCOPED_TRACE("state packet " + std::to_string(i));
        ASSERT_EQ(d.bytes.size(), 60u);
        EXPECT_EQ(d.u32(1), CLIENT_SLOT);
        EXPECT_EQ(d.u32(5), c.connection_id);
        EXPECT_EQ(d.u32(9), c.race_id);
        uint32_t local = d.u32(17);
        EXPECT_EQ(local % 4, 0u);
        EXPECT_GT(local, previous);
        previous = local;
        float fx, fz;
        EXPECT_TRUE(frame_sane(d.bytes.data() + 21, &fx, &fz));
        if (i == 0) {
            EXPECT_LT(std::hypot(fx - spot_x, fz - spot_z), 5.0f) << "not at its start position";
        }
    }
    uint32_t final_local = states.back().u32(17);

    // One goodbye of the own slot and connection.
    ASSERT_EQ(srv.goodbyes(), 1);
    ServerDatagram bye = srv.received(15)[0];
    EXPECT_EQ(bye.bytes.size(), 9u);
    EXPECT_EQ(bye.u32(1), CLIENT_SLOT);
    EXPECT_EQ(bye.u32(5), c.connection_id);

    // The recording: the own rider and both server riders in slot order; each
    // server rider's frames are what the server sent, a tick apart, 127
    // ticks behind the race (held at the first state until that is 127
    // ticks old).
    std::string demo = read_file(game.home() + "/demos/default.skdemo");
    size_t frames_at = 0;
    std::vector<std::string> head = lines_of(demo, &frames_at, 8);
    ASSERT_EQ(head.size(), 8u) << demo.substr(0, 300);
    EXPECT_EQ(head[0], "SK05 3 0 2 " + std::to_string(GATE_DROP));
    EXPECT_EQ(head[1], "rabbithill");
    EXPECT_EQ(head[2] + "/" + head[3], "crf250(2009)||||/11");
    EXPECT_EQ(head[4] + "/" + head[5], "crf250(2009)||||/7");
    EXPECT_EQ(head[6] + "/" + head[7], "crf250(2009)||||/33");
    const size_t stride = 3 * 39;
    size_t ticks = (demo.size() - frames_at) / stride;
    ASSERT_GT(ticks, (size_t)RACED_TICKS);
    const unsigned char* frames = (const unsigned char*)demo.data() + frames_at;
    for (int k = 0; k < 2; k++) {
        const Rider& r = riders[k];
        SCOPED_TRACE("server rider in slot " + std::to_string(r.slot));
        const size_t offset = k == 0 ? 0 : 2 * 39;
        size_t first = 0;
        while (first < ticks && std::isnan(frame_tick(r, frames + first * stride + offset))) first++;
        ASSERT_LT(first, ticks);
        double held = frame_tick(r, frames + first * stride + offset);
        int held_frames = 0;
        double previous_tick = held;
        for (size_t i = first; i < ticks; i++) {
            const unsigned char* f = frames + i * stride + offset;
            double t = frame_tick(r, f);
            ASSERT_FALSE(std::isnan(t)) << "frame " << i << " is not the server's";
            if (std::fabs(t - held) < 0.1 && std::fabs(previous_tick - held) < 0.1) {
                held_frames++;
            } else {
                ASSERT_NEAR(t - previous_tick, 1.0, 0.1) << "frame " << i;
            }
            previous_tick = t;
        }
        EXPECT_LE(held_frames, 128);
        // The last frame was written in the race step after the own state
        // of final_local or in one of the three after it.
        EXPECT_GE(previous_tick + 127, final_local + 1 - 0.1);
        EXPECT_LE(previous_tick + 127, final_local + 4 + 0.1);
    }

    // The password: not on the command line while the game ran, and in no
    // file the game wrote.
    EXPECT_NE(cmdline.find("--password"), std::string::npos) << "command line not read";
    EXPECT_EQ(cmdline.find(PASSWORD), std::string::npos);
    for (const auto& e : std::filesystem::recursive_directory_iterator(game.root.path)) {
        if (!e.is_regular_file()) continue;
        EXPECT_EQ(read_file(e.path().string()).find(PASSWORD), std::string::npos) << e.path();
    }
}
