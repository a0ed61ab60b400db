// Feeds finite wheels, spheres, triangles and points to the ground contact
// geometry, over a small steep bumpy field and against arbitrary triangles,
// and checks that every reported contact (and every nearest circle point) is
// finite, with unit normals from the terrain searches.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_small_field.h"
#include "racing/collide/contact_geometry.h"

namespace {

// The input read as floats; missing bytes are zero.
struct Reader {
    const uint8_t* data;
    size_t size, pos;
    float raw()
    {
        uint8_t b[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; i++)
            if (pos < size) b[i] = data[pos++];
        float f;
        memcpy(&f, b, 4);
        return std::isfinite(f) ? f : 0.0f;
    }
    // A finite value in (-range, range), tiny values kept.
    float coord(float range) { return std::fmod(raw(), range); }
    // A radius in [lo, hi].
    float radius(float lo, float hi)
    {
        float v = std::fabs(std::fmod(raw(), hi));
        return v < lo ? lo : v;
    }
};

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

void check_contact(int hit, const float* point, const float* normal, float depth, bool unit)
{
    if (!hit) return;
    if (!finite3(point) || !finite3(normal) || !std::isfinite(depth) || !(depth > 0)) abort();
    if (unit) {
        float len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        if (!(std::fabs(len - 1.0f) < 1e-3f)) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    fuzz_small_field();
    const Terrain* terrain = terrain_current;
    Reader in{data, size, 0};

    // Around the 32-ft field and beyond it.
    float centre[3] = {in.coord(100.0f), in.coord(40.0f), in.coord(100.0f)};
    float axle[3] = {in.coord(2.0f), in.coord(2.0f), in.coord(2.0f)};
    float len2 = axle[0] * axle[0] + axle[1] * axle[1] + axle[2] * axle[2];
    if (len2 >= 1e-6f) {
        float s = 1.0f / std::sqrt(len2);
        for (float& a : axle) a *= s;
    } else {
        axle[0] = 1, axle[1] = 0, axle[2] = 0;
    }
    float R = in.radius(0.05f, 8.0f), r = in.radius(0.01f, 2.0f), rho = in.radius(0.01f, 16.0f);
    ContactTriangle tri;
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) tri[i][k] = in.coord(1e4f);
    float p[3] = {in.coord(1e4f), in.coord(1e4f), in.coord(1e4f)};

    float point[3], normal[3], depth = 0;
    int hit = collide_torus_terrain(terrain, centre, axle, R, r, point, normal, &depth);
    check_contact(hit, point, normal, depth, true);
    hit = collide_sphere_terrain(terrain, centre, rho, point, normal, &depth);
    check_contact(hit, point, normal, depth, true);

    // The triangle tests on their own, the wheel and sphere also placed near
    // the triangle so that they touch it now and then.
    for (int near = 0; near < 2; near++) {
        float c[3];
        for (int k = 0; k < 3; k++) c[k] = near ? tri[0][k] + std::fmod(centre[k], 4.0f) : centre[k];
        depth = collide_wheel_triangle(point, normal, c, axle, R, r, tri);
        check_contact(depth > 0, point, normal, depth, false);
        depth = collide_sphere_triangle(point, normal, c, rho, tri);
        check_contact(depth > 0, point, normal, depth, false);
    }

    float out[3];
    circle_closest_point(out, centre, axle, R, p);
    if (!finite3(out)) abort();
    circle_closest_point(out, tri[0], axle, R, tri[1]);
    if (!finite3(out)) abort();
    return 0;
}
