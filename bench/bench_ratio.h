// What the benchmarks share: a reporter that keeps each benchmark's time per
// iteration so that main can print the ratios we aim at, and the removal of
// the scratch folder a benchmark writes its files into.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ftw.h>
#include <map>
#include <string>
#include <vector>

struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / (double)r.iterations;
        ConsoleReporter::ReportRuns(runs);
    }
    // top's time over bottom's, or -1 when either did not run.
    double ratio(const char* top, const char* bottom)
    {
        if (!seconds.count(top) || !seconds.count(bottom)) return -1;
        return seconds[top] / seconds[bottom];
    }
    // Prints one ratio line with its aim; nothing when either did not run.
    void print(const char* label, const char* top, const char* bottom, const char* aim)
    {
        double r = ratio(top, bottom);
        if (r >= 0) printf("%-34s %-17s / %-20s = %.2f  (aim %s)\n", label, top, bottom, r, aim);
    }
};

inline void bench_remove_folder(const std::string& path)
{
    nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}
