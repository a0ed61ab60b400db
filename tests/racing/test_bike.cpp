// The bike object: which model a name gives, how textures and models fall back
// group by group, the bodies, masses and joints of a new bike, reset, dead
// reckoning; and the default data: every model loads whole and the shared
// shapes carry an upturned bike on its rider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/gl/glcaps.h"
#include "base/image/texture.h"
#include "base/model/model.h"
#include "base/model/shape.h"
#include "base/util/console.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_controls.h"
#include "tests/base/test_glcaps_context.h"
#include "tests/racing/bike_world.h"

namespace {

// What bike creation asked the model loader for, (model, texture) in order.
std::vector<std::pair<std::string, std::string>> model_calls;
// An address compared but never read through in these tests. Being non-null, it reads as a loaded
// model, which is enough to steer the fallback.
Model* const FAKE_MODEL = (Model*)16;

// Logs the request, then decides by the texture name alone: "@crf250.png" and "@wheels.png"
// succeed, while "@crf250-blue-x.png" fails because of its dash. Null names are logged as empty
// strings, since a std::string can't be built from null.
Model* record_model(const char* model, const char* texture, int)
{
    model_calls.push_back({model ? model : "", texture ? texture : ""});
    // Models load only with the model's own default textures.
    return texture && strstr(texture, "-") == nullptr ? FAKE_MODEL : nullptr;
}
// A non-zero id for any name given, so that a fallback in the test comes from a model that failed
// and not from a texture.
unsigned any_texture(const char* name) { return name ? 5u : 0u; }

// Matches both names exactly and ignores when the request was made, so callers prove that a pair
// was tried, not in which order.
bool asked(const std::string& model, const std::string& texture)
{
    for (auto& c : model_calls)
        if (c.first == model && c.second == texture) return true;
    return false;
}

// Straight-line distance between an ODE position and a definition's float position, which may
// differ in precision; hence the small tolerances at the calls.
float dist(const dReal* a, const float* b)
{
    return (float)std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

// A known name is taken silently. An unknown one gets a replacement and one log line naming both,
// which is the user's only sign here that another bike was created.
TEST(BikeCreate, NamesPickTheirModelOrFallBackByClass)
{
    BikeWorld w;
    struct Case {
        const char* asked;
        const char* gets;
        bool logged;
    };
    // "foo125" gets the 125 model from the digits in its name. "foo" has no digits to go by, and
    // "crf250" lacks the "(2009)" of the real name, so both end at kx250f(2009).
    for (Case c : {Case{"yz250f(2008)", "yz250f(2008)", false}, Case{"foo125", "cr125", true},
                   Case{"foo", "kx250f(2009)", true}, Case{"crf250", "kx250f(2009)", true}}) {
        SCOPED_TRACE(c.asked);
        message_log_clear();
        Bike* b = bike_create(c.asked, 3, "12345678", nullptr, nullptr, nullptr, nullptr);
        EXPECT_STREQ(b->def.name, c.gets);
        EXPECT_EQ(b->slot, 3);
        // Eight digits go in and seven are kept: a longer number is cut, not refused.
        EXPECT_STREQ(b->number, "1234567");
        std::string line = message_log_line(0);
        if (c.logged)
            EXPECT_EQ(line, std::string("bike info for '") + c.asked + "' not found using '" + c.gets + "' instead");
        else
            EXPECT_EQ(line, "");
        bike_destroy(b);
    }
}

TEST(BikeCreate, TexturesAndModelsFallBackGroupByGroup)
{
    BikeWorld w;
    // The loaders are globals that bike_create calls while it builds the bike, so they have to be
    // in place before the call.
    bike_loaders.model = record_model;
    bike_loaders.texture = any_texture;
    model_calls.clear();
    Bike* b = bike_create("crf250(2009)", 0, "7", "@rider_body-red.png", "@rider_head.png", "@crf250-blue-x.png",
                          "@wheels.png");
    // The bike group is asked with the rider's texture first, then again with
    // the model's default; the groups whose models loaded stay as they are.
    EXPECT_TRUE(asked("@crf250_frame.km", "@crf250-blue-x.png"));
    // The blue texture has a dash, so record_model refused the first request. This second request
    // with "@crf250.png" is the one that yields the frame model checked below.
    EXPECT_TRUE(asked("@crf250_frame.km", "@crf250.png"));
    EXPECT_TRUE(asked("@crf250_swingarm.km", "@crf250.png"));
    EXPECT_TRUE(asked("@rider_body.km", "@rider_body-red.png"));
    EXPECT_TRUE(asked("@rider_body.km", "@rider_body.png"));
    // "@wheels.png" has no dash, so the first request succeeds. Exactly one logged pair shows that
    // the failures of the bike and body groups didn't make the wheels load again.
    EXPECT_EQ(std::count(model_calls.begin(), model_calls.end(),
                         std::make_pair(std::string("@front_wheel.km"), std::string("@wheels.png"))),
              1);
    EXPECT_EQ(b->frame_model, FAKE_MODEL);
    EXPECT_EQ(b->body_model, FAKE_MODEL);
    EXPECT_EQ(b->head_model, FAKE_MODEL);
    bike_destroy(b);
}

TEST(BikeCreate, BodiesMassesAndJointsOfTheDefinition)
{
    BikeWorld w;
    Bike* b = bike_create("crf250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    const BikeDef& d = b->def;
    // Every body at its place, and every mass centred on its body.
    EXPECT_LT(dist(dBodyGetPosition(b->bodies[BODY_FRAME]), d.frame_pos), 1e-6f);
    EXPECT_LT(dist(dBodyGetPosition(b->bodies[BODY_FORK_UPPER]), d.steering_head), 1e-6f);
    EXPECT_LT(dist(dBodyGetPosition(b->bodies[BODY_REAR_WHEEL]), d.rear_wheel.pos), 1e-6f);
    float total = 0;
    for (dBodyID body : b->bodies) {
        dMass m;
        dBodyGetMass(body, &m);
        // ODE takes a body's position as its centre of mass, so an offset left in the mass would
        // break the simulation. The exact zeros hold for each body, the wheels built from ring and
        // hub included.
        EXPECT_EQ(m.c[0], 0);
        EXPECT_EQ(m.c[1], 0);
        EXPECT_EQ(m.c[2], 0);
        total += (float)m.mass;
    }
    // The definition's fork and swingarm masses each count twice in the whole, while each wheel
    // adds a ring and a hub.
    float expected = d.frame_mass + d.rider_mass + 2 * d.fork_mass + 2 * d.swingarm_mass + d.front_wheel.ring_mass +
                     d.front_wheel.hub_mass + d.rear_wheel.ring_mass + d.rear_wheel.hub_mass;
    // The stored total is compared both with the definition and with the sum over the bodies, so a
    // mass changed on one side alone shows up.
    EXPECT_NEAR(b->total_mass, expected, 1e-4f);
    EXPECT_NEAR(b->total_mass, total, 1e-4f);
    // The wheels spin about their axles without the ring's weight off centre.
    dMass wheel;
    dBodyGetMass(b->bodies[BODY_REAR_WHEEL], &wheel);
    // ODE keeps inertia in rows of four, so 0, 5 and 10 are the x, y and z diagonal. Equal y and z
    // with a larger x describe a ring turning about the x axis; unequal ones would make the wheel
    // wobble as it spins.
    EXPECT_NEAR(wheel.I[5], wheel.I[10], 1e-9);
    EXPECT_GT(wheel.I[0], wheel.I[5]);
    // The joints hold their bodies in the definition's order.
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_FRONT_AXLE], 0), b->bodies[BODY_FORK_LOWER]);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_STEERING], 1), b->bodies[BODY_FRAME]);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), b->bodies[BODY_RIDER]);
    // The slider reads zero in the pose just built, so fork travel is measured from the
    // definition's own geometry.
    EXPECT_NEAR(dJointGetSliderPosition(b->joints[JOINT_FORK_SLIDER]), 0, 1e-9);
    EXPECT_NEAR(dJointGetHingeParam(b->joints[JOINT_SWINGARM], dParamLoStop), -d.swingarm_max_angle, 1e-6);
    EXPECT_EQ(b->options, OPT_DEFAULTS);
    EXPECT_FLOAT_EQ(b->max_dab_speed, 30);
    EXPECT_FLOAT_EQ(b->final_drive, 51.0f / 13.0f);
    bike_destroy(b);
}

TEST(BikeCreate, ResetPutsItBackAndClearsItsState)
{
    BikeWorld w;
    Bike* b = w.make_bike("crf250(2009)", 0, 128, 128, 1.0f);
    // Riding first gives the bodies speed and a new pose, so the checks after the reset can't pass
    // on a bike that never moved.
    for (int t = 0; t < 64; t++) {
        b->throttle = 1;
        b->clutch = 1;
        w.tick();
    }
    b->crash_timer = 100;
    b->blame = -5;
    b->gear = 3;
    b->landing_damping = 2;
    // Attaching to two null bodies takes the joint out of action, leaving the rider loose from the
    // frame. The reset has to join them again, as checked below.
    dJointAttach(b->joints[JOINT_RIDER], nullptr, nullptr);
    bike_reset(b);
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal* v = dBodyGetLinearVel(b->bodies[i]);
        EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0);
        const dReal* q = dBodyGetQuaternion(b->bodies[i]);
        // In a unit quaternion a first part of 1 leaves the other three at 0, so the heading of
        // 1.0 given to make_bike is gone too.
        EXPECT_EQ(q[0], 1);
    }
    EXPECT_LT(dist(dBodyGetPosition(b->bodies[BODY_RIDER]), b->def.rider_rest), 1e-6f);
    EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 1), b->bodies[BODY_FRAME]);
    EXPECT_EQ(b->gear, 0);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(b->blame, 0);
    // The reset values here are not all zero: two ticks go negative and landing damping returns to
    // 1, so clearing the memory would not be enough.
    EXPECT_EQ(b->last_contact_tick, -1);
    EXPECT_EQ(b->autopilot_event_tick, -1000000);
    EXPECT_EQ(b->landing_damping, 1);
    EXPECT_EQ(b->throttle, 0);
    // Dead reckoning starts from last_pose. Left stale, it would throw the bike back to where it
    // was before the reset.
    for (int i = 0; i < BIKE_BODIES; i++) EXPECT_LT(dist(dBodyGetPosition(b->bodies[i]), b->last_pose[i]), 1e-6f);
}

TEST(BikeCreate, HeadingTurnsAboutTheOriginAndTranslateMoves)
{
    BikeWorld w;
    Bike* b = bike_create("crf250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // The heading turns positions about the world origin, so it comes before the move. In the
    // other order the offset of (10, 1, 20) would be swung round as well.
    bike_set_heading(b, 0, 1, 0, M_PI / 2);
    bike_translate(b, 10, 1, 20);
    // Facing -z turned a quarter left faces -x; the frame went round with it.
    const dReal* p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    // A quarter turn about y takes (x, y, z) to (z, y, -x), which is why frame x comes from the
    // definition's z and frame z from its negated x.
    EXPECT_NEAR(p[0], 10 + b->def.frame_pos[2], 1e-5);
    EXPECT_NEAR(p[1], 1 + b->def.frame_pos[1], 1e-5);
    EXPECT_NEAR(p[2], 20 - b->def.frame_pos[0], 1e-5);
    dVector3 fwd;
    dBodyVectorToWorld(b->bodies[BODY_FRAME], 0, 0, -1, fwd);
    EXPECT_NEAR(fwd[0], -1, 1e-6);
    bike_destroy(b);
}

TEST(BikeCreate, DeadReckoningMovesAlongAndOverRisingGround)
{
    BikeWorld w;
    Bike* b = w.make_bike("crf250(2009)", 0, 100, 100);
    for (dBodyID body : b->bodies) dBodySetLinearVel(body, 10, 0, 0);
    // The pose is copied by hand because no tick has run since the bike was placed, and
    // bike_dead_reckon extrapolates from last_pose.
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal* p = dBodyGetPosition(b->bodies[i]);
        for (int k = 0; k < 3; k++) b->last_pose[i][k] = (float)p[k];
    }
    float before[BIKE_BODIES][3];
    memcpy(before, b->last_pose, sizeof before);
    bike_dead_reckon(b, 64);
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal* p = dBodyGetPosition(b->bodies[i]);
        // At 10 ft/s, 64 ticks are half a second, which gives 5 ft along x. Each body is moved
        // alike, so the bike keeps its shape.
        EXPECT_NEAR(p[0], before[i][0] + 5, 1e-4);
        EXPECT_NEAR(p[1], before[i][1], 1e-4);
    }
    // Ground 3 ft higher under the rear wheel's probe: the bike is lifted.
    for (int j = 0; j < w.terrain->n; j++)
        for (int i = 0; i < w.terrain->n; i++) w.set_height(i, j, 3);
    bike_dead_reckon(b, 64);
    // The probe sits at the bottom of the rear wheel, one ring radius under its centre. With the
    // probe at height 0.5, say, ground at 3 lifts the whole bike by 2.5.
    float probe_y = before[BODY_REAR_WHEEL][1] - b->rear_contact.ring_radius;
    EXPECT_NEAR(dBodyGetPosition(b->bodies[BODY_FRAME])[1], before[BODY_FRAME][1] + (3 - probe_y), 1e-4);
}

TEST(BikeCreate, WithoutItsShapesItStillRidesFinite)
{
    // As when the shape files are missing: every shape handle null.
    BikeWorld w;
    Bike* b = bike_create("crf250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // Pointers to the fields, not copies of them, so that the loop can clear the handles inside
    // the bike itself.
    for (CollisionShape** s : {&b->frame_shape, &b->fork_upper_shape, &b->fork_lower_shape, &b->swingarm_shape,
                               &b->rider_shape, &b->front_wheel_shape, &b->rear_wheel_shape}) {
        // The handle is freed before it is cleared, or its memory would be lost. Clearing it then
        // keeps the ride below from using freed memory.
        free(*s);
        *s = nullptr;
    }
    race_settle_bike(b, 128, 128, 0);
    w.rider_slots_put(b);
    for (int t = 0; t < 256; t++) {
        b->throttle = 1;
        b->clutch = 1;
        w.tick();
    }
    for (dBodyID body : b->bodies) {
        const dReal* p = dBodyGetPosition(body);
        EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
    }
}

TEST(BikeData, EveryModelLoadsWhole)
{
    TestGlContext gl;
    NEED_GL(gl);
    // Extension functions can be looked up only once a GL context is current, so this follows the
    // creation of gl.
    gl_ext_init();
    BikeWorld w;
    // Real loaders for textures and models; text and texture deletion keep the entries of
    // bike_loaders_none.
    bike_loaders = BikeLoaders{tex_load, model_load_variant, bike_loaders_none.text, tex_find_normal_map,
                               tex_find_specular_map, bike_loaders_none.delete_texture};
    message_log_clear();
    for (int i = 0; bike_defs[i]; i++) {
        SCOPED_TRACE(bike_defs[i]->name);
        Bike* b = bike_create(bike_defs[i]->name, 0, "1", nullptr, nullptr, nullptr, nullptr);
        for (Model* m : {b->frame_model, b->fork_upper_model, b->fork_lower_model, b->swingarm_model,
                         b->front_wheel_model, b->rear_wheel_model, b->head_model, b->body_model,
                         b->body_first_person_model, b->side_plates_model, b->front_plate_model, b->rider_plate_model})
            EXPECT_NE(m, nullptr);
        for (CollisionShape* s : {b->frame_shape, b->fork_upper_shape, b->fork_lower_shape, b->swingarm_shape,
                                  b->rider_shape, b->front_wheel_shape, b->rear_wheel_shape})
            EXPECT_NE(s, nullptr);
        EXPECT_NE(b->bike_texture, 0u);
        bike_destroy(b);
    }
    // One pass over the whole log after all the bikes, so a failed load of a file that no pointer
    // check covers is still caught.
    for (int i = 0; i < MESSAGE_LOG_LINES; i++)
        EXPECT_EQ(strstr(message_log_line(i), "Can't load"), nullptr) << message_log_line(i);
    // Nothing of this window's stays in the caches.
    tex_generation++;
    // Both counters step on before the purges, so what was loaded above no longer belongs to the
    // current generation. The purges run while gl still exists, as the loaded textures live in its
    // context.
    model_generation++;
    tex_purge_unused();
    model_purge_unused();
}

TEST(BikeData, SharedShapesCarryAnUpturnedBikeOnItsRider)
{
    BikeWorld w;
    Bike* b = bike_create("crf250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    // A half turn about z swaps up and down for positions and orientations alike, so the highest
    // parts become the lowest.
    bike_set_heading(b, 0, 0, 1, M_PI);
    // Listed in the order of the BODY_ indices, because part picks both the shape here and the
    // body it is placed by. A swapped entry would measure a shape on the wrong body.
    const CollisionShape* shapes[BIKE_BODIES] = {b->frame_shape,      b->front_wheel_shape, b->rear_wheel_shape,
                                                 b->fork_upper_shape, b->fork_lower_shape,  b->swingarm_shape,
                                                 b->rider_shape};
    float lowest = 1e9f;
    int lowest_part = -1;
    for (int part = 0; part < BIKE_BODIES; part++) {
        // Stops the test here when a shape is missing, since the next line reads through the
        // pointer.
        ASSERT_NE(shapes[part], nullptr) << part;
        // A bike's handle can refer to a shared shape through source; the spheres are then read
        // from there, otherwise from the handle itself.
        const CollisionShape* s = shapes[part]->source ? shapes[part]->source : shapes[part];
        for (int i = 0; i < s->sphere_count; i++) {
            const ShapeSphere& sp = s->spheres[i];
            EXPECT_GT(sp.spring, 0) << part;
            EXPECT_GT(sp.damping, 0) << part;
            EXPECT_GT(sp.radius, 0) << part;
            dVector3 p;
            dBodyGetRelPointPos(b->bodies[part], sp.center[0], sp.center[1], sp.center[2], p);
            // A sphere reaches one radius below its centre. Before the turn, a centre at height 5
            // with radius 0.5 topped out at 5.5; now its lowest point is -5.5.
            if ((float)p[1] - sp.radius < lowest) {
                lowest = (float)p[1] - sp.radius;
                lowest_part = part;
            }
        }
    }
    // Upturned, the helmet is lowest, before the bars and the seat.
    EXPECT_EQ(lowest_part, BODY_RIDER);
    bike_destroy(b);
}
