// OpenGL capabilities: driver texts, extension flags, texture units and the
// entry points fetched by name.
#include "base/gl/glcaps.h"

#include <cstring>

#include "platform/kesp_log.h"
#include "platform/kesp_window.h"

// Every entry point null until the probe.
#define GL_ENTRY_UNSET(type, name, group) , nullptr
GlCaps gl_caps = {"NULL", "NULL", "NULL", "NULL", 0, 0, 0, 0, 0, 1, 0 GL_ENTRY_POINTS(GL_ENTRY_UNSET)};
#undef GL_ENTRY_UNSET

int gl_ext_has(const char* list, const char* name)
{
    if (!list || !name || !*name) return 0;
    size_t n = strlen(name);
    const char* p = list;
    while ((p = strstr(p, name)) != nullptr) {
        int starts = p == list || p[-1] == ' ';
        int ends = p[n] == ' ' || p[n] == '\0';
        if (starts && ends) return 1;
        p += n;  // a longer name that only begins with this one: look further on
    }
    return 0;
}

static const char* gl_text(GLenum what)
{
    const char* s = (const char*)glGetString(what);
    return s ? s : "NULL";
}

void gl_ext_init()
{
    gl_caps.vendor = gl_text(GL_VENDOR);
    gl_caps.renderer = gl_text(GL_RENDERER);
    gl_caps.version = gl_text(GL_VERSION);
    gl_caps.extensions = gl_text(GL_EXTENSIONS);
    const char* ext = gl_caps.extensions;
    gl_caps.auto_mipmap = gl_ext_has(ext, "GL_SGIS_generate_mipmap");
    gl_caps.framebuffer_objects = gl_ext_has(ext, "GL_EXT_framebuffer_object");
    gl_caps.multitexture = gl_ext_has(ext, "GL_ARB_multitexture");
    gl_caps.shaders = gl_ext_has(ext, "GL_ARB_fragment_shader");
    gl_caps.shader_objects = gl_ext_has(ext, "GL_ARB_vertex_shader");
    gl_caps.texture_units = 1;
    if (gl_caps.multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        gl_caps.texture_units = units > 0 ? units : 1;
        kesp_log("%d texture units\n", gl_caps.texture_units);
    }

    // A name resolves on some drivers whether or not the extension is there,
    // so the extension list decides what counts.
    int present[GL_EP_GROUPS];
    present[GL_EP_MULTITEXTURE] = gl_caps.multitexture;
    present[GL_EP_FRAMEBUFFER] = gl_caps.framebuffer_objects;
    present[GL_EP_SHADER_OBJECTS] = gl_ext_has(ext, "GL_ARB_shader_objects");
    present[GL_EP_VERTEX_ATTRIB] = gl_caps.shader_objects;
    gl_caps.entry_points = 0;
#define GL_ENTRY_FETCH(type, name, group)                                          \
    gl_caps.name = present[group] ? (type)kesp_gl_proc_address(#name) : nullptr; \
    if (gl_caps.name) gl_caps.entry_points++;
    GL_ENTRY_POINTS(GL_ENTRY_FETCH)
#undef GL_ENTRY_FETCH
}

void gl_select_unit(int unit)
{
    if (gl_caps.glActiveTextureARB) gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

void gl_bind_unit(int unit, unsigned id)
{
    gl_select_unit(unit);
    if (id) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, id);
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
}
