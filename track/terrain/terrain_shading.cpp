// Vertex lighting and the low-detail shading textures.
#include "track/terrain/terrain_shading.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/image/image.h"
#include "base/image/texture.h"
#include "base/util/util.h"
#include "track/objects/lighting.h"
#include "track/terrain/ground_window.h"
#include "track/terrain/terrain.h"

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Past the edge this reads the nearest edge vertex, so callers may ask for x - 1 or z + 1 without
// a bounds test.
float height(const Terrain* t, int x, int z)
{
    x = clampi(x, 0, t->n - 1);
    z = clampi(z, 0, t->n - 1);
    return t->heights[(size_t)x + (size_t)t->n * z];
}

// The light byte of one channel, converted in floating point so that no
// value (however odd the lighting) reaches the integer conversion unclamped.
unsigned char light_byte(float c)
{
    // Full light lands at half range: c = 1 gives 127.5, stored as 127, and c = 2 reaches 255.
    float v = c * 0.5f * 255.0f;
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return (unsigned char)(int)v;
}

// Bit i sits in byte i / 8, lowest bit first: i = 13 is bit 5 of byte 1.
int bits_get(const unsigned char* bits, int i) { return (bits[i >> 3] >> (i & 7)) & 1; }
void bits_set(unsigned char* bits, int i) { bits[i >> 3] |= (unsigned char)(1 << (i & 7)); }
void bits_clear(unsigned char* bits, int i) { bits[i >> 3] &= (unsigned char)~(1 << (i & 7)); }

// Low-detail block (bx, bz)'s image with every mip level, built in the
// terrain's scratch buffer.
unsigned char* build_block_image(Terrain* t, int bx, int bz, int* w, int* h)
{
    *w = terrain_lowdetail_size(t, bx);
    *h = terrain_lowdetail_size(t, bz);
    // Every build overwrites this one buffer, so the result must be used before the next call. A
    // 512 x 512 image with its mip chain needs 1,048,575 bytes.
    unsigned char* img = t->scratch;
    int last = t->n - 1;
    // Block 0 starts at vertex -32 and block 1 at 416, so full-size neighbours share 64 columns.
    int x0 = bx * LOWDETAIL_SPAN - LOWDETAIL_BORDER, z0 = bz * LOWDETAIL_SPAN - LOWDETAIL_BORDER;
    // Each row: the edge vertex repeated where the border lies outside the
    // field, the vertices inside in one copy.
    int inside0 = clampi(-x0, 0, *w), inside1 = clampi(last + 1 - x0, inside0, *w);
    for (int j = 0; j < *h; j++) {
        const unsigned char* row = t->shading + (size_t)clampi(z0 + j, 0, last) * t->n * 3;
        unsigned char* out = img + (size_t)j * *w * 3;
        for (int i = 0; i < inside0; i++) memcpy(out + 3 * i, row, 3);
        // For block 0, x0 = -32 makes inside0 = 32, so the copy starts at vertex 0 after 32
        // repeated pixels.
        memcpy(out + 3 * inside0, row + (size_t)(x0 + inside0) * 3, (size_t)(inside1 - inside0) * 3);
        for (int i = inside1; i < *w; i++) memcpy(out + 3 * i, row + (size_t)last * 3, 3);
    }
    img_mip_chain_rgb(img, *w, *h);
    return img;
}

void rebuild_block(Terrain* t, int block)
{
    int bx = block % t->w, bz = block / t->w;
    int vx0 = bx * LOWDETAIL_SPAN, vz0 = bz * LOWDETAIL_SPAN;
    ground_mark_coarse_dirty(t, vx0, vx0 + LOWDETAIL_SPAN, vz0, vz0 + LOWDETAIL_SPAN);
    ground_mark_windows_stale(t, vx0, vx0 + LOWDETAIL_SPAN, vz0, vz0 + LOWDETAIL_SPAN);

    int w, h;
    const unsigned char* level = build_block_image(t, bx, bz, &w, &h);
    GLint align = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    // Rows are packed without padding. At width 2 a row is 6 bytes, which an alignment of 4 would
    // read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, t->lowdetail_textures[block]);
    for (int lv = 0;; lv++) {
        // This only replaces pixels, so the texture must already have storage of these sizes.
        // Creation takes its sizes from terrain_lowdetail_size too, which keeps them equal.
        glTexSubImage2D(GL_TEXTURE_2D, lv, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, level);
        if (w == 1 && h == 1) break;
        // Step past the current level before halving, since the offset depends on its own size.
        level += (size_t)w * h * 3;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
}

}  // namespace

// The normal is the average of the eight triangles formed by the vertex and each pair of
// successive neighbours.
void terrain_vertex_shade(const Terrain* t, int x, int z, unsigned char rgb[3])
{
    static const int around[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    x = clampi(x, 0, t->n - 1);
    z = clampi(z, 0, t->n - 1);
    float L = t->spacing;
    float h = height(t, x, z);
    // Neighbours stand at their true distance even past the edge (only their
    // heights come from the edge), so no triangle collapses there.
    float nx = 0, ny = 0, nz = 0;
    for (int k = 0; k < 8; k++) {
        const int* a = around[k];
        const int* b = around[(k + 1) & 7];
        float ax = (float)a[0] * L, ay = height(t, x + a[0], z + a[1]) - h, az = (float)a[1] * L;
        float bx = (float)b[0] * L, by = height(t, x + b[0], z + b[1]) - h, bz = (float)b[1] * L;
        // b x a points up for neighbours taken in this order.
        float cx = by * az - bz * ay, cy = bz * ax - bx * az, cz = bx * ay - by * ax;
        // Each triangle normal is scaled to unit length before summing, so large or steep
        // triangles weigh no more than others.
        float len = std::sqrt(cx * cx + cy * cy + cz * cz);
        if (len > 0) nx += cx / len, ny += cy / len, nz += cz / len;
    }
    float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (len > 0) nx /= len, ny /= len, nz /= len;
    const float* sun = lighting.sun_vector;
    float d = nx * sun[0] + ny * sun[1] + nz * sun[2];
    d = d > 0 ? (d < 1 ? d : 1) : 0;
    // Shadow dims only the sun, not the ambient light: 255 removes it entirely, 51 leaves 0.8 of
    // it.
    if (t->shadows) d *= 1.0f - (float)t->shadows[(size_t)x + (size_t)t->n * z] / 255.0f;
    for (int c = 0; c < 3; c++) rgb[c] = light_byte(lighting.sun_color[c] * d + lighting.ambient[c]);
}

// Normals use heights one vertex away, so after a height change the rectangle must extend one
// vertex beyond the changed ones. Only memory changes here; the textures follow in
// terrain_upload_shading.
void terrain_reshade_rect(Terrain* t, int x0, int z0, int x1, int z1)
{
    if (!t->shading || !t->heights) return;
    int last = t->n - 1;
    x0 = clampi(x0, 0, last), x1 = clampi(x1, 0, last);
    z0 = clampi(z0, 0, last), z1 = clampi(z1, 0, last);
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++) terrain_vertex_shade(t, x, z, t->shading + ((size_t)x + (size_t)t->n * z) * 3);
    terrain_mark_shading_dirty(t, x0, z0, x1, z1);
}

void terrain_mark_shading_dirty(Terrain* t, int x0, int z0, int x1, int z1)
{
    if (!t->lowdetail_dirty || t->w <= 0) return;
    int last = t->w - 1;
    // Vertices 0 to 447 fall in block 0 and 448 starts block 1; the clamp keeps vertices beyond
    // the last block in it.
    int bx0 = clampi(x0 / LOWDETAIL_SPAN, 0, last), bx1 = clampi(x1 / LOWDETAIL_SPAN, 0, last);
    int bz0 = clampi(z0 / LOWDETAIL_SPAN, 0, last), bz1 = clampi(z1 / LOWDETAIL_SPAN, 0, last);
    for (int bz = bz0; bz <= bz1; bz++)
        for (int bx = bx0; bx <= bx1; bx++) bits_set(t->lowdetail_dirty, bx + t->w * bz);
}

void terrain_upload_shading(Terrain* t, int budget)
{
    if (!t->lowdetail_dirty || !t->lowdetail_textures || t->w <= 0) return;
    int blocks = t->w * t->w;
    if (budget <= 0) budget = blocks;
    // One call makes at most one tour of the blocks, and only dirty ones use up budget.
    for (int visits = 0; visits < blocks && budget > 0; visits++) {
        int block = t->lowdetail_cursor;
        // The cursor advances before the dirty test and is kept in the terrain, so the next call
        // resumes after the last block visited.
        t->lowdetail_cursor = block + 1 < blocks ? block + 1 : 0;
        if (!bits_get(t->lowdetail_dirty, block)) continue;
        bits_clear(t->lowdetail_dirty, block);
        budget--;
        rebuild_block(t, block);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

int terrain_lowdetail_size(const Terrain* t, int b)
{
    // The power of two covering the remaining vertices and both borders, up to the cap. With 2 *
    // tiles = 1024, column 1 needs 640 and gets 512; column 2 needs 192 and gets 256.
    int need = 2 * terrain_tiles(t) - b * LOWDETAIL_SPAN + 2 * LOWDETAIL_BORDER;
    int size = 1;
    while (size < need && size < LOWDETAIL_MAX_SIZE) size *= 2;
    return size;
}

void terrain_create_lowdetail_textures(Terrain* t)
{
    int blocks = t->w * t->w;
    if (blocks <= 0 || !t->shading) return;
    // The names must be deleted while their array still exists, and t->w must be unchanged since
    // it was allocated.
    if (t->lowdetail_textures) glDeleteTextures(blocks, t->lowdetail_textures);
    free(t->lowdetail_textures);
    free(t->lowdetail_dirty);
    t->lowdetail_textures = (unsigned*)xcalloc((size_t)blocks, sizeof(unsigned));
    // Rounded up to whole bytes, so 9 blocks take 2. Zeroed bits mean clean, which holds because
    // the loop below builds every block.
    t->lowdetail_dirty = (unsigned char*)xcalloc((size_t)(blocks + 7) / 8, 1);
    t->lowdetail_cursor = 0;
    t->lowdetail_last_rsize = 1.0f / (float)terrain_lowdetail_size(t, t->w - 1);
    for (int bz = 0; bz < t->w; bz++)
        for (int bx = 0; bx < t->w; bx++) {
            int w, h;
            const unsigned char* img = build_block_image(t, bx, bz, &w, &h);
            t->lowdetail_textures[bx + t->w * bz] = tex_upload_flags(img, w, h, 3);
        }
}
