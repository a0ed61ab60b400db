// The projection from the field of view, the 2D unit systems on the plane
// z = -1, filled rectangles and the loading screen.
#include "base/gl/draw2d.h"

#include "base/gl/font.h"
#include "base/image/texture.h"
#include "platform/kesp_log.h"

#include <GL/gl.h>
#include <cmath>

// Derives the view frustum from the field of view and lays 2D overlays over it on the plane one
// unit from the eye. view_set_projection stores the half extents that the menu, HUD, fill and
// loading-screen code then reads, so it has to run before them and again after a resize. Each
// ui_begin call pushes a modelview that one ui_end must pop.
float view_extent_x = 1, view_extent_y = 0.75f;
const char* const build_text = "2011-07-21 snapshot";

static const double default_field_of_view = 110;
ViewOptions view_options = {0, 0, &default_field_of_view};

void view_set_projection(float w, float h)
{
    glViewport(0, 0, (int)w, (int)h);
    double a = *view_options.field_of_view * M_PI / 360.0;
    // A window with no height or width (minimised) still gets extents every
    // overlay can divide by.
    if (!(w >= 1)) w = 1;
    if (!(h >= 1)) h = 1;
    double X, Y;
    // The field of view is the horizontal angle of a 4:3 window; a wider window keeps the height
    // and gains width, a narrower one keeps the width and gains height. At 110 degrees tan(55) is
    // 1.428, so 1600x900 gets Y = 1.071 and X = 1.904.
    if (w / h > 4.0f / 3.0f) {
        Y = tan(a) * 0.75;
        X = w / h * Y;
    } else {
        X = tan(a);
        Y = h / w * X;
    }
    view_extent_x = (float)X;
    view_extent_y = (float)Y;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane is at 0.25, hence the extents at distance 1 divided by 4; change both
    // together.
    glFrustum(-X / 4, X / 4, -Y / 4, Y / 4, 0.25, 5000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void ui_begin_menu(float H, float bx, float by, UiVec2* pen, UiVec2* ppu)
{
    float X = view_extent_x, Y = view_extent_y;
    glPushMatrix();
    glLoadIdentity();
    if (X / Y > 4.0f / 3.0f) {
        float s = 2 * Y / H;
        glTranslatef(-4 * Y / 3, Y, -1);
        glScalef(s, s, s);
        glTranslatef(bx, by, 0);
        // The pen counts from the window's corner, so the side bar is added. With H = 30 at
        // 1600x900 that is 6.67 units of 30 pixels, 200 pixels, half of 1600 - 1200.
        pen->x = bx + (X - 4 * Y / 3) * H / (2 * Y);
        pen->y = by;
        ppu->x = (float)view_options.window_height / H;
        ppu->y = -(float)view_options.window_height / H;
    } else {
        float W = 4 * H / 3;
        float s = 2 * X / W;
        glTranslatef(-X, 0.75f * X, -1);
        glScalef(s, s, s);
        glTranslatef(bx, by, 0);
        pen->x = bx;
        // Here the bars are above and below, so the pen starts lower: by 5 units in a square
        // window with H = 30.
        pen->y = by - (Y - 0.75f * X) * W / (2 * X);
        ppu->x = (float)view_options.window_width / W;
        ppu->y = -(float)view_options.window_width / W;
    }
}

void ui_begin_hud(float H)
{
    float X = view_extent_x, Y = view_extent_y;
    float s = 2 * Y / H;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-X, Y - s, -1);
    glScalef(s, s, s);
}

void ui_end() { glPopMatrix(); }

void ui_pen_move(UiVec2* pen, const UiVec2*, float dx, float dy)
{
    glTranslatef(dx, dy, 0);
    pen->x += dx;
    pen->y += dy;
}

UiRect ui_rect_at(const UiVec2* pen, const UiVec2* ppu, float w)
{
    UiRect r;
    r.x0 = (int)(pen->x * ppu->x);
    // The pen is the bottom edge of a row one unit high: pen.y = -3 at -30 pixels per unit covers
    // rows 60 to 90.
    r.y0 = (int)((pen->y + 1) * ppu->y);
    r.x1 = (int)((pen->x + w) * ppu->x);
    r.y1 = (int)(pen->y * ppu->y);
    return r;
}

void ui_rect_clear(UiRect* r) { r->x0 = r->y0 = r->x1 = r->y1 = -1; }

void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0);
    glVertex3f(x0, y1, 0);
    glVertex3f(x1, y1, 0);
    glVertex3f(x1, y0, 0);
    glEnd();
    glDisable(GL_BLEND);
}

void ui_fill_window(float r, float g, float b, float a)
{
    float X = view_extent_x, Y = view_extent_y;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    ui_fill_rect(r, g, b, a, -X, Y, X, -Y);
    glPopMatrix();
}

void loading_screen_draw(const char* message)
{
    float X = view_extent_x, Y = view_extent_y;
    // The caller's modelview is overwritten, not pushed, and the depth and alpha tests stay off
    // afterwards.
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    ui_fill_window(0, 0, 0, 1);
    glPushMatrix();
    glTranslatef(0, 0, -1);

    // The title picture: a centred square half the window high.
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glBindTexture(GL_TEXTURE_2D, tex_load("!@title.ppm"));
    float h = Y / 2;
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(-h, h, 0);
    glTexCoord2f(0, 1);
    glVertex3f(-h, -h, 0);
    glTexCoord2f(1, 1);
    glVertex3f(h, -h, 0);
    glTexCoord2f(1, 0);
    glVertex3f(h, h, 0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glPopMatrix();

    if (message && message[0]) {
        kesp_log("%s\n", message);
        ui_begin_hud(25);
        font_draw_text(1, 1, 1, 1, message);
        ui_end();
    }

    glLoadIdentity();
    glTranslatef(X, -Y, -1);
    // One unit is a 32nd of the window height, and the text ends at the corner where the origin
    // sits.
    glScalef(Y / 16, Y / 16, Y / 16);
    font_draw_right_shadowed(0.75f, 0.75f, 0.75f, 1, 0, build_text);
}
