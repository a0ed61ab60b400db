// Ground texture composition: the upkeep that moves the windows of composed
// textures with the camera and picks what to compose, and the composition of
// one square into a texture, through a framebuffer object or by copying from
// the back buffer.
#include "track/terrain/ground_compose.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstring>

#include "base/gl/glcaps.h"
#include "base/util/console.h"
#include "platform/kesp_log.h"
#include "track/terrain/decals.h"
#include "track/terrain/ground_window.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_shading.h"

// Keeps a set of pre-rendered ground textures up to date and draws each of them. The per-frame
// upkeep first composes the dirty coarse blocks, then shifts each window level in use to the
// camera's new cell, and finally composes at most one window slot. Each composition runs through
// the same routine, which layers ground tiles, blended decals and light over each other in that
// order, since the later layers blend with what is already drawn. The Terrain record carries the
// state between frames: texture names, ready flags, stale stamps, dirty bits and the last camera
// cell, from which the previous window origins are worked out again.
int ground_renderer_workaround = -1;

namespace {

// One bit per block, lowest bit first: block 13 is bit 5 of byte 1.
int coarse_dirty_bit(const Terrain* t, int b) { return (t->coarse_dirty[b >> 3] >> (b & 7)) & 1; }

void probe_renderer()
{
    // Needs a current GL context, which is why it runs from the upkeep and not at start-up. A null
    // string counts as a renderer without the problem.
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    ground_renderer_workaround = renderer && strstr(renderer, "ATI Radeon X1270") ? 1 : 0;
    if (ground_renderer_workaround) kesp_log("Working around ATI Radeon X1270 bug\n");
}

// The window's squares follow the camera: a square still in the window keeps
// its texture object, and its state with it; a square new to the window gets
// a recycled texture that shows something else.
void move_window(Terrain* t, int lt, int ox, int oz, int nx, int nz)
{
    // The shift is in squares of this level. The arrays are copied first because the loop
    // overwrites the slots it would otherwise still have to read.
    int dx = nx - ox, dz = nz - oz;
    unsigned tex[TERRAIN_WINDOW_SLOTS];
    int ready[TERRAIN_WINDOW_SLOTS], stamp[TERRAIN_WINDOW_SLOTS];
    memcpy(tex, t->window_textures[lt], sizeof tex);
    memcpy(ready, t->window_ready[lt], sizeof ready);
    memcpy(stamp, t->window_stamp[lt], sizeof stamp);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            int s = i + 4 * j;
            // The wrap with & 3 makes this a permutation, so no texture object is lost or held by
            // two slots, and it works for negative shifts too. With dx = 1, column 0 takes the
            // texture of old column 1, and column 3 takes that of old column 0, which has just
            // left the window.
            t->window_textures[lt][s] = tex[((i + dx) & 3) + 4 * ((j + dz) & 3)];
            int oi = i + dx, oj = j + dz;
            // Without the wrap, the old position tells whether the square was really in the
            // window. With dx = 1, column 3 comes from old column 4, which did not exist, so its
            // recycled texture must be composed anew.
            int kept = oi >= 0 && oi < 4 && oj >= 0 && oj < 4;
            t->window_ready[lt][s] = kept ? ready[oi + 4 * oj] : 0;
            t->window_stamp[lt][s] = kept ? stamp[oi + 4 * oj] : 0;
        }
}

// The window slot to compose this frame: the first one not ready, coarsest
// level first; else the one stale the longest.  0 when every slot is current.
int pick_slot(const Terrain* t, int* level, int* slot)
{
    int finest = ground_window_finest_level();
    for (int lt = TERRAIN_WINDOW_LEVELS - 1; lt >= finest; lt--) {
        if (!ground_window_level_used(t, lt)) continue;
        for (int s = 0; s < TERRAIN_WINDOW_SLOTS; s++)
            if (!t->window_ready[lt][s]) {
                *level = lt;
                *slot = s;
                return 1;
            }
    }
    // Stamp 0 means current, so best == 0 can double as "nothing found yet". Among the other
    // stamps the smallest wins, and on a tie the finer level, visited first, keeps its place.
    int best = 0;
    for (int lt = finest < 0 ? 0 : finest; lt < TERRAIN_WINDOW_LEVELS; lt++) {
        if (!ground_window_level_used(t, lt)) continue;
        for (int s = 0; s < TERRAIN_WINDOW_SLOTS; s++) {
            int stamp = t->window_stamp[lt][s];
            if (stamp != 0 && (best == 0 || stamp < best)) {
                best = stamp;
                *level = lt;
                *slot = s;
            }
        }
    }
    return best != 0;
}

// The decal quad in the square's units, its corners with their texture
// coordinates; with the renderer work-around a long decal goes in pieces.
void emit_decal(const Decal* d, float x0, float z0, float span)
{
    // Maps the square to -1..1 on both axes, the range that the projection set in
    // ground_compose_tile shows at depth 1.
    float cu = (d->x - x0) * 2 / span - 1, cv = (d->z - z0) * 2 / span - 1;
    // These are half extents, and width is a fraction of the length. With span 256, length 64 and
    // width 0.5, ql is 0.25 and pw 0.125, which makes a quad 64 long and 32 wide on the ground.
    float pw = d->width * d->length / span, ql = d->length / span;
    float px = d->cos_angle * pw, pz = -d->sin_angle * pw;
    float qx = d->sin_angle * ql, qz = d->cos_angle * ql;
    int pieces = 1;
    // A length of 600 gives 300 per piece with 2 pieces and 150 with 4, so it ends at 4 and draws
    // 16 quads. Exactly 256 stays in one piece.
    if (ground_renderer_workaround == 1 && d->length > 256) {
        // The smallest power of two from 2 up that keeps each piece within
        // 256 feet; bounded, so that no decal costs more than 64 x 64 quads.
        pieces = 2;
        while (pieces < 64 && d->length / (float)pieces > 256) pieces *= 2;
    }
    float step = 1.0f / (float)pieces;
    for (int b = 0; b < pieces; b++)
        for (int a = 0; a < pieces; a++) {
            float s0 = a * step, s1 = (a + 1) * step, t0 = b * step, t1 = (b + 1) * step;
            const float corner[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
            for (const auto& c : corner) {
                // Texture coordinate 0..1 runs from -P to +P and from -Q to +Q.
                float fp = 2 * c[0] - 1, fq = 2 * c[1] - 1;
                glTexCoord2f(c[0], c[1]);
                glVertex3f(cu + fp * px + fq * qx, cv + fp * pz + fq * qz, -1);
            }
        }
}

void draw_tiles(Terrain* t, int a, int b, int n, float q)
{
    int tiles = terrain_tiles(t);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor3f(1, 1, 1);
    unsigned bound = 0;
    int open = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            int tx = a + j, tz = b + i;
            unsigned tex = 0;
            // Squares may reach past the field's edge. Such tiles, and all tiles when there is no
            // map, are drawn with texture name 0 instead of reading outside the map.
            if (tx >= 0 && tx < tiles && tz >= 0 && tz < tiles && t->tile_map)
                tex = t->tile_textures[t->tile_map[(size_t)tx + (size_t)tiles * tz]];
            // GL allows no texture bind between glBegin and glEnd, so a change of texture closes
            // the batch. Neighbours with the same texture share one.
            if (!open || tex != bound) {
                if (open) glEnd();
                glBindTexture(GL_TEXTURE_2D, tex);
                bound = tex;
                glBegin(GL_QUADS);
                open = 1;
            }
            float x0 = j * q - 1, x1 = (j + 1) * q - 1, y0 = i * q - 1, y1 = (i + 1) * q - 1;
            // Leaves out a sixteenth of the texture along each edge, so a tile shows the middle
            // seven eighths.
            glTexCoord2f(0.0625f, 0.0625f);
            glVertex3f(x0, y0, -1);
            glTexCoord2f(0.9375f, 0.0625f);
            glVertex3f(x1, y0, -1);
            glTexCoord2f(0.9375f, 0.9375f);
            glVertex3f(x1, y1, -1);
            glTexCoord2f(0.0625f, 0.9375f);
            glVertex3f(x0, y1, -1);
        }
    if (open) glEnd();
    t->composition_count += n * n;
}

void draw_decals(Terrain* t, int a, int b, int n)
{
    float L = t->spacing;
    // A tile is two grid spacings wide, hence the factor 2 from tile numbers to ground
    // coordinates.
    float x0 = 2.0f * a * L, z0 = 2.0f * b * L;
    float x1 = 2.0f * (a + n) * L, z1 = 2.0f * (b + n) * L;
    float span = x1 - x0;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor3f(1, 1, 1);
    const DynArray* found = decal_grid_query(t, x0, z0, x1, z1);
    t->composition_count += found->count;
    unsigned bound = 0;
    int open = 0;
    // The query yields indices into t->decals. They are drawn in the order given and not grouped
    // by texture, because blended decals that overlap would look different in another order.
    for (int k = 0; k < found->count; k++) {
        const Decal* d = (const Decal*)dyn_at(&t->decals, ((const int*)found->items)[k]);
        if (!d) continue;
        if (!open || d->texture != bound) {
            if (open) glEnd();
            glBindTexture(GL_TEXTURE_2D, d->texture);
            bound = d->texture;
            glBegin(GL_QUADS);
            open = 1;
        }
        emit_decal(d, x0, z0, span);
    }
    if (open) glEnd();
}

// The light: bands of 32 x 32 tiles, so that none crosses a low-detail
// texture, each doubling the product of the ground and the half-intensity
// shading.
void draw_shading(Terrain* t, int a, int b, int n, float q)
{
    if (!t->lowdetail_textures || t->w <= 0) return;
    glEnable(GL_BLEND);
    // The sum of both factors is 2 x source x destination: a shading value of 0.5 leaves the
    // ground as it is, and 1.0 doubles it up to the clamp at white.
    glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const int band = 32;
    int last = t->w - 1;
    // With a = 48 and n = 32 the bands start at 32 and 64 and are cut to tiles 48..64 and 64..80.
    // In half tiles that makes xa = 96 and xb = 128 for the first, which covers -1 to 0 of the
    // square.
    for (int bz = (b / band) * band; bz < b + n; bz += band)
        for (int bx = (a / band) * band; bx < a + n; bx += band) {
            int xa = 2 * (bx > a ? bx : a), xb = 2 * (bx + band < a + n ? bx + band : a + n);
            int za = 2 * (bz > b ? bz : b), zb = 2 * (bz + band < b + n ? bz + band : b + n);
            int kx = xa / LOWDETAIL_SPAN, kz = za / LOWDETAIL_SPAN;
            if (kx > last) kx = last;
            if (kz > last) kz = last;
            // The last texture of a row or column can have a size of its own, so its texel step is
            // stored separately.
            float rx = kx == last ? t->lowdetail_last_rsize : 1.0f / (float)LOWDETAIL_MAX_SIZE;
            float rz = kz == last ? t->lowdetail_last_rsize : 1.0f / (float)LOWDETAIL_MAX_SIZE;
            // Turns a grid vertex into the centre of its texel, past the border. Without the half
            // texel the light would be shifted against the ground.
            auto sx = [&](int c) { return ((float)(c - LOWDETAIL_SPAN * kx + LOWDETAIL_BORDER) + 0.5f) * rx; };
            auto sz = [&](int c) { return ((float)(c - LOWDETAIL_SPAN * kz + LOWDETAIL_BORDER) + 0.5f) * rz; };
            float x0 = ((float)xa / 2 - a) * q - 1, x1 = ((float)xb / 2 - a) * q - 1;
            float y0 = ((float)za / 2 - b) * q - 1, y1 = ((float)zb / 2 - b) * q - 1;
            glBindTexture(GL_TEXTURE_2D, t->lowdetail_textures[kx + t->w * kz]);
            glBegin(GL_QUADS);
            glTexCoord2f(sx(xa), sz(za));
            glVertex3f(x0, y0, -1);
            glTexCoord2f(sx(xb), sz(za));
            glVertex3f(x1, y0, -1);
            glTexCoord2f(sx(xb), sz(zb));
            glVertex3f(x1, y1, -1);
            glTexCoord2f(sx(xa), sz(zb));
            glVertex3f(x0, y1, -1);
            glEnd();
        }
}

}  // namespace

void ground_compose_tile(Terrain* t, unsigned texture, int a, int b, int n)
{
    int s = t->ground_texture_size;
    if (n <= 0 || s <= 0) return;
    // The scene's fog, lighting and alpha test must not reach the composed
    // ground: they are put back as they were when the square is done.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    // The depth mask is not part of GL_ENABLE_BIT, so the pop does not bring it back and both
    // exits set it by hand.
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, s, s);
    int fbo = t->framebuffer && gl_caps.glBindFramebufferEXT;
    if (fbo) {
        gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
        gl_caps.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
        GLenum status = gl_caps.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        // This exit has to undo the binding and the pushed state just as the normal end does, or
        // the scene would go on drawing into the texture and the attribute stack would grow.
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            console_printf("Framebuffer error %x", status);
            gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            glPopAttrib();
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            return;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Half a unit at near distance 0.5 widens to one unit at depth 1, so vertices at z = -1 with x
    // and y in -1..1 fill the viewport exactly.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    float q = 2.0f / (float)n;
    draw_tiles(t, a, b, n, q);
    if (t->decals.items) draw_decals(t, a, b, n);
    draw_shading(t, a, b, n, q);

    if (fbo) {
        // Drawing must leave the texture before it is sampled. The smaller mipmap levels are then
        // rebuilt, as only level 0 was rendered.
        gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        if (gl_caps.glGenerateMipmapEXT) gl_caps.glGenerateMipmapEXT(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, texture);
        // Replaces texels of an existing level 0, so the texture must already have storage of at
        // least s x s. The square was drawn over the lower left corner of the back buffer, so the
        // scene has to be drawn afterwards.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, s, s);
    }
    glPopAttrib();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

void ground_update_textures(Terrain* t)
{
    if (ground_renderer_workaround < 0) probe_renderer();

    int old_x[TERRAIN_WINDOW_LEVELS], old_z[TERRAIN_WINDOW_LEVELS];
    // Cells this low stand for a camera not placed yet. The old origin of -1000000 then gives so
    // large a shift that move_window keeps no square near the field.
    int unplaced = t->camera_cell[0] < -999999 || t->camera_cell[1] < -999999;
    // The old origins must be taken before camera_cell is overwritten below, since they are stored
    // nowhere else.
    for (int lt = 0; lt < TERRAIN_WINDOW_LEVELS; lt++) {
        if (unplaced || !ground_window_level_used(t, lt))
            old_x[lt] = old_z[lt] = -1000000;
        else
            ground_window_origin(t, lt, t->camera_cell[0], t->camera_cell[1], &old_x[lt], &old_z[lt]);
    }

    int c = terrain_coarse_side(t);
    if (t->coarse_dirty && t->coarse_textures)
        for (int bz = 0; bz < c; bz++)
            for (int bx = 0; bx < c; bx++) {
                int b = bx + c * bz;
                if (!coarse_dirty_bit(t, b)) continue;
                ground_compose_tile(t, t->coarse_textures[b], 64 * bx, 64 * bz, 64);
                t->coarse_dirty[b >> 3] &= (unsigned char)~(1 << (b & 7));
            }

    // Reset after the coarse blocks, so the count covers just the window texture composed in this
    // frame.
    t->composition_count = 0;
    t->camera_cell[0] = ground_camera_cell(t->camera_pos[0], t->spacing);
    t->camera_cell[1] = ground_camera_cell(t->camera_pos[2], t->spacing);

    for (int lt = TERRAIN_WINDOW_LEVELS - 1; lt >= 0; lt--) {
        if (!ground_window_level_used(t, lt)) continue;
        int nx, nz;
        ground_window_origin(t, lt, t->camera_cell[0], t->camera_cell[1], &nx, &nz);
        move_window(t, lt, old_x[lt], old_z[lt], nx, nz);
    }

    int lt = 0, slot = 0;
    if (!pick_slot(t, &lt, &slot)) return;
    // A stamp of 0 marks the slot as current, so pick_slot passes over it until something makes it
    // stale again.
    t->window_ready[lt][slot] = 1;
    t->window_stamp[lt][slot] = 0;
    int wx, wz;
    ground_window_origin(t, lt, t->camera_cell[0], t->camera_cell[1], &wx, &wz);
    int i = slot & 3, j = slot >> 2;
    // Window origins count squares of 2^lt tiles. At level 3, with wx = 5 and i = 2, the square
    // starts at tile 56 and covers 8 tiles.
    ground_compose_tile(t, t->window_textures[lt][slot], (wx + i) << lt, (wz + j) << lt, 1 << lt);
}
