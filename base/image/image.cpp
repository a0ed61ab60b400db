// Image readers and writers, and the mip-chain builders.
#include "base/image/image.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "base/util/console.h"
#include "base/util/util.h"

// Reads PPM, PGM, K6/K7 and PNG pictures into memory, builds mip chains and writes PNG files.
// Colour readers allocate one block for the whole chain, decode into level 0 at its start and let
// img_mip_chain fill the smaller levels right behind it; grey readers return a single level. The
// PNG readers share png_decode, whose resources sit in a PngRead so that one release function
// serves success, refusal and libpng's error jump. Readers return 1 and hand the caller a block to
// release with free, or return 0 and leave the pixel pointer alone, though width and height may
// already be overwritten.
int img_side_limit = 16384;

// Every reader checks this before it allocates pixels, which bounds the size arithmetic: at 16384
// a four-byte row is 65536 bytes and level 0 is 1 GiB. The -1 that header_int returns for a
// missing number fails here too.
static int side_ok(int w, int h) { return w > 0 && h > 0 && w <= img_side_limit && h <= img_side_limit; }

// Adds up all levels down to 1 x 1, halving each side with rounding down and never below 1. A 4 x
// 2 picture has 8 + 2 + 1 = 11 pixels, so 33 bytes at 3 bytes each. img_mip_chain and
// png_custom_levels step through the levels by the same rule; changing it in one place only would
// make them write past the block.
size_t img_mip_chain_bytes(int w, int h, int bpp)
{
    if (w <= 0 || h <= 0 || bpp <= 0) return 0;
    size_t pixels = 1;
    size_t lw = (size_t)w, lh = (size_t)h;
    while (lw * lh > 1) {
        pixels += lw * lh;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    return pixels * (size_t)bpp;
}

MipImage* img_mip_alloc(int w, int h, int bpp) { return (MipImage*)xmalloc(img_mip_chain_bytes(w, h, bpp)); }

// ---------------------------------------------------------------- mip chains

// Two RGBA pixels: alpha-weighted colour unless both are clear or both opaque.
static inline void mip_pair_rgba(unsigned char* out, const unsigned char* p, const unsigned char* q, int flags)
{
    // Weighting by alpha keeps the hidden colour of clear pixels from bleeding in. An opaque red
    // next to a clear pixel gives s = 255 and stays full red, with alpha 127, or 255 when
    // IMG_MIP_MAX_ALPHA is set.
    int a1 = p[3], a2 = q[3], s = a1 + a2;
    out[3] = (unsigned char)((flags & IMG_MIP_MAX_ALPHA) ? (a1 > a2 ? a1 : a2) : s / 2);
    // A sum of 0 would divide by zero below; at 510 both weights are equal, so the plain average
    // gives the same result.
    if (s == 0 || s == 510) {
        for (int c = 0; c < 3; c++) out[c] = (unsigned char)((p[c] + q[c]) / 2);
    } else {
        for (int c = 0; c < 3; c++) out[c] = (unsigned char)((p[c] * a1 + q[c] * a2) / s);
    }
}

// Pairs along the longer side when the other side is 1.
static void img_mip_pair_rgba(const unsigned char* src, unsigned char* dst, int n, int flags)
{
    for (int i = 0; i < n; i++) mip_pair_rgba(dst + 4 * i, src + 8 * i, src + 8 * i + 4, flags);
}

static void mip_blocks_rgba(const unsigned char* src, unsigned char* dst, int w, int h, int flags)
{
    // An odd last column or row is left out: 5 x 3 becomes 2 x 1 from the first 4 columns and 2
    // rows. Each row pointer is computed afresh from y, so the skipped column does not shift the
    // rows after it.
    int ow = w / 2, oh = h / 2;
    size_t stride = (size_t)w * 4;
    for (int y = 0; y < oh; y++) {
        const unsigned char* r0 = src + (size_t)(2 * y) * stride;
        const unsigned char* r1 = r0 + stride;
        unsigned char* o = dst + (size_t)y * ow * 4;
        for (int x = 0; x < ow; x++, r0 += 8, r1 += 8, o += 4) {
            int a1 = r0[3], a2 = r0[7], a3 = r1[3], a4 = r1[7];
            int s = a1 + a2 + a3 + a4;
            // Taking the largest alpha keeps thin cut-out shapes from fading: 255, 0, 0, 0 stays
            // 255, where the average would be 63. The colour below is weighted by the real alphas
            // in either case.
            if (flags & IMG_MIP_MAX_ALPHA) {
                int m = a1 > a2 ? a1 : a2;
                int m2 = a3 > a4 ? a3 : a4;
                o[3] = (unsigned char)(m > m2 ? m : m2);
            } else {
                o[3] = (unsigned char)(s / 4);
            }
            // 1020 is four times 255, all opaque. As with pairs, 0 must not reach the division.
            if (s == 0 || s == 1020) {
                o[0] = (unsigned char)((r0[0] + r0[4] + r1[0] + r1[4]) / 4);
                o[1] = (unsigned char)((r0[1] + r0[5] + r1[1] + r1[5]) / 4);
                o[2] = (unsigned char)((r0[2] + r0[6] + r1[2] + r1[6]) / 4);
            } else {
                for (int c = 0; c < 3; c++)
                    o[c] = (unsigned char)((r0[c] * a1 + r0[c + 4] * a2 + r1[c] * a3 + r1[c + 4] * a4) / s);
            }
        }
    }
}

// For pixels without alpha, each channel is averaged on its own; img_mip_downsample sends every
// size but 4 bytes per pixel here.
static void mip_blocks_plain(const unsigned char* src, unsigned char* dst, int w, int h, int bpp)
{
    int ow = w / 2, oh = h / 2;
    size_t stride = (size_t)w * bpp;
    for (int y = 0; y < oh; y++) {
        const unsigned char* r0 = src + (size_t)(2 * y) * stride;
        const unsigned char* r1 = r0 + stride;
        unsigned char* o = dst + (size_t)y * ow * bpp;
        for (int x = 0; x < ow; x++, r0 += 2 * bpp, r1 += 2 * bpp, o += bpp)
            for (int c = 0; c < bpp; c++) o[c] = (unsigned char)((r0[c] + r0[c + bpp] + r1[c] + r1[c + bpp]) / 4);
    }
}

// Writes the next level directly behind this one, so level must point into a block that has room
// for it, such as one from img_mip_alloc. A 1 x 1 level has no successor and is left alone.
void img_mip_downsample(unsigned char* level, int w, int h, int bpp, int flags)
{
    if (w <= 0 || h <= 0 || (w == 1 && h == 1)) return;
    unsigned char* next = level + (size_t)w * h * bpp;
    if (w > 1 && h > 1) {
        if (bpp == 4)
            mip_blocks_rgba(level, next, w, h, flags);
        else
            mip_blocks_plain(level, next, w, h, bpp);
        return;
    }
    // One side is 1: the pixels of the other side go in pairs (an odd last one drops).
    int n = (w > h ? w : h) / 2;
    if (bpp == 4) {
        img_mip_pair_rgba(level, next, n, flags);
        return;
    }
    for (int i = 0; i < n; i++)
        for (int c = 0; c < bpp; c++)
            next[i * bpp + c] = (unsigned char)((level[2 * i * bpp + c] + level[(2 * i + 1) * bpp + c]) / 2);
}

// Level 0 must be filled in already. Each level is made from the one before, so 4 x 1 yields 2 x 1
// and then 1 x 1, and rounding carries on down the chain.
void img_mip_chain(MipImage* pixels, int w, int h, int bpp, int flags)
{
    unsigned char* p = pixels;
    while ((size_t)w * h > 1) {
        img_mip_downsample(p, w, h, bpp, flags);
        p += (size_t)w * h * bpp;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

void img_mip_chain_rgb(MipImage* pixels, int w, int h) { img_mip_chain(pixels, w, h, 3, 0); }
void img_mip_chain_rgba(MipImage* pixels, int w, int h) { img_mip_chain(pixels, w, h, 4, 0); }

// ---------------------------------------------------------------- text headers

// One header number after any comment lines; -1 when none is there.
static int header_int(VFile* f)
{
    vfile_skip_comments(f);
    int v;
    // A failed scan and a number of -1 look alike to callers; both are out of range for a side or
    // a maximum.
    if (vfile_scanf(f, "%d", &v) != 1) return -1;
    return v;
}

static unsigned char rescale(long long v, int maximum)
{
    // The product is formed in long long, so a large text sample does not overflow. With a maximum
    // of 15, a sample of 7 becomes 7 * 255 / 15 = 119.
    if (maximum == 255) return (unsigned char)v;
    return (unsigned char)(v * 255 / maximum);
}

// Width, height and maximum of a PPM or PGM.
static int pnm_header(VFile* f, int* w, int* h, int* maximum)
{
    *w = header_int(f);
    *h = header_int(f);
    *maximum = header_int(f);
    if (*maximum <= 0) return 0;
    return side_ok(*w, *h);
}

// Reads up to n bytes, in pieces an int can count; returns how many came.
static size_t read_fully(VFile* f, unsigned char* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        int piece = n - got > (1u << 30) ? (1 << 30) : (int)(n - got);
        int r = vfile_read(f, out + got, piece);
        // The end of the data and a read error both stop the loop; callers notice either one only
        // by the short count.
        if (r <= 0) break;
        got += (size_t)r;
    }
    return got;
}

// Reads n samples of the binary or text form into out.  Binary data that ends
// early leaves the rest black; a missing text sample counts as -1.
static void pnm_samples(VFile* f, int binary, unsigned char* out, size_t n, int maximum)
{
    if (binary) {
        // Exactly one separator byte follows the maximum. Without consuming it, every sample would
        // be off by one byte.
        vfile_getc(f);
        size_t got = read_fully(f, out, n);
        if (got < n) memset(out + got, 0, n - got);
        if (maximum != 255)
            for (size_t i = 0; i < got; i++) out[i] = rescale(out[i], maximum);
        return;
    }
    for (size_t i = 0; i < n; i++) out[i] = rescale(header_int(f), maximum);
}

// PPM and PGM: the binary or text magic, the header, the samples; a PPM gets its chain.
static int pnm_read(const char* magic, const char* binary_magic, const char* text_magic, VFile* f, int channels,
                    unsigned char** pixels, int* w, int* h)
{
    int binary = strcmp(magic, binary_magic) == 0;
    if (!binary && strcmp(magic, text_magic) != 0) return 0;
    int maximum;
    if (!pnm_header(f, w, h, &maximum)) return 0;
    // Only the three-channel form gets room for a chain. Nothing after this allocation returns
    // failure, so no release is needed on the way out.
    unsigned char* p = channels == 3 ? img_mip_alloc(*w, *h, 3) : (unsigned char*)xmalloc((size_t)*w * *h);
    pnm_samples(f, binary, p, (size_t)*w * *h * channels, maximum);
    if (channels == 3) img_mip_chain_rgb(p, *w, *h);
    *pixels = p;
    return 1;
}

// The caller has already consumed the magic word, as img_read_rgb does; f must stand right behind
// it.
int img_read_ppm(const char* magic, VFile* f, MipImage** pixels, int* w, int* h)
{
    return pnm_read(magic, "P6", "P3", f, 3, pixels, w, h);
}

int img_read_pgm(VFile* f, unsigned char** pixels, int* w, int* h)
{
    char magic[16];
    if (vfile_scanf(f, "%15s", magic) != 1) return 0;
    return pnm_read(magic, "P5", "P2", f, 1, pixels, w, h);
}

// The magic sets how many channels are stored and bpp how many come out, independently. K7 read
// with bpp 3 skips the fourth byte of each stored pixel, and K6 read with bpp 4 gets alpha 255.
int img_read_predictive(const char* magic, VFile* f, int bpp, MipImage** pixels, int* w, int* h)
{
    int stored;
    if (strcmp(magic, "K6") == 0)
        stored = 3;
    else if (strcmp(magic, "K7") == 0)
        stored = 4;
    else
        return 0;
    if (bpp != 3 && bpp != 4) return 0;
    *w = header_int(f);
    *h = header_int(f);
    if (!side_ok(*w, *h)) return 0;
    // Steps over the single byte between the height and the first row.
    vfile_getc(f);
    int width = *w, height = *h;
    MipImage* out = img_mip_alloc(width, height, bpp);
    unsigned char* row = (unsigned char*)xmalloc((size_t)width * stored);
    // Signed, so that "one row up" is a plain negative offset.
    ptrdiff_t ostride = (ptrdiff_t)width * bpp;
    int ended = 0;
    for (int y = 0; y < height; y++) {
        // Missing data reads as no difference to the prediction.
        int got = ended ? 0 : vfile_read(f, row, width * stored);
        if (got < 0) got = 0;
        // After a short row nothing more is read. The zeroed differences let the rest of the
        // picture continue from its neighbours, and the reader still reports success.
        if (got < width * stored) {
            memset(row + got, 0, (size_t)width * stored - got);
            ended = 1;
        }
        unsigned char* o = out + (size_t)y * ostride;
        const unsigned char* d = row;
        for (int x = 0; x < width; x++, o += bpp, d += stored) {
            for (int c = 0; c < bpp; c++) {
                int pred;
                if (x == 0 && y == 0)
                    pred = 0;
                else if (y == 0)
                    pred = o[c - bpp];
                else if (x == 0)
                    pred = o[c - ostride];
                else {
                    // The prediction is up + left - upper left, clamped to a byte; the stored
                    // difference is then added modulo 256. With up 120, left 100 and upper left 90
                    // the prediction is 130, and a stored 250 gives 380 - 256 = 124, a step of -6.
                    // The clamp is part of the format: without it, values near 0 and 255 would
                    // decode differently.
                    pred = o[c - ostride] + o[c - bpp] - o[c - ostride - bpp];
                    pred = pred < 0 ? 0 : pred > 255 ? 255 : pred;
                }
                if (c < stored)
                    o[c] = (unsigned char)(pred + d[c]);
                else
                    o[c] = 255;  // a K6 picture has no alpha: it is opaque
            }
        }
    }
    free(row);
    img_mip_chain(out, width, height, bpp, 0);
    *pixels = out;
    return 1;
}

// The result has 3 bytes per pixel whatever the format, so a K7 picture loses its alpha here. The
// scan width of 15 leaves room for the terminator in magic.
int img_read_rgb(VFile* f, MipImage** pixels, int* w, int* h)
{
    char magic[16];
    if (vfile_scanf(f, "%15s", magic) != 1) return 0;
    if (strcmp(magic, "P3") == 0 || strcmp(magic, "P6") == 0) return img_read_ppm(magic, f, pixels, w, h);
    if (strcmp(magic, "K6") == 0 || strcmp(magic, "K7") == 0) return img_read_predictive(magic, f, 3, pixels, w, h);
    return 0;
}

// ---------------------------------------------------------------- PNG

static void img_png_read_cb(png_structp png, png_bytep data, size_t n)
{
    // png_error does not return: it ends in png_quiet_error, which jumps back to the setjmp in
    // png_decode.
    if (read_fully((VFile*)png_get_io_ptr(png), data, n) < n) png_error(png, "short read");
}

static void img_png_write_cb(png_structp png, png_bytep data, size_t n)
{
    VFile* f = (VFile*)png_get_io_ptr(png);
    // vfile_write counts in int, so a larger block is refused before the cast could cut it short.
    if (n > (size_t)0x7fffffff || vfile_write(f, data, (int)n) != (int)n) png_error(png, "short write");
}

static void img_png_flush_cb(png_structp png) { vfile_flush((VFile*)png_get_io_ptr(png)); }

// libpng does not allow an error handler to return, so this jumps to the setjmp of the read or
// write in progress and prints nothing.
static void png_quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// libpng's own buffers (rows, chunks, zlib state) are small for any picture we
// accept; a chunk that claims a huge length must not get its buffer.
enum { PNG_OWN_ALLOC_MAX = 16 << 20 };
// libpng takes null as out of memory and gives up on the chunk or the picture. The pixel block is
// not subject to this cap, since png_decode gets it from xmalloc.
static png_voidp png_limited_malloc(png_structp, png_alloc_size_t n) { return n <= PNG_OWN_ALLOC_MAX ? malloc(n) : nullptr; }
static void png_limited_free(png_structp, png_voidp p) { free(p); }
static void png_quiet_warning(png_structp, png_const_charp) {}

// Everything a read holds, so one release path serves the error jump too.
struct PngRead {
    png_structp png;
    png_infop info;
    png_infop end;
    unsigned char* pixels;
    png_bytep* rows;
};

static void png_read_release(PngRead* r)
{
    // Works on a half-filled PngRead, because libpng and free both accept null pointers here. A
    // caller that wants to keep the pixels must set r->pixels to null first.
    png_destroy_read_struct(&r->png, &r->info, &r->end);
    free(r->rows);
    free(r->pixels);
    r->rows = nullptr;
    r->pixels = nullptr;
}

// Signature check and header; 0 on anything unreadable.
static int png_read_start(PngRead* r, VFile* f)
{
    unsigned char sig[8];
    if (vfile_read(f, sig, 8) != 8 || png_sig_cmp(sig, 0, 8) != 0) return 0;
    r->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning, nullptr,
                                      png_limited_malloc, png_limited_free);
    if (!r->png) return 0;
    r->info = png_create_info_struct(r->png);
    r->end = png_create_info_struct(r->png);
    // Whatever was created so far stays in r; png_decode releases it when this returns 0.
    if (!r->info || !r->end) return 0;
    png_set_user_limits(r->png, (png_uint_32)img_side_limit, (png_uint_32)img_side_limit);
    png_set_chunk_malloc_max(r->png, 8u << 20);
    png_set_read_fn(r->png, f, img_png_read_cb);
    // The signature check has already consumed these 8 bytes, so libpng must not look for them
    // again.
    png_set_sig_bytes(r->png, 8);
    return 1;
}

static int png_text_flags(png_structp png, png_infop info)
{
    int flags = 0;
    png_textp text;
    int n = 0;
    if (png_get_text(png, info, &text, &n) > 0)
        for (int i = 0; i < n; i++) {
            if (!text[i].text) continue;
            // The markers may stand anywhere in the text of any text chunk; the chunk's keyword is
            // not looked at.
            if (strstr(text[i].text, "[mip_max_alpha]")) flags |= IMG_MIP_MAX_ALPHA;
            if (strstr(text[i].text, "[mip_custom]")) flags |= IMG_MIP_CUSTOM;
        }
    return flags;
}

// Cuts the levels a "[mip_custom]" picture of w x H carries into a chain of w x n.
// Level 1 lies below level 0; each next level goes below the one before while
// that one ends above the picture's bottom, else to its right.
static MipImage* png_custom_levels(const unsigned char* pic, int w, int H, int n, int bpp, int flags)
{
    // For w = 64, H = 96 and n = 64, level 1 (32 x 32) is cut at (0, 64) and reaches the bottom.
    // Level 2 therefore goes to its right at (32, 64), level 3 below that at (32, 80), and so on
    // to the 1 x 1 level at (32, 94).
    MipImage* out = img_mip_alloc(w, n, bpp);
    size_t pstride = (size_t)w * bpp;
    unsigned char* dst = out;
    unsigned char* prev = nullptr;
    int lw = w, lh = n, x = 0, y = 0, pw = 0, ph = 0;
    for (;;) {
        if (x + lw > w || y + lh > H) {
            // A level outside the picture (odd shapes): make it and the rest
            // from the last level that was there.
            img_mip_chain(prev, pw, ph, bpp, flags);
            break;
        }
        for (int row = 0; row < lh; row++)
            memcpy(dst + (size_t)row * lw * bpp, pic + (size_t)(y + row) * pstride + (size_t)x * bpp,
                   (size_t)lw * bpp);
        if (lw == 1 && lh == 1) break;
        if (y + lh < H)
            y += lh;
        else
            x += lw;
        // Remembers the last level copied. If the next one does not fit, img_mip_chain starts from
        // prev and writes right behind it, which is where dst then points. Level 0 always fits
        // because n is less than H, so prev is set by then.
        prev = dst;
        pw = lw;
        ph = lh;
        dst += (size_t)lw * lh * bpp;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    return out;
}

// Decodes a whole PNG into r->pixels: RGB or RGBA into the level 0 of a chain
// block, or 16-bit little-endian grey.  Everything is released on failure.
struct PngImage {
    png_uint_32 w, h;
    int channels;  // 3 or 4; 1 for grey
    int wide;      // grey: the samples came as 16 bits
    int flags;     // the text markers
};

static int png_decode(VFile* f, int grey16, PngRead* r, PngImage* img)
{
    // The error jump reads the pointer from a volatile copy, whose value is defined after longjmp.
    // Buffers allocated after setjmp are still found, since they are stored in the struct and not
    // in locals.
    PngRead* volatile rp = r;
    if (!png_read_start(r, f)) {
        png_read_release(r);
        return 0;
    }
    if (setjmp(png_jmpbuf(r->png))) {
        png_read_release(rp);
        return 0;
    }
    png_read_info(r->png, r->info);
    int depth, colour, interlace;
    png_get_IHDR(r->png, r->info, &img->w, &img->h, &depth, &colour, &interlace, nullptr, nullptr);
    if (!side_ok((int)img->w, (int)img->h)) {
        png_read_release(r);
        return 0;
    }
    int grey = colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA;
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
    if (grey && depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
    if (grey16) {
        // PNG stores 16-bit samples high byte first; the swap gives the little-endian order
        // promised above.
        if (depth == 16) png_set_swap(r->png);
        // A palette's transparency expands to alpha too; heights keep none.
        if ((colour & PNG_COLOR_MASK_ALPHA) ||
            (colour == PNG_COLOR_TYPE_PALETTE && png_get_valid(r->png, r->info, PNG_INFO_tRNS)))
            png_set_strip_alpha(r->png);
        // The 1 makes libpng convert coloured pixels without complaint, and the negative weights
        // select its default red and green shares.
        if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(r->png, 1, -1, -1);
        img->channels = 1;
    } else {
        img->channels = (colour & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
        // A transparency chunk turns into a full alpha channel, so a palette or RGB picture that
        // has one comes out with 4 channels.
        if (png_get_valid(r->png, r->info, PNG_INFO_tRNS)) {
            png_set_tRNS_to_alpha(r->png);
            img->channels = 4;
        }
        if (depth == 16) png_set_strip_16(r->png);
        if (grey) png_set_gray_to_rgb(r->png);
    }
    png_set_interlace_handling(r->png);
    // Must follow all the transformations requested above: only then do the bit depth, channel
    // count and row size queried below describe the rows libpng will deliver.
    png_read_update_info(r->png, r->info);
    img->wide = png_get_bit_depth(r->png, r->info) == 16;
    // Rows in memory: grey samples always take two bytes (8-bit ones are widened later).
    size_t stride = (size_t)img->w * (grey16 ? 2 : img->channels);
    // An 8-bit grey row 10 pixels wide arrives as 10 bytes in a 20-byte slot, leaving room for
    // img_read_png_gray16_file to widen it in place.
    size_t rowbytes = grey16 && !img->wide ? stride / 2 : stride;
    // png_read_image writes this many bytes through each row pointer, so a mismatch with the
    // computed layout must stop here, before anything is allocated.
    if (png_get_channels(r->png, r->info) != img->channels || png_get_rowbytes(r->png, r->info) != rowbytes) {
        png_read_release(r);
        return 0;
    }
    r->pixels = grey16 ? (unsigned char*)xmalloc(stride * img->h) : img_mip_alloc((int)img->w, (int)img->h, img->channels);
    r->rows = (png_bytep*)xmalloc(sizeof(png_bytep) * img->h);
    for (png_uint_32 y = 0; y < img->h; y++) r->rows[y] = r->pixels + y * stride;
    png_read_image(r->png, r->rows);
    png_read_end(r->png, r->end);
    // Text chunks may stand before or after the image data; libpng files the later ones under the
    // end info, so both are searched.
    img->flags = png_text_flags(r->png, r->info) | png_text_flags(r->png, r->end);
    return 1;
}

int img_read_png_file(VFile* f, const char* name, MipImage** pixels, int* w, int* h, int* bpp)
{
    PngRead r = {};
    PngImage img;
    if (!png_decode(f, 0, &r, &img)) return 0;
    MipImage* out = r.pixels;
    int width = (int)img.w, height = (int)img.h, out_h = height;
    int flags = img.flags;
    if (flags & IMG_MIP_CUSTOM) {
        // The picture is one and a half times as high as its level 0, so its height must divide by
        // 3: 96 gives 64. Any other height gets the warning and is treated as an ordinary picture,
        // with all its rows as level 0.
        if ((2 * (size_t)height) % 3 == 0) {
            out_h = 2 * height / 3;
            out = png_custom_levels(r.pixels, width, height, out_h, img.channels, flags & IMG_MIP_MAX_ALPHA);
        } else {
            console_printf("Warning: Invalid height for custom MIP map in '%.950s'", name);
            flags &= ~IMG_MIP_CUSTOM;
        }
    }
    if (!(flags & IMG_MIP_CUSTOM)) {
        img_mip_chain(out, width, height, img.channels, flags & IMG_MIP_MAX_ALPHA);
        // Passes the block to the caller. In the custom case out is a separate block, and the
        // release below frees the decoded picture.
        r.pixels = nullptr;
    }
    png_read_release(&r);
    *pixels = out;
    *w = width;
    *h = out_h;
    *bpp = img.channels;
    return 1;
}

int img_read_png(const char* name, MipImage** pixels, int* w, int* h, int* bpp)
{
    VFile* f = vfile_fopen(name, "rb");
    if (!f) return 0;
    int ok = img_read_png_file(f, name, pixels, w, h, bpp);
    vfile_fclose(f);
    return ok;
}

int img_load_rgba(const char* name, unsigned char** pixels, int* w, int* h)
{
    MipImage* p;
    int bpp;
    if (img_read_png(name, &p, w, h, &bpp)) {
        if (bpp == 4) {
            *pixels = p;
            return 1;
        }
        // This copy has room for level 0 only, while the other two paths return a block with a
        // full chain. Callers can therefore count on level 0 alone.
        size_t n = (size_t)*w * *h;
        unsigned char* out = (unsigned char*)xmalloc(n * 4);
        for (size_t i = 0; i < n; i++) {
            out[4 * i] = p[3 * i];
            out[4 * i + 1] = p[3 * i + 1];
            out[4 * i + 2] = p[3 * i + 2];
            out[4 * i + 3] = 255;
        }
        free(p);
        *pixels = out;
        return 1;
    }
    // Opened afresh, because the PNG attempt consumed the start of the file and closed it.
    VFile* f = vfile_fopen(name, "rb");
    if (!f) return 0;
    char magic[16];
    int ok = 0;
    if (vfile_scanf(f, "%15s", magic) == 1 && (strcmp(magic, "K6") == 0 || strcmp(magic, "K7") == 0))
        ok = img_read_predictive(magic, f, 4, pixels, w, h);
    vfile_fclose(f);
    return ok;
}

int img_read_png_gray16_file(VFile* f, unsigned short** samples, int* w, int* h)
{
    PngRead r = {};
    PngImage img;
    if (!png_decode(f, 1, &r, &img)) return 0;
    if (!img.wide) {
        // Widen each row in place from its end: v becomes v * 257.
        for (png_uint_32 y = 0; y < img.h; y++) {
            unsigned char* row = r.rows[y];
            // Going from the end, the write to bytes 2x and 2x + 1 never hits a sample that is
            // still to be read. 128 becomes 128 * 257 = 32896, and since both bytes are equal,
            // byte order does not matter.
            for (png_uint_32 x = img.w; x-- > 0;) {
                unsigned char v = row[x];
                row[2 * x] = v;
                row[2 * x + 1] = v;
            }
        }
    }
    *samples = (unsigned short*)r.pixels;
    // Ownership moves to the caller; the release then frees only the row table and libpng's
    // structures.
    r.pixels = nullptr;
    png_read_release(&r);
    *w = (int)img.w;
    *h = (int)img.h;
    return 1;
}

int img_read_png_gray16(const char* name, unsigned short** samples, int* w, int* h)
{
    VFile* f = vfile_fopen(name, "rb");
    if (!f) return 0;
    int ok = img_read_png_gray16_file(f, samples, w, h);
    vfile_fclose(f);
    return ok;
}

// One writer for both forms: rows in file order are given by row(r).
static int png_write(const char* name, const unsigned char* data, int w, int h, int depth, int colour,
                     size_t stride, int bottom_up, int transforms)
{
    if (!side_ok(w, h) || !data) return 0;
    VFile* f = vfile_fopen(name, "wb");
    if (!f) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Assigned after setjmp, so it has to be volatile for the error path to see its current value;
    // until then it is null, which free ignores.
    png_bytep* volatile rows = nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        vfile_fclose(f);
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        free(rows);
        vfile_fclose(f);
        return 0;
    }
    png_set_write_fn(png, f, img_png_write_cb, img_png_flush_cb);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_bytep* r = (png_bytep*)xmalloc(sizeof(png_bytep) * h);
    rows = r;
    // With bottom_up and h = 3, the first row in the file comes from row 2 of the data. Only
    // pointers are reordered; the pixels are neither copied nor changed.
    for (int y = 0; y < h; y++) r[y] = (png_bytep)(data + (size_t)(bottom_up ? h - 1 - y : y) * stride);
    png_set_rows(png, info, r);
    png_write_png(png, info, transforms, nullptr);
    png_destroy_write_struct(&png, &info);
    free(r);
    // The last buffered bytes go out on close: a full disk shows only there.
    return vfile_fclose(f) == 0;
}

int img_write_png_gray16(const char* name, const unsigned short* samples, int w, int h)
{
    // Samples go in top row first. The endian swap turns little-endian memory into the
    // high-byte-first order of PNG.
    return png_write(name, (const unsigned char*)samples, w, h, 16, PNG_COLOR_TYPE_GRAY, (size_t)w * 2, 0,
                     PNG_TRANSFORM_SWAP_ENDIAN);
}

int img_write_png_rgb8(const char* name, const unsigned char* pixels, int w, int h)
{
    // Expects the bottom row first and no padding between rows, since the stride is exactly w * 3.
    return png_write(name, pixels, w, h, 8, PNG_COLOR_TYPE_RGB, (size_t)w * 3, 1, PNG_TRANSFORM_IDENTITY);
}
