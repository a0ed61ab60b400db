// RIPEMD-160 (the data check, the track digest, the terrain files and the
// multiplayer client all use it).
#pragma once
#include <cstdint>

struct Rmd160Ctx {
    uint32_t h[5];
    uint32_t count_lo, count_hi;  // bytes absorbed
    uint8_t block[64];
    int block_used;
    uint8_t digest[20];
};

void rmd160_init(Rmd160Ctx* c);
void rmd160_update(Rmd160Ctx* c, const void* bytes, long length);
void rmd160_final(Rmd160Ctx* c);
void rmd160_compress(uint32_t h[5], const uint8_t block[64]);
// 1 when text holds the 40 hex digits (either case) of digest.
int rmd160_hex_equal(const char* text, const uint8_t digest[20]);
// Writes 40 lower-case digits and a zero into out.
void rmd160_hex(const uint8_t digest[20], char out[41]);
