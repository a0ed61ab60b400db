// The bike object: creation from a built-in model, the default setup, reset
// and the pose helpers of the race and network code.
#include "racing/bike/bike.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/gl/font.h"
#include "base/image/texture.h"
#include "base/model/model.h"
#include "base/model/shape.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "racing/bike/bike_controls.h"
#include "racing/race/race.h"
#include "racing/robot/lines.h"
#include "track/terrain/terrain.h"

// Builds a motorcycle as a set of ODE rigid bodies held together by joints, and gives the race and
// network code ways to move it as one piece. Creation copies a definition, loads shapes, textures
// and models, puts the bodies in the definition pose, gives them masses and only then makes the
// joints, because ODE measures joint angles and slider positions from the pose at that moment.
// Setup values and race state are filled in separately, so a reset leaves the setup alone.
// Graphics loading goes through a replaceable table of functions. The pose helpers change body
// state directly and rely on all bodies being moved together so that the joints stay satisfied.
float BASE_DAB_SPEED = 15.0f;

static void delete_gl_texture(unsigned id)
{
    if (id) glDeleteTextures(1, &id);
}

// The entries are positional and must keep the order of the fields in BikeLoaders. The loading
// code below calls through this table and not the loaders directly, so replacing its contents
// changes how later bikes get their graphics.
BikeLoaders bike_loaders = {tex_load, model_load_variant, tex_from_text, tex_find_normal_map, tex_find_specular_map,
                            delete_gl_texture};

static unsigned no_texture(const char*) { return 0; }
static Model* no_model(const char*, const char*, int) { return nullptr; }
static unsigned no_text(const char*, int, int) { return 0; }
static unsigned no_map(const char*, const char*) { return 0; }
static void no_delete(unsigned) {}
// With these entries a bike gets no textures or models but still has its bodies, masses and
// joints. Collision shapes do not go through the table and are loaded either way.
const BikeLoaders bike_loaders_none = {no_texture, no_model, no_text, no_map, no_map, no_delete};

// The number plate's texture is 128 x 128 RGBA with its mip levels.
static const unsigned long NUMBER_PLATE_BYTES = 87381;

// ---------------------------------------------------------------- creation

static const BikeDef* choose_def(const char* name)
{
    // An exact find wins. Otherwise the name is sorted by whether it contains "125": "my125x"
    // takes the first definition with "125" in its name, while "my450" or an empty name takes the
    // first with "250f". If that fails too, the first definition is used, so the table must hold
    // at least one entry before its null end.
    const BikeDef* def = bike_def_find(name);
    if (def) return def;
    const char* search = strstr(name, "125") ? "125" : "250f";
    for (int i = 0; bike_defs[i]; i++)
        if (strstr(bike_defs[i]->name, search)) {
            def = bike_defs[i];
            break;
        }
    if (!def) def = bike_defs[0];
    console_printf("bike info for '%.20s' not found using '%.20s' instead", name, def->name);
    return def;
}

// The definition-pose position of each body.
static const float* rest_position(const BikeDef* d, int body)
{
    switch (body) {
    case BODY_FRAME: return d->frame_pos;
    case BODY_FRONT_WHEEL: return d->front_wheel.pos;
    case BODY_REAR_WHEEL: return d->rear_wheel.pos;
    case BODY_FORK_UPPER: return d->steering_head;
    case BODY_FORK_LOWER: return d->fork_lower_pos;
    case BODY_SWINGARM: return d->swingarm_pos;
    // The rider is the one body without its own case, so a body added to the enum would silently
    // get the rider's position until it is given one here.
    default: return d->rider_rest;
    }
}

static void place_at_rest(Bike* b)
{
    // Position and rotation alone would not be enough: left-over velocity would carry the bike off
    // its rest pose, and force or torque gathered since the last step would act on it in the next
    // one.
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodyID body = b->bodies[i];
        const float* p = rest_position(&b->def, i);
        dMatrix3 identity;
        dRSetIdentity(identity);
        dBodySetPosition(body, p[0], p[1], p[2]);
        dBodySetRotation(body, identity);
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
        dBodySetForce(body, 0, 0, 0);
        dBodySetTorque(body, 0, 0, 0);
    }
}

// ODE refuses a mass whose centre is off the body origin by more than rounding;
// the composed masses below are centred by construction, so the remainder is
// rounding and is dropped.
static void set_centred_mass(dBodyID body, dMass* m)
{
    m->c[0] = m->c[1] = m->c[2] = 0;
    dBodySetMass(body, m);
}

void bike_wheel_mass(dBodyID body, const BikeWheelDef* w)
{
    // The tyre and rim are approximated by 16 small spheres set every 22.5 degrees around the
    // axle, which runs along x, with the hub as a sphere in the middle. A ring mass of 8 gives 0.5
    // to each sphere. Mass far from the axle gives the wheel its spin inertia, and opposite
    // spheres cancel so that the centre stays on the axle.
    dMass total, part;
    dMassSetSphereTotal(&total, w->hub_mass, w->hub_radius);
    for (int k = 0; k < 16; k++) {
        double a = k * M_PI / 8;
        dMassSetSphereTotal(&part, w->ring_mass / 16, w->tube_radius);
        dMassTranslate(&part, 0, w->ring_radius * std::cos(a), w->ring_radius * std::sin(a));
        dMassAdd(&total, &part);
    }
    set_centred_mass(body, &total);
}

static void set_masses(Bike* b)
{
    const BikeDef* d = &b->def;
    dMass m, part;
    // The rider's mass is split, two thirds fixed to the frame and one third on the separate rider
    // body that moves on its spring. A rider of 75 puts 50 in the frame and 25 in the rider body,
    // so the two shares must go on adding up to one.
    dMassSetBoxTotal(&m, d->frame_mass + 2.0 / 3.0 * d->rider_mass, d->frame_size[0], d->frame_size[1], d->frame_size[2]);
    set_centred_mass(b->bodies[BODY_FRAME], &m);
    dMassSetSphereTotal(&m, d->rider_mass / 3.0, 1.0);
    set_centred_mass(b->bodies[BODY_RIDER], &m);
    bike_wheel_mass(b->bodies[BODY_FRONT_WHEEL], &d->front_wheel);
    bike_wheel_mass(b->bodies[BODY_REAR_WHEEL], &d->rear_wheel);

    // Fork: two legs along y, leaning back with the steering axis.
    dMatrix3 r;
    dMassSetCylinderTotal(&m, d->fork_mass / 2, 2, d->fork_leg_spacing / 8, d->fork_length * 2.0 / 3.0);
    dMassTranslate(&m, d->fork_leg_spacing / 2, 0, 0);
    dMassSetCylinderTotal(&part, d->fork_mass / 2, 2, d->fork_leg_spacing / 8, d->fork_length * 2.0 / 3.0);
    dMassTranslate(&part, -d->fork_leg_spacing / 2, 0, 0);
    dMassAdd(&m, &part);
    float fy = d->fork_lower_pos[1] - d->steering_head[1], fz = d->fork_lower_pos[2] - d->steering_head[2];
    // The legs are built along y and turned about x onto the line from steering head to lower
    // fork. With fy = -0.6 and fz = -0.3 the ratio is 0.5 and the angle about 26.6 degrees; the
    // two minus signs cancel. The lower fork must not be level with the steering head, or fy is
    // zero.
    dRFromAxisAndAngle(r, 1, 0, 0, std::atan(fz / fy));
    dMassRotate(&m, r);
    dMass fork = m;
    set_centred_mass(b->bodies[BODY_FORK_UPPER], &m);
    set_centred_mass(b->bodies[BODY_FORK_LOWER], &fork);

    // Swingarm: two side boxes from the pivot to the rear axle.
    float w = d->frame_size[0];
    float ay = d->rear_wheel.pos[1] - d->swingarm_pivot[1], az = d->rear_wheel.pos[2] - d->swingarm_pivot[2];
    float len = std::sqrt(ay * ay + az * az + (d->rear_wheel.pos[0] - d->swingarm_pivot[0]) *
                                                   (d->rear_wheel.pos[0] - d->swingarm_pivot[0]));
    dMassSetBoxTotal(&m, d->swingarm_mass, w / 4, w / 4, len);
    dMassTranslate(&m, w / 2, 0, 0);
    dMassSetBoxTotal(&part, d->swingarm_mass, w / 4, w / 4, len);
    dMassTranslate(&part, -w / 2, 0, 0);
    dMassAdd(&m, &part);
    // The boxes are built along z, so the angle is taken from y over z, and the minus sign is
    // needed because a positive turn about x moves +z towards -y. With ay = -0.1 and az = 0.5 the
    // turn is about +11.3 degrees, which lowers the axle end.
    dRFromAxisAndAngle(r, 1, 0, 0, -std::atan(ay / az));
    dMassRotate(&m, r);
    set_centred_mass(b->bodies[BODY_SWINGARM], &m);
}

static void make_joints(Bike* b)
{
    const BikeDef* d = &b->def;
    dBodyID* bd = b->bodies;
    // This vector points from the lower fork up to the steering head. It serves as the axis of
    // both the steering hinge and the fork slider, so the fork slides along the same line it
    // steers about. ODE normalises it.
    float sx = d->steering_head[0] - d->fork_lower_pos[0], sy = d->steering_head[1] - d->fork_lower_pos[1],
          sz = d->steering_head[2] - d->fork_lower_pos[2];
    dJointID j;

    // Anchors and axes here are world coordinates taken straight from the definition, so they are
    // right only while the bodies stand in the pose set by place_at_rest.
    j = b->joints[JOINT_FRONT_AXLE] = dJointCreateHinge(physics_world, nullptr);
    dJointAttach(j, bd[BODY_FORK_LOWER], bd[BODY_FRONT_WHEEL]);
    dJointSetHingeAnchor(j, d->front_wheel.pos[0], d->front_wheel.pos[1], d->front_wheel.pos[2]);
    dJointSetHingeAxis(j, 1, 0, 0);

    j = b->joints[JOINT_REAR_AXLE] = dJointCreateHinge(physics_world, nullptr);
    dJointAttach(j, bd[BODY_SWINGARM], bd[BODY_REAR_WHEEL]);
    dJointSetHingeAnchor(j, d->rear_wheel.pos[0], d->rear_wheel.pos[1], d->rear_wheel.pos[2]);
    dJointSetHingeAxis(j, 1, 0, 0);

    j = b->joints[JOINT_STEERING] = dJointCreateHinge(physics_world, nullptr);
    dJointAttach(j, bd[BODY_FORK_UPPER], bd[BODY_FRAME]);
    dJointSetHingeAnchor(j, d->steering_head[0], d->steering_head[1], d->steering_head[2]);
    dJointSetHingeAxis(j, sx, sy, sz);
    dJointSetHingeParam(j, dParamLoStop, -M_PI / 4);
    dJointSetHingeParam(j, dParamHiStop, M_PI / 4);

    j = b->joints[JOINT_FORK_SLIDER] = dJointCreateSlider(physics_world, nullptr);
    dJointAttach(j, bd[BODY_FORK_UPPER], bd[BODY_FORK_LOWER]);
    dJointSetSliderAxis(j, sx, sy, sz);
    dJointSetSliderParam(j, dParamBounce, 0);
    // The slider reads 0 in the rest pose and goes negative as the upper fork moves down towards
    // the lower one. The rest pose is therefore the fully extended fork, and it can only shorten,
    // by at most fork_travel.
    dJointSetSliderParam(j, dParamLoStop, -d->fork_travel);
    dJointSetSliderParam(j, dParamHiStop, 0);

    j = b->joints[JOINT_SWINGARM] = dJointCreateHinge(physics_world, nullptr);
    dJointAttach(j, bd[BODY_SWINGARM], bd[BODY_FRAME]);
    dJointSetHingeAnchor(j, d->swingarm_pivot[0], d->swingarm_pivot[1], d->swingarm_pivot[2]);
    dJointSetHingeParam(j, dParamBounce, 0);
    dJointSetHingeAxis(j, 1, 0, 0);
    // The angle is 0 in the rest pose, so that pose is one end of the swingarm's movement and it
    // can turn only one way from there, up to swingarm_max_angle.
    dJointSetHingeParam(j, dParamLoStop, -d->swingarm_max_angle);
    dJointSetHingeParam(j, dParamHiStop, 0);

    // The anchor far ahead makes the rider move almost straight along the
    // suspension axis.
    j = b->joints[JOINT_RIDER] = dJointCreateHinge2(physics_world, nullptr);
    dJointAttach(j, bd[BODY_RIDER], bd[BODY_FRAME]);
    dJointSetHinge2Anchor(j, 0, d->rider_rest[1], -50);
    const dReal axis1[3] = {0, 1, 1}, axis2[3] = {1, 0, 0};
    dJointSetHinge2Axes(j, axis1, axis2);
    // Equal stops lock the turn about the first axis, which leaves the rider the suspension travel
    // along it and the swing about x. On an arm of about 50, a rise of 0.1 turns the rider by only
    // about 0.002 radians.
    dJointSetHinge2Param(j, dParamLoStop, 0);
    dJointSetHinge2Param(j, dParamHiStop, 0);

    // ODE keeps these pointers and writes the joint forces through them at each step, so the Bike
    // must stay at the same address for as long as its joints exist.
    for (int i = 0; i < BIKE_JOINTS; i++) dJointSetFeedback(b->joints[i], &b->feedback[i]);
}

static void init_wheel(WheelContact* w, dBodyID body, const BikeWheelDef* def)
{
    memset(w, 0, sizeof *w);
    w->body = body;
    w->axle[0] = 1;
    w->ring_radius = def->ring_radius;
    w->tube_radius = def->tube_radius;
}

static CollisionShape* instance(const char* name) { return name ? shape_instance(name) : nullptr; }
static unsigned load_texture(const char* name) { return name ? bike_loaders.texture(name) : 0; }

// The textures' names in use, for the normal and specular map search.
struct BikeTextureNames {
    const char* bike;
    const char* wheel;
    const char* body;
    const char* head;
};

static void load_bike_models(Bike* b, const char* tex, int warn)
{
    const BikeDef* d = &b->def;
    b->frame_model = bike_loaders.model(d->frame_model_name, tex, warn);
    b->side_plates_model = bike_loaders.model(d->side_plates_model_name, tex, warn);
    b->fork_upper_model = bike_loaders.model(d->fork_upper_model_name, tex, warn);
    b->front_plate_model = bike_loaders.model(d->front_plate_model_name, tex, warn);
    b->fork_lower_model = bike_loaders.model(d->fork_lower_model_name, tex, warn);
    b->swingarm_model = bike_loaders.model(d->swingarm_model_name, tex, warn);
}

static void load_wheel_models(Bike* b, const char* tex)
{
    b->front_wheel_model = bike_loaders.model(b->def.front_wheel_model_name, tex, 1);
    b->rear_wheel_model = bike_loaders.model(b->def.rear_wheel_model_name, tex, 1);
}

static void load_body_models(Bike* b, const char* tex)
{
    b->rider_plate_model = bike_loaders.model(b->def.rider_plate_model_name, tex, 0);
    b->body_model = bike_loaders.model(b->def.body_model_name, tex, 1);
    b->body_first_person_model = bike_loaders.model(b->def.body_fp_model_name, tex, 0);
}

static void load_resources(Bike* b, BikeTextureNames* n)
{
    // Each of the four groups is first tried with the caller's texture name. The names in n are
    // replaced when a group falls back, so that the caller then searches for maps that belong to
    // the texture really in use.
    const BikeDef* d = &b->def;
    b->bike_texture = load_texture(n->bike);
    b->wheel_texture = load_texture(n->wheel);
    b->body_texture = load_texture(n->body);
    b->head_texture = load_texture(n->head);
    load_bike_models(b, n->bike, 1);
    load_wheel_models(b, n->wheel);
    load_body_models(b, n->body);
    b->head_model = bike_loaders.model(d->head_model_name, n->head, 1);

    // A group with a missing texture or model falls back to the model's defaults.
    if (!b->bike_texture || !b->frame_model) {
        n->bike = d->bike_texture_name;
        b->bike_texture = load_texture(n->bike);
        load_bike_models(b, n->bike, 1);
    }
    if (!b->wheel_texture || !b->front_wheel_model || !b->rear_wheel_model) {
        n->wheel = d->wheel_texture_name;
        b->wheel_texture = load_texture(n->wheel);
        load_wheel_models(b, n->wheel);
    }
    if (!b->body_texture || !b->body_model) {
        n->body = d->body_texture_name;
        b->body_texture = load_texture(n->body);
        load_body_models(b, n->body);
    }
    if (!b->head_texture || !b->head_model) {
        n->head = d->head_texture_name;
        b->head_texture = load_texture(n->head);
        b->head_model = bike_loaders.model(d->head_model_name, n->head, 1);
    }
}

static void find_maps(const char* in_use, const char* default_name, unsigned* normal, unsigned* specular)
{
    if (!in_use) return;
    // The variant name is built from the default name and the texture in use and gives the map
    // search a second name to try. When there is none, the default name takes its place. The
    // string is owned here and freed only after both searches, since other may point to it.
    char* second = model_variant_name(default_name, in_use, ".foo");
    const char* other = second ? second : default_name;
    *normal = bike_loaders.normal_map(in_use, other);
    *specular = bike_loaders.specular_map(in_use, other);
    free(second);
}

Bike* bike_create(const char* name, int slot, const char* number, const char* body_texture, const char* head_texture,
                  const char* bike_texture, const char* wheel_texture)
{
    const BikeDef* def = choose_def(name ? name : "");
    Bike* b = (Bike*)xcalloc(1, sizeof(Bike));
    // The bike works from its own copy of the definition, so a change made to it does not reach
    // the built-in table or other bikes. The record starts zeroed, which is why maps that are not
    // searched for read as 0.
    b->def = *def;
    const BikeDef* d = &b->def;

    b->frame_shape = instance(d->frame_shape_name);
    b->fork_upper_shape = instance(d->fork_upper_shape_name);
    b->fork_lower_shape = instance(d->fork_lower_shape_name);
    b->swingarm_shape = instance(d->swingarm_shape_name);
    b->rider_shape = instance(d->rider_shape_name);
    b->front_wheel_shape = instance(d->front_wheel_shape_name);
    b->rear_wheel_shape = instance(d->rear_wheel_shape_name);

    BikeTextureNames names = {bike_texture, wheel_texture, body_texture, head_texture};
    load_resources(b, &names);

    // These keep the names that were asked for, null included, and not the fallback names that
    // load_resources may have put in names. They are interned, so the caller's strings need not
    // outlive this call.
    b->body_texture_name = body_texture ? str_intern(body_texture) : nullptr;
    b->head_texture_name = head_texture ? str_intern(head_texture) : nullptr;
    b->bike_texture_name = bike_texture ? str_intern(bike_texture) : nullptr;
    b->wheel_texture_name = wheel_texture ? str_intern(wheel_texture) : nullptr;
    snprintf(b->number, sizeof b->number, "%s", number ? number : "");
    // The plate is drawn from the stored copy, so a number too long for the field shows the same
    // cut-off text that the bike carries.
    b->number_plate_texture = bike_loaders.text(b->number, 128, 128);

    find_maps(names.bike, d->bike_texture_name, &b->bike_normal_map, &b->bike_specular_map);
    find_maps(names.wheel, d->wheel_texture_name, &b->wheel_normal_map, &b->wheel_specular_map);
    find_maps(names.body, d->body_texture_name, &b->body_normal_map, &b->body_specular_map);
    find_maps(names.head, d->head_texture_name, &b->head_normal_map, &b->head_specular_map);

    b->engine_inertia = d->engine_inertia;

    for (int i = 0; i < BIKE_BODIES; i++) b->bodies[i] = dBodyCreate(physics_world);
    // The wheels spin fast, and ODE's default rotation update loses accuracy at high angular
    // speed. The finite mode costs a little more per step but keeps their orientation right.
    dBodySetFiniteRotationMode(b->bodies[BODY_FRONT_WHEEL], 1);
    dBodySetFiniteRotationMode(b->bodies[BODY_REAR_WHEEL], 1);
    place_at_rest(b);
    set_masses(b);
    init_wheel(&b->front_contact, b->bodies[BODY_FRONT_WHEEL], &d->front_wheel);
    init_wheel(&b->rear_contact, b->bodies[BODY_REAR_WHEEL], &d->rear_wheel);
    make_joints(b);

    dyn_init(&b->gate_ticks, (int)sizeof(int));
    dyn_init(&b->path_samples[0], (int)sizeof(PathSample));
    dyn_init(&b->path_samples[1], (int)sizeof(PathSample));
    dyn_init(&b->robot_path, (int)sizeof(PathSample));

    bike_setup_defaults(b);
    // The total is read back from the bodies and not summed from the definition, so it matches
    // what ODE simulates, however the masses above were composed. It must come after set_masses.
    b->total_mass = 0;
    for (int i = 0; i < BIKE_BODIES; i++) {
        dMass m;
        dBodyGetMass(b->bodies[i], &m);
        b->total_mass += (float)m.mass;
    }
    bike_reset(b);
    b->slot = slot;
    return b;
}

void bike_destroy(Bike* b)
{
    if (!b) return;
    // Joints go before the bodies they connect, and both before the record itself, because the
    // joints hold pointers to the feedback stored inside it.
    for (dJointID j : b->joints)
        if (j) dJointDestroy(j);
    for (dBodyID body : b->bodies)
        if (body) dBodyDestroy(body);
    dyn_free(&b->gate_ticks);
    dyn_free(&b->path_samples[0]);
    dyn_free(&b->path_samples[1]);
    dyn_free(&b->robot_path);
    // The collision shapes are instances owned by this bike, and the null ones are harmless to
    // free. Of the textures only the number plate's is deleted below; the others and the models
    // are left alone.
    for (CollisionShape* s : {b->frame_shape, b->fork_upper_shape, b->fork_lower_shape, b->swingarm_shape,
                              b->rider_shape, b->front_wheel_shape, b->rear_wheel_shape})
        free(s);
    if (b->number_plate_texture) {
        bike_loaders.delete_texture(b->number_plate_texture);
        // The counter is unsigned, so it stops at 0 instead of wrapping round to a huge value when
        // less than one plate is on record.
        tex_memory_used = tex_memory_used > NUMBER_PLATE_BYTES ? tex_memory_used - NUMBER_PLATE_BYTES : 0;
    }
    free(b);
}

// ---------------------------------------------------------------- setup and reset

void bike_setup_defaults(Bike* b)
{
    const BikeDef* d = &b->def;
    // Both tooth counts are held to at least 3, which also rules out a division by zero. For
    // example, 48 and 12 teeth give a ratio of 4, and an empty definition gives 3 / 3 = 1.
    b->final_drive = std::max(d->rear_sprocket_teeth, 3.0f) / std::max(d->countershaft_teeth, 3.0f);
    b->fork_compression = d->fork_compression;
    b->fork_rebound = d->fork_rebound;
    b->shock_compression = d->shock_compression;
    b->shock_rebound = d->shock_rebound;
    // Springs and preloads start midway in their allowed range, so limits of 4 and 6 give 5. The
    // oil level starts at its minimum instead.
    b->fork_spring = (d->fork_spring_min + d->fork_spring_max) / 2;
    b->fork_preload = (d->fork_preload_min + d->fork_preload_max) / 2;
    b->shock_spring = (d->shock_spring_min + d->shock_spring_max) / 2;
    b->shock_preload = (d->shock_preload_min + d->shock_preload_max) / 2;
    b->fork_oil_level = d->fork_oil_min;
    b->rider_vertical_spring = b->rider_vertical_damping = 0.5f;
    b->rider_forward_spring = b->rider_forward_damping = 0.5f;
    b->roll_damping = 60;
    b->leveling = 20;
    b->roll_limit_factor = 10;
    b->roll_limit_angle = (float)(M_PI / 4);
    b->steering_damping = 45;
    b->steering_strength = 75;
    b->max_steering_force = 400;
    b->direct_steering = 1;
    b->slow_damping_speed = 0;
    b->slow_damping_factor = 1;
    b->landing_damping_falloff = 0.25f;
    b->landing_damping_factor = 2;
    b->auto_clutch_rpm = 5000;
    b->front_brake_torque = 250;
    b->rear_brake_torque = 250;
    // The limit is 15 above the base speed but no more than 30, and in any case at least 1 above
    // the base. A base of 15 gives 30, a base of 10 gives 25, and a base of 35 gives 36. It is
    // worked out once here, so a later change of the base needs this function run again.
    b->max_dab_speed = std::max(std::min(BASE_DAB_SPEED + 15, 30.0f), BASE_DAB_SPEED + 1);
    b->options = OPT_DEFAULTS;
}

void bike_reseat_rider(Bike* b)
{
    const BikeDef* d = &b->def;
    dBodyID frame = b->bodies[BODY_FRAME], rider = b->bodies[BODY_RIDER];
    dVector3 seat;
    // The seat is the rider's rest position relative to the frame, carried into the world by the
    // frame's present pose, so this works wherever the bike stands and however it leans. The
    // rider's velocity is not changed.
    dBodyGetRelPointPos(frame, d->rider_rest[0] - d->frame_pos[0], d->rider_rest[1] - d->frame_pos[1],
                        d->rider_rest[2] - d->frame_pos[2], seat);
    dBodySetPosition(rider, seat[0], seat[1], seat[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dJointID j = b->joints[JOINT_RIDER];
    dJointAttach(j, rider, frame);
    // Attaching again takes the anchor and axes as they were last set; they
    // are given again in the frame's present pose so the seat is where the
    // rider was put.
    dVector3 anchor, a1, a2;
    // This is the same anchor as in make_joints, (0, rider_rest y, -50), expressed relative to the
    // frame, and the axes below are the same too. A change to one place must be made in the other,
    // or the rider's joint will behave differently after a reseat.
    dBodyGetRelPointPos(frame, -d->frame_pos[0], d->rider_rest[1] - d->frame_pos[1], -50 - d->frame_pos[2], anchor);
    dBodyVectorToWorld(frame, 0, 1, 1, a1);
    dBodyVectorToWorld(frame, 1, 0, 0, a2);
    dJointSetHinge2Anchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHinge2Axes(j, a1, a2);
}

void bike_reset(Bike* b)
{
    // The bodies must be back in place first, since the reseating and the recorded pose further
    // down both read their positions. The tuning values, slot and loaded resources are kept.
    place_at_rest(b);
    b->gates_passed = 0;
    b->gear = 0;
    b->last_shift = 0;
    // Only the counts are cleared, so the arrays keep their storage for the next race.
    b->gate_ticks.count = 0;
    b->path_samples[0].count = 0;
    b->path_samples[1].count = 0;
    b->robot_path.count = 0;
    b->throttle = b->clutch = b->front_brake = b->rear_brake = b->steer = 0;
    b->sit_dab = b->dab_amount = b->back_up = b->lean = 0;
    b->clutch_windup = 0;
    b->engine_speed = 0;
    b->autopilot_segment = 0;
    b->autopilot_path_index = 0;
    b->autopilot_advance_tick = 0;
    b->autopilot_counter = 0;
    b->personality = 0;
    b->launch_time = 0;
    b->autopilot_timer = 0;
    memset(b->recent_line_ids, 0, sizeof b->recent_line_ids);
    b->blame = 0;
    b->disturbed_bits = 0;
    b->finished = 0;
    b->down = 0;
    b->crash_timer = 0;
    memset(b->rider_velocity_history, 0, sizeof b->rider_velocity_history);
    // A tick this far in the past makes the last event look long gone, where 0 would look recent
    // at the start of a race.
    b->autopilot_event_tick = -1000000;
    b->last_contact_tick = -1;
    b->landing_damping = 1;
    bike_reseat_rider(b);
    for (int i = 0; i < BIKE_BODIES; i++) {
        // Dead reckoning starts from last_pose, so it must hold the new positions at once;
        // otherwise the first prediction would throw the bike back to where it was before the
        // reset.
        const dReal* p = dBodyGetPosition(b->bodies[i]);
        for (int k = 0; k < 3; k++) b->last_pose[i][k] = (float)p[k];
    }
    for (dJointFeedback& f : b->feedback) memset(&f, 0, sizeof f);
}

// ---------------------------------------------------------------- pose helpers

void bike_translate(Bike* b, double dx, double dy, double dz)
{
    // All bodies shift by the same amount, and ODE stores joint anchors relative to the bodies, so
    // the joints see no change. Rotations and velocities stay as they are.
    for (dBodyID body : b->bodies) {
        const dReal* p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void bike_set_heading(Bike* b, double ax, double ay, double az, double angle)
{
    dMatrix3 r;
    dRFromAxisAndAngle(r, ax, ay, az, angle);
    for (dBodyID body : b->bodies) {
        const dReal* p = dBodyGetPosition(body);
        dVector3 q;
        // Positions turn about the world origin, while the rotation is replaced and not added to.
        // The bike must therefore still be in its unrotated rest pose, so reset first, then set
        // the heading, then translate. A quarter turn about y takes a body at (0, 0.3, 0.7) to
        // (0.7, 0.3, 0). ODE matrices have four values per row, hence the steps of 4.
        for (int i = 0; i < 3; i++) q[i] = r[i * 4] * p[0] + r[i * 4 + 1] * p[1] + r[i * 4 + 2] * p[2];
        dBodySetRotation(body, r);
        dBodySetPosition(body, q[0], q[1], q[2]);
    }
}

void bike_disable(Bike* b)
{
    // All bodies are switched off together, because ODE wakes a disabled body that is joined to an
    // enabled one.
    for (dBodyID body : b->bodies) dBodyDisable(body);
}

void bike_enable(Bike* b)
{
    for (dBodyID body : b->bodies) dBodyEnable(body);
}

void bike_save_velocities(Bike* b)
{
    // There is one saved set per bike, so a second save overwrites the first. Positions and
    // rotations are not part of it.
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal* v = dBodyGetLinearVel(b->bodies[i]);
        const dReal* w = dBodyGetAngularVel(b->bodies[i]);
        for (int k = 0; k < 3; k++) {
            b->saved_linear_velocity[i][k] = (float)v[k];
            b->saved_angular_velocity[i][k] = (float)w[k];
        }
    }
}

void bike_restore_velocities(Bike* b)
{
    // The saved set is not used up and a reset does not clear it. Before the first save it is all
    // zeros, so restoring then brings the bike to a stop.
    for (int i = 0; i < BIKE_BODIES; i++) {
        const float* v = b->saved_linear_velocity[i];
        const float* w = b->saved_angular_velocity[i];
        dBodySetLinearVel(b->bodies[i], v[0], v[1], v[2]);
        dBodySetAngularVel(b->bodies[i], w[0], w[1], w[2]);
    }
}

void bike_dead_reckon(Bike* b, int ticks)
{
    // The frame's velocity stands for the whole bike. The movement is added to last_pose and not
    // to the present positions, so calling again with a larger tick count replaces the earlier
    // prediction instead of adding to it.
    const dReal* v = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
    double t = ticks * dt;
    float d[3] = {(float)(v[0] * t), (float)(v[1] * t), (float)(v[2] * t)};
    dVector3 down;
    // The probe is the bottom of the rear wheel's ring at its predicted place, with down taken
    // from the frame so that it follows the bike's lean.
    dBodyVectorToWorld(b->bodies[BODY_FRAME], 0, -b->rear_contact.ring_radius, 0, down);
    float probe[3];
    for (int k = 0; k < 3; k++) probe[k] = b->last_pose[BODY_REAR_WHEEL][k] + d[k] + (float)down[k];
    float shift = d[1];
    if (terrain_current && terrain_current->heights) {
        float h = terrain_height_at(terrain_current, probe[0], probe[2]);
        // Only ground above the probe matters; a bike in the air is not pulled down. With a
        // vertical movement of -0.2, a probe at 1.0 and ground at 1.3, the shift becomes -0.2 +
        // 0.3 = 0.1.
        if (h > probe[1]) shift = d[1] + (h - probe[1]);
    }
    // Every body gets the same shift, including the lift from the ground, so the bike keeps its
    // shape and the joints are not strained. Rotations and velocities are left as they were.
    for (int i = 0; i < BIKE_BODIES; i++) {
        const float* p = b->last_pose[i];
        dBodySetPosition(b->bodies[i], p[0] + d[0], p[1] + shift, p[2] + d[2]);
    }
}
