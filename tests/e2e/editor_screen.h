// The track editor of the real game on an X server of the test's own, as the
// editor's end-to-end tests drive it: the panel's geometry, pointing and
// dragging on the map, keeping each step's picture in <build>/editor_screens
// and asking the game for its track digest.
#pragma once
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/e2e/game_run.h"
#include "tests/e2e/game_screen.h"
#include "tests/test_env.h"

namespace editor_screen {

using game_screen::H;
using game_screen::W;

// One panel unit is 1/64 of the window height; the panel column is 21 units wide.
constexpr double UNIT = H / 64.0;
constexpr int PANEL_X1 = (int)(21 * UNIT);
inline const std::vector<std::string> complaints = {"Can't open", "Bad ", "Error reading", "Warning:",
                                                    "Framebuffer error"};

inline std::string shots_dir() { return game_screen::shots_dir("editor_screens"); }

// The pixel rows of the panel's line n (1 the first mode button): each line
// is 1.5 units below the one before, its box a unit high.
inline int line_top(int n) { return (int)((1.5 * n - 1) * UNIT); }
inline int line_bottom(int n) { return (int)std::ceil(1.5 * n * UNIT); }
inline int line_middle(int n) { return (line_top(n) + line_bottom(n)) / 2; }

// The window pixel of world point (x, z) at Zoom 1 about the middle of a field
// of the given size (the view the editor opens with): the window shows half
// the field from top to bottom.
inline int screen_x(float x, float field) { return (int)std::lround(W / 2.0 + (x - field / 2) * 2.0 * H / field); }
inline int screen_y(float z, float field) { return (int)std::lround(H / 2.0 + (z - field / 2) * 2.0 * H / field); }

// The game on its own X server, with what the editor tests do to it.
struct EditorScreen : game_screen::GameScreen {
    using game_screen::GameScreen::GameScreen;

    // The pointer to screen pixel (px, py): the window fills the screen.
    void point(int px, int py)
    {
        xdo({"mousemove", std::to_string(px), std::to_string(py)});
        pause_ms(300);
    }
    // A left click on panel line n.
    void click_line(int n)
    {
        point(40, line_middle(n));
        xdo({"mousedown", "1"});
        pause_ms(150);
        xdo({"mouseup", "1"});
        pause_ms(300);
    }
    // The left button held at (x0, y0) for hold_ms, the pointer moved in
    // steps to (x1, y1) meanwhile, then let go there.
    void drag(int x0, int y0, int x1, int y1, int hold_ms)
    {
        point(x0, y0);
        xdo({"mousedown", "1"});
        const int steps = 8;
        for (int i = 1; i <= steps; i++) {
            pause_ms(hold_ms / steps);
            xdo({"mousemove", std::to_string(x0 + (x1 - x0) * i / steps), std::to_string(y0 + (y1 - y0) * i / steps)});
        }
        pause_ms(200);
        xdo({"mouseup", "1"});
        pause_ms(300);
    }
    // Keeps the screen as <name>.png once it has settled; a view of the
    // running race never holds still and is kept as it is after a second.
    XwdScreen keep(const std::string& name)
    {
        XwdScreen s = settled(true, 20);
        save(name, s);
        return s;
    }
    XwdScreen keep_moving(const std::string& name)
    {
        pause_ms(1000);
        XwdScreen s;
        read(&s);
        save(name, s);
        return s;
    }
    void save(const std::string& name, const XwdScreen& s)
    {
        save_png(shots_dir(), name, s);
        last = s;
    }
    // "/savetrackinfo" from the console over a closed menu; the digest it
    // wrote ("" when none).
    std::string track_digest()
    {
        std::string path = env.home() + "/rabbithill.trackinfo";
        unlink(path.c_str());
        // A busy game can open the console a frame after the key: a line
        // that went out as chat is typed again.
        for (int tries = 0; tries < 3 && !file_exists(path); tries++) {
            key("t");
            pause_ms(1000);
            type("/savetrackinfo");
            key("Return");
            wait_for_text(env.log(), "Track info saved to rabbithill.trackinfo", 10);
            key("Escape");
        }
        return game_screen::config_value(read_file(path), "hash");
    }
};

}  // namespace editor_screen
