// Ground tiles: the "tileinfo" and "texturelist" readers, the transition ids
// of the editor's tile painting and the curve lookups of the wheel contacts.
#include "track/terrain/ground_tiles.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files/vfile.h"
#include "base/image/texture.h"
#include "base/util/console.h"
#include "base/util/util.h"
#include "track/terrain/terrain.h"

// Turns a track's tile description into the per-slot arrays of the Terrain record and evaluates
// the curves stored there. Both readers first put a default tile into slot 0, then build one
// GroundTile at a time, copy it into the next slot and remember its texture name. Transition ids
// are worked out only after the last tile, because a name may refer to a tile that comes later.
// The curve lookups rely on what the readers leave behind: speeds in ascending order, with speed 0
// ending a curve shorter than the full count. Texture loads go through the pointer below, so a
// replacement must be set before any reader or default function runs.
unsigned (*ground_texture_loader)(const char* name) = tex_load;

// The slowest speed a curve point may have: speed 0 ends a curve.
static const float MIN_CURVE_SPEED = 9.5367431640625e-07f;  // 2^-20
static const float PI_F = 3.14159265358979323846f;

void roost_type_defaults(RoostType* r)
{
    memset(r, 0, sizeof *r);
    r->kind = ROOST_NONE;
    // A default tile asks for this same name once per roost slot, and the readers build many such
    // tiles, so the loader must cope with repeated requests.
    r->texture = ground_texture_loader("@roost.png");
    r->count = 10;
    r->dig = 1;
    r->slip_threshold = 4;
    r->slow_angle = PI_F / 2;
    r->fast_angle = PI_F / 16;
    r->slow_speed = 0;
    r->fast_speed = 64;
    r->size = 0.25f;
    r->grow = 4;
    r->drag = 0.5f;
    r->vscale = 1;
    r->randomize = 15;
    r->r = r->g = r->b = r->a = 255;
    r->fade_r = r->fade_g = r->fade_b = 0;
    // Two steps down per tick bring an alpha of 255 to nothing in about 128 ticks, which is one
    // second.
    r->fade_a = -2;
}

// Constant curves: every point carries the value, only the first has a speed.
static void constant_curves(GroundTile* t, float mu, float a, float b)
{
    // The zero speeds matter: a reader that fills points from index 0 upward leaves a 0 behind its
    // last one, and that ends the curve.
    for (int i = 0; i < GROUND_CURVE_POINTS; i++) {
        t->friction_mu[i] = mu;
        t->friction_v[i] = 0;
        t->roll_ab[i][0] = a;
        t->roll_ab[i][1] = b;
        t->roll_v[i] = 0;
    }
    // A single point with a speed above 0 makes the lookups return its value at every speed, as
    // there is no second point to blend towards.
    t->friction_v[0] = 1;
    t->roll_v[0] = 1;
}

void ground_tile_defaults(GroundTile* t)
{
    memset(t, 0, sizeof *t);
    constant_curves(t, 1, 5, 15);
    for (int i = 0; i < GROUND_ROOST_TYPES; i++) roost_type_defaults(&t->roost[i]);
    t->texture = 0;
    t->transition = 0;
}

void ground_tile_store(Terrain* terrain, int i, const GroundTile* t)
{
    if (i < 0 || i >= GROUND_TILE_SLOTS) return;
    terrain->tile_textures[i] = t->texture;
    // Whole arrays are copied, unused points included, so the zero speeds that end a curve arrive
    // too and nothing of an earlier tile in this slot remains. The tile count is left to the
    // caller.
    memcpy(terrain->friction_mu[i], t->friction_mu, sizeof t->friction_mu);
    memcpy(terrain->friction_v[i], t->friction_v, sizeof t->friction_v);
    memcpy(terrain->roll_ab[i], t->roll_ab, sizeof t->roll_ab);
    memcpy(terrain->roll_v[i], t->roll_v, sizeof t->roll_v);
    memcpy(terrain->roost[i], t->roost, sizeof t->roost);
    terrain->tile_transition[i] = t->transition;
}

// Both readers start here: a track whose file commits no tile still gets a
// usable slot 0, which the tile map of such a track is clamped to.
static void start_tiles(Terrain* terrain)
{
    GroundTile t;
    ground_tile_defaults(&t);
    ground_tile_store(terrain, 0, &t);
    terrain->tile_count = 0;
}

// ---------------------------------------------------------------------------
// Transition ids

const char* ground_tile_name(const char* texture_name)
{
    const char* s = texture_name[0] == '@' ? texture_name + 1 : texture_name;
    const char* slash = strrchr(s, '/');
    return slash ? slash + 1 : s;
}

// The first tile whose name is the component followed by a ".", or -1.
static int component_tile(const char* component, size_t len, const char* const* names, int count)
{
    for (int i = 0; i < count; i++)
        if (strncmp(names[i], component, len) == 0 && names[i][len] == '.') return i;
    return -1;
}

// Packs the first tile into bits 16 to 23, the second into bits 8 to 15 and four flags into the
// low bits. With dirt.png as tile 2 and grass.png as tile 5, "dirt-grass-0110.png" gives 0x020506.
int terrain_tile_name_match(const char* name, const char* const* names, int count)
{
    const char* dash = strchr(name, '-');
    // Without a dash the whole name is the component, extension included. "dirt.png" therefore
    // looks for "dirt.png." and normally finds nothing, which returns -1, the answer for a plain
    // tile.
    size_t len = dash ? (size_t)(dash - name) : strlen(name);
    int a = component_tile(name, len, names, count);
    if (a < 0) return -1;
    // A name such as "dirt" matches the tile "dirt.png" but names no second tile.
    if (!dash) return -256;
    const char* second = dash + 1;
    // A name such as "dirt-alt2.png" is a variant of its first tile and not a transition. It gets
    // that tile in both places, the same id the plain tile has.
    if (strncmp(second, "alt", 3) == 0 && second[3] >= '0' && second[3] <= '9') return (a << 16) | (a << 8);
    dash = strchr(second, '-');
    len = dash ? (size_t)(dash - second) : strlen(second);
    int b = component_tile(second, len, names, count);
    if (b < 0) return -256;
    int id = (a << 16) | (b << 8);
    if (!dash) return id;
    int bits = 0;
    for (int i = 0; i < 4; i++) {
        char c = dash[1 + i];  // stops at the terminator, which is no bit
        // All four flags must be present. "dirt-grass-01.png" stops at the "." and returns the id
        // with no flag set, not with the two read so far.
        if (c != '0' && c != '1') return id;
        // The first digit is the highest flag: "1000" gives 8 and "0001" gives 1.
        if (c == '1') bits |= 8 >> i;
    }
    return id | bits;
}

// names[t] is the texture name tile t was read with (null for none).
static void compute_transitions(Terrain* terrain, char* const* texture_names, int count)
{
    const char* names[GROUND_TILE_SLOTS];
    for (int t = 0; t < count; t++) names[t] = texture_names[t] ? ground_tile_name(texture_names[t]) : "";
    for (int t = 0; t < count; t++) {
        int id = terrain_tile_name_match(names[t], names, count);
        // Only -1 is replaced, by an id naming the tile itself twice: tile 3 becomes 0x030300. The
        // -256 of an unresolved transition is stored as it is.
        terrain->tile_transition[t] = id == -1 ? (t << 16) | (t << 8) : id;
    }
}

static void free_names(char** names, int count)
{
    for (int i = 0; i < count; i++) free(names[i]);
}

// ---------------------------------------------------------------------------
// "tileinfo"

namespace {
// The tile being described until "addtile" commits it. Each counter is both the number of entries
// read and the index of the next one.
struct PendingTile {
    GroundTile tile;
    int friction_points;
    int roll_points;
    int roost_types;
    char* name;  // the "texture" value, null before one
};
}  // namespace

static void pending_reset(PendingTile* p)
{
    ground_tile_defaults(&p->tile);
    p->friction_points = p->roll_points = p->roost_types = 0;
    // Frees the old name, so the record must be zeroed before the first reset, and a name handed
    // on elsewhere must be cleared from it first.
    free(p->name);
    p->name = nullptr;
}

// Truncates toward zero within the range of int; NaN gives 0.  Converting a
// float outside that range to int would be undefined.
static int clamp_to_int(float x)
{
    // A double holds both int limits exactly. As a float, INT_MAX would round up to 2^31 and the
    // comparison would let that value through to the cast.
    double d = x;
    if (!(d == d)) return 0;
    if (d < (double)INT_MIN) return INT_MIN;
    if (d > (double)INT_MAX) return INT_MAX;
    return (int)d;
}

// A speed below the slowest allowed (or NaN) becomes the slowest, so that it
// neither ends the curve nor upsets the ordering.
static float curve_speed(float v) { return v >= MIN_CURVE_SPEED ? v : MIN_CURVE_SPEED; }

static void tileinfo_friction(PendingTile* p, const char* value)
{
    if (p->friction_points >= GROUND_CURVE_POINTS) {
        console_print("tileinfo warning: too many friction points\n");
        return;
    }
    // A line that gives fewer numbers still adds its point; the missing ones
    // read as 0 and are clamped like any other.
    float mu = 0, v = 0;
    if (sscanf(value, "%f %f", &mu, &v) != 2) console_print("tileinfo warning: bad friction parameters\n");
    int i = p->friction_points++;
    // Written so that NaN fails the test and becomes 0, as a negative friction does.
    p->tile.friction_mu[i] = mu > 0 ? mu : 0;
    p->tile.friction_v[i] = curve_speed(v);
}

static void tileinfo_roll_resist(PendingTile* p, const char* value)
{
    if (p->roll_points >= GROUND_CURVE_POINTS) {
        console_print("tileinfo warning: too many roll_resist points\n");
        return;
    }
    float a = 0, b = 0, v = 0;
    if (sscanf(value, "%f %f %f", &a, &b, &v) != 3) console_print("tileinfo warning: bad roll_resist parameters\n");
    int i = p->roll_points++;
    // Negative or NaN coefficients become 0, so a stored curve cannot push the wheel forward.
    p->tile.roll_ab[i][0] = a >= 0 ? a : 0;
    p->tile.roll_ab[i][1] = b >= 0 ? b : 0;
    p->tile.roll_v[i] = curve_speed(v);
}

// Reads a decimal number at the start of text: sign, digits with an optional
// point, optional exponent.  Hex, "inf" and "nan" are not numbers here.
static bool read_decimal(const char* text, float* out)
{
    // Finds the extent of the number by hand and gives strtof a copy of just that part, since
    // strtof itself would accept the forms ruled out above. Text after the number is ignored:
    // "12abc" reads as 12, and "0x10" as 0.
    const char* p = text;
    if (*p == '+' || *p == '-') p++;
    int digits = 0;
    while (*p >= '0' && *p <= '9') p++, digits++;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++, digits++;
    }
    // Digits on either side of the point are enough, so ".5" and "5." pass while "." or a lone
    // sign does not.
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') e++;
        // The exponent counts only with a digit in it. For "1e" or "1e+" the end stays before the
        // "e" and the result is 1.
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') e++;
            p = e;
        }
    }
    char buf[1024];
    size_t n = (size_t)(p - text);
    if (n >= sizeof buf) n = sizeof buf - 1;  // tokens come from a 1023-character line
    memcpy(buf, text, n);
    buf[n] = 0;
    *out = strtof(buf, nullptr);
    return true;
}

namespace {
enum RoostKeyKind { KEY_TEXTURE, KEY_SPLASH, KEY_FLOAT, KEY_COLOUR, KEY_FADE };

// Describes one parameter and where its value goes. The kind decides which member pointer is used,
// and the others stay null. Keys include their "=", so none is the beginning of another and "r="
// cannot catch "randomize=".
struct RoostKey {
    const char* key;
    RoostKeyKind kind;
    float RoostType::* real;
    unsigned char RoostType::* colour;
    signed char RoostType::* fade;
};
}  // namespace

// Matched by prefix, first match wins.
static const RoostKey ROOST_KEYS[] = {
    {"texture=", KEY_TEXTURE, nullptr, nullptr, nullptr},
    {"splash=", KEY_SPLASH, nullptr, nullptr, nullptr},
    {"count=", KEY_FLOAT, &RoostType::count, nullptr, nullptr},
    {"dig=", KEY_FLOAT, &RoostType::dig, nullptr, nullptr},
    {"slip_threshold=", KEY_FLOAT, &RoostType::slip_threshold, nullptr, nullptr},
    {"slow_angle=", KEY_FLOAT, &RoostType::slow_angle, nullptr, nullptr},
    {"fast_angle=", KEY_FLOAT, &RoostType::fast_angle, nullptr, nullptr},
    {"slow_speed=", KEY_FLOAT, &RoostType::slow_speed, nullptr, nullptr},
    {"fast_speed=", KEY_FLOAT, &RoostType::fast_speed, nullptr, nullptr},
    {"size=", KEY_FLOAT, &RoostType::size, nullptr, nullptr},
    {"grow=", KEY_FLOAT, &RoostType::grow, nullptr, nullptr},
    {"drag=", KEY_FLOAT, &RoostType::drag, nullptr, nullptr},
    {"vscale=", KEY_FLOAT, &RoostType::vscale, nullptr, nullptr},
    {"randomize=", KEY_FLOAT, &RoostType::randomize, nullptr, nullptr},
    {"r=", KEY_COLOUR, nullptr, &RoostType::r, nullptr},
    {"g=", KEY_COLOUR, nullptr, &RoostType::g, nullptr},
    {"b=", KEY_COLOUR, nullptr, &RoostType::b, nullptr},
    {"a=", KEY_COLOUR, nullptr, &RoostType::a, nullptr},
    {"fade_r=", KEY_FADE, nullptr, nullptr, &RoostType::fade_r},
    {"fade_g=", KEY_FADE, nullptr, nullptr, &RoostType::fade_g},
    {"fade_b=", KEY_FADE, nullptr, nullptr, &RoostType::fade_b},
    {"fade_a=", KEY_FADE, nullptr, nullptr, &RoostType::fade_a},
};

static void roost_token(RoostType* r, const char* token)
{
    for (const RoostKey& k : ROOST_KEYS) {
        size_t len = strlen(k.key);
        if (strncmp(token, k.key, len) != 0) continue;
        const char* rest = token + len;
        if (k.kind == KEY_TEXTURE) {
            r->texture = ground_texture_loader(rest);
            return;
        }
        float x = 0;
        bool ok = read_decimal(rest, &x);
        if (k.kind == KEY_SPLASH) {
            // Only a readable nonzero value changes the kind. "splash=0" leaves the dirt kind that
            // tileinfo_roost has set, and an unreadable value does so without a warning.
            if (ok && x != 0) r->kind = ROOST_SPLASH;
            return;
        }
        if (!ok) {
            console_printf("tileinfo warning: bad %.*s\n", (int)(len - 1), k.key);
            x = 0;
        }
        // Colours keep the low eight bits and so wrap: 300 becomes 44 and -1 becomes 255. A fade
        // of -256 per second becomes -2 per tick, while anything smaller than 128 per second in
        // size truncates to 0.
        if (k.kind == KEY_FLOAT)
            r->*k.real = x;
        else if (k.kind == KEY_COLOUR)
            r->*k.colour = (unsigned char)(clamp_to_int(x) & 255);
        else  // the file gives the change per second, a tick is 1/128 s
            r->*k.fade = (signed char)(clamp_to_int(x * (1.0f / 128)) & 255);
        return;
    }
    console_printf("tileinfo warning: unknown roost parameter '%.40s'\n", token);
}

static bool roost_separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\b'; }

static void tileinfo_roost(PendingTile* p, const char* value)
{
    if (p->roost_types >= GROUND_ROOST_TYPES) {
        console_print("tileinfo warning: too many roost types\n");
        return;
    }
    RoostType* r = &p->tile.roost[p->roost_types++];
    // Naming a roost switches its slot on. Slots that no line fills keep ROOST_NONE from the
    // defaults.
    r->kind = ROOST_DIRT;
    char token[1024];
    const char* s = value;
    for (;;) {
        while (*s && roost_separator(*s)) s++;
        if (!*s) break;
        size_t n = 0;
        bool quoted = false;
        // Quotes may open anywhere in a token and are dropped, so texture="my dirt.png" arrives as
        // one token with its space. An unclosed quote runs to the end of the line, and characters
        // beyond the buffer are left out.
        for (; *s && (quoted || !roost_separator(*s)); s++) {
            if (*s == '"')
                quoted = !quoted;
            else if (n < sizeof token - 1)
                token[n++] = *s;
        }
        token[n] = 0;
        roost_token(r, token);
    }
}

// Stable, and only over the points given (the defaults behind them stay).
static void sort_points(float* v, float* values, int width, int count)
{
    for (int i = 1; i < count; i++) {
        // Equal speeds are not swapped, so their points stay in file order. Each swap moves the
        // whole row of width values along with its speed; otherwise the curve would pair values
        // with the wrong speeds.
        for (int j = i; j > 0 && v[j - 1] > v[j]; j--) {
            float t = v[j];
            v[j] = v[j - 1];
            v[j - 1] = t;
            for (int c = 0; c < width; c++) {
                t = values[j * width + c];
                values[j * width + c] = values[(j - 1) * width + c];
                values[(j - 1) * width + c] = t;
            }
        }
    }
}

static bool is_key_end(char c) { return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int terrain_parse_tileinfo(Terrain* terrain, VFile* file)
{
    start_tiles(terrain);
    char* names[GROUND_TILE_SLOTS] = {};
    int count = 0;
    // Zeroed first because pending_reset frees the name it finds.
    PendingTile p = {};
    pending_reset(&p);
    char line[1024];
    // Stops once every slot is taken, so count is a valid index for both names and the terrain's
    // slots inside the loop.
    while (file && count < GROUND_TILE_SLOTS && vfile_gets(file, line, sizeof line)) {
        char* key = line;
        while (*key == ' ' || *key == '\t' || *key == '\r' || *key == '\n') key++;
        if (!*key) continue;
        char* end = key;
        while (!is_key_end(*end)) end++;
        char* value = end;
        while (*value == ' ' || *value == '\t') value++;
        value[strcspn(value, "\r\n")] = 0;
        *end = 0;  // after the value is cut: the key may end where the value does

        if (strcmp(key, "texture") == 0) {
            p.tile.texture = ground_texture_loader(value);
            free(p.name);
            // Keeps a copy, because the value points into the line buffer that the next read
            // overwrites. A second "texture" line replaces the first.
            p.name = xstrdup(value);
        } else if (strcmp(key, "friction") == 0) {
            tileinfo_friction(&p, value);
        } else if (strcmp(key, "roll_resist") == 0) {
            tileinfo_roll_resist(&p, value);
        } else if (strcmp(key, "roost") == 0) {
            tileinfo_roost(&p, value);
        } else if (strcmp(key, "addtile") == 0) {
            GroundTile* t = &p.tile;
            // Points may stand in any order in the file, but the lookups stop at the first speed
            // above theirs, so they are sorted before the tile is stored.
            sort_points(t->friction_v, t->friction_mu, 1, p.friction_points);
            sort_points(t->roll_v, &t->roll_ab[0][0], 2, p.roll_points);
            ground_tile_store(terrain, count, t);
            names[count++] = p.name;
            // The name now belongs to the names array. Cleared here, or the reset would free it
            // while compute_transitions still needs it.
            p.name = nullptr;
            pending_reset(&p);
        } else {
            console_printf("tileinfo warning: Unknown identifier '%.950s'\n", key);
        }
    }
    // Settings after the last "addtile" belong to no tile and are dropped, with just their name
    // left to free.
    free(p.name);
    terrain->tile_count = count;
    compute_transitions(terrain, names, count);
    free_names(names, count);
    return 1;
}

// ---------------------------------------------------------------------------
// "texturelist"

int terrain_read_texturelist(Terrain* terrain, VFile* file)
{
    start_tiles(terrain);
    char* names[GROUND_TILE_SLOTS] = {};
    int count = 0;
    char line[1023];
    while (file && count < GROUND_TILE_SLOTS && vfile_gets(file, line, sizeof line)) {
        char* s = line;
        while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
        if (!*s) continue;
        float mu = 1, a = 5, b = 15;
        // %n is not counted in sscanf's result, hence the 3 below. It stays -1 if scanning ends
        // before it is reached, and the name is then taken as empty.
        int name_at = -1;
        char* name = s;
        // A line that does not start with three numbers is a name as a whole. The defaults are set
        // again in that case, as a name like "2 lanes.png" has already put 2 into mu.
        if (sscanf(s, "%f %f %f %n", &mu, &a, &b, &name_at) == 3)
            name = name_at >= 0 ? s + name_at : s + strlen(s);
        else
            mu = 1, a = 5, b = 15;
        // The line end goes, and the CR before it of a file written with CR LF
        // line ends, or no texture of such a file would be found.
        char* stop = name + strlen(name);
        if (stop > name && stop[-1] == '\n') *--stop = 0;
        if (stop > name && stop[-1] == '\r') *--stop = 0;

        GroundTile t;
        memset(&t, 0, sizeof t);
        constant_curves(&t, mu, a, b);
        for (int i = 0; i < GROUND_ROOST_TYPES; i++) roost_type_defaults(&t.roost[i]);
        // This format has no roost lines, so each tile gets one dirt spray with default values and
        // the other slots stay off.
        t.roost[0].kind = ROOST_DIRT;
        char texture[1024 + 1];
        snprintf(texture, sizeof texture, "@%s", name);
        t.texture = ground_texture_loader(texture);
        ground_tile_store(terrain, count, &t);
        // The "@" is stored with the name and removed again by ground_tile_name before matching.
        names[count++] = xstrdup(texture);
    }
    terrain->tile_count = count;
    compute_transitions(terrain, names, count);
    free_names(names, count);
    return 1;
}

// ---------------------------------------------------------------------------
// Curves

float ground_friction(const Terrain* terrain, int t, float speed_squared)
{
    // Finds the first point faster than the given speed and blends from the one before it. With
    // friction 1.0 at speed 10 and 0.6 at 20, a squared speed of 250 lies halfway between 100 and
    // 400 and gives 0.8.
    const float* mu = terrain->friction_mu[t];
    const float* v = terrain->friction_v[t];
    int p = 0;
    while (p < GROUND_CURVE_POINTS && v[p] != 0 && !(v[p] * v[p] > speed_squared)) p++;
    if (p == 0) return mu[0];
    // Past the last point the curve stays flat. A NaN speed ends here too, because the negated
    // comparison in the loop lets it pass every point.
    if (p == GROUND_CURVE_POINTS || v[p] == 0) return mu[p - 1];
    float v0 = v[p - 1] * v[p - 1], v1 = v[p] * v[p];
    // The divisor cannot be 0, even with duplicate speeds: the loop passed point p - 1 and stopped
    // at p, so their squares lie on different sides of the given value.
    float f = (speed_squared - v0) / (v1 - v0);
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    return mu[p - 1] + f * (mu[p] - mu[p - 1]);
}

void ground_roll_resist(const Terrain* terrain, int t, float speed, float* a, float* b)
{
    const float (*ab)[2] = terrain->roll_ab[t];
    const float* v = terrain->roll_v[t];
    int p = 0;
    while (p < GROUND_CURVE_POINTS && v[p] != 0 && !(v[p] > speed)) p++;
    if (p == 0 || p == GROUND_CURVE_POINTS || v[p] == 0) {
        // Outside the curve the nearest end point is used: the first one below its speed or when
        // the curve is empty, otherwise the last one given.
        int q = p == 0 ? 0 : p - 1;
        *a = ab[q][0];
        *b = ab[q][1];
        return;
    }
    // Blends over plain speed, not its square. With (5, 15) at speed 1 and (9, 19) at 3, speed 2
    // gives f = 0.5 and the pair (7, 17).
    float f = (speed - v[p - 1]) / (v[p] - v[p - 1]);
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    *a = ab[p - 1][0] + f * (ab[p][0] - ab[p - 1][0]);
    *b = ab[p - 1][1] + f * (ab[p][1] - ab[p - 1][1]);
}
