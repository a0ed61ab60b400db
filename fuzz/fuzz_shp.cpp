// Feeds arbitrary bytes to the ".shp" reader and checks the block it builds:
// spheres and name inside it, a count within the limit, the bounding radius
// the largest reach of the spheres.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "base/model/shape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    VFile* f = vfile_open_memory(data, (int)size);
    if (!f) return 0;
    CollisionShape* s = shape_read(f, "@fuzz.shp");
    vfile_fclose(f);
    if (!s) return 0;
    if (s->sphere_count < 0 || s->sphere_count > SHAPE_MAX_SPHERES) abort();
    if ((void*)s->spheres != (void*)(s + 1) || (const void*)s->name != (const void*)(s->spheres + s->sphere_count)) abort();
    if (strcmp(shape_name(s), "@fuzz.shp") != 0 || s->source) abort();
    if (s->sphere_count == 0 && s->radius != 0) abort();
    for (int i = 0; i < s->sphere_count; i++) {
        const ShapeSphere& p = s->spheres[i];
        float reach = std::sqrt(p.center[0] * p.center[0] + p.center[1] * p.center[1] + p.center[2] * p.center[2]) + p.radius;
        if (std::isfinite(reach) && std::isfinite(s->radius) && reach > s->radius) abort();
    }
    free(s);
    return 0;
}
