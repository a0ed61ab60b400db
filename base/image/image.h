// Image files in and out of memory: PPM/PGM, the predictive K6/K7 format, PNG
// through libpng, and the mip chains every colour image carries.  Used by the
// texture manager, the terrain files, the fonts and the screenshots.
#pragma once
#include <cstddef>

struct VFile;

// MipImage: one block holding level 0 (rows top-down, 1, 3 or 4 bytes per
// pixel, no padding) followed directly by every smaller level, each side halved
// down to at least 1, ending with the 1 x 1 level.  Allocated with xmalloc by the
// readers, freed by the caller with free().
typedef unsigned char MipImage;

// Bit 0 of the reduction flags: alpha is the largest of the block, not the mean.
enum { IMG_MIP_MAX_ALPHA = 1, IMG_MIP_CUSTOM = 2 };

// Headers that ask for a side above this are refused, so that one bad file can
// neither exhaust memory nor overflow the size arithmetic.  Fuzzers lower it.
extern int img_side_limit;

// Bytes of a whole chain for level 0 of w x h (0 for a bad size).
size_t img_mip_chain_bytes(int w, int h, int bpp);
// Allocates a chain block for w x h (never null: out of memory is fatal).
MipImage* img_mip_alloc(int w, int h, int bpp);

// Writes the next level right behind the given one.
void img_mip_downsample(unsigned char* level, int w, int h, int bpp, int flags);
// Fills every level below level 0.
void img_mip_chain(MipImage* pixels, int w, int h, int bpp, int flags);
void img_mip_chain_rgb(MipImage* pixels, int w, int h);
void img_mip_chain_rgba(MipImage* pixels, int w, int h);

// Reads the magic word and dispatches to the PPM or K6/K7 reader (3 bytes per pixel).
int img_read_rgb(VFile* f, MipImage** pixels, int* w, int* h);
// The reads below come after the magic word, which is passed in.
int img_read_ppm(const char* magic, VFile* f, MipImage** pixels, int* w, int* h);
int img_read_predictive(const char* magic, VFile* f, int bpp, MipImage** pixels, int* w, int* h);
// Reads its own magic; grey samples, level 0 only.
int img_read_pgm(VFile* f, unsigned char** pixels, int* w, int* h);

// PNG as RGB or RGBA with its chain (honouring "[mip_max_alpha]" and "[mip_custom]").
int img_read_png(const char* name, MipImage** pixels, int* w, int* h, int* bpp);
// The same over a file already open (name only for messages).
int img_read_png_file(VFile* f, const char* name, MipImage** pixels, int* w, int* h, int* bpp);
// RGBA level 0 only for K6/K7 and RGB PNG; an RGBA PNG keeps its chain.
int img_load_rgba(const char* name, unsigned char** pixels, int* w, int* h);
// 16-bit little-endian grey samples, rows top-down, no chain.
int img_read_png_gray16(const char* name, unsigned short** samples, int* w, int* h);
int img_read_png_gray16_file(VFile* f, unsigned short** samples, int* w, int* h);

int img_write_png_gray16(const char* name, const unsigned short* samples, int w, int h);
// The first row in memory is the picture's bottom row (as glReadPixels gives it).
int img_write_png_rgb8(const char* name, const unsigned char* pixels, int w, int h);
