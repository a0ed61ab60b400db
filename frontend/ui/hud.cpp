// Head-up display: tachometer, pit board, the riders about to lap, lean
// indicator, track map and start text; and the overlay with the results
// table, the statistics lines and the recent messages.
#include "frontend/ui/hud.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/gl/draw2d.h"
#include "base/gl/font.h"
#include "base/gl/render_state.h"
#include "base/gl/shader.h"
#include "base/image/texture.h"
#include "base/util/console.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/ui/settings_items.h"
#include "racing/bike/bike_controls.h"
#include "racing/bike/bike_drivetrain.h"
#include "racing/race/race.h"
#include "racing/race/race_progress.h"
#include "racing/race/series.h"
#include "track/objects/gates.h"
#include "track/objects/track_load.h"
#include "track/terrain/terrain.h"

// Each nonzero switch adds its lines in hud_stats_lines; ping also needs an open socket and a
// valid client slot. Together they make at most nine lines (one each for the first three, six for
// the render statistics), which leaves room in HudLines for the message log.
int hud_draw_fps = 0, hud_draw_time = 0, hud_draw_ping = 1, hud_draw_render_stats = 0;

namespace {

// The running maxima of the render statistics.
struct RenderMaxima {
    // Raised in hud_stats_lines, and only while hud_draw_render_stats is on, so a peak reached
    // while the lines are off is not counted.
    int ground, models, billboards, decals, textures, shaders;
};
RenderMaxima render_maxima;

// Slot numbers from the running order pass through here, so one outside the table gives null
// instead of a read past rider_slots.
Bike* slot_bike(int slot) { return slot >= 0 && slot < RACE_SLOTS ? rider_slots[slot].bike : nullptr; }

// Bounds the loops over the order arrays. HudResults has RACE_SLOTS rows and penalties, and each
// order entry adds at most one of either, so the clamped count also keeps those arrays from
// overflowing.
int clamp_count(int n) { return n < 0 ? 0 : n > RACE_SLOTS ? RACE_SLOTS : n; }

int first_gates() { return lap_list && first_lap_count > 0 ? first_lap_count : 0; }
int lap_gates() { return lap_list && normal_lap_count > 0 ? normal_lap_count : 0; }

// A double as an int, clamped first (NaN counts as 0).
int to_int(double v)
{
    // Only NaN differs from itself. Converting NaN or a value beyond the int range is undefined in
    // C++, so both are dealt with before the cast; 2.0e9 lies just inside the range.
    if (!(v == v)) return 0;
    if (v > 2.0e9) v = 2.0e9;
    if (v < -2.0e9) v = -2.0e9;
    return (int)v;
}

// Whole milliseconds of a time in seconds, 0 for none or a negative time.
int to_ms(double seconds)
{
    double v = seconds * 1000.0;
    // Fractions of a millisecond are cut off, not rounded: 61.2349 s gives 61234. NaN fails the
    // comparison and gives 0 too.
    return v > 0 ? to_int(v) : 0;
}

// The first running-order position of a slot; the order's length if none.
int order_position(int slot)
{
    int count = clamp_count(race_state.order_count);
    for (int i = 0; i < count; i++)
        if (race_state.order[i].slot == slot) return i;
    // This is one past the last valid index, so callers must compare with the count before reading
    // the order; hud_gap_ticks turns it into a gap of 0.
    return count;
}

// Null means that no series event is running, and the start text then shows the track instead. An
// event without a name gives "", which still counts as an event.
const char* series_event_name()
{
    if (!series_list || series_running < 0 || series_running >= series_count) return nullptr;
    const SeriesDef& s = series_list[series_running];
    if (!s.events || series_running_event < 0 || series_running_event >= s.event_count) return nullptr;
    const char* name = s.events[series_running_event].name;
    return name ? name : "";
}

// Appends text to a line of size bytes, as much as fits.
void append(char* out, int size, int* len, const char* text)
{
    while (*text && *len < size - 1) out[(*len)++] = *text++;
    // Written on every call, with one byte held back for it, so the line stays terminated even
    // when the text was cut. The caller keeps len between calls and starts it at 0.
    out[*len] = 0;
}

// Blended, modulated drawing of a texture in white.
void textured_white(unsigned texture)
{
    // Blending and texturing stay on afterwards, so flat-coloured shapes drawn next need
    // plain_state first. White leaves the texture's own colours unchanged under GL_MODULATE.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4f(1, 1, 1, 1);
}

void textured_quad(unsigned texture, const float v[4][2], const float tc[4][2])
{
    textured_white(texture);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; i++) {
        glTexCoord2f(tc[i][0], tc[i][1]);
        glVertex3f(v[i][0], v[i][1], 0);
    }
    glEnd();
}

void plain_state()
{
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// The overlays draw in their own state, whatever the scene left behind.
void overlay_begin()
{
    // Saves the enables, blend function, texture state and current colour. Matrices are not part
    // of these groups, so the modelview matrix is pushed separately below; the matrix mode stays
    // GL_MODELVIEW after the overlay.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void overlay_end()
{
    // Pops the stack of the current matrix mode, so whatever draws between begin and end must
    // leave GL_MODELVIEW selected and its own pushes balanced.
    glPopMatrix();
    glPopAttrib();
}

void draw_tachometer(Bike* b, const HudTextures* tx, float X, float Y)
{
    glPushMatrix();
    // The origin goes to the lower right corner. After the scaling, the step (-1, 1) moves the
    // centre inwards, so that the 2 by 2 dial ends exactly at that corner.
    glTranslatef(X, -Y, -1);
    float s = 0.23340251273656992f * Y;
    glScalef(s, s, s);
    glTranslatef(-1, 1, 0);
    if (tx->tach) {
        const float v[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
        const float tc[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        textured_quad(tx->tach, v, tc);
    }
    plain_state();

    float rpm = bike_engine_rpm(b);
    // A NaN or infinite speed would spoil the rotation matrix and with it the needle.
    if (!std::isfinite(rpm)) rpm = 0;
    glPushMatrix();
    // The needle is modelled pointing up and turns clockwise as the engine speeds up: 0 rpm gives
    // +135 degrees (lower left), 8000 rpm gives 0 (straight up), 16000 rpm gives -135 (lower
    // right).
    glRotatef(-(rpm * 0.000046875f - 0.375f) * 360.0f, 0, 0, 1);
    glColor3f(0.75f, 0, 0);
    glBegin(GL_TRIANGLES);
    glVertex3f(0, 0.75f, 0);
    glVertex3f(-0.1f, 0.25f, 0);
    glVertex3f(0.1f, 0.25f, 0);
    glEnd();
    glPopMatrix();

    if (tx->shifter) {
        int column, row;
        hud_gear_cell(bike_get_gear(b), &column, &row);
        // Texture coordinates of one cell of the 3 by 3 atlas: gear index 4 is column 1, row 1, so
        // both run from 1/3 to 2/3. The cell is drawn over the middle third of the dial.
        float u0 = column / 3.0f, t0 = row / 3.0f, u1 = u0 + 1 / 3.0f, t1 = t0 + 1 / 3.0f;
        const float c = 1 / 3.0f;
        const float v[4][2] = {{-c, c}, {c, c}, {c, -c}, {-c, -c}};
        const float tc[4][2] = {{u0, t0}, {u1, t0}, {u1, t1}, {u0, t1}};
        textured_quad(tx->shifter, v, tc);
    }
    glPopMatrix();
}

void draw_pit_board(int slot, const HudTextures* tx, float X, float Y)
{
    HudPitBoard board;
    hud_pit_board(slot, &board);
    glPushMatrix();
    glTranslatef(-X, -Y, -1);
    float s = 0.6227179039811686f * Y;
    glScalef(s, s, s);
    if (tx->pitboard) {
        // Only the texture rows from 0.1875 to 0.875 are drawn, each at height 1 - t, so the
        // picture keeps the proportions of a full unit square with its empty top and bottom left
        // out.
        const float v[4][2] = {{0, 0.8125f}, {1, 0.8125f}, {1, 0.125f}, {0, 0.125f}};
        const float tc[4][2] = {{0, 0.1875f}, {1, 0.1875f}, {1, 0.875f}, {0, 0.875f}};
        textured_quad(tx->pitboard, v, tc);
    }
    // From here on the moves and scales add up: each text starts where the last translation left
    // the origin, in units of the current scale. Changing one step shifts all the texts after it.
    glTranslatef(0.37109375f, 0.6796875f, 0);
    glScalef(0.0703125f, 0.0703125f, 0.0703125f);
    font_draw_text(0, 0, 0, 1, board.number);
    glTranslatef(0, -2, 0);
    glScalef(1.25f, 1.25f, 1.25f);
    font_draw_text(0, 0, 0, 1, board.place);
    glTranslatef(0, -1, 0);
    font_draw_text(0, 0, 0, 1, board.gap);
    glTranslatef(-2, -1, 0);
    // The step down belongs to the line, so the best lap moves up into this place when there is no
    // last lap to show.
    if (board.last[0]) {
        font_draw_text(0, 0, 0, 1, board.last);
        glTranslatef(0, -1, 0);
    }
    if (board.best[0]) {
        font_draw_text(0, 0, 0, 1, board.best);
        glTranslatef(0, -1, 0);
    }
    glPopMatrix();
}

void draw_lapper_line(int slot, float X, float Y)
{
    char line[1024];
    hud_lapper_line(slot, line, (int)sizeof line);
    if (!line[0]) return;
    glPushMatrix();
    glTranslatef(-X, -Y, -1);
    // Makes the view 30 text lines high, and w is its full width in the same units: with X = 4/3
    // Y, w is 40. The strip thus covers the whole bottom line.
    float s = Y / 15;
    glScalef(s, s, s);
    float w = 2 * X / s;
    ui_fill_rect(0, 0.5f, 1, 0.5f, 0, 1, w, 0);
    font_draw_centered(1, 1, 1, 1, 0, w, line);
    glPopMatrix();
}

// Emits four vertices only, so it must be called between glBegin(GL_QUADS) and glEnd. h is half
// the side, in map units where the whole map is 1 wide.
void map_square(float x, float z, float h)
{
    glVertex3f(x - h, 0, z - h);
    glVertex3f(x + h, 0, z - h);
    glVertex3f(x + h, 0, z + h);
    glVertex3f(x - h, 0, z + h);
}

// The viewed rider's arrow: local z along u, local x along (u.z, -u.x).
void map_arrow(float px, float pz, float ux, float uz)
{
    struct Tri {
        float v[3][2];  // local x, z
    };
    // The black shapes are slightly larger and drawn first, which leaves a dark outline around the
    // red ones. The tip lies at negative local z, so the arrow points against u.
    const Tri black[2] = {{{{0, -0.03515625f}, {-0.03515625f, 0.03515625f}, {0.03515625f, 0.03515625f}}},
                          {{{0, -0.03515625f}, {-0.0234375f, 0.05859375f}, {0.0234375f, 0.05859375f}}}};
    const Tri red[2] = {{{{0, -0.0234375f}, {-0.0234375f, 0.0234375f}, {0.0234375f, 0.0234375f}}},
                        {{{0, -0.0234375f}, {-0.01171875f, 0.046875f}, {0.01171875f, 0.046875f}}}};
    glBegin(GL_TRIANGLES);
    for (int colour = 0; colour < 2; colour++) {
        const Tri* tris = colour == 0 ? black : red;
        if (colour == 0)
            glColor3f(0, 0, 0);
        else
            glColor3f(1, 0, 0);
        for (int t = 0; t < 2; t++)
            for (int k = 0; k < 3; k++) {
                float lx = tris[t].v[k][0], lz = tris[t].v[k][1];
                glVertex3f(px + lx * uz + lz * ux, 0, pz - lx * ux + lz * uz);
            }
    }
    glEnd();
}

void draw_map(int viewed, unsigned map, float X, float Y)
{
    // Without a map texture the rider markers are left out as well.
    if (!map) return;
    glPushMatrix();
    glTranslatef(X, Y, -1);
    float s = 0.46680502547313985f * Y;
    glScalef(s, s, s);
    glTranslatef(-1, 0, 0);
    // Lays the ground plane onto the screen: map x runs to the right and map z runs down from the
    // top edge of the view. The markers can then use world x and z directly.
    glRotatef(90, 1, 0, 0);
    textured_white(map);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 1);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 1);
    glEnd();
    plain_state();

    if (terrain_current && terrain_current->field_size > 0) {
        // Turns world positions into fractions of the terrain's side, matching the unit square of
        // the map.
        float f = 1.0f / terrain_current->field_size;
        glBegin(GL_QUADS);
        glColor3f(0, 0, 0);
        // Every bike gets a black square first. Those in the running order then get a coloured one
        // of half the size on top, so the black remains as a border; a bike outside the order
        // stays all black.
        for (int s = 0; s < RACE_SLOTS; s++) {
            Bike* b = rider_slots[s].bike;
            dBodyID body = b ? bike_get_frame_body(b) : nullptr;
            if (!body) continue;
            const dReal* p = dBodyGetPosition(body);
            map_square((float)p[0] * f, (float)p[2] * f, 1.0f / 64);
        }
        int count = clamp_count(race_state.order_count);
        // Goes from last to first so that the leader is painted over the others, since depth
        // testing is off. A finished rider is grey even when leading.
        for (int i = count - 1; i >= 0; i--) {
            Bike* b = slot_bike(race_state.order[i].slot);
            dBodyID body = b ? bike_get_frame_body(b) : nullptr;
            if (!body) continue;
            if (bike_check_finished(b))
                glColor3f(0.25f, 0.25f, 0.25f);
            else if (i == 0)
                glColor3f(0, 1, 0);
            else
                glColor3f(1, 1, 1);
            const dReal* p = dBodyGetPosition(body);
            map_square((float)p[0] * f, (float)p[2] * f, 1.0f / 128);
        }
        glEnd();

        Bike* b = slot_bike(viewed);
        dBodyID body = b ? bike_get_frame_body(b) : nullptr;
        if (body) {
            const dReal* p = dBodyGetPosition(body);
            const dReal* r = dBodyGetRotation(body);
            // Elements 2 and 10 of ODE's 3 by 4 row-major matrix are the world x and z of the
            // body's local z axis. When that axis stands vertical its ground length is near 0 and
            // no direction can be drawn.
            double ux = r[2], uz = r[10], len = std::sqrt(ux * ux + uz * uz);
            if (len > 1e-9 && std::isfinite(len))
                map_arrow((float)p[0] * f, (float)p[2] * f, (float)(ux / len), (float)(uz / len));
        }
    }
    glPopMatrix();
}

void draw_start_text()
{
    double t = race_state.tick * dt;
    if (!(t < 3)) return;
    // Fully opaque for the first two seconds, then fading out over the third: at 2.5 s alpha is
    // 0.5.
    float alpha = (float)(3 - t);
    if (alpha > 1) alpha = 1;
    glPushMatrix();
    glTranslatef(0, 0, -1);
    glScalef(0.1f, 0.1f, 0.1f);
    const char* event = series_event_name();
    if (event) {
        font_draw_centered_shadowed(1, 1, 1, alpha, -10, 10, event);
    } else {
        font_draw_centered_shadowed(1, 1, 1, alpha, -10, 10, track_display_name);
        glTranslatef(0, -1, 0);
        char length[64];
        hud_race_length_text(race_state.time_limit, race_state.laps, length, (int)sizeof length);
        font_draw_centered_shadowed(1, 1, 1, alpha, -10, 10, length);
    }
    glPopMatrix();
}

}  // namespace

void hud_reset_render_maxima() { render_maxima = RenderMaxima{}; }

// ---------------------------------------------------------------- texts

int hud_lap_number(int gates)
{
    int f = first_gates(), n = lap_gates();
    // With 5 gates in the first lap and 8 in a normal one, 4 gates give 0, 5 to 12 give 1 and 13
    // gives 2.
    if (f + n == 0 || gates < f) return 0;
    // A course without a normal lap is one lap long, as the race counts it.
    return n > 0 ? (gates - f) / n + 1 : 1;
}

int hud_gap_ticks(const RaceOrderEntry* order, int count, int i)
{
    if (!order || count < 2 || i < 0 || i >= count) return 0;
    const RaceOrderEntry& own = order[i];
    const RaceOrderEntry& other = order[i == 0 ? 1 : i - 1];
    // The order times compare directly only at equal gate counts. With 1000 for the leader and
    // 1100 for the second, the leader gets +100 and the second -100.
    if (own.gates == other.gates) return to_int((double)other.time - own.time);
    // Otherwise both are timed at the last gate they have in common: with 12 and 10 gates that is
    // index 9, the tenth gate.
    int gate = (own.gates < other.gates ? own.gates : other.gates) - 1;
    int theirs = bike_get_gate_tick(slot_bike(other.slot), gate);
    int mine = bike_get_gate_tick(slot_bike(own.slot), gate);
    // A tick of 0 or less on either side gives no usable time, so the gap is reported as 0.
    if (theirs <= 0 || mine <= 0) return 0;
    return to_int((double)theirs - mine);
}

void hud_lapper_line(int slot, char* out, int size)
{
    if (!out || size < 1) return;
    out[0] = 0;
    Bike* b = slot_bike(slot);
    int count = clamp_count(race_state.order_count);
    int f = first_gates(), n = lap_gates();
    if (!b || count < 2 || n <= 0) return;
    int p = order_position(slot);
    if (p >= count) return;
    int l = bike_get_gates_passed(b);
    // A bike still in its first lap is not treated as about to be lapped.
    if (l < f) return;
    int own_time = race_state.order[p].time, len = 0;
    for (int q = 0; q < p; q++) {
        const RaceOrderEntry& e = race_state.order[q];
        int h = e.gates;
        if (h <= l) continue;
        // The smallest number of laps to take off h so that this bike has passed the same gate
        // too. With n = 10, l = 12 and h = 21, k is 1 and gate index 10 is compared; with h = 23,
        // k is 2 and the index is 2.
        int k = (h - l - 1) / n + 1;
        int t = bike_get_gate_tick(b, h - k * n - 1);
        if (t < 0 || e.time < t) continue;
        // The other rider must have come through the shared gate less than 3 seconds after this
        // bike, and this bike's own order time may be at most 15 seconds past that gate. This
        // drops riders who are far off and comparisons with a gate passed long ago.
        if (((double)own_time - t) * dt > 15 || !(((double)e.time - t) * dt < 3)) continue;
        Bike* other = slot_bike(e.slot);
        if (!other) continue;
        append(out, size, &len, " ");
        append(out, size, &len, bike_get_number(other));
        append(out, size, &len, " ");
    }
}

void hud_race_length_text(int time_limit, int laps, char* out, int size)
{
    // Adding 0.5 before the cut rounds to the nearest minute; a limit of 90 seconds reads as 2
    // minutes.
    int minutes = to_int(time_limit * dt / 60 + 0.5);
    if (time_limit < 1)
        snprintf(out, (size_t)size, "%d laps", laps);
    else if (laps <= 0)
        snprintf(out, (size_t)size, "%d minutes", minutes);
    else
        snprintf(out, (size_t)size, "%d minutes + %d laps", minutes, laps);
}

// Adding 3 after the first remainder keeps negative gears inside the atlas, since C++ remainders
// take the sign of the dividend: gear -1 gives column 2, row 0. Gears of 9 and more wrap round to
// the first row.
void hud_gear_cell(int gear, int* column, int* row)
{
    *column = (gear % 3 + 3) % 3;
    *row = (gear / 3 % 3 + 3) % 3;
}

int hud_fps(double frame_time_max)
{
    // Written as a negation so that NaN is rejected along with 0 and negative times.
    if (!(frame_time_max > 0)) return 0;
    return to_int(1.0 / frame_time_max);
}

void hud_pit_board(int slot, HudPitBoard* out)
{
    *out = HudPitBoard{};
    Bike* b = slot_bike(slot);
    // The struct was cleared above, so an empty slot leaves all the texts empty.
    if (!b) return;
    snprintf(out->number, sizeof out->number, "%s", bike_get_number(b));
    int count = clamp_count(race_state.order_count);
    int p = order_position(slot);
    int n = bike_lap_and_gate(b);
    if (race_state.time_trial)
        snprintf(out->place, sizeof out->place, "P%d", p + 1);
    else
        snprintf(out->place, sizeof out->place, "L%d P%d", n + 1, p + 1);
    snprintf(out->gap, sizeof out->gap, "%+.1f ", hud_gap_ticks(race_state.order, count, p) * dt);
    double last, best;
    if (race_state.time_trial) {
        last = race_state.last_lap * dt;
        best = race_state.best_lap * dt;
    } else {
        // Without two laps counted the time stays 0, which leaves the text empty and takes the
        // line off the board.
        last = n >= 2 ? bike_lap_time(b, n) : 0;
        best = bike_lap_time(b, race_best_lap(b));
    }
    if (last > 0) {
        int ms = to_ms(last);
        // Tenths are cut off, not rounded: 83450 ms prints as 1:23.4.
        snprintf(out->last, sizeof out->last, "Last - %d:%02d.%d ", ms / 60000, ms / 1000 - 60 * (ms / 60000),
                 ms % 1000 / 100);
    }
    if (best > 0) {
        int ms = to_ms(best);
        snprintf(out->best, sizeof out->best, "Best - %d:%02d.%d", ms / 60000, ms / 1000 - 60 * (ms / 60000),
                 ms % 1000 / 100);
    }
}

void hud_results_table(int viewed_slot, HudResults* out)
{
    *out = HudResults{};
    out->official = race_state.finished != 0;
    // Once the race is over the table switches from the running order to the final one, and every
    // value below must come from the same chosen array.
    const RaceOrderEntry* order = out->official ? race_state.final_order : race_state.order;
    int count = clamp_count(out->official ? race_state.final_count : race_state.order_count);
    if (count == 0 || !bike_check_finished(slot_bike(order[0].slot))) return;
    out->shown = 1;

    for (int i = 0; i < count; i++) {
        Bike* b = slot_bike(order[i].slot);
        // Riders still on the track are skipped, so row_count can lag behind i. The bands follow
        // the row number, while the gap still uses the order index.
        if (!bike_check_finished(b)) continue;
        HudResultsRow& row = out->rows[out->row_count];
        row.slot = order[i].slot;
        float grey = order[i].slot == viewed_slot ? 1.0f : 0.75f;
        row.rgba[0] = row.rgba[1] = row.rgba[2] = grey;
        row.rgba[3] = 1;
        row.band = out->row_count % 2 == 1;
        snprintf(row.number, sizeof row.number, "%3s", bike_get_number(b));
        snprintf(row.lap, sizeof row.lap, "L%d", hud_lap_number(order[i].gates));
        double gap = hud_gap_ticks(order, count, i) * dt;
        // The leader's positive lead is printed as 0.000; the others' negative distance changes
        // sign, so -1.25 reads as 1.250 behind the rider ahead.
        snprintf(row.gap, sizeof row.gap, "%7.3f", gap > 0 ? 0.0 : -gap);
        int best = race_best_lap(b);
        int ms = to_ms(bike_lap_time(b, best));
        snprintf(row.best, sizeof row.best, "%d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
        snprintf(row.best_lap, sizeof row.best_lap, "(%d)", best);
        out->row_count++;
    }

    if (!out->official) return;
    // Counted from the drop of the gate to the winner's order time, not from tick 0.
    int ms = to_ms(((double)order[0].time - race_state.gate_drop_tick) * dt);
    snprintf(out->total, sizeof out->total, "Total Race Time: %d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    for (int i = 0; i < count; i++) {
        Bike* b = slot_bike(order[i].slot);
        int passed = bike_get_gates_passed(b);
        if (passed < 1) continue;
        // The tick at which the rider's last gate was really passed. Whatever the final order time
        // has beyond it is shown as the penalty in seconds.
        int g = bike_get_gate_tick(b, passed - 1);
        // A last gate without a tick (skipped) says nothing about a penalty.
        if (g < 0 || g >= order[i].time) continue;
        char laps[32] = "";
        // Laps taken away: the bike's own lap count less the laps that its gates in the final
        // order are worth. The word is left out when no lap was lost.
        int m = bike_lap_and_gate(b) - hud_lap_number(order[i].gates);
        if (m > 0) snprintf(laps, sizeof laps, "%d %s ", m, m == 1 ? "lap" : "laps");
        // The count rises once only, because sizeof does not evaluate its operand.
        snprintf(out->penalties[out->penalty_count++], sizeof out->penalties[0],
                 "%3s penalized %s%.2f seconds for cutting track", bike_get_number(b), laps,
                 ((double)order[i].time - g) * dt);
    }
}

void hud_stats_lines(int fps, HudLines* out)
{
    out->count = 0;
    // Hands out the next free row and counts it, without a bounds check. It relies on the
    // statistics being few and on the log being cut to the remaining room below.
    auto line = [out]() { return out->text[out->count++]; };
    const size_t w = HUD_LINE_WIDTH;
    if (hud_draw_fps) snprintf(line(), w, "FPS - %d", fps);
    if (hud_draw_time) {
        // Negative until the gate drops; the clock then stands at 0:00.0.
        int ticks = race_state.tick - race_state.gate_drop_tick;
        int ms = to_ms((ticks > 0 ? ticks : 0) * dt);
        snprintf(line(), w, "Time - %d:%02d.%d ", ms / 60000, ms / 1000 % 60, ms % 1000 / 100);
    }
    if (hud_draw_ping && net_socket != -1 && net_client_slot >= 0 && net_client_slot < RACE_SLOTS)
        snprintf(line(), w, "Ping - %dms (%dms offset)", net_ping[net_client_slot],
                 to_int(((double)net_server_tick - race_state.tick) * dt * 1000));
    if (hud_draw_render_stats) {
        RenderMaxima& m = render_maxima;
        int ground = terrain_current ? terrain_current->polygon_count : 0;
        int decals = terrain_current ? terrain_current->composition_count : 0;
        // Raises the maximum before returning it, so the printed maximum is never below the
        // current value beside it.
        auto raise = [](int* max, int v) {
            if (v > *max) *max = v;
            return *max;
        };
        snprintf(line(), w, "Ground polygons - %d max=%d", ground, raise(&m.ground, ground));
        snprintf(line(), w, "Model polygons - %d max=%d", render_stats.model_polygons,
                 raise(&m.models, render_stats.model_polygons));
        snprintf(line(), w, "Billboards - %d max=%d", render_stats.billboards,
                 raise(&m.billboards, render_stats.billboards));
        snprintf(line(), w, "Decals - %d max=%d", decals, raise(&m.decals, decals));
        snprintf(line(), w, "Texture Changes - %d max=%d", render_stats.texture_changes,
                 raise(&m.textures, render_stats.texture_changes));
        snprintf(line(), w, "Shader Changes - %d max=%d", shader_set.switches,
                 raise(&m.shaders, shader_set.switches));
    }
    // The message log's lines on screen, oldest first (the newest are kept
    // when more are on screen than fit).
    int on = message_log.overlay_count, room = HUD_LINES_MAX - out->count;
    // Index 0 is the newest message, so lowering the start of the countdown drops the oldest: with
    // 20 on screen and room for 15, indices 14 to 0 are written.
    if (on > room) on = room;
    for (int i = on; i >= 1; i--) snprintf(line(), w, "%.127s", message_log_line(i - 1));
}

// All ids are 0 until hud_load_textures has run, and the drawing functions skip a picture whose id
// is 0.
static HudTextures start_textures;

void hud_load_textures()
{
    start_textures.tach = tex_load("!@tach.png");
    start_textures.shifter = tex_load("!@shifter.png");
    start_textures.pitboard = tex_load("!@pitboard.png");
}

HudTextures hud_textures()
{
    HudTextures t = start_textures;
    // Read anew on each call, as the map belongs to the track while the other three last for the
    // whole run.
    t.map = track_map_texture;
    return t;
}

// ---------------------------------------------------------------- drawing

void hud_draw_arc(float a0, float a1, float r_inner, float r_outer, const float* inner_rgba, const float* outer_rgba)
{
    if (!std::isfinite(a0) || !std::isfinite(a1)) return;
    double turns = std::fabs((double)a1 - a0) * 62 / (2 * M_PI);
    // Limits the strip to about 100 turns, and compares as a double so that a huge angle cannot
    // overflow the cast.
    int n = turns < 6200 ? (int)turns : 6200;
    glBegin(GL_QUAD_STRIP);
    // Draws n + 1 segments, which needs n + 2 pairs of points. A quarter turn gives n = 15 and so
    // 16 segments; an arc of no length still divides by 1.
    for (int k = 0; k <= n + 1; k++) {
        double a = a0 + ((double)a1 - a0) * k / (n + 1);
        float s = (float)std::sin(a), c = (float)std::cos(a);
        glColor4fv(inner_rgba);
        glVertex3f(r_inner * s, r_inner * c, 0);
        glColor4fv(outer_rgba);
        glVertex3f(r_outer * s, r_outer * c, 0);
    }
    glEnd();
}

void hud_draw_lean_indicator(Bike* b)
{
    dBodyID body = b ? bike_get_frame_body(b) : nullptr;
    if (!body || !terrain_current) return;
    const dReal* p = dBodyGetPosition(body);
    float n[3];
    terrain_normal_at(terrain_current, (float)p[0], (float)p[2], n);
    dVector3 v;
    // Brings the ground normal into the bike's own frame, so the lean is measured against the
    // slope under the bike and not against the horizon. An upright bike on any slope gives an
    // angle near 0.
    dBodyVectorFromWorld(body, n[0], n[1], n[2], v);
    double angle = std::atan2(v[0], v[1]);
    if (!std::isfinite(angle)) return;

    glPushMatrix();
    glTranslatef(0, 0, -1);
    float s = 0.9336100509462797f * view_extent_y;
    glScalef(s, s, s);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float red_in[4] = {1, 0, 0, 0}, red_out[4] = {1, 0, 0, 0.25f};
    const float black_in[4] = {0, 0, 0, 0}, black_out[4] = {0, 0, 0, 0.25f};
    // The limit is a fifth of pi, 36 degrees; a larger lean to either side turns the arc red.
    bool steep = std::fabs(angle) > 0.6283185307179586;
    const float* in = steep ? red_in : black_in;
    const float* out = steep ? red_out : black_out;
    const float half = (float)(M_PI / 2);
    // The arc starts at the horizontal, on the left for a positive angle and on the right for a
    // negative one, and grows upwards with the lean.
    if (angle >= 0)
        hud_draw_arc((float)angle - half, -half, 0.5f, 1, in, out);
    else
        hud_draw_arc(half, (float)angle + half, 0.5f, 1, in, out);
    glDisable(GL_BLEND);
    glPopMatrix();
}

void hud_draw_race_with(int slot, const HudTextures* textures)
{
    // Given no textures, all ids are 0: the pictures and the map are left out while the needle and
    // the texts are still drawn.
    const HudTextures none{};
    const HudTextures* tx = textures ? textures : &none;
    float X = view_extent_x, Y = view_extent_y;
    Bike* b = slot_bike(slot);
    overlay_begin();
    // An empty slot drops only the parts that belong to a bike; the map and the start text do not
    // depend on one.
    if (b) {
        draw_tachometer(b, tx, X, Y);
        draw_pit_board(slot, tx, X, Y);
        draw_lapper_line(slot, X, Y);
        plain_state();
        if (setting_lean_indicator.index != 0) hud_draw_lean_indicator(b);
    }
    draw_map(slot, tx->map, X, Y);
    draw_start_text();
    overlay_end();
}

void hud_draw_race(int slot)
{
    HudTextures t = hud_textures();
    hud_draw_race_with(slot, &t);
}

void hud_draw_results_stats(int slot)
{
    overlay_begin();
    ui_begin_hud(50);
    // Some two hundred short texts: one draw for all of them, over the bands.
    font_batch_begin();
    static HudResults res;  // a frame's table; too big to want on the stack each frame
    hud_results_table(slot, &res);
    if (res.shown) {
        glPushMatrix();
        glTranslatef(0.25f, -0.25f, 0);
        ui_fill_rect(0, 0, 0, 0.25f, 0, 1, 17, -0.5f);
        font_draw_centered_shadowed(1, 1, 1, 1, 0, 17, res.official ? "Final Results" : "Unofficial Results");
        // The headings are half size, so their positions are twice those of the rows below: the
        // right edge 34 here is 17 there.
        glScalef(0.5f, 0.5f, 0.5f);
        glTranslatef(0, -1, 0);
        font_draw_centered_shadowed(1, 1, 1, 1, 0, 4, "No.");
        font_draw_centered_shadowed(1, 1, 1, 1, 4, 8.5f, "Lap");
        font_draw_centered_shadowed(1, 1, 1, 1, 8.5f, 19, "Gap");
        font_draw_centered_shadowed(1, 1, 1, 1, 19, 29, "Best Time");
        font_draw_centered_shadowed(1, 1, 1, 1, 29, 34, "BLap");
        glScalef(2, 2, 2);
        glTranslatef(0, -1, 0);
        for (int i = 0; i < res.row_count; i++) {
            const HudResultsRow& row = res.rows[i];
            const float* c = row.rgba;
            if (row.band) ui_fill_rect(1, 1, 1, 0.25f, 0, 1, 17, 0);
            font_draw_right_shadowed(c[0], c[1], c[2], c[3], 2, row.number);
            font_draw_right_shadowed(c[0], c[1], c[2], c[3], 4.25f, row.lap);
            font_draw_right_shadowed(c[0], c[1], c[2], c[3], 9, row.gap);
            font_draw_right_shadowed(c[0], c[1], c[2], c[3], 14.5f, row.best);
            font_draw_right_shadowed(c[0], c[1], c[2], c[3], 17, row.best_lap);
            glTranslatef(0, -1, 0);
        }
        if (res.official) {
            font_draw_shadowed(0.75f, 0.75f, 0.75f, 1, res.total);
            glTranslatef(0, -2, 0);
            glScalef(0.5f, 0.5f, 0.5f);
            for (int i = 0; i < res.penalty_count; i++) {
                font_draw_shadowed(1, 0, 0, 1, res.penalties[i]);
                glTranslatef(0, -1, 0);
            }
            glScalef(2, 2, 2);
            glTranslatef(0, -0.5f, 0);
        }
        glPopMatrix();
        // Moves the statistics and messages to the right of the table; without a table they start
        // at the left edge.
        glTranslatef(17.5f, 0, 0);
    }

    // Must be read before the two resets, which start a new measuring period. The figure therefore
    // covers the slowest frame since this overlay was last drawn.
    int fps = hud_fps(frame_time_max);
    frame_time_min = 1.0;
    frame_time_max = 0;
    HudLines lines;
    hud_stats_lines(fps, &lines);
    for (int i = 0; i < lines.count; i++) {
        font_draw_shadowed_white(lines.text[i]);
        glTranslatef(0, -1, 0);
    }
    // The scopes close in the reverse order of their opening, so the collected texts go out before
    // the overlay's state and matrix are given back.
    font_batch_end();
    ui_end();
    overlay_end();
}
