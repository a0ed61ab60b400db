// Billboards and statues: the lists, their files, the statue grid and the
// statue drawing.
#include "track/objects/objects.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "base/files/vfile.h"
#include "base/gl/glcaps.h"
#include "base/gl/render_state.h"
#include "base/image/texture.h"
#include "base/model/model.h"
#include "base/model/shape.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "track/objects/lighting.h"
#include "track/objects/track_save.h"
#include "track/terrain/terrain.h"

// Keeps billboards and statues in growing lists, reads and writes their files, sorts statues into
// a grid by their shape's radius, and draws the statues. Adding an object loads its resources
// through object_loaders, sets it on the ground and returns its index. Adding a statue does not
// enter it in the grid: statue_grid_add or statue_grid_rebuild has to follow. Records hold
// pointers into a shared name pool, so the pool must live as long as the lists. Drawing runs a lit
// pass over the statues and then an additive one for reflections.
DynArray billboards;
DynArray billboard_sort;
DynArray statues;
DynArray statue_grid[STATUE_GRID_CELLS];
int billboard_file_first = 0;
int statue_file_first = 0;
// Textures, models and shapes are loaded through these pointers, so replacing them redirects the
// loading done here.
ObjectLoaders object_loaders = {tex_load, model_get, shape_instance};

namespace {

// The names objects were read with, one copy each, kept until the lists are
// freed: records copied by the editor share them.
std::unordered_set<std::string> name_pool;

// Equal names share one copy. The set does not move its strings when it grows, so the pointer
// holds until the pool is cleared.
const char* pool_name(const char* name)
{
    if (!name) return nullptr;
    return name_pool.insert(name).first->c_str();
}

// Leaves a list that is already set up alone, so objects can be added without objects_create_lists
// having run.
void ensure_list(DynArray* a, int element_size)
{
    if (a->size == 0 || !a->items) {
        if (!dyn_init(a, element_size)) out_of_memory();
    }
}

void append(DynArray* a, const void* element)
{
    if (!dyn_append(a, element)) out_of_memory();
}

// Objects stand on the loaded terrain; without one (tools, fuzzers) on flat
// ground at height 0.
float ground_height(float x, float z)
{
    // terrain_current must point to a Terrain even when none is loaded; null heights are what mark
    // that case.
    const Terrain* t = terrain_current;
    return t->heights ? terrain_height_at(t, x, z) : 0.0f;
}

void ground_orient(float m[9], float x, float z, float angle)
{
    // An angle of 3.25 or more is no heading but a facing distance, so it goes to
    // terrain_orient_matrix even on flat ground. The matrix below is a turn about the vertical by
    // rows: angle 0 gives the identity, and local z points along (sin, 0, cos).
    if (terrain_current->heights || angle >= 3.25f) {
        terrain_orient_matrix(m, x, z, angle);
        return;
    }
    float c = std::cos(angle), s = std::sin(angle);
    const float upright[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    memcpy(m, upright, sizeof upright);
}

// "#rrggbb#name": the colour and where the name begins; 0 when name has no
// colour prefix.
int parse_color_prefix(const char* name, unsigned char rgb[3], const char** rest)
{
    // "#ff8000#a.png" gives 255, 128, 0 and the rest "a.png". The length is tested first so that
    // name[7] exists.
    if (strlen(name) < 8 || name[0] != '#' || name[7] != '#') return 0;
    // strtoul alone would accept a sign, blanks or fewer digits, so each digit is checked
    // beforehand.
    for (int i = 1; i < 7; i++)
        if (!isxdigit((unsigned char)name[i])) return 0;
    char digits[7];
    memcpy(digits, name + 1, 6);
    digits[6] = 0;
    unsigned long v = strtoul(digits, nullptr, 16);
    rgb[0] = (unsigned char)(v >> 16);
    rgb[1] = (unsigned char)(v >> 8);
    rgb[2] = (unsigned char)v;
    *rest = name + 8;
    return 1;
}

// A normal or specular map of a statue: for a "-repeat" texture the repeating
// forms of the map first, otherwise the map named after the texture, then the
// one named after the model.
unsigned find_statue_map(const char* texture, const char* model, const char* kind, int units)
{
    // With shaders on, a map is not loaded unless its texture unit exists: the callers ask for 2
    // units for a normal map and 3 for a specular one.
    if (shader_active && gl_caps.texture_units < units) return 0;
    static const char* const kinds[3] = {".seq", ".png", ".ppm"};
    static const char* const repeats[3] = {"-repeat.png", "-repeat.ppm", "-repeat.seq"};
    char ending[64];
    int repeat = 0;
    for (const char* r : repeats)
        if (str_ends_with(texture, r)) {
            repeat = 1;
            // For "brick-repeat.png" and "_norm" this tries "brick_norm-repeat" with each ending
            // in turn, and the first texture that loads wins.
            for (const char* k : kinds) {
                snprintf(ending, sizeof ending, "%s-repeat%s", kind, k);
                if (unsigned id = tex_load_suffix_variant(texture, ending, r)) return id;
            }
        }
    // A repeating texture skips its plain name and goes on to the model: "house.km" leads to
    // "house_norm.seq", then .png, then .ppm. A name without a dot is passed over.
    const char* names[2] = {repeat ? nullptr : texture, model};
    for (const char* name : names) {
        const char* dot = name ? strrchr(name, '.') : nullptr;
        if (!dot) continue;
        for (const char* k : kinds) {
            snprintf(ending, sizeof ending, "%s%s", kind, k);
            if (unsigned id = tex_load_suffix_variant(name, ending, dot)) return id;
        }
    }
    return 0;
}

// Each statue owns its shape, so the shapes must be freed while the statue list still exists.
void free_statue_shapes()
{
    for (int i = 0; i < statues.count; i++) {
        Statue* s = statue_at(i);
        free(s->shape);
        s->shape = nullptr;
    }
}

}  // namespace

unsigned tex_load_suffix_variant(const char* name, const char* new_ending, const char* old_ending)
{
    // The new name is allocated and belongs to this function; null counts as no texture.
    char* variant = str_replace_suffix(name, old_ending, new_ending);
    if (!variant) return 0;
    unsigned id = object_loaders.texture(variant);
    free(variant);
    return id;
}

// ---------------------------------------------------------------- lists

void objects_free_lists()
{
    for (DynArray& cell : statue_grid) dyn_free(&cell);
    free_statue_shapes();
    dyn_free(&statues);
    dyn_free(&billboards);
    dyn_free(&billboard_sort);
    billboard_file_first = 0;
    statue_file_first = 0;
    // Cleared last, since the records freed above point to these names.
    name_pool.clear();
}

void objects_create_lists()
{
    objects_free_lists();
    ensure_list(&billboard_sort, (int)sizeof(int));
    ensure_list(&billboards, (int)sizeof(Billboard));
    ensure_list(&statues, (int)sizeof(Statue));
    for (DynArray& cell : statue_grid) ensure_list(&cell, (int)sizeof(int));
}

// ---------------------------------------------------------------- billboards

int billboard_add(float x, float y_offset, float z, float height, float aspect, const char* texture_name)
{
    ensure_list(&billboards, (int)sizeof(Billboard));
    ensure_list(&billboard_sort, (int)sizeof(int));
    Billboard b = {};
    b.color[0] = b.color[1] = b.color[2] = b.color[3] = 255;
    if (texture_name) {
        const char* rest;
        // The prefix moves into the colour and just the bare name is kept; billboard_file_save
        // builds the prefix again from the colour. The prefix leaves alpha at 255.
        if (parse_color_prefix(texture_name, b.color, &rest)) texture_name = rest;
        b.texture = object_loaders.texture(texture_name);
    }
    b.texture_name = pool_name(texture_name);
    b.x = x;
    b.z = z;
    b.y_offset = y_offset;
    // y is the height in the world, y_offset the height above the ground. The file stores the
    // offset, so objects follow a changed terrain when loaded again.
    b.y = y_offset + ground_height(x, z);
    b.height = height;
    b.aspect = aspect;
    // The sort list grows by two entries for each billboard.
    append(&billboard_sort, nullptr);
    append(&billboard_sort, nullptr);
    append(&billboards, &b);
    return billboards.count - 1;
}

void billboard_file_read(VFile* f)
{
    float x, y, z, height, aspect;
    char name[1024];
    while (vfile_scanf(f, "[ %f %f %f ] %f %f %1023s ", &x, &y, &z, &height, &aspect, name) == 6)
        billboard_add(x, y, z, height, aspect, name);
}

int billboard_file_save()
{
    StagedFile file = {};
    VFile* f = staged_open_one(&file, "billboards");
    if (!f) return 0;
    int ok = 1;
    // Billboards before billboard_file_first are not written, which keeps those that did not come
    // from the file out of it.
    for (int i = billboard_file_first; i < billboards.count; i++) {
        const Billboard* b = billboard_at(i);
        const char* name = b->texture_name ? b->texture_name : tex_name_of(b->texture);
        // A record without a name would swallow the next one when read back.
        if (!name || !name[0]) continue;
        ok &= vfile_printf(f, "[%f %f %f] %f %f ", b->x, b->y_offset, b->z, b->height, b->aspect) > 0;
        // White needs no prefix, unless the name itself reads as one.
        unsigned char ignored[4];
        const char* rest;
        // A white billboard whose name is "#112233#x" is written as "#ffffff##112233#x". Reading
        // strips one prefix, so the name comes back unchanged.
        if (b->color[0] == 255 && b->color[1] == 255 && b->color[2] == 255 &&
            !parse_color_prefix(name, ignored, &rest))
            ok &= vfile_printf(f, "%s\n", name) > 0;
        else
            ok &= vfile_printf(f, "#%02x%02x%02x#%s\n", b->color[0], b->color[1], b->color[2], name) > 0;
    }
    return staged_finish_one(&file, f, ok);
}

// ---------------------------------------------------------------- statues

int statue_add(float x, float y_offset, float z, float angle, const char* model_name, const char* texture_name,
               const char* shape_name)
{
    ensure_list(&statues, (int)sizeof(Statue));
    Statue s = {};
    // The angle doubles as a code: from 3.25 up it is the base-2 logarithm of the distance beyond
    // which the statue turns to the camera, so 10 means 1024. Below that, 0 marks a fixed heading.
    s.facing_distance = angle >= 3.25f ? std::pow(2.0f, angle) : 0.0f;
    s.model_name = pool_name(model_name);
    s.texture_name = pool_name(texture_name);
    s.shape_name = pool_name(shape_name);
    // The texture and its maps are loaded just for a statue with a model. The shape is
    // independent: a statue can have one without being drawn.
    s.model = model_name ? object_loaders.model(model_name) : nullptr;
    if (s.model && texture_name) {
        s.texture = object_loaders.texture(texture_name);
        s.normal_map = find_statue_map(texture_name, model_name, "_norm", 2);
        s.specular_map = find_statue_map(texture_name, model_name, "_spec", 3);
    }
    if (shape_name) {
        s.shape = object_loaders.shape(shape_name);
        // The statue is still added, but with no shape statue_grid_add passes it over.
        if (!s.shape) console_printf("Warning: missing shape file %.900s", shape_name);
    }
    s.x = x;
    s.z = z;
    s.y_offset = y_offset;
    s.angle = angle;
    // Needs the position, offset and angle set above.
    statue_place(&s);
    s.last_hit = 0;
    append(&statues, &s);
    return statues.count - 1;
}

// Derives height and rotation anew from the stored position, offset and angle. It does not touch
// the grid, so a statue that has moved needs statue_grid_rebuild as well.
void statue_place(Statue* s)
{
    s->y = ground_height(s->x, s->z) + s->y_offset;
    ground_orient(s->rotation, s->x, s->z, s->angle);
}

void statue_file_read(VFile* f)
{
    float x, y, z, angle;
    char model[1024], texture[1024], shape[1024];
    // "null" stands for a missing name, as statue_file_save writes it.
    auto named = [](const char* name) { return strcmp(name, "null") == 0 ? nullptr : name; };
    while (vfile_scanf(f, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &y, &z, &angle, model, texture, shape) == 7)
        statue_add(x, y, z, angle, named(model), named(texture), named(shape));
}

int statue_file_save()
{
    StagedFile file = {};
    VFile* f = staged_open_one(&file, "statues");
    if (!f) return 0;
    int ok = 1;
    for (int i = statue_file_first; i < statues.count; i++) {
        const Statue* s = statue_at(i);
        // The name given when the statue was added comes first, then that of the loaded resource.
        // The angle is written as it is, so a facing distance survives saving.
        const char* model = s->model_name ? s->model_name : s->model ? model_name(s->model) : nullptr;
        const char* texture = s->texture_name ? s->texture_name : tex_name_of(s->texture);
        const char* shape = s->shape_name ? s->shape_name : s->shape ? shape_name(s->shape) : nullptr;
        ok &= vfile_printf(f, "[%f %f %f] %f %s %s %s\n", s->x, s->y_offset, s->z, s->angle, model ? model : "null",
                           texture ? texture : "null", shape ? shape : "null") > 0;
    }
    return staged_finish_one(&file, f, ok);
}

// ---------------------------------------------------------------- grid

int statue_grid_cell(float c, float field_size)
{
    // The grid covers the central three quarters of the field.  Clamped as a
    // float: a huge or NaN coordinate has no int value.
    float v = std::floor((c / field_size - 0.125f) * (4.0f / 3.0f) * (float)STATUE_GRID_SIDE);
    // Written as a negated test so that NaN lands in cell 0 too. On a field of 1000, 125 is where
    // cell 0 begins, 500 lies halfway across the grid and 875 is its far edge. Anything outside
    // falls into an edge cell.
    if (!(v > 0)) return 0;
    if (v >= (float)(STATUE_GRID_SIDE - 1)) return STATUE_GRID_SIDE - 1;
    return (int)v;
}

void statue_grid_add(int index)
{
    const Statue* s = statue_at(index);
    if (!s || !s->shape) return;
    float r = shape_radius(s->shape);
    float field = terrain_current->field_size;
    // The square around the shape's radius decides the cells, so one statue may be listed in
    // several, and a search over more than one cell can meet it repeatedly. A second call for the
    // same index lists it again.
    int x0 = statue_grid_cell(s->x - r, field), x1 = statue_grid_cell(s->x + r, field);
    int z0 = statue_grid_cell(s->z - r, field), z1 = statue_grid_cell(s->z + r, field);
    for (int row = z0; row <= z1; row++)
        for (int col = x0; col <= x1; col++) {
            DynArray* cell = &statue_grid[row * STATUE_GRID_SIDE + col];
            ensure_list(cell, (int)sizeof(int));
            append(cell, &index);
        }
}

void statue_grid_rebuild()
{
    for (DynArray& cell : statue_grid) {
        ensure_list(&cell, (int)sizeof(int));
        // Empties the cell but keeps its storage for refilling.
        cell.count = 0;
    }
    for (int i = 0; i < statues.count; i++) statue_grid_add(i);
}

// ---------------------------------------------------------------- drawing

void statue_draw_one(Statue* s, const float camera[3], int pass)
{
    // Points from the statue to the camera. The caller must pass a statue that has a model.
    float d[3] = {camera[0] - s->x, camera[1] - s->y, camera[2] - s->z};
    float dist2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float detail = (float)setting_model_geometric_detail.value;
    if (detail <= 10) {
        // The reach grows with the square of the setting: 5 gives 500, 10 gives 2000, and above 10
        // there is no limit. The return comes before glPushMatrix, so the matrix stack stays
        // balanced.
        float reach = 20.0f * detail * detail;
        if (dist2 > reach * reach) return;
    }
    glPushMatrix();
    glTranslatef(s->x, s->y, s->z);
    float f = s->facing_distance;
    if (f != 0) {
        float near = f - game_options.lod_bias;
        float scale = game_options.lod_scale;
        // U x Z for U = (0, 1, 0) is (Zz, 0, -Zx): with the camera straight
        // above there is no way to turn, and the last turn stays.
        float horizontal2 = d[0] * d[0] + d[2] * d[2];
        // Compares squares to save a root. With bias 0 and scale 1, a facing distance of 1024
        // turns the statue while the camera is farther off than that; nearer, it keeps its last
        // rotation.
        if (near * near < scale * scale * dist2 && horizontal2 > 1e-6f) {
            float h = std::sqrt(horizontal2);
            // X lies level and square to the view, Z points level at the camera: for d = (0, 0,
            // 5), X is (1, 0, 0) and Z is (0, 0, 1).
            float X[3] = {d[2] / h, 0, -d[0] / h};
            float Z[3] = {-X[2], 0, X[0]};  // X x U
            const float r[9] = {X[0], 0, Z[0], X[1], 1, Z[1], X[2], 0, Z[2]};
            memcpy(s->rotation, r, sizeof r);
        }
    }
    const float* r = s->rotation;
    // The rotation is stored by rows while OpenGL takes columns, hence the transposed order.
    const float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    glColor4f(1, 1, 1, 1);
    float position[3] = {s->x, s->y, s->z};
    if (pass == 0)
        model_draw_simple(s->model, camera, position, s->rotation);
    else
        model_draw_reflective_simple(s->model, camera, position, s->rotation);
    glPopMatrix();
}

namespace {

int drawable(const Statue* s) { return s->model && s->texture; }

}  // namespace

// Leaves blending and lighting off, unit 0 selected when shaders run, and SHADER_FIXED in use.
// Texturing stays enabled and the blend function additive.
void statue_draw_all(const float camera[3])
{
    const int shaders = shader_active && gl_caps.glActiveTextureARB;
    // Specular maps are only found with a third unit; without one it is not touched.
    const int spec_unit = gl_caps.texture_units >= 3;
    static const float white[4] = {1, 1, 1, 1};
    // The texture calls below act on the selected unit, so unit 0 has to be chosen first.
    if (shaders) gl_select_unit(0);
    if (shader_active) shader_use(SHADER_LIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glMaterialfv(GL_FRONT, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    // These remember what is bound, to skip needless changes. Zero for both maps matches
    // SHADER_LIT, so statues without maps keep that shader until a mapped one comes.
    unsigned bound = 0, bound_normal = 0, bound_specular = 0;
    for (int i = 0; i < statues.count; i++) {
        Statue* s = statue_at(i);
        if (!drawable(s)) continue;
        if (s->texture != bound) {
            glBindTexture(GL_TEXTURE_2D, s->texture);
            bound = s->texture;
            render_stats.texture_changes++;
        }
        if (shaders && (s->normal_map != bound_normal || s->specular_map != bound_specular)) {
            gl_bind_unit(1, s->normal_map);
            if (spec_unit) gl_bind_unit(2, s->specular_map);
            // The next statue's colour texture must go to unit 0 again.
            gl_select_unit(0);
            bound_normal = s->normal_map;
            bound_specular = s->specular_map;
            shader_use(bound_specular ? SHADER_NORM_SPEC_LIT : SHADER_NORM_LIT);
        }
        statue_draw_one(s, camera, 0);
    }
    // Clears the map units so that the reflection pass starts with no normal map, matching
    // SHADER_ENV and the zeroed bound_normal.
    if (shaders && (bound_normal || bound_specular)) {
        if (spec_unit) gl_bind_unit(2, 0);
        gl_bind_unit(1, 0);
        gl_select_unit(0);
        bound_normal = bound_specular = 0;
    }
    if (shader_active) shader_use(SHADER_ENV);
    glDisable(GL_LIGHTING);

    // Reflections are added to the colours of the first pass. One environment map on unit 0 serves
    // every statue, so no colour texture is bound here.
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, lighting_env_map);
    for (int i = 0; i < statues.count; i++) {
        Statue* s = statue_at(i);
        if (!drawable(s) || !model_has_reflective(s->model)) continue;
        if (shaders && s->normal_map != bound_normal) {
            gl_bind_unit(1, s->normal_map);
            gl_select_unit(0);
            bound_normal = s->normal_map;
            shader_use(bound_normal ? SHADER_NORM_ENV : SHADER_ENV);
        }
        statue_draw_one(s, camera, 1);
    }
    if (shaders) {
        gl_bind_unit(1, 0);
        gl_select_unit(0);
    }
    glDisable(GL_BLEND);
    if (shader_active) shader_use(SHADER_FIXED);
}
