// The tests' and benchmarks' stand-in rider: arcade physics, automatic
// shifting, steering for the next point of the course, a steady throttle up
// to a speed it can take the turns at (and full throttle from slow).  It takes
// a robot's bike over from the auto pilot, which leaves a bike without a
// personality alone.
#pragma once
#include <ode/ode.h>

#include <cmath>

#include "base/util/util.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "racing/bike/bike_dynamics.h"
#include "racing/bike/bike_setters.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "track/objects/gates.h"

inline void scripted_ride(Bike* b, float throttle = 0.6f, float top_speed = 40)
{
    // Ticks each slot's bike has been all but stopped.
    static int stalled[RACE_SLOTS];
    b->personality = 0;
    bike_set_arcade_physics(b, 1);
    bike_set_auto_shift(b, 1);
    float target[3];
    bike_course_target(b, 0, target);
    const dReal* p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    // Close to the gate it makes for: on to the one after, to come out of the
    // turns on the line rather than wide into the bales.
    float gx = target[0] - (float)p[0], gz = target[2] - (float)p[2];
    if (gx * gx + gz * gz < 15 * 15 && lap_list && timing_gate_count > 0) {
        int g = lap_list[race_list_position(b->gates_passed + 1)] % LAP_PASS_MARK;
        if (g >= 0 && g < timing_gate_count)
            for (int k = 0; k < 3; k++) target[k] = timing_gates[g].center[k];
    }
    const dReal* r = dBodyGetRotation(b->bodies[BODY_FRAME]);
    // Forward is the frame's -z axis.
    float fx = (float)-r[2], fz = (float)-r[10];
    float dx = target[0] - (float)p[0], dz = target[2] - (float)p[2];
    float turn = std::atan2(fz * dx - fx * dz, fx * dx + fz * dz);  // + : the target lies to the left
    // Slower where the course turns away; from slow, nearly straight until
    // the bike has the speed to turn (at full lock it only falls over).
    const dReal* v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    float speed = std::sqrt((float)(v[0] * v[0] + v[2] * v[2]));
    float lock = speed < 10 ? 0.3f : 1;
    bike_set_steer(b, clampf(-2.5f * turn, -lock, lock));
    float limit = std::fabs(turn) > 0.3f ? top_speed * 0.45f : top_speed;
    int& still = stalled[(unsigned)b->slot % RACE_SLOTS];
    still = still > 256 || (speed < 3 && race_state.tick > race_state.gate_drop_tick) ? still + 1 : 0;
    // Stalled (on a jump's face, or against the bales) for two seconds: back
    // up for two, the nose swinging toward the course, then go again.
    bool back = still > 256 && still < 512;
    if (still >= 512) still = 0;
    bike_set_back_up(b, back ? 1 : 0);
    if (back) bike_set_steer(b, clampf(-2.5f * turn, -1, 1));
    bike_set_throttle(b, back ? 0 : speed < limit ? throttle : 0);
    bike_set_clutch(b, back ? 0 : 1);
    bike_set_front_brake(b, !back && speed > limit + 5 ? 0.4f : 0);
    bike_set_rear_brake(b, !back && speed > limit + 5 ? 0.4f : 0);
}
