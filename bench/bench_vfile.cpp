// The file object against the C libraries it stands beside: gzip reading in bulk
// and byte by byte against zlib's gzread, and the game's scanf against glibc's
// sscanf on the same vectors.  The ratios printed at the end are the other
// library's time over ours (1 = as fast, above 1 = faster).
#include "base/files/vfile.h"

#include <benchmark/benchmark.h>

#include "bench/bench_ratio.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

// The benchmarks share these globals: make_files must run once before any of them, because it
// writes the input files, sets their names and fills the in-memory vectors. After that the
// benchmarks only read them. Each round opens and closes its own file, except in the sscanf
// benchmark, which works from memory. Each also compares its byte or vector count with gz_size or
// vector_count, so a reader that stops early is reported as an error.
static std::string work_dir;
static std::string gz_plain_name;  // opened by VFile, which finds the ".gz"
static std::string gz_name;
static std::string vectors_name;
static std::vector<char> vectors_text;  // the same vectors, one zero-ended line each
// Offsets into vectors_text, not pointers, because that vector moves its storage as it grows.
static std::vector<size_t> vector_lines;
static const int vector_count = 1000000;
static const size_t gz_size = 16u << 20;

// The seed starts at 1 and steps by a fixed formula, so every run gets the same bytes and its
// timings can be compared with earlier ones.
static void make_files()
{
    char tmpl[] = "/tmp/skbench.XXXXXX";
    work_dir = mkdtemp(tmpl);
    gz_plain_name = work_dir + "/data";
    gz_name = gz_plain_name + ".gz";
    vectors_name = work_dir + "/vectors";
    // Text like the game's data: numbers and names, compressing about 3:1.
    gzFile g = gzopen(gz_name.c_str(), "wb6");
    unsigned seed = 1;
    size_t written = 0;
    char line[128];
    while (written < gz_size) {
        seed = seed * 1103515245u + 12345u;
        // The first step gives seed 1103527590, so the first line reads "1052 statue_126 [ 590.90
        // 34 6 ]".
        int n = snprintf(line, sizeof line, "%u statue_%u [ %d.%02u %d %u ]\n", seed >> 20, (seed >> 8) & 255,
                         (int)(seed % 2000) - 1000, seed % 100, (int)(seed >> 4) % 77, seed % 9);
        // The last line is cut so that the unpacked data is exactly gz_size bytes, the total the
        // readers are checked against.
        if (written + n > gz_size) n = (int)(gz_size - written);
        gzwrite(g, line, (unsigned)n);
        written += (size_t)n;
    }
    gzclose(g);
    FILE* f = fopen(vectors_name.c_str(), "wb");
    for (int i = 0; i < vector_count; i++) {
        seed = seed * 1103515245u + 12345u;
        int n = snprintf(line, sizeof line, "[ %d.%03u %d.%02u -%u.%u ]\n", (int)(seed % 20000) - 10000,
                         (seed >> 4) % 1000, (int)(seed >> 10) % 300, (seed >> 3) % 100, (seed >> 12) % 50,
                         (seed >> 7) % 10);
        fwrite(line, 1, (size_t)n, f);
        vector_lines.push_back(vectors_text.size());
        // n leaves out snprintf's closing zero, so the file gets bare lines, while the copy in
        // memory needs a zero added. The zero also keeps sscanf within one line.
        vectors_text.insert(vectors_text.end(), line, line + n);
        vectors_text.push_back(0);
    }
    fclose(f);
}


// Opening and closing count in the time, as in BM_Gzread, and both use a 64 KB buffer, so the two
// differ only in the library. The loop ends on zero or a negative result alike; the total tells a
// full read from a broken one.
static void BM_VfileRead(benchmark::State& state)
{
    std::vector<char> buf(65536);
    for (auto _ : state) {
        VFile* f = vfile_fopen(gz_plain_name.c_str(), "rb");
        size_t total = 0;
        int n;
        while ((n = vfile_read(f, buf.data(), (int)buf.size())) > 0) total += (size_t)n;
        vfile_fclose(f);
        if (total != gz_size) state.SkipWithError("short read");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)gz_size);
}

static void BM_VfileGetc(benchmark::State& state)
{
    for (auto _ : state) {
        VFile* f = vfile_fopen(gz_plain_name.c_str(), "rb");
        size_t total = 0;
        unsigned sum = 0;
        int c;
        while ((c = vfile_getc(f)) >= 0) {
            sum += (unsigned)c;
            total++;
        }
        // Using the sum keeps the compiler from dropping the work on the bytes read.
        benchmark::DoNotOptimize(sum);
        vfile_fclose(f);
        if (total != gz_size) state.SkipWithError("short read");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)gz_size);
}

static void BM_Gzread(benchmark::State& state)
{
    std::vector<char> buf(65536);
    for (auto _ : state) {
        gzFile g = gzopen(gz_name.c_str(), "rb");
        size_t total = 0;
        int n;
        while ((n = gzread(g, buf.data(), (unsigned)buf.size())) > 0) total += (size_t)n;
        gzclose(g);
        if (total != gz_size) state.SkipWithError("short read");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)gz_size);
}

// The leading blank in the format skips the newline left by the line before. The first result
// other than 3 ends the loop, so a vector that fails to parse shows up as a low count. The time
// includes opening and reading the file, while BM_SscanfVectors parses text already in memory.
static void BM_VfileScanfVectors(benchmark::State& state)
{
    for (auto _ : state) {
        VFile* f = vfile_fopen(vectors_name.c_str(), "r");
        float x, y, z, sum = 0;
        int n = 0;
        while (vfile_scanf(f, " [ %f %f %f ]", &x, &y, &z) == 3) {
            sum += x + y + z;
            n++;
        }
        benchmark::DoNotOptimize(sum);
        vfile_fclose(f);
        if (n != vector_count) state.SkipWithError("vectors lost");
    }
    state.SetItemsProcessed((int64_t)state.iterations() * vector_count);
}

static void BM_SscanfVectors(benchmark::State& state)
{
    for (auto _ : state) {
        float x, y, z, sum = 0;
        int n = 0;
        for (size_t at : vector_lines)
            if (sscanf(&vectors_text[at], " [ %f %f %f ]", &x, &y, &z) == 3) {
                sum += x + y + z;
                n++;
            }
        benchmark::DoNotOptimize(sum);
        if (n != vector_count) state.SkipWithError("vectors lost");
    }
    state.SetItemsProcessed((int64_t)state.iterations() * vector_count);
}

BENCHMARK(BM_Gzread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VfileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VfileGetc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SscanfVectors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VfileScanfVectors)->Unit(benchmark::kMillisecond);


int main(int argc, char** argv)
{
    make_files();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* theirs, const char* ours) {
        double r = reporter.ratio(theirs, ours);
        // 30 ms for theirs and 20 ms for ours prints 1.50. A negative ratio prints nothing.
        if (r >= 0) printf("%-22s / %-22s = %.2f\n", theirs, ours, r);
    };
    ratio("BM_Gzread", "BM_VfileRead");
    ratio("BM_Gzread", "BM_VfileGetc");
    ratio("BM_SscanfVectors", "BM_VfileScanfVectors");
    bench_remove_folder(work_dir);
    return 0;
}
