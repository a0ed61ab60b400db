// The track as a POV-Ray scene description: "track.pov" in the track folder
// declares the statue meshes, the placed statues, the billboards and the
// ground as a height field over the track's "terrain.png".  It holds
// declarations only; a scene of the user's own includes it, supplies a macro
// per billboard texture and places "statues", "billboards" and "ground".
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/files/vfile.h"
#include "base/image/texture.h"
#include "base/model/model.h"
#include "base/util/console.h"
#include "editor/editor.h"
#include "track/objects/objects.h"
#include "track/objects/track_load.h"
#include "track/terrain/terrain.h"

namespace {

// POV-Ray reads "nan" and "inf" as identifiers and stops: a value that is not
// finite is written as 0.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// Parts POV-Ray can take: a mesh2 without triangles is a parse error.
bool part_has_faces(const Model* part) { return part->vertex_count > 0 && part->face_count > 0; }

int exportable_parts(const Model* model)
{
    int n = 0;
    for (const Model* p = model; p; p = p->next) n += part_has_faces(p);
    return n;
}

// The statue's model when it has anything to draw, else null.
const Model* statue_mesh(const Statue* s) { return s->model && exportable_parts(s->model) > 0 ? s->model : nullptr; }

// One part is its mesh2; more are a union of theirs.
void write_mesh(VFile* f, const Model* model)
{
    int parts = exportable_parts(model);
    if (parts > 1) vfile_printf(f, "union {\n");
    for (const Model* p = model; p; p = p->next)
        if (part_has_faces(p)) model_export_pov(p, f);
    if (parts > 1) vfile_printf(f, "}\n");
}

// The texture name inside a POV-Ray string: a quote or backslash from a track
// file must not end the string and let the rest of the name be read as scene
// commands.
void write_string_text(VFile* f, const char* text)
{
    for (const char* p = text; *p; p++) {
        if (*p == '"' || *p == '\\') vfile_putc(f, '\\');
        vfile_putc(f, (unsigned char)*p);
    }
}

const char* texture_name(unsigned texture) { return texture ? tex_name_of(texture) : nullptr; }

void write_statues(VFile* f)
{
    const int count = statues.count;
    // Set for the later statues whose model name an earlier one declared.
    std::vector<char> declared((size_t)count, 0);
    for (int i = 0; i < count; i++) {
        const Model* mesh = statue_mesh(statue_at(i));
        if (!mesh || declared[(size_t)i]) continue;
        const char* name = model_name(mesh);
        for (int j = i + 1; j < count; j++) {
            const Model* other = statue_mesh(statue_at(j));
            if (other && strcmp(model_name(other), name) == 0) declared[(size_t)j] = 1;
        }
        vfile_printf(f, "#declare ");
        editor_pov_identifier(f, name);
        vfile_printf(f, " = ");
        write_mesh(f, mesh);
    }

    vfile_printf(f, "#declare statues = union {\n");
    for (int i = 0; i < count; i++) {
        const Statue* s = statue_at(i);
        const Model* mesh = statue_mesh(s);
        if (!mesh) continue;
        vfile_printf(f, "\tobject {\n\t\t");
        editor_pov_identifier(f, model_name(mesh));
        vfile_printf(f, "\n");
        if (const char* tex = texture_name(s->texture)) {
            size_t len = strlen(tex);
            const char* type = len >= 5 && strcmp(tex + len - 4, ".ppm") == 0 ? "ppm" : "png";
            vfile_printf(f, "\t\ttexture { uv_mapping pigment { image_map { %s \"", type);
            write_string_text(f, tex[0] == '@' ? tex + 1 : tex);
            vfile_printf(f, "\"} } scale <1,-1,1> }\n");
        }
        // A rotation or position that is not finite (a statue read with an
        // overflowing number, or turned from there) stands unturned at the origin.
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const float* r = s->rotation;
        for (int k = 0; k < 9; k++)
            if (!std::isfinite(r[k])) r = identity;
        vfile_printf(f, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", r[0], r[3], r[6], r[1], r[4], r[7], r[2],
                     r[5], r[8]);
        float x = s->x, y = s->y, z = s->z;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) x = y = z = 0;
        vfile_printf(f, "\t\ttranslate <%f,%f,%f>\n", x, y, z);
        vfile_printf(f, "\t}\n");
    }
    vfile_printf(f, "}\n");
}

void write_billboards(VFile* f)
{
    vfile_printf(f, "#declare billboards = union {\n");
    for (int i = 0; i < billboards.count; i++) {
        const Billboard* b = billboard_at(i);
        const char* name = texture_name(b->texture);
        if (!name) continue;
        vfile_printf(f, "object {\n\t");
        editor_pov_identifier(f, name);
        vfile_printf(f, "()\n\ttranslate <%f,%f,%f>\n", finite_or_zero(b->x), finite_or_zero(b->y),
                     finite_or_zero(b->z));
        vfile_printf(f, "}\n");
    }
    vfile_printf(f, "}\n");
}

void write_ground(VFile* f, const Terrain* t)
{
    float size = finite_or_zero(t->field_size), low = finite_or_zero(t->min_height);
    float range = finite_or_zero(t->max_height - t->min_height);
    vfile_printf(f, "#declare ground = ");
    vfile_printf(f, "height_field {\n\tpng \"terrain.png\"\n");
    vfile_printf(f, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", size, range, size);
    vfile_printf(f, "\ttranslate <0,%f,0>\n}\n", low);
}

}  // namespace

void editor_pov_identifier(VFile* f, const char* name)
{
    if (!f || !name) return;
    if (name[0] == '@') name++;
    // From the last "/" on (the slash itself becomes "_"), up to the last ".".
    const char* start = strrchr(name, '/');
    if (!start) start = name;
    const char* end = strrchr(start, '.');
    if (!end) end = start + strlen(start);
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (start < end && digit(*start)) vfile_putc(f, '_');
    for (const char* p = start; p < end; p++) vfile_putc(f, letter(*p) || digit(*p) ? *p : '_');
}

int editor_pov_export()
{
    std::string path = std::string("@") + track_current_name + "/track.pov";
    VFile* f = vfile_fopen(path.c_str(), "wb");
    if (!f) {
        console_print("Can't open 'track.pov'\n");
        return 0;
    }
    if (statues.count > 0) write_statues(f);
    write_billboards(f);
    const Terrain* t = editor.terrain ? editor.terrain : terrain_current;
    write_ground(f, t);
    vfile_fclose(f);
    return 1;
}
