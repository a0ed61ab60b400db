// A small field for the track-object tests: 33 x 33 vertices 4 feet apart (128
// feet a side), made current while it lives.  The height is 5 everywhere, or
// with a slope 10 + 0.5 per vertex in x, so that an object's y differs from
// its offset.
#pragma once
#include <memory>
#include <vector>

#include "track/terrain/terrain.h"

struct SmallTrack {
    Terrain* saved = terrain_current;
    std::unique_ptr<Terrain> t{new Terrain()};  // too big for the stack
    std::vector<float> h;
    explicit SmallTrack(bool sloped = false)
    {
        const int n = 33;
        h.resize((size_t)n * n);
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) h[(size_t)i + (size_t)n * j] = sloped ? 10.0f + 0.5f * (float)i : 5.0f;
        t->heights = h.data();
        t->n = n;
        t->spacing = 4.0f;
        t->field_size = 128.0f;
        terrain_current = t.get();
    }
    ~SmallTrack()
    {
        t->heights = nullptr;
        terrain_current = saved;
    }
};
