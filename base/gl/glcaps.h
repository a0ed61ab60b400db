// OpenGL capabilities: the extension flags and entry points, and the shader
// programs the renderer draws with.
#pragma once

struct GlCaps {
    int multitexture;
    int shaders;         // shader objects and programs
    int shader_objects;  // second shader flag
    int framebuffer_objects;
    int auto_mipmap;
    int texture_units;
};
extern GlCaps gl_caps;

// Probes the extensions of the current context and fetches their entry points.
void gl_ext_init();
// Compiles and links every program: 1 when all of them work.
int shader_init();
