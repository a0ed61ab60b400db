// The GLSL programs (GLSL 1.10 over the fixed-function state) and the program
// switch with its cache of the current program.
#include "base/gl/shader.h"

#include <cstdlib>

#include "base/gl/glcaps.h"
#include "platform/kesp_log.h"

// Builds five GLSL programs from source strings pasted together out of macros and switches between
// them and the fixed-function pipeline. shader_init resets the shared state, compiles and links
// slots 1 to 5 through shader_build, then points the extra samplers at their texture units. If
// anything fails, every slot goes back to 0 and the shader flags in gl_caps are cleared, so
// drawing falls back to slot 0. shader_use keeps the current slot in shader_set and skips
// redundant driver calls; the uniform setters go through it because a uniform is written to the
// current program. gl_ext_init must have run first, since each driver call goes through the
// pointers in gl_caps.
ShaderSet shader_set = {{0}, {0}, {0}, 0, 0, {-1, -1, -1, -1, -1, -1}};
int shader_active = 0;

// Indexed by slot, so the order must follow the SHADER_ enum; shader_init passes these to
// shader_build, which uses them only to label log messages.
const char* const shader_name[SHADER_SLOTS] = {"fixed", "lit", "env", "norm_lit", "norm_env", "norm_spec_lit"};

// Per-pixel lighting from light 0 with the material, textured and fogged.
#define LIT_VARYINGS \
    "varying vec3 normal;\n" \
    "varying vec3 lightdir;\n" \
    "varying vec3 eyepos;\n" \
    "varying vec4 diffuse;\n" \
    "varying vec4 ambient;\n"

// The light position is normalised as a direction, without subtracting the vertex, so light 0 is
// treated as infinitely far away. The alpha of ambient becomes the fragment's alpha in
// FOG_AND_OUT. It is the sum of two products, so material, light and model alphas of 1.0 give 2.0,
// which the min brings back to 1.0.
#define LIT_VERTEX_BODY \
    "    normal = normalize(gl_NormalMatrix * gl_Normal);\n" \
    "    lightdir = normalize(vec3(gl_LightSource[0].position));\n" \
    "    vec4 p = gl_ModelViewMatrix * gl_Vertex;\n" \
    "    eyepos = p.xyz / p.w;\n" \
    "    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n" \
    "    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient\n" \
    "            + gl_LightModel.ambient * gl_FrontMaterial.ambient;\n" \
    "    ambient.a = min(ambient.a, 1.0);\n" \
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"

// The tangent of the normal-mapped programs travels in texture coordinate set 1.
#define TANGENT_VERTEX "    tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);\n"

// Normal from the map in the frame of the interpolated normal and tangent.
#define NORMAL_FROM_MAP \
    "    vec3 n0 = normalize(normal);\n" \
    "    vec3 t = normalize(tangent - n0 * dot(n0, tangent));\n" \
    "    vec3 b = cross(n0, t);\n" \
    "    vec3 n = normalize(mat3(t, b, n0) * (texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0));\n"

// Needs a unit normal n in scope and leaves r, tc and c for the pieces pasted after it. r compares
// the view ray mirrored at the surface with the light direction. On a side turned away from the
// light both d and r become 0, so no highlight shows there.
#define LIT_SHADE \
    "    float d = dot(n, lightdir);\n" \
    "    float r = max(dot(reflect(normalize(eyepos), n), lightdir), 0.0);\n" \
    "    if (d < 0.0) { d = 0.0; r = 0.0; }\n" \
    "    vec4 tc = texture2D(tex, gl_TexCoord[0].st);\n" \
    "    vec3 c = (ambient.rgb + diffuse.rgb * d) * tc.rgb;\n"

// The factor 1.4427 is 1/ln 2, which turns exp2 into exp(-density * z): density 0.01 at z = 100
// gives f = 0.37, so 37% of the surface colour remains. gl_FragCoord.w holds 1/w of the clip
// position, so the division multiplies the depth by w. It must come last, so that highlights fade
// into the fog too.
#define FOG_AND_OUT \
    "    float z = gl_FragCoord.z / gl_FragCoord.w;\n" \
    "    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);\n" \
    "    c = mix(gl_Fog.color.rgb, c, f);\n" \
    "    gl_FragColor = vec4(c, ambient.a * tc.a);\n"

// Added after the texture has been multiplied in, so the highlight keeps the specular colour and
// is not tinted by the texture. It belongs between LIT_SHADE, which declares c and r, and
// FOG_AND_OUT.
#define MATERIAL_SPECULAR \
    "    c += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb\n" \
    "       * pow(r, gl_FrontMaterial.shininess);\n"

// ftransform gives exactly the position the fixed-function pipeline computes, so geometry drawn
// once with a program and once without lands on the same depth values.
static const char lit_vs[] = "#version 110\n" LIT_VARYINGS
                             "void main() {\n" LIT_VERTEX_BODY "    gl_Position = ftransform();\n}\n";

// The interpolated normal is shorter than 1 between vertices that point different ways, so it is
// normalised again for each fragment.
static const char lit_fs[] = "#version 110\n" LIT_VARYINGS "uniform sampler2D tex;\n"
                             "void main() {\n"
                             "    vec3 n = normalize(normal);\n" LIT_SHADE MATERIAL_SPECULAR FOG_AND_OUT "}\n";

// Serves slot 3 and slot 5: both fragment shaders take the same varyings and differ only in where
// the specular term comes from.
static const char norm_lit_vs[] = "#version 110\n" LIT_VARYINGS "varying vec3 tangent;\n"
                                  "void main() {\n" LIT_VERTEX_BODY TANGENT_VERTEX
                                  "    gl_Position = ftransform();\n}\n";

// Interpolation leaves the tangent neither unit length nor at right angles to the normal, so
// NORMAL_FROM_MAP removes its part along n0 before building the frame. A texel of (0.5, 0.5, 1.0)
// decodes to (0, 0, 1) and gives back n0 unchanged.
static const char norm_lit_fs[] = "#version 110\n" LIT_VARYINGS "varying vec3 tangent;\n"
                                  "uniform sampler2D tex;\n"
                                  "uniform sampler2D nmap;\n"
                                  "void main() {\n" NORMAL_FROM_MAP LIT_SHADE MATERIAL_SPECULAR FOG_AND_OUT "}\n";

// The specular map: rgb the colour, alpha the exponent (1.0 = the material's).
static const char norm_spec_lit_fs[] =
    "#version 110\n" LIT_VARYINGS "varying vec3 tangent;\n"
    "uniform sampler2D tex;\n"
    "uniform sampler2D nmap;\n"
    "uniform sampler2D smap;\n"
    "void main() {\n" NORMAL_FROM_MAP LIT_SHADE
    "    vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "    float e = s.a * 128.0 + 0.125;\n"
    "    if (e >= 127.875) e = gl_FrontMaterial.shininess;\n"
    "    c += s.rgb * gl_LightSource[0].specular.rgb * pow(r, e);\n" FOG_AND_OUT "}\n";

// Environment reflection through a polar map: straight up at the centre,
// straight down on the rim; envmat keeps the reflection fixed to the world.
#define ENV_LOOKUP \
    "    vec3 v = normalize(envmat * reflect(eyepos, n));\n" \
    "    vec2 st = normalize(v.xz) * (acos(v.y) * 0.15915494309189535) + 0.5;\n" \
    "    gl_FragColor = texture2D(tex, st) * colour;\n"

// No texture coordinates are passed on, because the fragment shader derives them from the
// reflected view ray. The colour comes from gl_Color and not from the material and light, so this
// program does no lighting of its own.
static const char env_vs[] = "#version 110\n"
                             "varying vec3 normal;\n"
                             "varying vec3 eyepos;\n"
                             "varying vec4 colour;\n"
                             "void main() {\n"
                             "    normal = normalize(gl_NormalMatrix * gl_Normal);\n"
                             "    vec4 p = gl_ModelViewMatrix * gl_Vertex;\n"
                             "    eyepos = p.xyz / p.w;\n"
                             "    colour = gl_Color;\n"
                             "    gl_Position = ftransform();\n}\n";

// ENV_LOOKUP scales the angle from straight up by 1/(2 pi). A level reflection has v.y = 0 and an
// angle of pi/2, so it samples at radius 0.25, halfway between the centre and the rim at 0.5.
static const char env_fs[] = "#version 110\n"
                             "varying vec3 normal;\n"
                             "varying vec3 eyepos;\n"
                             "varying vec4 colour;\n"
                             "uniform sampler2D tex;\n"
                             "uniform mat3 envmat;\n"
                             "void main() {\n"
                             "    vec3 n = normalize(normal);\n" ENV_LOOKUP "}\n";

// Unlike env_vs it passes on coordinate set 0, which the normal map is sampled with; the
// environment picture still gets its coordinates from the reflection.
static const char norm_env_vs[] = "#version 110\n"
                                  "varying vec3 normal;\n"
                                  "varying vec3 tangent;\n"
                                  "varying vec3 eyepos;\n"
                                  "varying vec4 colour;\n"
                                  "void main() {\n"
                                  "    normal = normalize(gl_NormalMatrix * gl_Normal);\n" TANGENT_VERTEX
                                  "    eyepos = (gl_ModelViewMatrix * gl_Vertex).xyz;\n"
                                  "    colour = gl_Color;\n"
                                  "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
                                  "    gl_Position = ftransform();\n}\n";

// Two textures are in use here: nmap bends the normal, then tex is read as the polar environment
// map with the reflection at that bent normal.
static const char norm_env_fs[] = "#version 110\n"
                                  "varying vec3 normal;\n"
                                  "varying vec3 tangent;\n"
                                  "varying vec3 eyepos;\n"
                                  "varying vec4 colour;\n"
                                  "uniform sampler2D tex;\n"
                                  "uniform sampler2D nmap;\n"
                                  "uniform mat3 envmat;\n"
                                  "void main() {\n" NORMAL_FROM_MAP ENV_LOOKUP "}\n";

// Slot 0 is null because shader_init starts building at 1. Slot 5 reuses the vertex source of slot
// 3 but compiles it into a shader object of its own.
const char* shader_vertex_source[SHADER_SLOTS] = {nullptr, lit_vs, env_vs, norm_lit_vs, norm_env_vs, norm_lit_vs};
const char* shader_fragment_source[SHADER_SLOTS] = {nullptr, lit_fs, env_fs, norm_lit_fs, norm_env_fs,
                                                    norm_spec_lit_fs};

// Logs the info log of an object when it holds anything.
static void log_status(GLhandleARB obj, const char* what, const char* name)
{
    GLint length = 0;
    gl_caps.glGetObjectParameterivARB(obj, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length counts the terminating zero, so 1 means an empty log.
    if (length <= 1) return;
    char* text = (char*)malloc((size_t)length + 1);
    if (!text) return;
    GLsizei got = 0;
    gl_caps.glGetInfoLogARB(obj, length, &got, text);
    // got stays 0 if the driver writes nothing, which yields an empty string. The index is at most
    // length, and the buffer has length + 1 bytes.
    text[got < length ? got : length] = 0;
    if (text[0]) kesp_log("%s for %s:\n%s\n", what, name, text);
    free(text);
}

static void shader_free_all()
{
    // Detach before deleting: GL only marks a shader object for deletion while it is still
    // attached to a program.
    for (int i = 0; i < SHADER_SLOTS; i++) {
        if (shader_set.program[i]) {
            if (shader_set.vertex[i]) gl_caps.glDetachObjectARB(shader_set.program[i], shader_set.vertex[i]);
            if (shader_set.fragment[i]) gl_caps.glDetachObjectARB(shader_set.program[i], shader_set.fragment[i]);
        }
    }
    for (int i = 0; i < SHADER_SLOTS; i++) {
        if (shader_set.program[i]) gl_caps.glDeleteObjectARB(shader_set.program[i]);
        if (shader_set.vertex[i]) gl_caps.glDeleteObjectARB(shader_set.vertex[i]);
        if (shader_set.fragment[i]) gl_caps.glDeleteObjectARB(shader_set.fragment[i]);
        shader_set.program[i] = shader_set.vertex[i] = shader_set.fragment[i] = 0;
        // A uniform location belongs to one linked program, so it must be forgotten along with it.
        shader_set.envmat_location[i] = -1;
    }
}

static int compile_one(GLhandleARB obj, const char* source, const char* what, const char* name)
{
    const GLcharARB* text = source;
    gl_caps.glShaderSourceARB(obj, 1, &text, nullptr);
    gl_caps.glCompileShaderARB(obj);
    // Logged before the status is looked at, so warnings from a successful compile show up as
    // well.
    log_status(obj, what, name);
    GLint ok = 0;
    gl_caps.glGetObjectParameterivARB(obj, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    return ok;
}

int shader_build(int program_slot, int vertex_slot, int fragment_slot, const char* vertex_source,
                 const char* fragment_source, const char* name)
{
    // Slot 0 is refused as a program slot because it stands for the fixed-function pipeline.
    // Rejected arguments return before any slot is touched, unlike a failed build, which empties
    // all of them.
    if (program_slot <= 0 || program_slot >= SHADER_SLOTS || vertex_slot < 0 || vertex_slot >= SHADER_SLOTS ||
        fragment_slot < 0 || fragment_slot >= SHADER_SLOTS || !vertex_source || !fragment_source)
        return 0;
    GLhandleARB vs = gl_caps.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    // Each handle is stored as soon as it exists, so shader_free_all can find it whichever later
    // step fails.
    shader_set.vertex[vertex_slot] = vs;
    GLhandleARB fs = gl_caps.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    shader_set.fragment[fragment_slot] = fs;
    int ok = vs && fs && compile_one(vs, vertex_source, "vertex shader status", name) &&
             compile_one(fs, fragment_source, "fragment shader status", name);
    if (ok) {
        GLhandleARB prog = gl_caps.glCreateProgramObjectARB();
        shader_set.program[program_slot] = prog;
        if (prog) {
            gl_caps.glAttachObjectARB(prog, vs);
            gl_caps.glAttachObjectARB(prog, fs);
            gl_caps.glLinkProgramARB(prog);
            log_status(prog, "link status", name);
            GLint linked = 0;
            gl_caps.glGetObjectParameterivARB(prog, GL_OBJECT_LINK_STATUS_ARB, &linked);
            ok = linked;
        } else {
            ok = 0;
        }
    }
    // This also drops the programs built earlier: either the whole set is usable or none of it.
    if (!ok) shader_free_all();
    return ok;
}

// Everything the build and the switch call; a driver that lists the shader
// extensions must hand these out.
static int shader_entry_points()
{
    return gl_caps.glCreateShaderObjectARB && gl_caps.glShaderSourceARB && gl_caps.glCompileShaderARB &&
           gl_caps.glCreateProgramObjectARB && gl_caps.glAttachObjectARB && gl_caps.glLinkProgramARB &&
           gl_caps.glUseProgramObjectARB && gl_caps.glGetObjectParameterivARB && gl_caps.glGetInfoLogARB &&
           gl_caps.glDetachObjectARB && gl_caps.glDeleteObjectARB && gl_caps.glGetUniformLocationARB &&
           gl_caps.glUniform1iARB && gl_caps.glUniformMatrix3fvARB;
}

static void set_sampler(int slot, const char* name, int unit)
{
    shader_use(slot);
    GLint loc = gl_caps.glGetUniformLocationARB(shader_set.program[slot], name);
    if (loc != -1) gl_caps.glUniform1iARB(loc, unit);
}

int shader_init()
{
    shader_active = 0;
    shader_set.current = 0;  // a new context runs the fixed-function pipeline
    for (int i = 0; i < SHADER_SLOTS; i++) {
        // The handles are forgotten and not deleted, since they may belong to a context that is
        // gone.
        shader_set.program[i] = shader_set.vertex[i] = shader_set.fragment[i] = 0;
        shader_set.envmat_location[i] = -1;
    }
    if (!gl_caps.shaders || !gl_caps.shader_objects) return 0;
    // Listed extensions are not enough: one null entry point here skips the build loop and takes
    // the same fallback as a failed compile.
    int ok = shader_entry_points();
    for (int i = 1; ok && i < SHADER_SLOTS; i++)
        ok = shader_build(i, i, i, shader_vertex_source[i], shader_fragment_source[i], shader_name[i]);
    if (!ok) {
        // Nothing may bind normal maps or send tangents while no program runs.
        kesp_log("Shader programs unavailable: using the fixed-function pipeline\n");
        gl_caps.shaders = 0;
        gl_caps.shader_objects = 0;
        return 0;
    }
    // Must be set before the samplers, because shader_use reaches the driver only while this is 1,
    // and glUniform1iARB writes to the current program.
    shader_active = 1;
    // The range covers slots 3, 4 and 5, the ones that sample a normal map. The sampler tex is
    // never set: uniforms start at 0 after linking, which is texture unit 0.
    for (int i = SHADER_NORM_LIT; i <= SHADER_NORM_SPEC_LIT; i++) set_sampler(i, "nmap", 1);
    set_sampler(SHADER_NORM_SPEC_LIT, "smap", 2);
    shader_use(SHADER_FIXED);
    return 1;
}

void shader_use(int index)
{
    // The cache holds only as long as program changes go through here; a direct
    // glUseProgramObjectARB elsewhere would make this test skip a needed switch.
    if (index < 0 || index >= SHADER_SLOTS || index == shader_set.current) return;
    if (gl_caps.glUseProgramObjectARB && shader_active) gl_caps.glUseProgramObjectARB(shader_set.program[index]);
    // Recorded and counted even while no program runs, so current is the slot last asked for.
    shader_set.current = index;
    shader_set.switches++;
}

void shader_set_envmat(const float* m)
{
    if (!shader_active) {
        shader_use(SHADER_FIXED);
        return;
    }
    const int slots[2] = {SHADER_ENV, SHADER_NORM_ENV};
    for (int slot : slots) {
        shader_use(slot);
        // Looked up on first use and kept until the next shader_init or shader_free_all resets it
        // to -1.
        if (shader_set.envmat_location[slot] == -1)
            shader_set.envmat_location[slot] = gl_caps.glGetUniformLocationARB(shader_set.program[slot], "envmat");
        // GL_TRUE asks GL to transpose, since m is stored row by row and GLSL matrices are column
        // by column.
        if (shader_set.envmat_location[slot] != -1)
            gl_caps.glUniformMatrix3fvARB(shader_set.envmat_location[slot], 1, GL_TRUE, m);
    }
    shader_use(SHADER_FIXED);
}
