// Feeds arbitrary datagrams to the multiplayer client as if they came from
// its server.  The first byte picks where the connection stands (contacting,
// hello, track known, rider descriptions, started, racing, restarting or
// leaving; warming up or in the race; which slots hold bikes); the rest is a
// run of datagrams, each with a one- or two-byte length (a first byte with
// its top bit set takes the next byte as the low eight bits), cut to the
// 1023 bytes the client reads.  After every datagram the reliable store stays
// within its window, the slots within 0..40, the race tick non-negative and
// every bike's bodies finite.
//
// There is no socket: the client's answers fail to go and it says so.  A
// "your slot" packet starts the race on a track that the empty scratch data
// folder does not have, so the start fails and the client leaves.
#include <ode/ode.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files/fs.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "fuzz/fuzz_race.h"
#include "racing/bike/bike.h"
#include "racing/demo/bikestate.h"
#include "racing/race/race.h"

namespace {

const int CLIENT_SLOT = 2;
const uint32_t CONNECTION_ID = 0x5eed1234u;
const uint32_t RACE_ID = 7;
const int states[8] = {NET_CONTACTING, NET_HELLO, NET_TRACK_KNOWN, NET_RIDERS,
                       NET_STARTED,    NET_RACING, NET_RESTARTING, NET_LEAVING};

std::string scratch_dir;

void remove_scratch() { rmdir(scratch_dir.c_str()); }

void setup_once()
{
    static bool done = false;
    if (done) return;
    done = true;
    scratch_dir = fuzz_race_home("fuzz_net");
    atexit(remove_scratch);

    dInitODE2(0);
    physics_world = dWorldCreate();
    dWorldSetGravity(physics_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    bike_loaders = bike_loaders_none;
}

void put_bike(int slot, int kind)
{
    Bike* b = bike_create("crf250(2009)", slot, "1", nullptr, nullptr, nullptr, nullptr);
    race_settle_bike(b, 5.0f * (float)slot, 0, 0);
    if (kind == SLOT_REMOTE) bike_disable(b);
    rider_slots[slot] = RiderSlot{b, kind};
}

void clear_bikes()
{
    for (RiderSlot& s : rider_slots) {
        if (s.bike) bike_destroy(s.bike);
        s = RiderSlot{nullptr, SLOT_REMOTE};
    }
}

// Bits 0..2 the state; bit 3 warming up; bit 4 the own bike; bit 5 remote
// bikes in slots 1 and 3; bit 6 one in the last slot and a robot in slot 5;
// bit 7 a reliable message already expected and one stored ahead.
void start_state(uint8_t pick)
{
    net_reset();
    clear_bikes();
    net_history_clear_all();
    race_state = RaceState{};
    message_log_clear();

    int state = states[pick & 7];
    net_state = state;
    if (state != NET_CONTACTING) {
        net_client_slot = CLIENT_SLOT;
        net_connection_id = CONNECTION_ID;
    }
    if (state >= NET_TRACK_KNOWN) {
        net_race_id = RACE_ID;
        net_track_name = track_list[0].folder;
        net_race_laps = 2;
        net_race_gate_drop_tick = 200;
        net_roster.code[CLIENT_SLOT] = ROSTER_PLAYER;
    }
    if (state == NET_RIDERS) net_last_info_slot = 1;
    if (state == NET_STARTED || state == NET_RACING || state == NET_RESTARTING) {
        net_race_slot = (pick & 8) ? RACE_SLOTS : 0;
        race_state.tick = 300;
        if (state != NET_STARTED) net_latest_server_tick = net_server_tick = 300;
    }
    if (pick & 16) put_bike(CLIENT_SLOT, SLOT_LOCAL);
    if (pick & 32) {
        put_bike(1, SLOT_REMOTE);
        put_bike(3, SLOT_REMOTE);
    }
    if (pick & 64) {
        put_bike(RACE_SLOTS - 1, SLOT_REMOTE);
        put_bike(5, SLOT_ROBOT);
    }
    if (pick & 128) {
        net_in_seq = 5;
        ReliableMessage* m = (ReliableMessage*)calloc(1, sizeof(ReliableMessage));
        if (!m) abort();
        m->seq = 7;
        const unsigned char chat[] = {17, 7, 0, 0, 0, 19, 'h', 'i'};
        memcpy(m->bytes, chat, sizeof chat);
        m->length = (int)sizeof chat;
        net_in_queue = m;
    }
}

void check()
{
    if (net_in_queue_count() > NET_IN_WINDOW) abort();
    if (net_client_slot < 0 || net_client_slot > RACE_SLOTS) abort();
    if (net_race_slot < 0 || net_race_slot > RACE_SLOTS) abort();
    if (net_last_info_slot < 0 || net_last_info_slot > RACE_SLOTS) abort();
    if (race_state.tick < 0) abort();
    fuzz_check_bike_bodies();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 16)) return 0;
    setup_once();
    start_state(data[0]);
    check();
    size_t at = 1;
    unsigned char buf[NET_RECEIVE_BYTES + 1];
    while (at < size) {
        size_t n = data[at++];
        if (n & 0x80) {
            n = (n & 0x7f) << 8;
            if (at < size) n |= data[at++];
        }
        if (n > NET_RECEIVE_BYTES) n = NET_RECEIVE_BYTES;
        if (n > size - at) n = size - at;
        memcpy(buf, data + at, n);
        buf[n] = 0;
        at += n;
        net_handle_datagram(buf, (int)n);
        check();
    }
    net_reset();
    clear_bikes();
    return 0;
}
