/*
 * Checks what the OpenGL probe reports and how shader programs are built and switched, mostly in a
 * live context. A typical test makes a TestEnv, then a TestGlContext, then calls gl_ext_init(),
 * because the probe reads whichever context is current; tests that need programs call
 * shader_init() after it. The results land in the globals gl_caps, shader_set and shader_active,
 * which outlive a single test, so tests set the starting slot they rely on and put back what they
 * change. The small helpers call the probed entry points for real and read the GL state back, and
 * the last test compares a drawn pixel with a computed one.
 */
#include "base/gl/glcaps.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/kesp_window.h"

#include "tests/base/test_glcaps_context.h"
#include "tests/test_env.h"

// The fourth case is the trap for a plain substring search: it hits inside
// "GL_ARB_multitexture_plus", must reject that hit because the word goes on, and must then keep
// looking to find the real word behind it. The sixth case has a false hit at each end of the name,
// and an empty or null list simply holds nothing.
TEST(GlCaps, ExtensionMatchesWholeWordsOnly)
{
    struct {
        const char* list;
        int found;
    } cases[] = {
        {"GL_ARB_multitexture", 1},
        {"GL_A GL_ARB_multitexture GL_B", 1},
        {"GL_ARB_multitexture_plus GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture_plus", 0},
        {"XGL_ARB_multitexture", 0},
        {"GL_ARB_multitexture_plus XGL_ARB_multitexture", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (auto& c : cases) EXPECT_EQ(gl_ext_has(c.list, "GL_ARB_multitexture"), c.found) << (c.list ? c.list : "null");
}

TEST(GlCaps, ShaderUseCountsChangesOnly)
{
    // Slot 0 is forced so that the first shader_use(3) is a real change whatever ran earlier. The
    // switch counter is not reset, so the checks compare it with its value at this point: two
    // calls with 3 add one, and 6 and -1 add nothing and leave slot 3 current.
    shader_set.current = 0;
    int before = shader_set.switches;
    shader_use(3);
    shader_use(3);
    EXPECT_EQ(shader_set.switches, before + 1);
    shader_use(6);
    shader_use(-1);
    EXPECT_EQ(shader_set.current, 3);
    EXPECT_EQ(shader_set.switches, before + 1);
    // Without programs the matrix goes nowhere, but the index still returns to 0.
    int active = shader_active;
    // The old value is kept and put back at the end, since later code in the same process reads
    // this global too.
    shader_active = 0;
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shader_set_envmat(m);
    EXPECT_EQ(shader_set.current, 0);
    shader_active = active;
}

TEST(GlCaps, MesaOffersEveryExtensionAndUnits)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    EXPECT_STRNE(gl_caps.vendor, "NULL");
    EXPECT_STRNE(gl_caps.version, "NULL");
    EXPECT_EQ(gl_caps.multitexture, 1);
    EXPECT_EQ(gl_caps.shaders, 1);
    EXPECT_EQ(gl_caps.shader_objects, 1);
    EXPECT_EQ(gl_caps.framebuffer_objects, 1);
    EXPECT_EQ(gl_caps.auto_mipmap, 1);
    // The expected count comes from the driver itself; at least 2 are needed because the helper
    // below works on unit 1.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    EXPECT_GE(gl_caps.texture_units, 2);
    EXPECT_EQ(gl_caps.texture_units, units);
    EXPECT_TRUE(gl_caps.glActiveTextureARB && gl_caps.glGenerateMipmapEXT && gl_caps.glUseProgramObjectARB &&
                gl_caps.glGetVertexAttribPointervARB);
}

// Each named entry point is there when its feature is, and is the function of
// that name: calling it changes exactly the state that function changes.
static bool multitexture_works()
{
    gl_caps.glActiveTextureARB(GL_TEXTURE1_ARB);
    gl_caps.glClientActiveTextureARB(GL_TEXTURE1_ARB);
    gl_caps.glMultiTexCoord4fARB(GL_TEXTURE1_ARB, 1, 2, 3, 4);
    GLint active = 0, client = 0;
    GLfloat st[4] = {};
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &client);
    // GL answers this query for the active unit, so it has to come before unit 0 is selected
    // again. The coordinates went to unit 1, so reading them here also shows that the active unit
    // really moved.
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, st);
    gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    gl_caps.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    return active == GL_TEXTURE1_ARB && client == GL_TEXTURE1_ARB && st[0] == 1 && st[1] == 2 && st[3] == 4;
}

// Builds a framebuffer around one 4 x 2 colour renderbuffer, which is enough for it to be
// complete, and gathers each answer in a local so that cleanup runs before the verdict.
static bool framebuffer_works()
{
    GLuint fb = 0, rb = 0, tex = 0;
    gl_caps.glGenFramebuffersEXT(1, &fb);
    gl_caps.glGenRenderbuffersEXT(1, &rb);
    gl_caps.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, rb);
    gl_caps.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, 4, 2);
    GLint width = 0;
    gl_caps.glGetRenderbufferParameterivEXT(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &width);
    gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
    gl_caps.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, rb);
    GLenum status = gl_caps.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    // GL counts a generated name as an object only once it has been bound, so this question must
    // follow both bind calls and precede the deletes.
    bool named = gl_caps.glIsFramebufferEXT(fb) && gl_caps.glIsRenderbufferEXT(rb);
    gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl_caps.glDeleteFramebuffersEXT(1, &fb);
    gl_caps.glDeleteRenderbuffersEXT(1, &rb);
    bool gone = !gl_caps.glIsFramebufferEXT(fb) && !gl_caps.glIsRenderbufferEXT(rb);
    // A 4 x 4 texture gets its smaller levels made.
    unsigned char texels[4 * 4 * 4] = {};
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    gl_caps.glGenerateMipmapEXT(GL_TEXTURE_2D);
    GLint level2 = 0;
    // Level widths halve from 4 to 2 to 1, so level 2 is 1 texel wide once the chain exists. Only
    // level 0 was uploaded, so the 1 can come only from the generate call.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, &level2);
    glDeleteTextures(1, &tex);
    return width == 4 && status == GL_FRAMEBUFFER_COMPLETE_EXT && named && gone && level2 == 1;
}

// Creates the two kinds of object and asks GL what each one is. No source is compiled; the types
// must be read before the deletes, as the handles mean nothing afterwards.
static bool shader_objects_work()
{
    GLhandleARB vertex = gl_caps.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    GLhandleARB program = gl_caps.glCreateProgramObjectARB();
    GLint type = 0, subtype = 0, program_type = 0;
    gl_caps.glGetObjectParameterivARB(vertex, GL_OBJECT_TYPE_ARB, &type);
    gl_caps.glGetObjectParameterivARB(vertex, GL_OBJECT_SUBTYPE_ARB, &subtype);
    gl_caps.glGetObjectParameterivARB(program, GL_OBJECT_TYPE_ARB, &program_type);
    gl_caps.glDeleteObjectARB(vertex);
    gl_caps.glDeleteObjectARB(program);
    return vertex && program && type == GL_SHADER_OBJECT_ARB && subtype == GL_VERTEX_SHADER_ARB &&
           program_type == GL_PROGRAM_OBJECT_ARB;
}

static bool vertex_attrib_works()
{
    // Attribute 1 is used because attribute 0 stands for the vertex position in this extension and
    // has no current value to query.
    gl_caps.glVertexAttrib4fARB(1, 1, 2, 3, 4);
    GLfloat current[4] = {};
    gl_caps.glGetVertexAttribfvARB(1, GL_CURRENT_VERTEX_ATTRIB_ARB, current);
    // Each variable starts with the opposite of the value expected, so a query that writes nothing
    // fails the check.
    GLint on = 0, off = 1;
    gl_caps.glEnableVertexAttribArrayARB(2);
    gl_caps.glGetVertexAttribivARB(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB, &on);
    gl_caps.glDisableVertexAttribArrayARB(2);
    gl_caps.glGetVertexAttribivARB(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED_ARB, &off);
    return current[0] == 1 && current[2] == 3 && current[3] == 4 && on == 1 && off == 0;
}

// Takes the label and the address from the same token, so a failure message cannot name a
// different member from the one tested. It expands to a braced pair and therefore fits only where
// such an initializer is allowed.
#define NAMED(name) {#name, (void*)gl_caps.name}

TEST(GlCaps, EntryPointsAreTheNamedFunctions)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    struct Entry {
        const char* name;
        void* address;
    };
    // The table copies flags and addresses out of gl_caps when it is built, so it must come after
    // gl_ext_init().
    struct {
        const char* feature;
        int offered;  // the flag the users of these entry points test
        std::vector<Entry> entries;
        bool (*works)();
    } cases[] = {
        {"multitexture",
         gl_caps.multitexture,
         {NAMED(glActiveTextureARB), NAMED(glClientActiveTextureARB), NAMED(glMultiTexCoord4fARB)},
         multitexture_works},
        {"framebuffer objects",
         gl_caps.framebuffer_objects,
         {NAMED(glGenFramebuffersEXT), NAMED(glGenRenderbuffersEXT), NAMED(glBindRenderbufferEXT),
          NAMED(glRenderbufferStorageEXT), NAMED(glGetRenderbufferParameterivEXT), NAMED(glBindFramebufferEXT),
          NAMED(glFramebufferRenderbufferEXT), NAMED(glCheckFramebufferStatusEXT), NAMED(glIsFramebufferEXT),
          NAMED(glIsRenderbufferEXT), NAMED(glDeleteFramebuffersEXT), NAMED(glDeleteRenderbuffersEXT),
          NAMED(glGenerateMipmapEXT)},
         framebuffer_works},
        // The shader programs are built when both shader flags are on.
        {"shader objects",
         gl_caps.shaders && gl_caps.shader_objects,
         {NAMED(glCreateShaderObjectARB), NAMED(glCreateProgramObjectARB), NAMED(glGetObjectParameterivARB),
          NAMED(glDeleteObjectARB)},
         shader_objects_work},
        {"vertex attributes",
         gl_caps.shader_objects,
         {NAMED(glVertexAttrib4fARB), NAMED(glGetVertexAttribfvARB), NAMED(glEnableVertexAttribArrayARB),
          NAMED(glDisableVertexAttribArrayARB), NAMED(glGetVertexAttribivARB)},
         vertex_attrib_works},
    };
    for (auto& c : cases) {
        // Mesa offers every one of these.
        ASSERT_EQ(c.offered, 1) << c.feature;
        // A missing address is reported by name without stopping the loop, but a single null keeps
        // works() from running, because that would call through a null pointer.
        bool all = true;
        for (auto& e : c.entries) {
            EXPECT_NE(e.address, nullptr) << c.feature << ": " << e.name;
            all = all && e.address;
        }
        if (all) {
            EXPECT_TRUE(c.works()) << c.feature;
        }
        // Reading the error also clears it, so checking after each feature pins an error on the
        // feature that raised it.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << c.feature;
    }
}

// Without a current context the driver lists no extension, yet still hands out
// an address for every name: what counts is the list, so nothing may be kept.
TEST(GlCaps, NoEntryPointKeptForAnExtensionNotListed)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    ASSERT_EQ(gl_caps.multitexture, 1);  // the pointers of this probe must not outlive the next one
    // The window and context are remembered so that the same pair can be made current again at the
    // end.
    SDL_Window* window = (SDL_Window*)kesp_window_handle(gl.window);
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    ASSERT_TRUE(window && context);
    ASSERT_EQ(SDL_GL_MakeCurrent(window, nullptr), 0);
    // Shows that the driver does hand out addresses in this state. Without these two checks, the
    // null pointers expected below could just mean that the lookup had failed.
    ASSERT_NE(kesp_gl_proc_address("glActiveTextureARB"), nullptr);
    ASSERT_NE(kesp_gl_proc_address("glGenFramebuffersEXT"), nullptr);
    gl_ext_init();
    EXPECT_STREQ(gl_caps.extensions, "NULL");
    struct {
        const char* what;
        int value, expect;
    } flags[] = {
        {"multitexture", gl_caps.multitexture, 0},
        {"shaders", gl_caps.shaders, 0},
        {"shader_objects", gl_caps.shader_objects, 0},
        {"framebuffer_objects", gl_caps.framebuffer_objects, 0},
        {"auto_mipmap", gl_caps.auto_mipmap, 0},
        {"texture_units", gl_caps.texture_units, 1},
        {"entry_points", gl_caps.entry_points, 0},
    };
    for (auto& f : flags) EXPECT_EQ(f.value, f.expect) << f.what;
    // Three names from each of the four groups: multitexture, framebuffer objects, shader objects
    // and vertex attributes. The addresses are copied here, after the second probe.
    struct {
        const char* name;
        void* address;
    } entries[] = {
        NAMED(glActiveTextureARB),     NAMED(glMultiTexCoord2fARB),    NAMED(glMultiTexCoord4svARB),
        NAMED(glIsRenderbufferEXT),    NAMED(glGenFramebuffersEXT),    NAMED(glGenerateMipmapEXT),
        NAMED(glDeleteObjectARB),      NAMED(glUseProgramObjectARB),   NAMED(glGetShaderSourceARB),
        NAMED(glVertexAttrib1fARB),    NAMED(glVertexAttrib4fARB),     NAMED(glGetVertexAttribPointervARB),
    };
    for (auto& e : entries) EXPECT_EQ(e.address, nullptr) << e.name;

    // With the context current again everything is back.
    ASSERT_EQ(SDL_GL_MakeCurrent(window, context), 0);
    // Making the context current does not refill gl_caps; the second probe emptied the pointers,
    // so a third one has to fetch them again.
    gl_ext_init();
    EXPECT_EQ(gl_caps.multitexture, 1);
    EXPECT_NE((void*)gl_caps.glActiveTextureARB, nullptr);
}

#undef NAMED

// Reads a uniform back from the program in the given slot. GL gives location -1 for a name that is
// not an active uniform, and then -99 is returned, which matches none of the unit numbers expected
// by the callers.
static GLint uniform_int(int slot, const char* name)
{
    GLint v = -99;
    GLint loc = gl_caps.glGetUniformLocationARB(shader_set.program[slot], name);
    if (loc >= 0) gl_caps.glGetUniformivARB(shader_set.program[slot], loc, &v);
    return v;
}

TEST(GlCaps, ShaderInitBuildsEveryProgram)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    shader_set.current = SHADER_NORM_LIT;  // left from another context: this one runs program 0
    ASSERT_EQ(shader_init(), 1);
    EXPECT_EQ(shader_active, 1);
    EXPECT_EQ(shader_set.program[0], 0u);
    for (int i = 1; i < SHADER_SLOTS; i++) EXPECT_NE(shader_set.program[i], 0u) << shader_name[i];
    EXPECT_EQ(shader_set.current, 0);
    // The sampler values are texture units: the normal map is read from unit 1 and the specular
    // map from unit 2, the same units that specular_red() binds them to.
    for (int i = SHADER_NORM_LIT; i <= SHADER_NORM_SPEC_LIT; i++) EXPECT_EQ(uniform_int(i, "nmap"), 1);
    EXPECT_EQ(uniform_int(SHADER_NORM_SPEC_LIT, "smap"), 2);

    // A program is left in use on purpose, so that the checks after shader_set_envmat() show it
    // ending on slot 0 rather than merely staying there.
    shader_use(SHADER_NORM_LIT);
    EXPECT_EQ(gl_caps.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), shader_set.program[SHADER_NORM_LIT]);
    const float m[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    shader_set_envmat(m);
    EXPECT_EQ(shader_set.current, 0);
    EXPECT_EQ(gl_caps.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
    GLfloat got[9] = {};
    GLint loc = gl_caps.glGetUniformLocationARB(shader_set.program[SHADER_NORM_ENV], "envmat");
    gl_caps.glGetUniformfvARB(shader_set.program[SHADER_NORM_ENV], loc, got);
    // Row order in, so the stored (column-major) matrix is the transpose.
    EXPECT_EQ(got[1], 0.0f);
    // The input has 1 at row 1, column 2 and -1 at row 2, column 1. Column-major storage puts row
    // r, column c at c * 3 + r, so the -1 lands at 1 * 3 + 2 = 5 and the 1 at 2 * 3 + 1 = 7. A
    // matrix passed without transposing would swap the two signs.
    EXPECT_EQ(got[5], -1.0f);
    EXPECT_EQ(got[7], 1.0f);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GlCaps, BrokenProgramLeavesFixedFunction)
{
    // One case for each way to fail: a fragment shader with an undeclared name, a vertex shader
    // with a missing semicolon, and a pair that fails only when linked.
    struct {
        int slot;
        int fragment;
        const char* source;
    } cases[] = {
        {SHADER_NORM_ENV, 1, "void main() { gl_FragColor = nonsense; }\n"},
        {SHADER_LIT, 0, "void main() { gl_Position = ftransform() }\n"},
        // Compiles, but the fragment stage reads a varying no vertex stage writes.
        {SHADER_ENV, 1, "varying vec3 missing_one;\nvoid main() { gl_FragColor = vec4(missing_one, 1.0); }\n"},
    };
    TestEnv env;
    for (auto& c : cases) {
        // Each case gets its own context and probe, because a failed shader_init() clears the
        // shader flags in gl_caps.
        TestGlContext gl;
        NEED_GL(gl);
        gl_ext_init();
        const char** table = c.fragment ? shader_fragment_source : shader_vertex_source;
        const char* saved = table[c.slot];
        table[c.slot] = c.source;
        int ok = shader_init();
        // The real source goes back before any check runs, so neither the next case nor a later
        // test can build from the broken one.
        table[c.slot] = saved;
        EXPECT_EQ(ok, 0) << c.source;
        EXPECT_EQ(shader_active, 0);
        EXPECT_EQ(gl_caps.shaders, 0);
        EXPECT_EQ(gl_caps.shader_objects, 0);
        // One bad slot empties all of them, including programs that would have built on their own;
        // the result is all or nothing.
        for (int i = 0; i < SHADER_SLOTS; i++)
            EXPECT_TRUE(shader_set.program[i] == 0 && shader_set.vertex[i] == 0 && shader_set.fragment[i] == 0);
        // Selecting a slot that has no program must leave GL on handle 0, which is fixed-function
        // drawing.
        shader_use(SHADER_NORM_LIT);
        EXPECT_EQ(gl_caps.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
        shader_use(0);
    }
}

// Draws a quad at z = -0.5 facing the eye with light 0 straight on, through
// "norm_spec_lit" with a flat normal map and a white specular map of the given
// alpha; returns the red channel of the pixel at view (0.515625, 0.015625),
// where the reflection meets the light at about 46 degrees.
static int specular_red(float spec_alpha)
{
    unsigned char white[4] = {255, 255, 255, 255}, flat[4] = {128, 128, 255, 255};
    // Adding 0.5 rounds to the nearest byte: alpha 0.5 gives 127.5 + 0.5 = 128, and alpha 1 gives
    // 255.
    unsigned char spec[4] = {255, 255, 255, (unsigned char)(spec_alpha * 255 + 0.5f)};
    GLuint tex[3];
    glGenTextures(3, tex);
    const unsigned char* texel[3] = {white, flat, spec};
    // Counting down leaves unit 0 active, so the glTexCoord2f() and later calls work on the usual
    // unit.
    for (int unit = 2; unit >= 0; unit--) {
        gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glBindTexture(GL_TEXTURE_2D, tex[unit]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel[unit]);
    }
    // With both matrices at identity, eye space equals clip space: the quad fills the viewport,
    // and a vertex's coordinates are also its position relative to the eye.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float zero[4] = {0, 0, 0, 1}, one[4] = {1, 1, 1, 1}, dir[4] = {0, 0, 1, 0};
    // GL transforms a light position by the modelview matrix current at this call, so it must
    // follow the identity load. The w of 0 makes it a direction, the same for every pixel.
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    // Ambient and diffuse are zeroed in the light and the material, so the red read back is the
    // specular part alone.
    glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, zero);
    glLightfv(GL_LIGHT0, GL_SPECULAR, one);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, zero);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, zero);
    // This is the exponent expected for alpha 1 in the test below; the other alphas must override
    // it.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 2.0f);
    glFogf(GL_FOG_DENSITY, 0.0f);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, 64, 64);
    glClear(GL_COLOR_BUFFER_BIT);
    shader_use(SHADER_NORM_SPEC_LIT);
    glBegin(GL_QUADS);
    // Normal and texture coordinates are current state, so setting them once covers all four
    // vertices. The maps are 1 x 1, so the same coordinate does for every corner.
    glNormal3f(0, 0, 1);
    gl_caps.glMultiTexCoord3fARB(GL_TEXTURE1_ARB, 1, 0, 0);
    glTexCoord2f(0.5f, 0.5f);
    glVertex3f(-1, -1, -0.5f);
    glVertex3f(1, -1, -0.5f);
    glVertex3f(1, 1, -0.5f);
    glVertex3f(-1, 1, -0.5f);
    glEnd();
    shader_use(SHADER_FIXED);
    unsigned char px[4] = {};
    // The buffers have not been swapped, so the fresh image is still in the back buffer.
    glReadBuffer(GL_BACK);
    // In a 64-pixel viewport a pixel is 1/32 wide, so the centre of pixel (48, 32) lies at 48.5 /
    // 32 - 1 = 0.515625 and 32.5 / 32 - 1 = 0.015625.
    glReadPixels(48, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glDeleteTextures(3, tex);
    gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    return px[0];
}

TEST(GlCaps, SpecularMapAlphaPicksTheExponent)
{
    TestEnv env;
    TestGlContext gl;
    NEED_GL(gl);
    gl_ext_init();
    ASSERT_EQ(shader_init(), 1);
    struct {
        float alpha;
        double exponent;  // what the programs must use
    } cases[] = {{1.0f, 2.0}, {0.5f, 64.125}, {0.0f, 0.125}};
    // The pixel centre's eye direction, reflected about the normal, against the light.
    double x = 48.5 / 32 - 1, y = 32.5 / 32 - 1, base = 0.5 / std::sqrt(x * x + y * y + 0.25);
    for (auto& c : cases) {
        // The base is 0.5 / 0.7184, about 0.696. Exponent 2 gives about 124, 64.125 gives
        // practically 0 and 0.125 gives about 244, so the three cases lie much further apart than
        // the tolerance of 4.
        double expect = 255 * std::pow(base, c.exponent);
        EXPECT_NEAR(specular_red(c.alpha), expect, 4) << "alpha " << c.alpha;
    }
}
