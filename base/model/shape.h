// Collision shapes: ".shp" sets of spheres, cached by name; every object that
// collides gets its own copy, whose spheres the collision code poses.
#pragma once

struct VFile;

struct ShapeSphere {
    float center[3];
    float radius;
    float friction, spring, damping;  // contact values, read by the collision code
};

// One allocation: this header, the spheres, then the name.
struct CollisionShape {
    const char* name;
    int sphere_count;
    ShapeSphere* spheres;
    CollisionShape* source;  // the cached shape a copy came from, null in the cache
    float radius;            // largest |centre| + radius, 0 without spheres
};

// The cached shape, loaded on first request; null when missing or broken
// (asked for again next time).
CollisionShape* shape_load(const char* name);
// Reads a shape from an open file without the cache: a block the caller frees,
// null when broken.  More spheres than this make a broken file.
enum { SHAPE_MAX_SPHERES = 65536 };
CollisionShape* shape_read(VFile* f, const char* name);
// A copy the caller owns and frees with free(); null when the shape does not load.
CollisionShape* shape_instance(const char* name);
const char* shape_name(const CollisionShape* shape);
float shape_radius(const CollisionShape* shape);
