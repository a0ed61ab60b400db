// Loading, saving and freeing the terrain files of a track folder.
#include "track/terrain/terrain_files.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "base/gl/glcaps.h"
#include "base/image/image.h"
#include "base/image/texture.h"
#include "base/util/console.h"
#include "base/util/rmd160.h"
#include "frontend/game.h"
#include "platform/kesp_log.h"
#include "track/objects/track_save.h"
#include "track/terrain/decals.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_lod.h"
#include "track/terrain/terrain_shading.h"

// Fills a Terrain from a track folder, writes it back and releases it. Loading starts with the
// height header, because k and n size every later array, then reads shading, ground tiles, tile
// map and shadows, makes the textures and ends with the optional decals. A failed step after the
// header opens goes through terrain_free, which copes with a half-filled record because
// terrain_reset zeroed it first. Saving writes each file to a staged copy and commits them
// together, so a failure on the way discards the set. The placeholder image is shared between
// texture calls through file-level statics.
int terrain_k_limit = TERRAIN_MAX_K;

// The last placeholder image made: a load asks for the same one many times
// over (16 window textures a level, every coarse block), and then none.
static MipImage* checker_pixels = nullptr;
// Texture size, period and brightness of the cached image; a difference in any of them rebuilds
// it.
static int checker_key[3];

static void checker_forget()
{
    // The key may stay behind, since a null checker_pixels forces a rebuild before the key is
    // looked at.
    free(checker_pixels);
    checker_pixels = nullptr;
}

// folder + "/" + name, malloc'ed.
static char* track_path(const char* folder, const char* name)
{
    // The 2 extra bytes are the slash and the terminator: "a" and "b" need 4 for "a/b". The caller
    // frees the result.
    size_t n = strlen(folder) + strlen(name) + 2;
    char* path = (char*)xmalloc(n);
    snprintf(path, n, "%s/%s", folder, name);
    return path;
}

// Returns null when the file can't be opened. Callers pass complain = 0 for files a track may do
// without or that have a fallback, so their absence stays quiet.
VFile* track_file_open(const char* folder, const char* name, const char* mode, int complain)
{
    char* path = track_path(folder, name);
    VFile* f = vfile_fopen(path, mode);
    if (!f && complain) console_printf("Can't open '%.950s'", path);
    free(path);
    return f;
}

namespace {

// Frees nothing: it overwrites every pointer, so a filled record has to go through terrain_free
// instead. The camera cell gets the "no window placed" mark, because 0 would be a real cell.
void terrain_reset(Terrain* t)
{
    memset((void*)t, 0, sizeof *t);
    t->camera_cell[0] = t->camera_cell[1] = -1000000;
    t->ground_texture_size = 128;
}

// Nodes of a full quadtree with k + 1 levels, 1 + 4 + ... + 4^k. The integer division drops the
// remainder of 1: for k = 6, 16384 / 3 = 5461.
size_t node_count(int k) { return ((size_t)1 << (2 * (k + 1))) / 3; }
size_t bit_bytes(size_t bits) { return (bits + 7) / 8; }

// The last test is not covered by the two before it: two finite heights of opposite sign can
// differ by more than a float holds, and the sample scale is worked out from hi - lo.
int header_ok(int k, float spacing, float lo, float hi)
{
    // Below k = 6 the coarse blocks vanish; above the limit the vertex indices
    // and byte counts no longer fit.  A spacing of 0 or less would divide every
    // coordinate into infinity.
    return k >= TERRAIN_MIN_K && k <= terrain_k_limit && std::isfinite(spacing) && spacing > 0 &&
           std::isfinite(lo) && std::isfinite(hi) && std::isfinite(hi - lo);
}

// Heights of one row from 16-bit samples, low byte first.
void store_row(Terrain* t, int j, const unsigned char* bytes, float scale)
{
    // Uses t->n and t->min_height, so both must be set before the first row. Sample 0 gives the
    // minimum and 65535 the maximum; bytes 0x00 0x80 make 32768, just above the middle.
    float* row = t->heights + (size_t)j * t->n;
    for (int i = 0; i < t->n; i++) {
        unsigned v = bytes[2 * i] | (unsigned)bytes[2 * i + 1] << 8;
        row[i] = t->min_height + (float)v * scale;
    }
}

// Reads row by row, with j as z. The digest takes each row after padding, so it covers the samples
// actually used rather than the bytes found in the file.
void read_inline_heights(Terrain* t, VFile* f, Rmd160Ctx* digest, float scale)
{
    size_t row_bytes = (size_t)t->n * 2;
    unsigned char* row = (unsigned char*)xmalloc(row_bytes);
    int eof = 0;
    for (int j = 0; j < t->n; j++) {
        int got = eof ? 0 : vfile_read(f, row, (int)row_bytes);
        if (got < 0) got = 0;
        if ((size_t)got < row_bytes) {
            // A short file: the missing samples are all ones, the maximum height.
            memset(row + got, 0xFF, row_bytes - (size_t)got);
            // Once a row comes up short the file is not read again; the remaining rows are filled
            // whole with 0xFF.
            eof = 1;
        }
        if (digest) rmd160_update(digest, row, (long)row_bytes);
        store_row(t, j, row, scale);
    }
    free(row);
}

// Never fails: an unreadable or empty picture still yields a complete field. Samples are packed
// back into low-byte-first rows so that store_row and the digest see the same layout as for inline
// heights.
void read_png_heights(Terrain* t, const char* folder, Rmd160Ctx* digest, float scale)
{
    char* path = track_path(folder, "terrain.png");
    unsigned short* samples = nullptr;
    int w = 0, h = 0;
    if (!img_read_png_gray16(path, &samples, &w, &h) || w <= 0 || h <= 0) {
        free(samples);
        samples = nullptr;
    }
    free(path);
    size_t row_bytes = (size_t)t->n * 2;
    unsigned char* row = (unsigned char*)xmalloc(row_bytes);
    for (int j = 0; j < t->n; j++) {
        if (!samples) {
            memset(row, 0, row_bytes);  // no picture: flat at the minimum
        } else {
            // A smaller picture repeats its last column and row; a larger one is cut.
            const unsigned short* src = samples + (size_t)(j < h ? j : h - 1) * w;
            for (int i = 0; i < t->n; i++) {
                unsigned v = src[i < w ? i : w - 1];
                row[2 * i] = (unsigned char)(v & 255);
                row[2 * i + 1] = (unsigned char)(v >> 8);
            }
        }
        if (digest) rmd160_update(digest, row, (long)row_bytes);
        store_row(t, j, row, scale);
    }
    free(row);
    free(samples);
}

// 0 with the record freed when the shading is missing or unusable.
int read_shading(Terrain* t, const char* folder)
{
    // The record holds light at half intensity. shadingx2.ppm is already stored that way and is
    // copied as it is; shading.ppm is at full intensity, so 200 there becomes 100.
    int halve = 0;
    VFile* f = track_file_open(folder, "shadingx2.ppm", "rb", 0);
    if (!f) {
        f = track_file_open(folder, "shading.ppm", "rb", 1);
        if (!f) return 0;
        halve = 1;
    }
    MipImage* pixels = nullptr;
    int w = 0, h = 0;
    int ok = img_read_rgb(f, &pixels, &w, &h);
    vfile_fclose(f);
    if (!ok) {
        free(pixels);
        console_print("Error reading shading");
        return 0;
    }
    // Shading has one colour per vertex and is indexed with t->n elsewhere, so another size is
    // refused rather than cropped or stretched.
    if (w != t->n || h != t->n) {
        free(pixels);
        console_printf("Bad shading dimensions (%dx%d)", w, h);
        return 0;
    }
    size_t bytes = (size_t)t->n * t->n * 3;
    t->shading = (unsigned char*)xmalloc(bytes);
    if (halve)
        for (size_t i = 0; i < bytes; i++) t->shading[i] = pixels[i] >> 1;
    else
        memcpy(t->shading, pixels, bytes);
    free(pixels);
    return 1;
}

// Prefers tileinfo and falls back on texturelist; only the absence of both is reported. It must
// run before read_tile_map, which limits the map by tile_count.
int read_ground_tiles(Terrain* t, const char* folder)
{
    VFile* f = track_file_open(folder, "tileinfo", "rb", 0);
    if (f) {
        terrain_parse_tileinfo(t, f);
    } else {
        f = track_file_open(folder, "texturelist", "rb", 1);
        if (!f) return 0;
        terrain_read_texturelist(t, f);
    }
    vfile_fclose(f);
    return 1;
}

int read_tile_map(Terrain* t, const char* folder)
{
    VFile* f = track_file_open(folder, "tilemap", "rb", 1);
    if (!f) return 0;
    size_t tiles = (size_t)terrain_tiles(t) * terrain_tiles(t);
    // A short file leaves the rest of the map at tile 0.
    t->tile_map = (unsigned char*)xcalloc(tiles, 1);
    // The byte count fits an int: at k = 14 the map is 2^28 bytes.
    vfile_read(f, t->tile_map, (int)tiles);
    vfile_fclose(f);
    // A track without tiles still has slot 0 (the readers give it the defaults).
    int last = t->tile_count > 0 ? t->tile_count - 1 : 0;
    // Indices past the last tile are pulled down to it, so later lookups by tile stay within the
    // slots read: with 3 tiles, a 7 becomes 2.
    for (size_t i = 0; i < tiles; i++)
        if (t->tile_map[i] > last) t->tile_map[i] = (unsigned char)last;
    return 1;
}

// Shadows are optional: without the file all vertices are unshadowed and the load goes on. A file
// that is present but unreadable or of the wrong size fails the load.
int read_shadows(Terrain* t, const char* folder)
{
    size_t n2 = (size_t)t->n * t->n;
    VFile* f = track_file_open(folder, "shadows.pgm", "rb", 0);
    if (!f) {
        t->shadows = (unsigned char*)xcalloc(n2, 1);
        return 1;
    }
    unsigned char* grey = nullptr;
    int w = 0, h = 0;
    int ok = img_read_pgm(f, &grey, &w, &h);
    vfile_fclose(f);
    if (!ok) {
        free(grey);
        console_print("Error reading shadows");
        return 0;
    }
    if (w != t->n || h != t->n) {
        free(grey);
        kesp_log("Bad shadow dimensions (%dx%d)\n", w, h);
        return 0;
    }
    t->shadows = (unsigned char*)xmalloc(n2);
    // The picture is light on dark while the record counts shadow, so white 255 becomes 0,
    // unshadowed.
    for (size_t i = 0; i < n2; i++) t->shadows[i] = (unsigned char)(255 - grey[i]);
    free(grey);
    return 1;
}

// Needs ground_texture_size and framebuffer settled beforehand, because
// terrain_make_checker_texture takes the size and the filters from them.
void make_placeholder_textures(Terrain* t)
{
    // Each level halves the period and dims the squares: periods 64, 32, 16, 8, 4, 2 with
    // brightness 255, 212, 170, 127, 85, 42.
    for (int l = 0; l < TERRAIN_WINDOW_LEVELS; l++)
        for (int i = 0; i < TERRAIN_WINDOW_SLOTS; i++)
            t->window_textures[l][i] = terrain_make_checker_texture(t, 64 >> l, (1530 - 255 * l) / 6);
    int c = terrain_coarse_side(t);
    size_t blocks = (size_t)c * c;
    t->coarse_textures = (unsigned*)xcalloc(blocks, sizeof(unsigned));
    // Brightness 0 makes both kinds of square black, so these blocks are plain black until
    // composed.
    for (size_t i = 0; i < blocks; i++) t->coarse_textures[i] = terrain_make_checker_texture(t, 16, 0);
    checker_forget();
    // Every block is composed by the first upkeep.
    t->coarse_dirty = (unsigned char*)xmalloc(bit_bytes(blocks));
    memset(t->coarse_dirty, 0xFF, bit_bytes(blocks));
}

// Beyond this many feet no field reaches: a decal placed or sized past it (or
// with a value that is not a number) is dropped rather than handed to the grid
// and the composition.
const float DECAL_LIMIT_FEET = 1e6f;

int decal_values_ok(const Decal& d)
{
    auto within = [](float v) { return std::isfinite(v) && std::fabs(v) <= DECAL_LIMIT_FEET; };
    // Width has no limit of its own; the product with length bounds it. NaN fails these tests, and
    // a product that overflows to infinity exceeds the limit.
    return within(d.x) && within(d.z) && std::isfinite(d.angle) && within(d.length) && d.length > 0 &&
           std::isfinite(d.width) && d.width > 0 && d.width * d.length <= DECAL_LIMIT_FEET;
}

}  // namespace

// Sets up all the decal arrays before reading, even if no decal follows. Decals are stored in file
// order, and the grid cells and scratch lists hold ints, not copies of decals.
void terrain_read_decals(Terrain* t, VFile* f)
{
    dyn_init(&t->decals, sizeof(Decal));
    for (int i = 0; i < 2; i++) dyn_init(&t->decal_scratch[i], sizeof(int));
    for (int i = 0; i < TERRAIN_DECAL_CELLS; i++) dyn_init(&t->decal_grid[i], sizeof(int));
    Decal d;
    char name[1024];
    // Reading ends at the first entry that does not give all six fields. An entry that parses but
    // has unusable values or no texture is skipped, and reading goes on. The width 1023 leaves
    // room for the terminator in name.
    while (vfile_scanf(f, "[ %f %f ] %f %f %f %1023s ", &d.x, &d.z, &d.angle, &d.length, &d.width, name) == 6) {
        if (!decal_values_ok(d)) continue;
        d.texture = ground_texture_loader(name);
        if (!d.texture) continue;
        d.sin_angle = std::sin(d.angle);
        d.cos_angle = std::cos(d.angle);
        dyn_append(&t->decals, &d);
    }
    for (int i = 0; i < TERRAIN_DECAL_CELLS; i++) t->decal_grid[i].count = 0;
    // The grid is filled only after the list is complete, each decal being entered by its index.
    for (int i = 0; i < t->decals.count; i++) decal_grid_add(t, i);
}

// Sets the sizes and allocates heights and split_bits. It returns 0 only for a bad header, before
// anything is allocated; short or unreadable samples are filled in instead.
int terrain_read_height_field(Terrain* t, VFile* hf, const char* folder)
{
    int k = 0;
    float spacing = 0, lo = 0, hi = 0;
    if (vfile_scanf(hf, "%d %f %f %f ", &k, &spacing, &lo, &hi) != 4 || !header_ok(k, spacing, lo, hi)) {
        console_print("Bad height field parameters");
        console_print("Error reading heights");
        return 0;
    }
    int tiles = 1 << k;
    t->k = k;
    t->n = 2 * tiles + 1;
    t->spacing = spacing;
    t->tile_size = 2 * spacing;
    t->field_size = 2.0f * (float)tiles * spacing;
    t->detail = game_options.detail;
    t->change_counter = 1;
    // The range comes from the header and is not measured from the samples. store_row adds
    // min_height, so this comes before the reading.
    t->min_height = lo;
    t->max_height = hi;
    // A seventh of the field's 64-cell stretches, rounded up: k = 6 gives (2 + 6) / 7 = 1, k = 10
    // gives (32 + 6) / 7 = 5.
    t->w = (2 * tiles / 64 + 6) / 7;
    t->split_bits = (unsigned char*)xcalloc(bit_bytes(node_count(k)), 1);
    t->heights = (float*)xmalloc((size_t)t->n * t->n * sizeof(float));

    // The digest is only ever logged: without the super-debug option it is
    // not worth its time on a big field.
    Rmd160Ctx digest;
    Rmd160Ctx* feed = game_options.debug == 2 ? &digest : nullptr;
    rmd160_init(&digest);
    float scale = (hi - lo) / 65535.0f;
    // The byte after the header chooses the source: a colon means samples follow in this file,
    // anything else, or the end of the file, means terrain.png. terrain_save writes no colon, so a
    // saved track takes the second way.
    if (vfile_getc(hf) == ':')
        read_inline_heights(t, hf, feed, scale);
    else
        read_png_heights(t, folder, feed, scale);
    rmd160_final(&digest);
    if (feed) {
        char hex[41];
        rmd160_hex(digest.digest, hex);
        kesp_log("%s\n", hex);
    }
    return 1;
}

// Returns 1 on success and 0 with the record reset on failure. The record passed in must hold
// nothing, since the reset drops its old pointers without freeing them.
int terrain_load(Terrain* t, const char* folder)
{
    int verbose = game_options.debug;
    terrain_reset(t);
    VFile* hf = track_file_open(folder, "terrain.hf", "rb", 1);
    if (!hf) return 0;
    if (!terrain_read_height_field(t, hf, folder)) {
        vfile_fclose(hf);
        terrain_free(t);
        return 0;
    }
    int k = t->k;
    // Both arrays have the same size because the error build writes the back one and the two are
    // then swapped. The heights must be in place before the build.
    t->node_error = (float*)xcalloc(node_count(k), sizeof(float));
    t->node_error_back = (float*)xcalloc(node_count(k), sizeof(float));
    terrain_build_errors(t, INT_MAX);
    vfile_fclose(hf);

    if (!read_shading(t, folder)) {
        terrain_free(t);
        return 0;
    }
    if (verbose) kesp_log("%lu bytes texture memory used before ground tiles loaded\n", tex_memory_used);
    if (!read_ground_tiles(t, folder)) {
        terrain_free(t);
        return 0;
    }
    if (verbose) kesp_log("%lu bytes texture memory used after ground tiles loaded\n", tex_memory_used);
    if (!read_tile_map(t, folder)) {
        terrain_free(t);
        return 0;
    }
    terrain_create_lowdetail_textures(t);
    if (verbose) {
        kesp_log("%dx%d low detail textures needed for %dx%d field\n", t->w, t->w, t->n, t->n);
        kesp_log("%lu bytes texture memory used after low detail ground textures\n", tex_memory_used);
    }
    if (!read_shadows(t, folder)) {
        terrain_free(t);
        return 0;
    }
    if (gl_caps.framebuffer_objects && gl_caps.glGenFramebuffersEXT) {
        GLuint fb = 0;
        gl_caps.glGenFramebuffersEXT(1, &fb);
        t->framebuffer = fb;
        t->ground_texture_size = game_options.ground_texture_dim;
        console_print("Using frame buffer objects");
    } else {
        // Composition then copies from the back buffer, which must hold the texture.
        t->ground_texture_size = game_options.ground_texture_dim < 256 ? game_options.ground_texture_dim : 256;
    }
    // A zero or negative option would make every placeholder call return 0, so it falls back on
    // the size terrain_reset uses.
    if (t->ground_texture_size <= 0) t->ground_texture_size = 128;
    make_placeholder_textures(t);

    VFile* df = track_file_open(folder, "decals", "rb", 0);
    // Without the file decals.items stays null, which terrain_free and terrain_save take to mean
    // that the track has no decals.
    if (!df) return 1;
    terrain_read_decals(t, df);
    vfile_fclose(df);
    return 1;
}

// Returns a new texture at each call, though the pixels behind it may be reused; 0 when a size is
// unusable or the upload fails. The caller owns the id.
unsigned terrain_make_checker_texture(Terrain* t, int period, int brightness)
{
    int s = t->ground_texture_size;
    if (s <= 0 || period <= 0) return 0;
    if (!checker_pixels || checker_key[0] != s || checker_key[1] != period || checker_key[2] != brightness) {
        checker_forget();
        MipImage* made = img_mip_alloc(s, s, 3);
        for (int y = 0; y < s; y++) {
            unsigned char* row = made + (size_t)y * s * 3;
            for (int x = 0; x < s; x++) {
                // Squares alternate by the parity of their column and row: with period 64, pixel
                // (70, 10) gives 1 ^ 0 and is bright, (70, 70) gives 1 ^ 1 and is black.
                int v = (((x / period) ^ (y / period)) & 1) ? 255 : 0;
                unsigned char b = (unsigned char)(v * brightness / 255);
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = b;
            }
        }
        // The smaller levels are derived from level 0, so this has to follow the filling loop.
        img_mip_chain_rgb(made, s, s);
        checker_pixels = made;
        checker_key[0] = s;
        checker_key[1] = period;
        checker_key[2] = brightness;
    }
    const MipImage* pixels = checker_pixels;
    unsigned id = tex_upload_flags(pixels, s, s, 3);
    if (!id) return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    // This filter uses level 0 alone and stays in force when neither way of refreshing the smaller
    // levels is available; otherwise stale levels could be shown after a composition.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // Composition renders into level 0; these filters make the smaller levels
    // follow.  With framebuffer objects the composition makes the levels after
    // each update; here every level was just uploaded, and making them again
    // costs milliseconds a texture on a software renderer.
    if (t->framebuffer && gl_caps.glGenerateMipmapEXT) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    } else if (gl_caps.auto_mipmap) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, 1);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

// Deletes the textures but not the array of ids. Zero entries, from failed uploads or a load that
// stopped early, are passed over.
static void delete_textures(unsigned* ids, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (ids[i]) {
            GLuint id = ids[i];
            glDeleteTextures(1, &id);
        }
}

// Takes a record in any state after terrain_reset, so terrain_load can call it at every failure.
// Calling it twice does no more than reset again, because the first call leaves nulls and zeros.
// The tile textures belong to the texture cache and are left alone.
void terrain_free(Terrain* t)
{
    if (t->framebuffer && gl_caps.glDeleteFramebuffersEXT) {
        GLuint fb = t->framebuffer;
        gl_caps.glDeleteFramebuffersEXT(1, &fb);
    }
    if (t->decals.items) {
        dyn_free(&t->decals);
        for (int i = 0; i < 2; i++) dyn_free(&t->decal_scratch[i]);
        for (int i = 0; i < TERRAIN_DECAL_CELLS; i++) dyn_free(&t->decal_grid[i]);
    }
    delete_textures(&t->window_textures[0][0], TERRAIN_WINDOW_LEVELS * TERRAIN_WINDOW_SLOTS);
    if (t->coarse_textures) {
        // The number of ids comes from k, and for the low-detail textures from w, so the record
        // may be cleared only after both lists are deleted.
        int c = terrain_coarse_side(t);
        delete_textures(t->coarse_textures, (size_t)c * c);
    }
    free(t->coarse_textures);
    free(t->shadows);
    free(t->lowdetail_dirty);
    free(t->coarse_dirty);
    if (t->lowdetail_textures) delete_textures(t->lowdetail_textures, (size_t)t->w * t->w);
    free(t->lowdetail_textures);
    free(t->tile_map);
    free(t->shading);
    free(t->heights);
    free(t->split_bits);
    free(t->node_error);
    free(t->node_error_back);
    terrain_reset(t);
}

// ---------------------------------------------------------------- saving

namespace {

int write_shading(VFile* f, const Terrain* t, int doubled)
{
    int ok = vfile_printf(f, "P6\n%d %d\n255\n", t->n, t->n) > 0;
    size_t bytes = (size_t)t->n * t->n * 3;
    unsigned char* out = (unsigned char*)xmalloc(bytes);
    for (size_t i = 0; i < bytes; i++) {
        // Undoes the halving of read_shading for shading.ppm: 100 is written as 200, while 130
        // would be 260 and is held at 255. Without doubling the bytes go out unchanged, so
        // shadingx2.ppm keeps such values exactly.
        int v = doubled ? t->shading[i] * 2 : t->shading[i];
        out[i] = (unsigned char)(v > 255 ? 255 : v);
    }
    // Written in pieces: the file layer counts in ints.
    for (size_t done = 0; ok && done < bytes;) {
        // At k = 14 there are 32769 x 32769 x 3 = 3221422083 bytes, beyond an int, so the array
        // goes out in four pieces.
        int piece = (int)(bytes - done < (1u << 30) ? bytes - done : (1u << 30));
        ok = vfile_write(f, out + done, piece) == piece;
        done += (size_t)piece;
    }
    free(out);
    return ok;
}

}  // namespace

// Returns 0 as soon as a file fails, after discarding what was staged. The enum values follow the
// order of opening, so staged is both the count and the length of the used front of files.
int terrain_save(Terrain* t)
{
    enum { HF, PNG, SHADING, SHADINGX2, TILEMAP, DECALS, FILES };
    StagedFile files[FILES] = {};
    int staged = 0;
    size_t n2 = (size_t)t->n * t->n;

    // The heights: the header with the new range, then the samples.
    float lo = t->heights[0], hi = t->heights[0];
    // Measured afresh because terrain_brush only ever widens the stored range; a tight range gives
    // the 16-bit samples their finest step. The record keeps the new range even if the save then
    // fails.
    for (size_t i = 1; i < n2; i++) {
        if (t->heights[i] < lo) lo = t->heights[i];
        if (t->heights[i] > hi) hi = t->heights[i];
    }
    t->min_height = lo;
    t->max_height = hi;
    VFile* f = staged_open(&files[HF], "terrain.hf");
    if (!f) {
        console_print("Can't open 'terrain.hf'");
        return 0;
    }
    staged = 1;
    if (!staged_close(&files[HF], f, vfile_printf(f, "%d %f %f %f\n", t->k, t->spacing, lo, hi) > 0)) {
        staged_discard(files, staged);
        return 0;
    }

    unsigned short* samples = (unsigned short*)xmalloc(n2 * sizeof(unsigned short));
    if (hi > lo) {
        float inv = 1.0f / (hi - lo);
        for (size_t i = 0; i < n2; i++) {
            // Adding 0.5 rounds to the nearest sample: for a range of 0 to 100, height 25 gives
            // 16383.75 + 0.5 and is stored as 16384, which loads as about 25.0004.
            float q = (t->heights[i] - lo) * inv * 65535.0f + 0.5f;
            // Written as a negated test so that NaN also becomes 0 before the conversion to an
            // integer.
            if (!(q > 0)) q = 0;
            if (q > 65535.0f) q = 65535.0f;
            samples[i] = (unsigned short)(unsigned)q;
        }
    } else {
        // A flat field: every sample is the minimum.
        memset(samples, 0, n2 * sizeof(unsigned short));
    }
    f = staged_open(&files[PNG], "terrain.png");
    staged = 2;
    // The picture writer takes a path instead of an open file, so the handle is closed and the
    // temporary file is written by name.
    if (f) vfile_fclose(f);
    int png_ok = f && img_write_png_gray16(files[PNG].temp_path, samples, t->n, t->n);
    free(samples);
    if (!png_ok) {
        console_print(f ? "Can't write 'terrain.png'" : "Can't open 'terrain.png'");
        staged_discard(files, staged);
        return 0;
    }
    // The picture does not go through staged_close as the other files do, so its flag is set by
    // hand.
    files[PNG].written = 1;

    struct Part {
        int slot;
        const char* name;
        const char* failure;
    };
    const Part parts[] = {{SHADING, "shading.ppm", "Can't open 'shading.ppm'"},
                          {SHADINGX2, "shadingx2.ppm", "Can't open 'shadingx2.ppm'"},
                          {TILEMAP, "tilemap", "Can't open 'tilemap'"},
                          {DECALS, "decals", "Can't open 'decals'"}};
    for (const Part& p : parts) {
        // Decals are last in both the enum and the list, so stopping here leaves staged at 5 and
        // the commit covers exactly the files written.
        if (p.slot == DECALS && !t->decals.items) break;
        f = staged_open(&files[p.slot], p.name);
        // Counted before the test of f, so that the slot whose opening failed is also handed to
        // the discard.
        staged = p.slot + 1;
        if (!f) {
            console_print(p.failure);
            staged_discard(files, staged);
            return 0;
        }
        int ok = 1;
        if (p.slot == SHADING || p.slot == SHADINGX2) {
            ok = write_shading(f, t, p.slot == SHADING);
        } else if (p.slot == TILEMAP) {
            int tiles = terrain_tiles(t) * terrain_tiles(t);
            ok = vfile_write(f, t->tile_map, tiles) == tiles;
        } else {
            for (int i = 0; ok && i < t->decals.count; i++) {
                const Decal* d = (const Decal*)dyn_at(&t->decals, i);
                const char* name = tex_name_of(d->texture);
                // A decal whose texture has no name can't be read back, so it is left out without
                // failing the save.
                if (!name) continue;
                ok = vfile_printf(f, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->length, d->width, name) > 0;
            }
        }
        if (!staged_close(&files[p.slot], f, ok)) {
            staged_discard(files, staged);
            return 0;
        }
    }
    // Everything is written: put the new files in place.
    return staged_commit(files, staged);
}
