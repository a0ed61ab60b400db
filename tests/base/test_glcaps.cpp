#include "base/gl/glcaps.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/base/test_glcaps_context.h"
#include "tests/test_env.h"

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
    shader_set.current = 0;
    int before = shader_set.switches;
    shader_use(3);
    shader_use(3);
    EXPECT_EQ(shader_set.switches, before + 1);
    shader_use(6);
    shader_use(-1);
    EXPECT_EQ(shader_set.current, 3);
    EXPECT_EQ(shader_set.switches, before + 1);
    shader_use(0);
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
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    EXPECT_GE(gl_caps.texture_units, 2);
    EXPECT_EQ(gl_caps.texture_units, units);
    EXPECT_TRUE(gl_caps.glActiveTextureARB && gl_caps.glGenerateMipmapEXT && gl_caps.glUseProgramObjectARB &&
                gl_caps.glGetVertexAttribPointervARB);
    EXPECT_EQ(gl_caps.entry_points, 136);
}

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
    ASSERT_EQ(shader_init(), 1);
    EXPECT_EQ(shader_active, 1);
    EXPECT_EQ(shader_set.program[0], 0u);
    for (int i = 1; i < SHADER_SLOTS; i++) EXPECT_NE(shader_set.program[i], 0u) << shader_name[i];
    EXPECT_EQ(shader_set.current, 0);
    for (int i = SHADER_NORM_LIT; i <= SHADER_NORM_SPEC_LIT; i++) EXPECT_EQ(uniform_int(i, "nmap"), 1);
    EXPECT_EQ(uniform_int(SHADER_NORM_SPEC_LIT, "smap"), 2);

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
    EXPECT_EQ(got[5], -1.0f);
    EXPECT_EQ(got[7], 1.0f);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GlCaps, BrokenProgramLeavesFixedFunction)
{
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
        TestGlContext gl;
        NEED_GL(gl);
        gl_ext_init();
        const char** table = c.fragment ? shader_fragment_source : shader_vertex_source;
        const char* saved = table[c.slot];
        table[c.slot] = c.source;
        int ok = shader_init();
        table[c.slot] = saved;
        EXPECT_EQ(ok, 0) << c.source;
        EXPECT_EQ(shader_active, 0);
        EXPECT_EQ(gl_caps.shaders, 0);
        EXPECT_EQ(gl_caps.shader_objects, 0);
        for (int i = 0; i < SHADER_SLOTS; i++)
            EXPECT_TRUE(shader_set.program[i] == 0 && shader_set.vertex[i] == 0 && shader_set.fragment[i] == 0);
        shader_use(SHADER_NORM_LIT);
        EXPECT_EQ(gl_caps.glGetHandleARB(GL_PROGRAM_OBJECT_ARB), 0u);
        shader_use(0);
    }
}
