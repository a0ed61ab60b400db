// Loading a whole track as the race start does (track_load, then track_free),
// each round with the texture and model caches emptied of the track's files,
// against reading and decoding those same files with the plain libraries:
// libpng for the PNGs, one fread after the header for PPM and PGM pictures,
// gzread for gzipped files and one fread for everything else.  Two tracks:
// the default "rabbithill" from the game folder, and a big generated one
// (k = 10, 2049 x 2049 vertices) with every file a track can have, its
// objects naming the game folder's pictures, models and shapes.  The ratios
// printed at the end are load / bare reads; for the big track we aim at 1.5
// or less, the rest being the work a track needs beyond reading its files.
//
// The game folder is SK_HOME when that is set, else the "game" folder beside
// this program (where the build puts the data set).  The big track goes into
// a scratch home folder, searched before the game folder as in the game.
#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "bench/bench_ratio.h"
#include <dlfcn.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/files/fs.h"
#include "base/gl/glcaps.h"
#include "base/image/image.h"
#include "base/image/texture.h"
#include "base/model/model.h"
#include "frontend/game.h"
#include "platform/kesp_window.h"
#include "track/objects/track_load.h"

// ---------------------------------------------------------------- which files a load opens

// Every file of the game is opened through fopen: while recording, the paths
// opened for reading are kept, which tells the bare reads what a load reads.
namespace {
bool recording = false;
std::vector<std::string> opened;
}  // namespace

extern "C" FILE* fopen(const char* __restrict path, const char* __restrict mode)
{
    using Open = FILE* (*)(const char*, const char*);
    static Open real = (Open)dlsym(RTLD_NEXT, "fopen");
    FILE* f = real(path, mode);
    if (f && recording && mode[0] == 'r') opened.push_back(path);
    return f;
}

namespace {

const char* const BIG = "skbench10";

std::string work_dir, game_dir;
KespWindow* gl_window = nullptr;

// ---------------------------------------------------------------- the big track

const int K = 10;
const int N = (2 << K) + 1;  // 2049
const int T = 1 << K;        // 1024
const float L = 4.0f, TOP = 400.0f;
const float FIELD = 2.0f * T * L;

// Rolling hills as the terrain benchmark makes them.
float hill(int x, int y) { return bench_hill(x, y, N); }

float ground_at(float x, float z)
{
    int i = (int)std::lround(std::fmin(std::fmax(x / L, 0.0f), (float)(N - 1)));
    int j = (int)std::lround(std::fmin(std::fmax(z / L, 0.0f), (float)(N - 1)));
    return hill(i, j) * TOP;
}

void write_text(const std::string& path, const std::string& text) { bench_write_file(path, text.data(), text.size()); }

std::string line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

// The course: a ring of checkpoints round the middle of the field, driven anticlockwise.
const int GATES = 32;
const float RING = 2000.0f;
void gate_at(int g, float* x, float* z, float* dx, float* dz)
{
    float a = 2.0f * 3.14159265f * (float)g / GATES;
    *x = FIELD / 2 + RING * std::cos(a);
    *z = FIELD / 2 + RING * std::sin(a);
    *dx = -std::sin(a);
    *dz = std::cos(a);
}

std::string timing_gates_text()
{
    float x, z, dx, dz;
    gate_at(0, &x, &z, &dx, &dz);
    std::string t = "startinggate:\n";
    // Twenty places in a row across the course, a little before the first gate.
    for (int s = 0; s < 20; s++) t += line("[%f %f %f] %f\n", x - 38 + 4.0f * s, 0.0f, z - 60 * dz, 0.0f);
    t += "checkpoints:\n";
    for (int g = 0; g < GATES; g++) {
        gate_at(g, &x, &z, &dx, &dz);
        t += line("%f [%f %f %f] [%f %f %f]\n", 20.0f, x, ground_at(x, z), z, dx, 0.0f, dz);
    }
    // Every other gate begins a racing-line segment, as on the default track.
    std::string lap;
    for (int g = 1; g < GATES; g++) lap += line("%d ", g % 2 ? 100000 + g : g);
    t += "firstlap:\n0 " + lap + "0 \nnormallap:\n" + lap + "0 \n";
    return t;
}

// Writes the big track into the home folder's BIG folder.
void make_big_track()
{
    std::string dir = work_dir + "/Skidmoor/" + BIG;
    mkdir((work_dir + "/Skidmoor").c_str(), 0755);
    mkdir(dir.c_str(), 0755);

    size_t n2 = (size_t)N * N;
    std::vector<unsigned short> samples(n2);
    std::vector<unsigned char> rgb(n2 * 3), grey(n2);
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            size_t at = (size_t)y * N + x;
            samples[at] = (unsigned short)(hill(x, y) * 65535.0f + 0.5f);
            // Light from the slope toward the sun at half intensity; shadow on steep far sides.
            int x1 = x + 1 < N ? x + 1 : x, y1 = y + 1 < N ? y + 1 : y;
            float slope = (hill(x1, y) - hill(x, y) + hill(x, y1) - hill(x, y)) * 2000.0f;
            float light = 100.0f + 60.0f * slope;
            int l = light < 0 ? 0 : (light > 127 ? 127 : (int)light);
            rgb[at * 3] = (unsigned char)l;
            rgb[at * 3 + 1] = (unsigned char)(l * 9 / 10);
            rgb[at * 3 + 2] = (unsigned char)(l * 7 / 10);
            grey[at] = slope < -0.5f ? 120 : 255;
        }
    write_text(dir + "/terrain.hf", line("%d %f %f %f\n", K, L, 0.0f, TOP));
    if (!img_write_png_gray16((dir + "/terrain.png").c_str(), samples.data(), N, N)) {
        fprintf(stderr, "cannot write %s/terrain.png\n", dir.c_str());
        exit(1);
    }
    std::string ppm = line("P6\n%d %d\n255\n", N, N), pgm = line("P5\n%d %d\n255\n", N, N);
    ppm.append((const char*)rgb.data(), rgb.size());
    pgm.append((const char*)grey.data(), grey.size());
    write_text(dir + "/shadingx2.ppm", ppm);
    write_text(dir + "/shadows.pgm", pgm);

    write_text(dir + "/texturelist", "1.1 3 10 ground/hardpack.png\n0.95 6 22 ground/loam.png\n0.62 5 16 ground/grass.png\n");
    std::string tiles((size_t)T * T, '\0');
    for (int y = 0; y < T; y++)
        for (int x = 0; x < T; x++) tiles[(size_t)y * T + x] = (char)((x / 37 + y / 53) % 3);
    write_text(dir + "/tilemap", tiles);

    float x, z, dx, dz;
    std::string decals;
    for (int g = 0; g < GATES; g += 4) {
        gate_at(g, &x, &z, &dx, &dz);
        decals += line("[%f %f] %f 40 0.015 @ground/%s.png\n", x, z, std::atan2(dz, dx), g ? "tyremark" : "startline");
    }
    write_text(dir + "/decals", decals);
    write_text(dir + "/timing_gates", timing_gates_text());

    // Trees and spectators along both sides of the course, hay bales, tyres and the rest by it.
    static const char* const sprites[] = {"@tree1.png", "@tree2.png", "@spectator1.png", "#ffd8b0#@spectator1.png",
                                          "@spectator2.png", "@spectator3.png", "#30c0ff#@flag.png", "@chequer.png"};
    static const char* const props[] = {"haybale", "tyres", "barrel", "banner", "sign"};
    std::string billboards, statues;
    for (int i = 0; i < 160; i++) {
        float a = 2.0f * 3.14159265f * (float)i / 160, r = RING + (i % 2 ? 40.0f : -40.0f);
        billboards += line("[%f %f %f] %f %f %s\n", FIELD / 2 + r * std::cos(a), 0.0f, FIELD / 2 + r * std::sin(a),
                           i % 8 < 2 ? 24.0f : 6.0f, i % 8 < 2 ? 0.5f : 1.0f, sprites[i % 8]);
    }
    for (int i = 0; i < 60; i++) {
        float a = 2.0f * 3.14159265f * ((float)i + 0.5f) / 60, r = RING + (i % 2 ? 25.0f : -25.0f);
        const char* p = props[i % 5];
        statues += line("[%f %f %f] %f @%s.km @%s.png @%s.shp\n", FIELD / 2 + r * std::cos(a), 0.0f,
                        FIELD / 2 + r * std::sin(a), a, p, p, p);
    }
    write_text(dir + "/billboards", billboards);
    write_text(dir + "/statues", statues);

    write_text(dir + "/lighting",
               "sun_vector [ -0.66 0.36 -0.66 ]\nsun_color [ 1.3 1.22 1.05 ]\nambient [ 0.42 0.45 0.53 ]\n"
               "global_ambient [ 0.2 0.2 0.22 ]\nsky_n @sky-n.ppm\nsky_e @sky-e.ppm\nsky_s @sky-s.ppm\n"
               "sky_w @sky-w.ppm\nsky_u @sky-u.ppm\nsky_env @sky-env.ppm\nfog [ 0.76 0.8 0.86 ] 0.0008\n"
               "flare_element [ 0 1 ] [ 1 0.95 0.85 ] 0.35 @flare1.png\n"
               "flare_element [ 0 0.2 ] [ 0.35 0.45 0.6 ] 0.1 @flare2.png\n"
               "flare_element [ 0 -0.3 ] [ 0.5 0.35 0.25 ] 0.05 @flare3.png\nflare_vector [ -0.66 0.36 -0.66 ]\n");

    gate_at(0, &x, &z, &dx, &dz);
    std::string flaggers =
        line("[ %f 0 %f ] [ %f 0 %f ] 8 1 4 @flagger-start-up.png @flagger-start-turned.png "
             "@flagger-start-down.png @flagger-start-walk.png @flagger-start-aside.png\n",
             x - 30, z - 60, x - 40, z - 70) +
        line("[ %f 0 %f ] 8 1 @flagger-finish.png @flagger-finish-halfway.png @flagger-finish-white.png "
             "@flagger-finish-chequered.png\n",
             x + 30, z);
    for (int g = 4; g < GATES; g += 7) {
        gate_at(g, &x, &z, &dx, &dz);
        flaggers += line("[ %f 0 %f ] 8 1 %d %d -1 -1 @flagger-marshal.png @flagger-marshal-wave.seq\n", x + 30 * dz,
                         z - 30 * dx, g, g + 1);
    }
    write_text(dir + "/flaggers", flaggers);

    // The head-up display's map: the ring, light on dark.
    const int M = 256;
    std::vector<unsigned char> map((size_t)M * M * 3);
    for (int y = 0; y < M; y++)
        for (int xx = 0; xx < M; xx++) {
            float r = std::hypot(((float)xx + 0.5f) / M * FIELD - FIELD / 2, ((float)y + 0.5f) / M * FIELD - FIELD / 2);
            unsigned char v = std::fabs(r - RING) < 60 ? 230 : 30;
            memset(&map[((size_t)y * M + xx) * 3], v, 3);
        }
    if (!img_write_png_rgb8((dir + "/map.png").c_str(), map.data(), M, M)) {
        fprintf(stderr, "cannot write %s/map.png\n", dir.c_str());
        exit(1);
    }
}

// ---------------------------------------------------------------- the loads

// As the race start leaves them before a track loads: nothing of the last
// track cached, so its textures and models are read again.
void empty_caches(const char* track)
{
    tex_generation++;
    model_generation++;
    tex_purge_unused();
    model_purge_unused();
    tex_memory_used = 0;
    snprintf(track_current_name, sizeof track_current_name, "%s", track);
}

void load_rounds(benchmark::State& state, const char* track)
{
    if (!gl_window) {
        state.SkipWithError("no OpenGL display: the load needs a context for its textures");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        empty_caches(track);
        state.ResumeTiming();
        if (!track_load()) {
            state.SkipWithError("track_load failed");
            break;
        }
        track_free();
    }
}

// ---------------------------------------------------------------- the bare reads

enum Kind { KIND_PNG, KIND_PNM, KIND_GZ, KIND_RAW };
struct BareFile {
    std::string path;
    Kind kind;
};
std::vector<BareFile> rabbithill_files, big_files;

Kind kind_of(const std::string& path)
{
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) return KIND_GZ;
    unsigned char head[8] = {};
    FILE* f = fopen(path.c_str(), "rb");
    size_t got = f ? fread(head, 1, sizeof head, f) : 0;
    if (f) fclose(f);
    if (got == 8 && png_sig_cmp(head, 0, 8) == 0) return KIND_PNG;
    if (got >= 2 && head[0] == 'P' && (head[1] == '5' || head[1] == '6')) return KIND_PNM;
    return KIND_RAW;
}

// Loads track twice and keeps the regular files the second load opened, each
// once: the first load also fills caches that live for the run (the shapes).
bool find_files(const char* track, std::vector<BareFile>* files)
{
    for (int pass = 0; pass < 2; pass++) {
        empty_caches(track);
        opened.clear();
        recording = pass == 1;
        int ok = track_load();
        recording = false;
        if (!ok) return false;
        track_free();
    }
    for (const std::string& p : opened) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        bool seen = false;
        for (const BareFile& b : *files) seen |= b.path == p;
        if (!seen) files->push_back({p, kind_of(p)});
    }
    return true;
}

bool bare_pnm(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    char magic[3] = {};
    int w = 0, h = 0, top = 0;
    if (fscanf(f, "%2s %d %d %d", magic, &w, &h, &top) != 4 || w <= 0 || h <= 0 || fgetc(f) == EOF) {
        fclose(f);
        return false;
    }
    return bench_read_rest(f, (size_t)w * h * (magic[1] == '6' ? 3 : 1));
}

bool bare_raw(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    struct stat st;
    return bench_read_rest(f, fstat(fileno(f), &st) == 0 ? (size_t)st.st_size : 0);
}

bool bare_gz(const char* path)
{
    gzFile g = gzopen(path, "rb");
    if (!g) return false;
    std::vector<unsigned char> out;
    unsigned char piece[65536];
    int got;
    while ((got = gzread(g, piece, sizeof piece)) > 0) out.insert(out.end(), piece, piece + got);
    gzclose(g);
    benchmark::DoNotOptimize(out.data());
    return got == 0;
}

void bare_rounds(benchmark::State& state, const std::vector<BareFile>& files)
{
    if (files.empty()) {
        state.SkipWithError("the track did not load: no files to read");
        return;
    }
    for (auto _ : state)
        for (const BareFile& b : files) {
            const char* p = b.path.c_str();
            bool ok = b.kind == KIND_PNG ? bench_read_png(p) : b.kind == KIND_PNM ? bare_pnm(p)
                                                     : b.kind == KIND_GZ    ? bare_gz(p)
                                                                            : bare_raw(p);
            if (!ok) {
                state.SkipWithError(("cannot read " + b.path).c_str());
                return;
            }
        }
}

void BM_RabbithillLoad(benchmark::State& state) { load_rounds(state, "rabbithill"); }
void BM_RabbithillBare(benchmark::State& state) { bare_rounds(state, rabbithill_files); }
void BM_BigTrackLoad(benchmark::State& state) { load_rounds(state, BIG); }
void BM_BigTrackBare(benchmark::State& state) { bare_rounds(state, big_files); }

// A big load takes a third of a second: two seconds give each a few rounds.
BENCHMARK(BM_RabbithillBare)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RabbithillLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BigTrackBare)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BigTrackLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void list_files(const char* track, const std::vector<BareFile>& files)
{
    static const char* const kinds[] = {"png", "pnm", "gz", "raw"};
    size_t bytes = 0;
    for (const BareFile& b : files) {
        struct stat st;
        if (stat(b.path.c_str(), &st) == 0) bytes += (size_t)st.st_size;
    }
    printf("%s: %zu files, %.1f MB\n", track, files.size(), (double)bytes / 1048576.0);
    if (getenv("SKBENCH_LIST_FILES"))
        for (const BareFile& b : files) printf("  %-3s %s\n", kinds[b.kind], b.path.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    game_dir = bench_game_dir();
    struct stat st;
    if (stat((game_dir + "/rabbithill/terrain.hf").c_str(), &st) != 0) {
        fprintf(stderr, "no game data in %s (set SK_HOME to the game folder)\n", game_dir.c_str());
        return 1;
    }
    char tmpl[] = "/tmp/skbench-trackload.XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        return 1;
    }
    work_dir = tmpl;
    setenv("HOME", work_dir.c_str(), 1);
    setenv("XDG_DATA_HOME", work_dir.c_str(), 1);
    setenv("SK_HOME", game_dir.c_str(), 1);
    fs_reset();
    make_big_track();

    game_options.ground_texture_dim = 128;
    gl_window = kesp_gl_window_open("Skidmoor track load bench", 64, 64, 24, 0, 16, 0, 0);
    if (gl_window) {
        gl_ext_init();
        if (!find_files("rabbithill", &rabbithill_files)) fprintf(stderr, "rabbithill did not load\n");
        if (!find_files(BIG, &big_files)) fprintf(stderr, "%s did not load\n", BIG);
        list_files("rabbithill", rabbithill_files);
        list_files(BIG, big_files);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The minimum time is part of each benchmark's name.
    reporter.print("rabbithill, load over bare reads:", "BM_RabbithillLoad/min_time:2.000",
                   "BM_RabbithillBare/min_time:2.000", "report");
    reporter.print("k = 10, load over bare reads:", "BM_BigTrackLoad/min_time:2.000", "BM_BigTrackBare/min_time:2.000",
                   "<= 1.5");

    if (gl_window) kesp_gl_window_close(gl_window);
    bench_remove_folder(work_dir);
    return 0;
}
