// The race: 40 rider slots, the roster that starts a race, and the race tick.
#pragma once
#include <ode/ode.h>

#include "track/objects/gates.h"

struct Bike;

enum { RACE_SLOTS = 40 };
enum { RACE_LAP_UNSET = 1000000 };
enum { SLOT_LOCAL = 0, SLOT_REMOTE = 1, SLOT_ROBOT = 2 };

struct RiderSlot {
    Bike* bike;
    int kind;
};
extern RiderSlot rider_slots[RACE_SLOTS];

// Roster codes: what each slot becomes at race start.  Codes from
// ROSTER_NUMBER up are the robot with number text code - ROSTER_NUMBER;
// codes not listed leave the slot empty.
enum {
    ROSTER_DEMO = 0,    // the open demo's next rider, or empty
    ROSTER_PLAYER = 1,  // the local player (the first such slot only)
    ROSTER_ROBOT = 2,
    ROSTER_ROBOT_125 = 3,
    ROSTER_ROBOT_250 = 4,
    ROSTER_NETWORK = 5,
    ROSTER_NUMBER = 1000
};
struct RaceRoster {
    int code[RACE_SLOTS];
};
extern RaceRoster race_roster;

// The robot riders: number text, personality, bike short name, and the rider
// body, head, bike and wheel textures (null: the bike's own).
struct RobotRosterRow {
    const char* number;
    const char* personality;
    const char* bike;
    const char* body;
    const char* head;
    const char* bike_texture;
    const char* wheel_texture;
};
enum { ROBOT_ROSTER_ROWS = 80 };
extern const RobotRosterRow robot_roster[ROBOT_ROSTER_ROWS];
// The roster rows in the order this race's robots take them.
extern int robot_order[ROBOT_ROSTER_ROWS];
// Shuffles robot_order from a fresh generator seed.
void race_shuffle_robots(unsigned seed);

struct RaceOrderEntry {
    int slot;
    int gates;
    int time;
};

struct RaceState {
    int tick;          // ticks since the race started
    int five_seconds;  // 640 ticks
    int gate_drop_tick;
    int time_limit;  // ticks; 0 for a race of a number of laps
    int laps;
    int halfway_lap_target;  // RACE_LAP_UNSET until known
    int final_lap_target;    // RACE_LAP_UNSET until known
    int finished;            // the final order is made
    int time_trial;          // 1 when the race was started without a roster
    int best_lap;            // time-trial ticks; 0 = none yet
    int last_lap;            // time-trial ticks; 0 = none
    float gate_drop[START_GATES_MAX];  // 1 standing .. 0 flat
    int false_start;                   // ticks of penalty left (online only)
    float grid_spot[3];                // the local rider's frame body on the grid
    int order_count;
    RaceOrderEntry order[RACE_SLOTS];  // the running order
    int final_count;
    RaceOrderEntry final_order[RACE_SLOTS];
};
extern RaceState race_state;

// The physics world and its one contact group (made at start-up).
extern dWorldID physics_world;
extern dJointGroupID contact_group;

// The track folder a race runs on, into out: a demo's track (demo_track, when
// a demo opened) or the server's (net_track, for a network race) is taken only
// when it is exactly a folder of the track list, since either names folders
// that are read and later written; otherwise the Track setting's.  A demo
// naming another track counts as one that did not open (*demo_ok becomes 0);
// a network race on one returns 0 and does not start.
int race_choose_track(int* demo_ok, const char* demo_track, const char* net_track, char* out, int size);

// A slot's spot on the starting grid: x, z and heading.
void race_grid_spot(int slot, float* x, float* z, float* heading);
// Settles a bike on a spot: reset, turned to heading about y and lifted in
// quarter-foot steps from the ground vertex height until nothing touches.
void race_settle_bike(Bike* b, float x, float z, float heading);
// heap_sort order of Bike pointers: fastest frame body first.
int race_speed_cmp(const void* a, const void* b);

// Starts a race: roster null for a time trial; time_limit in ticks (0: a race
// of laps); skill picks the racing lines.  0 when the track could not be loaded
// (every slot is then empty).
int race_start(RaceRoster* roster, int play_demo, int record_demo, int time_limit, int laps, int skill);
// Advances the race by one tick.
void race_step();
// The race tick's collisions offline: the terrain and statue pass of every
// simulated bike, then every pair, fastest bikes first.
void race_collide();
// Puts the time-trial rider back before the start/finish line for a flying lap.
void race_time_trial_restart();
// Ticks of a bike's timed lap (the first-lap end to the next lap end), 0 when
// an entry between has no tick.
int race_flying_lap_ticks(const Bike* b);
