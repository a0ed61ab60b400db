// The rider pose and bike drawing: the two-bone limb solver, where the feet go
// while crashing and dabbing, which parts each view draws, that drawing never
// changes the simulation, and that the generated rider model skinned over a
// posed skeleton puts its hands on the grips and its feet on the pegs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/gl/render_state.h"
#include "base/model/model.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_draw.h"
#include "racing/bike/bike_controls.h"
#include "racing/bike/bike_dynamics.h"
#include "racing/bike/bike_setters.h"
#include "tests/base/test_glcaps_context.h"
#include "tests/racing/bike_world.h"

namespace {

float dist(const float a[3], const float b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

bool finite3v(const float a[3]) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

// Takes a point from the body's own coordinates to world coordinates. ODE fills a dVector3 of
// dReal, so the result is narrowed to float for comparison with the pose code's arrays.
void rel_point(dBodyID body, const float p[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], w);
    for (int i = 0; i < 3; i++) out[i] = (float)w[i];
}

// ---------------------------------------------------------------- two_bone_ik

TEST(RiderPoseIk, BonesKeepTheirLengthsAndBendTowardThePole)
{
    // The pole is square to every target below, so the joint's y alone tells how far the limb
    // bends toward it.
    const float root[3] = {0, 0, 0}, pole[3] = {0, 1, 0};
    // The bones reach 2.5 together. The solver stops at 95 % of that, 2.375, so a limb never goes
    // quite straight.
    const float l1 = 1, l2 = 1.5f;
    struct Case {
        const char* what;
        float target[3];
        float end[3];  // where the second bone ends: the target, or the reach along it
    } cases[] = {
        {"within reach", {2, 0, 0}, {2, 0, 0}},
        {"beyond reach", {5, 0, 0}, {0.95f * 2.5f, 0, 0}},
        {"beyond reach, aslant", {0, 0, -4}, {0, 0, -0.95f * 2.5f}},
    };
    for (const Case& c : cases) {
        float j[3];
        // For a target at 2 the joint comes out near (0.69, 0.73, 0). At the capped reach of 2.375
        // it is about 0.92 along and 0.38 toward the pole, still above the 0.3 asked for below.
        two_bone_ik(j, root, l1, c.target, l2, pole);
        EXPECT_NEAR(dist(j, root), l1, 1e-4f) << c.what;
        // Measured to the reachable end, not the target: from a target at 5 the second bone could
        // not have its own length.
        EXPECT_NEAR(dist(j, c.end), l2, 1e-4f) << c.what;
        // Bent, toward the pole, even where the target is out of reach.
        EXPECT_GT(j[1], 0.3f) << c.what;
    }
}

// Limbs for which no proper triangle exists: no direction to the target, a target at 0.2 when the
// bones fold no closer than 1.5 - 1 = 0.5, or a pole that gives no side to bend to.
TEST(RiderPoseIk, DegenerateLimbsStayFinite)
{
    struct Case {
        const char* what;
        float target[3], pole[3];
    } cases[] = {
        {"target on the root", {0, 0, 0}, {0, 1, 0}},
        {"target and pole on the root", {0, 0, 0}, {0, 0, 0}},
        {"target nearer than the bones fold", {0.2f, 0, 0}, {0, 1, 0}},
        {"pole on the line", {2, 0, 0}, {3, 0, 0}},
    };
    const float root[3] = {0, 0, 0};
    for (const Case& c : cases) {
        float j[3];
        two_bone_ik(j, root, 1, c.target, 1.5f, c.pole);
        EXPECT_TRUE(finite3v(j)) << c.what;
        // Only an upper bound, since these limbs have no exact solution: the joint may fall short
        // of the first bone's length but not stretch it.
        EXPECT_LE(dist(j, root), 1 + 1e-4f) << c.what;
    }
}

// ---------------------------------------------------------------- feet

TEST(RiderPoseFoot, CrashFeetBlendInOverTheLastTicks)
{
    BikeWorld w;
    Bike* b = w.make_bike();
    // With no dab, only the crash timer can take the feet off the pegs.
    b->dab_amount = 0;
    // From the first set to the second, both feet move by (4, 4, -4).
    const float crash_a[2][3] = {{10, 1, 3}, {-7, 2, 9}};
    const float crash_b[2][3] = {{14, 5, -1}, {-3, 6, 5}};
    struct Case {
        // The expected shares fit (timer - 64) / 64 held between 1/128 and 1: 96 gives 0.5, 512 is
        // capped at 1, and 64 and 1 both stay at 1/128.
        int timer;
        float t;  // share of the way from the (swung-out) pegs to the crash feet
    } cases[] = {{512, 1}, {128, 1}, {96, 0.5f}, {64, 1.0f / 128}, {1, 1.0f / 128}};
    for (const Case& c : cases) {
        b->crash_timer = c.timer;
        // The weights start at a value no pose gives, so one left unwritten by the first run fails
        // the checks below.
        float feet[2][2][3], wl = -1, wr = -1;
        // Two runs that differ only in the crash feet cancel the peg part of the blend, so the
        // test needs no peg position. At timer 96 each foot must move by 0.5 x (4, 4, -4) = (2, 2,
        // -2).
        for (int run = 0; run < 2; run++) {
            const float(*crash)[3] = run ? crash_b : crash_a;
            memcpy(b->left_foot_pos, crash[0], sizeof b->left_foot_pos);
            memcpy(b->right_foot_pos, crash[1], sizeof b->right_foot_pos);
            rider_pose_foot(b, feet[run][0], &wl, feet[run][1], &wr);
            EXPECT_EQ(wl, 1) << c.timer;
            EXPECT_EQ(wr, 1) << c.timer;
        }
        // The pegs are the same in both runs: the feet move by t of the crash feet's move.
        for (int f = 0; f < 2; f++)
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(feet[1][f][k] - feet[0][f][k], c.t * (crash_b[f][k] - crash_a[f][k]), 1e-4f)
                    << "timer " << c.timer << " foot " << f << " axis " << k;
        // At full share the feet must equal the crash feet exactly, with no rounding left over
        // from the pegs.
        if (c.t == 1) {
            for (int f = 0; f < 2; f++)
                for (int k = 0; k < 3; k++) EXPECT_EQ(feet[1][f][k], crash_b[f][k]) << c.timer;
        }
    }
}

TEST(RiderPoseFoot, FullDabPutsTheFeetOnTheGroundBesideTheHips)
{
    // Ground away from height 0, so a foot placed without asking the terrain would miss it.
    const float ground = 2.5f;
    BikeWorld w(65, 4.0f, ground);
    Bike* b = w.make_bike();
    b->crash_timer = 0;
    b->dab_amount = 1;
    dBodyID frame = b->bodies[BODY_FRAME];
    dMatrix3 upright;
    // A copy, because dBodyGetRotation returns a pointer into the body, which dBodySetRotation
    // below overwrites. Each case then turns from the same start instead of adding to the last
    // lean.
    memcpy(upright, dBodyGetRotation(frame), sizeof upright);
    struct Case {
        const char* what;
        float lean;  // about the forward axis, positive to the left
        bool left_down, right_down;
    } cases[] = {
        {"upright", 0, true, true},
        {"leaning left", 0.3f, true, false},
        {"leaning right", -0.3f, false, true},
    };
    for (const Case& c : cases) {
        dMatrix3 turn, r;
        dRFromAxisAndAngle(turn, 0, 0, 1, c.lean);
        // With the turn on the right it acts about the frame's own z axis, whatever way the bike
        // faces.
        dMultiply0(r, upright, turn, 3, 3, 3);
        // Only the frame turns. The rider body stays put and nothing is stepped, so the hips are
        // in the same place in all three cases.
        dBodySetRotation(frame, r);
        // Stops here if the lean has the wrong size or sign, since the choice of foot below
        // depends on it.
        ASSERT_NEAR(bike_lean_angle(frame), c.lean, 0.02f) << c.what;
        float left[3], right[3], wl, wr;
        rider_pose_foot(b, left, &wl, right, &wr);
        float hip_l[3], hip_r[3], peg_l[3], peg_r[3];
        rel_point(b->bodies[BODY_RIDER], b->def.hip_left, hip_l);
        rel_point(b->bodies[BODY_RIDER], b->def.hip_right, hip_r);
        rel_point(frame, b->def.peg_left, peg_l);
        rel_point(frame, b->def.peg_right, peg_r);
        // From the left hip to the right one. The dot product with it is negative to the left of a
        // hip and positive to the right; it is scaled by the hip width, so only its sign is used.
        const float side[3] = {hip_r[0] - hip_l[0], hip_r[1] - hip_l[1], hip_r[2] - hip_l[2]};
        auto across = [&](const float foot[3], const float hip[3]) {
            return (foot[0] - hip[0]) * side[0] + (foot[1] - hip[1]) * side[1] + (foot[2] - hip[2]) * side[2];
        };
        // A foot that is down has weight 1 and rests 0.125 above the ground, here at 2.625. The
        // other one, on the high side of the lean, keeps weight 0 and stays on its peg even at
        // full dab.
        if (c.left_down) {
            EXPECT_EQ(wl, 1) << c.what;
            EXPECT_NEAR(left[1], ground + 0.125f, 1e-4f) << c.what;
            EXPECT_LT(across(left, hip_l), 0) << c.what;  // out beside the left hip
        } else {
            EXPECT_EQ(wl, 0) << c.what;
            EXPECT_LT(dist(left, peg_l), 1e-4f) << c.what;
        }
        if (c.right_down) {
            EXPECT_EQ(wr, 1) << c.what;
            EXPECT_NEAR(right[1], ground + 0.125f, 1e-4f) << c.what;
            EXPECT_GT(across(right, hip_r), 0) << c.what;
        } else {
            EXPECT_EQ(wr, 0) << c.what;
            EXPECT_LT(dist(right, peg_r), 1e-4f) << c.what;
        }
    }
}

// ---------------------------------------------------------------- head

TEST(RiderPoseHead, RotationStaysARotation)
{
    BikeWorld w;
    Bike* b = w.make_bike();
    // Standing still gives no direction of travel at all, and the last velocity points straight
    // up; the others go forward, aslant and backward.
    const float velocities[][3] = {{0, 0, 0}, {0, 0, -60}, {25, -10, 5}, {0, 0, 40}, {0, 90, 0}};
    for (const float* v : velocities) {
        dBodySetLinearVel(b->bodies[BODY_RIDER], v[0], v[1], v[2]);
        float p[3], r[9];
        rider_pose_head(b, p, r);
        // c[j] is column j of the rotation, the head's axis j in world coordinates. The nine
        // floats are packed row by row, without the fourth column of ODE's dMatrix3.
        float c[3][3];
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 3; i++) c[j][i] = r[3 * i + j];
        // Each column has length 1 and is square to the others. A mirrored head would pass this
        // too, so the cross product below settles the handedness.
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(c[j][0] * c[k][0] + c[j][1] * c[k][1] + c[j][2] * c[k][2], j == k ? 1 : 0, 1e-4f)
                    << v[0] << " " << v[1] << " " << v[2];
        // Right-handed: x cross y is z.
        EXPECT_NEAR(c[0][1] * c[1][2] - c[0][2] * c[1][1], c[2][0], 1e-4f);
        EXPECT_NEAR(c[0][2] * c[1][0] - c[0][0] * c[1][2], c[2][1], 1e-4f);
        EXPECT_NEAR(c[0][0] * c[1][1] - c[0][1] * c[1][0], c[2][2], 1e-4f);
    }
}

// ---------------------------------------------------------------- drawing

// A model of one triangle drawn 2^i times, so the polygon count of a frame
// says which of them were drawn.
struct TinyModels {
    // Each value is both an index into m and the bit its part adds to the polygon count.
    enum { FRAME, FORK_UPPER, FORK_LOWER, SWINGARM, FRONT_WHEEL, REAR_WHEEL, BODY, BODY_FP, HEAD, FRONT_PLATE,
           SIDE_PLATES, RIDER_PLATE, COUNT };
    float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    float tangents[9] = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    float texcoords[6] = {0, 0, 1, 0, 0, 1};
    std::vector<int> faces;
    // The models point into this object's own arrays, so it must stay where it is and outlive any
    // drawing with them.
    Model m[COUNT];
    TinyModels()
    {
        // 4096 copies of the one triangle, shared by all the models; the largest uses 2048. The
        // list is complete before data() is taken, because a later insert could move it and leave
        // the pointers dangling.
        for (int i = 0; i < (1 << COUNT); i++) faces.insert(faces.end(), {0, 1, 2});
        for (int i = 0; i < COUNT; i++) {
            // Clears whatever is not set below, next among it, so each model is a chain of one.
            m[i] = Model{};
            m[i].name = "tiny";
            m[i].vertex_count = 3;
            // Distinct powers of two add up without ambiguity: frame and swingarm give 1 + 8 = 9.
            // A swingarm drawn twice would give 16, which reads as the front wheel and fails as
            // well.
            m[i].face_count = 1 << i;
            m[i].color[0] = m[i].color[1] = m[i].color[2] = m[i].color[3] = 1;
            m[i].shininess = 32;
            m[i].positions = positions;
            m[i].normals = normals;
            m[i].tangents = tangents;
            m[i].texcoords = texcoords;
            m[i].faces = faces.data();
        }
    }
    void give(Bike* b, bool first_person)
    {
        b->frame_model = &m[FRAME];
        b->fork_upper_model = &m[FORK_UPPER];
        b->fork_lower_model = &m[FORK_LOWER];
        b->swingarm_model = &m[SWINGARM];
        b->front_wheel_model = &m[FRONT_WHEEL];
        b->rear_wheel_model = &m[REAR_WHEEL];
        b->body_model = &m[BODY];
        // Null stands for a bike without a first person body; the view is then expected to fall
        // back on the full one.
        b->body_first_person_model = first_person ? &m[BODY_FP] : nullptr;
        b->head_model = &m[HEAD];
        b->front_plate_model = &m[FRONT_PLATE];
        b->side_plates_model = &m[SIDE_PLATES];
        b->rider_plate_model = &m[RIDER_PLATE];
    }
};

TEST(BikeDrawParts, EachViewDrawsItsParts)
{
    TestGlContext gl;
    NEED_GL(gl);
    using T = TinyModels;
    const int bike = 1 << T::FRAME | 1 << T::FORK_UPPER | 1 << T::FORK_LOWER | 1 << T::FRONT_WHEEL |
                     1 << T::FRONT_PLATE | 1 << T::SIDE_PLATES;
    // Kept apart from the rest of the bike because the riding views without a full rider leave
    // these two out, while a crash in first person brings them back.
    const int rear = 1 << T::SWINGARM | 1 << T::REAR_WHEEL;
    struct Case {
        const char* what;
        int kind, crash_timer;
        bool first_person_model, broken;
        int drawn;
    } cases[] = {
        {"everything", BIKE_DRAW_ALL, 0, true, false,
         bike | rear | 1 << T::BODY | 1 << T::HEAD | 1 << T::RIDER_PLATE},
        {"no rider, riding", BIKE_DRAW_NO_RIDER, 0, true, false, bike},
        {"first person, riding", BIKE_DRAW_FIRST_PERSON, 0, true, false, bike | 1 << T::BODY_FP},
        {"first person without its model", BIKE_DRAW_FIRST_PERSON, 0, false, false, bike | 1 << T::BODY},
        {"first person, crashed", BIKE_DRAW_FIRST_PERSON, 300, true, false, bike | rear | 1 << T::BODY_FP},
        {"a body nowhere", BIKE_DRAW_ALL, 0, true, true, 0},
    };
    const float camera[3] = {0, 5, 10};
    for (const Case& c : cases) {
        // A new world for each case, so neither the crash timer nor the broken body carries over.
        BikeWorld w;
        TinyModels tiny;
        Bike* b = w.make_bike();
        tiny.give(b, c.first_person_model);
        b->crash_timer = c.crash_timer;
        // One body with a position that is not finite must keep the whole bike from being drawn,
        // not just the swingarm.
        if (c.broken) dBodySetPosition(b->bodies[BODY_SWINGARM], NAN, 0, INFINITY);
        // The counter is global and adds up over draws; without the reset the last case's polygons
        // would be counted again.
        render_stats_reset();
        bike_draw(b, c.kind, camera);
        EXPECT_EQ(render_stats.model_polygons, c.drawn) << c.what;
    }
}

// Drawing reads the bodies and never writes them, not even with the rider
// leaned back for the picture: the same ride with and without frames drawn
// ends in the same bits.
struct BodyBits {
    // Position, quaternion, linear and angular velocity: 13 numbers a body. All are dReal, so
    // there is no padding to upset a comparison of bytes.
    dReal v[BIKE_BODIES][3 + 4 + 3 + 3];
};

// Rides 200 ticks on inputs that depend on the tick alone, so two calls can differ only through
// their drawing. Counts in leaned_draws the draws with the rider close to the bars and returns the
// final state of every body.
BodyBits ride(int draws_per_tick, int* leaned_draws)
{
    BikeWorld w;
    Bike* b = w.make_bike();
    bike_set_arcade_physics(b, 1);
    bike_set_auto_shift(b, 1);
    const float camera[3] = {0, 5, 10};
    *leaned_draws = 0;
    for (int t = 0; t < 200; t++) {
        // The rider pushed up onto the bars now and then.
        if (t % 50 == 10) {
            // Happens at ticks 10, 60, 110 and 160. The offset is in the rider's own coordinates,
            // and only the position is set; the velocity carries on.
            dBodyID r = b->bodies[BODY_RIDER];
            dVector3 p;
            dBodyGetRelPointPos(r, 0, 0.15, -0.55, p);
            dBodySetPosition(r, p[0], p[1], p[2]);
        }
        bike_set_throttle(b, 0.5f);
        bike_set_clutch(b, 1);
        // Steers one way up to tick 125 and the other way after it, so the ride covers both.
        bike_set_steer(b, 0.15f * (float)std::sin(t / 40.0));
        w.tick();
        for (int k = 0; k < draws_per_tick; k++) {
            const BikeDef& d = b->def;
            float a[3], g[3];
            // With x at 0 the shoulder and the grip give points on the centre line, the middle of
            // the chest and of the bars.
            const float chest[3] = {0, d.shoulder_left[1], d.shoulder_left[2]};
            const float bars[3] = {0, d.grip_left[1], d.grip_left[2]};
            rel_point(b->bodies[BODY_RIDER], chest, a);
            rel_point(b->bodies[BODY_FORK_UPPER], bars, g);
            // Nearer than 1.25 is where the drawing is taken to lean the rider back. The count
            // only reads the bodies, so it cannot itself make the two rides differ.
            if (dist(a, g) < 1.25f) ++*leaned_draws;
            bike_draw(b, BIKE_DRAW_ALL, camera);
        }
    }
    BodyBits bits;
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodyID body = b->bodies[i];
        memcpy(bits.v[i], dBodyGetPosition(body), 3 * sizeof(dReal));
        memcpy(bits.v[i] + 3, dBodyGetQuaternion(body), 4 * sizeof(dReal));
        memcpy(bits.v[i] + 7, dBodyGetLinearVel(body), 3 * sizeof(dReal));
        memcpy(bits.v[i] + 10, dBodyGetAngularVel(body), 3 * sizeof(dReal));
    }
    return bits;
}

TEST(BikeDrawDeterminism, DrawingLeavesTheSimulationAlone)
{
    TestGlContext gl;
    NEED_GL(gl);
    int leaned = 0, none = 0;
    BodyBits drawn = ride(3, &leaned);
    BodyBits undrawn = ride(0, &none);
    // Without a single such draw, equal bits would say nothing about the leaning, so the ride must
    // prove it got there.
    ASSERT_GT(leaned, 0) << "the ride never brought the rider close enough to the bars to lean back";
    // Compares bytes, not values within a tolerance: a difference in the last bit already means
    // that drawing touched the simulation.
    EXPECT_EQ(memcmp(&drawn, &undrawn, sizeof drawn), 0);
}

// ---------------------------------------------------------------- the data

// The centroid of the skinned vertices whose rest position lies near a point
// (and within a box around it when a half size is given).
bool skinned_centroid(const Model* m, const float rest_point[3], float radius, float out[3])
{
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (const Model* p = m; p; p = p->next) {
        // The positions array holds the skinned vertices first and the rest pose after them,
        // vertex_count of each. Vertices are picked by where they rest and averaged where they
        // ended up.
        const float* rest = p->positions + 3 * (size_t)p->vertex_count;
        for (int v = 0; v < p->vertex_count; v++) {
            if (dist(rest + 3 * v, rest_point) > radius) continue;
            for (int k = 0; k < 3; k++) sum[k] += p->positions[3 * v + k];
            n++;
        }
    }
    // With no vertex in range the result is NaN, which also fails any later less-than check.
    for (int k = 0; k < 3; k++) out[k] = n ? (float)(sum[k] / n) : NAN;
    return n > 0;
}

TEST(RiderPoseData, SkinnedRiderHoldsTheGripsAndStandsOnThePegs)
{
    BikeWorld w;
    Bike* b = w.make_bike();
    w.run(32);
    // A crash would swing the feet off the pegs, and so would a dab, which is cleared next.
    ASSERT_EQ(b->crash_timer, 0);
    b->dab_amount = 0;
    Model* m = model_load("@rider_body.km");
    ASSERT_NE(m, nullptr);
    // The three pose calls fill this together; skinning reads all of its points and frames, so it
    // has to come after them.
    RiderSkeleton s;
    rider_pose_arms(b, &s);
    rider_pose_legs(b, &s);
    rider_pose_torso(b, &s);
    for (Model* p = m; p; p = p->next) {
        // The skinning below is handed RIDER_BONES points and frames, so every mesh in the chain
        // must have been built for that count.
        ASSERT_EQ(p->bone_count, RIDER_BONES);
        model_skin(p, &b->def.draw_points[0][0], &s.points[0][0], &s.frames[0][0], RIDER_BONES);
    }
    // The rest pose's hands lie a forearm beyond the elbows, its feet a shin below the knees.
    const float (*rest)[3] = b->def.draw_points;
    // The rest pose holds the arms straight out along x, left toward -x and right toward +x, and
    // the shins straight down. Points 0 and 1 are the elbows, 4 and 5 the knees.
    const float hand_l[3] = {rest[0][0] - b->def.forearm_length, rest[0][1], rest[0][2]};
    const float hand_r[3] = {rest[1][0] + b->def.forearm_length, rest[1][1], rest[1][2]};
    const float foot_l[3] = {rest[4][0], rest[4][1] - b->def.shin_length, rest[4][2]};
    const float foot_r[3] = {rest[5][0], rest[5][1] - b->def.shin_length, rest[5][2]};
    float grip_l[3], grip_r[3], peg_l[3], peg_r[3];
    // The grips belong to the upper fork and turn with the steering, while the pegs are fixed to
    // the frame.
    rel_point(b->bodies[BODY_FORK_UPPER], b->def.grip_left, grip_l);
    rel_point(b->bodies[BODY_FORK_UPPER], b->def.grip_right, grip_r);
    rel_point(b->bodies[BODY_FRAME], b->def.peg_left, peg_l);
    rel_point(b->bodies[BODY_FRAME], b->def.peg_right, peg_r);
    struct Check {
        const char* what;
        const float* rest_point;
        float radius;
        const float* world;
    } checks[] = {
        {"left hand on the left grip", hand_l, 0.2f, grip_l},
        {"right hand on the right grip", hand_r, 0.2f, grip_r},
        {"left boot on the left peg", foot_l, 0.25f, peg_l},
        {"right boot on the right peg", foot_r, 0.25f, peg_r},
    };
    // The centroid of a whole hand or boot is not the exact point of contact, so a quarter of a
    // foot, 3 inches, is allowed.
    const float few_inches = 0.25f;
    for (const Check& c : checks) {
        float at[3];
        ASSERT_TRUE(skinned_centroid(m, c.rest_point, c.radius, at)) << c.what;
        EXPECT_LT(dist(at, c.world), few_inches)
            << c.what << ": at " << at[0] << " " << at[1] << " " << at[2] << ", wanted " << c.world[0] << " "
            << c.world[1] << " " << c.world[2];
    }
    model_free(m);
}

}  // namespace
