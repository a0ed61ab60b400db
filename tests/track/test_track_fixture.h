// Small track files for the loader tests: height-field headers, inline
// samples, RGB pictures, and a whole minimal track folder.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/test_env.h"

namespace track_fixture {

struct Grid {
    int w, h;
    std::vector<unsigned> v;  // w*h values, rows top first
    Grid(int w_, int h_, std::function<unsigned(int, int)> f) : w(w_), h(h_), v((size_t)w_ * h_)
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) v[(size_t)y * w + x] = f(x, y);
    }
};

inline std::string hf_header(int k, float L, float lo, float hi)
{
    char b[128];
    snprintf(b, sizeof b, "%d %f %f %f\n", k, L, lo, hi);
    return b;
}

inline std::string inline_samples(const Grid& g, size_t keep = std::string::npos)
{
    std::string s;
    for (unsigned v : g.v) {
        s += (char)(v & 255);
        s += (char)(v >> 8);
    }
    return s.substr(0, keep);
}

// RGB pictures from one function of (x, y, channel).
typedef std::function<unsigned char(int, int, int)> Rgb;

inline std::string p6(int w, int h, const Rgb& f)
{
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++) s += (char)f(x, y, c);
    return s;
}

inline unsigned char shade(int x, int y, int c) { return (unsigned char)((x * 7 + y * 3 + c * 50) & 255); }

// The files a track needs, in folder: k = 6 (N = 129, T = 64), heights 0..100
// inline, 2 feet apart, its shading, three listed tiles and a map of tile 1.
inline void write_small_track(const std::string& folder, int k = 6)
{
    int n = (2 << k) + 1, tiles = 1 << k;
    write_file(folder + "/terrain.hf", hf_header(k, 2.0f, 0, 100) + ":" + inline_samples(Grid(n, n, [](int x, int y) {
                                           return (unsigned)(x * 300 + y * 17);
                                       })));
    write_file(folder + "/shadingx2.ppm", p6(n, n, shade));
    write_file(folder + "/texturelist", "grass.png\ndirt.png\nsand.png\n");
    write_file(folder + "/tilemap", std::string((size_t)tiles * tiles, '\1'));
}

}  // namespace track_fixture
