// The editor's tools in the real game on the default track, driven with
// xdotool the way a track maker works: a stroke undone saves the track as it
// was; a stroke, a painted tile, a moved gate and a new gradient survive a
// restart byte for byte, change the track's digest, and make a race server
// that still has the old track refuse the client; "p" writes a scene that
// POV-Ray renders.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/image/image.h"
#include "tests/e2e/editor_screen.h"
#include "tests/e2e/game_run.h"
#include "tests/e2e/game_screen.h"
#include "tests/net/race_server.h"
#include "tests/racing/gate_lap_demo.h"
#include "tests/racing/race_track.h"
#include "tests/test_env.h"
#include "tools/datagen/rabbithill_ground.h"

namespace {

using namespace editor_screen;
using game_screen::share_alike;
using game_screen::tail;

constexpr float FIELD = rabbithill::FIELD;

// Every file Save writes for the default track.
const char* const saved_files[] = {"billboards", "timing_gates", "terrain.hf", "terrain.png", "shading.ppm",
                                   "shadingx2.ppm", "tilemap",      "statues",    "decals",      "edinfo"};

std::map<std::string, std::string> saved(const std::string& folder)
{
    std::map<std::string, std::string> out;
    for (const char* name : saved_files)
        if (file_exists(folder + "/" + name)) out[name] = read_file(folder + "/" + name);
    return out;
}

void expect_same_files(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b,
                       const char* what)
{
    for (const char* name : saved_files) {
        auto i = a.find(name), j = b.find(name);
        ASSERT_TRUE(i != a.end() && j != b.end()) << name << " not saved " << what;
        EXPECT_TRUE(i->second == j->second) << name << " differs " << what;
    }
}

// The map's pixel where plain grass lies all round (7 x 7 tiles), at least
// 120 pixels from every point of avoid.
bool grass_spot(int* px, int* py, const std::vector<std::pair<int, int>>& avoid)
{
    for (int y = 80; y < H - 80; y += 20)
        for (int x = PANEL_X1 + 80; x < W - 80; x += 20) {
            bool far = true;
            for (auto [ax, ay] : avoid) far &= std::hypot(x - ax, y - ay) > 120;
            if (!far) continue;
            float wx = FIELD / 2 + (float)(x - W / 2) * FIELD / (2.0f * H);
            float wz = FIELD / 2 + (float)(y - H / 2) * FIELD / (2.0f * H);
            int tx = (int)(wx / (2 * rabbithill::L)), tz = (int)(wz / (2 * rabbithill::L));
            bool grass = true;
            for (int dz = -3; dz <= 4 && grass; dz++)
                for (int dx = -3; dx <= 4 && grass; dx++)
                    grass = rabbithill::corner_surface(tx + dx, tz + dz) == rabbithill::GRASS;
            if (grass) {
                *px = x;
                *py = y;
                return true;
            }
        }
    return false;
}

// The screen pixel of a checkpoint of "timing_gates" that lies on the map
// well away from the panel and from the points to avoid.
bool gate_spot(const std::string& gates, int* px, int* py, const std::vector<std::pair<int, int>>& avoid)
{
    size_t at = gates.find("checkpoints:");
    if (at == std::string::npos) return false;
    at = gates.find('\n', at);
    while (at != std::string::npos) {
        float r, x, y, z;
        if (sscanf(gates.c_str() + at + 1, "%f [%f %f %f]", &r, &x, &y, &z) != 4) return false;
        int sx = screen_x(x, FIELD), sy = screen_y(z, FIELD);
        bool ok = sx > PANEL_X1 + 60 && sx < W - 60 && sy > 60 && sy < H - 60;
        for (auto [ax, ay] : avoid) ok &= std::hypot(sx - ax, sy - ay) > 120;
        if (ok) {
            *px = sx;
            *py = sy;
            return true;
        }
        at = gates.find('\n', at + 1);
    }
    return false;
}

// Whether panel line n shows a highlighted box (the current mode's button,
// or the widget under the pointer): light grey where the others are dark.
bool line_highlighted(const XwdScreen& s, int n)
{
    if (s.w != W || s.h != H) return false;
    double sum = 0;
    int count = 0;
    for (int y = line_top(n) + 2; y < line_bottom(n) - 2; y++)
        for (int x = 8; x < PANEL_X1 - 8; x++, count++) {
            const unsigned char* p = &s.rgb[((size_t)y * W + x) * 3];
            sum += p[0] + p[1] + p[2];
        }
    return count && sum / count > 400;
}

// The screen once it holds still, kept as <name>.png.
XwdScreen still(EditorScreen& g, const std::string& name)
{
    XwdScreen s = g.settled(false, 10);
    g.save(name, s);
    return s;
}

// The screen read until it shows what ok looks for (kept as <name>.png), at
// most the seconds given; false when it never did.
bool await_screen(EditorScreen& g, const std::function<bool(const XwdScreen&)>& ok, const std::string& name,
                  int seconds = 20)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    XwdScreen s;
    do {
        g.pause_ms(250);
        if (g.read(&s) && ok(s)) {
            g.save(name, s);
            return true;
        }
    } while (std::chrono::steady_clock::now() < end);
    g.save(name, s);
    return false;
}

// A busy game draws slowly and can drop an event now and then: each step is
// awaited on the screen and done again only when it never showed, three
// times at most.  Choosing a mode again does no harm.
bool pick_mode(EditorScreen& g, const std::function<void()>& act, int mode, const char* name)
{
    for (int tries = 0; tries < 3; tries++) {
        act();
        g.point(W - 200, H / 2);  // off the panel: only the mode stays lit
        if (await_screen(g, [&](const XwdScreen& s) { return line_highlighted(s, mode + 1); },
                         std::string("tools_mode_") + name, 15))
            return true;
    }
    return false;
}

// "s", until the files it writes are there again.
bool save_track(EditorScreen& g, const std::string& folder)
{
    for (int tries = 0; tries < 3; tries++) {
        for (const char* name : saved_files) unlink((folder + "/" + name).c_str());
        g.key("s");
        for (int i = 0; i < 100 && !file_exists(folder + "/edinfo"); i++) g.pause_ms(100);
        if (file_exists(folder + "/edinfo")) {
            g.pause_ms(300);
            return true;
        }
    }
    return false;
}

// Starts the game in the editor on the default track, closes the start-up
// menu and, when asked, reads the track digest before going into the editor.
bool start_editor(EditorScreen& g, std::string* digest = nullptr)
{
    write_file(g.env.home() + "/config", "video_mode=Windowed\n");
    if (!g.start({"--editor", "--track", "rabbithill"})) return false;
    if (!wait_for_text(g.env.log(), " MB texture memory used", 120)) return false;
    g.key("Escape");
    if (digest) *digest = g.track_digest();
    g.point(W - 200, H / 2);
    // In the editor the Raise button is lit.  Tab again only when a long
    // wait showed no editor: one Tab too many leaves it for the chase view.
    auto raise_lit = [](const XwdScreen& s) { return line_highlighted(s, 1); };
    for (int tries = 0; tries < 2; tries++) {
        g.key("Tab");
        if (await_screen(g, raise_lit, "tools_editor_open", 40)) return true;
    }
    return false;
}

// Out of the editor (the chase view), then the game is ended as a desktop
// session ends it (SIGTERM: the menu's Quit is the editor test's); the exit
// status, with the log checked for complaints.
int leave(EditorScreen& g)
{
    g.key("Tab");
    g.pause_ms(500);
    kill(g.pid, SIGTERM);
    int status = g.wait_exit();
    for (const std::string& line : log_complaints(read_file(g.env.log()), complaints)) ADD_FAILURE() << line;
    return status;
}

int count_of(const std::string& text, const std::string& word)
{
    int n = 0;
    for (size_t at = 0; (at = text.find(word, at)) != std::string::npos; at += word.size()) n++;
    return n;
}

bool hex_digest(const std::string& hex, unsigned char out[20])
{
    if (hex.size() != 40) return false;
    for (int i = 0; i < 20; i++) out[i] = (unsigned char)strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16);
    return true;
}

// Runs the game against a race server announcing the digest until it gives
// up on the track, joins, or 90 seconds pass; the game's log.
std::string connect_to(TestEnv& env, const std::string& digest_hex, bool* joined)
{
    *joined = false;
    TestRaceServer srv;
    if (!srv.ok()) return "no server";
    unsigned char digest[20];
    if (!hex_digest(digest_hex, digest)) return "no digest";
    srv.set_track_digest(digest);
    OwnXServer x("800x600x24");
    if (x.display.empty()) return "no Xvfb";
    write_file(env.log(), "");
    pid_t pid = spawn_game(env, x.display, {"--connect", "skidmoor:" + srv.address(), "--nosound"});
    if (pid <= 0) return "no game";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end) {
        srv.poll();
        if (srv.count(9) > 0) *joined = true;  // the client's ready
        std::string log = read_file(env.log());
        if (*joined || log.find("Client track modified") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return read_file(env.log());
}

}  // namespace

// A Raise stroke shows in the saved ground; undone, the track saves exactly as
// it did before the stroke.
TEST(EditorToolsE2E, AStrokeUndoneSavesTheTrackAsItWas)
{
    TestEnv env;
    EditorScreen g(env);
    if (!g.usable()) GTEST_SKIP() << "needs Xvfb and xdotool";
    ASSERT_TRUE(start_editor(g)) << tail(read_file(env.log()));
    std::string folder = env.home() + "/rabbithill";

    ASSERT_TRUE(save_track(g, folder)) << tail(read_file(env.log()));
    std::map<std::string, std::string> first = saved(folder);
    ASSERT_EQ(first.size(), std::size(saved_files)) << tail(read_file(env.log()));
    int px = 0, py = 0;
    ASSERT_TRUE(grass_spot(&px, &py, {}));
    g.point(px, py);
    XwdScreen before = still(g, "tools_00_before_stroke");

    auto changed = [&](const XwdScreen& s) { return share_alike(before, s, PANEL_X1, 0, W, H) < 0.999; };
    auto unchanged = [&](const XwdScreen& s) { return share_alike(before, s, PANEL_X1, 0, W, H) > 0.999; };
    bool shown = false;
    for (int tries = 0; tries < 3 && !shown; tries++) {
        g.drag(px, py, px + 30, py, 700);
        g.point(px, py);
        shown = await_screen(g, changed, "tools_01_raised", 15);
    }
    EXPECT_TRUE(shown) << "the stroke shows nothing";
    ASSERT_TRUE(save_track(g, folder));
    std::map<std::string, std::string> raised = saved(folder);
    EXPECT_TRUE(raised["terrain.png"] != first["terrain.png"]) << "the stroke left the heights";
    EXPECT_TRUE(raised["shadingx2.ppm"] != first["shadingx2.ppm"]) << "the stroke left the shading";

    // Backspace again only says there is nothing more to undo.
    for (int tries = 0; tries < 3; tries++) {
        g.key("BackSpace");
        if (await_screen(g, unchanged, "tools_02_undone", 15)) break;
    }
    ASSERT_TRUE(save_track(g, folder));
    expect_same_files(first, saved(folder), "after the undo");
    EXPECT_EQ(leave(g), 0) << tail(read_file(env.log()));
}

// Edits of every kind are saved; the game started again reads the saved track
// (another digest) and saves it again byte for byte; a race server with the
// old track refuses the client, one with the new track lets it join.
TEST(EditorToolsE2E, EditsSurviveARestartAndChangeTheTrackDigest)
{
    TestEnv env;
    std::string folder = env.home() + "/rabbithill";
    std::string h0, h1;
    std::map<std::string, std::string> edited;
    {
        EditorScreen g(env);
        if (!g.usable()) GTEST_SKIP() << "needs Xvfb and xdotool";
        ASSERT_TRUE(start_editor(g, &h0)) << tail(read_file(env.log()));
        ASSERT_FALSE(h0.empty()) << tail(read_file(env.log()));
        std::string data_gates = read_file(std::string(SK_GAME_DIR) + "/rabbithill/timing_gates");

        int gx = 0, gy = 0, sx = 0, sy = 0, tx = 0, ty = 0;
        ASSERT_TRUE(gate_spot(data_gates, &gx, &gy, {}));
        ASSERT_TRUE(grass_spot(&sx, &sy, {{gx, gy}}));
        ASSERT_TRUE(grass_spot(&tx, &ty, {{gx, gy}, {sx, sy}}));

        // A Raise stroke, seen on the map.
        g.point(sx, sy);
        XwdScreen flat = still(g, "tools_03_before_stroke");
        for (int tries = 0; tries < 3; tries++) {
            g.drag(sx, sy, sx + 20, sy + 10, 700);
            g.point(sx, sy);
            if (await_screen(g, [&](const XwdScreen& s) { return share_alike(flat, s, PANEL_X1, 0, W, H) < 0.999; },
                             "tools_03_raised", 15))
                break;
        }
        // Tile 0 (plain dirt) painted on the grass.
        ASSERT_TRUE(pick_mode(g, [&] { g.click_line(15); }, 14, "tilemap"));
        g.drag(tx, ty, tx + 20, ty, 500);
        // A gate dragged 30 pixels down the screen.
        ASSERT_TRUE(pick_mode(g, [&] { g.key("9"); }, 11, "gate"));
        g.drag(gx, gy, gx, gy + 30, 600);
        // A new gradient at the view's centre: its length shows on the panel.
        ASSERT_TRUE(pick_mode(g, [&] { g.key("7"); }, 9, "placement"));
        g.point(W - 200, H / 2);
        XwdScreen placement = still(g, "tools_03_placement");
        auto new_length = [&](const XwdScreen& s) {
            return share_alike(placement, s, 0, line_top(26), PANEL_X1, line_bottom(26)) < 0.99;
        };
        for (int tries = 0; tries < 3; tries++) {
            g.click_line(24);  // New Gradient
            g.point(W - 200, H / 2);
            if (await_screen(g, new_length, "tools_03_edited", 20)) break;
        }
        ASSERT_TRUE(save_track(g, folder));
        edited = saved(folder);
        ASSERT_EQ(edited.size(), std::size(saved_files)) << tail(read_file(env.log()));
        const std::string data = std::string(SK_GAME_DIR) + "/rabbithill/";
        EXPECT_TRUE(edited["terrain.png"] != read_file(data + "terrain.png")) << "no stroke saved";
        EXPECT_TRUE(edited["tilemap"] != read_file(data + "tilemap")) << "no painted tile saved";
        EXPECT_TRUE(edited["timing_gates"] != data_gates) << "no moved gate saved";
        EXPECT_EQ(count_of(edited["edinfo"], "add_gradient"), count_of(read_file(data + "edinfo"), "add_gradient") + 1)
            << "no new gradient saved";
        EXPECT_EQ(leave(g), 0) << tail(read_file(env.log()));
    }
    {
        write_file(env.log(), "");
        EditorScreen g(env);
        ASSERT_TRUE(start_editor(g, &h1)) << tail(read_file(env.log()));
        EXPECT_FALSE(h1.empty());
        EXPECT_NE(h1, h0) << "the saved track was not read, or the digest missed the edits";
        ASSERT_TRUE(save_track(g, folder));
        expect_same_files(edited, saved(folder), "when saved again after the restart");
        EXPECT_EQ(leave(g), 0) << tail(read_file(env.log()));
    }
    // The saved heights span the header's range exactly.
    unsigned short* samples = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(img_read_png_gray16((folder + "/terrain.png").c_str(), &samples, &w, &h), 1);
    unsigned short lo = 65535, hi = 0;
    for (int i = 0; i < w * h; i++) {
        lo = std::min(lo, samples[i]);
        hi = std::max(hi, samples[i]);
    }
    free(samples);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 65535);

    bool joined = false;
    std::string log = connect_to(env, h0, &joined);
    EXPECT_NE(log.find("Client track modified - does not match server's track (rabbithill)"), std::string::npos)
        << tail(log);
    EXPECT_FALSE(joined);
    log = connect_to(env, h1, &joined);
    EXPECT_TRUE(joined) << tail(log);
    EXPECT_EQ(log.find("Client track modified"), std::string::npos) << tail(log);
}

// "p" writes "track.pov" into the track's folder in the home folder; a scene
// of ours that includes it renders in POV-Ray without a parse error.
TEST(EditorToolsE2E, PovExportRendersInPovRay)
{
    std::string povray = find_program("povray");
    if (povray.empty()) GTEST_SKIP() << "needs povray";
    TestEnv env;
    EditorScreen g(env);
    if (!g.usable()) GTEST_SKIP() << "needs Xvfb and xdotool";
    ASSERT_TRUE(start_editor(g)) << tail(read_file(env.log()));
    XwdScreen before = still(g, "tools_04_before_pov");
    g.key("p");
    XwdScreen after = g.keep("tools_05_pov");
    EXPECT_LT(share_alike(before, after, 0, line_top(25), PANEL_X1, line_bottom(25)), 0.99) << "no status";
    std::string pov = read_file(env.home() + "/rabbithill/track.pov");
    ASSERT_FALSE(pov.empty()) << tail(read_file(env.log()));
    EXPECT_EQ(leave(g), 0) << tail(read_file(env.log()));
    EXPECT_EQ(pov.find("nan"), std::string::npos);
    EXPECT_NE(pov.find("#declare statues = union {"), std::string::npos);
    EXPECT_NE(pov.find("#declare billboards = union {"), std::string::npos);
    EXPECT_NE(pov.find("#declare ground = height_field {"), std::string::npos);

    // The scene: the export, its height field and the statue textures beside
    // it; a macro per billboard identifier (a small post).
    std::string dir = env.root.path + "/pov";
    mkdir(dir.c_str(), 0755);
    write_file(dir + "/track.pov", pov);
    const std::string data = std::string(SK_GAME_DIR) + "/";
    write_file(dir + "/terrain.png", read_file(data + "rabbithill/terrain.png"));
    write_file(dir + "/map.png", read_file(data + "rabbithill/map.png"));
    std::string macros;
    std::vector<std::string> seen;
    for (size_t at = 0; (at = pov.find("object {\n\t", at)) != std::string::npos; at++) {
        size_t s = at + 9, e = pov.find("()", s);
        if (e == std::string::npos || pov.find('\n', s) < e) continue;
        std::string id = pov.substr(s, e - s);
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
        macros += "#macro " + id + "()\n cylinder { <0,0,0>, <0,6,0>, 1 pigment { rgb <0.1,0.5,0.1> } }\n#end\n";
    }
    EXPECT_FALSE(seen.empty()) << "no billboard macro calls";
    for (size_t at = 0; (at = pov.find("image_map { ", at)) != std::string::npos; at++) {
        size_t q = pov.find('"', at), q2 = pov.find('"', q + 1);
        std::string name = pov.substr(q + 1, q2 - q - 1);
        std::string sub = name.find('/') == std::string::npos ? "" : name.substr(0, name.rfind('/'));
        if (!sub.empty()) mkdir((dir + "/" + sub).c_str(), 0755);
        if (!file_exists(dir + "/" + name)) write_file(dir + "/" + name, read_file(data + name));
    }
    char scene[2048];
    snprintf(scene, sizeof scene,
             "#version 3.7;\n"
             "global_settings { assumed_gamma 1.0 }\n"
             "%s"
             "#include \"track.pov\"\n"
             // The game's axes are right-handed, POV-Ray's left-handed: a
             // mirrored camera shows the track the way round the game does.
             "camera { right -x*4/3 location <%f, %f, %f> look_at <%f, 0, %f> angle 60 }\n"
             "light_source { <-4000, 6000, -3000> color rgb <1, 1, 1> }\n"
             "sky_sphere { pigment { rgb <0.5, 0.7, 1.0> } }\n"
             // The track's map laid over the grass from above, north up.
             "object { ground texture { pigment { rgb <0.35, 0.55, 0.25> } }\n"
             "  texture { pigment { image_map { png \"map.png\" } rotate x*90 scale <%f, 1, %f> translate <0, 0, %f> } } }\n"
             "object { statues }\n"
             "object { billboards }\n",
             macros.c_str(), FIELD / 2, FIELD * 0.6, FIELD * 1.15, FIELD / 2, FIELD / 2, FIELD, -FIELD, FIELD);
    write_file(dir + "/scene.pov", scene);
    std::string out, err;
    // POV-Ray reads and writes only below the folder it runs in.
    int rc = run_program({"/bin/sh", "-c", "cd '" + dir + "' && '" + povray + "' +W640 +H480 -D +Iscene.pov +Oscene.png"},
                         {"HOME=" + dir}, &out, &err, 600);
    std::string picture = shots_dir() + "/tools_06_povray.png";
    write_file(picture, read_file(dir + "/scene.png"));
    EXPECT_EQ(rc, 0) << err.substr(err.size() > 3000 ? err.size() - 3000 : 0);
    EXPECT_EQ(err.find("Parse Error"), std::string::npos) << err.substr(err.size() > 3000 ? err.size() - 3000 : 0);
    EXPECT_FALSE(read_file(dir + "/scene.png").empty()) << "POV-Ray wrote no picture";
}

// A demo recorded on the track as shipped still plays to its results once the
// track has been edited: nothing refuses a demo by the track's digest, and
// its rider is posed from its frames.
struct EditorDemoE2E : RaceTrack {};

TEST_F(EditorDemoE2E, ADemoFromBeforeAnEditStillPlays)
{
    ASSERT_EQ(start({}), 1);
    float x, z, heading;
    race_grid_spot(0, &x, &z, &heading);
    std::vector<BikeStateFrame> frames = gate_path_frames(gate_path({x, z}, 0, first_lap_count - 1), 1.0f, 128);
    std::string demo = env.root.path + "/before the edit.skdemo";
    ASSERT_TRUE(write_gate_demo(demo, frames, 1, 100, "rabbithill", "42"));
    std::string gates = read_file(std::string(SK_GAME_DIR) + "/rabbithill/timing_gates");
    {
        EditorScreen g(env);
        if (!g.usable()) GTEST_SKIP() << "needs Xvfb and xdotool";
        ASSERT_TRUE(start_editor(g)) << tail(read_file(env.log()));
        // A hill raised across the lap at a gate.
        int gx = 0, gy = 0;
        ASSERT_TRUE(gate_spot(gates, &gx, &gy, {}));
        g.drag(gx - 10, gy, gx + 10, gy, 700);
        ASSERT_TRUE(save_track(g, env.home() + "/rabbithill"));
        EXPECT_TRUE(read_file(env.home() + "/rabbithill/terrain.png") !=
                    read_file(std::string(SK_GAME_DIR) + "/rabbithill/terrain.png"));
        EXPECT_EQ(leave(g), 0) << tail(read_file(env.log()));
    }
    OwnXServer xs("800x600x24");
    if (xs.display.empty()) GTEST_SKIP() << "no Xvfb";
    write_file(env.log(), "");
    pid_t pid = spawn_game(env, xs.display, {"--warp", "--nosound", demo});
    ASSERT_GT(pid, 0);
    bool done = wait_for_text(env.home() + "/results.txt", "Track=rabbithill", 150);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string res = read_file(env.home() + "/results.txt");
    ASSERT_TRUE(done) << tail(read_file(env.log()));
    EXPECT_NE(res.find("Laps=1|"), std::string::npos) << res;
    EXPECT_NE(res.find("  42 | crf250(2009) |    1 |"), std::string::npos) << res;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
