// The terrain's two costs the player notices: loading a big track (k = 10,
// 2049 x 2049 vertices) against simply reading its files with the plain
// libraries, and the height and normal queries every wheel, robot and camera
// makes against a naive lookup of the same array.  The ratios printed at the
// end are: load / bare reads (we aim at 1.5 or less, the rest being the work a
// track needs beyond reading), and naive time / our time for the queries (we
// aim at 0.8 or more: the triangle pick may cost a little, not much).
#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "bench/bench_ratio.h"
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/gl/glcaps.h"
#include "base/image/image.h"
#include "frontend/game.h"
#include "platform/kesp_window.h"
#include "track/terrain/ground_tiles.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"

namespace {

// ---------------------------------------------------------------- the big track

const int LOAD_K = 10;
const int LOAD_N = (2 << LOAD_K) + 1;  // 2049
const int LOAD_T = 1 << LOAD_K;        // 1024

std::string work_dir;
std::string plain_track;  // every file as the editor writes it
std::string gz_track;     // the bulky files gzipped, as a packed track ships them
KespWindow* gl_window = nullptr;

// The big track's ground.
float hill(int x, int y) { return bench_hill(x, y, LOAD_N); }

void write_gz(const std::string& path, const std::vector<unsigned char>& data)
{
    gzFile g = gzopen((path + ".gz").c_str(), "wb6");
    if (!g || gzwrite(g, data.data(), (unsigned)data.size()) != (int)data.size() || gzclose(g) != Z_OK) {
        fprintf(stderr, "cannot write %s.gz\n", path.c_str());
        exit(1);
    }
}

std::vector<unsigned char> pnm(const char* magic, const std::vector<unsigned char>& pixels)
{
    char head[64];
    int n = snprintf(head, sizeof head, "%s\n%d %d\n255\n", magic, LOAD_N, LOAD_N);
    std::vector<unsigned char> out(head, head + n);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

std::vector<unsigned char> shading_file, shadows_file, tilemap_file;

void make_tracks()
{
    char tmpl[] = "/tmp/skbench-terrain.XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        exit(1);
    }
    work_dir = tmpl;
    plain_track = work_dir + "/plain";
    gz_track = work_dir + "/packed";
    mkdir(plain_track.c_str(), 0755);
    mkdir(gz_track.c_str(), 0755);

    size_t n2 = (size_t)LOAD_N * LOAD_N;
    std::vector<unsigned short> samples(n2);
    for (int y = 0; y < LOAD_N; y++)
        for (int x = 0; x < LOAD_N; x++) samples[(size_t)y * LOAD_N + x] = (unsigned short)(hill(x, y) * 65535.0f + 0.5f);

    // Light from the slope toward the sun, at half intensity as the game keeps it;
    // shadow on the steeper slopes facing away from it.
    std::vector<unsigned char> rgb(n2 * 3), grey(n2);
    for (int y = 0; y < LOAD_N; y++)
        for (int x = 0; x < LOAD_N; x++) {
            int x1 = x + 1 < LOAD_N ? x + 1 : x, y1 = y + 1 < LOAD_N ? y + 1 : y;
            float slope = (hill(x1, y) - hill(x, y) + hill(x, y1) - hill(x, y)) * 2000.0f;
            float light = 100.0f + 60.0f * slope;
            int l = light < 0 ? 0 : (light > 127 ? 127 : (int)light);
            unsigned char* p = &rgb[((size_t)y * LOAD_N + x) * 3];
            p[0] = (unsigned char)l;
            p[1] = (unsigned char)(l * 9 / 10);
            p[2] = (unsigned char)(l * 7 / 10);
            grey[(size_t)y * LOAD_N + x] = slope < -0.5f ? 120 : 255;
        }
    shading_file = pnm("P6", rgb);
    shadows_file = pnm("P5", grey);
    tilemap_file.resize((size_t)LOAD_T * LOAD_T);
    for (int y = 0; y < LOAD_T; y++)
        for (int x = 0; x < LOAD_T; x++) tilemap_file[(size_t)y * LOAD_T + x] = (unsigned char)((x / 37 + y / 53) % 3);

    char header[128];
    int hn = snprintf(header, sizeof header, "%d %f %f %f\n", LOAD_K, 4.0f, 0.0f, 400.0f);
    const char texturelist[] = "grass.png\ndirt.png\nsand.png\n";
    for (const std::string& dir : {plain_track, gz_track}) {
        bench_write_file(dir + "/terrain.hf", header, (size_t)hn);
        bench_write_file(dir + "/texturelist", texturelist, sizeof texturelist - 1);
        // Already deflated inside: a packed track keeps it as it is.
        if (!img_write_png_gray16((dir + "/terrain.png").c_str(), samples.data(), LOAD_N, LOAD_N)) {
            fprintf(stderr, "cannot write %s/terrain.png\n", dir.c_str());
            exit(1);
        }
    }
    bench_write_file(plain_track + "/shadingx2.ppm", shading_file.data(), shading_file.size());
    bench_write_file(plain_track + "/shadows.pgm", shadows_file.data(), shadows_file.size());
    bench_write_file(plain_track + "/tilemap", tilemap_file.data(), tilemap_file.size());
    write_gz(gz_track + "/shadingx2.ppm", shading_file);
    write_gz(gz_track + "/shadows.pgm", shadows_file);
    write_gz(gz_track + "/tilemap", tilemap_file);
}


// Tile textures are not what is measured: every name "loads".
unsigned fake_texture(const char*) { return 1; }

void load_track(benchmark::State& state, const std::string& folder)
{
    if (!gl_window) {
        state.SkipWithError("no OpenGL display: the load needs a context for its textures");
        return;
    }
    std::unique_ptr<Terrain> t(new Terrain());
    for (auto _ : state) {
        if (!terrain_load(t.get(), folder.c_str()) || t->n != LOAD_N) {
            state.SkipWithError("terrain_load failed");
            break;
        }
        benchmark::DoNotOptimize(t->heights);
        terrain_free(t.get());
    }
}

void BM_TerrainLoad(benchmark::State& state) { load_track(state, plain_track); }
void BM_TerrainLoadGz(benchmark::State& state) { load_track(state, gz_track); }

// The shading, the shadows and the tile map the plain way: one fread each.
bool bare_fread(const std::string& path, size_t size)
{
    FILE* f = fopen(path.c_str(), "rb");
    return f && bench_read_rest(f, size);
}

bool bare_gzread(const std::string& path, size_t size)
{
    gzFile g = gzopen((path + ".gz").c_str(), "rb");
    if (!g) return false;
    unsigned char* buf = (unsigned char*)malloc(size);
    int got = gzread(g, buf, (unsigned)size);
    gzclose(g);
    benchmark::DoNotOptimize(buf[size - 1]);
    free(buf);
    return got == (int)size;
}

void BM_BareReads(benchmark::State& state)
{
    for (auto _ : state) {
        bool ok = bench_read_png((plain_track + "/terrain.png").c_str());
        ok &= bare_fread(plain_track + "/shadingx2.ppm", shading_file.size());
        ok &= bare_fread(plain_track + "/shadows.pgm", shadows_file.size());
        ok &= bare_fread(plain_track + "/tilemap", tilemap_file.size());
        if (!ok) {
            state.SkipWithError("bare read failed");
            break;
        }
    }
}

void BM_BareReadsGz(benchmark::State& state)
{
    for (auto _ : state) {
        bool ok = bench_read_png((gz_track + "/terrain.png").c_str());
        ok &= bare_gzread(gz_track + "/shadingx2.ppm", shading_file.size());
        ok &= bare_gzread(gz_track + "/shadows.pgm", shadows_file.size());
        ok &= bare_gzread(gz_track + "/tilemap", tilemap_file.size());
        if (!ok) {
            state.SkipWithError("bare gzread failed");
            break;
        }
    }
}

BENCHMARK(BM_BareReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareReadsGz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainLoadGz)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- queries

const int QUERY_K = 8;
const int QUERY_N = (2 << QUERY_K) + 1;  // 513
const float QUERY_L = 4.0f;
const int QUERY_POINTS = 4096;

std::unique_ptr<Terrain> field;
std::vector<float> field_heights;
std::vector<float> qx, qz;

unsigned next_random(unsigned* seed)
{
    *seed = *seed * 1103515245u + 12345u;
    return *seed >> 8;
}

// Random heights on a coarse lattice every 16 vertices, smoothstepped between:
// bumpy like a track, with every cell's triangles differently tilted.
void make_field()
{
    const int step = 16, lattice = (QUERY_N - 1) / step + 1;
    unsigned seed = 20240611u;
    std::vector<float> coarse((size_t)lattice * lattice);
    for (float& c : coarse) c = (float)(next_random(&seed) % 10000) * 0.01f;
    field_heights.resize((size_t)QUERY_N * QUERY_N);
    auto smooth = [](float t) { return t * t * (3 - 2 * t); };
    for (int j = 0; j < QUERY_N; j++)
        for (int i = 0; i < QUERY_N; i++) {
            int ci = i / step < lattice - 1 ? i / step : lattice - 2, cj = j / step < lattice - 1 ? j / step : lattice - 2;
            float u = smooth((float)(i - ci * step) / step), v = smooth((float)(j - cj * step) / step);
            float a = coarse[(size_t)cj * lattice + ci], b = coarse[(size_t)cj * lattice + ci + 1];
            float c = coarse[(size_t)(cj + 1) * lattice + ci], d = coarse[(size_t)(cj + 1) * lattice + ci + 1];
            field_heights[(size_t)j * QUERY_N + i] = (a + (b - a) * u) + ((c + (d - c) * u) - (a + (b - a) * u)) * v;
        }
    field.reset(new Terrain());
    field->k = QUERY_K;
    field->n = QUERY_N;
    field->spacing = QUERY_L;
    field->tile_size = 2 * QUERY_L;
    field->field_size = 2.0f * (float)(1 << QUERY_K) * QUERY_L;
    field->heights = field_heights.data();
    // Kept a vertex in from every edge, so the naive central differences stay
    // inside the array without the clamping they deliberately lack.
    float lo = QUERY_L, span = (float)(QUERY_N - 3) * QUERY_L;
    for (int p = 0; p < QUERY_POINTS; p++) {
        qx.push_back(lo + span * (float)(next_random(&seed) % 1000000) * 1e-6f);
        qz.push_back(lo + span * (float)(next_random(&seed) % 1000000) * 1e-6f);
    }
}

// The naive lookups read the size, spacing and array from the record as any
// caller must: with them as constants the compiler would fold work away that
// no real query can skip.
inline float naive_sample(const Terrain* t, int i, int j) { return t->heights[(size_t)j * t->n + i]; }

inline float naive_height(const Terrain* t, float x, float z)
{
    float fx = x / t->spacing, fz = z / t->spacing;
    float flx = std::floor(fx), flz = std::floor(fz);
    int i = (int)flx, j = (int)flz;
    float u = fx - flx, v = fz - flz;
    float h00 = naive_sample(t, i, j), h10 = naive_sample(t, i + 1, j);
    float h01 = naive_sample(t, i, j + 1), h11 = naive_sample(t, i + 1, j + 1);
    float a = h00 + (h10 - h00) * u, b = h01 + (h11 - h01) * u;
    return a + (b - a) * v;
}

// Central differences at the nearest vertex, scaled like ours: L^2 up on flat ground.
inline void naive_normal(const Terrain* t, float x, float z, float n[3])
{
    float L = t->spacing;
    int i = (int)std::floor(x / L + 0.5f), j = (int)std::floor(z / L + 0.5f);
    float dx = naive_sample(t, i + 1, j) - naive_sample(t, i - 1, j);
    float dz = naive_sample(t, i, j + 1) - naive_sample(t, i, j - 1);
    n[0] = -dx * L * 0.5f;
    n[1] = L * L;
    n[2] = -dz * L * 0.5f;
}

void BM_HeightAt(benchmark::State& state)
{
    const Terrain* t = field.get();
    for (auto _ : state)
        for (int p = 0; p < QUERY_POINTS; p++) benchmark::DoNotOptimize(terrain_height_at(t, qx[p], qz[p]));
    state.SetItemsProcessed((int64_t)state.iterations() * QUERY_POINTS);
}

void BM_NaiveHeight(benchmark::State& state)
{
    const Terrain* t = field.get();
    for (auto _ : state)
        for (int p = 0; p < QUERY_POINTS; p++) benchmark::DoNotOptimize(naive_height(t, qx[p], qz[p]));
    state.SetItemsProcessed((int64_t)state.iterations() * QUERY_POINTS);
}

void BM_NormalAt(benchmark::State& state)
{
    const Terrain* t = field.get();
    float n[3];
    for (auto _ : state)
        for (int p = 0; p < QUERY_POINTS; p++) {
            terrain_normal_at(t, qx[p], qz[p], n);
            benchmark::DoNotOptimize(n);
        }
    state.SetItemsProcessed((int64_t)state.iterations() * QUERY_POINTS);
}

void BM_NaiveNormal(benchmark::State& state)
{
    const Terrain* t = field.get();
    float n[3];
    for (auto _ : state)
        for (int p = 0; p < QUERY_POINTS; p++) {
            naive_normal(t, qx[p], qz[p], n);
            benchmark::DoNotOptimize(n);
        }
    state.SetItemsProcessed((int64_t)state.iterations() * QUERY_POINTS);
}

BENCHMARK(BM_NaiveHeight)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeightAt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NaiveNormal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormalAt)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    make_tracks();
    make_field();
    ground_texture_loader = fake_texture;
    game_options.ground_texture_dim = 128;
    gl_window = kesp_gl_window_open("Skidmoor terrain bench", 64, 64, 24, 0, 16, 0, 0);
    if (gl_window) gl_ext_init();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print("load over bare reads:", "BM_TerrainLoad", "BM_BareReads", "<= 1.5");
    reporter.print("load over bare reads, gzipped:", "BM_TerrainLoadGz", "BM_BareReadsGz", "<= 1.5");
    reporter.print("height queries, naive over ours:", "BM_NaiveHeight", "BM_HeightAt", ">= 0.8");
    reporter.print("normal queries, naive over ours:", "BM_NaiveNormal", "BM_NormalAt", ">= 0.8");

    kesp_gl_window_close(gl_window);
    field->heights = nullptr;
    bench_remove_folder(work_dir);
    return 0;
}
