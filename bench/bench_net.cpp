// The multiplayer client's receiving end at race size: the states of 39
// other riders, a packet of 21 records and one of 18 each round (as a server
// splits them under the 1023 bytes the client reads), sent over loopback to
// the client's socket and taken by net_poll, which checks each packet, poses
// each remote bike from its frame and stores the frame in the rider's
// history.  The same datagrams taken with bare recvfrom and copied out with
// memcpy are the floor.  Printed at the end: rider states a second both ways,
// their ratio, and the client's time for one round of a forty-rider race (we
// aim at under 0.2 ms).
//
// The sends are made outside the timed part, a batch of rounds at a time
// (the socket's buffer holds them all), so only the receiving is measured.
// No window is needed: the bikes stand on a flat in-memory field and load
// only their collision shapes, from SK_HOME or the "game" folder beside this
// program.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "base/files/fs.h"
#include "bench/bench_files.h"
#include "bench/bench_flat_field.h"
#include "bench/bench_ratio.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "racing/bike/bike.h"
#include "racing/demo/bikestate.h"
#include "racing/race/race.h"
#include "track/terrain/terrain.h"

namespace {

const int REMOTE = 39;
const int FIRST_PACKET = 21;
const int ROUNDS_PER_BATCH = 16;
const uint32_t RACE_ID = 7;

int server_fd = -1;
sockaddr_in client_addr{};
// The round's two datagrams, their ticks patched in before each send.
std::vector<unsigned char> packets[2];
uint32_t tick = 1000;

void put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}

void build_packets()
{
    for (int k = 0; k < 2; k++) {
        int first = k == 0 ? 1 : 1 + FIRST_PACKET, count = k == 0 ? FIRST_PACKET : REMOTE - FIRST_PACKET;
        std::vector<unsigned char>& p = packets[k];
        p.assign(17 + (size_t)count * NET_STATE_RECORD_BYTES, 0);
        p[0] = NET_S_STATES;
        put32(&p[1], RACE_ID);
        put32(&p[13], (uint32_t)count);
        for (int i = 0; i < count; i++) {
            unsigned char* r = &p[17 + (size_t)i * NET_STATE_RECORD_BYTES];
            put32(r, (uint32_t)(first + i) | 3u << 6);
            bikestate_encode(rider_slots[first + i].bike, r + 8);
        }
    }
}

// Sends a batch of rounds, each four ticks on from the last.
void send_batch()
{
    for (int round = 0; round < ROUNDS_PER_BATCH; round++) {
        tick += 4;
        for (std::vector<unsigned char>& p : packets) {
            put32(&p[5], tick);
            put32(&p[9], tick - 8);
            size_t count = (p.size() - 17) / NET_STATE_RECORD_BYTES;
            for (size_t i = 0; i < count; i++) put32(&p[17 + i * NET_STATE_RECORD_BYTES + 4], tick);
            if (sendto(server_fd, p.data(), p.size(), 0, (const sockaddr*)&client_addr, sizeof client_addr) !=
                (ssize_t)p.size()) {
                fprintf(stderr, "send failed\n");
                exit(1);
            }
        }
    }
}

using Clock = std::chrono::steady_clock;

void BM_net_poll_39_riders(benchmark::State& state)
{
    for (auto _ : state) {
        send_batch();
        auto t0 = Clock::now();
        net_poll();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    if (net_last_state_tick[REMOTE] != (int)tick) state.SkipWithError("the states were not all taken");
    state.SetItemsProcessed(state.iterations() * ROUNDS_PER_BATCH * REMOTE);
}
BENCHMARK(BM_net_poll_39_riders)->UseManualTime();

// The floor: every waiting datagram taken and each record's frame copied to
// a history of its own.
unsigned char floor_history[RACE_SLOTS][BIKESTATE_FRAME_BYTES];

void BM_recvfrom_memcpy(benchmark::State& state)
{
    unsigned char buf[NET_RECEIVE_BYTES + 1];
    for (auto _ : state) {
        send_batch();
        auto t0 = Clock::now();
        for (;;) {
            sockaddr_in from;
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(net_socket, buf, NET_RECEIVE_BYTES, 0, (sockaddr*)&from, &len);
            if (n < 0) break;
            for (ssize_t at = 17; at + NET_STATE_RECORD_BYTES <= n; at += NET_STATE_RECORD_BYTES)
                memcpy(floor_history[buf[at] & 63], buf + at + 8, BIKESTATE_FRAME_BYTES);
            benchmark::ClobberMemory();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.SetItemsProcessed(state.iterations() * ROUNDS_PER_BATCH * REMOTE);
}
BENCHMARK(BM_recvfrom_memcpy)->UseManualTime();

// The client's socket and a server socket on loopback that it talks to.
bool open_sockets()
{
    server_fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (server_fd < 0 || bind(server_fd, (sockaddr*)&a, sizeof a) != 0 ||
        getsockname(server_fd, (sockaddr*)&a, &len) != 0)
        return false;
    int big = 1 << 20;
    char text[32];
    snprintf(text, sizeof text, "127.0.0.1:%d", ntohs(a.sin_port));
    net_socket = net_socket_open();
    if (net_socket < 0 || !net_resolve(&net_server, text, NET_DEFAULT_PORT)) return false;
    setsockopt(net_socket, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    // The client speaks first, as it does when it joins: the server learns
    // its address from that.
    unsigned char hello[13] = {NET_C_CONNECT};
    if (net_send(net_socket, hello, 13, &net_server) != 13) return false;
    unsigned char buf[64];
    len = sizeof client_addr;
    for (int tries = 0; tries < 1000; tries++) {
        if (recvfrom(server_fd, buf, sizeof buf, 0, (sockaddr*)&client_addr, &len) == 13) return true;
        usleep(1000);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchFlatField field;

    // The own bike in slot 0, the other riders' in 1..39, eight rows of five.
    race_state.tick = 1000;
    for (int i = 0; i < RACE_SLOTS; i++) {
        Bike* b = BenchFlatField::grid_bike(i);
        if (i > 0) bike_disable(b);
        rider_slots[i] = RiderSlot{b, i == 0 ? SLOT_LOCAL : SLOT_REMOTE};
    }
    build_packets();

    if (!open_sockets()) {
        fprintf(stderr, "no loopback sockets\n");
        return 1;
    }
    // Racing in slot 0 of race 7.
    net_state = NET_RACING;
    net_client_slot = 0;
    net_connection_id = 0x5eed1234u;
    net_race_id = RACE_ID;
    net_race_slot = 0;
    net_latest_server_tick = net_server_tick = (int)tick;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Manual timing names the runs ".../manual_time".
    const char* poll_name = "BM_net_poll_39_riders/manual_time";
    const char* bare_name = "BM_recvfrom_memcpy/manual_time";
    double poll = reporter.seconds.count(poll_name) ? reporter.seconds[poll_name] : -1;
    double bare = reporter.seconds.count(bare_name) ? reporter.seconds[bare_name] : -1;
    const double states_per_batch = (double)ROUNDS_PER_BATCH * REMOTE;
    if (poll > 0) printf("%-34s %.0f rider states/s\n", "net_poll:", states_per_batch / poll);
    if (bare > 0) printf("%-34s %.0f rider states/s\n", "recvfrom + memcpy:", states_per_batch / bare);
    reporter.print("net_poll over the bare receive:", poll_name, bare_name, "none: the receive is the floor");
    if (poll > 0)
        printf("%-34s %.1f us  (aim under 200 us)\n", "one 40-rider round (2 packets):", poll / ROUNDS_PER_BATCH * 1e6);

    net_reset();
    close(server_fd);
    return 0;
}
