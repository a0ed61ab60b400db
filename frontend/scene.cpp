// The scene renderer: the flaggers' pictures, the sky box, the terrain, the
// sun, the riders (ghosts faded by their distance from the own rider), the
// statues, the depth-sorted billboards, the racing lines for --super-debug
// and the lens flares, for one camera.
#include "frontend/scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "base/gl/draw2d.h"
#include "base/gl/render_state.h"
#include "base/gl/shader.h"
#include "base/image/texture.h"
#include "frontend/game.h"
#include "frontend/lens_flares.h"
#include "frontend/net/net.h"
#include "frontend/scene_billboards.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike.h"
#include "racing/bike/bike_draw.h"
#include "racing/race/race.h"
#include "racing/robot/lines.h"
#include "track/objects/gates.h"
#include "track/objects/lighting.h"
#include "track/objects/objects.h"
#include "track/terrain/ground_compose.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_lod.h"

float rider_alpha = 1.0f;

namespace {

// Half the side of the sky cube, feet.
constexpr float SKY_SCALE = 2886.0f;
// Sky texture coordinates stay off the picture's outermost texels.
constexpr float SKY_LO = 1.0f / 128, SKY_HI = 127.0f / 128;

// The five sky faces (north, east, south, west, up): corners on the unit cube
// in the order of the texture coordinates below.
constexpr float sky_corners[SKY_SIDES][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
};
constexpr float sky_texcoords[4][2] = {{SKY_LO, SKY_LO}, {SKY_LO, SKY_HI}, {SKY_HI, SKY_HI}, {SKY_HI, SKY_LO}};

bool finite3(const dReal* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// A bike is drawn only while its bodies are where numbers can say.
bool bike_drawable(Bike* b)
{
    for (int i = 0; i < BIKE_BODIES; i++)
        if (!b->bodies[i] || !finite3(dBodyGetPosition(b->bodies[i]))) return false;
    return true;
}

int own_slot()
{
    for (int s = 0; s < RACE_SLOTS; s++)
        if (rider_slots[s].bike && rider_slots[s].kind == SLOT_LOCAL) return s;
    return -1;
}

void draw_sky()
{
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    glPushMatrix();
    glScalef(SKY_SCALE, SKY_SCALE, SKY_SCALE);
    for (int f = 0; f < SKY_SIDES; f++) {
        glBindTexture(GL_TEXTURE_2D, sky_textures[f]);
        glBegin(GL_QUADS);
        for (int c = 0; c < 4; c++) {
            glTexCoord2fv(sky_texcoords[c]);
            glVertex3fv(sky_corners[f][c]);
        }
        glEnd();
    }
    glPopMatrix();
}

void set_sun()
{
    const float position[4] = {lighting.sun_vector[0], lighting.sun_vector[1], lighting.sun_vector[2], 0};
    const float ambient[4] = {lighting.ambient[0], lighting.ambient[1], lighting.ambient[2], 1};
    const float sun[4] = {lighting.sun_color[0], lighting.sun_color[1], lighting.sun_color[2], 1};
    const float global[4] = {lighting.global_ambient[0], lighting.global_ambient[1], lighting.global_ambient[2], 1};
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
}

int draw_kind(int slot, int camera_slot)
{
    if (slot != camera_slot) return BIKE_DRAW_ALL;
    return setting_hide_rider.index ? BIKE_DRAW_NO_RIDER : BIKE_DRAW_FIRST_PERSON;
}

// The racing lines of the first lap, faded with their distance from the camera.
void draw_racing_lines(const float camera[3])
{
    if (!line_table) return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    int lines = first_lap_segments * LINES_PER_SEGMENT;
    for (int i = 0; i < lines; i++) {
        const AutopilotLine* line = &line_table[i];
        if (!line->samples || line->sample_count <= 0) continue;
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k < line->sample_count; k++) {
            const PathSample& s = line->samples[k];
            float dx = s.x - camera[0], dy = s.y - camera[1], dz = s.z - camera[2];
            float a = 1 - (dx * dx + dy * dy + dz * dz) * 0.001f;
            a = std::isfinite(a) ? std::clamp(a, 0.0625f, 1.0f) : 0.0625f;
            glColor4f(1, 1, 1, a);
            glVertex3f(s.x, s.y, s.z);
        }
        glEnd();
    }
    glDepthMask(GL_TRUE);
}

}  // namespace

float ghost_alpha(float distance, float fade)
{
    if (!(fade > 0)) return 1;
    if (std::isnan(distance)) return 1;
    float half = fade / 2;
    return std::clamp((distance - half) / (fade - half), 0.0f, 1.0f);
}

float scene_rider_alpha(int slot, int own)
{
    if (slot < 0 || slot >= RACE_SLOTS || !rider_slots[slot].bike) return 0;
    if (rider_slots[slot].kind != SLOT_REMOTE) return 1;
    if (net_socket != -1) {
        // A rider the server has not heard from for a second is gone until it speaks.
        if (slot != net_client_slot && race_state.tick - net_last_state_tick[slot] >= 128) return 0;
        return 1;
    }
    if (own < 0 || own == slot || !rider_slots[own].bike) return 1;
    const dReal* a = dBodyGetPosition(rider_slots[slot].bike->bodies[BODY_FRAME]);
    const dReal* b = dBodyGetPosition(rider_slots[own].bike->bodies[BODY_FRAME]);
    double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return ghost_alpha((float)std::sqrt(dx * dx + dy * dy + dz * dz), (float)setting_ghost_fade_distance.value);
}

void world_draw(const float position[3], const float axes[9], int slot)
{
    render_stats_reset();
    flaggers_animate();
    tex_anim_update(race_state.tick);

    const float* back = axes + 6;
    for (int i = 0; i < 3; i++) camera_position[i] = position[i];
    for (int i = 0; i < 9; i++) camera_axes[i] = axes[i];
    Terrain* terrain = terrain_current;
    if (terrain) {
        for (int i = 0; i < 3; i++) {
            terrain->camera_pos[i] = position[i];
            terrain->view_dir[i] = -back[i];
        }
        ground_update_textures(terrain);
    }

    view_set_projection((float)view_options.window_width, (float)view_options.window_height);
    // The view rotation: the transpose of the camera axes.
    float view[16] = {axes[0], axes[3], axes[6], 0, axes[1], axes[4], axes[7], 0,
                      axes[2], axes[5], axes[8], 0, 0,       0,       0,       1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view);
    if (shader_active) {
        // Eye space to world, row by row, for the reflections.
        float env[9] = {axes[0], axes[3], axes[6], axes[1], axes[4], axes[7], axes[2], axes[5], axes[8]};
        shader_set_envmat(env);
    }

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    if (!game_options.fugly)
        draw_sky();
    else
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (fog_density > 0) glEnable(GL_FOG);

    glTranslatef(-position[0], -position[1], -position[2]);
    if (terrain) terrain_draw(terrain);

    set_sun();
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.75f);

    // Riders: the opaque ones now, the faded ones after the billboards.
    int own = own_slot();
    float alpha[RACE_SLOTS];
    for (int s = 0; s < RACE_SLOTS; s++) {
        Bike* b = rider_slots[s].bike;
        alpha[s] = b && bike_drawable(b) ? scene_rider_alpha(s, own) : 0;
        if (alpha[s] >= 1) {
            rider_alpha = 1;
            bike_draw(b, draw_kind(s, slot), position);
        }
    }

    statue_draw_all(position);
    glDisable(GL_ALPHA_TEST);

    if (billboards.count > 0) billboards_draw(position, back);

    // A rider at alpha 0 is wholly faded (or gone silent online): nothing to draw.
    for (int s = 0; s < RACE_SLOTS; s++) {
        if (!(alpha[s] > 0 && alpha[s] < 1)) continue;
        rider_alpha = alpha[s];
        bike_draw(rider_slots[s].bike, draw_kind(s, slot), position);
    }
    rider_alpha = 1;

    if (shader_active) shader_use(SHADER_FIXED);
    if (game_options.debug >= 2) draw_racing_lines(position);

    glDisable(GL_FOG);
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    lens_flares_draw(position, axes);
}
