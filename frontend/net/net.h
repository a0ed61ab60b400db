// The UDP multiplayer client: transport, server connection and the per-tick update.
#pragma once

extern float net_fake_lag;   // seconds
extern int net_fake_loss;    // percent
extern const char* net_server_name;
extern const char* net_password;
// The server has forbidden arcade physics ("no_arcade").
extern int net_no_arcade;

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
