// A texture of one colour for the GL tests: size x size texels, nearest
// filtering, nothing left bound.
#pragma once
#include <GL/gl.h>

#include <vector>

inline unsigned gl_solid_texture(unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255, int size = 1)
{
    std::vector<unsigned char> px((size_t)size * size * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}
