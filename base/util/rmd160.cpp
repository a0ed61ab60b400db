// RIPEMD-160 as published.
#include "base/util/rmd160.h"

#include <cstring>

// Turns a stream of bytes into a 20-byte RIPEMD-160 digest. The caller runs rmd160_init, then
// rmd160_update as often as needed, then rmd160_final; the context carries the chaining words, the
// byte count and a partly filled block between calls. Each full 64 bytes pass through
// rmd160_compress, which works two independent lines through five rounds over the same sixteen
// words and folds both back into the chaining words. The hex functions write a digest as text or
// compare it with text.
static inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The five boolean functions, chosen at compile time so that each round's
// sixteen steps unroll with constant shifts and word indices.
template <int R>
static inline uint32_t f(uint32_t x, uint32_t y, uint32_t z)
{
    if (R == 0) return x ^ y ^ z;
    if (R == 1) return (x & y) | (~x & z);
    if (R == 2) return (x | ~y) ^ z;
    if (R == 3) return (x & z) | (y & ~z);
    return x ^ (y | ~z);
}

static const uint32_t KL[5] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xA953FD4Eu};
static const uint32_t KR[5] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u, 0x00000000u};
// RL and RR give the message word each step reads, one row of sixteen per round; a row uses every
// word once, in a different order.
static const uint8_t RL[80] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                               7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
                               3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
                               1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
                               4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
static const uint8_t RR[80] = {5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
                               6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
                               15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
                               8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
                               12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
// Rotation counts, all from 5 to 15, so the right shift by 32 - n in rol stays within the word
// size.
static const uint8_t SL[80] = {11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
                               7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
                               11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
                               11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
                               9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
static const uint8_t SR[80] = {8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
                               9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
                               9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
                               15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
                               8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};

namespace {

struct Lines {
    uint32_t al, bl, cl, dl, el, ar, br, cr, dr, er;
};

template <int R>
inline void round16(Lines& v, const uint32_t x[16])
{
#pragma GCC unroll 16
    for (int k = 0; k < 16; k++) {
        const int j = 16 * R + k;
        // t needs the old values of all five words, so it is worked out before they move along one
        // place.
        uint32_t t = rol(v.al + f<R>(v.bl, v.cl, v.dl) + x[RL[j]] + KL[R], SL[j]) + v.el;
        v.al = v.el;
        v.el = v.dl;
        v.dl = rol(v.cl, 10);
        v.cl = v.bl;
        v.bl = t;
        // The right line takes the boolean functions in reverse: f<4> in round 0, down to f<0> in
        // round 4.
        t = rol(v.ar + f<4 - R>(v.br, v.cr, v.dr) + x[RR[j]] + KR[R], SR[j]) + v.er;
        v.ar = v.er;
        v.er = v.dr;
        v.dr = rol(v.cr, 10);
        v.cr = v.br;
        v.br = t;
    }
}

}  // namespace

void rmd160_compress(uint32_t h[5], const uint8_t block[64])
{
    uint32_t x[16];
    // Words are little-endian whatever the machine: bytes 01 02 03 04 give 0x04030201.
    for (int i = 0; i < 16; i++)
        x[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 | (uint32_t)block[4 * i + 2] << 16 |
               (uint32_t)block[4 * i + 3] << 24;
    Lines v = {h[0], h[1], h[2], h[3], h[4], h[0], h[1], h[2], h[3], h[4]};
    round16<0>(v, x);
    round16<1>(v, x);
    round16<2>(v, x);
    round16<3>(v, x);
    round16<4>(v, x);
    // The new h[0] waits in t because the old h[0] is still needed for h[4].
    uint32_t t = h[1] + v.cl + v.dr;
    h[1] = h[2] + v.dl + v.er;
    h[2] = h[3] + v.el + v.ar;
    h[3] = h[4] + v.al + v.br;
    h[4] = h[0] + v.bl + v.cr;
    h[0] = t;
}

void rmd160_init(Rmd160Ctx* c)
{
    memset(c, 0, sizeof *c);
    c->h[0] = 0x67452301u;
    c->h[1] = 0xEFCDAB89u;
    c->h[2] = 0x98BADCFEu;
    c->h[3] = 0x10325476u;
    c->h[4] = 0xC3D2E1F0u;
}

void rmd160_update(Rmd160Ctx* c, const void* bytes, long length)
{
    const uint8_t* p = (const uint8_t*)bytes;
    while (length > 0) {
        // Whole blocks straight from the input.
        if (c->block_used == 0 && length >= 64) {
            rmd160_compress(c->h, p);
            p += 64;
            length -= 64;
            uint32_t lo = c->count_lo + 64u;
            // A sum smaller than before means the low word wrapped: 0xFFFFFFC0 + 64 gives 0 and
            // carries one into count_hi.
            if (lo < c->count_lo) c->count_hi++;
            c->count_lo = lo;
            continue;
        }
        // Fills the pending block first; a remainder under 64 bytes stays there for the next call.
        int take = 64 - c->block_used;
        if (take > length) take = (int)length;
        memcpy(c->block + c->block_used, p, (size_t)take);
        c->block_used += take;
        p += take;
        length -= take;
        uint32_t lo = c->count_lo + (uint32_t)take;
        if (lo < c->count_lo) c->count_hi++;
        c->count_lo = lo;
        if (c->block_used == 64) {
            rmd160_compress(c->h, c->block);
            c->block_used = 0;
        }
    }
}

void rmd160_final(Rmd160Ctx* c)
{
    // Bytes become bits by a 64-bit shift over two words: count_lo 0x20000000 gives bits_lo 0 and
    // bits_hi 1.
    uint32_t bits_lo = c->count_lo << 3;
    uint32_t bits_hi = (c->count_hi << 3) | (c->count_lo >> 29);
    // rmd160_update empties a full block at once, so at most 63 bytes are pending and the marker
    // byte fits.
    c->block[c->block_used++] = 0x80;
    // The last 8 bytes must hold the length. With 55 bytes pending the marker makes 56 and one
    // block is enough; with 56 it makes 57, so this block is zero-filled and compressed, and the
    // length goes into another.
    if (c->block_used > 56) {
        memset(c->block + c->block_used, 0, (size_t)(64 - c->block_used));
        rmd160_compress(c->h, c->block);
        c->block_used = 0;
    }
    memset(c->block + c->block_used, 0, (size_t)(56 - c->block_used));
    for (int i = 0; i < 4; i++) {
        c->block[56 + i] = (uint8_t)(bits_lo >> (8 * i));
        c->block[60 + i] = (uint8_t)(bits_hi >> (8 * i));
    }
    // This changes the chaining words for good, so the context needs rmd160_init before it hashes
    // anything else.
    rmd160_compress(c->h, c->block);
    c->block_used = 0;
    for (int i = 0; i < 5; i++)
        for (int b = 0; b < 4; b++) c->digest[4 * i + b] = (uint8_t)(c->h[i] >> (8 * b));
}

static int hex_value(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

int rmd160_hex_equal(const char* text, const uint8_t digest[20])
{
    for (int i = 0; i < 20; i++) {
        int hi = hex_value(text[2 * i]);
        // A terminating zero is no hex digit, so a short text ends the comparison before anything
        // beyond it is read. Characters after the fortieth are not looked at.
        if (hi < 0) return 0;
        int lo = hex_value(text[2 * i + 1]);
        if (lo < 0 || (hi * 16 + lo) != digest[i]) return 0;
    }
    return 1;
}

void rmd160_hex(const uint8_t digest[20], char out[41])
{
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 20; i++) {
        out[2 * i] = digits[digest[i] >> 4];
        out[2 * i + 1] = digits[digest[i] & 15];
    }
    out[40] = 0;
}
