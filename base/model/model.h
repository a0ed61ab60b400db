// Models: ".km" meshes of textured parts with lower-detail siblings and
// optional skinning, cached by name with a generation stamp.  Bikes, riders
// and statues draw through it; the editor exports its parts.
#pragma once

struct VFile;

// One part of a model; a model is its first part.  A part is one allocation
// holding these fields, its arrays and its name.
struct Model {
    const char* name;  // the name the model was requested under (every part)
    Model* next;       // next part, null for the last
    int generation;    // cache stamp (first part)
    int reflective;    // on the first part: the OR over every part
    unsigned display_list;  // 0 when none
    int vertex_count, face_count, bone_count;
    float color[4];    // red, green, blue, then alpha 1 or the reflection intensity
    float shininess;   // -1 for a reflective part
    // 3 floats a vertex; with bones each array is twice as long, the second
    // half holding the rest pose that skinning reads.
    float* positions;
    float* normals;
    float* tangents;
    float* texcoords;  // u, 1 - v
    float* weights;    // bone_count floats a vertex, null without bones
    int* faces;        // 3 vertex indices a face, each below vertex_count
    float lod_distance;  // first part of a lower-detail model: used from here on
    Model* lower_detail; // next lower-detail model, null for none
};

// What drawing takes from the front end's options, pointed at them once at
// start-up (null: bias 0, scale 1, vertex arrays on, quiet).
struct ModelOptions {
    const float* lod_bias;
    const float* lod_scale;
    const int* novertexarrays;
    const int* verbose;
};
extern ModelOptions model_options;

// Raised by the race start when the track changes; models not requested since
// are freed by the next purge.  Models requested while it is 0 live for the run.
extern int model_generation;

Model* model_get(const char* name);
Model* model_load(const char* name);
// model_load on a file already open (fuzzers and tests read from memory): the
// parts carry name.  Display lists are made only while a GL context is current.
Model* model_read(VFile* f, const char* name);
// Frees a model outside the cache: its lower-detail chain, parts and display lists.
void model_free(Model* model);
void model_purge_unused();
// How many models the cache holds (lower-detail levels not counted).
int model_cache_count();
const char* model_name(const Model* model);
int model_has_reflective(const Model* model);

// Bone pivots and offsets are 3 floats a bone, matrices 9 floats a bone column
// by column.  position is where the model stands (for the level of detail);
// rotation is its 3x3 rotation, row by row (for CPU reflections).
void model_draw(Model* model, const float* camera, const float* position, const float* rotation,
                const float* bone_pivots, const float* bone_offsets, const float* bone_matrices, int bone_count);
void model_draw_simple(Model* model, const float* camera, const float* position, const float* rotation);
void model_draw_reflective(Model* model, const float* camera, const float* position, const float* rotation,
                           const float* bone_pivots, const float* bone_offsets, const float* bone_matrices,
                           int bone_count);
void model_draw_reflective_simple(Model* model, const float* camera, const float* position, const float* rotation);
void model_draw_wireframe(const Model* part);
// The two per-part steps drawing runs on the CPU, on their own for tests:
// posing a part from its rest arrays (nothing unless bone_count equals the
// part's), and the environment coordinates of a reflective part written over
// its texture coordinates.
void model_skin(Model* part, const float* bone_pivots, const float* bone_offsets, const float* bone_matrices,
                int bone_count);
void model_env_coords(Model* part, const float* camera, const float* position, const float* rotation);
void model_export_pov(const Model* part, VFile* f);

// The model name for a texture's colour word ("@a.km" with "@x/a-red-1.png" and
// ".km" gives "@a-red.km"); null when there is none.  The caller frees it.
char* model_variant_name(const char* model_name, const char* texture_name, const char* extension);
Model* model_load_variant(const char* model_name, const char* texture_name, int warn);
