// Multiplayer client.  (Not built yet.)
#include "frontend/net/net.h"

float net_fake_lag = 0;
int net_fake_loss = 0;
const char* net_server_name = nullptr;
const char* net_password = nullptr;

int net_no_arcade = 0;
int net_socket = -1;
int net_client_slot = RACE_SLOTS;
int net_race_slot = RACE_SLOTS;
int net_last_state_tick[RACE_SLOTS];
RaceRoster net_roster;
const char* net_track_name = nullptr;
int net_race_gate_drop_tick = 0;
NetRiderInfo net_rider_info[RACE_SLOTS];
int net_online() { return 0; }
int net_server_tick() { return 0; }
int net_first_tick_arrived() { return 0; }
int net_own_slot() { return 0; }
void net_update() {}
void net_leave_server() {}
void net_cleanup() {}
