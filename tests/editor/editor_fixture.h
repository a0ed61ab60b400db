// A small track (k = 6: N = 129, T = 64, 2 feet apart, heights 0..100) loaded
// into the game's terrain with the editor started on it, as the track load
// does with "--editor".  Needs an OpenGL context for the terrain's textures.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "base/gl/glcaps.h"
#include "base/util/console.h"
#include "editor/editor.h"
#include "frontend/game.h"
#include "tests/base/test_glcaps_context.h"
#include "tests/test_env.h"
#include "tests/track/test_track_fixture.h"
#include "track/objects/objects.h"
#include "track/objects/track_load.h"
#include "track/terrain/terrain.h"
#include "track/terrain/terrain_files.h"

inline unsigned editor_fixture_texture(const char* name) { return 1000 + (unsigned)(strlen(name) % 100); }

struct EditorFixture : ::testing::Test {
    TestEnv env;
    TestGlContext gl;
    GameOptions saved_options = game_options;
    unsigned (*saved_loader)(const char*) = ground_texture_loader;
    int saved_enabled = editor_enabled;
    Terrain* t = terrain_current;

    std::string folder() const { return env.data() + "/t"; }
    // Files the test adds to the track folder before the load.
    virtual void add_files() {}
    // The window whose OpenGL context the terrain's textures live in: a small
    // one unless a test draws and reads back in a window of its own size.
    virtual bool open_window() { return gl.open(); }
    virtual void close_window() {}

    void SetUp() override
    {
        if (!open_window()) GTEST_SKIP() << "no OpenGL display";
        gl_ext_init();
        fs_reset();
        game_options.ground_texture_dim = 32;
        game_options.debug = 0;
        ground_texture_loader = editor_fixture_texture;
        track_fixture::write_small_track(folder());
        add_files();
        message_log_clear();
        memset((void*)terrain_current, 0, sizeof(Terrain));
        ASSERT_EQ(terrain_load(terrain_current, "@t"), 1);
        strcpy(track_current_name, "t");
        objects_create_lists();
        editor_panel_reset();
        editor_enabled = 1;
        editor_init(nullptr, terrain_current);
    }
    void TearDown() override
    {
        editor_free();
        objects_free_lists();
        terrain_free(terrain_current);
        track_current_name[0] = 0;
        editor_enabled = saved_enabled;
        ground_texture_loader = saved_loader;
        game_options = saved_options;
        editor_panel_reset();
        fs_reset();
        close_window();
    }

    size_t n2() const { return (size_t)t->n * (size_t)t->n; }
    std::vector<float> heights() const { return std::vector<float>(t->heights, t->heights + n2()); }
    std::vector<float> base() const { return std::vector<float>(editor.base_heights, editor.base_heights + n2()); }
    std::vector<unsigned char> shading() const { return std::vector<unsigned char>(t->shading, t->shading + n2() * 3); }
    // What a tool does to the ground: new heights and shading, the flag set.
    void change(float by = 1.0f)
    {
        for (size_t i = 0; i < n2(); i += 7) t->heights[i] += by;
        for (size_t i = 0; i < n2() * 3; i += 11) t->shading[i] ^= 0x5a;
        editor.modified = 1;
    }
};
