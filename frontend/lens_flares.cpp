// Lens flares.  Each source the camera looks at is tested against the frame
// already drawn: the pixel where it lands must be bright (the sun or a lamp
// itself, not a cloud or a hill) and nothing nearer than the source may
// cover it.  The ones that pass glow as rows of additive sprites across the
// view, placed along the line through the source and the middle of the view.
#include "frontend/lens_flares.h"

#include "base/gl/draw2d.h"
#include "base/util/util.h"
#include "frontend/game.h"
#include "frontend/ui/settings_items.h"
#include "track/objects/lighting.h"

#include <GL/gl.h>
#include <cmath>
#include <vector>

namespace {

// Near and far planes of the view projection.
constexpr float NEAR_PLANE = 0.25f;
constexpr float FAR_PLANE = 5000.0f;
// 1 / (far - near): eye distance to the 0 .. 1 linear depth.
constexpr float DEPTH_SCALE = 0.00020001f;
// A source at infinity counts as this far: whatever is nearer hides it.
constexpr float DIRECTION_DEPTH = 0.4f;
// Every colour byte must be above this for the pixel to be the source itself.
constexpr int BRIGHT = 223;

// Visibility of each flare this frame, by index into lens_flares.
std::vector<float> flare_visibility;

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Visibility of one flare from the frame drawn so far; s gets its screen
// position when it lies in the view.
float flare_test(LensFlare* fl, const float position[3], const float axes[9], float tx, float ty, int width,
                 int height)
{
    float v[3];
    for (int i = 0; i < 3; i++) v[i] = fl->directional ? fl->position[i] : fl->position[i] - position[i];
    const float c[3] = {dot3(v, axes), dot3(v, axes + 3), dot3(v, axes + 6)};
    if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) return 0;
    // Only what lies in front of the eye: a source at the eye or behind it has no screen position.
    float ahead = -c[2];
    if (!(ahead > 0)) return 0;
    if (!(std::fabs(c[0]) <= ahead * tx) || !(std::fabs(c[1]) <= ahead * ty)) return 0;

    const float s[2] = {c[0] / ahead, c[1] / ahead};
    if (!std::isfinite(s[0]) || !std::isfinite(s[1])) return 0;
    fl->work[0] = s[0];
    fl->work[1] = s[1];

    // Both factors are clamped to 0..1 in floating point before truncation.
    int px = (int)((float)width * clampf((s[0] + tx) / (2 * tx), 0, 1));
    int py = (int)((float)height * clampf((s[1] + ty) / (2 * ty), 0, 1));
    if (px >= width || py >= height) return 0;

    unsigned char rgba[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    if (rgba[0] <= BRIGHT || rgba[1] <= BRIGHT || rgba[2] <= BRIGHT) return 0;
    float d = 1;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    float expected = fl->directional ? DIRECTION_DEPTH : clampf((ahead - NEAR_PLANE) * DEPTH_SCALE, 0, 1);
    return lens_flare_visibility(rgba, lens_flare_linear_depth(d), expected, s, tx, ty);
}

void flare_sprites(const LensFlare* fl, float visibility)
{
    const float sx = fl->work[0], sy = fl->work[1];
    int n = fl->element_count;
    if (n > FLARE_ELEMENTS_MAX) n = FLARE_ELEMENTS_MAX;
    for (int k = 0; k < n; k++) {
        const float a = fl->element_place[k][0], b = fl->element_place[k][1];
        const float cx = sx * b + sy * a, cy = sy * b - sx * a;
        const float z = fl->element_size[k];
        const float* col = fl->element_color[k];
        glBindTexture(GL_TEXTURE_2D, fl->element_texture[k]);
        glColor4f(col[0] * visibility, col[1] * visibility, col[2] * visibility, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 1);
        glVertex3f(cx - z, cy + z, -1);
        glTexCoord2f(0, 0);
        glVertex3f(cx - z, cy - z, -1);
        glTexCoord2f(1, 0);
        glVertex3f(cx + z, cy - z, -1);
        glTexCoord2f(1, 1);
        glVertex3f(cx + z, cy + z, -1);
        glEnd();
    }
}

}  // namespace

// depth is the linear depth already (lens_flare_linear_depth of the buffer value).
float lens_flare_visibility(const unsigned char rgb[3], float depth, float expected, const float s[2], float tx,
                            float ty)
{
    if (rgb[0] <= BRIGHT || rgb[1] <= BRIGHT || rgb[2] <= BRIGHT) return 0;
    // Something nearer than the source covers its pixel (a NaN on either side hides it too).
    if (!(expected <= depth)) return 0;
    float m = (tx < ty ? tx : ty) / 32;
    if (!(m > 0) || !std::isfinite(m)) return 0;
    float fx = clampf((tx - std::fabs(s[0])) / m, 0, 1);
    float fy = clampf((ty - std::fabs(s[1])) / m, 0, 1);
    return fx < fy ? fx : fy;
}

float lens_flare_linear_depth(float d)
{
    d = clampf(d, 0, 1);
    return (FAR_PLANE * NEAR_PLANE / (FAR_PLANE - (FAR_PLANE - NEAR_PLANE) * d) - NEAR_PLANE) * DEPTH_SCALE;
}

void lens_flares_draw(const float position[3], const float axes[9])
{
    const int count = lens_flares.count;
    if (count <= 0 || setting_enable_lens_flares.index != 1) return;
    const float tx = view_extent_x, ty = view_extent_y;
    const int width = window_width, height = window_height;
    if (!(tx > 0) || !(ty > 0) || !std::isfinite(tx) || !std::isfinite(ty) || width <= 0 || height <= 0) return;

    // Every pixel is read before the first sprite goes on, so that no sprite
    // makes another flare's pixel look bright.
    flare_visibility.assign((size_t)count, 0.0f);
    int shown = 0;
    for (int i = 0; i < count; i++) {
        LensFlare* fl = (LensFlare*)dyn_at(&lens_flares, i);
        flare_visibility[(size_t)i] = flare_test(fl, position, axes, tx, ty, width, height);
        if (flare_visibility[(size_t)i] > 0) shown++;
    }
    if (!shown) return;

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int i = 0; i < count; i++)
        if (flare_visibility[(size_t)i] > 0)
            flare_sprites((const LensFlare*)dyn_at(&lens_flares, i), flare_visibility[(size_t)i]);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}
