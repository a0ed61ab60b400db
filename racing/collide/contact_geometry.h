// The geometry behind every ground contact: a wheel (a torus) and a sphere
// against the terrain's triangles, built on the fly from the height array,
// and the circle and plane helpers they share.  Stateless, single precision,
// world coordinates (feet, y up).  The contact code and the bike step call it.
#pragma once

struct Terrain;
struct WheelContact;

// A triangle: three corners; its normal (T1 - T0) x (T2 - T0) points up on the terrain.
typedef float ContactTriangle[3][3];

// 1 when the wheel touches the terrain, with the deepest contact found.
int collide_wheel_terrain(const Terrain* terrain, const WheelContact* wheel, float point[3], float normal[3],
                          float* depth);
// The same search for a torus given directly: centre, world axle (unit),
// ring radius R and tube radius r.
int collide_torus_terrain(const Terrain* terrain, const float center[3], const float axle[3], float ring_radius,
                          float tube_radius, float point[3], float normal[3], float* depth);
int collide_sphere_terrain(const Terrain* terrain, const float center[3], float radius, float point[3],
                           float normal[3], float* depth);
// Depth of a torus against one triangle; <= 0 means no contact (outputs then meaningless).
float collide_wheel_triangle(float point[3], float normal[3], const float center[3], const float axle[3],
                             float ring_radius, float tube_radius, const ContactTriangle tri);
// The smallest distance from the core circle to the triangle's edges and corners.
float wheel_triangle_edges(float point[3], float normal[3], const float center[3], const float axle[3],
                           float ring_radius, float tube_radius, const ContactTriangle tri, const float tri_normal[3]);
float collide_sphere_triangle(float point[3], float normal[3], const float center[3], float radius,
                              const ContactTriangle tri);
// The point of the circle (centre, unit axis, radius) nearest to point.
void circle_closest_point(float out[3], const float center[3], const float axis[3], float radius,
                          const float point[3]);
// 1 with the intersection; 0 when direction . normal is exactly 0 (out = origin).
int line_plane_intersect(float out[3], const float origin[3], const float direction[3], const float plane_point[3],
                         const float plane_normal[3]);
