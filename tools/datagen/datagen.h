// The generator of the default data set: every file the game reads on its first
// start, made from code so that no outside data is needed.  Deterministic: the
// same source gives the same bytes.
#pragma once
#include <string>
#include <vector>

struct DataOut {
    std::string root;  // the data folder, without a trailing "/"
};

// Writes bytes to root + "/" + name, making the folders on the way.  1 on success.
int data_write(DataOut* out, const std::string& name, const void* bytes, size_t size);
int data_write_text(DataOut* out, const std::string& name, const std::string& text);
// Writes w x h RGBA pixels, rows top first, as a PNG file.  1 on success.
int data_write_png_rgba(DataOut* out, const std::string& name, int w, int h, const unsigned char* rgba);
// printf into a string, however long the result.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A small random generator for placing things (xorshift); the seed fixes the
// pattern for good.
struct DataRng {
    unsigned state;
    unsigned next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float uniform() { return (float)(next() >> 8) * (1.0f / 16777216.0f); }
    float range(float a, float b) { return a + (b - a) * uniform(); }
};

// The marker archive "zzzz.vak" whose digest the game checks at start-up.
int gen_marker_archive(DataOut* out);
// The bytes of the marker archive (the digest test hashes them).
std::vector<unsigned char> marker_archive_bytes();
// Writes w x h grey samples (16 bits each, rows top first) as a 16-bit grey PNG.  1 on success.
int data_write_png_gray16(DataOut* out, const std::string& name, int w, int h, const unsigned short* samples);
// Writes w x h RGB pixels, rows top first, as a PNG file.  1 on success.
int data_write_png_rgb(DataOut* out, const std::string& name, int w, int h, const unsigned char* rgb);

// The default track folders.
int gen_tracks(DataOut* out);
// The ground of "rabbithill": heights, shading, shadows, tiles, tile map, decals
// and the editor's "edinfo".
int gen_rabbithill_ground(DataOut* out);
// The "decals" text of "rabbithill": markings on the start pad, along the
// racing line and round the corners, jumps, dips and puddle.  Empty when a
// marking would not fit the field.
std::string rabbithill_decals_text();
// The ground tile, roost and decal textures that "rabbithill" names.
int gen_ground_textures(DataOut* out);
// What stands on "rabbithill" and over it: timing gates, lighting, sky, lens
// flares, billboards and statues with the models, textures and shapes they name.
int gen_rabbithill_objects(DataOut* out);
// The "lighting" text of "rabbithill", exactly as gen_rabbithill_objects writes
// it, so that the ground's shading is lit by what the game will read.
std::string rabbithill_lighting_text();
// The flaggers of "rabbithill" with their pictures, and the head-up display's map.
int gen_rabbithill_flaggers(DataOut* out);
// The bikes, wheels and riders with their textures and collision shapes, and the start gate.
int gen_models(DataOut* out);
// Textures of the head-up display and the title picture.
int gen_textures(DataOut* out);
// The font atlases and number-plate digits.
int gen_fonts(DataOut* out);
// The engine sounds "default250f.braap", "default125.braap" and
// "default50.braap" with the sound tables and samples under "sounds/".
int gen_sounds(DataOut* out);
// The points series "rabbithill.series" on the default track.
int gen_series(DataOut* out);
// The racing lines "rabbithill/lines_novice", "lines_amateur" and
// "lines_expert", learned by the game from headless races on the track as
// written above, and the demo "demos/rabbithill.skdemo".  Runs last: it loads
// the track from the output folder.
int gen_lines(DataOut* out);
