// The game's GLSL programs and the switch between them and the fixed-function
// pipeline.  Built once at start-up by the front end; the renderers select a
// program with shader_use before drawing.
#pragma once

enum {
    SHADER_FIXED = 0,
    SHADER_LIT = 1,
    SHADER_ENV = 2,
    SHADER_NORM_LIT = 3,
    SHADER_NORM_ENV = 4,
    SHADER_NORM_SPEC_LIT = 5,
    SHADER_SLOTS = 6
};

struct ShaderSet {
    unsigned program[SHADER_SLOTS];  // slot 0 stays 0: the fixed-function pipeline
    unsigned vertex[SHADER_SLOTS];
    unsigned fragment[SHADER_SLOTS];
    int current;
    int switches;  // program changes, for the render statistics
    int envmat_location[SHADER_SLOTS];  // programs 2 and 4; -1 until looked up
};
extern ShaderSet shader_set;
// 1 while the programs are built and usable: what "shader programs in use" means
// to the texture and model code.
extern int shader_active;

// The sources of slots 1..5 (slot 0 unused).  Tests swap one to make a build fail.
extern const char* shader_vertex_source[SHADER_SLOTS];
extern const char* shader_fragment_source[SHADER_SLOTS];
extern const char* const shader_name[SHADER_SLOTS];

// Builds all five programs: 1 on success.  On any failure every slot is 0 and
// the shader flags of gl_caps are cleared, so the game stays on the
// fixed-function pipeline and binds no normal maps.
int shader_init();
// Makes program 0..5 current unless it already is; counts the changes.
void shader_use(int index);
// Uploads the 3x3 row-order matrix "envmat" to programs 2 and 4, then selects 0.
void shader_set_envmat(const float* m);
// Compiles and links one program into its slots; on failure frees every slot.
int shader_build(int program_slot, int vertex_slot, int fragment_slot, const char* vertex_source,
                 const char* fragment_source, const char* name);
