// The texture manager: uploads images with their mip chains, loads textures by
// name through a cache with generation stamps, plays ".seq" animations and finds
// normal and specular maps.  Every module that draws an image calls it.
#pragma once
#include "base/image/image.h"

struct VFile;

// Bit 16 of a width or height passed to the upload calls: repeat in that direction.
enum { TEX_REPEAT = 65536 };

struct TextureEntry {
    unsigned id;
    int generation;  // 0: loaded at start-up, never purged
    unsigned long bytes;
    char name[1];    // as requested, without a leading "!"; stored inline
};

struct TextureFrame {
    int width;
    int height;
    int bpp;
    MipImage* pixels;
};

struct TextureAnim {
    unsigned id;
    int step_count;
    int current;    // frame index now in the texture
    int step_time;  // in the caller's time unit (race ticks for the scene)
    int loop;
    int start;
    int stopped;
    TextureFrame* frames;
    int* steps;     // a frame index per step
    int frame_count;
};

// What the manager takes from the front end's options, set at start-up once the
// command line is read: log what the cache does (the debug option), and how
// many top mip levels textures loaded by name drop (0..10, the model texture
// detail; a name with a leading "!" drops none).
struct TexOptions {
    int verbose;
    int model_texture_reduction;
};
extern TexOptions tex_options;

// The current generation: raised by the race start before a track loads.
extern int tex_generation;
// Bytes of texture memory uploaded (every level counts).
extern unsigned long tex_memory_used;

unsigned tex_upload(const MipImage* pixels, int w, int h, int bpp, int repeat_s, int repeat_t);
unsigned tex_upload_flags(const MipImage* pixels, int w, int h, int bpp);
// Drops up to skip top levels (while both sides exceed 128) and resamples a
// picture whose sides are not powers of two.
unsigned tex_upload_scaled(const MipImage* pixels, int w, int h, int bpp, int skip);

// The texture id of an image file, loaded on first request; 0 when unreadable.
// A leading "!" loads at full detail.
unsigned tex_load(const char* name);
const char* tex_name_of(unsigned id);
// Entries in the cache (tests and statistics).
int tex_cache_count();

// Animations take the time in the caller's unit: the scene passes the race tick.
void tex_anim_update(int t);
void tex_anim_start(unsigned id, int t);
void tex_anim_stop(unsigned id);
void tex_purge_unused();

// Reads a ".seq" animation after its "ANIM1" word, without touching OpenGL:
// null when it is malformed, a frame that cannot be read or does not match the
// first one named on the console.  Free with tex_anim_free.
TextureAnim* tex_seq_read(VFile* f);
void tex_anim_free(TextureAnim* a);
// How ".seq" frames named "PNG" are read (fuzzers swap in a reader that opens nothing).
extern int (*tex_seq_png_reader)(const char* name, MipImage** pixels, int* w, int* h, int* bpp);

unsigned tex_find_normal_map(const char* name, const char* fallback);
unsigned tex_find_specular_map(const char* name, const char* fallback);
