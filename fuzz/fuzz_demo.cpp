// Plays arbitrary bytes as a demo file: the header reader, then 256 ticks of
// playback onto up to three replayed bikes with skips forward and back along
// the way, checking after every tick and skip that each body's position,
// rotation and velocities are finite.  Also blends the first two frames of
// the input and checks that the blend never makes up a crash: the crash code
// of the state byte comes out only when one of the two frames holds it.
#include <ode/ode.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files/fs.h"
#include "frontend/game.h"
#include "fuzz/fuzz_race.h"
#include "fuzz/fuzz_small_field.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "racing/demo/bikestate.h"
#include "racing/demo/demo.h"
#include "racing/race/race.h"

namespace {

const int PLAYED_TICKS = 256;
const int BIKES_MAX = 3;
// The state byte of a frame; its low three bits hold 7 for a crash.
const int STATE_BYTE = 36;
const unsigned CRASH_CODE = 7;

// The scratch folder of this process (also the home and data folder, so that
// nothing outside it is read or written) and the demo file in it.
std::string scratch_dir, demo_path;

void remove_scratch()
{
    unlink(demo_path.c_str());
    rmdir(scratch_dir.c_str());
}

void setup_once()
{
    static bool done = false;
    if (done) return;
    done = true;
    scratch_dir = fuzz_race_home("fuzz_demo");
    demo_path = scratch_dir + "/input.skdemo";
    atexit(remove_scratch);

    // The small field lowered to -20..-10 ft, so that the height offset of a
    // frame's position counts.
    fuzz_small_field();
    Terrain* t = terrain_current;
    for (int i = 0; i < t->n * t->n; i++) t->heights[i] -= 20;
    t->min_height = -20;
    t->max_height = -10;

    dInitODE2(0);
    physics_world = dWorldCreate();
    dWorldSetGravity(physics_world, 0, -32, 0);
    contact_group = dJointGroupCreate(0);
    bike_loaders = bike_loaders_none;
}

// Where the frames start: after the header's 2 + 2 * riders lines.
size_t header_bytes(const uint8_t* data, size_t size, int riders)
{
    int lines = 2 + 2 * riders;
    for (size_t i = 0; i < size; i++)
        if (data[i] == '\n' && --lines == 0) return i + 1;
    return size;
}

void check_blend(const uint8_t* data, size_t size, size_t start)
{
    unsigned char a[BIKESTATE_FRAME_BYTES] = {}, b[BIKESTATE_FRAME_BYTES] = {}, out[BIKESTATE_FRAME_BYTES];
    for (size_t i = 0; i < sizeof a; i++) {
        if (start + i < size) a[i] = data[start + i];
        if (start + sizeof a + i < size) b[i] = data[start + sizeof a + i];
    }
    // t from the last four bytes: any finite value in (-4, 4).
    float t = 0;
    if (size >= 4) memcpy(&t, data + size - 4, 4);
    t = std::isfinite(t) ? std::fmod(t, 4.0f) : 0.0f;
    bikestate_lerp(out, a, b, t);
    if ((out[STATE_BYTE] & 7) == CRASH_CODE && (a[STATE_BYTE] & 7) != CRASH_CODE && (b[STATE_BYTE] & 7) != CRASH_CODE)
        abort();
}

void play(const uint8_t* data, size_t size)
{
    int bikes = demo_riders < BIKES_MAX ? demo_riders : BIKES_MAX;
    for (int slot = 0; slot < bikes; slot++) {
        const DemoRider& r = demo_header_riders[slot];
        Bike* b = bike_create(bike_name_alias(r.bike ? r.bike : ""), slot, r.number, r.body, r.head, r.bike_texture,
                              r.wheel);
        rider_slots[slot] = RiderSlot{b, SLOT_REMOTE};
        bike_disable(b);
    }
    // The skips come from the last bytes of the input, two bits a tick:
    // 1 forward, 2 back, else none.
    size_t controls = size < 32 ? size : 32;
    for (int k = 0; k < PLAYED_TICKS; k++) {
        race_state.tick++;
        demo_play_tick();
        fuzz_check_bike_bodies();
        if (!controls) continue;
        unsigned c = data[size - 1 - (size_t)(k / 2) % controls] >> (2 * (k & 1));
        if ((c & 3) == 1 || (c & 3) == 2) {
            demo_skip((c & 3) == 1 ? 1.0 : -1.0);
            fuzz_check_bike_bodies();
        }
    }
    for (RiderSlot& s : rider_slots) {
        if (s.bike) bike_destroy(s.bike);
        s = RiderSlot{nullptr, SLOT_LOCAL};
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 18)) return 0;
    setup_once();
    FILE* f = fopen(demo_path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    if (fclose(f) != 0) abort();

    race_state = RaceState{};
    demo_set_playback_path(demo_path.c_str());
    size_t frames = 0;
    if (demo_play_open()) {
        frames = header_bytes(data, size, demo_riders);
        play(data, size);
    }
    demo_play_close();
    race_state = RaceState{};
    check_blend(data, size, frames);
    return 0;
}
