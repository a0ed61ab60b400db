// Reading a 1024x1024 RGBA PNG through img_read_png (decode plus mip chain)
// against libpng's simplified reader on the same file, and the chain alone.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "base/image/image.h"

// Main writes one synthetic picture into a scratch folder, runs the registered benchmarks on it
// and removes both. The two path strings are shared state: main must fill them before make_png
// writes the picture and before a benchmark opens it. The two readers repeat the whole read from
// disk in each iteration, while the chain benchmark reads once and then works on that result.
static std::string bench_dir;
static std::string bench_file;
static const int SIDE = 1024;

// A picture with smooth areas, edges and some noise, like a real texture.
static void make_png()
{
    std::vector<unsigned char> px((size_t)SIDE * SIDE * 4);
    unsigned seed = 12345;
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            // The fixed seed and wrapping unsigned arithmetic give the same noise, and so the same
            // picture, on every run.
            seed = seed * 1103515245u + 12345u;
            unsigned char n = (unsigned char)(seed >> 24) & 15;
            unsigned char* p = &px[((size_t)y * SIDE + x) * 4];
            // The ramp reaches 255 at x = 1023, so noise can wrap it: 255 + 15 = 270 is stored as
            // 14.
            p[0] = (unsigned char)(x / 4 + n);
            p[1] = (unsigned char)(y / 4 + n);
            // Squares of 64 pixels: x = 64, y = 0 gives an odd sum, so 200.
            p[2] = (unsigned char)(((x / 64 + y / 64) & 1) ? 200 : 40);
            p[3] = (unsigned char)((x * y / 512) & 255);
        }
    png_image img;
    memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = SIDE;
    img.height = SIDE;
    img.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&img, bench_file.c_str(), 0, px.data(), 0, nullptr)) {
        fprintf(stderr, "cannot write %s\n", bench_file.c_str());
        exit(1);
    }
}

static void BM_img_read_png(benchmark::State& state)
{
    for (auto _ : state) {
        MipImage* p = nullptr;
        int w, h, bpp;
        if (!img_read_png(bench_file.c_str(), &p, &w, &h, &bpp)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
BENCHMARK(BM_img_read_png)->Unit(benchmark::kMillisecond);

static void BM_libpng_simplified(benchmark::State& state)
{
    // Allocated once outside the loop, so this side's time includes no allocation of the pixel
    // buffer.
    std::vector<unsigned char> buf((size_t)SIDE * SIDE * 4);
    for (auto _ : state) {
        png_image img;
        memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&img, bench_file.c_str())) state.SkipWithError("begin failed");
        // Set between the two calls because the first fills in the file's own format; RGBA matches
        // the four bytes per pixel of buf.
        img.format = PNG_FORMAT_RGBA;
        if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr)) state.SkipWithError("finish failed");
        benchmark::DoNotOptimize(buf.data());
    }
}
BENCHMARK(BM_libpng_simplified)->Unit(benchmark::kMillisecond);

static void BM_mip_chain_rgba(benchmark::State& state)
{
    MipImage* p = nullptr;
    int w, h, bpp;
    if (!img_read_png(bench_file.c_str(), &p, &w, &h, &bpp)) {
        state.SkipWithError("read failed");
        return;
    }
    for (auto _ : state) {
        img_mip_chain_rgba(p, w, h);
        benchmark::DoNotOptimize(p);
    }
    free(p);
}
BENCHMARK(BM_mip_chain_rgba)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The file object builds the data index on first use: point it at a fresh folder.
    char tmpl[] = "/tmp/bench_png.XXXXXX";
    // mkdtemp writes the folder's name over the X's, so tmpl must be a writable array.
    if (!mkdtemp(tmpl)) return 1;
    bench_dir = tmpl;
    setenv("HOME", bench_dir.c_str(), 1);
    setenv("XDG_DATA_HOME", bench_dir.c_str(), 1);
    setenv("SK_HOME", bench_dir.c_str(), 1);
    unsetenv("KESP_LOGFILE");
    bench_file = bench_dir + "/big.png";
    make_png();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The picture goes first, since rmdir removes only an empty folder.
    remove(bench_file.c_str());
    rmdir(bench_dir.c_str());
    return 0;
}
