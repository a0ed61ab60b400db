// The "lighting" reader: one keyword a line, its value after it.
#include "track/objects/lighting.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

#include "base/files/vfile.h"
#include "base/image/texture.h"
#include "base/util/console.h"

// Turns keyword lines into the global light, sky, fog and lens flare values. Each line is split
// into key and value, and apply stores the value by its key. Flare elements gather in one working
// flare until a position line closes it and appends it to lens_flares, so elements have to come
// before their position. After the last line the sun vector is normalised; loading by path also
// resets first, then fills in default textures and sets the OpenGL fog.
Lighting lighting = {{1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};
unsigned sky_textures[SKY_SIDES];
unsigned lighting_env_map = 0;
float fog_color[4] = {1, 1, 1, 1};
float fog_density = 0;
DynArray lens_flares;
unsigned (*lighting_texture_loader)(const char* name) = tex_load;

void lighting_free() { dyn_free(&lens_flares); }

// A texture id of 0 means not set; lighting_file_load relies on that to see which sides need a
// default.
void lighting_reset()
{
    dyn_free(&lens_flares);
    dyn_init(&lens_flares, sizeof(LensFlare));
    lighting = Lighting{{1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};
    for (unsigned& t : sky_textures) t = 0;
    lighting_env_map = 0;
    for (int i = 0; i < 4; i++) fog_color[i] = 1;
    fog_density = 0;
}

namespace {

// Zeroes the element count and the work fields, then makes the neutral values that are not zero:
// white elements of size 1.
void flare_start(LensFlare* fl)
{
    memset(fl, 0, sizeof *fl);
    fl->directional = 1;
    for (int i = 0; i < FLARE_ELEMENTS_MAX; i++) {
        for (int c = 0; c < 3; c++) fl->element_color[i][c] = 1;
        fl->element_size[i] = 1;
    }
}

// Scans value with pattern over the values given; whatever was read before a
// bad number or a missing bracket has been stored.
template <typename... T> int scan_value(const char* value, const char* pattern, T... out)
{
    VFile* f = vfile_open_memory(value, (int)strlen(value));
    if (!f) return -1;
    int n = vfile_scanf(f, pattern, out...);
    vfile_fclose(f);
    return n;
}

void scan_vector(const char* value, float v[3])
{
    float t[3] = {v[0], v[1], v[2]};
    scan_value(value, " [ %f %f %f ] ", &t[0], &t[1], &t[2]);
    for (int i = 0; i < 3; i++) v[i] = t[i];
}

// Returns 0 when the keyword is unknown.
int apply(const char* key, const char* value, LensFlare* flare)
{
    // The table is built once and holds addresses inside the global lighting, which stay right
    // because lighting_reset assigns to it in place.
    static const struct {
        const char* key;
        float* v;
    } vectors[] = {{"sun_vector", lighting.sun_vector},
                   {"sun_color", lighting.sun_color},
                   {"ambient", lighting.ambient},
                   {"global_ambient", lighting.global_ambient}};
    for (const auto& k : vectors)
        if (strcmp(key, k.key) == 0) {
            scan_vector(value, k.v);
            return 1;
        }
    static const char* const skies[SKY_SIDES] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
    for (int i = 0; i < SKY_SIDES; i++)
        if (strcmp(key, skies[i]) == 0) {
            sky_textures[i] = lighting_texture_loader(value);
            return 1;
        }
    if (strcmp(key, "sky_env") == 0) {
        lighting_env_map = lighting_texture_loader(value);
        return 1;
    }
    // An element is taken whole or not at all. A malformed one, or one beyond FLARE_ELEMENTS_MAX,
    // is dropped but still reported as known, since returning 0 would end the reading of the file.
    if (strcmp(key, "flare_element") == 0) {
        float p[2], c[3], size;
        char name[1024];
        if (flare->element_count < FLARE_ELEMENTS_MAX &&
            scan_value(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &p[0], &p[1], &c[0], &c[1], &c[2], &size, name) ==
                7) {
            int e = flare->element_count++;
            memcpy(flare->element_place[e], p, sizeof p);
            memcpy(flare->element_color[e], c, sizeof c);
            flare->element_size[e] = size;
            flare->element_texture[e] = lighting_texture_loader(name);
        }
        return 1;
    }
    if (strcmp(key, "flare_point") == 0 || strcmp(key, "flare_vector") == 0) {
        scan_vector(value, flare->position);
        flare->directional = strcmp(key, "flare_vector") == 0;
        // The append closes this flare; restarting the working copy keeps its elements out of the
        // next one. Elements after the last position line belong to no flare and are lost.
        if (!dyn_append(&lens_flares, flare)) out_of_memory();
        flare_start(flare);
        return 1;
    }
    if (strcmp(key, "fog") == 0) {
        float c[3], d;
        // Colour and density change together or not at all. Three floats are copied, so the fourth
        // of fog_color keeps its value.
        if (scan_value(value, " [ %f %f %f ] %f ", &c[0], &c[1], &c[2], &d) == 4) {
            memcpy(fog_color, c, sizeof c);
            fog_density = d;
        }
        return 1;
    }
    return 0;
}

inline int is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void lighting_file_read(VFile* f)
{
    // Lets the reader run without a lighting_reset before it; a list already set up keeps its
    // flares.
    if (lens_flares.size == 0) dyn_init(&lens_flares, sizeof(LensFlare));
    LensFlare flare;
    flare_start(&flare);
    char line[1024];
    while (vfile_gets(f, line, sizeof line)) {
        // The value runs to the end of the line; files written on other
        // systems end their lines with CR LF.
        size_t n = strlen(line);
        if (n > 0 && line[n - 1] == '\n') line[--n] = 0;
        while (n > 0 && line[n - 1] == '\r') line[--n] = 0;
        char* key = line;
        while (is_space_or_tab(*key)) key++;
        if (!*key) continue;
        char* value = key;
        while (*value && !is_space_or_tab(*value)) value++;
        // A key without a value leaves value at the terminator, an empty string.
        if (*value) *value++ = 0;
        while (is_space_or_tab(*value)) value++;
        if (!apply(key, value, &flare)) {
            console_printf("Error reading lighting: Unknown identifier '%.950s'\n", key);
            break;
        }
    }
    // A zero or broken sun would shade every vertex with NaN: keep the default.
    // In double: the squares of tiny or huge floats stay exact enough there.
    float* s = lighting.sun_vector;
    // (1, 2, 2) has length 3 and becomes about (0.333, 0.667, 0.667). This runs after an unknown
    // keyword too, and also turns the preset (1, 1, 1) into a unit vector.
    double len = std::sqrt((double)s[0] * s[0] + (double)s[1] * s[1] + (double)s[2] * s[2]);
    if (len > 0 && std::isfinite(len)) {
        for (int i = 0; i < 3; i++) s[i] = (float)(s[i] / len);
    } else {
        float d = (float)(1.0 / std::sqrt(3.0));
        s[0] = s[1] = s[2] = d;
    }
}

void lighting_file_load(const char* path)
{
    lighting_reset();
    VFile* f = vfile_fopen(path, "rb");
    if (!f) return;
    lighting_file_read(f);
    vfile_fclose(f);
    static const char* const defaults[SKY_SIDES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                                    "@sky-u.ppm"};
    // Just the sides still at 0 are filled, so a file may name some of them. The calls below need
    // a current OpenGL context.
    for (int i = 0; i < SKY_SIDES; i++)
        if (!sky_textures[i]) sky_textures[i] = lighting_texture_loader(defaults[i]);
    if (!lighting_env_map) lighting_env_map = lighting_texture_loader("@sky-env.ppm");
    glFogi(GL_FOG_MODE, GL_EXP2);
    glFogf(GL_FOG_DENSITY, fog_density);
    glFogfv(GL_FOG_COLOR, fog_color);
}
