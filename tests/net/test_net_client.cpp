// The multiplayer client in process against the test race server on
// loopback: the join, the states both ways, gate crossings and the race's
// end, the reliable channel, the clock, restarts and the client leaving, and
// what a hostile or broken server must not be able to do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/util/console.h"
#include "base/util/rmd160.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"
#include "racing/demo/bikestate.h"
#include "racing/race/race_progress.h"
#include "tests/net/race_server.h"
#include "tests/racing/race_track.h"

namespace {

const uint32_t CONNECTION = 0x5eed1234u;

// A frame of the bike moved dx feet along x (the bike is put back).
std::vector<unsigned char> frame_moved(Bike* b, double dx)
{
    double saved[BIKE_BODIES][3];
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal* p = dBodyGetPosition(b->bodies[i]);
        for (int k = 0; k < 3; k++) saved[i][k] = p[k];
        dBodySetPosition(b->bodies[i], p[0] + dx, p[1], p[2]);
    }
    std::vector<unsigned char> f(BIKESTATE_FRAME_BYTES);
    bikestate_encode(b, f.data());
    for (int i = 0; i < BIKE_BODIES; i++) dBodySetPosition(b->bodies[i], saved[i][0], saved[i][1], saved[i][2]);
    return f;
}

ServerStateRecord record(uint32_t slot, uint32_t lag, uint32_t tick, const std::vector<unsigned char>& frame)
{
    ServerStateRecord r{slot, lag, tick, {}};
    if (!frame.empty()) memcpy(r.frame, frame.data(), sizeof r.frame);
    return r;
}

double frame_x(const Bike* b) { return dBodyGetPosition(b->bodies[BODY_FRAME])[0]; }

bool history_has(int slot, int tick)
{
    for (int t : net_state_history[slot].tick)
        if (t == tick) return true;
    return false;
}

NetBytes cut(NetBytes b, size_t length)
{
    b.resize(length);
    return b;
}

struct NetClientFixture : RaceTrack {
    TestRaceServer srv;
    std::string address;
    ChoiceItem saved_record = setting_record_demo;
    double saved_clock = game_clock;

    void SetUp() override
    {
        RaceTrack::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(srv.ok());
        setting_record_demo.index = 0;
        net_reset();
        address = srv.address();
        net_server_address = address.c_str();
        net_password[0] = 0;
        net_fake_lag = 0;  // a plain line, whatever ran before
        net_fake_loss = 0;
        game_clock = 100.0;
        srv.config.connection_id = CONNECTION;
        srv.config.riders = {{1, "kx125|||||\n11\nOne"}, {3, "yz125\n33\nThree"}};
        srv.set_tick(5000);
    }
    void TearDown() override
    {
        net_reset();
        net_server_address = nullptr;
        net_password[0] = 0;
        game_clock = saved_clock;
        setting_record_demo = saved_record;
        RaceTrack::TearDown();
    }
    // Offline, then joining the server again on the next tick.
    void reconnect()
    {
        net_reset();
        net_server_address = address.c_str();
    }
    // One tick of the frame loop (the race tick itself is left to the test),
    // then the server answers.
    void tick()
    {
        game_clock += dt;
        net_update();
        srv.poll();
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; i++) tick();
    }
    bool until(const std::function<bool()>& done, int max_ticks = 1500)
    {
        for (int i = 0; i < max_ticks; i++) {
            game_clock += dt;
            net_update();
            if (done()) return true;
            srv.poll();
            if (done()) return true;
        }
        return false;
    }
    // The digest of the track as this game loads it.
    void use_real_digest()
    {
        if (!track_loaded() || strcmp(track_current_name, "rabbithill") != 0) {
            snprintf(track_current_name, sizeof track_current_name, "%s", "rabbithill");
            ASSERT_TRUE(track_load());
        }
        srv.set_track_digest(track_digest.bytes);
    }
    // A fresh connection through the whole join (with that password typed).
    void join(const char* password = nullptr)
    {
        use_real_digest();
        reconnect();
        if (password) {
            char typed[128];
            snprintf(typed, sizeof typed, "%s", password);
            net_set_password(typed);
        }
        srv.poll();
        srv.clear_log();
        ASSERT_TRUE(until([] { return net_state == NET_RACING; })) << "state " << net_state;
        srv.poll();
    }
    Bike* bike(int slot) { return rider_slots[slot].bike; }
    int own() const { return (int)srv.config.client_slot; }
    static int said_count(const char* text)
    {
        int n = 0;
        for (int i = 0; i < 1000; i++)
            if (strstr(message_log_line(i), text)) n++;
        return n;
    }
};

struct NetJoin : NetClientFixture {};
struct NetStates : NetClientFixture {};
struct NetLaps : NetClientFixture {};
struct NetReliable : NetClientFixture {};
struct NetClock : NetClientFixture {};
struct NetRestart : NetClientFixture {};
struct NetFaults : NetClientFixture {};

}  // namespace

// The server's proof check against published digests and one worked out apart
// (RIPEMD-160 of "secret" and the id 0x5eed1234 in little-endian order is
// 903dc731...).
TEST_F(NetJoin, ProofDigest)
{
    struct Case {
        const char* text;
        const char* hex;
    };
    const Case cases[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
    };
    for (const Case& c : cases) {
        Rmd160Ctx ctx;
        rmd160_init(&ctx);
        rmd160_update(&ctx, c.text, (long)strlen(c.text));
        rmd160_final(&ctx);
        char hex[41];
        rmd160_hex(ctx.digest, hex);
        EXPECT_STREQ(hex, c.hex) << '"' << c.text << '"';
    }
    unsigned char proof[4];
    TestRaceServer::password_proof("secret", CONNECTION, proof);
    EXPECT_EQ(std::vector<unsigned char>(proof, proof + 4), (std::vector<unsigned char>{0x31, 0xc7, 0x3d, 0x90}));
}

// The whole join, without and with a password: each packet in turn with its
// fields, the riders acknowledged one by one, the race started with the
// server's drop, the clock taken and the race length printed.
TEST_F(NetJoin, JoinsTheRace)
{
    struct Case {
        const char* password;
        std::vector<unsigned char> proof;
        uint32_t flag;
    };
    const Case cases[] = {
        {"", {0, 0, 0, 0}, 0},
        {"secret", {0x31, 0xc7, 0x3d, 0x90}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        srv.config.password = c.password;
        message_log_clear();
        join(c.password);
        ASSERT_FALSE(HasFatalFailure());

        const std::vector<ServerDatagram>& log = srv.log();
        std::vector<int> order;
        for (const ServerDatagram& d : log)
            if (order.empty() || order.back() != d.type) order.push_back(d.type);
        ASSERT_GE(order.size(), 5u);
        EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 5), (std::vector<int>{0, 3, 5, 7, 9}));

        ServerDatagram connect = srv.received(NET_C_CONNECT)[0];
        EXPECT_EQ(connect.bytes.size(), 13u);
        EXPECT_EQ(connect.u32(1), c.flag);
        EXPECT_EQ(connect.u32(9), 9u);

        ServerDatagram info = srv.received(NET_C_CLIENT_INFO)[0];
        ASSERT_GT(info.bytes.size(), 41u);
        EXPECT_EQ(info.u32(1), srv.config.client_slot);
        EXPECT_EQ(info.u32(5), CONNECTION);
        EXPECT_EQ(std::vector<unsigned char>(info.bytes.begin() + 9, info.bytes.begin() + 13), c.proof);
        EXPECT_TRUE(srv.proof_ok());
        EXPECT_NE(info.text(41).find('\n'), std::string::npos) << info.text(41);

        for (int type : {NET_C_TRACK_ACK, NET_C_READY}) {
            ServerDatagram d = srv.received(type)[0];
            EXPECT_EQ(d.bytes.size(), 13u) << type;
            EXPECT_EQ(d.u32(1), srv.config.client_slot) << type;
            EXPECT_EQ(d.u32(5), CONNECTION) << type;
            EXPECT_EQ(d.u32(9), srv.config.race_id) << type;
        }
        EXPECT_EQ(srv.bike_acks(), (std::vector<uint32_t>{1, 3}));
        EXPECT_EQ(srv.received(NET_C_BIKE_ACK)[0].bytes.size(), 17u);

        EXPECT_STREQ(net_track_name, "rabbithill");
        EXPECT_EQ(net_race_id, srv.config.race_id);
        EXPECT_EQ(net_race_slot, 3);
        EXPECT_EQ(race_state.gate_drop_tick, 1000);
        EXPECT_EQ(race_state.tick, 5000);
        EXPECT_EQ(rider_slots[own()].kind, SLOT_LOCAL);
        for (int s : {1, 3}) {
            ASSERT_NE(bike(s), nullptr) << s;
            EXPECT_EQ(rider_slots[s].kind, SLOT_REMOTE);
        }
        EXPECT_STREQ(bike(1)->number, "11");
        EXPECT_STREQ(bike(3)->number, "33");
        EXPECT_EQ(bike(0), nullptr);
        for (const char* m : {"Contacting server", "Sending client info", "Sending track acknowledgment",
                              "Sending bike acknowledgment 1", "Sending bike acknowledgment 3", "2 laps"})
            EXPECT_TRUE(said(m, 200)) << m;
    }
}

// A wrong password: the server says so and the client leaves.
TEST_F(NetJoin, WrongPasswordLeaves)
{
    srv.config.password = "secret";
    char typed[] = "guess";
    net_set_password(typed);
    EXPECT_EQ(typed[0], 0) << "the typed password is wiped";
    EXPECT_STREQ(net_password, "guess");
    bool leaving = false;
    ASSERT_TRUE(until([&] {
        leaving |= net_state == NET_LEAVING;
        return net_socket == -1;
    }));
    EXPECT_EQ(srv.bad_passwords(), 1);
    EXPECT_FALSE(srv.proof_ok());
    EXPECT_TRUE(leaving);
    EXPECT_GE(srv.goodbyes(), 1);
    ServerDatagram bye = srv.received(NET_C_GOODBYE)[0];
    EXPECT_EQ(bye.bytes.size(), 9u);
    EXPECT_EQ(bye.u32(5), CONNECTION);
    EXPECT_EQ(srv.count(NET_C_TRACK_ACK), 0);
    EXPECT_TRUE(said("Bad password"));
    EXPECT_TRUE(said("Disconnected"));
}

// The game's clock starts at 0: a step of the join still answers on the next
// tick in its first second, not a second later.
TEST_F(NetJoin, AnswersAtOnceInTheGamesFirstSecond)
{
    use_real_digest();
    reconnect();
    game_clock = 0;
    int ticks_taken = 0;
    ASSERT_TRUE(until([&] {
        ticks_taken++;
        return net_state == NET_RACING;
    }));
    EXPECT_LT(ticks_taken, 20);
}

// The own state goes on every fourth local tick while in the race, never while
// warming up.
TEST_F(NetStates, OwnStateEveryFourthTick)
{
    for (uint32_t race_slot : {3u, 40u}) {
        SCOPED_TRACE(race_slot);
        srv.config.race_slot = race_slot;
        join();
        ASSERT_FALSE(HasFatalFailure());
        srv.clear_log();
        for (int t = 5001; t <= 5016; t++) {
            race_state.tick = t;
            tick();
        }
        std::vector<ServerDatagram> states = srv.states();
        if (race_slot == 40) {
            EXPECT_TRUE(states.empty());
            continue;
        }
        ASSERT_EQ(states.size(), 4u);
        unsigned char frame[BIKESTATE_FRAME_BYTES];
        bikestate_encode(bike(own()), frame);
        for (size_t i = 0; i < states.size(); i++) {
            const ServerDatagram& d = states[i];
            EXPECT_EQ(d.bytes.size(), 60u);
            EXPECT_EQ(d.u32(1), srv.config.client_slot);
            EXPECT_EQ(d.u32(5), CONNECTION);
            EXPECT_EQ(d.u32(9), srv.config.race_id);
            EXPECT_EQ(d.u32(13), 5000u);
            EXPECT_EQ(d.u32(17), 5004u + 4 * i);
            EXPECT_EQ(memcmp(d.bytes.data() + 21, frame, sizeof frame), 0);
        }
    }
}

// Received records: newer ones applied (velocities over the ticks since the
// last) and kept, older and repeated ones neither; the own slot and empty
// slots untouched; warming up, the history fills but no bike moves.
TEST_F(NetStates, ReceivedStates)
{
    for (uint32_t race_slot : {3u, 40u}) {
        SCOPED_TRACE(race_slot);
        bool racing = race_slot != 40;
        srv.config.race_slot = race_slot;
        join();
        ASSERT_FALSE(HasFatalFailure());
        Bike* b = bike(1);
        ASSERT_NE(b, nullptr);
        double x0 = frame_x(b);
        std::vector<unsigned char> a = frame_moved(b, 10), later = frame_moved(b, 18), stale = frame_moved(b, 30);

        struct Step {
            ServerStateRecord rec;
            int last_tick;  // net_last_state_tick[1] after it
            double dx;      // where the bike stands while racing
        };
        const Step steps[] = {
            {record(1, 9, 6000, a), 6000, 10},
            {record(1, 4, 5996, stale), 6000, 10},
            {record(1, 4, 6000, stale), 6000, 10},
            {record(1, 9, 6008, later), 6008, 18},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.rec.tick);
            ASSERT_TRUE(srv.send_states({s.rec}));
            tick();
            EXPECT_EQ(net_last_state_tick[1], s.last_tick);
            const NetStateHistory& h = net_state_history[1];
            EXPECT_EQ(h.tick[h.newest], s.last_tick);
            EXPECT_NEAR(frame_x(b) - x0, racing ? s.dx : 0, 0.05);
            EXPECT_EQ(net_ping[1], 9);
        }
        EXPECT_FALSE(history_has(1, 5996));
        const NetStateHistory& h = net_state_history[1];
        EXPECT_EQ(memcmp(h.frame[h.newest], later.data(), BIKESTATE_FRAME_BYTES), 0);
        if (racing) {
            // 8 feet in 8 ticks.
            EXPECT_NEAR(dBodyGetLinearVel(b->bodies[BODY_FRAME])[0], 8 / (8 * dt), 2.0);
        }

        // The own slot and an empty one are not remote riders.
        ASSERT_TRUE(srv.send_states({record((uint32_t)own(), 0, 7777, a), record(5, 0, 7777, a)}));
        tick();
        EXPECT_NE(net_last_state_tick[own()], 7777);
        EXPECT_FALSE(history_has(own(), 7777));
        EXPECT_EQ(net_last_state_tick[5], 0);
        EXPECT_FALSE(history_has(5, 7777));

        // A count beyond the records: the whole ones count, then the message.
        message_log_clear();
        ASSERT_TRUE(srv.send_raw(TestRaceServer::pack_states_count(srv.config.race_id, srv.tick(), 0, 2,
                                                                   {record(1, 9, 6012, a)})));
        tick();
        EXPECT_EQ(net_last_state_tick[1], 6012);
        EXPECT_TRUE(said("State packet too small"));
    }
}

// Each change of the own gates passed goes once over the reliable channel;
// warming up, none go.
TEST_F(NetLaps, OwnCrossingsGoOnce)
{
    for (uint32_t race_slot : {3u, 40u}) {
        SCOPED_TRACE(race_slot);
        srv.config.race_slot = race_slot;
        join();
        ASSERT_FALSE(HasFatalFailure());
        Bike* b = bike(own());
        ASSERT_NE(b, nullptr);
        ticks(5);
        EXPECT_TRUE(srv.client_reliables(NET_R_GATES).empty());
        const int crossing[] = {5100, 5230};
        for (int k = 0; k < 2; k++) {
            bike_set_gate_tick(b, k, crossing[k]);
            b->gates_passed = k + 1;
            ticks(5);
        }
        std::vector<ClientReliable> sent = srv.client_reliables(NET_R_GATES);
        if (race_slot == 40) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 2u);
        for (int k = 0; k < 2; k++) {
            const NetBytes& p = sent[(size_t)k].payload;
            ASSERT_EQ(p.size(), 12u);
            EXPECT_EQ(TestRaceServer::get_u32(&p[0]), srv.config.race_id);
            EXPECT_EQ(TestRaceServer::get_u32(&p[4]), (uint32_t)k);
            EXPECT_EQ(TestRaceServer::get_u32(&p[8]), (uint32_t)crossing[k]);
            EXPECT_EQ(sent[(size_t)k].copies, 1);
        }
        EXPECT_EQ(sent[1].seq, sent[0].seq + 1);
        ServerDatagram d = srv.received(NET_C_RELIABLE)[0];
        EXPECT_EQ(d.bytes.size(), 26u);
        EXPECT_EQ(d.u32(1), srv.config.client_slot);
        EXPECT_EQ(d.u32(5), CONNECTION);
    }
}

// The server's crossings move the other riders (not the own one, not for
// another race); the watched race ends when a remote rider finishes, and
// "results.txt" holds the server's ticks.
TEST_F(NetLaps, RemoteCrossingsEndTheRace)
{
    srv.config.race_slot = 40;
    join();
    ASSERT_FALSE(HasFatalFailure());
    Bike* b = bike(1);
    const int last = race_lap_end_entry(2);
    ASSERT_GT(last, 1);
    ASSERT_LT(last, 80);
    auto at = [](int k) { return (uint32_t)(1000 + 128 * (k + 1)); };
    // Rider 1 is heard from (rider 3, silent, does not hold up the end).
    srv.send_states({record(1, 0, 5000, frame_moved(b, 0))});

    srv.send_reliable_next(NET_R_GATES, TestRaceServer::gates_payload(6, {{1, 0, at(0)}}));  // another race
    srv.send_gates({{(uint32_t)own(), 0, at(0)}, {1, 0, at(0)}, {1, 1, at(1)}});
    tick();
    EXPECT_EQ(bike_get_gates_passed(b), 2);
    EXPECT_EQ(bike_get_gate_tick(b, 1), (int)at(1));
    EXPECT_EQ(bike_get_gates_passed(bike(own())), 0);
    EXPECT_FALSE(race_state.finished);

    std::vector<ServerGateRecord> rest;
    for (int k = 2; k <= last; k++) rest.push_back({1, (uint32_t)k, at(k)});
    srv.send_gates(rest);
    tick();
    EXPECT_EQ(bike_get_gates_passed(b), last + 1);
    ASSERT_TRUE(race_state.finished);
    std::string results = read_file(env.home() + "/results.txt");
    EXPECT_NE(results.find("Track=rabbithill"), std::string::npos) << results;
    EXPECT_TRUE(std::regex_search(results, std::regex("\r\n  11 \\| +[^|]+ \\|    2 \\|"))) << results;
    char line[64];
    snprintf(line, sizeof line, "\r\n%d\r\n   1.000", last + 1);
    EXPECT_NE(results.find(line), std::string::npos) << results;
    snprintf(line, sizeof line, "%8.3f\r\n", (double)(last + 1));
    EXPECT_NE(results.find(line), std::string::npos) << results;
}

// Out-of-order server messages: 5 handled, 7 kept, 6 then 7; every copy
// acknowledged, a repeat ignored.
TEST_F(NetReliable, ServerMessagesInOrder)
{
    srv.config.answer_join = false;
    tick();
    ASSERT_TRUE(srv.has_client());
    net_in_seq = 5;
    auto chat = [](const char* t) { return NetBytes(t, t + strlen(t)); };
    struct Step {
        uint32_t seq;
        const char* text;
        int stored;
        uint32_t next;
    };
    const Step steps[] = {
        {5, "<five>", 0, 6},
        {7, "<seven>", 1, 6},
        {6, "<six>", 0, 8},
        {6, "<six>", 0, 8},
    };
    std::vector<uint32_t> acked;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.seq);
        ASSERT_TRUE(srv.send_reliable(s.seq, NET_R_CHAT, chat(s.text)));
        tick();
        acked.push_back(s.seq);
        EXPECT_EQ(srv.acks(), acked);
        EXPECT_EQ(net_in_queue_count(), s.stored);
        EXPECT_EQ(net_in_seq, s.next);
    }
    for (const char* t : {"<five>", "<six>", "<seven>"}) EXPECT_EQ(said_count(t), 1) << t;
    EXPECT_NE(strstr(message_log_line(0), "<seven>"), nullptr);
    EXPECT_NE(strstr(message_log_line(1), "<six>"), nullptr);
    ServerDatagram ack = srv.received(NET_C_ACK)[0];
    EXPECT_EQ(ack.bytes.size(), 13u);
}

// Server options: only the exact text "no_arcade" forbids arcade physics.
TEST_F(NetReliable, ServerOption)
{
    srv.config.answer_join = false;
    tick();
    for (const char* text : {"no_arcade_please", "no_arcad", "NO_ARCADE"}) {
        srv.send_option(text);
        tick();
        EXPECT_EQ(net_no_arcade, 0) << text;
    }
    srv.send_option("no_arcade");
    tick();
    EXPECT_EQ(net_no_arcade, 1);
    EXPECT_EQ(srv.acks().size(), 4u);
}

// The client's own messages: the first goes again every half second until
// acknowledged, and only then the next.
TEST_F(NetReliable, ClientMessagesResendUntilAcknowledged)
{
    srv.config.answer_join = false;
    srv.config.ack_reliable = false;
    tick();
    net_queue_reliable(NET_R_CHAT, "first", 5);
    net_queue_reliable(NET_R_CHAT, "second", 6);
    auto copies = [&] { return srv.count(NET_C_RELIABLE); };
    tick();
    ASSERT_EQ(copies(), 1);
    ServerDatagram d = srv.received(NET_C_RELIABLE)[0];
    EXPECT_EQ(d.bytes[13], NET_R_CHAT);
    EXPECT_EQ(d.text(14), "first");
    uint32_t first = d.u32(9);
    ticks((int)(0.45 / dt));
    EXPECT_EQ(copies(), 1);
    ticks((int)(0.1 / dt));
    EXPECT_EQ(copies(), 2);
    ticks((int)(2.0 / dt));
    EXPECT_GE(copies(), 5);
    for (const ServerDatagram& m : srv.received(NET_C_RELIABLE)) EXPECT_EQ(m.u32(9), first);

    srv.send_ack(first + 5);  // not the first one's: nothing changes
    tick();
    EXPECT_EQ(srv.received(NET_C_RELIABLE).back().u32(9), first);
    srv.send_ack(first);
    int before = copies();
    ticks(2);
    ASSERT_EQ(copies(), before + 1);
    EXPECT_EQ(srv.received(NET_C_RELIABLE).back().u32(9), first + 1);
    EXPECT_EQ(srv.received(NET_C_RELIABLE).back().text(14), "second");
}

// What the menus and the console send while racing: chat (cut to what the
// protocol carries), a changed rider description (held back while the Bike
// Setup screen is open), the restart request, and the goodbye of leaving.
TEST_F(NetReliable, ChatDescriptionRestartAndLeaving)
{
    net_request_restart();  // not racing yet: nothing goes
    join();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(srv.count(NET_C_RESTART_REQUEST), 0);

    net_queue_chat(std::string(600, 'c').c_str());
    ASSERT_TRUE(until([&] { return srv.client_reliables(NET_R_CHAT).size() == 1; }));
    EXPECT_EQ(srv.client_reliables(NET_R_CHAT)[0].payload.size(), (size_t)NET_CHAT_BYTES);

    int saved_menu = menu_screen;
    menu_screen = 7;
    net_info_changed = 1;
    ticks(130);
    EXPECT_TRUE(srv.client_reliables(NET_R_RIDER_INFO).empty());
    menu_screen = -1;
    ASSERT_TRUE(until([&] { return srv.client_reliables(NET_R_RIDER_INFO).size() == 1; }));
    menu_screen = saved_menu;
    char own[NET_RIDER_UPDATE_BYTES];
    net_format_rider_info(own, (int)sizeof own);
    NetBytes text = srv.client_reliables(NET_R_RIDER_INFO)[0].payload;
    EXPECT_EQ(std::string(text.begin(), text.end()), own);
    EXPECT_EQ(net_info_changed, 0);

    net_request_restart();
    srv.poll();
    ASSERT_EQ(srv.count(NET_C_RESTART_REQUEST), 1);
    ServerDatagram r = srv.received(NET_C_RESTART_REQUEST)[0];
    EXPECT_EQ(r.bytes.size(), 13u);
    EXPECT_EQ(r.u32(5), CONNECTION);
    EXPECT_EQ(r.u32(9), 1u);
    EXPECT_TRUE(said("Requesting restart"));

    srv.clear_log();
    net_leave_server();
    srv.poll();
    EXPECT_EQ(srv.goodbyes(), 1);
    EXPECT_EQ(net_socket, -1);
    EXPECT_EQ(net_server_address, nullptr);
    EXPECT_TRUE(said("Disconnecting"));
}

// The first tick sync sets the race tick, later ones only the server tick;
// the echo gives the own ping.
TEST_F(NetClock, TickSync)
{
    join();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(race_state.tick, 5000);
    EXPECT_EQ(net_latest_server_tick, 5000);
    struct Step {
        uint32_t server;
        bool states;  // a states packet carries the clock as well
        int latest;
    };
    const Step steps[] = {{6000, false, 6000}, {5500, false, 6000}, {7000, true, 7000}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.server);
        race_state.tick = 5010;
        srv.set_tick(s.server);
        if (s.states)
            srv.send_states({}, 4990);
        else
            srv.send_tick_sync(4990);
        tick();
        EXPECT_EQ(race_state.tick, 5010);
        EXPECT_EQ(net_latest_server_tick, s.latest);
        EXPECT_GE(net_server_tick, s.latest);
        EXPECT_LE(net_server_tick, s.latest + 2);
        EXPECT_EQ(net_ping[own()], 20);
    }
}

TEST_F(NetClock, OnlineStretch)
{
    struct Case {
        int server, local, drop;
        double factor;
    };
    const Case cases[] = {
        {1256, 1000, 2000, 4.0},    // far behind before the drop
        {1256, 1000, 500, 1.125},   // far behind after it
        {1001, 1000, 2000, 1.0},    // in step
        {1033, 1000, 2000, 1.75},   // a quarter second behind
        {873, 1000, 500, 0.5},      // a second ahead
        {937, 1000, 500, 0.75},     // half a second ahead
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        EXPECT_NEAR(frame_online_stretch(0.01, c.server, c.local, c.drop), 0.01 * c.factor, 1e-9);
    }
}

// A restart: the client asks for the new race and joins it.
TEST_F(NetRestart, JoinsTheNewRace)
{
    join();
    ASSERT_FALSE(HasFatalFailure());
    srv.clear_log();
    srv.send_restart(srv.config.race_id - 1);  // not a new race
    tick();
    EXPECT_EQ(net_state, NET_RACING);
    srv.send_restart(8);
    ASSERT_TRUE(until([] { return net_state == NET_RESTARTING; }, 5));
    ASSERT_TRUE(until([] { return net_state == NET_RACING; }));
    ServerDatagram r = srv.received(NET_C_RESTART)[0];
    EXPECT_EQ(r.bytes.size(), 13u);
    EXPECT_EQ(r.u32(9), 8u);
    EXPECT_EQ(srv.received(NET_C_TRACK_ACK).back().u32(9), 8u);
    EXPECT_EQ(srv.received(NET_C_READY).back().u32(9), 8u);
    EXPECT_EQ(net_race_id, 8u);
    EXPECT_TRUE(said("Sending restart"));
}

// What makes the client leave (goodbye, then offline on the server's answer)
// or go offline at once.
TEST_F(NetRestart, ServerFaultsMakeTheClientLeave)
{
    struct Case {
        const char* name;
        uint32_t protocol;
        const char* track;
        bool real_digest;
        bool disconnect_after_hello;
        const char* message;
    };
    const Case cases[] = {
        {"old server", 3, "rabbithill", true, false, "Server version does not match client version"},
        {"unknown track", 4, "nosuchtrack", true, false, "Can't find track 'nosuchtrack'"},
        {"modified track", 4, "rabbithill", false, false,
         "Client track modified - does not match server's track (rabbithill)"},
        {"disconnected", 4, "rabbithill", true, true, "Disconnected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reconnect();
        srv.clear_log();
        message_log_clear();
        srv.config.protocol = c.protocol;
        srv.config.track = c.track;
        if (c.real_digest)
            use_real_digest();
        else
            memset(srv.config.digest, 0, 20);
        bool leaving = false;
        ASSERT_TRUE(until([&] {
            leaving |= net_state == NET_LEAVING;
            if (c.disconnect_after_hello && net_state == NET_HELLO) srv.send_disconnected();
            return net_socket == -1;
        }));
        EXPECT_TRUE(said(c.message));
        EXPECT_EQ(leaving, !c.disconnect_after_hello);
        EXPECT_EQ(srv.goodbyes() > 0, !c.disconnect_after_hello);
    }
}

TEST_F(NetRestart, IgnoresOtherSenders)
{
    srv.config.answer_join = false;
    tick();
    ASSERT_TRUE(srv.has_client());
    srv.send_raw_from_other(TestRaceServer::pack_hello(2, CONNECTION, 4));
    srv.send_raw_from_other(NetBytes{NET_S_DISCONNECTED});
    tick();
    EXPECT_EQ(net_state, NET_CONTACTING);
    EXPECT_NE(net_socket, -1);
    EXPECT_FALSE(said("Disconnected"));
    srv.send_hello();
    tick();
    EXPECT_EQ(net_state, NET_HELLO);
    EXPECT_EQ(net_connection_id, CONNECTION);
}

// Numbers from the server are unsigned: 0x80000000 is no slot, count or entry.
TEST_F(NetFaults, UnsignedSlotsAndCounts)
{
    srv.config.answer_join = false;
    use_real_digest();
    tick();
    for (uint32_t slot : {0x80000000u, 40u}) {
        srv.send_raw(TestRaceServer::pack_hello(slot, CONNECTION, 4));
        tick();
        EXPECT_EQ(net_client_slot, RACE_SLOTS) << slot;
    }
    srv.send_hello();
    tick();
    ASSERT_EQ(net_state, NET_HELLO);
    srv.send_race_info();
    tick();
    ASSERT_EQ(net_state, NET_TRACK_KNOWN);
    srv.send_rider_info(0x80000000u, "kx125\n66\nHuge");
    tick();
    EXPECT_EQ(net_last_info_slot, RACE_SLOTS);
    EXPECT_EQ(net_state, NET_TRACK_KNOWN);
    srv.send_rider_info(1, "kx125\n11\nOne");
    tick();
    ASSERT_EQ(net_state, NET_RIDERS);
    EXPECT_EQ(net_last_info_slot, 1);
    srv.send_your_slot();
    tick();
    ASSERT_EQ(net_state, NET_STARTED);
    srv.send_tick_sync();
    tick();
    ASSERT_EQ(net_state, NET_RACING);

    // A record count of 0x80000000 with one record.
    Bike* b = bike(1);
    ASSERT_NE(b, nullptr);
    srv.send_raw(TestRaceServer::pack_states_count(srv.config.race_id, 5000, 0, 0x80000000u,
                                                   {record(1, 0, 5100, frame_moved(b, 1))}));
    tick();
    EXPECT_EQ(net_last_state_tick[1], 5100);

    // Gate records: a huge slot, a negative entry, entries far past the
    // rider's progress, a huge count; only the fitting one moves the rider.
    const uint32_t far = (uint32_t)race_lap_end_entry(4);
    NetBytes gates = TestRaceServer::gates_payload(
        srv.config.race_id,
        {{0x80000000u, 0, 1100}, {1, 0xffffffffu, 1100}, {1, far, 1100}, {1, 0x7fffffffu, 1100}, {1, 0, 1200}});
    gates[4] = gates[5] = gates[6] = 0;
    gates[7] = 0x80;
    srv.send_reliable_next(NET_R_GATES, gates);
    tick();
    EXPECT_EQ(bike_get_gates_passed(b), 1);
    EXPECT_EQ(bike_get_gate_tick(b, 0), 1200);
    EXPECT_LE(b->gate_ticks.count, 1);
}

// A start position above 40 is no position: the client only warms up.
TEST_F(NetFaults, RaceSlotAbove40)
{
    for (uint32_t v : {41u, 0x80000000u, 0xffffffffu}) {
        SCOPED_TRACE(v);
        srv.config.race_slot = v;
        join();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(net_race_slot, RACE_SLOTS);
        srv.clear_log();
        for (int t = 5001; t <= 5008; t++) {
            race_state.tick = t;
            tick();
        }
        EXPECT_TRUE(srv.states().empty());
    }
}

// The out-of-order store keeps at most a window of messages ahead, each once,
// and delivers them all once the gap closes.
TEST_F(NetFaults, InQueueWindow)
{
    srv.config.answer_join = false;
    tick();
    auto chat = [](uint32_t n) {
        std::string t = "<" + std::to_string(n) + ">";
        return NetBytes(t.begin(), t.end());
    };
    for (uint32_t seq = 1; seq <= 300; seq++) {
        srv.send_reliable(seq, NET_R_CHAT, chat(seq));
        if (seq % 50 == 0) tick();
    }
    srv.send_reliable(3, NET_R_CHAT, chat(3));
    srv.send_reliable(0x80000000u, NET_R_CHAT, chat(0x80000000u));
    tick();
    int stored = net_in_queue_count();
    // A message dropped from the store is not acknowledged: it comes again.
    std::vector<uint32_t> acked = srv.acks();
    EXPECT_EQ(std::count(acked.begin(), acked.end(), 300u), 0);
    EXPECT_EQ(std::count(acked.begin(), acked.end(), 3u), 2);
    EXPECT_LE(stored, NET_IN_WINDOW);
    EXPECT_GE(stored, NET_IN_WINDOW - 1);
    srv.send_reliable(0, NET_R_CHAT, chat(0));
    tick();
    EXPECT_EQ(net_in_queue_count(), 0);
    EXPECT_EQ(net_in_seq, (uint32_t)stored + 1);
    EXPECT_EQ(said_count("<3>"), 1);
    EXPECT_EQ(said_count("<0>"), 1);
    EXPECT_EQ(said_count("<300>"), 0);
    EXPECT_EQ(said_count("<2147483648>"), 0);
}

// Server ticks from 2^30 up would soon overflow the race tick: not taken.
TEST_F(NetFaults, HugeServerTicks)
{
    use_real_digest();
    srv.config.answer_join = true;
    for (uint32_t huge : {1u << 30, 0xffffffffu}) {
        SCOPED_TRACE(huge);
        reconnect();
        srv.set_tick(huge);
        ASSERT_TRUE(until([] { return net_state == NET_STARTED; }));
        ticks(3);
        EXPECT_LT(race_state.tick, 1 << 30);
        EXPECT_LT(net_latest_server_tick, 1 << 30);
        EXPECT_LT(net_server_tick, 1 << 30);
        EXPECT_GE(race_state.tick, 0);
        srv.set_tick(6000);
        srv.send_tick_sync();
        tick();
        EXPECT_EQ(net_state, NET_RACING);
        EXPECT_EQ(race_state.tick, 6000);
    }
}

// Texture names in a description reach the bike only as "@" names without
// "/" or "..".
TEST_F(NetFaults, TextureNames)
{
    srv.config.riders = {{1, "kx125|/etc/passwd|../../x.png|@wheel-ok.png|@a/b.png\n5\nBad"}};
    join();
    ASSERT_FALSE(HasFatalFailure());
    const NetRiderInfo& n = net_rider_info[1];
    for (const char* t : {n.body, n.bike_texture, n.wheel_texture, n.helmet}) {
        if (!t) continue;
        EXPECT_EQ(t[0], '@') << t;
        EXPECT_EQ(strchr(t, '/'), nullptr) << t;
        EXPECT_EQ(strstr(t, ".."), nullptr) << t;
    }
    ASSERT_NE(bike(1), nullptr);
    const BikeDef& d = bike(1)->def;
    for (const char* t : {d.body_texture_name, d.bike_texture_name, d.wheel_texture_name, d.head_texture_name}) {
        if (!t) continue;
        EXPECT_EQ(strchr(t, '/'), nullptr) << t;
        EXPECT_EQ(strstr(t, ".."), nullptr) << t;
    }
    ASSERT_NE(n.wheel_texture, nullptr);
    EXPECT_STREQ(n.wheel_texture, "@wheel-ok.png");
    EXPECT_STREQ(bike(1)->number, "5");
}

// A packet shorter than its fixed fields is ignored, even when the receive
// buffer still holds a whole one from before (here from another sender).
TEST_F(NetFaults, ShortPackets)
{
    srv.config.answer_join = false;
    use_real_digest();
    tick();
    const TestRaceServer::Config& c = srv.config;
    struct Step {
        NetBytes packet;
        size_t fixed;  // bytes of fixed fields
        int state;     // before, and kept by the short packet
        int next;      // after the whole packet
    };
    const Step steps[] = {
        {TestRaceServer::pack_hello(c.client_slot, CONNECTION, 4), 13, NET_CONTACTING, NET_HELLO},
        {srv.race_info_packet(), 37, NET_HELLO, NET_TRACK_KNOWN},
        {TestRaceServer::pack_rider_info(c.race_id, 1, "kx125\n11\nOne"), 9, NET_TRACK_KNOWN, NET_RIDERS},
        {TestRaceServer::pack_your_slot(c.race_id, 3, "yz125\n7\nMe"), 9, NET_RIDERS, NET_STARTED},
        {TestRaceServer::pack_tick_sync(c.race_id, 5000, 0), 13, NET_STARTED, NET_RACING},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.packet[0]);
        ASSERT_EQ(net_state, s.state);
        srv.send_raw_from_other(s.packet);
        srv.send_raw(cut(s.packet, s.fixed - 1));
        tick();
        EXPECT_EQ(net_state, s.state);
        EXPECT_FALSE(said("Can't find track"));
        EXPECT_FALSE(said("version"));
        srv.send_raw(s.packet);
        tick();
        ASSERT_EQ(net_state, s.next);
    }
    EXPECT_EQ(race_state.tick, 5000);

    // A states packet without its count, a reliable message without its
    // subtype, a restart without its id.
    Bike* b = bike(1);
    ASSERT_NE(b, nullptr);
    NetBytes states = TestRaceServer::pack_states(c.race_id, 5000, 0, {record(1, 0, 5200, frame_moved(b, 1))});
    srv.send_raw_from_other(states);
    srv.send_raw(cut(states, 16));
    NetBytes chat = TestRaceServer::pack_reliable(0, NET_R_CHAT, NetBytes{'h', 'i'});
    srv.send_raw_from_other(chat);
    srv.send_raw(cut(chat, 5));
    srv.send_raw_from_other(TestRaceServer::pack_u32(NET_S_RESTART, 9));
    srv.send_raw(cut(TestRaceServer::pack_u32(NET_S_RESTART, 9), 4));
    tick();
    EXPECT_NE(net_last_state_tick[1], 5200);
    EXPECT_TRUE(srv.acks().empty());
    EXPECT_EQ(net_in_seq, 0u);
    EXPECT_EQ(net_state, NET_RACING);
}

// Leaving with the server gone: a few goodbyes, then offline.
TEST_F(NetFaults, GoodbyesGiveUp)
{
    srv.config.answer_join = false;
    srv.config.answer_goodbye = false;
    tick();
    net_state = NET_LEAVING;
    ASSERT_TRUE(until([] { return net_socket == -1; }, (int)(20 / dt)));
    srv.poll();
    EXPECT_EQ(srv.goodbyes(), 5);
}
