// Collision shapes: reading ".shp" files, the shape cache and per-object copies.
#include "base/model/shape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "base/util/util.h"

static DynArray shape_cache;  // CollisionShape*
static int shape_cache_ready = 0;

static CollisionShape* cache_at(int i) { return *(CollisionShape**)dyn_at(&shape_cache, i); }

// The header, the spheres, then the name: one block, so a copy is one memcpy.
static size_t block_bytes(int sphere_count, const char* name)
{
    return sizeof(CollisionShape) + sizeof(ShapeSphere) * (size_t)sphere_count + strlen(name) + 1;
}

static void point_into(CollisionShape* s)
{
    s->spheres = (ShapeSphere*)(s + 1);
}

// A sphere beyond float range would give the shape an endless or undefined
// reach, which the statue grid and the collision pass cannot place.
static bool all_finite(const ShapeSphere* p)
{
    const float v[7] = {p->center[0], p->center[1], p->center[2], p->radius, p->friction, p->spring, p->damping};
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return std::isfinite(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + v[3]);
}

CollisionShape* shape_read(VFile* f, const char* name)
{
    int count;
    if (!f || !name || vfile_scanf(f, "%d", &count) != 1) return nullptr;
    // The count sizes the block: a shape is a handful of spheres, so anything
    // past the limit is a broken file, not a reason to allocate.
    if (count < 0 || count > SHAPE_MAX_SPHERES) return nullptr;
    size_t bytes = block_bytes(count, name);
    CollisionShape* s = (CollisionShape*)xmalloc(bytes);
    point_into(s);
    char* text = (char*)(s->spheres + count);
    memcpy(text, name, strlen(name) + 1);
    s->name = text;
    s->sphere_count = count;
    s->source = nullptr;
    float radius = 0;
    for (int i = 0; i < count; i++) {
        ShapeSphere* p = &s->spheres[i];
        if (vfile_scanf(f, "%f %f %f", &p->center[0], &p->center[1], &p->center[2]) != 3 ||
            vfile_scanf(f, "%f %f %f %f", &p->radius, &p->friction, &p->spring, &p->damping) != 4 ||
            !all_finite(p)) {
            free(s);
            return nullptr;
        }
        float r = std::sqrt(p->center[0] * p->center[0] + p->center[1] * p->center[1] + p->center[2] * p->center[2]) +
                  p->radius;
        if (i == 0 || r > radius) radius = r;
    }
    s->radius = radius;
    return s;
}

CollisionShape* shape_load(const char* name)
{
    if (!name) return nullptr;
    if (!shape_cache_ready) {
        dyn_init(&shape_cache, sizeof(CollisionShape*));
        shape_cache_ready = 1;
    }
    for (int i = 0; i < shape_cache.count; i++)
        if (strcmp(cache_at(i)->name, name) == 0) return cache_at(i);
    VFile* f = vfile_fopen(name, "rb");
    if (!f) return nullptr;
    CollisionShape* s = shape_read(f, name);
    vfile_fclose(f);
    // A broken file is not remembered: it is asked for again next time.
    if (s && !dyn_append(&shape_cache, &s)) {
        free(s);
        return nullptr;
    }
    return s;
}

CollisionShape* shape_instance(const char* name)
{
    CollisionShape* src = shape_load(name);
    if (!src) return nullptr;
    size_t bytes = block_bytes(src->sphere_count, src->name);
    CollisionShape* copy = (CollisionShape*)xmalloc(bytes);
    memcpy(copy, src, bytes);
    point_into(copy);
    copy->name = (const char*)(copy->spheres + copy->sphere_count);
    copy->source = src;
    return copy;
}

const char* shape_name(const CollisionShape* shape) { return shape ? shape->name : nullptr; }

float shape_radius(const CollisionShape* shape) { return shape ? shape->radius : 0.0f; }
