// Texture manager: upload, the name cache with generations, animations, plate
// textures and the normal/specular map search.
#include "base/image/texture.h"

#include <GL/gl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/files/vfile.h"
#include "base/gl/glcaps.h"
#include "base/util/console.h"
#include "base/util/util.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

// Turns image files into OpenGL textures and hands out their ids by name. tex_load looks in
// tex_cache first; on a miss it reads the file, uploads it and records an entry stamped with
// tex_generation. A ".seq" file also puts a TextureAnim on tex_anims, whose pixels stay in memory
// so that tex_anim_update can write the frame due into the same texture. tex_purge_unused drops
// entries stamped with another generation, so wanted names must be requested again between raising
// the generation and purging.
int tex_generation = 0;
unsigned long tex_memory_used = 0;
int (*tex_seq_png_reader)(const char*, MipImage**, int*, int*, int*) = img_read_png;

// Both lists hold pointers, so growing or closing up an array leaves the objects at their
// addresses.
static DynArray tex_cache;  // TextureEntry*
static DynArray tex_anims;  // TextureAnim*
static int tex_lists_ready = 0;

static void tex_lists_init()
{
    if (tex_lists_ready) return;
    dyn_init(&tex_cache, sizeof(TextureEntry*));
    dyn_init(&tex_anims, sizeof(TextureAnim*));
    tex_lists_ready = 1;
}

static TextureEntry* cache_at(int i) { return *(TextureEntry**)dyn_at(&tex_cache, i); }
static TextureAnim* anim_at(int i) { return *(TextureAnim**)dyn_at(&tex_anims, i); }

// Closes the gap and keeps the order: taking index 1 out of 4 items moves the last 2 down. The
// object behind the pointer is not freed here.
static void list_remove(DynArray* a, int i)
{
    char* items = (char*)a->items;
    memmove(items + (size_t)i * a->size, items + (size_t)(i + 1) * a->size, (size_t)(a->count - i - 1) * a->size);
    a->count--;
}

TexOptions tex_options = {0, 0};

static int verbose() { return tex_options.verbose; }

// ---------------------------------------------------------------- upload

static int is_pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Walks the chain exactly as MipImage lays it out: level sizes halve down to 1.
static void upload_levels(const MipImage* pixels, int w, int h, int bpp, int sub)
{
    GLenum format = bpp == 4 ? GL_RGBA : GL_RGB;
    const unsigned char* p = pixels;
    // Runs until both sides have reached 0, while the uploaded size stays at least 1: 8 x 2 gives
    // 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    for (int level = 0; w > 0 || h > 0; level++) {
        int lw = w > 1 ? w : 1, lh = h > 1 ? h : 1;
        if (sub)
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, lw, lh, format, GL_UNSIGNED_BYTE, p);
        else {
            glTexImage2D(GL_TEXTURE_2D, level, bpp, lw, lh, 0, format, GL_UNSIGNED_BYTE, p);
            // Only new storage is counted; the sub-image path overwrites levels that were counted
            // when they were created.
            tex_memory_used += (unsigned long)lw * lh * bpp;
        }
        p += (size_t)lw * lh * bpp;
        w /= 2;
        h /= 2;
    }
}

unsigned tex_upload(const MipImage* pixels, int w, int h, int bpp, int repeat_s, int repeat_t)
{
    if (!pixels || w <= 0 || h <= 0 || (bpp != 3 && bpp != 4)) return 0;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id) return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_s ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_t ? GL_REPEAT : GL_CLAMP);
    // Clears errors left by earlier calls, so that the check below speaks only for
    // GL_CLAMP_TO_EDGE. The limit keeps a driver that goes on reporting errors from hanging the
    // loop.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; i++) {
    }
    if (!repeat_s) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!repeat_t) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    int no_edge_clamp = glGetError() != GL_NO_ERROR;
    // Plain GL_CLAMP lets linear filtering mix the border colour into the edge texels; nearest
    // sampling does not reach it when the picture is shrunk.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, no_edge_clamp ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The border only shows without edge clamping; transparent black blends in least.
    const GLfloat border[4] = {0, 0, 0, 0};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    upload_levels(pixels, w, h, bpp, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

unsigned tex_upload_flags(const MipImage* pixels, int w, int h, int bpp)
{
    return tex_upload(pixels, w & ~TEX_REPEAT, h & ~TEX_REPEAT, bpp, w & TEX_REPEAT, h & TEX_REPEAT);
}

// The repeat bits are taken off before any size arithmetic and put back only for the recursive
// call, which expects them in the sides again.
unsigned tex_upload_scaled(const MipImage* pixels, int w, int h, int bpp, int skip)
{
    int fw = w & TEX_REPEAT, fh = h & TEX_REPEAT;
    w &= ~TEX_REPEAT;
    h &= ~TEX_REPEAT;
    if (!pixels || w <= 0 || h <= 0 || (bpp != 3 && bpp != 4)) return 0;
    if (is_pow2(w) && is_pow2(h)) {
        // Stepping over level 0 makes the next level of the chain the new top. 1024 x 512 with a
        // skip of 3 ends at 256 x 128: the third step is not taken because the height no longer
        // exceeds 128.
        while (skip > 0 && w > 128 && h > 128) {
            pixels += (size_t)w * h * bpp;
            w /= 2;
            h /= 2;
            skip--;
        }
        return tex_upload(pixels, w, h, bpp, fw, fh);
    }
    int W = 1, H = 1;
    while (W < w) W *= 2;
    while (H < h) H *= 2;
    MipImage* scaled = img_mip_alloc(W, H, bpp);
    for (int y = 0; y < H; y++) {
        // Nearest sample in 64-bit arithmetic. With h = 200 and H = 256 the last row, 255, reads
        // source row 199, so the index stays inside the picture.
        const unsigned char* src = pixels + (size_t)((long long)y * h / H) * w * bpp;
        unsigned char* dst = scaled + (size_t)y * W * bpp;
        for (int x = 0; x < W; x++) memcpy(dst + (size_t)x * bpp, src + (size_t)((long long)x * w / W) * bpp, bpp);
    }
    // The source's smaller levels belong to the old size, so the chain is built anew. The sides
    // are now powers of two, and the call below takes the first branch and does not resample
    // again.
    img_mip_chain(scaled, W, H, bpp, 0);
    unsigned id = tex_upload_scaled(scaled, W | fw, H | fh, bpp, skip);
    free(scaled);
    return id;
}

// ---------------------------------------------------------------- animations

void tex_anim_free(TextureAnim* a)
{
    if (!a) return;
    // Works on a half-read animation too, since frame_count covers just the frames whose pixels
    // were read. The frame and step arrays lie in the same block as the struct and go with it.
    for (int i = 0; i < a->frame_count; i++) free(a->frames[i].pixels);
    free(a);
}

// Reads one frame: "K7" and a predictive picture, or "PNG" and a file name to the line end.
static int seq_frame(VFile* f, int index, TextureFrame* fr)
{
    char word[16];
    if (vfile_scanf(f, "%15s", word) != 1) {
        console_print("EOF while reading .seq");
        return 0;
    }
    if (strcmp(word, "K7") == 0) {
        fr->bpp = 4;
        if (img_read_predictive(word, f, 4, &fr->pixels, &fr->width, &fr->height)) return 1;
    } else if (strcmp(word, "PNG") == 0) {
        char line[1024];
        if (!vfile_gets(f, line, sizeof line)) {
            console_print("EOF while reading .seq");
            return 0;
        }
        char* s = line;
        while (*s && isspace((unsigned char)*s)) s++;
        size_t n = strlen(s);
        while (n > 0 && isspace((unsigned char)s[n - 1])) s[--n] = 0;
        if (tex_seq_png_reader(s, &fr->pixels, &fr->width, &fr->height, &fr->bpp)) return 1;
        console_printf("Can't read %.900s", s);
        return 0;
    }
    // Reached by an unknown word and by a K7 picture that could not be read.
    console_printf("Error reading .seq frame %d", index);
    return 0;
}

// The text holds four numbers, then one frame index per step, then the frames themselves. Several
// steps may name the same frame.
TextureAnim* tex_seq_read(VFile* f)
{
    int n, frames, step_time, loop;
    if (vfile_scanf(f, "%d %d %d %d", &n, &frames, &step_time, &loop) != 4) return nullptr;
    // A step time below 1 would divide by zero or run backwards; indices are
    // checked against the frames below.
    if (n <= 0 || frames <= 0 || step_time < 1) return nullptr;
    // These caps keep the size sum below small: at most 4 MB of step indices and 4096 frame
    // records.
    if (n > (1 << 20) || frames > 4096) return nullptr;
    size_t bytes = sizeof(TextureAnim) + sizeof(TextureFrame) * (size_t)frames + sizeof(int) * (size_t)n;
    TextureAnim* a = (TextureAnim*)xcalloc(1, bytes);
    a->frames = (TextureFrame*)(a + 1);
    a->steps = (int*)(a->frames + frames);
    a->step_count = n;
    a->step_time = step_time;
    a->loop = loop;
    for (int i = 0; i < n; i++) {
        if (vfile_scanf(f, "%d ", &a->steps[i]) != 1 || a->steps[i] < 0 || a->steps[i] >= frames) {
            tex_anim_free(a);
            return nullptr;
        }
    }
    for (int i = 0; i < frames; i++) {
        TextureFrame* fr = &a->frames[i];
        if (!seq_frame(f, i, fr)) {
            tex_anim_free(a);
            return nullptr;
        }
        // Counted before the checks below, so that tex_anim_free also releases the pixels of a
        // frame that does not match. Equal size and depth are needed because every frame is
        // written into the one texture's storage.
        a->frame_count = i + 1;
        if (fr->width != a->frames[0].width || fr->height != a->frames[0].height) {
            console_print("Width/height mismatch reading .seq");
            tex_anim_free(a);
            return nullptr;
        }
        if (fr->bpp != a->frames[0].bpp) {
            console_print("Depth mismatch reading .seq");
            tex_anim_free(a);
            return nullptr;
        }
    }
    a->current = a->steps[0];
    return a;
}

void tex_anim_update(int t)
{
    if (t < 0 || !tex_lists_ready) return;
    for (int i = 0; i < tex_anims.count; i++) {
        TextureAnim* a = anim_at(i);
        if (a->stopped) continue;
        long long elapsed = (long long)t - a->start;  // any start time, no overflow
        // With a step time of 5, three steps and 37 units elapsed, the step is 7: a looping
        // animation shows step 7 % 3 = 1, any other stays on the last one, 2. A start in the
        // future counts as step 0.
        long long step = (elapsed > 0 ? elapsed : 0) / a->step_time;
        step = a->loop ? step % a->step_count : (step < a->step_count - 1 ? step : a->step_count - 1);
        int frame = a->steps[step];
        // Consecutive steps often share a frame, and then no upload is needed.
        if (frame == a->current) continue;
        TextureFrame* fr = &a->frames[frame];
        glBindTexture(GL_TEXTURE_2D, a->id);
        upload_levels(fr->pixels, fr->width, fr->height, fr->bpp, 1);
        glBindTexture(GL_TEXTURE_2D, 0);
        a->current = frame;
    }
}

// Null for a still picture, which makes tex_anim_start and tex_anim_stop do nothing for it.
static TextureAnim* anim_of(unsigned id)
{
    if (!tex_lists_ready) return nullptr;
    for (int i = 0; i < tex_anims.count; i++)
        if (anim_at(i)->id == id) return anim_at(i);
    return nullptr;
}

// Restarts from step 0 at time t; the texture itself changes at the next tex_anim_update.
void tex_anim_start(unsigned id, int t)
{
    TextureAnim* a = anim_of(id);
    if (!a) return;
    a->stopped = 0;
    a->start = t;
}

void tex_anim_stop(unsigned id)
{
    TextureAnim* a = anim_of(id);
    if (a) a->stopped = 1;
}

// ---------------------------------------------------------------- the cache

int tex_cache_count() { return tex_lists_ready ? tex_cache.count : 0; }

const char* tex_name_of(unsigned id)
{
    for (int i = 0; i < tex_cache_count(); i++)
        if (cache_at(i)->id == id) return cache_at(i)->name;
    return nullptr;
}

unsigned tex_load(const char* name)
{
    if (!name) return 0;
    tex_lists_init();
    int skip = tex_options.model_texture_reduction;
    // The mark is removed before the search, so "!a.png" and "a.png" share one entry, and
    // whichever is loaded first settles the detail for both.
    if (name[0] == '!') {
        name++;
        skip = 0;
    }
    for (int i = 0; i < tex_cache.count; i++) {
        TextureEntry* e = cache_at(i);
        if (strcmp(e->name, name) != 0) {
            if (strcasecmp(e->name, name) != 0) continue;
            console_printf("Warning: case mismatch on '%.900s'", name);
        }
        // First request in a new generation: the new stamp saves the entry from the purge, and its
        // bytes are added to the total again. Generation 0 is left as it is, which keeps the entry
        // for good.
        if (e->generation != 0 && e->generation != tex_generation) {
            e->generation = tex_generation;
            tex_memory_used += e->bytes;
        }
        return e->id;
    }

    unsigned long before = tex_memory_used;
    VFile* f = vfile_fopen(name, "rb");
    if (!f) {
        if (verbose()) console_printf("Can't open texture \"%.900s\"", name);
        return 0;
    }
    char word[16];
    if (vfile_scanf(f, "%15s", word) != 1) {
        vfile_fclose(f);
        return 0;
    }
    // "wall-repeat.png" repeats both ways, "wall-hrepeat.png" only across and "wall-vrepeat.png"
    // only down.
    int rs = strstr(name, "-hrepeat.") || strstr(name, "-repeat.") ? TEX_REPEAT : 0;
    int rt = strstr(name, "-vrepeat.") || strstr(name, "-repeat.") ? TEX_REPEAT : 0;
    unsigned id = 0;
    int w = 0, h = 0;
    MipImage* pixels = nullptr;
    if (strcmp(word, "K7") == 0 || strcmp(word, "K6") == 0) {
        int bpp = word[1] == '7' ? 4 : 3;
        if (img_read_predictive(word, f, bpp, &pixels, &w, &h)) {
            id = tex_upload_scaled(pixels, w | rs, h | rt, bpp, skip);
            free(pixels);
        }
    } else if (strcmp(word, "P3") == 0 || strcmp(word, "P6") == 0) {
        if (img_read_ppm(word, f, &pixels, &w, &h)) {
            id = tex_upload_scaled(pixels, w | rs, h | rt, 3, skip);
            free(pixels);
        }
    } else if (strcmp(word, "ANIM1") == 0) {
        TextureAnim* a = tex_seq_read(f);
        if (a) {
            TextureFrame* fr = &a->frames[a->current];
            w = fr->width;
            h = fr->height;
            // Uploaded at full size without skip or resampling, because tex_anim_update later
            // writes whole frames at their own size into these levels.
            id = tex_upload(fr->pixels, w, h, fr->bpp, rs, rt);
            if (id) {
                a->id = id;
                dyn_append(&tex_anims, &a);
            } else {
                tex_anim_free(a);
            }
        }
    }
    vfile_fclose(f);
    // Any other first word, and also a known format that failed, ends up here and is opened afresh
    // by name as PNG. A failure is not cached, so the next request tries the file again.
    if (!id) {
        int bpp;
        if (!img_read_png(name, &pixels, &w, &h, &bpp)) return 0;
        id = tex_upload_scaled(pixels, w | rs, h | rt, bpp, skip);
        free(pixels);
        if (!id) return 0;
    }
    if (!is_pow2(w) || !is_pow2(h)) console_printf("Warning: Non power of 2 texture '%.950s'", name);
    size_t len = strlen(name);
    TextureEntry* e = (TextureEntry*)xmalloc(offsetof(TextureEntry, name) + len + 1);
    e->id = id;
    e->generation = tex_generation;
    e->bytes = tex_memory_used - before;
    memcpy(e->name, name, len + 1);
    dyn_append(&tex_cache, &e);
    return id;
}

void tex_purge_unused()
{
    if (!tex_lists_ready) return;
    // Backwards, so that closing the gap moves only items already looked at.
    for (int i = tex_cache.count - 1; i >= 0; i--) {
        TextureEntry* e = cache_at(i);
        if (e->generation == 0 || e->generation == tex_generation) continue;
        if (verbose()) console_printf("deleting tid %d (%.900s)", (int)e->id, e->name);
        GLuint id = e->id;
        glDeleteTextures(1, &id);
        free(e);
        list_remove(&tex_cache, i);
    }
    // Must follow the texture loop: an animation is dropped once its id has no cache entry left.
    for (int i = tex_anims.count - 1; i >= 0; i--) {
        TextureAnim* a = anim_at(i);
        if (tex_name_of(a->id)) continue;
        if (verbose()) console_printf("deleting anim %d for tid %d", i, (int)a->id);
        tex_anim_free(a);
        list_remove(&tex_anims, i);
    }
}

// ---------------------------------------------------------------- normal and specular maps

static unsigned find_map(const char* name, const char* fallback, const char* const endings[3])
{
    // For "wall.png" the endings stand in for ".png" in the order given, then the same is tried
    // with the fallback. The map found belongs to the cache like any other texture.
    const char* names[2] = {name, fallback};
    for (const char* n : names) {
        if (!n) continue;
        const char* dot = strrchr(n, '.');
        if (!dot) continue;
        for (int i = 0; i < 3; i++) {
            char* candidate = str_replace_suffix(n, dot, endings[i]);
            if (!candidate) continue;
            unsigned id = tex_load(candidate);
            free(candidate);
            if (id) return id;
        }
    }
    return 0;
}

unsigned tex_find_normal_map(const char* name, const char* fallback)
{
    if (shader_active && gl_caps.texture_units < 2) return 0;
    static const char* const endings[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
    return find_map(name, fallback, endings);
}

unsigned tex_find_specular_map(const char* name, const char* fallback)
{
    if (shader_active && gl_caps.texture_units < 3) return 0;
    static const char* const endings[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
    return find_map(name, fallback, endings);
}
