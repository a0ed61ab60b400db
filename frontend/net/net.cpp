// The multiplayer client: the connection's states, the packets both ways, the
// reliable channel and the received states of the other riders.
#include "frontend/net/net.h"
#include "base/util/console.h"
#include "base/util/rmd160.h"
#include "base/util/util.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "racing/demo/bikestate.h"
#include "racing/demo/demo.h"
#include "racing/race/race_progress.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs the client side of a multiplayer session as a state machine: net_update opens the socket,
// drains what has arrived through net_poll and net_handle_datagram, then sends the packet that
// belongs to net_state. Outside racing that packet repeats once a second until an answer moves the
// state on, so a lost datagram costs only time. The answers lead from contact through hello, race
// info and rider descriptions to racing, and a restart leads back to race info. Chat, gate
// crossings and changed descriptions go through a numbered queue that is resent until
// acknowledged. The functions share the globals below, and a handler may call net_reset, so
// net_socket has to be looked at again after polling.
NetRiderInfo net_rider_info[RACE_SLOTS];
const char* net_server_address = nullptr;
char net_password[128];
int net_socket = -1;
NetAddress net_server;
int net_state = NET_CONTACTING;
double net_send_time = 0;
// RACE_SLOTS stands for no slot yet; slot_known tests for it before the value is used as an index.
int net_client_slot = RACE_SLOTS;
uint32_t net_connection_id = 0;
uint32_t net_race_id = 0;
// The start position in the race. RACE_SLOTS means warming up: own states and crossings are not
// sent, and received states are not decoded into the bikes.
int net_race_slot = RACE_SLOTS;
int net_race_time_limit = 0;
int net_race_laps = 0;
int net_race_gate_drop_tick = 0;
TrackDigest net_track_digest;
const char* net_track_name = nullptr;
RaceRoster net_roster;
// The highest slot described so far, RACE_SLOTS for none. It is also the value the bike
// acknowledgment reports.
int net_last_info_slot = RACE_SLOTS;
// The running estimate of the server's tick: net_update counts it up, and a newer tick from the
// server replaces it.
int net_server_tick = 0;
// The highest tick really received; 0 means none in this race yet.
int net_latest_server_tick = 0;
int net_last_gates = 0;
uint32_t net_nonce = 0;
int net_info_changed = 0;
int net_no_arcade = 0;
// Ping in race ticks, not milliseconds. The own entry is measured from echoes, the others come
// with the state records.
int net_ping[RACE_SLOTS];
int net_last_state_tick[RACE_SLOTS];
// In order of seq. Only the first message is ever sent, and the next one waits until that one is
// acknowledged.
ReliableMessage* net_out_queue = nullptr;
uint32_t net_out_seq = 0;
// Messages that arrived ahead of their turn, sorted by seq without duplicates.
ReliableMessage* net_in_queue = nullptr;
// The seq of the next message to be handled.
uint32_t net_in_seq = 0;

namespace {

// Server ticks and race values at or above this are refused: a tick near 2^31
// would turn the race tick negative.
const uint32_t VALUE_LIMIT = 1u << 30;
// Goodbyes sent to a server that never answers before the client gives up.
const int GOODBYE_TRIES = 5;
int goodbyes_sent = 0;

// The descriptions' texts live here, one fixed set per slot, so a server
// sending ever new texts cannot make the game hold ever more of them.
enum { BIKE_NAME_BYTES = 64, RIDER_NAME_BYTES = 64, TEXTURE_NAME_BYTES = 256 };
struct RiderTexts {
    char bike[BIKE_NAME_BYTES];
    char name[RIDER_NAME_BYTES];
    char body[TEXTURE_NAME_BYTES];
    char helmet[TEXTURE_NAME_BYTES];
    char bike_texture[TEXTURE_NAME_BYTES];
    char wheel_texture[TEXTURE_NAME_BYTES];
};
RiderTexts rider_texts[RACE_SLOTS];

// Writes the low byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
// get32 is the inverse.
void put32(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

uint32_t get32(const unsigned char* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// A packet's type, the own slot and the connection id.
int packet_head(unsigned char* p, int type)
{
    p[0] = (unsigned char)type;
    put32(p + 1, (uint32_t)net_client_slot);
    put32(p + 5, net_connection_id);
    return 9;
}

// Sends to the server; a failure with a name says so.
int send_packet(const unsigned char* bytes, int length)
{
    int n = net_send(net_socket, bytes, length, &net_server);
    if (n < 0 && net_error_name) console_printf("sendto error (%.100s)\n", net_error_name);
    return n;
}

// The 13-byte packets: head and one value.
void send_short(int type, uint32_t value)
{
    unsigned char p[13];
    packet_head(p, type);
    put32(p + 9, value);
    send_packet(p, 13);
}

// Builds its head by hand because slot and connection id are not known before the hello. Bytes 1
// to 4 only say whether a password is set, and bytes 5 to 8 stay zero.
void send_connect()
{
    unsigned char p[13] = {};
    p[0] = NET_C_CONNECT;
    put32(p + 1, net_password[0] ? 1 : 0);
    put32(p + 9, NET_CLIENT_PROTOCOL);
    send_packet(p, 13);
}

void send_goodbye()
{
    unsigned char p[9];
    send_packet(p, packet_head(p, NET_C_GOODBYE));
}

// The password proves itself without leaving the game: its digest together
// with the connection id, four bytes of it.
uint32_t password_proof()
{
    if (!net_password[0]) return 0;
    Rmd160Ctx c;
    rmd160_init(&c);
    rmd160_update(&c, net_password, (long)strlen(net_password));
    unsigned char id[4];
    // With the connection id mixed in, the same password gives another proof on another
    // connection.
    put32(id, net_connection_id);
    rmd160_update(&c, id, 4);
    rmd160_final(&c);
    // The first digest byte becomes the highest one here, the reverse of get32's order.
    uint32_t proof = (uint32_t)c.digest[3] | (uint32_t)c.digest[2] << 8 | (uint32_t)c.digest[1] << 16 |
                     (uint32_t)c.digest[0] << 24;
    memset(&c, 0, sizeof c);
    return proof;
}

// Leaves the head null, so the queue can be used again at once.
void free_queue(ReliableMessage** q)
{
    while (*q) {
        ReliableMessage* m = *q;
        *q = m->next;
        free(m);
    }
}

// The next update sends the state's packet, also in the game's first second.
void send_at_once() { net_send_time = game_clock - 1.0; }

// Prints the message and says goodbye at once (and every second after).
void leave_on_error(const char* message)
{
    console_print(message);
    net_state = NET_LEAVING;
    send_at_once();
}

void print_race_length()
{
    if (net_race_time_limit < 1) {
        console_printf("%d laps\n", net_race_laps);
        return;
    }
    // Ticks to minutes, rounded to the nearest: 76800 ticks of 1/128 second are 600 seconds, so 10
    // minutes.
    int minutes = (int)(net_race_time_limit * dt / 60 + 0.5);
    if (net_race_laps < 1) console_printf("%d minutes\n", minutes);
    else console_printf("%d minutes + %d laps\n", minutes, net_race_laps);
}

// The two are cleared together because the pointers in net_rider_info point into rider_texts.
void clear_rider_info(int slot)
{
    net_rider_info[slot] = NetRiderInfo{};
    memset(&rider_texts[slot], 0, sizeof rider_texts[slot]);
}

// Copies field [from, to) into buf and returns it; empty or too long gives
// null (too long would name some other file).
const char* take_field(const char* from, const char* to, char* buf, int size)
{
    long n = to - from;
    // Equal to size is already too long, since the closing zero needs a byte: a 64-byte buffer
    // takes 63 characters.
    if (n <= 0 || n >= size) return nullptr;
    memcpy(buf, from, (size_t)n);
    buf[n] = 0;
    return buf;
}

// A texture name from the server: only a name of the game data, else the
// bike's own.
const char* take_texture(const char* from, const char* to, char* buf, int size)
{
    return safe_texture(take_field(from, to, buf, size));
}

// The server tick of a tick sync or states packet, and the step into the race.
void take_server_tick(uint32_t tick)
{
    if (tick < VALUE_LIMIT) {
        // The first tick of a race sets the local race clock; later ones leave it alone.
        // handle_race_info zeroes net_latest_server_tick so that this happens again for the next
        // race.
        if (net_latest_server_tick == 0) race_state.tick = (int)tick;
        // Compared with the last received tick, not with the estimate, so a late packet is ignored
        // but a fast estimate is pulled back: with 1000 received and the estimate at 1010, a
        // packet with 1008 sets both to 1008.
        if ((int)tick > net_latest_server_tick) net_latest_server_tick = net_server_tick = (int)tick;
    }
    // The step to racing is taken even when the tick itself was refused.
    if (net_state == NET_STARTED) {
        print_race_length();
        net_state = NET_RACING;
    }
}

void take_echo(uint32_t echo)
{
    // An echo of 0 carries nothing to measure. With the race tick at 500 an echo of 488 gives 12
    // ticks, about 94 ms. The callers have already checked that the own slot is known, which the
    // index needs.
    if (echo != 0 && echo < VALUE_LIMIT) net_ping[net_client_slot] = race_state.tick - (int)echo;
}

int slot_known() { return net_client_slot < RACE_SLOTS; }

// Accepts a race only after the hello or a restart. The packet holds id, time limit, laps, gate
// drop tick and track digest, then the track name from byte 37 up to the zero net_poll puts behind
// the data. Nothing of the old race is touched until all checks have passed.
void handle_race_info(const unsigned char* d, int n)
{
    if (n < 37 || !slot_known() || (net_state != NET_HELLO && net_state != NET_RESTARTING)) return;
    uint32_t id = get32(d + 1);
    // An equal id must pass: the restart packet has already stored the new race's id in
    // net_race_id.
    if (id < net_race_id) return;
    uint32_t limit = get32(d + 5), laps = get32(d + 9), drop = get32(d + 13);
    if (limit >= VALUE_LIMIT || laps >= VALUE_LIMIT || drop >= VALUE_LIMIT) return;
    const char* name = (const char*)d + 37;
    int index = track_list_index(name);
    if (index < 0) {
        char message[200];
        snprintf(message, sizeof message, "Can't find track '%.150s'\n", name);
        leave_on_error(message);
        return;
    }
    net_race_id = id;
    net_race_time_limit = (int)limit;
    net_race_laps = (int)laps;
    net_race_gate_drop_tick = (int)drop;
    memcpy(net_track_digest.bytes, d + 17, sizeof net_track_digest.bytes);
    // Takes the list's own string, because the name in the packet is gone once the receive buffer
    // is reused.
    net_track_name = track_list[index].folder;
    net_state = NET_TRACK_KNOWN;
    send_at_once();
    for (int i = 0; i < RACE_SLOTS; i++) clear_rider_info(i);
    net_roster = RaceRoster{};
    memset(net_last_state_tick, 0, sizeof net_last_state_tick);
    memset(net_ping, 0, sizeof net_ping);
    net_race_slot = RACE_SLOTS;
    net_last_info_slot = RACE_SLOTS;
    // Zero makes take_server_tick treat the next tick as the race's first.
    net_server_tick = net_latest_server_tick = 0;
    net_last_gates = 0;
    net_history_clear_all();
}

int describing() { return net_state == NET_TRACK_KNOWN || net_state == NET_RIDERS; }

// Takes one rider's description and has it acknowledged by the next update. A description for
// another race id is dropped.
void handle_rider_info(const unsigned char* d, int n)
{
    if (n < 9 || !slot_known() || !describing() || get32(d + 1) != net_race_id) return;
    uint32_t slot = get32(d + 5);
    if (slot >= RACE_SLOTS) return;
    // Slots must come in rising order. A repeated description falls out here, and the
    // once-a-second acknowledgment still tells the server how far the client is.
    if (net_last_info_slot != RACE_SLOTS && (int)slot <= net_last_info_slot) return;
    net_set_rider_info((int)slot, (const char*)d + 9);
    net_roster.code[slot] = ROSTER_NETWORK;
    net_last_info_slot = (int)slot;
    net_state = NET_RIDERS;
    send_at_once();
}

// Ends the descriptions and starts the race. It may come straight after the race info, since there
// may be no other rider to describe.
void handle_your_slot(const unsigned char* d, int n)
{
    if (n < 9 || !slot_known() || !describing() || get32(d + 1) != net_race_id) return;
    uint32_t slot = get32(d + 5);
    // The own slot has to be in the roster before race_start reads it.
    net_roster.code[net_client_slot] = ROSTER_PLAYER;
    net_set_rider_info(net_client_slot, (const char*)d + 9);
    // The start position indexes the grid: anything past it is warming up.
    net_race_slot = slot < RACE_SLOTS ? (int)slot : RACE_SLOTS;
    int started = race_start(&net_roster, 0, setting_record_demo.index, net_race_time_limit, net_race_laps, 0);
    // Set before the track is compared, so that leave_on_error can replace it with NET_LEAVING;
    // the other way round the client would stay in the race.
    net_state = NET_STARTED;
    send_at_once();
    if (!started || memcmp(track_digest.bytes, net_track_digest.bytes, sizeof track_digest.bytes) != 0) {
        char message[200];
        snprintf(message, sizeof message, "Client track modified - does not match server's track (%.100s)\n",
                 net_track_name ? net_track_name : "");
        leave_on_error(message);
    }
}

// Common gate for the tick sync and state packets. Comparing the race id drops packets still under
// way from an earlier race, whose ticks would upset the new one.
int racing_packet_ok(const unsigned char* d, int n, int fixed)
{
    return n >= fixed && slot_known() && (net_state == NET_STARTED || net_state == NET_RACING) &&
           get32(d + 1) == net_race_id;
}

void handle_tick_sync(const unsigned char* d, int n)
{
    if (!racing_packet_ok(d, n, 13)) return;
    // The echo is measured before take_server_tick, which may set race_state.tick and so change
    // what the echo is compared with.
    take_echo(get32(d + 9));
    take_server_tick(get32(d + 5));
}

// Reads a 17-byte head and then count fixed-size records, one for each rider. Each record is
// judged by itself, so one that is refused does not stop the rest.
void handle_states(const unsigned char* d, int n)
{
    if (!racing_packet_ok(d, n, 17)) return;
    uint32_t echo = get32(d + 9), count = get32(d + 13);
    for (uint32_t i = 0; i < count; i++) {
        long at = 17 + (long)NET_STATE_RECORD_BYTES * i;
        // count comes from the packet, so every record is checked against the real length. Records
        // before the short one stay applied, but the packet's server tick is not taken.
        if (at + NET_STATE_RECORD_BYTES > n) {
            console_print("State packet too small\n");
            return;
        }
        const unsigned char* r = d + at;
        uint32_t head = get32(r), tick = get32(r + 4);
        // The low 6 bits are the slot and the rest is the ping: 773 is 12 * 64 + 5, so slot 5 with
        // a ping of 12.
        int slot = (int)(head & 63);
        // The slot must hold a remote bike and the tick must be newer than its last one, because
        // datagrams can arrive twice or out of order.
        if (slot < RACE_SLOTS && tick < VALUE_LIMIT && rider_slots[slot].kind == SLOT_REMOTE &&
            rider_slots[slot].bike && (int)tick > net_last_state_tick[slot]) {
            // While warming up the bike is left alone, but ping, tick and history below are still
            // kept.
            if (net_race_slot != RACE_SLOTS)
                bikestate_decode(rider_slots[slot].bike, r + 8, 5, (int)tick - net_last_state_tick[slot]);
            net_ping[slot] = (int)(head >> 6);
            net_last_state_tick[slot] = (int)tick;
            net_history_push(&net_state_history[slot], (int)tick, r + 8);
        }
        take_echo(echo);
    }
    take_server_tick(get32(d + 5));
}

void handle_option(const char* text)
{
    if (strcmp(text, "no_arcade") != 0) return;
    // The flag stays set until net_reset; the loop below switches local bikes that already exist.
    net_no_arcade = 1;
    if (setting_arcade_physics.index) console_print("Arcade physics disabled\n");
    for (const RiderSlot& s : rider_slots)
        if (s.bike && s.kind == SLOT_LOCAL) bike_set_arcade_physics(s.bike, 0);
}

// One reliable message from the server in its turn (d[n] is a zero).
void handle_reliable(const unsigned char* d, int n)
{
    // Byte 5 is the subtype, after the packet type and the 4-byte seq; the content starts at byte
    // 6.
    switch (d[5]) {
    case NET_R_CHAT: console_print((const char*)d + 6); break;
    case NET_R_GATES: net_gate_events(d, n); break;
    case NET_R_OPTION: handle_option((const char*)d + 6); break;
    default: break;
    }
}

// Puts reliable messages back in order and handles each once. If 5 is due and 7 and then 6 arrive,
// both are stored; when 5 comes, 5, 6 and 7 are handled in turn and net_in_seq ends at 8.
void handle_reliable_packet(const unsigned char* d, int n)
{
    if (n < 6) return;
    uint32_t seq = get32(d + 1);
    // Only what fits the store's window is taken (and acknowledged); the
    // server sends the rest again.
    if (seq > net_in_seq && seq - net_in_seq > NET_IN_WINDOW) return;
    unsigned char ack[13];
    packet_head(ack, NET_C_ACK);
    put32(ack + 9, seq);
    // Acknowledged before the test for old messages: if an earlier acknowledgment was lost, the
    // server goes on resending until one arrives.
    send_packet(ack, 13);
    if (seq < net_in_seq) return;
    if (seq > net_in_seq) {
        ReliableMessage** at = &net_in_queue;
        while (*at && (*at)->seq < seq) at = &(*at)->next;
        // Already stored, so a second copy would only take up memory.
        if (*at && (*at)->seq == seq) return;
        ReliableMessage* m = (ReliableMessage*)xmalloc(sizeof(ReliableMessage));
        m->resend_time = 0;
        m->seq = seq;
        m->length = n;
        memcpy(m->bytes, d, (size_t)n);
        // The text handlers read up to a zero, and the stored copy needs its own.
        m->bytes[n] = 0;
        m->next = *at;
        *at = m;
        return;
    }
    net_in_seq++;
    handle_reliable(d, n);
    // The stored ones that are now in turn; the socket may have closed on the way.
    while (net_in_queue && net_in_queue->seq <= net_in_seq) {
        ReliableMessage* m = net_in_queue;
        net_in_queue = m->next;
        // A stored message below the due number was handled already and is only freed.
        if (m->seq == net_in_seq) {
            net_in_seq++;
            handle_reliable(m->bytes, m->length);
        }
        free(m);
    }
}

// Only the first queued message can be acknowledged, since no other has been sent. The next one
// has resend_time 0 and so falls due straight away.
void handle_ack(const unsigned char* d, int n)
{
    if (n < 5 || !net_out_queue || net_out_queue->seq != get32(d + 1)) return;
    ReliableMessage* m = net_out_queue;
    net_out_queue = m->next;
    free(m);
}

// Gives an empty text instead of null for a missing list, entry or index out of range, because the
// result goes into a %s.
const char* choice_text(const ChoiceItem& c)
{
    return c.choices && c.index >= 0 && c.index < c.count && c.choices[c.index] ? c.choices[c.index] : "";
}

const char* texture_choice(const char* const* paths, const ChoiceItem& c)
{
    const char* path = texture_choice_path(paths, c);
    return path ? path : "";
}

// The own crossings: one message for each change of the gates passed.
void send_own_gates()
{
    if (!slot_known() || net_race_slot == RACE_SLOTS) return;
    Bike* b = rider_slots[net_client_slot].bike;
    if (!b) return;
    int count = bike_get_gates_passed(b);
    // Counts any change, also back to 0 when progress is reset; that one is remembered but not
    // sent.
    if (count == net_last_gates) return;
    net_last_gates = count;
    if (count < 1) return;
    unsigned char payload[12];
    put32(payload, net_race_id);
    // Entries count from 0: with 3 gates passed, entry 2 and its tick are sent.
    put32(payload + 4, (uint32_t)(count - 1));
    put32(payload + 8, (uint32_t)bike_get_gate_tick(b, count - 1));
    net_queue_reliable(NET_R_GATES, payload, 12);
}

}  // namespace

// Writes the own description as net_set_rider_info reads it: a first line of five fields split by
// '|', then the number, then the name.
void net_format_rider_info(char* out, int size)
{
    if (!out || size < 1) return;
    const char* bike = choice_text(setting_bike);
    const char* number = setting_number.text ? setting_number.text : "";
    const char* name = setting_name.text ? setting_name.text : "";
    int n = snprintf(out, (size_t)size, "%s|%s|%s|%s|%s\n%s\n%s", bike,
                     texture_choice(riding_gear_paths, setting_riding_gear),
                     texture_choice(bike_graphics_paths, setting_bike_graphics),
                     texture_choice(wheel_graphics_paths, setting_wheel_graphics),
                     texture_choice(helmet_paths, setting_helmet), number, name);
    // When the whole text does not fit, the texture names are dropped rather than letting the
    // number and name be cut off the end.
    if (n < 0 || n >= size) snprintf(out, (size_t)size, "%s\n%s\n%s", bike, number, name);
}

// Parses a description into the slot's fixed buffers. Parts the text does not contain keep their
// old value: "bike1|gear1\n1234\nAnn" sets the bike, offers gear1 as the body texture, leaves the
// other three textures alone, and gives number 123 and name Ann.
void net_set_rider_info(int slot, const char* text)
{
    if (slot < 0 || slot >= RACE_SLOTS || !text) return;
    NetRiderInfo& info = net_rider_info[slot];
    RiderTexts& t = rider_texts[slot];
    const char* first_end = strchr(text, '\n');
    if (!first_end) first_end = text + strlen(text);
    // The first line: bike, body, bike texture, wheel, helmet ('|' apart).
    const char* p = text;
    for (int field = 0; field < 5 && p <= first_end; field++) {
        // The search ends with the first line, so a '|' in the rider's name is not taken for a
        // separator.
        const char* bar = (const char*)memchr(p, '|', (size_t)(first_end - p));
        const char* end = bar ? bar : first_end;
        switch (field) {
        case 0: info.bike = take_field(p, end, t.bike, BIKE_NAME_BYTES); break;
        case 1: info.body = take_texture(p, end, t.body, TEXTURE_NAME_BYTES); break;
        case 2: info.bike_texture = take_texture(p, end, t.bike_texture, TEXTURE_NAME_BYTES); break;
        case 3: info.wheel_texture = take_texture(p, end, t.wheel_texture, TEXTURE_NAME_BYTES); break;
        case 4: info.helmet = take_texture(p, end, t.helmet, TEXTURE_NAME_BYTES); break;
        }
        if (!bar) break;
        p = bar + 1;
    }
    // first_end stands on the line break or on the closing zero; the zero means there is no number
    // or name.
    if (!*first_end) return;
    const char* number = first_end + 1;
    const char* number_end = strchr(number, '\n');
    if (!number_end) number_end = number + strlen(number);
    // At most three characters of the number are kept, plus the closing zero.
    size_t kept = (size_t)(number_end - number) < 3 ? (size_t)(number_end - number) : 3;
    memcpy(info.number, number, kept);
    info.number[kept] = 0;
    if (!*number_end) return;
    const char* name = number_end + 1;
    const char* name_end = strchr(name, '\n');
    if (!name_end) name_end = name + strlen(name);
    info.name = take_field(name, name_end, t.name, RIDER_NAME_BYTES);
}

// Applies other riders' gate crossings from a reliable message: race id at byte 6, count at byte
// 10, then 12-byte entries of slot, gate entry and tick. A message cut short gives the entries
// that are complete, and the standings are still updated.
void net_gate_events(const unsigned char* message, int length)
{
    if (length < 14 || get32(message + 6) != net_race_id) return;
    uint32_t count = get32(message + 10);
    for (uint32_t i = 0; i < count; i++) {
        long at = 14 + 12L * i;
        if (at + 12 > length) break;
        uint32_t slot = get32(message + at), entry = get32(message + at + 4), tick = get32(message + at + 8);
        // The own slot is skipped because its crossings come from the local bike.
        if (slot >= RACE_SLOTS || (int)slot == net_client_slot || !rider_slots[slot].bike) continue;
        Bike* b = rider_slots[slot].bike;
        // A crossing the race cannot have reached would only grow the bike's
        // tick list: at most two laps past where the rider is.
        int first = race_lap_end_entry(1) + 1;
        int two_laps = race_lap_end_entry(3) - race_lap_end_entry(1);
        // If race_lap_end_entry gives 10 for lap 1 and 30 for lap 3, first is 11 and two_laps is
        // 20; a rider with 4 gates passed may then reach entry 24.
        long reach = (long)bike_get_gates_passed(b) + (two_laps > first ? two_laps : first);
        if (entry >= VALUE_LIMIT || (long)entry > reach || tick >= VALUE_LIMIT) continue;
        bike_set_gate_tick(b, (int)entry, (int)tick);
        // Progress is a number of gates passed, one more than the entry's index.
        bike_reset_progress(b, (int)entry + 1);
    }
    race_update_standings();
}

// Sends a datagram to its handler by the first byte. d[n] must be a readable zero, since several
// handlers read texts up to it.
void net_handle_datagram(const unsigned char* d, int n)
{
    if (!d || n < 1) return;
    switch (d[0]) {
    case NET_S_FULL: console_print("Server is full\n"); break;
    case NET_S_HELLO: {
        if (n < 13 || net_state != NET_CONTACTING) break;
        uint32_t slot = get32(d + 1);
        if (slot >= RACE_SLOTS) break;
        // Slot and id are stored before the version is checked, so that the goodbye after a
        // mismatch carries them.
        net_client_slot = (int)slot;
        net_connection_id = get32(d + 5);
        if (get32(d + 9) != NET_SERVER_PROTOCOL) {
            leave_on_error("Server version does not match client version\n");
            break;
        }
        net_state = NET_HELLO;
        send_at_once();
        break;
    }
    case NET_S_RACE_INFO: handle_race_info(d, n); break;
    case NET_S_RIDER_INFO: handle_rider_info(d, n); break;
    case NET_S_YOUR_SLOT: handle_your_slot(d, n); break;
    case NET_S_TICK_SYNC: handle_tick_sync(d, n); break;
    case NET_S_STATES: handle_states(d, n); break;
    case NET_S_VALUE: break;
    case NET_S_RESTART: {
        if (n < 5 || !slot_known() || (net_state != NET_STARTED && net_state != NET_RACING)) break;
        uint32_t id = get32(d + 1);
        // Only a higher id restarts, so a repeated packet does nothing.
        if (id <= net_race_id) break;
        net_race_id = id;
        net_state = NET_RESTARTING;
        break;
    }
    case NET_S_DISCONNECTED:
        console_print("Disconnected\n");
        net_reset();
        break;
    case NET_S_MESSAGE: leave_on_error((const char*)d + 1); break;
    case NET_S_RELIABLE: handle_reliable_packet(d, n); break;
    case NET_S_ACK: handle_ack(d, n); break;
    default: break;
    }
}

// Empties the socket in one go. The loop tests net_socket each time because a disconnect packet
// closes it from inside the handler.
void net_poll()
{
    // One byte more than is received, for the zero put behind the data.
    unsigned char buf[NET_RECEIVE_BYTES + 1];
    while (net_socket != -1) {
        NetAddress from;
        int n = net_recv(net_socket, buf, NET_RECEIVE_BYTES, &from);
        if (n < 0) {
            if (net_error_name) console_printf("%s\n", net_error_name);
            return;
        }
        // Anything that does not come from the server's own address is dropped unread.
        if (!net_address_equal(&from, &net_server)) continue;
        buf[n] = 0;
        net_handle_datagram(buf, n);
    }
}

// Answers the hello with password proof, nonce and own description. The gaps between these fields
// stay zero, and the text goes out without its closing zero.
void net_send_client_info()
{
    unsigned char p[41 + NET_RIDER_INFO_BYTES] = {};
    packet_head(p, NET_C_CLIENT_INFO);
    put32(p + 9, password_proof());
    put32(p + 17, net_nonce);
    net_format_rider_info((char*)p + 41, NET_RIDER_INFO_BYTES);
    send_packet(p, 41 + (int)strlen((const char*)p + 41));
    console_print("Sending client info\n");
    net_info_changed = 0;
}

void net_send_state()
{
    // Only on every fourth race tick, which at 128 ticks a second makes 32 states a second.
    // Nothing is sent while warming up.
    if (net_race_slot == RACE_SLOTS || !slot_known() || race_state.tick % 4 != 0) return;
    Bike* b = rider_slots[net_client_slot].bike;
    if (!b) return;
    unsigned char p[NET_STATE_PACKET_BYTES];
    packet_head(p, NET_C_STATE);
    put32(p + 9, net_race_id);
    // The last tick really received, not the estimate in net_server_tick.
    put32(p + 13, (uint32_t)net_latest_server_tick);
    put32(p + 17, (uint32_t)race_state.tick);
    bikestate_encode(b, p + 21);
    send_packet(p, NET_STATE_PACKET_BYTES);
}

// Appends a message at the end of the queue; net_update does the sending. A payload too long for
// the packet is cut, not refused.
void net_queue_reliable(int subtype, const void* payload, int length)
{
    if (length < 0) length = 0;
    if (length > NET_RELIABLE_OUT_BYTES - 14) length = NET_RELIABLE_OUT_BYTES - 14;
    ReliableMessage* m = (ReliableMessage*)xmalloc(sizeof(ReliableMessage));
    // Lies in the past, so the message is due as soon as it is first in the queue.
    m->resend_time = 0;
    m->next = nullptr;
    m->seq = net_out_seq++;
    packet_head(m->bytes, NET_C_RELIABLE);
    put32(m->bytes + 9, m->seq);
    m->bytes[13] = (unsigned char)subtype;
    if (length) memcpy(m->bytes + 14, payload, (size_t)length);
    m->length = 14 + length;
    ReliableMessage** at = &net_out_queue;
    while (*at) at = &(*at)->next;
    *at = m;
}

void net_queue_chat(const char* text)
{
    if (!text) return;
    size_t n = strlen(text);
    net_queue_reliable(NET_R_CHAT, text, (int)(n < (size_t)NET_CHAT_BYTES ? n : (size_t)NET_CHAT_BYTES));
}

// Sends once without a repeat, and calls net_send itself so that the success message is printed
// only when the packet went out.
void net_request_restart()
{
    if (net_socket == -1 || net_state != NET_RACING) return;
    unsigned char p[13];
    packet_head(p, NET_C_RESTART_REQUEST);
    put32(p + 9, 1);
    if (net_send(net_socket, p, 13, &net_server) < 0) {
        if (net_error_name) console_printf("sendto error (%.100s)\n", net_error_name);
        return;
    }
    console_print("Requesting restart\n");
}

// One step of the client. The order matters: the own state is recorded first, then packets are
// read, and the sending below uses the state those packets led to.
void net_update()
{
    if (!net_server_address) return;
    if (net_socket == -1) {
        if (!net_resolve(&net_server, net_server_address, NET_DEFAULT_PORT)) {
            console_print("Can't resolve address\n");
            // Forgetting the address stops the next call from trying, and printing the error,
            // again.
            net_server_address = nullptr;
            return;
        }
        int s = net_socket_open();
        if (s < 0) {
            console_print("Can't create socket\n");
            net_server_address = nullptr;
            return;
        }
        net_socket = s;
        net_state = NET_CONTACTING;
        net_send_time = game_clock;
        uint32_t micros = (uint32_t)((game_clock - std::floor(game_clock)) * 1e6);
        net_nonce = micros * 1103515245u + 12345u;
        send_connect();
        console_print("Contacting server\n");
    }
    // 0 means no tick is known yet and must stay 0; the upper limit keeps the count from
    // overflowing.
    if (net_server_tick > 0 && net_server_tick < (int)VALUE_LIMIT) net_server_tick++;
    if (net_race_slot < RACE_SLOTS && slot_known() && rider_slots[net_client_slot].bike) {
        unsigned char frame[BIKESTATE_FRAME_BYTES];
        bikestate_encode(rider_slots[net_client_slot].bike, frame);
        net_history_push(&net_state_history[net_client_slot], race_state.tick, frame);
    }
    net_poll();
    // A disconnect packet may have run net_reset while polling, and then there is nothing left to
    // send on.
    if (net_socket == -1) return;
    if (net_out_queue && net_out_queue->resend_time < game_clock) {
        // Sent again every half second until handle_ack removes it, whatever state the connection
        // is in.
        net_out_queue->resend_time = game_clock + 0.5;
        send_packet(net_out_queue->bytes, net_out_queue->length);
    }
    if (net_state != NET_LEAVING) goodbyes_sent = 0;
    // Racing sends on every call; all other states wait a second between packets unless
    // send_at_once has moved net_send_time back.
    if (net_state != NET_RACING) {
        if (game_clock < net_send_time + 1.0) return;
    }
    net_send_time = game_clock;
    switch (net_state) {
    case NET_CONTACTING:
        send_connect();
        console_print("Contacting server\n");
        break;
    case NET_HELLO: net_send_client_info(); break;
    case NET_TRACK_KNOWN:
        send_short(NET_C_TRACK_ACK, net_race_id);
        console_print("Sending track acknowledgment\n");
        break;
    case NET_RIDERS: {
        unsigned char p[17];
        packet_head(p, NET_C_BIKE_ACK);
        put32(p + 9, net_race_id);
        put32(p + 13, (uint32_t)net_last_info_slot);
        send_packet(p, 17);
        console_printf("Sending bike acknowledgment %d\n", net_last_info_slot);
        break;
    }
    case NET_STARTED: send_short(NET_C_READY, net_race_id); break;
    case NET_RACING:
        send_own_gates();
        net_send_state();
        // A changed description waits while menu screen 7 or 2 is open and is sent once on leaving
        // it.
        if (net_info_changed && menu_screen != 7 && menu_screen != 2) {
            char text[NET_RIDER_UPDATE_BYTES];
            net_format_rider_info(text, (int)sizeof text);
            net_queue_reliable(NET_R_RIDER_INFO, text, (int)strlen(text));
            net_info_changed = 0;
        }
        break;
    case NET_RESTARTING:
        send_short(NET_C_RESTART, net_race_id);
        console_print("Sending restart\n");
        break;
    case NET_LEAVING:
        // A server that never answers is given up on after a few tries.
        if (goodbyes_sent >= GOODBYE_TRIES) {
            // After leave_on_error, goodbyes go out at about 0, 1, 2, 3 and 4 seconds, and the
            // connection is dropped at 5.
            console_print("Disconnected\n");
            net_reset();
            break;
        }
        send_goodbye();
        goodbyes_sent++;
        console_print("Disconnecting\n");
        break;
    default: break;
    }
}

// Drops the connection and everything tied to it. The password, the rider descriptions and the
// track name are left as they are.
void net_reset()
{
    if (net_socket != -1) net_close_socket(net_socket);
    net_socket = -1;
    // Without an address net_update does nothing, so the client does not connect again by itself.
    net_server_address = nullptr;
    memset(&net_server, 0, sizeof net_server);
    net_state = NET_CONTACTING;
    net_send_time = 0;
    net_client_slot = RACE_SLOTS;
    net_connection_id = 0;
    net_race_id = 0;
    net_race_slot = RACE_SLOTS;
    net_race_time_limit = net_race_laps = net_race_gate_drop_tick = 0;
    net_last_info_slot = RACE_SLOTS;
    net_server_tick = net_latest_server_tick = 0;
    net_last_gates = 0;
    net_nonce = 0;
    net_info_changed = 0;
    net_no_arcade = 0;
    memset(net_ping, 0, sizeof net_ping);
    free_queue(&net_out_queue);
    free_queue(&net_in_queue);
    // Numbering starts at 0 for each connection, so the queues have to be emptied along with it.
    net_out_seq = net_in_seq = 0;
    goodbyes_sent = 0;
}

// Leaves at once: a single goodbye without waiting for an answer, unlike NET_LEAVING, which
// repeats it.
void net_leave_server()
{
    if (net_socket != -1) {
        unsigned char p[9];
        packet_head(p, NET_C_GOODBYE);
        if (net_send(net_socket, p, 9, &net_server) < 0) {
            if (net_error_name) console_printf("sendto error (%.100s)\n", net_error_name);
        } else {
            console_print("Disconnecting\n");
        }
        net_close_socket(net_socket);
        // Keeps net_reset from closing the same socket a second time.
        net_socket = -1;
    }
    net_reset();
}

int net_in_queue_count()
{
    int n = 0;
    for (const ReliableMessage* m = net_in_queue; m; m = m->next) n++;
    return n;
}

// Keeps at most 127 characters and then overwrites text with zeros, so the caller must pass
// writable memory and cannot use it afterwards.
void net_set_password(char* text)
{
    if (!text) return;
    snprintf(net_password, sizeof net_password, "%s", text);
    // The process list shows the command line: the copy is all there is now.
    memset(text, 0, strlen(text));
}
