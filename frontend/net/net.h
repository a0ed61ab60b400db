// The multiplayer client: joining the race server's current race step by step
// (hello, client info, race info with the track, the other riders'
// descriptions, the own start position, the start), then while racing the own
// bike state every fourth tick and the own gate crossings over the reliable
// channel, and from the server its clock, the other riders' states and
// crossings, chat and notices.
//
// Wire: one packet per datagram, byte 0 its type, integers 32-bit little
// endian, texts unterminated to the end of the datagram.
#pragma once
#include <cstdint>

#include "frontend/net/net_transport.h"
#include "racing/race/race.h"
#include "track/objects/track_load.h"

enum {
    NET_CLIENT_PROTOCOL = 9,
    NET_SERVER_PROTOCOL = 4,
    NET_RECEIVE_BYTES = 1023,
    NET_RIDER_INFO_BYTES = 982,     // the description in a client info packet
    NET_RIDER_UPDATE_BYTES = 465,   // the description in a reliable update
    NET_CHAT_BYTES = 466,
    NET_RELIABLE_OUT_BYTES = 484,
    NET_STATE_PACKET_BYTES = 60,
    NET_STATE_RECORD_BYTES = 47,
    NET_IN_WINDOW = 256,            // reliable messages stored ahead of the next one
};

// Packet types, client to server.
enum {
    NET_C_CONNECT = 0,
    NET_C_CLIENT_INFO = 3,
    NET_C_TRACK_ACK = 5,
    NET_C_BIKE_ACK = 7,
    NET_C_READY = 9,
    NET_C_STATE = 11,
    NET_C_RESTART_REQUEST = 13,
    NET_C_RESTART = 14,
    NET_C_GOODBYE = 15,
    NET_C_RELIABLE = 17,
    NET_C_ACK = 18,
};
// Packet types, server to client.
enum {
    NET_S_FULL = 1,
    NET_S_HELLO = 2,
    NET_S_RACE_INFO = 4,
    NET_S_RIDER_INFO = 6,
    NET_S_YOUR_SLOT = 8,
    NET_S_TICK_SYNC = 10,
    NET_S_STATES = 11,
    NET_S_VALUE = 13,
    NET_S_RESTART = 14,
    NET_S_DISCONNECTED = 15,
    NET_S_MESSAGE = 16,
    NET_S_RELIABLE = 17,
    NET_S_ACK = 18,
};
// Reliable message subtypes.
enum {
    NET_R_RIDER_INFO = 3,   // client: the own description changed
    NET_R_CHAT = 19,        // both: chat or a notice
    NET_R_GATES = 21,       // client: one own crossing; server: others' crossings
    NET_R_OPTION = 24,      // server: an option text ("no_arcade")
};

// The connection's states.
enum NetClientState {
    NET_CONTACTING = 0,
    NET_HELLO = 3,
    NET_TRACK_KNOWN = 5,
    NET_RIDERS = 7,
    NET_STARTED = 9,
    NET_RACING = 11,
    NET_RESTARTING = 14,
    NET_LEAVING = 15,
};

// A reliable message waiting to go (or, received ahead of its turn, to be
// handled): its whole packet.
struct ReliableMessage {
    double resend_time;
    ReliableMessage* next;
    uint32_t seq;
    int length;
    unsigned char bytes[NET_RECEIVE_BYTES];
};

// The rider descriptions the server sent (interned texts, null for none).
struct NetRiderInfo {
    const char* bike;
    char number[4];
    const char* name;
    const char* body;
    const char* helmet;
    const char* bike_texture;
    const char* wheel_texture;
};
extern NetRiderInfo net_rider_info[RACE_SLOTS];

// What to join ("host" or "host:port"; null: stay offline) and the password
// ("" for none; never written anywhere).
extern const char* net_server_address;
extern char net_password[128];
extern int net_socket;  // -1 offline
extern NetAddress net_server;
extern int net_state;
extern double net_send_time;
// The own slot on the server and start position in the race (RACE_SLOTS:
// none, or warming up and not in the race).
extern int net_client_slot;
extern uint32_t net_connection_id;
extern uint32_t net_race_id;
extern int net_race_slot;
// The server's race: its length, gate drop, track and roster.
extern int net_race_time_limit;
extern int net_race_laps;
extern int net_race_gate_drop_tick;
extern TrackDigest net_track_digest;
extern const char* net_track_name;
extern RaceRoster net_roster;
extern int net_last_info_slot;  // RACE_SLOTS: no rider description yet
// The server clock: net_server_tick runs on between packets, the latest one
// is what arrived.
extern int net_server_tick;
extern int net_latest_server_tick;
extern int net_last_gates;
extern uint32_t net_nonce;
extern int net_info_changed;
// The server has forbidden arcade physics ("no_arcade").
extern int net_no_arcade;
extern int net_ping[RACE_SLOTS];
// Per slot, the tick of the newest state applied to a remote bike.
extern int net_last_state_tick[RACE_SLOTS];
// The reliable channel both ways.
extern ReliableMessage* net_out_queue;
extern uint32_t net_out_seq;
extern ReliableMessage* net_in_queue;
extern uint32_t net_in_seq;

// Once per tick before the race step.
void net_update();
// Receives and handles every waiting datagram from the server.
void net_poll();
// One datagram from the server (data[length] must be a readable zero).
void net_handle_datagram(const unsigned char* data, int length);
void net_send_client_info();
void net_send_state();
// The own description ("bike|body|bike texture|wheel|helmet\nnumber\nname",
// or "bike\nnumber\nname" when that does not fit) into out.
void net_format_rider_info(char* out, int size);
void net_set_rider_info(int slot, const char* text);
// The server's reliable gate-crossing message (its whole datagram).
void net_gate_events(const unsigned char* message, int length);
// Back to offline: socket closed, everything cleared, both queues freed.
void net_reset();
// Appends a reliable message of subtype with payload to the outgoing queue.
void net_queue_reliable(int subtype, const void* payload, int length);
// Chat from the console (at most NET_CHAT_BYTES of it go).
void net_queue_chat(const char* text);
// Asks the server to restart the race ("Requesting restart").
void net_request_restart();
// Sends the goodbye, closes the socket and forgets the server.
void net_leave_server();
// Reliable messages stored ahead of their turn.
int net_in_queue_count();
// Copies the "--password" text and wipes the original (the process list
// shows the command line).
void net_set_password(char* text);
