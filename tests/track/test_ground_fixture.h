// A flat track of solid-coloured tiles for the ground drawing tests: the
// tiles (and a white decal picture) are one colour each, made as OpenGL
// textures when the loader asks for them, so that what lands on screen or in a
// composed texture can be told apart by colour.
#pragma once
#include <GL/gl.h>
#include "tests/base/gl_solid_texture.h"

#include <map>
#include <string>
#include <vector>

#include "tests/test_env.h"
#include "tests/track/test_track_fixture.h"

namespace ground_fixture {

struct Colour {
    const char* name;
    unsigned char rgba[4];
};
inline const Colour COLOURS[] = {{"red", {255, 0, 0, 255}},
                                 {"green", {0, 255, 0, 255}},
                                 {"blue", {0, 0, 255, 255}},
                                 {"yellow", {255, 255, 0, 255}},
                                 {"white", {255, 255, 255, 255}}};

// The textures made so far, by name; the test deletes them at its end.
inline std::map<std::string, unsigned> made_textures;

inline unsigned solid_texture(const char* name)
{
    if (name[0] == '@') name++;  // a "texturelist" name is an "@" name
    auto it = made_textures.find(name);
    if (it != made_textures.end()) return it->second;
    for (const Colour& c : COLOURS) {
        if (std::string(c.name) + ".png" != name) continue;
        return made_textures[name] = gl_solid_texture(c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3], 8);
    }
    return 0;
}

inline void delete_textures()
{
    for (auto& m : made_textures) glDeleteTextures(1, &m.second);
    made_textures.clear();
}

// The tile of map square (x, z), one of the four colours, in no short period.
inline int tile_of(int x, int z) { return (x * 5 + z * 3 + (x / 3) * (z / 5)) & 3; }

// Writes a flat track of 2^k tiles a side, L feet apart, lit by one shading
// value, with the given "decals" text (none when empty) into folder.
inline void write_track(const std::string& folder, int shading, const std::string& decals, int k, float spacing)
{
    using namespace track_fixture;
    int n = (2 << k) + 1, tiles = 1 << k;
    write_file(folder + "/terrain.hf", hf_header(k, spacing, 0, 10) + ":" + std::string((size_t)n * n * 2, '\0'));
    write_file(folder + "/shadingx2.ppm", p6(n, n, [&](int, int, int) { return (unsigned char)shading; }));
    write_file(folder + "/texturelist", "red.png\ngreen.png\nblue.png\nyellow.png\n");
    std::string map((size_t)tiles * tiles, '\0');
    for (int z = 0; z < tiles; z++)
        for (int x = 0; x < tiles; x++) map[(size_t)z * tiles + x] = (char)tile_of(x, z);
    write_file(folder + "/tilemap", map);
    if (!decals.empty()) write_file(folder + "/decals", decals);
}

}  // namespace ground_fixture
