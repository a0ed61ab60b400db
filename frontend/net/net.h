// The UDP multiplayer client: transport, server connection and the per-tick update.
#pragma once
#include "racing/race/race.h"

extern float net_fake_lag;   // seconds
extern int net_fake_loss;    // percent
extern const char* net_server_name;
extern const char* net_password;
// The server has forbidden arcade physics ("no_arcade").
extern int net_no_arcade;

// The client's connection: the socket (-1 offline), its slot on the server
// and its start position in the race (RACE_SLOTS: none, or warming up).
extern int net_socket;
extern int net_client_slot;
extern int net_race_slot;
// Per slot, the tick of the newest state applied to a remote bike.
extern int net_last_state_tick[RACE_SLOTS];
// The server's race: its roster, track folder (null: none) and gate drop.
extern RaceRoster net_roster;
extern const char* net_track_name;
extern int net_race_gate_drop_tick;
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

int net_online();
// The latest server tick seen, and whether the first one has arrived.
int net_server_tick();
int net_first_tick_arrived();
// The own rider is watching only (not in the race).
int net_own_slot();
void net_update();
// Sends the goodbye packet and closes the connection.
void net_leave_server();
void net_cleanup();
