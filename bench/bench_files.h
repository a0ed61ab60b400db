// What the benchmarks that make a big track of their own share: its rolling
// hills, the writing of its files, and the bare reads a load is measured
// against (libpng's own reader for the PNGs, one fread for the rest).
#pragma once
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// The game folder: SK_HOME when that is set, else the "game" folder beside
// this program (where the build puts the data set).
inline std::string bench_game_dir()
{
    const char* sk = getenv("SK_HOME");
    if (sk && *sk) return sk;
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    char* slash = strrchr(exe, '/');
    return std::string(exe, slash ? (size_t)(slash - exe) : 0) + "/game";
}

// Rolling hills on n x n vertices, 0 to 1: a few sine layers of falling size,
// so the PNG filters and deflate see what a real track gives them, not noise
// and not a flat field.
inline float bench_hill(int x, int y, int n)
{
    float fx = (float)x / (float)(n - 1), fy = (float)y / (float)(n - 1);
    float h = 0.5f;
    h += 0.22f * std::sin(6.1f * fx + 0.7f) * std::cos(5.3f * fy + 1.9f);
    h += 0.12f * std::sin(17.0f * fx + 2.3f * fy + 0.4f);
    h += 0.06f * std::cos(41.0f * fy - 3.1f * fx + 2.2f);
    h += 0.03f * std::sin(97.0f * fx + 1.1f) * std::sin(89.0f * fy + 0.3f);
    return h < 0 ? 0 : (h > 1 ? 1 : h);
}

// Writes n bytes to path; without its files a benchmark measures nothing, so
// a failure ends the run.
inline void bench_write_file(const std::string& path, const void* data, size_t n)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data, 1, n, f) != n || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
}

// Reads the next n bytes of f into memory of their own, as a plain loader
// would, and closes f.  False when fewer are there.
inline bool bench_read_rest(FILE* f, size_t n)
{
    unsigned char* buf = (unsigned char*)malloc(n ? n : 1);
    bool ok = buf && fread(buf, 1, n, f) == n;
    if (ok && n) benchmark::DoNotOptimize(buf[n - 1]);
    free(buf);
    fclose(f);
    return ok;
}

// Decodes the PNG at path with libpng's own reader, every format expanded to
// 8 or 16 bits a channel, 16-bit samples low byte first.  False when it cannot.
inline bool bench_read_png(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Set after the setjmp and freed after a longjmp: volatile keeps them true.
    unsigned char* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        free(pixels);
        free(rows);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_expand(png);
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);
    png_read_update_info(png, info);
    png_uint_32 h = png_get_image_height(png, info);
    size_t stride = png_get_rowbytes(png, info);
    pixels = (unsigned char*)malloc(stride * h);
    rows = (png_bytep*)malloc(sizeof(png_bytep) * h);
    if (!pixels || !rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < h; y++) rows[y] = pixels + (size_t)y * stride;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    benchmark::DoNotOptimize(pixels[stride * h - 1]);
    png_destroy_read_struct(&png, &info, nullptr);
    free(rows);
    free(pixels);
    fclose(f);
    return true;
}
