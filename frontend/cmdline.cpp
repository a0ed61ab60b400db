// Command-line options.
#include "frontend/cmdline.h"
#include "base/files/fs.h"
#include "editor/editor.h"
#include "frontend/camera.h"
#include "frontend/capture.h"
#include "frontend/game.h"
#include "frontend/net/net.h"
#include "frontend/ui/hud.h"
#include "frontend/ui/menu.h"
#include "racing/demo/demo.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns the program's arguments into settings. cmdline_parse walks them with an ArgCursor and
// tries args_match for one option after another; a match moves the cursor on and hands back any
// value, which the branch stores in command_line or in another part's global. Values are stored as
// they are read, so a repeated option overrides itself and those ahead of a bad argument have
// already taken effect when the parse stops. An argument that is no option becomes the demo file.
CommandLine command_line;

// Returns 1 and moves the cursor past what it used when the next argument is this option. A null
// value_out marks a plain flag, which has to match whole: "--debug=1" is not "--debug" and ends up
// as a bad option.
int args_match(ArgCursor* c, const char* name, const char** value_out)
{
    if (c->left <= 0 || c->options_ended) return 0;
    const char* arg = c->next[0];
    if (!value_out) {
        if (strcmp(arg, name) != 0) return 0;
        c->left--;
        c->next++;
        return 1;
    }
    // Flag calls return before this test, so "--" is noticed by the first option in the chain that
    // takes a value. It is used up without a match, and from then on each call returns 0 at the
    // top, which lets the remaining arguments reach the file branch of cmdline_parse.
    if (strcmp(arg, "--") == 0) {
        c->options_ended = 1;
        c->left--;
        c->next++;
        return 0;
    }
    size_t n = strlen(name);
    if (strcmp(arg, name) == 0) {
        c->left--;
        c->next++;
        // The following argument is the value whatever it looks like, so "--track --debug" names a
        // track "--debug". With none left the option still matches but the value is null, which
        // the caller has to check.
        if (c->left > 0) {
            *value_out = c->next[0];
            c->left--;
            c->next++;
        } else {
            *value_out = nullptr;
        }
        return 1;
    }
    // The '=' test keeps a longer option from matching its own beginning: for "--detail" the text
    // "--detail-x=1" has '-' at arg[n].
    if (strncmp(arg, name, n) == 0 && arg[n] == '=') {
        *value_out = arg + n + 1;
        c->left--;
        c->next++;
        return 1;
    }
    return 0;
}

static int bad_arg(const char* option)
{
    fprintf(stderr, "Bad arg for %s\n", option);
    return 1;
}

// Reads a leading number, so "3x" counts as 3; a null value or one without a number gives 0.
static int read_int(const char* v, int* out) { return v && sscanf(v, "%d", out) == 1; }

// NaN passes every clamp and "inf" wrecks any sum, so only finite numbers count.
static int read_float(const char* v, float* out)
{
    return v && sscanf(v, "%f", out) == 1 && std::isfinite(*out);
}

// Text without leading digits gives 0 rather than an error, and "24bit" gives 24.
static int decimal_prefix(const char* v) { return v ? (int)strtol(v, nullptr, 10) : 0; }

template <class T> static T clampv(T v, T lo, T hi) { return v < lo ? lo : v > hi ? hi : v; }

int cmdline_parse(int argc, char** argv)
{
    ArgCursor c{argc - 1, argv + 1, 0};
    command_line.depth = 16;
    while (c.left > 0) {
        const char* v = nullptr;
        int iv = 0;
        float fv = 0;
        if (args_match(&c, "--fugly", nullptr)) game_options.fugly = 1;
        else if (args_match(&c, "--nosound", nullptr)) command_line.nosound = 1;
        else if (args_match(&c, "--novertexarrays", nullptr)) game_options.novertexarrays = 1;
        else if (args_match(&c, "--nolearn", nullptr)) game_options.line_learning = 0;
        else if (args_match(&c, "--debug", nullptr)) game_options.debug = 1;
        else if (args_match(&c, "--super-debug", nullptr)) game_options.debug = 2;
        else if (args_match(&c, "--practice", nullptr)) game_options.practice = 1;
        else if (args_match(&c, "--warp", nullptr)) warp = 1;
        else if (args_match(&c, "--texture-detail", &v)) {
            if (!read_int(v, &iv)) return bad_arg("--texture-detail");
            // Sets the ground reduction as well, so order counts: "--texture-detail 3
            // --ground-texture-detail 1" gives 3 for models and 1 for ground, the other way round
            // 3 for both.
            game_options.model_texture_reduction = game_options.ground_texture_reduction = clampv(iv, 0, 4);
        } else if (args_match(&c, "--ground-texture-detail", &v)) {
            if (!read_int(v, &iv)) return bad_arg("--ground-texture-detail");
            game_options.ground_texture_reduction = clampv(iv, 0, 4);
        } else if (args_match(&c, "--roostfrequency", &v)) {
            if (!read_int(v, &iv)) return bad_arg("--roostfrequency");
            game_options.roost_frequency = clampv(iv, 0, 1000);
        } else if (args_match(&c, "--erode", &v)) {
            if (!read_float(v, &fv)) return bad_arg("--erode");
            game_options.erode = clampv(fv, 0.0f, 1.0f);
        } else if (args_match(&c, "--detail", &v)) {
            if (!read_float(v, &fv)) return bad_arg("--detail");
            game_options.detail = fv;
        } else if (args_match(&c, "--max-detail-distance", &v)) {
            if (!read_float(v, &fv)) return bad_arg("--max-detail-distance");
        } else if (args_match(&c, "--lod-scale", &v)) {
            if (!read_float(v, &fv)) return bad_arg("--lod-scale");
            game_options.lod_scale = clampv(fv, 1e-6f, 1e6f);
        } else if (args_match(&c, "--lod-bias", &v)) {
            if (!read_float(v, &fv)) return bad_arg("--lod-bias");
            game_options.lod_bias = fv;
        } else if (args_match(&c, "--lock-fps", &v)) {
            if (!read_float(v, &fv)) return bad_arg("--lock-fps");
            lock_fps = fv;
        } else if (args_match(&c, "--fake-lag", &v)) {
            if (!read_float(v, &fv)) return bad_arg("--fake-lag");
            // Scaled before the clamp: 250 is stored as 0.25, and 1000 or more as 1.0.
            net_fake_lag = clampv(fv * 0.001f, 0.0f, 1.0f);
        } else if (args_match(&c, "--fake-loss", &v)) {
            if (!read_int(v, &iv)) return bad_arg("--fake-loss");
            net_fake_loss = clampv(iv, 0, 100);
        } else if (args_match(&c, "--record-audio", &v)) {
            if (v) command_line.record_audio = v;
        } else if (args_match(&c, "--record-video", nullptr)) record_video = 1;
        else if (args_match(&c, "--rotate-lineup", &v)) {
            if (v) sscanf(v, "%d", &rotate_lineup);
        } else if (args_match(&c, "--editor", nullptr)) editor_enabled = 1;
        else if (args_match(&c, "--hidden-pause", nullptr)) show_pause_text = 0;
        else if (args_match(&c, "--hidden-hud", nullptr)) show_hud = 0;
        else if (args_match(&c, "--bikes", &v)) fprintf(stderr, "--bikes doesn't do anything anymore\n");
        else if (args_match(&c, "--width", &v)) {
            // The settings file's xres key uses this same variable, so if config_load runs later
            // and finds the key, the file's value wins.
            if (v) sscanf(v, "%d", &game_options.xres);
        } else if (args_match(&c, "--height", &v)) {
            if (v) sscanf(v, "%d", &game_options.yres);
        } else if (args_match(&c, "--depth", &v)) {
            if (v) command_line.depth = decimal_prefix(v);
        } else if (args_match(&c, "--draw-fps", &v)) {
            if (v) hud_draw_fps = decimal_prefix(v);
        } else if (args_match(&c, "--draw-time", &v)) {
            if (v) hud_draw_time = decimal_prefix(v);
        } else if (args_match(&c, "--draw-ping", &v)) {
            if (v) hud_draw_ping = decimal_prefix(v);
        } else if (args_match(&c, "--draw-render-stats", &v)) {
            if (v) hud_draw_render_stats = decimal_prefix(v);
        } else if (args_match(&c, "--accurate-skip", nullptr)) demo_accurate_skip = 1;
        else if (args_match(&c, "--track", &v)) {
            if (v) command_line.track = v;
        } else if (args_match(&c, "--connect", &v)) {
            if (v) net_server_address = strncmp(v, "skidmoor:", 9) == 0 ? v + 9 : v;
        } else if (args_match(&c, "--password", &v)) {
            if (v) net_set_password(const_cast<char*>(v));
        } else if (args_match(&c, "--chase-center", &v)) {
            float x, y, z;
            // Read into locals so that a refused value leaves chase_center as it was.
            if (!v || sscanf(v, "%f,%f,%f", &x, &y, &z) != 3 || !std::isfinite(x) || !std::isfinite(y) ||
                !std::isfinite(z))
                return bad_arg("--chase-center");
            chase_center[0] = x;
            chase_center[1] = y;
            chase_center[2] = z;
        } else if (args_match(&c, "--open-home", nullptr)) {
            fs_open_home_folder();
            command_line.open_home = 1;
            // Stops here with exit status 0; later arguments are not looked at.
            return 0;
        } else if (args_match(&c, "--glfinish", nullptr)) glfinish = 1;
        else if (args_match(&c, "--print-orientation", nullptr)) print_orientation = 1;
        else if (c.left > 0) {
            // Not an option (a "--" may just have ended the options).
            const char* arg = c.next[0];
            // A lone "-" is a bad option too; after "--" a file name may start with '-'.
            if (arg[0] == '-' && !c.options_ended) {
                fprintf(stderr, "bad option '%s'\n", arg);
                return 1;
            }
            if (command_line.demo_file) {
                fprintf(stderr, "Too many files!\n");
                return 1;
            }
            command_line.demo_file = arg;
            c.left--;
            c.next++;
        }
    }
    return -1;
}
