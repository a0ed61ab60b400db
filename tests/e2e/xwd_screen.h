// The screen of a test's own X server, read from the XWD picture Xvfb keeps
// of its frame buffer with -fbdir.
#pragma once
#include <string>
#include <vector>

#include "tests/test_env.h"

// The pixels of an XWD picture (the frame buffer Xvfb keeps with -fbdir),
// 24 or 32 bits a pixel.
struct XwdScreen {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    bool read(const std::string& path)
    {
        std::string f = read_file(path);
        if (f.size() < 100) return false;
        auto word = [&](int i) {
            const unsigned char* p = (const unsigned char*)f.data() + 4 * i;
            return (unsigned)p[0] << 24 | (unsigned)p[1] << 16 | (unsigned)p[2] << 8 | p[3];
        };
        unsigned header = word(0), width = word(4), height = word(5), order = word(7), bpp = word(11);
        unsigned line = word(12), colours = word(19);
        size_t at = header + (size_t)colours * 12;
        if (bpp != 32 || f.size() < at + (size_t)line * height) return false;
        w = (int)width, h = (int)height;
        rgb.resize((size_t)w * h * 3);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const unsigned char* p = (const unsigned char*)f.data() + at + (size_t)y * line + 4 * x;
                unsigned v = order == 0 ? (unsigned)p[0] | p[1] << 8 | p[2] << 16 : (unsigned)p[3] | p[2] << 8 | p[1] << 16;
                unsigned char* o = &rgb[((size_t)y * w + x) * 3];
                o[0] = (unsigned char)(v >> 16), o[1] = (unsigned char)(v >> 8), o[2] = (unsigned char)v;
            }
        return true;
    }
    // Pixels of the rectangle for which test holds.
    int count(int x0, int y0, int x1, int y1, bool (*test)(const unsigned char*)) const
    {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += test(&rgb[((size_t)y * w + x) * 3]);
        return n;
    }
};
