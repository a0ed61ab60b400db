// The ground as the rider sees it on the default track "rabbithill" (k = 8,
// 513 x 513 vertices): a frame of ground_update_textures + terrain_draw from
// the start grid at 1280 x 720, against the whole grid (524 288 triangles) as
// one display list under the coarse-block textures, both fogged and each frame
// finished with glFinish.  Beside the frame rates we count the triangles the
// level of detail drew and measure how far, in pixels, its surface strays from
// the full grid: its triangles are captured in world coordinates by feedback
// under an orthographic view of the field, each full-grid vertex in view is
// dropped onto them, and both points are projected with the bench camera.
//
// Then one level-5 window composition (32 x 32 tiles) at ground texture sizes
// 128 and 512 through ground_compose_tile, against the same quads (tiles,
// decals, shading band) drawn into a framebuffer object of our own, the mip
// levels regenerated in both.  The aims are printed beside the figures:
// >= 60 fps, <= an eighth of the triangles, <= 1 pixel, composition <= 1.5x.
//
// The game folder is SK_HOME when that is set, else the "game" folder beside
// this program (where the build puts the data set).
#include <benchmark/benchmark.h>

#include "bench/bench_files.h"
#include "bench/bench_ground_windows.h"
#include "bench/bench_ratio.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/gl/draw2d.h"
#include "base/gl/glcaps.h"
#include "frontend/game.h"
#include "platform/kesp_window.h"
#include "track/terrain/decals.h"
#include "track/terrain/ground_compose.h"
#include "track/terrain/ground_window.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"
#include "track/terrain/terrain_lod.h"
#include "track/terrain/terrain_shading.h"

namespace {

const int WIDTH = 1280, HEIGHT = 720;
const float EYE_HEIGHT = 5.0f;  // feet above the ground at the first start gate

KespWindow* gl_window = nullptr;
Terrain* ground = &terrain_storage;
int loaded_dim = 0;  // ground texture size of the loaded track, 0: none
int prime_frames = -1;
float camera[3], view[3];
unsigned grid_list = 0;

// ---------------------------------------------------------------- the camera

// The first starting gate of "timing_gates": a bike at heading a faces -(sin a, cos a).
bool read_start_gate()
{
    VFile* f = vfile_fopen("@rabbithill/timing_gates", "rb");
    if (!f) return false;
    float y, a = 0;
    bool ok = vfile_scanf(f, " startinggate: [ %f %f %f ] %f", &camera[0], &y, &camera[2], &a) == 4;
    vfile_fclose(f);
    view[0] = -std::sin(a);
    view[1] = 0;
    view[2] = -std::cos(a);
    return ok;
}

// The frame's view as the scene sets it: projection from the field of view,
// then the camera's axes (right, up, back) as rows and the camera moved to the origin.
void set_view()
{
    view_set_projection((float)WIDTH, (float)HEIGHT);
    float back[3] = {-view[0], -view[1], -view[2]};
    float right[3] = {back[2], 0, -back[0]};
    float rl = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    right[0] /= rl;
    right[2] /= rl;
    float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                   back[0] * right[1] - back[1] * right[0]};
    float m[16] = {right[0], up[0], back[0], 0, right[1], up[1], back[1], 0,
                   right[2], up[2], back[2], 0, 0,        0,     0,       1};
    glLoadMatrixf(m);
    glTranslatef(-camera[0], -camera[1], -camera[2]);
}

void begin_frame()
{
    set_view();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_CULL_FACE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 150.0f);
    glFogf(GL_FOG_END, 1500.0f);
    GLfloat fog_colour[4] = {0.76f, 0.8f, 0.86f, 1};
    glFogfv(GL_FOG_COLOR, fog_colour);
}

// ---------------------------------------------------------------- the track

// The whole grid, block by block under each coarse block's texture, a strip a row.
void build_grid_list()
{
    const Terrain* t = ground;
    int blocks = terrain_coarse_side(t), cells = (t->n - 1) / blocks;
    grid_list = glGenLists(1);
    glNewList(grid_list, GL_COMPILE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor3f(1, 1, 1);
    for (int bz = 0; bz < blocks; bz++)
        for (int bx = 0; bx < blocks; bx++) {
            glBindTexture(GL_TEXTURE_2D, t->coarse_textures[bz * blocks + bx]);
            for (int j = bz * cells; j < (bz + 1) * cells; j++) {
                glBegin(GL_TRIANGLE_STRIP);
                for (int i = bx * cells; i <= (bx + 1) * cells; i++)
                    for (int jj = j + 1; jj >= j; jj--) {
                        glTexCoord2f((float)(i - bx * cells) / (float)cells, (float)(jj - bz * cells) / (float)cells);
                        glVertex3f((float)i * t->spacing, t->heights[i + t->n * jj], (float)jj * t->spacing);
                    }
                glEnd();
            }
        }
    glEndList();
}

// Loads "rabbithill" with ground textures of size dim, unless it is loaded so,
// and composes every texture the start grid's view uses.
bool ensure_track(int dim)
{
    if (loaded_dim == dim) return true;
    if (loaded_dim) {
        glDeleteLists(grid_list, 1);
        terrain_free(ground);
        loaded_dim = 0;
    }
    game_options.ground_texture_dim = dim;
    if (!terrain_load(ground, "@rabbithill")) return false;
    terrain_current = ground;
    loaded_dim = dim;
    camera[1] = terrain_height_at(ground, camera[0], camera[2]) + EYE_HEIGHT;
    for (int c = 0; c < 3; c++) {
        ground->camera_pos[c] = camera[c];
        ground->view_dir[c] = view[c];
    }
    prime_frames = -1;
    for (int frame = 1; frame <= 1000 && prime_frames < 0; frame++) {
        ground_update_textures(ground);
        if (bench_ground_windows_ready(ground)) prime_frames = frame;
    }
    glFinish();
    build_grid_list();
    return true;
}

bool need_track(benchmark::State& state, int dim)
{
    if (!gl_window) {
        state.SkipWithError("no OpenGL display");
        return false;
    }
    if (!ensure_track(dim)) {
        state.SkipWithError("rabbithill did not load");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the frames

void BM_GroundFrame(benchmark::State& state)
{
    if (!need_track(state, 128)) return;
    for (auto _ : state) {
        glDisable(GL_FOG);
        ground_update_textures(ground);
        begin_frame();
        terrain_draw(ground);
        glFinish();
    }
}

void BM_BareGridFrame(benchmark::State& state)
{
    if (!need_track(state, 128)) return;
    for (auto _ : state) {
        glDisable(GL_FOG);
        begin_frame();
        glCallList(grid_list);
        glFinish();
    }
}

BENCHMARK(BM_GroundFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGridFrame)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- triangles and screen error

struct Accuracy {
    long triangles = -1;
    int in_view = 0, uncovered = 0, over_one = 0;
    double worst_pixels = 0, worst_distance = 0, worst_at[2] = {0, 0};
};
Accuracy accuracy;

// The level of detail's triangles in world coordinates, 9 floats each, by
// feedback under an orthographic view of the field box (world x, z to window
// x, y; the height to depth).  False when the capture failed.
bool capture_triangles(float hmin, float hmax, std::vector<float>* triangles)
{
    const Terrain* t = ground;
    GLint dims[2] = {4096, 4096};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    int vw = dims[0] < dims[1] ? dims[0] : dims[1];
    if (vw > 4096) vw = 4096;
    double lo = -t->spacing, hi = t->field_size + t->spacing;  // a margin: nothing is clipped
    double znear = -(hmax + 10.0), zfar = -(hmin - 10.0);
    std::vector<float>& out = *triangles;
    for (size_t room = 1 << 20; room <= (size_t)1 << 26; room *= 4) {
        std::vector<GLfloat> buf(room);
        glFeedbackBuffer((GLsizei)room, GL_3D, buf.data());
        glRenderMode(GL_FEEDBACK);
        glViewport(0, 0, vw, vw);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(lo, hi, lo, hi, znear, zfar);
        glMatrixMode(GL_MODELVIEW);
        // eye = (world x, world z, world y)
        GLfloat swap[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
        glLoadMatrixf(swap);
        glDisable(GL_CULL_FACE);
        terrain_draw(ground);
        GLint used = glRenderMode(GL_RENDER);
        if (used < 0) continue;  // overflow: again with more room
        auto world = [&](const GLfloat* v, float* w) {
            w[0] = (float)(v[0] / vw * (hi - lo) + lo);
            w[2] = (float)(v[1] / vw * (hi - lo) + lo);
            double zndc = 2.0 * v[2] - 1.0;
            w[1] = (float)(-(zndc * (zfar - znear) + (zfar + znear)) / 2.0);
        };
        for (GLint p = 0; p < used;) {
            GLint token = (GLint)buf[p++];
            if (token == GL_POLYGON_TOKEN) {
                int count = (int)buf[p++];
                float first[3], prev[3], cur[3];
                for (int v = 0; v < count; v++, p += 3) {
                    world(&buf[p], cur);
                    if (v == 0) std::copy(cur, cur + 3, first);
                    if (v >= 2) {
                        out.insert(out.end(), first, first + 3);
                        out.insert(out.end(), prev, prev + 3);
                        out.insert(out.end(), cur, cur + 3);
                    }
                    std::copy(cur, cur + 3, prev);
                }
            } else if (token == GL_PASS_THROUGH_TOKEN) {
                p += 1;
            } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
                p += 6;
            } else {
                p += 3;  // point, bitmap and pixel tokens: one vertex
            }
        }
        return true;
    }
    return false;
}

void measure_accuracy()
{
    const Terrain* t = ground;
    int n = t->n;
    float L = t->spacing;
    float hmin = t->heights[0], hmax = hmin;
    for (int i = 0; i < n * n; i++) {
        hmin = std::fmin(hmin, t->heights[i]);
        hmax = std::fmax(hmax, t->heights[i]);
    }
    std::vector<float> tris;
    if (!capture_triangles(hmin, hmax, &tris)) return;
    accuracy.triangles = (long)(tris.size() / 9);

    // The drawn height at each vertex: of the triangles covering it, the one farthest off.
    std::vector<float> drawn((size_t)n * n, NAN);
    for (size_t k = 0; k < tris.size(); k += 9) {
        const float* a = &tris[k];
        const float *b = a + 3, *c = a + 6;
        double d = (double)(b[0] - a[0]) * (c[2] - a[2]) - (double)(c[0] - a[0]) * (b[2] - a[2]);
        if (std::fabs(d) < 1e-6) continue;
        float x0 = std::fmin(a[0], std::fmin(b[0], c[0])), x1 = std::fmax(a[0], std::fmax(b[0], c[0]));
        float z0 = std::fmin(a[2], std::fmin(b[2], c[2])), z1 = std::fmax(a[2], std::fmax(b[2], c[2]));
        int i0 = (int)clampf(std::ceil(x0 / L - 1e-3f), 0, (float)(n - 1));
        int i1 = (int)clampf(std::floor(x1 / L + 1e-3f), 0, (float)(n - 1));
        int j0 = (int)clampf(std::ceil(z0 / L - 1e-3f), 0, (float)(n - 1));
        int j1 = (int)clampf(std::floor(z1 / L + 1e-3f), 0, (float)(n - 1));
        for (int j = j0; j <= j1; j++)
            for (int i = i0; i <= i1; i++) {
                double px = (double)i * L - a[0], pz = (double)j * L - a[2];
                double wb = (px * (c[2] - a[2]) - (c[0] - a[0]) * pz) / d;
                double wc = ((b[0] - a[0]) * pz - px * (b[2] - a[2])) / d;
                double wa = 1 - wb - wc;
                if (wa < -1e-4 || wb < -1e-4 || wc < -1e-4) continue;
                float h = (float)(wa * a[1] + wb * b[1] + wc * c[1]);
                float truth = t->heights[i + n * j];
                float& slot = drawn[(size_t)i + (size_t)n * j];
                if (std::isnan(slot) || std::fabs(h - truth) > std::fabs(slot - truth)) slot = h;
            }
    }

    // The bench camera's matrices.
    set_view();
    double proj[16], model[16];
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    // Window position of a world point; false when it lies outside the view volume.
    auto project = [&](double x, double y, double z, double* sx, double* sy) {
        double e[4], c[4];
        for (int r = 0; r < 4; r++) e[r] = model[r] * x + model[4 + r] * y + model[8 + r] * z + model[12 + r];
        for (int r = 0; r < 4; r++) c[r] = proj[r] * e[0] + proj[4 + r] * e[1] + proj[8 + r] * e[2] + proj[12 + r] * e[3];
        if (!(c[3] > 0)) return false;
        *sx = (c[0] / c[3] + 1) * 0.5 * WIDTH;
        *sy = (c[1] / c[3] + 1) * 0.5 * HEIGHT;
        return std::fabs(c[0]) <= c[3] && std::fabs(c[1]) <= c[3] && std::fabs(c[2]) <= c[3];
    };
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            double x = (double)i * L, z = (double)j * L, ax, ay, bx, by;
            if (!project(x, t->heights[i + n * j], z, &ax, &ay)) continue;
            accuracy.in_view++;
            float h = drawn[(size_t)i + (size_t)n * j];
            if (std::isnan(h)) {
                accuracy.uncovered++;
                continue;
            }
            // The drawn point may lie just outside the view: its distance still counts.
            bx = by = NAN;
            project(x, h, z, &bx, &by);
            if (std::isnan(bx)) continue;
            double px = std::hypot(bx - ax, by - ay);
            if (px > 1) accuracy.over_one++;
            if (px > accuracy.worst_pixels) {
                accuracy.worst_pixels = px;
                accuracy.worst_distance = std::hypot(x - camera[0], z - camera[2]);
                accuracy.worst_at[0] = ax;
                accuracy.worst_at[1] = HEIGHT - ay;
            }
        }
}

// ---------------------------------------------------------------- one level-5 composition

const int SQUARE = 32;  // tiles a side of a level-5 square

// The level-5 square under the camera, in tiles.
void camera_square(int* a, int* b)
{
    int top = terrain_tiles(ground) - SQUARE;
    *a = (int)clampf(std::floor(camera[0] / ground->tile_size / SQUARE) * SQUARE, 0, (float)top);
    *b = (int)clampf(std::floor(camera[2] / ground->tile_size / SQUARE) * SQUARE, 0, (float)top);
}

void BM_ComposeLevel5(benchmark::State& state)
{
    if (!need_track(state, (int)state.range(0))) return;
    if (!ground->framebuffer) {
        state.SkipWithError("no framebuffer objects");
        return;
    }
    int a, b;
    camera_square(&a, &b);
    unsigned texture = ground->window_textures[5][0];
    for (auto _ : state) {
        ground_compose_tile(ground, texture, a, b, SQUARE);
        glFinish();
    }
}

// The same quads, worked out before the clock runs, drawn into a framebuffer
// object of our own holding another texture of the same kind.
struct Quad {
    unsigned texture;
    float xy[8], uv[8];
};

void add_rect(std::vector<Quad>* out, unsigned texture, float x0, float y0, float x1, float y1, float u0, float v0,
              float u1, float v1)
{
    out->push_back({texture, {x0, y0, x1, y0, x1, y1, x0, y1}, {u0, v0, u1, v0, u1, v1, u0, v1}});
}

void draw_quads(const std::vector<Quad>& quads)
{
    unsigned bound = 0;
    bool open = false;
    for (const Quad& q : quads) {
        if (q.texture != bound || !open) {
            if (open) glEnd();
            if (q.texture != bound) glBindTexture(GL_TEXTURE_2D, q.texture);
            bound = q.texture;
            glBegin(GL_QUADS);
            open = true;
        }
        for (int c = 0; c < 4; c++) {
            glTexCoord2f(q.uv[2 * c], q.uv[2 * c + 1]);
            glVertex3f(q.xy[2 * c], q.xy[2 * c + 1], -1);
        }
    }
    if (open) glEnd();
}

void BM_BareCompose(benchmark::State& state)
{
    if (!need_track(state, (int)state.range(0))) return;
    if (!ground->framebuffer) {
        state.SkipWithError("no framebuffer objects");
        return;
    }
    Terrain* t = ground;
    int a, b;
    camera_square(&a, &b);
    float q = 2.0f / SQUARE;
    std::vector<Quad> tiles, decals, shading;
    int T = terrain_tiles(t);
    for (int i = 0; i < SQUARE; i++)
        for (int j = 0; j < SQUARE; j++)
            add_rect(&tiles, t->tile_textures[t->tile_map[(size_t)(b + i) * T + (a + j)]], j * q - 1, i * q - 1,
                     (j + 1) * q - 1, (i + 1) * q - 1, 0.0625f, 0.0625f, 0.9375f, 0.9375f);
    float x0 = 2.0f * a * t->spacing, z0 = 2.0f * b * t->spacing, x1 = 2.0f * (a + SQUARE) * t->spacing;
    if (t->decals.items) {
        const DynArray* found = decal_grid_query(t, x0, z0, x1, 2.0f * (b + SQUARE) * t->spacing);
        for (int k = 0; k < found->count; k++) {
            const Decal* d = (const Decal*)dyn_at(&t->decals, ((const int*)found->items)[k]);
            if (!d) continue;
            float span = x1 - x0, u = (d->x - x0) * 2 / span - 1, v = (d->z - z0) * 2 / span - 1;
            float px = d->cos_angle * d->width * d->length / span, py = -d->sin_angle * d->width * d->length / span;
            float qx = d->sin_angle * d->length / span, qy = d->cos_angle * d->length / span;
            decals.push_back({d->texture,
                              {u - px - qx, v - py - qy, u + px - qx, v + py - qy, u + px + qx, v + py + qy, u - px + qx,
                               v - py + qy},
                              {0, 0, 1, 0, 1, 1, 0, 1}});
        }
    }
    // One 32 x 32 band: the square, within one low-detail texture.
    int xa = 2 * a, xb = 2 * (a + SQUARE), za = 2 * b, zb = 2 * (b + SQUARE);
    int kx = xa / LOWDETAIL_SPAN, kz = za / LOWDETAIL_SPAN;
    float rx = kx == t->w - 1 ? t->lowdetail_last_rsize : 1.0f / (float)LOWDETAIL_MAX_SIZE;
    float rz = kz == t->w - 1 ? t->lowdetail_last_rsize : 1.0f / (float)LOWDETAIL_MAX_SIZE;
    auto tc = [](int c, int k, float r) { return ((float)(c - LOWDETAIL_SPAN * k + LOWDETAIL_BORDER) + 0.5f) * r; };
    add_rect(&shading, t->lowdetail_textures[kx + t->w * kz], (xa / 2 - a) * q - 1, (za / 2 - b) * q - 1,
             (xb / 2 - a) * q - 1, (zb / 2 - b) * q - 1, tc(xa, kx, rx), tc(za, kz, rz), tc(xb, kx, rx),
             tc(zb, kz, rz));

    int S = t->ground_texture_size;
    unsigned texture = t->window_textures[5][1], fb = 0;
    gl_caps.glGenFramebuffersEXT(1, &fb);
    gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
    gl_caps.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, texture, 0);
    bool complete = gl_caps.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (!complete) {
        gl_caps.glDeleteFramebuffersEXT(1, &fb);
        state.SkipWithError("our framebuffer is not complete");
        return;
    }
    for (auto _ : state) {
        gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fb);
        glDepthMask(GL_FALSE);
        glDisable(GL_DEPTH_TEST);
        glViewport(0, 0, S, S);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3f(1, 1, 1);
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        draw_quads(tiles);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        draw_quads(decals);
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        draw_quads(shading);
        glDisable(GL_BLEND);
        gl_caps.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
        gl_caps.glGenerateMipmapEXT(GL_TEXTURE_2D);
        glDepthMask(GL_TRUE);
        glFinish();
    }
    gl_caps.glDeleteFramebuffersEXT(1, &fb);
    state.counters["decals"] = (double)decals.size();
}

// Each size loaded once: both ways at 128, then both at 512.
BENCHMARK(BM_ComposeLevel5)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCompose)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeLevel5)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCompose)->Arg(512)->Unit(benchmark::kMillisecond);

void print_fps(RatioReporter& r, const char* label, const char* name, const char* aim)
{
    if (r.seconds.count(name)) printf("%-34s %8.1f fps  (aim %s)\n", label, 1.0 / r.seconds[name], aim);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string game_dir = bench_game_dir();
    struct stat st;
    if (stat((game_dir + "/zzzz.vak").c_str(), &st) != 0) {
        fprintf(stderr, "no game data in %s (set SK_HOME to the game folder)\n", game_dir.c_str());
        return 1;
    }
    char tmpl[] = "/tmp/skbench-ground.XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("mkdtemp");
        return 1;
    }
    std::string home = tmpl;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("SK_HOME", game_dir.c_str(), 1);
    fs_reset();

    // The game's defaults: 'Ground Geometric Detail' 50, 'Ground Texture Levels' 9.
    game_options.detail = 0.0025f;
    game_options.ground_texture_reduction = 1;
    view_options.window_width = WIDTH;
    view_options.window_height = HEIGHT;
    gl_window = kesp_gl_window_open("Skidmoor ground bench", WIDTH, HEIGHT, 24, 0, 24, 0, 0);
    if (gl_window) {
        gl_ext_init();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // as the game sets it at start-up
    }
    if (!read_start_gate()) {
        fprintf(stderr, "cannot read the first start gate of rabbithill\n");
        return 1;
    }
    if (gl_window && ensure_track(128)) {
        printf("start grid camera at (%.1f, %.1f, %.1f) looking (%.2f, %.2f, %.2f), %d x %d, detail %g\n", camera[0],
               camera[1], camera[2], view[0], view[1], view[2], WIDTH, HEIGHT, ground->detail);
        printf("ground textures %d px, every window slot composed after %d frames\n", ground->ground_texture_size,
               prime_frames);
        measure_accuracy();
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    long full = 2L * (ground->n - 1) * (ground->n - 1);
    print_fps(reporter, "ground frame, update + draw:", "BM_GroundFrame", ">= 60");
    print_fps(reporter, "bare full grid, display list:", "BM_BareGridFrame", "report");
    reporter.print("bare grid over ours (speed-up):", "BM_BareGridFrame", "BM_GroundFrame", "report");
    if (accuracy.triangles >= 0) {
        printf("%-34s %ld of %ld = 1/%.1f  (aim <= 1/8)\n", "triangles drawn:", accuracy.triangles, full,
               (double)full / (double)(accuracy.triangles ? accuracy.triangles : 1));
        printf("%-34s %.3f px  (aim <= 1 px)\n", "largest screen error:", accuracy.worst_pixels);
        printf("%-34s %.0f ft away, at pixel (%.0f, %.0f) from the top left\n", "  where:", accuracy.worst_distance,
               accuracy.worst_at[0], accuracy.worst_at[1]);
        printf("%-34s %d of %d in view over 1 px, %d not covered by the drawn surface\n", "  full-grid vertices:",
               accuracy.over_one, accuracy.in_view, accuracy.uncovered);
    }
    reporter.print("composition 128, ours over bare:", "BM_ComposeLevel5/128", "BM_BareCompose/128", "<= 1.5");
    reporter.print("composition 512, ours over bare:", "BM_ComposeLevel5/512", "BM_BareCompose/512", "<= 1.5");

    if (loaded_dim) terrain_free(ground);
    if (gl_window) kesp_gl_window_close(gl_window);
    bench_remove_folder(home);
    return 0;
}
