// The bike state codec: the bytes of a frame for known poses and states, the
// pose and state a frame gives back (both layouts), the velocities derived
// from two frames, the blend of two frames and the lookup of received states
// by tick.  The world's terrain is 256 ft a side with its lowest height at
// -8 ft, so the position fields are known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "racing/bike/bike.h"
#include "racing/demo/bikestate.h"
#include "racing/race/race.h"
#include "tests/racing/bike_world.h"

namespace {

const float FIELD = 256, YMIN = -8;
typedef unsigned char Frame[BIKESTATE_FRAME_BYTES];

unsigned field(const unsigned char* f, int offset, int bytes)
{
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | f[offset + i];
    return v;
}

void set_field(unsigned char* f, int offset, int bytes, unsigned v)
{
    for (int i = 0; i < bytes; i++) f[offset + i] = (unsigned char)(v >> (8 * i));
}

void set_quaternion(unsigned char* f, int offset, const double q[4])
{
    for (int i = 0; i < 4; i++) set_field(f, offset + 2 * i, 2, (unsigned)std::floor((q[i] + 1) * 0.5 * 65535));
}

// q = a * b (w first).
void quat_mul(double out[4], const double a[4], const double b[4])
{
    double r[4] = {
        a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3], a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
        a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1], a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
    memcpy(out, r, sizeof r);
}

void axis_angle(double out[4], double x, double y, double z, double angle)
{
    double len = std::sqrt(x * x + y * y + z * z), s = std::sin(angle / 2) / len;
    out[0] = std::cos(angle / 2);
    out[1] = x * s;
    out[2] = y * s;
    out[3] = z * s;
}

// Field sizes of the current layout, for field-by-field comparisons.
struct Field {
    int offset, bytes;
};
const Field FIELDS[] = {{0, 3},  {3, 3},  {6, 3},  {9, 2},  {11, 2}, {13, 2}, {15, 2}, {17, 1}, {18, 1}, {19, 1},
                        {20, 2}, {22, 2}, {24, 2}, {26, 2}, {28, 2}, {30, 2}, {32, 2}, {34, 1}, {35, 1}, {37, 2}};

// Units apart; wheel angles are compared round the circle.
long units_apart(const unsigned char* a, const unsigned char* b, Field f)
{
    long d = std::labs((long)field(a, f.offset, f.bytes) - (long)field(b, f.offset, f.bytes));
    if (f.offset == 34 || f.offset == 35) d = std::min(d, 256 - d);
    return d;
}

struct BikeStateTest : ::testing::Test {
    BikeWorld world;
    Bike* bike = nullptr;
    void SetUp() override
    {
        world.terrain->min_height = YMIN;
        bike = world.make_bike("crf250(2009)", 0, 100, 100);
        net_history_clear_all();
    }
    void TearDown() override { net_history_clear_all(); }
    const dReal* pos(int body) const { return dBodyGetPosition(bike->bodies[body]); }
};

}  // namespace

TEST_F(BikeStateTest, EncodesPositionsAndQuaternionAtTheirEnds)
{
    dBodySetPosition(bike->bodies[BODY_FRAME], FIELD / 2, YMIN, FIELD);
    Frame f;
    bikestate_encode(bike, f);
    const unsigned char want[17] = {0xFF, 0xFF, 0x7F, 0,    0,    0,    0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F};
    for (int i = 0; i < 17; i++) EXPECT_EQ(f[i], want[i]) << "byte " << i;

    // Beyond the field, the rider far off, the engine over its top: held at the ends.
    dBodySetPosition(bike->bodies[BODY_FRAME], -50, YMIN + 1000, 1e30);
    dBodySetPosition(bike->bodies[BODY_RIDER], -100, 1e300, -50);
    bike->engine_speed = 1e6f;
    bikestate_encode(bike, f);
    EXPECT_EQ(field(f, 0, 3), 0u);
    EXPECT_EQ(field(f, 3, 3), 0xFFFFFFu);
    EXPECT_EQ(field(f, 6, 3), 0xFFFFFFu);
    EXPECT_EQ(field(f, 20, 2), 0u);       // -50 ft off: -16
    EXPECT_EQ(field(f, 22, 2), 0xFFFFu);  // +16
    EXPECT_EQ(field(f, 37, 2), 0xFFFFu);
}

TEST_F(BikeStateTest, StateByteOfRidingAndCrashedBikes)
{
    struct Case {
        int crash_timer, gear;
        float dab, throttle;
        unsigned char want;
    };
    for (Case c : {Case{512, 3, 0, 1, 0xF7}, Case{129, 0, 0, 0, 0xF7}, Case{128, 0, 0, 0, 0xF7}, Case{1, 2, 1, 1, 0x07},
                   Case{0, 3, 0.5f, 1, 0xFB}, Case{0, 3, 0.5f, 0.5f, 0x7B}, Case{0, 9, 0, 2, 0xF6},
                   Case{-3, -2, 0, -1, 0x00}, Case{2000000000, 0, 0, 0, 0xF7}}) {
        bike->crash_timer = c.crash_timer;
        bike->gear = c.gear;
        bike->dab_amount = c.dab;
        bike->throttle = c.throttle;
        Frame f;
        bikestate_encode(bike, f);
        EXPECT_EQ(f[36], c.want) << "crash timer " << c.crash_timer << " gear " << c.gear;
    }
}

TEST_F(BikeStateTest, EncodesWithoutATerrainAsAOneFootField)
{
    Terrain* saved = terrain_current;
    terrain_current = nullptr;
    dBodySetPosition(bike->bodies[BODY_FRAME], 0.5, 0.25, 2);
    Frame f;
    bikestate_encode(bike, f);
    EXPECT_EQ(field(f, 0, 3), 0x7FFFFFu);
    EXPECT_EQ(field(f, 3, 3), 0x3FFFFFu);
    EXPECT_EQ(field(f, 6, 3), 0xFFFFFFu);
    bikestate_decode(bike, f, 5, 0);
    EXPECT_NEAR(pos(BODY_FRAME)[0], 0.5, 1e-5);
    terrain_current = saved;
}

// Positions, speeds and controls lost to bad numbers still give a frame (the
// sanitizers watch the conversions); a NaN reads as the low end.
TEST_F(BikeStateTest, NonFiniteStateEncodesAtTheLowEnd)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (dBodyID body : bike->bodies) {
        dBodySetPosition(body, nan, nan, nan);
        dBodySetLinearVel(body, nan, nan, nan);
    }
    bike->engine_speed = (float)nan;
    bike->throttle = (float)nan;
    bike->dab_amount = (float)nan;
    Frame f;
    bikestate_encode(bike, f);
    EXPECT_EQ(field(f, 0, 3), 0u);
    EXPECT_EQ(field(f, 3, 3), 0u);
    EXPECT_EQ(field(f, 19, 1), 0u);  // the fork slider's position
    EXPECT_EQ(field(f, 20, 2), 0u);
    EXPECT_EQ(f[36], bike->gear);
    EXPECT_EQ(field(f, 37, 2), 0u);
    // And the bike comes back from its own frame whole.
    race_state.tick = 5;
    bikestate_decode(bike, f, 5, 1);
    for (dBodyID body : bike->bodies) {
        const dReal* p = dBodyGetPosition(body);
        const dReal* v = dBodyGetLinearVel(body);
        const dReal* w = dBodyGetAngularVel(body);
        for (int k = 0; k < 3; k++) {
            EXPECT_TRUE(std::isfinite(p[k]));
            EXPECT_TRUE(std::isfinite(v[k]));
            EXPECT_TRUE(std::isfinite(w[k]));
        }
    }
}

TEST_F(BikeStateTest, DecodesTheStateByte)
{
    Frame f;
    bikestate_encode(bike, f);
    dJointID seat = bike->joints[JOINT_RIDER];

    // A crash: the timer from the countdown, the rider off the bike.
    f[36] = 0xF7;
    bike->throttle = 1;
    bikestate_decode(bike, f, 5, 0);
    EXPECT_EQ(bike->crash_timer, 128);
    EXPECT_EQ(bike->throttle, 0);
    EXPECT_EQ(dJointGetBody(seat, 0), nullptr);
    EXPECT_GT(bike->dab_amount, 0);
    f[36] = 0x07;
    bikestate_decode(bike, f, 5, 0);
    EXPECT_EQ(bike->crash_timer, 1);

    // Riding again: the rider joint holds the rider where the frame puts it.
    dBodySetPosition(bike->bodies[BODY_RIDER], 0, 0, 0);
    f[36] = 0xFB;
    bikestate_decode(bike, f, 5, 0);
    EXPECT_EQ(bike->crash_timer, 0);
    EXPECT_EQ(bike->gear, 3);
    EXPECT_EQ(bike->throttle, 1);
    EXPECT_GT(bike->dab_amount, 0);
    EXPECT_EQ(dJointGetBody(seat, 0), bike->bodies[BODY_RIDER]);
    EXPECT_EQ(dJointGetBody(seat, 1), bike->bodies[BODY_FRAME]);
    Frame again;
    bikestate_encode(bike, again);
    for (int i = 20; i < 34; i++) EXPECT_NEAR(again[i], f[i], 2) << "byte " << i;
    EXPECT_NEAR(pos(BODY_RIDER)[0] - pos(BODY_FRAME)[0], 32.0 * field(f, 20, 2) / 65535 - 16, 1e-3);

    // Gears the bike does not have step down.
    bike->def.gear_ratios[5] = 0;
    bike->def.gear_ratios[4] = 0;
    struct Case {
        unsigned char state;
        int gear;
    };
    for (Case c : {Case{0x02, 2}, Case{0x05, 3}, Case{0x06, 3}, Case{0x83, 3}}) {
        f[36] = c.state;
        bikestate_decode(bike, f, 5, 0);
        EXPECT_EQ(bike->gear, c.gear) << "state " << (int)c.state;
    }
    EXPECT_NEAR(bike->throttle, 8.0f / 15, 1e-6);
}

TEST_F(BikeStateTest, LinearVelocityFromTheMoveOverTheTicks)
{
    Frame a, b;
    bikestate_encode(bike, a);
    memcpy(b, a, sizeof a);
    // Half a foot along x: 2^24 - 1 units span 256 ft.
    set_field(b, 0, 3, field(a, 0, 3) + 32768);
    struct Case {
        int race_tick, ticks;
        float speed;
    };
    for (Case c : {Case{10, 1, 64}, Case{10, 4, 16}, Case{0, 1, 0}, Case{10, 0, 0}}) {
        race_state.tick = c.race_tick;
        for (dBodyID body : bike->bodies) dBodySetLinearVel(body, 0, 0, 0);
        bikestate_decode(bike, a, 5, c.ticks);
        bikestate_decode(bike, b, 5, c.ticks);
        for (int i = 0; i < BIKE_BODIES; i++) {
            const dReal* v = dBodyGetLinearVel(bike->bodies[i]);
            EXPECT_NEAR(v[0], c.speed, 0.02) << "body " << i << " ticks " << c.ticks;
            EXPECT_NEAR(v[1], 0, 0.02);
            EXPECT_NEAR(v[2], 0, 0.02);
        }
    }
}

// The rotation axis along a body axis is the case where that axis does not
// move; the angle must still come out.
TEST_F(BikeStateTest, AngularVelocityAboutEachBodyAxis)
{
    race_state.tick = 10;
    double base[4];
    axis_angle(base, 0.3, 1, -0.2, 0.7);
    struct Case {
        double x, y, z, angle;
    };
    for (Case c : {Case{1, 0, 0, 0.05}, Case{0, 1, 0, 0.05}, Case{0, 0, 1, -0.05}, Case{1, 2, 3, 0.08},
                   Case{0, 1, 0, 3.0}, Case{1, 0, 0, 0}}) {
        double turn[4], q[4];
        axis_angle(turn, c.x, c.y, c.z, c.angle);
        quat_mul(q, base, turn);  // turned about the body axis
        Frame a, b;
        bikestate_encode(bike, a);
        memcpy(b, a, sizeof a);
        set_quaternion(a, 9, base);
        set_quaternion(b, 9, q);
        bikestate_decode(bike, a, 5, 1);
        bikestate_decode(bike, b, 5, 1);
        // The expected spin: the body axis in world coordinates, angle per tick.
        dVector3 world_axis;
        double len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
        dBodyVectorToWorld(bike->bodies[BODY_FRAME], c.x / len, c.y / len, c.z / len, world_axis);
        const dReal* w = dBodyGetAngularVel(bike->bodies[BODY_FRAME]);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(w[k], world_axis[k] * c.angle * 128, 0.05) << "axis " << c.x << c.y << c.z << " k " << k;
        for (dBodyID body : bike->bodies)
            for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(dBodyGetAngularVel(body)[k]));
    }

    // A wheel turning on its axle, the frame still: the axle axis is the same
    // to the last bit in both poses.
    Frame a, b;
    bikestate_encode(bike, a);
    set_quaternion(a, 9, base);
    memcpy(b, a, sizeof a);
    a[34] = 100;
    b[34] = 110;
    bikestate_decode(bike, a, 5, 1);
    bikestate_decode(bike, b, 5, 1);
    dVector3 axle;
    dBodyVectorToWorld(bike->bodies[BODY_FORK_LOWER], -1, 0, 0, axle);
    const dReal* w = dBodyGetAngularVel(bike->bodies[BODY_FRONT_WHEEL]);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(w[k], axle[k] * (10 / 255.0 * 2 * M_PI) * 128, 0.05) << "k " << k;
    EXPECT_NEAR(dBodyGetAngularVel(bike->bodies[BODY_REAR_WHEEL])[0], 0, 1e-3);
}

// Random poses within the fields' ranges: the frame a decoded pose encodes to
// decodes and encodes again to within two units a field.
TEST_F(BikeStateTest, EncodeDecodeEncodeOfRandomPoses)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<unsigned> byte(0, 255);
    std::normal_distribution<double> normal;
    const unsigned char states[] = {0x00, 0x11, 0xF2, 0x73, 0x54, 0x0B, 0x37, 0xF7, 0x81};
    for (int round = 0; round < 40; round++) {
        Frame r;
        for (unsigned char& c : r) c = (unsigned char)byte(rng);
        double q[4];
        for (int off : {9, 26}) {
            double n = 0;
            for (double& c : q) {
                c = normal(rng);
                n += c * c;
            }
            for (double& c : q) c /= std::sqrt(n);
            set_quaternion(r, off, q);
        }
        r[36] = states[round % 9];
        race_state.tick = round % 2;
        Frame e1, e2;
        bikestate_decode(bike, r, 5, 1);
        bikestate_encode(bike, e1);
        bikestate_decode(bike, e1, 5, 1);
        bikestate_encode(bike, e2);
        for (Field f : FIELDS) {
            EXPECT_LE(units_apart(e1, e2, f), 2) << "round " << round << " offset " << f.offset;
            if (f.offset < 9 || (f.offset >= 17 && f.offset < 26) || f.offset >= 34) {
                EXPECT_LE(units_apart(r, e1, f), 2) << "round " << round << " offset " << f.offset;
            }
        }
        EXPECT_EQ(e1[36] & 7, r[36] & 7);
        EXPECT_EQ(e2[36] & 7, r[36] & 7);
        EXPECT_NEAR(e1[36] >> 4, r[36] >> 4, 1);
        EXPECT_NEAR(e2[36] >> 4, e1[36] >> 4, 1);
    }
}

TEST_F(BikeStateTest, OldLayoutPlacesTheRiderAlongItsAxis)
{
    Frame v5;
    double q[4];
    axis_angle(q, 0, 1, 0, 0.6);
    bikestate_encode(bike, v5);
    set_quaternion(v5, 9, q);
    const BikeDef* d = &bike->def;
    struct Case {
        unsigned char rider;
        float offset;
    };
    for (Case c : {Case{0, d->rider_range_min}, Case{255, d->rider_range_max}}) {
        unsigned char v4[BIKESTATE_V4_FRAME_BYTES];
        memcpy(v4, v5, 20);
        v4[20] = c.rider;
        v4[21] = v4[22] = 128;
        v4[23] = 0x82;
        set_field(v4, 24, 2, 0xFFFF);
        bikestate_decode(bike, v4, 4, 0);
        float len = std::sqrt(d->rider_axis[0] * d->rider_axis[0] + d->rider_axis[1] * d->rider_axis[1] +
                              d->rider_axis[2] * d->rider_axis[2]);
        dVector3 want;
        dBodyGetRelPointPos(bike->bodies[BODY_FRAME],
                            d->rider_rest[0] + c.offset * d->rider_axis[0] / len - d->frame_pos[0],
                            d->rider_rest[1] + c.offset * d->rider_axis[1] / len - d->frame_pos[1],
                            d->rider_rest[2] + c.offset * d->rider_axis[2] / len - d->frame_pos[2], want);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(pos(BODY_RIDER)[k], want[k], 1e-4);
        const dReal* rq = dBodyGetQuaternion(bike->bodies[BODY_RIDER]);
        const dReal* fq = dBodyGetQuaternion(bike->bodies[BODY_FRAME]);
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(fq[k], q[k], 1e-4);
            EXPECT_NEAR(rq[k], fq[k], 1e-9);
        }
        EXPECT_EQ(bike->gear, 2);
        EXPECT_NEAR(bike->throttle, 8.0f / 15, 1e-6);
        EXPECT_NEAR(bike->engine_speed, 32768 * M_PI / 30, 0.01);
        Frame back;
        bikestate_encode(bike, back);
        EXPECT_NEAR(back[34], 128, 1);
        EXPECT_NEAR(back[35], 128, 1);
    }
}

TEST(BikeStateLerp, EndsAndMiddles)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<unsigned> byte(0, 255);
    Frame a, b, out;
    for (int round = 0; round < 20; round++) {
        for (int i = 0; i < BIKESTATE_FRAME_BYTES; i++) {
            a[i] = (unsigned char)byte(rng);
            b[i] = (unsigned char)byte(rng);
        }
        // Unit quaternions, so that re-normalising keeps them.
        const double qa[4] = {0.5, 0.5, -0.5, 0.5}, qb[4] = {0.6, 0, 0.8, 0};
        set_quaternion(a, 9, qa);
        set_quaternion(a, 26, qb);
        set_quaternion(b, 9, qb);
        set_quaternion(b, 26, qa);
        bikestate_lerp(out, a, b, 0);
        for (Field f : FIELDS) EXPECT_LE(units_apart(out, a, f), 2) << "offset " << f.offset;
        EXPECT_EQ(out[36], a[36]);
    }
    memset(a, 0, sizeof a);
    memset(b, 0xFF, sizeof b);
    struct Case {
        float t;
        unsigned pos, rpm;
    };
    for (Case c : {Case{0.5f, 0x7FFFFF, 0x7FFF}, Case{2, 0xFFFFFF, 0xFFFF}, Case{-1, 0, 0}}) {
        bikestate_lerp(out, a, b, c.t);
        EXPECT_NEAR((double)field(out, 3, 3), c.pos, 1) << "t " << c.t;
        EXPECT_NEAR((double)field(out, 37, 2), c.rpm, 1) << "t " << c.t;
    }
    // Two signs of one rotation blend to that rotation.
    const double q[4] = {0.6, 0, 0.8, 0}, minus_q[4] = {-0.6, 0, -0.8, 0};
    set_quaternion(a, 9, q);
    set_quaternion(b, 9, minus_q);
    bikestate_lerp(out, a, b, 0.5f);
    for (int k = 0; k < 4; k++) EXPECT_NEAR(std::fabs(field(out, 9 + 2 * k, 2) / 32767.5 - 1), std::fabs(q[k]), 1e-3);
    // A bad t still gives a frame.
    bikestate_lerp(out, a, b, std::numeric_limits<float>::quiet_NaN());
    bikestate_lerp(out, a, b, 1e30f);
}

TEST(BikeStateLerp, WheelAnglesTakeTheShortWayRound)
{
    struct Case {
        unsigned char a, b;
        float t;
        int want;
    };
    // 250 -> 5 turns forward across 255/0; 5 -> 250 turns back across it; a
    // turn back of more than an eighth is taken as the long way forward.
    for (Case c : {Case{250, 5, 0.25f, 252}, Case{250, 5, 0.5f, 0}, Case{250, 5, 0.75f, 2}, Case{5, 250, 0.5f, 0},
                   Case{10, 100, 0.5f, 55}, Case{100, 80, 0.5f, 90}, Case{100, 10, 0.5f, 182}}) {
        Frame a = {}, b = {}, out;
        a[34] = a[35] = c.a;
        b[34] = b[35] = c.b;
        bikestate_lerp(out, a, b, c.t);
        for (int off : {34, 35}) {
            int d = std::abs((int)out[off] - c.want);
            EXPECT_LE(std::min(d, 256 - d), 1) << (int)c.a << " -> " << (int)c.b << " at " << c.t;
        }
    }
}

// The low nibble packs gear and dab bit: counting through it would reach the
// crash code 7 between gear 3 and gear 3 dabbing.
TEST(BikeStateLerp, StateNibbleComesWholeFromTheNearerFrame)
{
    struct Case {
        unsigned char a, b;
    };
    for (Case c : {Case{0x53, 0xAB}, Case{0x0B, 0x03}, Case{0xF7, 0x03}, Case{0x03, 0x07}, Case{0x00, 0x0E}}) {
        Frame a = {}, b = {}, out;
        a[36] = c.a;
        b[36] = c.b;
        for (int i = -4; i <= 14; i++) {
            float t = i / 10.0f;
            bikestate_lerp(out, a, b, t);
            unsigned char nearer = t < 0.5f ? c.a : c.b;
            EXPECT_EQ(out[36] & 15, nearer & 15) << std::hex << (int)c.a << " -> " << (int)c.b << " at " << t;
            EXPECT_EQ(out[36] >> 4, c.a >> 4);
        }
    }
}

TEST_F(BikeStateTest, HistoryLookupByTick)
{
    NetStateHistory* h = &net_state_history[3];
    Frame live, out, zeros = {};
    // Empty: the live bike, or zeros for a slot without one or out of range.
    world.rider_slots_put(bike_create("crf250(2009)", 3, "3", nullptr, nullptr, nullptr, nullptr), 3, SLOT_REMOTE);
    bikestate_encode(rider_slots[3].bike, live);
    net_state_at(3, out, 50);
    EXPECT_EQ(memcmp(out, live, sizeof out), 0);
    for (int slot : {4, -1, (int)RACE_SLOTS}) {
        memset(out, 0xAA, sizeof out);
        net_state_at(slot, out, 50);
        EXPECT_EQ(memcmp(out, zeros, sizeof out), 0) << "slot " << slot;
    }

    Frame a = {}, b = {}, c;
    set_field(b, 0, 3, 1000);
    memset(c, 0x55, sizeof c);
    net_history_push(h, 10, a);
    net_history_push(h, 20, b);
    net_history_push(h, 20, c);  // a repeat of the newest tick
    EXPECT_EQ(h->newest, 2);
    struct Case {
        int tick;
        unsigned x;
    };
    for (Case k : {Case{15, 500}, Case{12, 200}, Case{10, 0}, Case{20, 1000}, Case{25, 1000}, Case{5, 0}}) {
        net_state_at(3, out, k.tick);
        EXPECT_NEAR((double)field(out, 0, 3), k.x, 1) << "tick " << k.tick;
    }

    // A ring run round past index 127: ticks 2i, the x field 1000 i.
    net_history_clear(h);
    for (int i = 0; i < 130; i++) {
        Frame f = {};
        set_field(f, 0, 3, 1000u * i);
        net_history_push(h, 2 * i, f);
    }
    EXPECT_EQ(h->newest, 2);
    for (Case k : {Case{253, 126500}, Case{255, 127500}, Case{254, 127000}, Case{256, 128000}, Case{257, 128500},
                   Case{300, 129000}}) {
        net_state_at(3, out, k.tick);
        EXPECT_NEAR((double)field(out, 0, 3), k.x, 1) << "tick " << k.tick;
    }
}
