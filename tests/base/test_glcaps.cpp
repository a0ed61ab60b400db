#include "base/gl/glcaps.h"

#include <gtest/gtest.h>

#include <cmath>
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
    // Without programs the matrix goes nowhere, but the index still returns to 0.
    int active = shader_active;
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
    shader_set.current = SHADER_NORM_LIT;  // left from another context: this one runs program 0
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

// Draws a quad at z = -0.5 facing the eye with light 0 straight on, through
// "norm_spec_lit" with a flat normal map and a white specular map of the given
// alpha; returns the red channel of the pixel at view (0.515625, 0.015625),
// where the reflection meets the light at about 46 degrees.
static int specular_red(float spec_alpha)
{
    unsigned char white[4] = {255, 255, 255, 255}, flat[4] = {128, 128, 255, 255};
    unsigned char spec[4] = {255, 255, 255, (unsigned char)(spec_alpha * 255 + 0.5f)};
    GLuint tex[3];
    glGenTextures(3, tex);
    const unsigned char* texel[3] = {white, flat, spec};
    for (int unit = 2; unit >= 0; unit--) {
        gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glBindTexture(GL_TEXTURE_2D, tex[unit]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel[unit]);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float zero[4] = {0, 0, 0, 1}, one[4] = {1, 1, 1, 1}, dir[4] = {0, 0, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, zero);
    glLightfv(GL_LIGHT0, GL_SPECULAR, one);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, zero);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, zero);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 2.0f);
    glFogf(GL_FOG_DENSITY, 0.0f);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, 64, 64);
    glClear(GL_COLOR_BUFFER_BIT);
    shader_use(SHADER_NORM_SPEC_LIT);
    glBegin(GL_QUADS);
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
    glReadBuffer(GL_BACK);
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
        double expect = 255 * std::pow(base, c.exponent);
        EXPECT_NEAR(specular_red(c.alpha), expect, 4) << "alpha " << c.alpha;
    }
}
