// Cameras: the rider view, the chase camera behind the own rider, the orbit
// camera around another rider and the free-flying camera.
//
// A damaged demo or a misbehaving peer can hand us bodies with NaN or
// infinite positions; such a frame is never built: the caller's frame stays
// as it was, and no NaN goes to the terrain queries (whose cell indexes are
// integer conversions) or to the renderer.
#include "frontend/camera.h"

#include <cmath>
#include <cstdio>

#include "frontend/bindings.h"
#include "frontend/game.h"
#include "frontend/scene.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "racing/race/race.h"
#include "track/terrain/terrain.h"

float chase_center[3] = {0, 2.52f, 0.52f};
int print_orientation = 0;
OrbitCamera orbit_camera = {0, 10, 5};
FreeCamera free_camera = {};
float listener_velocity[3] = {0, 0, 0};

namespace {

const double PI = 3.14159265358979323846;

// The chase and orbit eyes keep this far over the smoothed ground, the free
// camera this far.
const double CHASE_FLOOR = 5.0;
const double FREE_FLOOR = 2.0;
const float GROUND_RADIUS = 10.0f;

bool finite3(const dReal* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

bool finite_n(const float* v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

bool frame_finite(const CameraFrame& f) { return finite_n(f.position, 3) && finite_n(f.axes, 9); }

// The body's position, rotation and velocity all finite.
bool body_finite(dBodyID body)
{
    const dReal* R = dBodyGetRotation(body);
    for (int i = 0; i < 12; i++)
        if ((i & 3) != 3 && !std::isfinite(R[i])) return false;
    return finite3(dBodyGetPosition(body)) && finite3(dBodyGetLinearVel(body));
}

// An angle into -pi..pi (NaN stays NaN; no loop that an infinity could hang).
double wrap_pi(double a)
{
    if (a >= -PI && a <= PI) return a;
    return std::remainder(a, 2 * PI);
}

double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Moves value toward target by at most step, without passing it.
double approach(double value, double target, double step) { return value + clampd(target - value, -step, step); }

void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The smoothed ground at (x, z) plus floor, or -infinity where there is no
// ground to keep above (no terrain, or a point we cannot look up).
double ground_floor(double x, double z, double floor)
{
    if (!terrain_current || !std::isfinite(x) || !std::isfinite(z)) return -INFINITY;
    return terrain_height_smoothed(terrain_current, (float)x, (float)z, GROUND_RADIUS) + floor;
}

// The frame body point at chase_center in world coordinates.
void chase_point(dBodyID frame, double p[3])
{
    dVector3 w;
    dBodyGetRelPointPos(frame, chase_center[0], chase_center[1], chase_center[2], w);
    p[0] = w[0], p[1] = w[1], p[2] = w[2];
}

// A camera at eye looking at p, with the world's up as its up side.  Leaves
// out alone when the frame would not be finite.
void look_at(const double eye[3], const double p[3], CameraFrame* out)
{
    double back[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
    double len = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    if (!(len > 0)) return;
    for (double& c : back) c /= len;
    const double world_up[3] = {0, 1, 0};
    double right[3], up[3];
    cross(world_up, back, right);
    double rl = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
    if (!(rl > 0)) return;
    for (double& c : right) c /= rl;
    cross(back, right, up);
    CameraFrame f;
    for (int i = 0; i < 3; i++) {
        f.position[i] = (float)eye[i];
        f.axes[i] = (float)right[i];
        f.axes[3 + i] = (float)up[i];
        f.axes[6 + i] = (float)back[i];
    }
    if (frame_finite(f)) *out = f;
}

void set_listener(const dReal* v)
{
    for (int i = 0; i < 3; i++) listener_velocity[i] = (float)v[i];
}

bool bike_usable(Bike* bike) { return bike && bike_get_frame_body(bike) && body_finite(bike_get_frame_body(bike)); }

Bike* slot_bike(int slot) { return slot >= 0 && slot < RACE_SLOTS ? rider_slots[slot].bike : nullptr; }

}  // namespace

float camera_chase_blend(float speed)
{
    if (!(speed > 10)) return 0;
    if (speed >= 30) return 1;
    return (float)clampd((speed - 10) * 0.05, 0, 1);
}

void camera_rider_frame(dBodyID body, CameraFrame* out)
{
    if (!body) return;
    double h = setting_first_person_height.value;
    double ex = 0, ey = 0.5 + (1.0583829879760742 - 0.5) * h, ez = -0.4 + (-1.1933695077896118 + 0.4) * h;
    dVector3 eye;
    dBodyGetRelPointPos(body, ex, ey, ez, eye);
    const dReal* R = dBodyGetRotation(body);
    // The body's axes are the columns of its rotation.
    double right[3] = {R[0], R[4], R[8]}, up[3] = {R[1], R[5], R[9]}, back[3] = {R[2], R[6], R[10]};
    if (print_orientation)
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", race_state.tick * dt, eye[0], eye[1],
               eye[2], right[0], right[1], right[2], back[0], back[1], back[2]);
    if (!body_finite(body)) return;
    double a = setting_first_person_angle.value * 0.017453292519943295;
    double s = std::sin(a), c = std::cos(a);
    CameraFrame f;
    for (int i = 0; i < 3; i++) {
        f.position[i] = (float)eye[i];
        f.axes[i] = (float)right[i];
        f.axes[3 + i] = (float)(up[i] * c - back[i] * s);
        f.axes[6 + i] = (float)(up[i] * s + back[i] * c);
    }
    if (!frame_finite(f)) return;
    *out = f;
    set_listener(dBodyGetLinearVel(body));
}

void camera_chase_frame(Bike* bike, CameraFrame* out)
{
    // Used when the forward direction vanishes (a bike on end at rest, or a
    // velocity that cancels the body axis).
    static double last_forward[2] = {0, -1};
    if (!bike_usable(bike)) return;
    dBodyID frame = bike_get_frame_body(bike);
    double p[3];
    chase_point(frame, p);
    const dReal* R = dBodyGetRotation(frame);
    double fx = -R[2], fz = -R[10];  // the horizontal part of the body's -Z axis
    if (setting_rigid_camera.index == 0) {
        const dReal* v = dBodyGetLinearVel(frame);
        double speed = std::sqrt(v[0] * v[0] + v[2] * v[2]);
        double s = camera_chase_blend((float)speed);
        fx += (v[0] - fx) * s;
        fz += (v[2] - fz) * s;
    }
    double len = std::sqrt(fx * fx + fz * fz);
    if (len > 1e-6 && std::isfinite(len)) {
        last_forward[0] = fx / len;
        last_forward[1] = fz / len;
    }
    double eye[3] = {p[0] - last_forward[0] * 10, 0, p[2] - last_forward[1] * 10};
    eye[1] = std::fmax(p[1] + CHASE_FLOOR, ground_floor(eye[0], eye[2], CHASE_FLOOR));
    look_at(eye, p, out);
    set_listener(dBodyGetLinearVel(frame));
}

void camera_orbit_frame(Bike* bike, CameraFrame* out)
{
    if (!bike_usable(bike)) return;
    dBodyID frame = bike_get_frame_body(bike);
    double p[3];
    chase_point(frame, p);
    double yaw = orbit_camera.yaw, d = orbit_camera.distance;
    double eye[3] = {p[0] + std::sin(yaw) * d, 0, p[2] + std::cos(yaw) * d};
    eye[1] = std::fmax(p[1] + orbit_camera.height, ground_floor(eye[0], eye[2], CHASE_FLOOR));
    look_at(eye, p, out);
    set_listener(dBodyGetLinearVel(frame));
}

void camera_free_frame(CameraFrame* out)
{
    const FreeCamera& fc = free_camera;
    double sy = std::sin(fc.yaw), cy = std::cos(fc.yaw), sp = std::sin(fc.pitch), cp = std::cos(fc.pitch);
    double right[3] = {-cy, 0, sy};
    double back[3] = {-sy * cp, -sp, -cy * cp};
    double up[3];
    cross(back, right, up);
    CameraFrame f;
    for (int i = 0; i < 3; i++) {
        f.position[i] = fc.position[i];
        f.axes[i] = (float)right[i];
        f.axes[3 + i] = (float)up[i];
        f.axes[6 + i] = (float)back[i];
    }
    listener_velocity[0] = listener_velocity[1] = listener_velocity[2] = 0;
    if (frame_finite(f)) *out = f;
}

void orbit_camera_steer(const RiderControls* c)
{
    OrbitCamera& o = orbit_camera;
    o.yaw = (float)wrap_pi(o.yaw + c->steer * 0.006135923151542565);
    if (c->throttle > 0.5f) o.distance = (float)std::fmax(o.distance - 1.0 / 64, 0.25);
    if (c->front_brake > 0.5f) o.distance += 1.0f / 64;
    if (!(o.distance >= 0.25f)) o.distance = 0.25f;
    o.height += (float)(dt * c->shift);
}

void free_camera_steer(const RiderControls* c, Bike* viewed, int paused)
{
    FreeCamera& fc = free_camera;
    double target_yaw = c->steer * 1.1780972450961724, target_pitch = c->shift * (PI / 4);
    if (c->sit_dab > 0.125f && bike_usable(viewed)) {
        dBodyID frame = bike_get_frame_body(viewed);
        const dReal* bp = dBodyGetPosition(frame);
        const dReal* bv = dBodyGetLinearVel(frame);
        double d0[3], d1[3];
        for (int i = 0; i < 3; i++) {
            d0[i] = bp[i] - fc.position[i];
            d1[i] = d0[i] + bv[i] * dt;
        }
        double yaw0 = std::atan2(d0[0], d0[2]), yaw1 = std::atan2(d1[0], d1[2]);
        double pitch0 = std::atan2(d0[1], std::sqrt(d0[0] * d0[0] + d0[2] * d0[2]));
        double pitch1 = std::atan2(d1[1], std::sqrt(d1[0] * d1[0] + d1[2] * d1[2]));
        double lead_yaw = 0, lead_pitch = 0;
        if (!paused) {
            lead_yaw = clampd(wrap_pi(yaw1 - yaw0) / dt, -2 * PI, 2 * PI);
            lead_pitch = clampd((pitch1 - pitch0) / dt, -2 * PI, 2 * PI);
        }
        double yaw_error = wrap_pi(yaw0 - fc.yaw), pitch_error = pitch0 - fc.pitch;
        if ((lead_yaw > 0 && yaw_error < 0) || (lead_yaw < 0 && yaw_error > 0)) lead_yaw = 0;
        if ((lead_pitch > 0 && pitch_error < 0) || (lead_pitch < 0 && pitch_error > 0)) lead_pitch = 0;
        // A free camera whose own state went bad keeps to the manual targets.
        if (std::isfinite(yaw_error) && std::isfinite(pitch_error)) {
            target_yaw = lead_yaw + clampd(yaw_error, -PI / 2, PI / 2);
            target_pitch = lead_pitch + pitch_error * (PI / 4);
        }
    }
    double step = PI * dt;  // pi rad/s^2 of angular acceleration
    fc.yaw_rate = (float)approach(fc.yaw_rate, target_yaw, step);
    fc.pitch_rate = (float)approach(fc.pitch_rate, target_pitch, step);
    fc.yaw = (float)wrap_pi(fc.yaw + fc.yaw_rate * dt);
    fc.pitch = (float)clampd(fc.pitch + fc.pitch_rate * dt, -PI / 2, PI / 2);

    double speed = fc.speed;
    if (c->throttle > 0.5f) speed = std::fmin(speed + 80 * dt, 100);
    if (c->front_brake > 0.5f) speed = std::fmax(speed - 80 * dt, -100);
    speed = speed > 0 ? std::fmax(speed - 60 * dt, 0) : std::fmin(speed + 60 * dt, 0);
    fc.speed = (float)speed;
    if (std::fabs(fc.speed) > 0.0001f) {
        double cp = std::cos(fc.pitch);
        double dir[3] = {std::sin(fc.yaw) * cp, std::sin(fc.pitch), std::cos(fc.yaw) * cp};
        for (int i = 0; i < 3; i++) fc.position[i] = (float)(fc.position[i] + fc.speed * dt * dir[i]);
        double floor = ground_floor(fc.position[0], fc.position[2], FREE_FLOOR);
        if (fc.position[1] < floor) fc.position[1] = (float)floor;
    }
}

// Each drawing path keeps the last frame it drew, so that a bad body leaves
// the view where it was.
static CameraFrame identity_frame()
{
    CameraFrame f = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    return f;
}

void world_draw_from_body(dBodyID body, int slot)
{
    static CameraFrame frame = identity_frame();
    camera_rider_frame(body, &frame);
    world_draw(frame.position, frame.axes, slot);
}

void camera_chase_or_orbit(int slot)
{
    static CameraFrame frame = identity_frame();
    Bike* bike = slot_bike(slot);
    if (!bike) {
        camera_free_frame(&frame);
    } else if (rider_slots[slot].kind == SLOT_LOCAL) {
        camera_chase_frame(bike, &frame);
    } else {
        camera_orbit_frame(bike, &frame);
    }
    world_draw(frame.position, frame.axes, -1);
}

void camera_free()
{
    static CameraFrame frame = identity_frame();
    camera_free_frame(&frame);
    world_draw(frame.position, frame.axes, -1);
}

void camera_take_controls(int mode)
{
    if (mode == VIEW_CHASE) {
        orbit_camera_steer(&rider_controls);
    } else if (mode == VIEW_FREE) {
        free_camera_steer(&rider_controls, slot_bike(viewed_slot), paused);
    }
}
