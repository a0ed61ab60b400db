// The scene renderer: how opaque ghosts and silent online riders are drawn,
// the sky box and the plain clear, read back from a window of our own.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/gl/draw2d.h"
#include "base/gl/glcaps.h"
#include "frontend/camera.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/scene.h"
#include "frontend/ui/settings_items.h"
#include "platform/kesp_window.h"
#include "racing/race/race.h"
#include "tests/base/gl_solid_texture.h"
#include "tests/racing/bike_world.h"
#include "track/objects/gates.h"
#include "track/objects/lighting.h"
#include "track/objects/objects.h"
#include "track/terrain/terrain.h"

TEST(SceneRiders, GhostFade)
{
    struct Case {
        float distance, fade, alpha;
    } cases[] = {
        {3, 10, 0},     {5, 10, 0},   {7.5f, 10, 0.5f}, {10, 10, 1}, {25, 10, 1},
        // No fade distance: never faded, even where the riders meet.
        {0, 0, 1},      {3, 0, 1},    {0, -1, 1},
        {NAN, 10, 1},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ghost_alpha(c.distance, c.fade), c.alpha) << c.distance << " " << c.fade;
}

TEST(SceneRiders, GhostsFadeNearTheOwnRiderAndSilentOnlineRidersHide)
{
    BikeWorld w;
    double saved_fade = setting_ghost_fade_distance.value;
    int saved_socket = net_socket, saved_client = net_client_slot;
    setting_ghost_fade_distance.value = 10;
    Bike* own = w.make_bike("crf250(2009)", 0, 0, 0, 0, SLOT_LOCAL);
    Bike* ghost = w.make_bike("crf250(2009)", 1, 0, 0, 0, SLOT_REMOTE);
    w.make_bike("crf250(2009)", 2, 40, 40, 0, SLOT_ROBOT);
    const dReal* p = dBodyGetPosition(own->bodies[BODY_FRAME]);
    double x = p[0], y = p[1], z = p[2];

    // Offline the replayed rider fades with its distance from the own rider.
    dBodySetPosition(ghost->bodies[BODY_FRAME], x + 7.5, y, z);
    EXPECT_FLOAT_EQ(scene_rider_alpha(1, 0), 0.5f);
    dBodySetPosition(ghost->bodies[BODY_FRAME], x + 3, y, z);
    EXPECT_FLOAT_EQ(scene_rider_alpha(1, 0), 0.0f);
    EXPECT_FLOAT_EQ(scene_rider_alpha(1, -1), 1.0f);  // no own rider: nothing to fade against
    EXPECT_FLOAT_EQ(scene_rider_alpha(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(scene_rider_alpha(2, 0), 1.0f);
    EXPECT_FLOAT_EQ(scene_rider_alpha(5, 0), 0.0f);  // an empty slot

    // Online a remote rider is drawn until a second passes without its state.
    net_socket = 0;
    net_client_slot = 0;
    int saved_last = net_last_state_tick[1];
    net_last_state_tick[1] = 1000;
    race_state.tick = 1000 + 127;
    EXPECT_FLOAT_EQ(scene_rider_alpha(1, 0), 1.0f);
    race_state.tick = 1000 + 128;
    EXPECT_FLOAT_EQ(scene_rider_alpha(1, 0), 0.0f);
    // The client's own slot never goes silent.
    net_client_slot = 1;
    EXPECT_FLOAT_EQ(scene_rider_alpha(1, 0), 1.0f);

    net_last_state_tick[1] = saved_last;
    net_socket = saved_socket;
    net_client_slot = saved_client;
    setting_ghost_fade_distance.value = saved_fade;
}

namespace {

const int S = 256;

// An empty world of nothing but the sky, seen from a window of our own.
struct SceneSky : ::testing::Test {
    KespWindow* window = nullptr;
    ViewOptions saved_view = view_options;
    GameOptions saved_options = game_options;
    Terrain* saved_terrain = terrain_current;
    unsigned saved_sky[SKY_SIDES];
    RiderSlot saved_slots[RACE_SLOTS];
    int saved_billboards = billboards.count, saved_statues = statues.count, saved_flares = lens_flares.count;
    int saved_first = first_lap_count, saved_normal = normal_lap_count;
    float saved_fog = fog_density;
    unsigned textures[SKY_SIDES] = {};

    void SetUp() override
    {
        window = kesp_gl_window_open("Skidmoor scene test", S, S, 24, 0, 16, 0, 0);
        if (!window) GTEST_SKIP() << "no OpenGL display";
        gl_ext_init();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        view_options.window_width = view_options.window_height = S;
        for (int f = 0; f < SKY_SIDES; f++) saved_sky[f] = sky_textures[f];
        for (int s = 0; s < RACE_SLOTS; s++) {
            saved_slots[s] = rider_slots[s];
            rider_slots[s].bike = nullptr;
        }
        terrain_current = nullptr;
        billboards.count = statues.count = lens_flares.count = 0;
        first_lap_count = normal_lap_count = 0;
        fog_density = 0;
        // North red, east green, south blue, west yellow, up white.
        const unsigned char colours[SKY_SIDES][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 255, 255}};
        for (int f = 0; f < SKY_SIDES; f++) sky_textures[f] = textures[f] = gl_solid_texture(colours[f][0], colours[f][1], colours[f][2]);
    }
    void TearDown() override
    {
        if (!window) return;
        glDeleteTextures(SKY_SIDES, textures);
        for (int f = 0; f < SKY_SIDES; f++) sky_textures[f] = saved_sky[f];
        for (int s = 0; s < RACE_SLOTS; s++) rider_slots[s] = saved_slots[s];
        billboards.count = saved_billboards;
        statues.count = saved_statues;
        lens_flares.count = saved_flares;
        first_lap_count = saved_first;
        normal_lap_count = saved_normal;
        fog_density = saved_fog;
        terrain_current = saved_terrain;
        view_options = saved_view;
        game_options = saved_options;
        kesp_gl_window_close(window);
    }
    std::vector<unsigned char> pixel(int x, int y)
    {
        std::vector<unsigned char> p(3);
        glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
};

using Rgb = std::vector<unsigned char>;

}  // namespace

TEST_F(SceneSky, FacesSitWhereTheyLookFrom)
{
    const float eye[3] = {10, 20, 30};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    game_options.fugly = 0;
    world_draw(eye, identity, -1);
    EXPECT_EQ(pixel(S / 2, S / 2), (Rgb{255, 0, 0}));      // straight ahead is north
    EXPECT_EQ(pixel(S / 2, S - 3), (Rgb{255, 255, 255}));  // the top edge looks up
    EXPECT_EQ(pixel(2, S / 2), (Rgb{255, 255, 0}));        // west on the left
    EXPECT_EQ(pixel(S - 3, S / 2), (Rgb{0, 255, 0}));      // east on the right

    // Turned about: looking along +z, east is on the left.
    const float turned[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    world_draw(eye, turned, -1);
    EXPECT_EQ(pixel(S / 2, S / 2), (Rgb{0, 0, 255}));
    EXPECT_EQ(pixel(2, S / 2), (Rgb{0, 255, 0}));
}

TEST_F(SceneSky, FuglyClearsToThePlainColour)
{
    const float eye[3] = {0, 0, 0};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    game_options.fugly = 1;
    glClearColor(0.2f, 0.4f, 0.6f, 0);
    world_draw(eye, identity, -1);
    Rgb p = pixel(S / 2, S / 2);
    EXPECT_NEAR(p[0], 51, 1);
    EXPECT_NEAR(p[1], 102, 1);
    EXPECT_NEAR(p[2], 153, 1);
    EXPECT_EQ(pixel(S / 2, S - 3), p);
}

namespace {

bool red_paint(const unsigned char* p) { return p[0] > 130 && p[1] < 70 && p[2] < 70; }

// Where the scene's projection puts a world point for the camera frame, in
// window pixels (y up, as glReadPixels counts); false behind the camera.
bool project(const CameraFrame& f, const dReal* p, int w, int h, int* px, int* py)
{
    float v[3] = {(float)p[0] - f.position[0], (float)p[1] - f.position[1], (float)p[2] - f.position[2]};
    float c[3];
    for (int k = 0; k < 3; k++) c[k] = v[0] * f.axes[3 * k] + v[1] * f.axes[3 * k + 1] + v[2] * f.axes[3 * k + 2];
    if (c[2] >= 0) return false;
    float sx = -c[0] / c[2], sy = -c[1] / c[2];
    *px = (int)(w * (sx + view_extent_x) / (2 * view_extent_x));
    *py = (int)(h * (sy + view_extent_y) / (2 * view_extent_y));
    return true;
}

}  // namespace

// A red bike ahead of a green one shows its paint where its frame body
// projects, from the rider's eye, the chase camera, the orbit camera and
// the free camera.
TEST(SceneBikes, ASecondBikeShowsWhereEachCameraPutsIt)
{
    const int W = 640, H = 360;
    KespWindow* window = kesp_gl_window_open("Skidmoor scene bikes", W, H, 24, 0, 16, 0, 0);
    if (!window) GTEST_SKIP() << "no OpenGL display";
    gl_ext_init();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_CULL_FACE);
    ViewOptions saved_view = view_options;
    view_options.window_width = W;
    view_options.window_height = H;
    int saved_billboards = billboards.count, saved_statues = statues.count, saved_flares = lens_flares.count;
    int saved_first = first_lap_count, saved_normal = normal_lap_count;
    billboards.count = statues.count = lens_flares.count = 0;
    first_lap_count = normal_lap_count = 0;
    FreeCamera saved_free = free_camera;
    OrbitCamera saved_orbit = orbit_camera;
    // A sun of our own, no fog and an untextured sky: the bikes' paint as it is.
    Lighting saved_lighting = lighting;
    float saved_fog = fog_density;
    unsigned saved_sky[SKY_SIDES];
    for (int f = 0; f < SKY_SIDES; f++) saved_sky[f] = sky_textures[f], sky_textures[f] = 0;
    lighting = Lighting{{0.4f, 0.8f, 0.45f}, {1, 1, 1}, {0.35f, 0.35f, 0.35f}, {0.2f, 0.2f, 0.2f}};
    float sun_length = std::sqrt(0.4f * 0.4f + 0.8f * 0.8f + 0.45f * 0.45f);
    for (float& c : lighting.sun_vector) c /= sun_length;
    fog_density = 0;
    {
        BikeWorld w;
        bike_loaders = w.saved_loaders;  // the real models and textures
        w.make_bike("kx250f(2009)", 0, 0, 0, 0, SLOT_LOCAL);
        Bike* red = w.make_bike("crf250(2009)", 1, 8, -22, 1.5708f, SLOT_ROBOT);  // side on
        ASSERT_NE(red->frame_model, nullptr);
        // The scene draws no ground here: the fixture's field has no textures.
        Terrain* field = terrain_current;
        const dReal* target = dBodyGetPosition(red->bodies[BODY_FRAME]);
        CameraFrame frames[4];
        camera_rider_frame(rider_slots[0].bike->bodies[BODY_RIDER], &frames[0]);
        terrain_current = field;
        camera_chase_frame(rider_slots[0].bike, &frames[1]);
        orbit_camera = OrbitCamera{0, 10, 5};
        camera_orbit_frame(rider_slots[0].bike, &frames[2]);
        free_camera = FreeCamera{{-10, 6, -10}, 0, 0, 0, 0, 0};
        free_camera.yaw = std::atan2((float)target[0] + 10, (float)target[2] + 10);
        camera_free_frame(&frames[3]);
        const char* names[] = {"rider", "chase", "orbit", "free"};
        for (int i = 0; i < 4; i++) {
            terrain_current = nullptr;
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            world_draw(frames[i].position, frames[i].axes, i == 0 ? 0 : -1);
            terrain_current = field;
            int px = 0, py = 0;
            ASSERT_TRUE(project(frames[i], target, W, H, &px, &py)) << names[i];
            ASSERT_TRUE(px >= 10 && px < W - 10 && py >= 10 && py < H - 10) << names[i] << " " << px << " " << py;
            std::vector<unsigned char> box(21 * 21 * 3);
            glReadPixels(px - 10, py - 10, 21, 21, GL_RGB, GL_UNSIGNED_BYTE, box.data());
            int n = 0;
            for (size_t k = 0; k < box.size(); k += 3) n += red_paint(&box[k]);
            EXPECT_GT(n, 8) << names[i] << ": no red paint within 10 px of " << px << ", " << py;
        }
    }
    free_camera = saved_free;
    orbit_camera = saved_orbit;
    lighting = saved_lighting;
    fog_density = saved_fog;
    for (int f = 0; f < SKY_SIDES; f++) sky_textures[f] = saved_sky[f];
    billboards.count = saved_billboards;
    statues.count = saved_statues;
    lens_flares.count = saved_flares;
    first_lap_count = saved_first;
    normal_lap_count = saved_normal;
    view_options = saved_view;
    kesp_gl_window_close(window);
}
