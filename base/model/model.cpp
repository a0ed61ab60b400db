// Models: the ".km" reader, tangents, the cache with its lower-detail chains,
// skinning, CPU reflections, drawing and the POV-Ray export.
#include "base/model/model.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/gl/glcaps.h"
#include "base/gl/render_state.h"
#include "base/util/console.h"
#include "base/util/util.h"
#include "platform/kesp_log.h"

// Reads models from text into single-block parts, keeps them in a cache by name and draws them.
// model_get loads a file once through model_load, model_read and read_part, and hangs the
// lower-detail files found in the index on it as a chain sorted by distance. Drawing picks one
// level of that chain and walks its parts, the ordinary ones in model_draw and the reflective ones
// in model_draw_reflective. Skinning writes the posed arrays in place, so a part holds one pose at
// a time. gl_caps must be filled in before loading, as display lists are compiled then.
ModelOptions model_options = {nullptr, nullptr, nullptr, nullptr};
int model_generation = 0;

static DynArray model_cache;  // Model*
static int model_cache_ready = 0;

// The options are pointers read at each use, so a changed setting counts from the next call on; a
// null pointer gives the default.
static float lod_bias() { return model_options.lod_bias ? *model_options.lod_bias : 0.0f; }
static float lod_scale() { return model_options.lod_scale ? *model_options.lod_scale : 1.0f; }
static int vertex_arrays_off() { return model_options.novertexarrays && *model_options.novertexarrays; }
static int verbose() { return model_options.verbose && *model_options.verbose > 0; }

// Models load without a window too (the fuzzers, the data tools): GL is only
// touched while some context is current.
static int gl_context_current() { return glGetString(GL_VERSION) != nullptr; }

namespace {

const float TINY_TANGENT = 1.0f / 1048576.0f;  // 2^-20
const int MAX_BONES = 1024;
// The counts of a part say how much text must follow: at least a digit and a
// blank a number, so 16 bytes a vertex, 2 more a weight, 6 a face.  A part
// whose counts call for more than this is broken whatever the file holds (the
// file may be gzipped or an archive member, so its size says little); below
// it, the arrays still grow only with what is actually read.
const long long MAX_PART_TEXT = 1LL << 28;

// A growing buffer of floats or ints for the numbers of one part.
struct Grow {
    void* data = nullptr;
    size_t count = 0, room = 0;
    ~Grow() { free(data); }
    // Returns room for n more items. The pointer holds only until the next call, since the block
    // may move. The total taken must not pass limit: with a limit of 4800 the room grows from 4096
    // to 4800, not to 8192.
    void* take(size_t n, size_t size, size_t limit)
    {
        if (count + n > room) {
            size_t r = room ? room * 2 : 4096;
            while (r < count + n) r *= 2;
            if (r > limit) r = limit;
            data = xrealloc(data, r * size);
            room = r;
        }
        void* p = (char*)data + count * size;
        count += n;
        return p;
    }
};

inline void sub3(const float* a, const float* b, float* r)
{
    r[0] = a[0] - b[0];
    r[1] = a[1] - b[1];
    r[2] = a[2] - b[2];
}
inline float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void cross3(const float* a, const float* b, float* r)
{
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}
// In double: the squares of large float coordinates would overflow.
inline void normalise3(float* v)
{
    double l = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
    // A zero vector, or one with an infinite or undefined part, is left as it is.
    if (l > 0 && std::isfinite(l)) {
        v[0] = (float)(v[0] / l);
        v[1] = (float)(v[1] / l);
        v[2] = (float)(v[2] / l);
    }
}

}  // namespace

// ---------------------------------------------------------------- loading

static void compute_tangents(Model* p)
{
    int vc = p->vertex_count;
    float* t = p->tangents;
    // Tangents are sums over all faces that meet at a vertex, so they have to start from zero.
    memset(t, 0, sizeof(float) * 3 * (size_t)vc);
    for (int f = 0; f < p->face_count; f++) {
        const int* c = p->faces + 3 * f;
        const float *p0 = p->positions + 3 * c[0], *p1 = p->positions + 3 * c[1], *p2 = p->positions + 3 * c[2];
        const float *t0 = p->texcoords + 2 * c[0], *t1 = p->texcoords + 2 * c[1], *t2 = p->texcoords + 2 * c[2];
        float e1[3], e2[3], T[3];
        sub3(p1, p0, e1);
        sub3(p2, p0, e2);
        // The file's v, not the stored 1 - v: so the tangent runs along +u and
        // n x t along +v, as normal maps are drawn, and only a mirrored
        // mapping turns it round.
        float du1 = t1[0] - t0[0], dv1 = t0[1] - t1[1], du2 = t2[0] - t0[0], dv2 = t0[1] - t2[1];
        // Twice the signed area of the face in texture space; near 0 the mapping has collapsed and
        // the division below would blow up.
        float det = du1 * dv2 - du2 * dv1;
        if (std::fabs(det) >= TINY_TANGENT) {
            float B[3], tb[3], n[3];
            for (int k = 0; k < 3; k++) {
                T[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
                B[k] = (e2[k] * du1 - e1[k] * du2) / det;
            }
            // One handedness for every face, mirrored texture or not.
            cross3(T, B, tb);
            cross3(e2, e1, n);
            // With edges e1 = (1,0,0) and e2 = (0,1,0) mapped along +u and +v, T x B is (0,0,1)
            // and n is (0,0,-1), so T stays. Mirroring u gives T = (-1,0,0) and a positive
            // product, and T is turned back to (1,0,0). The negated test also catches an undefined
            // product.
            if (!(dot3(tb, n) < 0))
                for (float& x : T) x = -x;
        } else {
            // No usable mapping: a tiny tangent along the longer edge, so that
            // neighbouring faces with texture coordinates decide.
            float l1 = dot3(e1, e1), l2 = dot3(e2, e2);
            if (l2 >= l1 && l2 > 0) {
                float s = TINY_TANGENT / std::sqrt(l2);
                for (int k = 0; k < 3; k++) T[k] = e2[k] * s;
            } else if (l1 > l2) {
                float s = TINY_TANGENT / std::sqrt(l1);
                for (int k = 0; k < 3; k++) T[k] = e1[k] * s;
            } else {
                // All three corners coincide, so there is no edge to follow; any fixed direction
                // keeps the sum from being zero.
                T[0] = TINY_TANGENT;
                T[1] = T[2] = 0;
            }
        }
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < 3; j++) t[3 * c[k] + j] += T[j];
    }
    // Normalised only after all faces are added. Where the contributions cancel out exactly, the
    // tangent stays zero.
    for (int v = 0; v < vc; v++) normalise3(t + 3 * v);
}

// Tangents travel as the texture coordinates of unit 1, so they need a second unit besides the
// shaders.
static int tangents_as_texcoords() { return gl_caps.shaders && gl_caps.texture_units >= 2; }

// Client state is not recorded in a display list, but the array contents are copied into it, so
// this works both for compiling a list and for drawing directly.
static void draw_arrays(const Model* p)
{
    if (p->face_count <= 0) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, p->positions);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, p->texcoords);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, p->normals);
    int tangents = tangents_as_texcoords() && gl_caps.glClientActiveTextureARB;
    if (tangents) {
        gl_caps.glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, p->tangents);
        // Back to unit 0 at once, because the texture coordinate calls that follow, here and
        // elsewhere, act on the selected unit.
        gl_caps.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDrawElements(GL_TRIANGLES, 3 * p->face_count, GL_UNSIGNED_INT, p->faces);
    if (tangents) {
        gl_caps.glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        gl_caps.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

static void draw_immediate(const Model* p)
{
    int tangents = tangents_as_texcoords() && gl_caps.glMultiTexCoord3fARB;
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3 * p->face_count; i++) {
        int v = p->faces[i];
        if (tangents) {
            const float* t = p->tangents + 3 * v;
            gl_caps.glMultiTexCoord3fARB(GL_TEXTURE1_ARB, t[0], t[1], t[2]);
        }
        // glVertex emits the corner with the attributes current at that moment, so normal and
        // texture coordinates have to be set before it.
        glNormal3fv(p->normals + 3 * v);
        glTexCoord2fv(p->texcoords + 2 * v);
        glVertex3fv(p->positions + 3 * v);
    }
    glEnd();
}

// A part without a list is one that changes between frames, or one loaded with no context or when
// no list could be had.
static void draw_part(const Model* p)
{
    if (p->display_list)
        glCallList(p->display_list);
    else if (vertex_arrays_off())
        draw_immediate(p);
    else
        draw_arrays(p);
}

// One part after its header; null when it ends early or does not hold together.
static Model* read_part(VFile* f, int bones, int versionless, const char* name)
{
    // The defaults stand for a versionless file, whose part header holds only the two counts.
    float shininess = 32, intensity = 1, rgb[3] = {1, 1, 1};
    int vc, fc;
    if (versionless) {
        if (vfile_scanf(f, "%d %d", &vc, &fc) != 2) return nullptr;
    } else if (vfile_scanf(f, "%f %f %f %f %f %d %d", &shininess, &intensity, &rgb[0], &rgb[1], &rgb[2], &vc, &fc) != 7) {
        return nullptr;
    }
    if (vc < 0 || fc < 0) return nullptr;
    // With 32 bones a vertex counts 16 + 64 = 80 bytes, so about 3.3 million vertices are the most
    // accepted. The sum is done in 64 bits, as the counts may be anything up to the int limit.
    if ((long long)vc * (16 + 2LL * bones) + (long long)fc * 6 > MAX_PART_TEXT) return nullptr;

    // A vertex is position, normal and texture coordinates, 3 + 3 + 2 numbers, followed by one
    // weight per bone.
    const int stride = 8 + bones;
    Grow numbers, corners;
    for (int v = 0; v < vc; v++) {
        float* r = (float*)numbers.take((size_t)stride, sizeof(float), (size_t)vc * stride);
        if (vfile_scanf(f, "%f %f %f %f %f %f %f %f", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7]) != 8)
            return nullptr;
        for (int b = 0; b < bones; b++)
            if (vfile_scanf(f, "%f", &r[8 + b]) != 1) return nullptr;
    }
    for (int i = 0; i < fc; i++) {
        int* c = (int*)corners.take(3, sizeof(int), (size_t)fc * 3);
        if (vfile_scanf(f, "%d %d %d", &c[0], &c[1], &c[2]) != 3) return nullptr;
        // Every array walk (tangents, skinning, the GL draws) trusts the indices.
        for (int k = 0; k < 3; k++)
            if (c[k] < 0 || c[k] >= vc) return nullptr;
    }

    // Skinned parts keep positions, normals and tangents twice, the posed copy first and the rest
    // pose behind it.
    size_t half = bones > 0 ? 2 : 1;
    size_t nv = (size_t)vc, len = strlen(name);
    // The whole part is one block, so one free() releases it: struct, floats, face indices, name.
    // The name comes last because it needs no alignment. 100 vertices with 4 bones take 1800 + 200
    // + 400 = 2400 floats.
    size_t head = (sizeof(Model) + 7) & ~(size_t)7;
    size_t floats = 9 * nv * half + 2 * nv + (size_t)bones * nv;
    size_t bytes = head + sizeof(float) * floats + sizeof(int) * 3 * (size_t)fc + len + 1;
    char* block = (char*)xmalloc(bytes);
    Model* p = (Model*)block;
    memset(p, 0, sizeof *p);
    float* a = (float*)(block + head);
    p->positions = a;
    a += 3 * nv * half;
    p->normals = a;
    a += 3 * nv * half;
    p->tangents = a;
    a += 3 * nv * half;
    p->texcoords = a;
    a += 2 * nv;
    p->weights = bones > 0 ? a : nullptr;
    a += (size_t)bones * nv;
    p->faces = (int*)a;
    char* text = (char*)(p->faces + 3 * (size_t)fc);
    memcpy(text, name, len + 1);
    p->name = text;
    p->vertex_count = vc;
    p->face_count = fc;
    p->bone_count = bones;
    p->shininess = shininess;
    // A shininess of exactly -1 marks a reflective part; its intensity goes into the fourth colour
    // value, which is 1 for the others.
    p->reflective = shininess == -1.0f;
    p->color[0] = rgb[0];
    p->color[1] = rgb[1];
    p->color[2] = rgb[2];
    p->color[3] = p->reflective ? intensity : 1.0f;

    const float* r = (const float*)numbers.data;
    for (int v = 0; v < vc; v++, r += stride) {
        memcpy(p->positions + 3 * v, r, sizeof(float) * 3);
        memcpy(p->normals + 3 * v, r + 3, sizeof(float) * 3);
        p->texcoords[2 * v] = r[6];
        // Turned over to match pictures whose rows are stored top-down; compute_tangents undoes
        // this when it takes its differences.
        p->texcoords[2 * v + 1] = 1.0f - r[7];
        if (bones > 0) {
            float* w = p->weights + (size_t)v * bones;
            float sum = 0;
            for (int b = 0; b < bones; b++) sum += r[8 + b];
            // Weights are scaled to a sum of 1: 2, 1, 1 become 0.5, 0.25, 0.25. A vertex whose
            // weights sum to 0 is shared equally among all bones.
            for (int b = 0; b < bones; b++) w[b] = sum != 0 ? r[8 + b] / sum : 1.0f / (float)bones;
        }
    }
    if (fc > 0) memcpy(p->faces, corners.data, sizeof(int) * 3 * (size_t)fc);
    // Needs positions, texture coordinates and faces in place, and must come before the copies
    // below so that the rest pose has its tangents.
    compute_tangents(p);
    if (bones > 0) {
        // Skinning reads the rest pose from the second half and writes the first.
        memcpy(p->positions + 3 * nv, p->positions, sizeof(float) * 3 * nv);
        memcpy(p->normals + 3 * nv, p->normals, sizeof(float) * 3 * nv);
        memcpy(p->tangents + 3 * nv, p->tangents, sizeof(float) * 3 * nv);
    } else if ((!p->reflective || gl_caps.shaders) && gl_context_current()) {
        // Reflective parts drawn without fragment shaders get new texture
        // coordinates every frame, so only the others can be compiled.
        p->display_list = glGenLists(1);
        // When no list could be had, the number stays 0 and draw_part uses the arrays.
        if (p->display_list) {
            glNewList(p->display_list, GL_COMPILE);
            draw_arrays(p);
            glEndList();
        }
    }
    return p;
}

Model* model_read(VFile* f, const char* name)
{
    if (!f || !name) return nullptr;
    int version = 0, bones = 0, versionless = 0;
    int got = vfile_scanf(f, "KM%d", &version);
    // A result of -1 here selects the versionless layout, which has one part and no bones.
    if (got == -1) {
        versionless = 1;
    } else if (got != 1) {
        return nullptr;
    } else if (version == 2) {
        char skeleton[1024];
        // The word after the bone count is read only to step past it; the limit in the format
        // matches the buffer.
        if (vfile_scanf(f, "%d %1023s", &bones, skeleton) != 2) return nullptr;
        if (bones < 0 || bones > MAX_BONES) return nullptr;
    } else if (version != 1) {
        return nullptr;
    }
    Model* first = read_part(f, bones, versionless, name);
    if (!first) return nullptr;
    if (!versionless) {
        Model* last = first;
        // Runs until a part cannot be read, whether the file has ended or the text is malformed,
        // and keeps the parts read before that.
        while (Model* p = read_part(f, bones, 0, name)) {
            last->next = p;
            last = p;
            // The first part's flag comes to speak for the whole model, which is what
            // model_has_reflective returns. The draw calls therefore test each part's shininess
            // and not this flag.
            first->reflective |= p->reflective;
        }
    }
    return first;
}

Model* model_load(const char* name)
{
    if (!name) return nullptr;
    VFile* f = vfile_fopen(name, "rb");
    if (!f) return nullptr;
    Model* m = model_read(f, name);
    vfile_fclose(f);
    return m;
}

// Follows next only, so the lower-detail chain has to be dealt with by the caller. Lists are
// deleted in GL, which needs the context while any exist.
static void free_parts(Model* m)
{
    while (m) {
        Model* next = m->next;
        if (m->display_list) glDeleteLists(m->display_list, 1);
        free(m);
        m = next;
    }
}

void model_free(Model* model)
{
    if (!model) return;
    // Its lower-detail chain first, then its own parts.
    for (Model* l = model->lower_detail; l;) {
        // Saved first, because the link lies in the block about to be freed.
        Model* next = l->lower_detail;
        free_parts(l);
        l = next;
    }
    free_parts(model);
}

// ---------------------------------------------------------------- the cache

static Model* cache_at(int i) { return *(Model**)dyn_at(&model_cache, i); }

int model_cache_count() { return model_cache_ready ? model_cache.count : 0; }

// Files in the index named like the model with "_lod" and a number before the
// extension, each the level used from 2^number feet on.
static void find_lower_detail(Model* model, const char* base)
{
    const char* dot = strrchr(base, '.');
    if (!dot) return;
    // For "truck.km" the first 5 characters must match: "truck_lod8.km" fits, and 2^8 makes it the
    // level from 256 on.
    size_t n = (size_t)(dot - base);
    const char* const* names = fs_index_names();
    if (!names) return;
    for (; *names; names++) {
        const char* c = *names;
        if (strncmp(c, base, n) != 0 || strncmp(c + n, "_lod", 4) != 0) continue;
        char* end;
        double x = strtod(c + n + 4, &end);
        // No number after "_lod", so this is some other file.
        if (end == c + n + 4) continue;
        // "_lodnan" would stop the walk at a level no distance reaches.
        float distance = (float)std::exp2(x);
        if (!std::isfinite(distance)) continue;
        size_t len = strlen(c);
        // The ".gz" ending is left off the name, so both twins give the same string for the
        // comparison below. The two extra bytes allocated are for the "@" and the terminator.
        if (len >= 3 && strcmp(c + len - 3, ".gz") == 0) len -= 3;
        char* lname = (char*)xmalloc(len + 2);
        lname[0] = '@';
        memcpy(lname + 1, c, len);
        lname[len + 1] = 0;
        // A file and its gzipped twin are one level, loaded once.
        int seen = 0;
        for (Model* l = model->lower_detail; l && !seen; l = l->lower_detail) seen = strcmp(l->name, lname) == 0;
        // Loaded directly and not through model_get, so a level is owned by its model alone and
        // does not appear in the cache.
        Model* lod = seen ? nullptr : model_load(lname);
        free(lname);
        if (!lod) continue;
        lod->lod_distance = distance;
        lod->generation = model->generation;
        // Inserts in ascending order of distance, which lod_level relies on to stop at the first
        // level that is too far.
        Model** link = &model->lower_detail;
        while (*link && (*link)->lod_distance < distance) link = &(*link)->lower_detail;
        lod->lower_detail = *link;
        *link = lod;
    }
}

// A name that differs only in case returns the model already loaded, with a warning. A file that
// cannot be read leaves no entry, so the next call tries it again.
Model* model_get(const char* name)
{
    if (!name) return nullptr;
    if (!model_cache_ready) {
        dyn_init(&model_cache, sizeof(Model*));
        model_cache_ready = 1;
    }
    for (int i = 0; i < model_cache.count; i++) {
        Model* m = cache_at(i);
        if (strcmp(m->name, name) != 0) {
            if (strcasecmp(m->name, name) != 0) continue;
            console_printf("Warning: case mismatch on '%.900s'", name);
        }
        m->generation = model_generation;
        return m;
    }
    Model* m = model_load(name);
    if (!m) return nullptr;
    m->lower_detail = nullptr;
    m->lod_distance = 0;
    m->generation = model_generation;
    if (!dyn_append(&model_cache, &m)) {
        model_free(m);
        return nullptr;
    }
    // Only names with a leading "@" are looked up in the index for lower-detail files, and the
    // index names are compared without that mark.
    if (name[0] == '@') find_lower_detail(m, name + 1);
    return m;
}

void model_purge_unused()
{
    if (!model_cache_ready) return;
    // Backwards, so that closing the gap does not skip an entry. Generation 0 is never dropped,
    // and lower-detail levels go with the model that owns them.
    for (int i = model_cache.count - 1; i >= 0; i--) {
        Model* m = cache_at(i);
        if (m->generation == 0 || m->generation == model_generation) continue;
        if (verbose()) kesp_log("deleting model %.900s\n", m->name);
        model_free(m);
        char* items = (char*)model_cache.items;
        memmove(items + (size_t)i * sizeof(Model*), items + (size_t)(i + 1) * sizeof(Model*),
                (size_t)(model_cache.count - i - 1) * sizeof(Model*));
        model_cache.count--;
    }
}

const char* model_name(const Model* model) { return model ? model->name : nullptr; }

int model_has_reflective(const Model* model) { return model ? model->reflective : 0; }

// ---------------------------------------------------------------- posing

void model_skin(Model* part, const float* pivots, const float* offsets, const float* matrices, int bone_count)
{
    // Only the part's own bones are read, and only when the caller gave exactly that many.
    if (!part || bone_count < 1 || bone_count != part->bone_count || !pivots || !offsets || !matrices ||
        !part->weights)
        return;
    // The rest pose is read afresh on each call, so poses do not build up on one another.
    int vc = part->vertex_count;
    const float* rest_p = part->positions + 3 * (size_t)vc;
    const float* rest_n = part->normals + 3 * (size_t)vc;
    const float* rest_t = part->tangents + 3 * (size_t)vc;
    for (int v = 0; v < vc; v++) {
        float pos[3] = {0, 0, 0}, nrm[3] = {0, 0, 0}, tan[3] = {0, 0, 0};
        const float* w = part->weights + (size_t)v * bone_count;
        const float *rp = rest_p + 3 * v, *rn = rest_n + 3 * v, *rt = rest_t + 3 * v;
        for (int b = 0; b < bone_count; b++) {
            // Skips bones without influence, and also an undefined weight.
            if (!(w[b] > 0)) continue;
            const float* m = matrices + 9 * b;  // column by column
            float q[3];
            sub3(rp, pivots + 3 * b, q);
            for (int k = 0; k < 3; k++) {
                // Rotates about the bone's pivot, then adds the offset. Pivot (1,0,0), offset
                // (1,0,0) and a quarter turn about z take (2,0,0) to (1,1,0); at weight 0.5, with
                // another bone leaving it in place, it ends at (1.5,0.5,0).
                pos[k] += w[b] * (m[k] * q[0] + m[3 + k] * q[1] + m[6 + k] * q[2] + offsets[3 * b + k]);
                // Directions take the rotation only. Blending several of them shortens the result,
                // hence the normalising below.
                nrm[k] += w[b] * (m[k] * rn[0] + m[3 + k] * rn[1] + m[6 + k] * rn[2]);
                tan[k] += w[b] * (m[k] * rt[0] + m[3 + k] * rt[1] + m[6 + k] * rt[2]);
            }
        }
        normalise3(nrm);
        normalise3(tan);
        memcpy(part->positions + 3 * v, pos, sizeof pos);
        memcpy(part->normals + 3 * v, nrm, sizeof nrm);
        memcpy(part->tangents + 3 * v, tan, sizeof tan);
    }
}

// Replaces the part's texture coordinates with a lookup into a round environment picture, by
// reflecting the line from the eye to each vertex. The rotation is read row by row here, unlike
// the bone matrices.
void model_env_coords(Model* part, const float* camera, const float* position, const float* rotation)
{
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static const float origin[3] = {0, 0, 0};
    if (!part) return;
    const float* R = rotation ? rotation : identity;
    const float* cam = camera ? camera : camera_position;
    const float* pos = position ? position : origin;
    float d[3], e[3];
    sub3(pos, cam, d);
    // The eye is brought into model space once, which is cheaper than turning every vertex and
    // normal into world space; only the reflected direction is turned back below.
    for (int i = 0; i < 3; i++) e[i] = R[i] * d[0] + R[3 + i] * d[1] + R[6 + i] * d[2];  // R transposed
    const float inv_2pi = 0.15915494309189535f;
    for (int v = 0; v < part->vertex_count; v++) {
        const float* P = part->positions + 3 * v;
        const float* n = part->normals + 3 * v;
        float view[3] = {e[0] + P[0], e[1] + P[1], e[2] + P[2]};
        // Mirrors the view line at the surface, v - 2(v.n)n, which holds for normals of unit
        // length.
        float s = 2 * dot3(view, n);
        float r[3] = {view[0] - s * n[0], view[1] - s * n[1], view[2] - s * n[2]};
        float w[3];
        for (int i = 0; i < 3; i++) w[i] = R[3 * i] * r[0] + R[3 * i + 1] * r[1] + R[3 * i + 2] * r[2];
        float len = std::sqrt(dot3(w, w));
        if (len > 0) {
            w[0] /= len;
            w[1] /= len;
            w[2] /= len;
        } else {
            w[0] = w[2] = 0;
            w[1] = 1;  // the eye on the surface: the centre of the map
        }
        // Rounding can leave the value just outside -1..1, where acos gives no number.
        float y = w[1] < -1 ? -1 : (w[1] > 1 ? 1 : w[1]);
        // The angle from straight up becomes the distance from the centre: up gives 0, level 0.25,
        // straight down 0.5 at the rim. The direction (1,0,0) thus lands at (0.75, 0.5).
        float theta = std::acos(y) * inv_2pi;
        // Straight up or down the around-direction is undefined; any will do
        // at the centre and on the rim, as long as it is a number.
        float a = 1, b = 0, h = std::sqrt(w[0] * w[0] + w[2] * w[2]);
        if (h > 0) {
            a = w[0] / h;
            b = w[2] / h;
        }
        part->texcoords[2 * v] = theta * a + 0.5f;
        part->texcoords[2 * v + 1] = theta * b + 0.5f;
    }
}

// ---------------------------------------------------------------- drawing

static Model* lod_level(Model* m, const float* camera, const float* position)
{
    // Without a place to measure from, the full-detail model is used.
    if (!position || !camera) return m;
    float d[3];
    sub3(position, camera, d);
    float s = lod_scale(), bias = lod_bias();
    float d2 = dot3(d, d) * s * s;
    while (m->lower_detail) {
        float l = m->lower_detail->lod_distance - bias;
        // Squares are compared to save a root, so a level brought to 0 or below by the bias needs
        // its own test. Distance 256 with bias 56 gives 200; at a distance of 150 and a scale of
        // 2, 300 passes it.
        if (!(l <= 0 || l * l <= d2)) break;
        m = m->lower_detail;
    }
    return m;
}

static void count_part(const Model* p)
{
    render_stats.model_polygons += p->face_count;
    render_stats.model_vertices += p->vertex_count;
}

void model_draw(Model* model, const float* camera, const float* position, const float* rotation,
                const float* bone_pivots, const float* bone_offsets, const float* bone_matrices, int bone_count)
{
    if (!model) return;
    for (Model* p = lod_level(model, camera_position, position); p; p = p->next) {
        if (p->shininess == -1.0f) break;  // reflective parts come last and draw in their own pass
        glMaterialfv(GL_FRONT, GL_SPECULAR, p->color);
        // Fixed-function lighting takes 0..128 and ignores anything else.
        glMaterialf(GL_FRONT, GL_SHININESS, std::min(std::max(p->shininess, 0.125f), 128.0f));
        // Poses the part just before drawing it, so one model can be drawn several times in
        // different poses. With a bone count of 0 the arrays keep the pose last written.
        if (bone_count >= 1) model_skin(p, bone_pivots, bone_offsets, bone_matrices, bone_count);
        count_part(p);
        draw_part(p);
    }
}

void model_draw_simple(Model* model, const float* camera, const float* position, const float* rotation)
{
    model_draw(model, camera, position, rotation, nullptr, nullptr, nullptr, 0);
}

// Second pass over the same parts: ordinary ones are skipped, not taken as the end of the list.
// Textures and blending are left to the caller.
void model_draw_reflective(Model* model, const float* camera, const float* position, const float* rotation,
                           const float* bone_pivots, const float* bone_offsets, const float* bone_matrices,
                           int bone_count)
{
    if (!model) return;
    const float* cam = camera ? camera : camera_position;
    for (Model* p = lod_level(model, cam, position); p; p = p->next) {
        if (p->shininess != -1.0f) continue;
        if (!gl_caps.shaders) model_env_coords(p, cam, position, rotation);
        float i = p->color[3];
        // The intensity scales the colour: intensity 0.5 with (1, 0.8, 0.6) gives (0.5, 0.4, 0.3),
        // with alpha kept at 1.
        glColor4f(i * p->color[0], i * p->color[1], i * p->color[2], 1.0f);
        if (bone_count >= 1) model_skin(p, bone_pivots, bone_offsets, bone_matrices, bone_count);
        count_part(p);
        draw_part(p);
    }
}

void model_draw_reflective_simple(Model* model, const float* camera, const float* position, const float* rotation)
{
    model_draw_reflective(model, camera, position, rotation, nullptr, nullptr, nullptr, 0);
}

// Draws the one part given, in its current pose, and does not follow next. An edge shared by two
// faces is drawn twice.
void model_draw_wireframe(const Model* part)
{
    if (!part) return;
    for (int f = 0; f < part->face_count; f++) {
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k < 3; k++) glVertex3fv(part->positions + 3 * part->faces[3 * f + k]);
        glEnd();
    }
}

// ---------------------------------------------------------------- export

// POV-Ray cannot read "nan" or "inf" (a model file may overflow a float):
// such a number is written as 0.
static float pov_finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// Writes the count first and a comma after each vector but the last.
static void pov_vectors(VFile* f, const char* title, const float* v, int count)
{
    vfile_printf(f, "\t%s {\n", title);
    vfile_printf(f, "\t\t%d\n", count);
    for (int i = 0; i < count; i++)
        vfile_printf(f, "\t\t<%f,%f,%f>%s\n", pov_finite(v[3 * i]), pov_finite(v[3 * i + 1]), pov_finite(v[3 * i + 2]),
                     i + 1 < count ? "," : "");
    vfile_printf(f, "\t}\n");
}

// Exports a single part in its current pose as a mesh2 block; for a whole model the caller has to
// walk the parts. The texture coordinates go out as stored, with v already turned over.
void model_export_pov(const Model* part, VFile* f)
{
    if (!part || !f) return;
    int vc = part->vertex_count, fc = part->face_count;
    vfile_printf(f, "mesh2 {\n");
    pov_vectors(f, "vertex_vectors", part->positions, vc);
    pov_vectors(f, "normal_vectors", part->normals, vc);
    vfile_printf(f, "\tuv_vectors {\n");
    vfile_printf(f, "\t\t%d\n", vc);
    for (int i = 0; i < vc; i++)
        vfile_printf(f, "\t\t<%f,%f>%s\n", pov_finite(part->texcoords[2 * i]), pov_finite(part->texcoords[2 * i + 1]),
                     i + 1 < vc ? "," : "");
    vfile_printf(f, "\t}\n");
    vfile_printf(f, "\tface_indices {\n");
    vfile_printf(f, "\t\t%d\n", fc);
    for (int i = 0; i < fc; i++)
        vfile_printf(f, "\t\t<%d,%d,%d>%s\n", part->faces[3 * i], part->faces[3 * i + 1], part->faces[3 * i + 2],
                     i + 1 < fc ? "," : "");
    vfile_printf(f, "\t}\n");
    vfile_printf(f, "}\n");
}

// ---------------------------------------------------------------- variants

char* model_variant_name(const char* model_name, const char* texture_name, const char* extension)
{
    // Puts the texture's first hyphenated word into the model name: "@truck.km" with
    // "skins/truck-red-2.png" and ".km" gives "@truck-red.km". The caller frees the result.
    if (!model_name || !texture_name || !extension) return nullptr;
    const char* dot = strrchr(model_name, '.');
    // A dot in a folder name is not an extension.
    if (!dot || strchr(dot, '/')) return nullptr;
    const char* slash = strrchr(texture_name, '/');
    const char* leaf = slash ? slash + 1 : texture_name;
    const char* h1 = strchr(leaf, '-');
    if (!h1) return nullptr;
    const char* h2 = strchr(h1 + 1, '-');
    // Both hyphens are required, so "truck-red.png" names no variant.
    if (!h2) return nullptr;
    size_t a = (size_t)(dot - model_name), b = (size_t)(h2 - h1), c = strlen(extension);
    char* out = (char*)xmalloc(a + b + c + 1);
    memcpy(out, model_name, a);
    memcpy(out + a, h1, b);
    memcpy(out + a + b, extension, c + 1);
    return out;
}

// The plain model is used only when the texture name calls for no variant. A variant that is
// called for but cannot be loaded gives null, not the plain model.
Model* model_load_variant(const char* model_name, const char* texture_name, int warn)
{
    char* variant = model_variant_name(model_name, texture_name, ".km");
    if (!variant) {
        Model* m = model_get(model_name);
        if (!m && warn) console_printf("Warning: Can't load %.900s", model_name ? model_name : "");
        return m;
    }
    Model* m = model_get(variant);
    if (!m) {
        const char* slash = strrchr(texture_name, '/');
        if (slash) {
            // The variant may sit beside its texture instead.
            const char* vslash = strrchr(variant, '/');
            // Strips the variant's folder or its "@", so that the texture's folder can go in
            // front: "skins/truck-red-2.png" leads to "skins/truck-red.km".
            const char* leaf = vslash ? vslash + 1 : (variant[0] == '@' ? variant + 1 : variant);
            size_t folder = (size_t)(slash + 1 - texture_name), n = strlen(leaf);
            char* beside = (char*)xmalloc(folder + n + 1);
            memcpy(beside, texture_name, folder);
            memcpy(beside + folder, leaf, n + 1);
            m = model_get(beside);
            if (!m && warn) console_printf("Warning: Can't load %.450s or %.450s", variant, beside);
            free(beside);
        } else if (warn) {
            console_printf("Warning: Can't load %.900s", variant);
        }
    }
    free(variant);
    return m;
}
