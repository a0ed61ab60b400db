// Race start, the race tick and the time trial's laps.
#include "racing/race/race.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/files/vfile.h"
#include "base/image/texture.h"
#include "base/model/model.h"
#include "base/util/console.h"
#include "base/util/rng.h"
#include "base/util/util.h"
#include "frontend/camera.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/sound/engine_sound.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "racing/bike/bike_dynamics.h"
#include "racing/bike/bike_setters.h"
#include "racing/collide/collide.h"
#include "racing/demo/bikestate.h"
#include "racing/demo/demo.h"
#include "racing/race/race_progress.h"
#include "racing/race/roost_emit.h"
#include "racing/race/series.h"
#include "racing/robot/autopilot.h"
#include "racing/robot/lines.h"
#include "track/objects/gates.h"
#include "track/objects/objects.h"
#include "track/objects/roost.h"
#include "track/objects/track_load.h"
#include "track/objects/track_save.h"
#include "track/terrain/terrain.h"

// Builds a race out of a roster and then advances it tick by tick. race_start picks and loads the
// track, turns each roster code into a bike in rider_slots and sets the clocks, lap targets and
// cameras. race_step then places the remote bikes, collides, steps the physics world, updates
// riders and gates, and moves the demo on by one frame. In a time trial a finished lap may replace
// the stored ghost, and the riders and files are set up again for the next lap. Everything hangs
// on the globals below, and race_step uses physics_world and contact_group unchecked, so both must
// exist before the first tick.
RiderSlot rider_slots[RACE_SLOTS];
RaceRoster race_roster;
RaceState race_state;
dWorldID physics_world = nullptr;
dJointGroupID contact_group = nullptr;

// A row is picked through robot_order, so the order here is not the order in which robots are
// handed out. The numbers are matched as text and the bike names by the "125" or "250" in them, so
// a new row must keep both forms. A null texture is passed on to bike_create as it is.
const RobotRosterRow robot_roster[ROBOT_ROSTER_ROWS] = {
    {"20", "bracken", "kx125", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"21", "bracken", "kx125", nullptr, nullptr, nullptr, nullptr},
    {"22", "bracken", "kx125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"23", "bracken", "kx125", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"24", "bracken", "kx125", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"25", "bracken", "yz125", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"26", "bracken", "yz125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"27", "bracken", "yz125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"28", "bracken", "yz125", nullptr, nullptr, nullptr, nullptr},
    {"29", "bracken", "yz125", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"30", "bracken", "cr125", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"31", "bracken", "cr125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"32", "bracken", "cr125", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"33", "bracken", "cr125", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"34", "bracken", "cr125", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"35", "bracken", "rm125", nullptr, nullptr, nullptr, nullptr},
    {"36", "bracken", "rm125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"37", "bracken", "rm125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"38", "bracken", "rm125", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"39", "bracken", "rm125", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"40", "gorse", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"41", "gorse", "crf250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"42", "gorse", "crf250", nullptr, nullptr, nullptr, nullptr},
    {"43", "gorse", "crf250", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"44", "gorse", "crf250", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"45", "gorse", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"46", "gorse", "kx250f", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"47", "gorse", "kx250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"48", "gorse", "kx250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"49", "gorse", "kx250f", nullptr, nullptr, nullptr, nullptr},
    {"50", "gorse", "rmz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"51", "gorse", "rmz250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"52", "gorse", "rmz250", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"53", "gorse", "rmz250", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"54", "gorse", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"55", "gorse", "yz250f", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"56", "gorse", "yz250f", nullptr, nullptr, nullptr, nullptr},
    {"57", "gorse", "yz250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"58", "gorse", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"59", "gorse", "yz250f_se(2006)", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"60", "bracken", "crf250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"61", "bracken", "crf250", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"62", "bracken", "crf250", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"63", "bracken", "crf250", nullptr, nullptr, nullptr, nullptr},
    {"64", "bracken", "crf250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"65", "bracken", "kx250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"66", "bracken", "kx250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"67", "bracken", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"68", "bracken", "kx250f", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"69", "bracken", "kx250f", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"70", "bracken", "rmz250", nullptr, nullptr, nullptr, nullptr},
    {"71", "bracken", "rmz250", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"72", "bracken", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"73", "bracken", "rmz250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"74", "bracken", "rmz250", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"75", "bracken", "yz250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"76", "bracken", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"77", "bracken", "yz250f", nullptr, nullptr, nullptr, nullptr},
    {"78", "bracken", "yz250f", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"79", "bracken", "yz250f_se(2006)", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"80", "sedge", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"81", "sedge", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
    {"82", "sedge", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"83", "sedge", "crf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@crf250-alt2.png", "@wheels-alt2.png"},
    {"84", "sedge", "crf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@crf250-alt1.png", "@wheels-alt1.png"},
    {"85", "sedge", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {"86", "sedge", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {"87", "sedge", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {"88", "sedge", "kx250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@kx250f-alt1.png", "@wheels-alt1.png"},
    {"89", "sedge", "kx250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@kx250f-alt2.png", "@wheels-alt2.png"},
    {"90", "sedge", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"91", "sedge", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png", "@wheels-alt2.png"},
    {"92", "sedge", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"93", "sedge", "yz250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@yz250f-alt2.png", "@wheels-alt2.png"},
    {"94", "sedge", "yz250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@yz250f-alt1.png", "@wheels-alt1.png"},
    {"95", "sedge", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    {"96", "sedge", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
    {"97", "sedge", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},
    {"98", "sedge", "rmz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@rmz250-alt1.png", "@wheels-alt1.png"},
    {"99", "sedge", "rmz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@rmz250-alt2.png", "@wheels-alt2.png"},

};
// A permutation of the row indexes of robot_roster. While create_riders runs, the positions below
// its next_robot are taken and the rest are still free.
int robot_order[ROBOT_ROSTER_ROWS];
// The tick each start gate was last held up by a hit.
static int gate_held_tick[START_GATES_MAX];

// Shuffles from the plain order each time, so the same seed gives the same robots. It also reseeds
// the shared generator, from which race_start later draws the gate drop.
void race_shuffle_robots(unsigned seed)
{
    for (int i = 0; i < ROBOT_ROSTER_ROWS; i++) robot_order[i] = i;
    rng_seed(seed);
    for (int n = ROBOT_ROSTER_ROWS - 1; n >= 1; n--) {
        // j runs from 0 to n - 1 and never equals n, so each step swaps two different positions
        // and no row ends up at its own index.
        int j = (int)((rng_next() >> 16) % (unsigned)n);
        int t = robot_order[n];
        robot_order[n] = robot_order[j];
        robot_order[j] = t;
    }
}

// The demo's track comes first, then the server's, then the one chosen in the settings. A demo
// whose track is not in the list clears demo_ok and the next source is tried. A server track that
// is not in the list is the one failure: it returns 0 and leaves out unwritten.
int race_choose_track(int* demo_ok, const char* demo_track, const char* net_track, char* out, int size)
{
    const char* want = nullptr;
    if (*demo_ok) {
        if (track_list_index(demo_track) >= 0) want = demo_track;
        else *demo_ok = 0;
    }
    if (!want && net_track) {
        if (track_list_index(net_track) < 0) return 0;
        want = net_track;
    }
    if (!want) {
        // With no valid setting the name stays empty and the result is still 1, so it is
        // track_load that has to decide about it.
        want = "";
        if (setting_track.index >= 0 && setting_track.index < track_count) want = track_list[setting_track.index].folder;
    }
    snprintf(out, (size_t)size, "%s", want);
    return 1;
}

// Sorts the fastest bike first: for speeds 30 and 20 the result is -1. The list holds Bike
// pointers, so a and b point to pointers. Speeds that are not numbers compare as equal.
int race_speed_cmp(const void* a, const void* b)
{
    auto speed = [](const void* p) {
        const dReal* v = dBodyGetLinearVel((*(Bike* const*)p)->bodies[BODY_FRAME]);
        float x = (float)v[0], y = (float)v[1], z = (float)v[2];
        return std::sqrt(x * x + y * y + z * z);
    };
    float sa = speed(a), sb = speed(b);
    return sa < sb ? 1 : sa > sb ? -1 : 0;
}

// Starts at the height of a nearby terrain vertex, or 0 without a terrain, and lifts the bike a
// quarter of a foot per try until it touches nothing. If y = 10 and 10.25 still touch, it stays at
// 10.5. Should the tries run out, it is left at the last height tried.
void race_settle_bike(Bike* b, float x, float z, float heading)
{
    float y = 0;
    const Terrain* t = terrain_current;
    if (t && t->heights && t->n > 0 && t->spacing > 0) {
        // Truncation takes the vertex on the low side: x = 47 with a spacing of 4 gives 11.75 and
        // so index 11. The true ground may be higher there, which the lifting below makes up for.
        int i = terrain_vertex_index(std::trunc(x / t->spacing), t->n);
        int j = terrain_vertex_index(std::trunc(z / t->spacing), t->n);
        y = t->heights[i + t->n * j];
    }
    // Bounded: a spot under an overhang of shapes would otherwise rise for ever.
    for (int tries = 0; tries < 100000; tries++, y += 0.25f) {
        // Reset and turn come before the move, so that each try places the bike from the same pose
        // and not on top of the previous try.
        bike_reset(b);
        bike_set_heading(b, 0, 1, 0, heading);
        bike_translate(b, x, y, z);
        int touched = collide_bike_terrain(b);
        // The test leaves contact joints in the group. Unless they are emptied after each try, the
        // next world step would act on contacts of poses the bike no longer has.
        if (contact_group) dJointGroupEmpty(contact_group);
        if (!touched) break;
    }
}

// Takes the rider out of a slot: its voice and its bike go.
static void remove_rider(int slot)
{
    // The voice was set up with this bike, so it goes before the bike is destroyed.
    engine_sound_free(&engine_sounds[slot]);
    // An empty slot is allowed here, since destroy_bikes passes through all of them.
    if (rider_slots[slot].bike) bike_destroy(rider_slots[slot].bike);
    rider_slots[slot].bike = nullptr;
    rider_slots[slot].kind = SLOT_REMOTE;
}

static void destroy_bikes()
{
    console_print("Deallocating bikes\n");
    for (int i = 0; i < RACE_SLOTS; i++) remove_rider(i);
    // The standings name slots whose bikes are now gone, so they are emptied too.
    race_state.order_count = 0;
    console_print("Finished deallocating bikes\n");
}

// A slot's place on the starting grid: rows behind the start gates, or a
// line across the middle of the field on a track without them.
void race_grid_spot(int slot, float* x, float* z, float* heading)
{
    // The remainder picks the gate and the quotient the row. With 40 gates, slot 45 stands at gate
    // 5 in row 1, so k is 1.0625 and the spot lies 10.625 feet from the gate along (sin, cos) of
    // its angle.
    if (start_gate_count > 0) {
        const StartGate* g = &start_gates[slot % start_gate_count];
        float k = (float)(slot / start_gate_count) + 1.0f / 16;
        *x = g->position[0] + std::sin(g->angle) * k * 10;
        *z = g->position[2] + std::cos(g->angle) * k * 10;
        *heading = g->angle;
        return;
    }
    // Slot 3 on a field 1000 feet wide gets x = 515 and z = 500.
    float size = terrain_current ? terrain_current->field_size : 0;
    *x = 5.0f * (float)slot + size / 2;
    *z = size / 2;
    *heading = 0;
}

// Decided by address: a copy of net_roster counts as a local race, and a null roster is a time
// trial.
static int is_network_race(const RaceRoster* roster) { return roster == &net_roster; }

// What a slot's rider is made from.
struct RiderChoice {
    // The SLOT_ value that create_riders stores in rider_slots once the bike exists.
    int kind;
    const char* bike;
    // May point into the number_text buffer of create_riders, so a choice must not outlive the
    // slot it was made for.
    const char* number;
    const char* body;
    const char* head;
    const char* bike_texture;
    const char* wheel;
    // Null for the other kinds; create_riders reads it for SLOT_ROBOT alone.
    const char* personality;  // robots
};

// Moves the first shuffled row from the last down to just above the next free
// position that matches into the next free position.
static void robot_swap_in(int next, int (*match)(const RobotRosterRow*, const char*), const char* arg)
{
    // The row at next itself is not tested: without a match further up it stays and becomes the
    // rider, whatever it is. A match at 60 with next at 3 trades places with row 3's entry, which
    // remains free for a later slot.
    for (int i = ROBOT_ROSTER_ROWS - 1; i > next; i--)
        if (match(&robot_roster[robot_order[i]], arg)) {
            int t = robot_order[i];
            robot_order[i] = robot_order[next];
            robot_order[next] = t;
            return;
        }
}

// "250" finds "kx250f" as well as "yz250f_se(2006)".
static int bike_contains(const RobotRosterRow* r, const char* text) { return strstr(r->bike, text) != nullptr; }
// The whole text must agree, so "2" does not find "20".
static int number_is(const RobotRosterRow* r, const char* text) { return strcmp(r->number, text) == 0; }

// The kind is SLOT_REMOTE even for the own slot; the player case of choose_rider changes it
// afterwards. The texts stay in net_rider_info and are only pointed to.
static RiderChoice net_rider_choice(int slot)
{
    const NetRiderInfo& n = net_rider_info[slot];
    return {SLOT_REMOTE, n.bike, n.number, n.body, n.helmet, n.bike_texture, n.wheel_texture, nullptr};
}

// The rider a roster code gives slot; 0 when the slot stays empty.
static int choose_rider(int slot, int code, int network, int* next_robot, int* next_demo, char* number_text,
                        RiderChoice* c)
{
    if (code == ROSTER_PLAYER) {
        if (network) {
            *c = net_rider_choice(slot);
        } else {
            // An index outside the list gives an empty bike name instead of reading past the
            // choices.
            const char* bike = setting_bike.index >= 0 && setting_bike.index < setting_bike.count
                                   ? setting_bike.choices[setting_bike.index]
                                   : "";
            *c = {SLOT_LOCAL,
                  bike,
                  setting_number.text,
                  texture_choice_path(riding_gear_paths, setting_riding_gear),
                  texture_choice_path(helmet_paths, setting_helmet),
                  texture_choice_path(bike_graphics_paths, setting_bike_graphics),
                  texture_choice_path(wheel_graphics_paths, setting_wheel_graphics),
                  nullptr};
        }
        // Needed for the network case, where net_rider_choice has just said SLOT_REMOTE.
        c->kind = SLOT_LOCAL;
        return 1;
    }
    if (code == ROSTER_NETWORK) {
        *c = net_rider_choice(slot);
        // No bike name means that nobody is in this slot, so it stays empty.
        return c->bike != nullptr;
    }
    if (code == ROSTER_DEMO) {
        // Demo riders are handed out in header order, one per ROSTER_DEMO slot. The count is
        // checked against the array size too, so a larger count cannot read past the header table.
        if (!demo_playing() || *next_demo >= demo_riders || *next_demo >= DEMO_RIDERS_MAX) return 0;
        const DemoRider& d = demo_header_riders[(*next_demo)++];
        *c = {SLOT_REMOTE, d.bike, d.number, d.body, d.head, d.bike_texture, d.wheel, nullptr};
        return 1;
    }
    int next = *next_robot;
    // Once the whole roster is used up, further robot slots stay empty.
    if (next >= ROBOT_ROSTER_ROWS) return 0;
    const char* number = nullptr;
    if (code == ROSTER_ROBOT_125) robot_swap_in(next, bike_contains, "125");
    else if (code == ROSTER_ROBOT_250) robot_swap_in(next, bike_contains, "250");
    else if (code >= ROSTER_NUMBER) {
        // Sixteen characters hold any int. The code ROSTER_NUMBER + 42 becomes "42".
        snprintf(number_text, 16, "%d", code - ROSTER_NUMBER);
        robot_swap_in(next, number_is, number_text);
        // The asked number is kept even when no free row bears it; the robot then has this number
        // with the bike and looks of whatever row is at next.
        number = number_text;
    } else if (code != ROSTER_ROBOT) {
        return 0;
    }
    const RobotRosterRow* r = &robot_roster[robot_order[next]];
    *c = {SLOT_ROBOT, r->bike, number ? number : r->number, r->body, r->head, r->bike_texture, r->wheel_texture,
          r->personality};
    return 1;
}

// The grid spot of a slot in a network race: the local rider at its start
// position, everyone else out of the way.
static void network_grid_spot(int slot, int local, float* x, float* z, float* heading)
{
    if (local) {
        // RACE_SLOTS in net_race_slot means that the rider is not in the race; the client's own
        // slot then picks the spot.
        int s = net_race_slot != RACE_SLOTS ? net_race_slot : net_client_slot;
        // The server's numbers index the grid: one outside it is not taken.
        if (s < 0 || s >= RACE_SLOTS) s = slot;
        race_grid_spot(s, x, z, heading);
        // The others are lined up along the field's edge, 25 feet apart: slot 3 waits at x = 100,
        // z = 25.
        return;
    }
    *x = 25.0f * (float)slot + 25;
    *z = 25;
    *heading = 0;
}

// Fills the slots in order from race_roster, so take_roster must have run. A slot without a rider,
// or whose bike cannot be made, stays empty and the loop goes on.
static void create_riders(int network)
{
    int next_robot = 0, next_demo = 0;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        int code = race_roster.code[slot];
        float x, z, heading;
        if (network) network_grid_spot(slot, code == ROSTER_PLAYER, &x, &z, &heading);
        else race_grid_spot(slot, &x, &z, &heading);
        char number_text[16];
        RiderChoice c;
        // Cleared before anything can skip the slot. No bike is lost, because race_start has
        // destroyed the old ones.
        rider_slots[slot].bike = nullptr;
        rider_slots[slot].kind = SLOT_REMOTE;
        if (!choose_rider(slot, code, network, &next_robot, &next_demo, number_text, &c)) continue;
        Bike* b = bike_create(bike_name_alias(c.bike ? c.bike : ""), slot, c.number ? c.number : "", c.body,
                              c.head, c.bike_texture, c.wheel);
        if (!b) continue;
        rider_slots[slot].bike = b;
        rider_slots[slot].kind = c.kind;
        engine_sound_setup(&engine_sounds[slot], b, c.bike_texture);
        // Settling runs collision tests and moves the bike, so it comes before the grid spot is
        // read below.
        race_settle_bike(b, x, z, heading);
        if (c.kind == SLOT_LOCAL) {
            const dReal* p = dBodyGetPosition(b->bodies[BODY_FRAME]);
            // The settled position, not the planned one, is what race_false_start measures from;
            // otherwise the lift off the ground would count toward its 3 feet.
            for (int k = 0; k < 3; k++) race_state.grid_spot[k] = (float)p[k];
            race_state.false_start = 0;
        }
        // A remote bike is placed from demo or network data, so the physics must not move it by
        // itself.
        if (c.kind == SLOT_REMOTE) bike_disable(b);
        else bike_enable(b);
        if (c.kind == SLOT_ROBOT) {
            autopilot_set_personality(b, game_options.practice ? "tester" : c.personality);
            // The row counts as taken only now. If bike_create fails, the next robot slot gets the
            // same position again.
            next_robot++;
        }
    }
}

// The roster of this race into race_roster, and the slot the cameras follow.
static void take_roster(const RaceRoster* roster)
{
    // No roster means a time trial: the player in slot 0 and the demo's riders as ghosts in the
    // others.
    if (!roster) {
        race_state.best_lap = 0;
        race_state.last_lap = 0;
        for (int i = 0; i < RACE_SLOTS; i++) race_roster.code[i] = i == 0 ? ROSTER_PLAYER : ROSTER_DEMO;
        // The clock starts at 300 seconds, far past the drop at 13 to 15 seconds and the 10
        // seconds after it, so with that drop tick race_gates_drop returns at once.
        race_state.tick = (int)(300 / dt);
    } else if (roster != &race_roster) {
        // A caller may pass race_roster itself to race the same field again; then there is nothing
        // to copy.
        race_roster = *roster;
    }
    // The view goes to the first slot in use, or to slot 0 for a demo. With neither, one robot is
    // put in slot 0 so that the race is not empty.
    int first = -1;
    for (int i = 0; i < RACE_SLOTS && first < 0; i++)
        if (race_roster.code[i] != 0) first = i;
    if (first >= 0) viewed_slot = first;
    else if (demo_playing() && demo_riders > 0) viewed_slot = 0;
    else race_roster.code[0] = ROSTER_ROBOT;
    int player = -1;
    for (int i = 0; i < RACE_SLOTS; i++)
        if (race_roster.code[i] == ROSTER_PLAYER) {
            // Only the first player counts. With players in slots 2 and 5, slot 2 is viewed and
            // slot 5 is emptied.
            if (player < 0) player = viewed_slot = i;
            else race_roster.code[i] = 0;
        }
}

// Returns 1 with the riders on the grid, or 0 when the track cannot be chosen or loaded. On 0 the
// old bikes are already gone and the clocks already changed, so the previous race cannot be
// continued.
int race_start(RaceRoster* roster, int play_demo, int record_demo, int time_limit, int laps, int skill)
{
    int network = is_network_race(roster);
    // Runs while the last race's bikes and standings still exist; destroy_bikes below ends both.
    series_record_event();
    game_loading_message("Resetting...");
    // The seed is the tick at which the last race stopped, so this must come before the tick is
    // set to 0.
    race_shuffle_robots((unsigned)race_state.tick);
    game_loading_message("Remembering lines...");
    if (track_loaded()) {
        // The learnt lines are saved under the old skill, before lines_skill and the track name
        // change. A negative skill means that there is nothing to save.
        if (lines_skill >= 0) lines_save(lines_file_name(lines_skill));
        lines_clear_table();
        demo_play_close();
    }
    demo_record_close();
    demo_play_close();
    game_loading_message("Cleaning up...");
    destroy_bikes();

    race_state.tick = 0;
    race_state.time_limit = time_limit;
    race_state.laps = laps;
    race_state.five_seconds = (int)(5 / dt);
    // The low 31 bits over 2 to the power 31 give a value from 0 to just under 1.
    double r = (double)(rng_next() & 0x7fffffffu) * (1.0 / 2147483648.0);
    // The drop falls from 13 to just under 15 seconds after the start: r = 0.5 gives 14 seconds,
    // counted in ticks.
    race_state.gate_drop_tick = (int)((1 / dt) * (13 + 2 * r));
    // Online the given tick replaces the drawn one, so that the gates fall at the same time for
    // all riders.
    if (network) race_state.gate_drop_tick = net_race_gate_drop_tick;
    race_state.time_trial = roster == nullptr;

    // The demo's header sets its own clocks, so it opens after ours.
    int demo_ok = play_demo && demo_play_open();
    char want[TRACK_NAME_MAX];
    if (!race_choose_track(&demo_ok, demo_track, network ? net_track_name : nullptr, want, (int)sizeof want))
        return 0;
    // The demo was opened, but its track is not in the list or it failed to open; either way the
    // race goes on without it.
    if (play_demo && !demo_ok) demo_play_close();
    // Online a track whose ground was changed here is loaded afresh, even under the same name,
    // since the riders must share the same ground.
    int reload = network && track_loaded() && terrain_current && terrain_current->modified;
    if (!track_loaded() || strcmp(track_current_name, want) != 0 || reload) {
        track_free();
        tex_generation++;
        model_generation++;
        tex_memory_used = 0;
        // track_load takes no argument, so the name has to be in place before the call.
        snprintf(track_current_name, sizeof track_current_name, "%s", want);
        if (!track_load()) {
            demo_play_close();
            return 0;
        }
    }
    // Set after loading, as a new terrain would not carry the flag. Code that alters the ground
    // checks it, as the dozer does.
    if (network && terrain_current) terrain_current->read_only = 1;

    // Comes after the demo is opened, because an empty roster is handled by asking whether a demo
    // is playing, and before create_riders, which reads the result.
    take_roster(roster);
    lines_skill = skill;
    lines_load(lines_file_name(skill));
    game_loading_message("Analyzing lines...");
    lines_prune();
    lines_analyze();
    game_loading_message("Loading bikes...");
    if (physics_world) create_riders(network);
    if (record_demo) demo_record_open();
    roost_reset();
    if (line_table)
        for (int i = 0; i < line_table_rows() * LINES_PER_SEGMENT; i++) line_table[i].last_picked_tick = -LINE_TICKS_UNSET;
    console_printf("%d MB texture memory used\n", (int)(tex_memory_used >> 20));
    // The purges wait until track and bikes have loaded; earlier they could drop what the new race
    // is about to use.
    tex_purge_unused();
    model_purge_unused();

    // No time limit means a race over laps. Halfway is rounded up, so 5 laps give 3 and 4 give 2;
    // the wider type keeps laps + 1 from overflowing.
    if (race_state.time_limit == 0) {
        race_state.final_lap_target = race_state.laps;
        race_state.halfway_lap_target = (int)(((long long)race_state.laps + 1) / 2);
    } else {
        race_state.final_lap_target = RACE_LAP_UNSET;
        race_state.halfway_lap_target = RACE_LAP_UNSET;
    }
    // 1 is a gate tilted fully back and 0 a flat one.
    for (float& v : race_state.gate_drop) v = 1.0f;
    // At tick 0 the tick before is -1, so -2 cannot be mistaken for a gate held then.
    for (int& t : gate_held_tick) t = -2;
    // Needs the player's bike, so it follows create_riders. It closes both demos and removes the
    // ghosts, so the player starts alone; time_trial_lap brings them in at the end of a lap.
    if (race_state.time_trial) race_time_trial_restart();
    // The starting pose is the first frame, written before any step; race_step adds one after each
    // tick.
    demo_write_frame();
    if (demo_playing()) demo_play_tick();

    race_state.finished = 0;
    race_update_standings();
    // If the chosen slot got no bike, the view goes to the first in the standings just made.
    if (viewed_slot < 0 || viewed_slot >= RACE_SLOTS || !rider_slots[viewed_slot].bike) {
        if (race_state.order_count > 0) viewed_slot = race_state.order[0].slot;
    }
    if (contact_group) dJointGroupEmpty(contact_group);
    if (viewed_slot >= 0 && viewed_slot < RACE_SLOTS) {
        Bike* b = rider_slots[viewed_slot].bike;
        if (b && rider_slots[viewed_slot].kind == SLOT_LOCAL) bike_apply_settings(b);
        const dReal* p = b ? dBodyGetPosition(b->bodies[BODY_FRAME]) : nullptr;
        // A position that is not finite leaves the free camera where it was.
        if (p && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) {
            free_camera.position[0] = (float)p[0];
            free_camera.position[1] = (float)p[1] + 5;
            free_camera.position[2] = (float)p[2];
        }
    }
    return 1;
}

// The offline pass: robots and local riders against statues and each other. Remote bikes, such as
// ghosts, are left out and can be ridden through.
void race_collide()
{
    Bike* list[RACE_SLOTS];
    int n = 0;
    for (RiderSlot& s : rider_slots)
        if (s.bike && s.kind != SLOT_REMOTE) {
            statue_collide_bike(s.bike);
            list[n++] = s.bike;
        }
    // Fastest first, so the faster bike of a pair is the first argument of collide_bike_pair.
    heap_sort(list, n, (int)sizeof(Bike*), race_speed_cmp);
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) collide_bike_pair(list[i], list[j], 0);
}

// The online collisions: the own bike's terrain and statue pass, and, while
// racing, the own bike against every remote bike heard from lately.
static void race_collide_online()
{
    Bike* list[RACE_SLOTS];
    int n = 0;
    for (int i = 0; i < RACE_SLOTS; i++) {
        const RiderSlot& s = rider_slots[i];
        if (!s.bike || s.kind != SLOT_REMOTE) continue;
        // A rider last heard from a second or more ago is left out, as its position by then is
        // only an extrapolation.
        if (i == net_client_slot || dt * (race_state.tick - net_last_state_tick[i]) < 1.0) list[n++] = s.bike;
    }
    if (net_client_slot < 0 || net_client_slot >= RACE_SLOTS) return;
    Bike* own = rider_slots[net_client_slot].bike;
    if (!own) return;
    statue_collide_bike(own);
    // Not racing: the own bike meets statues but no other riders.
    if (net_race_slot == RACE_SLOTS) return;
    heap_sort(list, n, (int)sizeof(Bike*), race_speed_cmp);
    // Remote bikes are not tested against each other, since their motion comes from the network.
    for (int i = 0; i < n; i++) collide_bike_pair(own, list[i], 1);
}

// Online, before the drop: a rider that leaves its grid spot by 3 feet or
// more is held with the brakes on until 15 seconds after the drop.
static void race_false_start(Bike* b)
{
    // One tick of the penalty is used up per call. The controls are overridden here just before
    // race_step calls bike_step, so the rider's own input has no effect in that tick.
    if (race_state.false_start > 0) {
        race_state.false_start--;
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
        bike_set_back_up(b, 0);
        bike_set_clutch(b, 0);
        bike_set_throttle(b, 0);
        bike_set_sit_dab(b, 1);
        return;
    }
    // Leaving the spot after the drop is the start itself and costs nothing.
    if (race_state.tick > race_state.gate_drop_tick) return;
    const dReal* p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    // The squared distance is compared with 9, which is 3 feet squared, and height counts as well.
    float d2 = 0;
    for (int k = 0; k < 3; k++) {
        float d = (float)p[k] - race_state.grid_spot[k];
        d2 += d * d;
    }
    if (d2 >= 9.0f) {
        // The ticks left until the drop plus 15 seconds: moving 2 seconds early holds the rider
        // for 17 seconds.
        race_state.false_start = (int)((1 / dt) * 15) + race_state.gate_drop_tick - race_state.tick;
        console_print("15 second false start penalty");
    }
}

// The start gates stand tilted back until the drop, then fall flat in an
// eighth of a second; a gate a bike hits this tick keeps its pose.  A bike
// leaning on its gate (its wheel against the lip, throttle on) hits it every
// tick: it slows the fall to half speed, since a gate held in the tick before
// falls on, but cannot hold it up for ever.
static void race_gates_drop()
{
    // Ten seconds after the drop the gates are left alone and keep their last rotation.
    if (race_state.tick * dt > race_state.gate_drop_tick * dt + 10) return;
    // Radians, about 33.75 degrees: the lean at gate_drop 1.
    const float tilt = 0.5890486225480862f;
    for (int g = 0; g < start_gate_count && g < START_GATES_MAX; g++) {
        int si = start_gates[g].statue;
        // A gate that has reached 0 had its flat pose written in that same tick, so it can be
        // skipped from then on.
        if (si < 0 || si >= statues.count || race_state.gate_drop[g] <= 0) continue;
        Statue* st = (Statue*)dyn_at(&statues, si);
        if (race_state.tick > race_state.gate_drop_tick) {
            // Hit at ticks 100, 101 and 102, a gate is held at 100, falls at 101 because it was
            // held the tick before, and is held again at 102.
            if (st->last_hit == race_state.tick && gate_held_tick[g] != race_state.tick - 1) {
                gate_held_tick[g] = race_state.tick;
                continue;
            }
            // 8 times dt per tick takes the value from 1 to 0 in an eighth of a second.
            race_state.gate_drop[g] -= (float)(8 * dt);
            if (race_state.gate_drop[g] < 0) race_state.gate_drop[g] = 0;
        }
        float m[9];
        terrain_orient_matrix(m, st->x, st->z, st->angle);
        // At gate_drop 0 the cosine is 1 and the sine 0, which leaves the plain ground
        // orientation.
        float b = race_state.gate_drop[g] * tilt, c = std::cos(b), s = std::sin(b);
        // The orientation times the tilt about x: rows (1 0 0), (0 c s), (0 -s c).
        for (int row = 0; row < 3; row++) {
            const float* r = m + 3 * row;
            st->rotation[3 * row + 0] = r[0];
            st->rotation[3 * row + 1] = r[1] * c - r[2] * s;
            st->rotation[3 * row + 2] = r[1] * s + r[2] * c;
        }
    }
}

// Times one lap at speed, from the last gate entry before the normal lap to that lap's last entry.
// With first_lap_count 4 and normal_lap_count 10 it is tick 13 minus tick 3. If any entry from 3
// to 13 has no tick the result is 0, which callers take as no time.
int race_flying_lap_ticks(const Bike* b)
{
    if (!b) return 0;
    int f = first_lap_count, n = normal_lap_count;
    if (f < 1) return 0;
    for (int e = f - 1; e <= f + n - 1; e++)
        if (bike_get_gate_tick(b, e) < 0) return 0;
    return bike_get_gate_tick(b, f + n - 1) - bike_get_gate_tick(b, f - 1);
}

static int file_exists(const char* name)
{
    VFile* f = vfile_fopen(name, "rb");
    if (!f) return 0;
    vfile_fclose(f);
    return 1;
}

// The last lap becomes the fastest: "lastlap.skdemo" is copied over
// "fastlap.skdemo" in the track folder, beside it first so that a failed
// copy keeps the old ghost.
static void keep_fast_lap(const char* last_name)
{
    VFile* in = vfile_fopen(last_name, "rb");
    if (!in) return;
    StagedFile s;
    // The copy goes to a staged file, and ok tells staged_finish_one whether it may replace the
    // old ghost.
    VFile* out = staged_open_one(&s, "fastlap.skdemo");
    if (!out) {
        vfile_fclose(in);
        return;
    }
    char block[1024];
    // One short write turns ok to 0 for good, and later good blocks cannot set it back.
    int ok = 1, n;
    while ((n = vfile_read(in, block, (int)sizeof block)) > 0) ok &= vfile_write(out, block, n) == n;
    vfile_fclose(in);
    staged_finish_one(&s, out, ok);
}

// A lap of the time-trial rider: it is timed, kept as the ghost when it beat
// the ghost, and the ghost and the recording start again.
static void time_trial_lap()
{
    // Both counts are read first, because remove_rider below destroys the ghost. A missing bike
    // counts as -1.
    int own_gates = rider_slots[0].bike ? rider_slots[0].bike->gates_passed : -1;
    int ghost_gates = rider_slots[1].bike ? rider_slots[1].bike->gates_passed : -1;
    // Both files are closed before they are touched: the recording must be complete to be copied,
    // and the ghost must not be in use when it is replaced.
    demo_play_close();
    demo_record_close();
    for (int i = 1; i < RACE_SLOTS; i++) remove_rider(i);
    if (timing_gate_count <= 0) return;
    char fast[TRACK_NAME_MAX + 32], last[TRACK_NAME_MAX + 32];
    snprintf(fast, sizeof fast, "@%s/fastlap.skdemo", track_current_name);
    snprintf(last, sizeof last, "@%s/lastlap.skdemo", track_current_name);
    int have_fast = file_exists(fast);
    Bike* own = rider_slots[0].bike;
    int lap = race_flying_lap_ticks(own);
    // A best lap of 0 means none yet, and a lap of 0 was not timed and cannot become the best.
    if (lap > 0 && (race_state.best_lap == 0 || lap < race_state.best_lap)) race_state.best_lap = lap;
    race_state.last_lap = lap;
    // The ghost set off with the player, so having passed fewer gates by now means it was slower:
    // 24 against 23 keeps the lap. Without a stored ghost the last lap is taken whatever its time.
    if (!have_fast || (ghost_gates < own_gates && own_gates >= 0 && lap > 0)) keep_fast_lap(last);
    // Opened after the copy, so that a lap just kept can be the ghost of the next one.
    demo_play_open();
    demo_record_open();
    // The entry from which race_flying_lap_ticks starts timing, so the player crosses the line
    // straight into another timed lap.
    int keep = first_lap_count - 1 > 0 ? first_lap_count - 1 : 0;
    int ghosts = demo_playing() ? demo_riders : 0;
    // Ghost i goes into slot i + 1, hence one slot fewer than RACE_SLOTS; slot 0 is the player's.
    for (int i = 0; i < ghosts && i < RACE_SLOTS - 1 && i < DEMO_RIDERS_MAX; i++) {
        const DemoRider& d = demo_header_riders[i];
        Bike* g = bike_create(bike_name_alias(d.bike ? d.bike : ""), i + 1, d.number, d.body, d.head,
                              d.bike_texture, d.wheel);
        if (!g) continue;
        rider_slots[i + 1].bike = g;
        rider_slots[i + 1].kind = SLOT_REMOTE;
        engine_sound_setup(&engine_sounds[i + 1], g, d.bike_texture);
        bike_disable(g);
        bike_reset_progress(g, keep);
    }
    if (own) {
        bike_reset_progress(own, keep);
        // Stepped in this same tick, so that the new lap does not begin a tick late.
        race_progress_step(own);
    }
    race_update_standings();
}

// One tick, in a fixed order: remote poses, contacts, world step, then controls and progress,
// gates, clock and demo. The time trial's lap check comes last because it may destroy and remake
// the ghosts.
void race_step()
{
    RaceState& rs = race_state;
    int online = net_socket != -1;
    if (online)
        for (int i = 0; i < RACE_SLOTS; i++) {
            Bike* b = rider_slots[i].bike;
            if (!b || rider_slots[i].kind != SLOT_REMOTE) continue;
            if (net_race_slot == RACE_SLOTS) {
                unsigned char frame[BIKESTATE_FRAME_BYTES];
                // When not racing, the others are shown 127 ticks in the past from received states
                // rather than extrapolated.
                net_state_at(i, frame, rs.tick - 127);
                bikestate_decode(b, frame, 5, 1);
            } else {
                int t = rs.tick - net_last_state_tick[i];
                // While racing, a bike is carried on from its last state for as many ticks as have
                // passed, but at most 64: a state 10 ticks old moves 10 ticks, one 100 ticks old
                // only 64.
                if (t > 0) bike_dead_reckon(b, t < 64 ? t : 64);
            }
        }
    int laps0 = 0, laps1 = 0;
    if (rs.time_trial) {
        // Taken before the step, so that a change afterwards shows a gate passed in this very
        // tick.
        if (rider_slots[0].bike) laps0 = bike_lap_and_gate(rider_slots[0].bike);
        if (rider_slots[1].bike) laps1 = bike_lap_and_gate(rider_slots[1].bike);
    }
    if (online) race_collide_online();
    else race_collide();

    int with_bike[RACE_SLOTS], n = 0;
    for (int i = 0; i < RACE_SLOTS; i++)
        if (rider_slots[i].bike) with_bike[n++] = i;
    for (int i = 0; i < n; i++) {
        // The first turn moves on each tick: with 3 bikes at tick 7 the order is 1, 2, 0. With no
        // bikes the loop does not run, so there is no division by zero.
        int slot = with_bike[(unsigned)(rs.tick + i) % (unsigned)n];
        roost_emit_bike(rider_slots[slot].bike, rider_slots[slot].kind != SLOT_REMOTE);
    }

    // The world step would change the velocities of remote bikes, so they are saved around it and
    // put back.
    if (online)
        for (RiderSlot& s : rider_slots)
            if (s.bike && s.kind == SLOT_REMOTE) bike_save_velocities(s.bike);
    dWorldStep(physics_world, dt);
    // Contacts hold for one step; left in the group they would act again in the next.
    dJointGroupEmpty(contact_group);
    if (online)
        for (RiderSlot& s : rider_slots)
            if (s.bike && s.kind == SLOT_REMOTE) bike_restore_velocities(s.bike);

    for (RiderSlot& s : rider_slots) {
        Bike* b = s.bike;
        if (!b) continue;
        // The robot sets its controls before bike_step, which uses them in the same tick.
        if (s.kind == SLOT_ROBOT) autopilot_update(b);
        // ODE wakes a disabled body that is joined to an enabled one, as a contact with the own
        // bike does, so remote bikes are disabled again each tick.
        if (online && s.kind == SLOT_REMOTE) bike_disable(b);
        if (online && s.kind == SLOT_LOCAL) race_false_start(b);
        bike_step(b, s.kind != SLOT_REMOTE);
        // Online only the own bike's progress is worked out here.
        if (!online || s.kind == SLOT_LOCAL) race_progress_step(b);
    }
    roost_update();
    // Before the tick goes up, since a gate's last_hit is compared with the tick in which the
    // collisions ran.
    race_gates_drop();
    rs.tick++;
    demo_write_frame();
    if (demo_playing()) demo_play_tick();

    if (!rs.time_trial) return;
    Bike* ghost = rider_slots[1].bike;
    if (ghost && bike_lap_and_gate(ghost) != laps1) {
        int lap = race_flying_lap_ticks(ghost);
        // The ghost's lap can set the best time too, so a stored lap counts before the player has
        // beaten it.
        if (lap > 0 && (rs.best_lap == 0 || lap < rs.best_lap)) rs.best_lap = lap;
    }
    if (rider_slots[0].bike && bike_lap_and_gate(rider_slots[0].bike) != laps0) time_trial_lap();
}

// Puts the player back ahead of the timed lap, alone and with both demos closed. The best lap is
// kept and the last one cleared. Without usable gates or a lap list the bike stays where it is,
// though the ghosts are already gone.
void race_time_trial_restart()
{
    demo_play_close();
    demo_record_close();
    for (int i = 1; i < RACE_SLOTS; i++) remove_rider(i);
    Bike* b = rider_slots[0].bike;
    if (!b || timing_gate_count <= 0 || !lap_list || first_lap_count <= 0) return;
    // One entry before the one where timing starts, so the player has a run-up: first_lap_count 4
    // gives entry 2, and timing begins at entry 3.
    int e = first_lap_count - 2 > 0 ? first_lap_count - 2 : 0;
    // Some entries carry LAP_PASS_MARK on top of the gate index; it is taken off before the range
    // check.
    int g = lap_list[e] >= LAP_PASS_MARK ? lap_list[e] - LAP_PASS_MARK : lap_list[e];
    if (g < 0 || g >= timing_gate_count) return;
    const TimingGate* gate = &timing_gates[g];
    // At heading 0 a bike faces -z, hence both signs: a gate direction of (0, -1) in x and z gives
    // atan2(0, 1), which is 0.
    race_settle_bike(b, gate->center[0], gate->center[2], std::atan2(-gate->direction[0], -gate->direction[2]));
    if (contact_group) dJointGroupEmpty(contact_group);
    bike_reset_progress(b, e);
    race_state.last_lap = 0;
    race_update_standings();
}
