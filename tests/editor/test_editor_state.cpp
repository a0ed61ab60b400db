// The editor's undo ring over the loaded terrain, its start and stop with the
// track, the panel's Tile maximum and the "edinfo" reader.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

#include "base/files/vfile.h"
#include "tests/editor/editor_fixture.h"
#include "track/terrain/terrain_shading.h"

namespace {

struct EditorUndo : EditorFixture {
    // Clears the low-detail dirty bits; the number set afterwards.
    void clear_dirty() { memset(t->lowdetail_dirty, 0, ((size_t)t->w * t->w + 7) / 8); }
    int dirty_count() const
    {
        int n = 0;
        for (size_t i = 0; i < ((size_t)t->w * t->w + 7) / 8; i++) n += std::popcount((unsigned)t->lowdetail_dirty[i]);
        return n;
    }
};

TEST_F(EditorUndo, UndoRightAfterLoadHasNothingToGoBackTo)
{
    std::vector<float> h = heights();
    std::vector<unsigned char> s = shading();
    EXPECT_EQ(editor.undo_levels, 1);
    editor_undo();
    EXPECT_STREQ(editor.status, "No more undo levels!");
    EXPECT_EQ(heights(), h);
    EXPECT_EQ(shading(), s);
    EXPECT_EQ(editor.undo_levels, 1);
}

TEST_F(EditorUndo, OneChangeUndoneRestoresTheLoadedGroundBitForBit)
{
    std::vector<float> h = heights();
    std::vector<unsigned char> s = shading();
    int changes = t->change_counter;
    change();
    ASSERT_NE(heights(), h);
    clear_dirty();
    editor_undo();
    EXPECT_STREQ(editor.status, "Undo!");
    EXPECT_EQ(heights(), h);
    EXPECT_EQ(base(), h);
    EXPECT_EQ(shading(), s);
    EXPECT_EQ(editor.modified, 0);
    EXPECT_EQ(t->change_counter, changes + 1);
    EXPECT_EQ(dirty_count(), t->w * t->w);
    editor_undo();
    EXPECT_STREQ(editor.status, "No more undo levels!");
    EXPECT_EQ(heights(), h);
}

TEST_F(EditorUndo, TheRingKeepsEightLevelsAndWrapsItsSlots)
{
    // state[i] is the ground after i changes, each closed by a snapshot as a
    // stroke's release does.
    std::vector<std::vector<float>> state{heights()};
    for (int i = 1; i <= 10; i++) {
        change((float)i);
        editor_snapshot();
        EXPECT_EQ(base(), heights());
        state.push_back(heights());
    }
    EXPECT_EQ(editor.undo_levels, 8);
    EXPECT_EQ(editor.undo_next, (1 + 10) % 8);  // the load took slot 0
    for (int back = 1; back <= 7; back++) {
        editor_undo();
        EXPECT_STREQ(editor.status, "Undo!") << back;
        EXPECT_EQ(heights(), state[10 - back]) << back;
        EXPECT_GE(editor.undo_next, 0);
        EXPECT_LT(editor.undo_next, 8);
    }
    editor_undo();
    EXPECT_STREQ(editor.status, "No more undo levels!");
    EXPECT_EQ(heights(), state[3]);
}

TEST_F(EditorUndo, SnapshotsOnlyWhenModifiedAndUndoneLevelsAreOverwritten)
{
    std::vector<float> loaded = heights();
    change();
    editor_snapshot();
    editor_snapshot();  // nothing changed since: no new level
    EXPECT_EQ(editor.undo_levels, 2);

    editor_undo();
    EXPECT_EQ(heights(), loaded);
    change(5.0f);
    std::vector<float> second = heights();
    editor_snapshot();
    EXPECT_EQ(editor.undo_levels, 2);
    // The level dropped by the undo is gone: one step back is the loaded ground.
    editor_undo();
    EXPECT_EQ(heights(), loaded);
    editor_undo();
    EXPECT_STREQ(editor.status, "No more undo levels!");
    EXPECT_NE(second, loaded);
}

TEST_F(EditorUndo, UndoTakesTheUnsavedChangeAsALevelFirst)
{
    // A change not yet snapshot is made a level by the undo, then dropped.
    std::vector<float> loaded = heights();
    change();
    editor_undo();
    EXPECT_EQ(heights(), loaded);
    EXPECT_EQ(editor.undo_levels, 1);
}

TEST_F(EditorUndo, FreeReleasesEverythingOnceAndToleratesRepeats)
{
    editor_gradient_new();
    ASSERT_EQ(editor.gradients.count, 1);
    editor_free();
    EXPECT_FALSE(editor_active());
    EXPECT_EQ(editor.base_heights, nullptr);
    for (const UndoSlot& s : editor.undo) {
        EXPECT_EQ(s.heights, nullptr);
        EXPECT_EQ(s.shading, nullptr);
    }
    EXPECT_EQ(editor.gradients.items, nullptr);
    EXPECT_EQ(editor.gradients.count, 0);
    EXPECT_EQ(editor.gradients.capacity, 0);
    // A track free after a load that never started the editor, and the
    // fixture's own free after this one: nothing is freed twice.
    editor_free();
    // Nothing held: the undo keys do nothing.
    std::vector<float> h = heights();
    editor.modified = 1;
    editor_snapshot();
    editor_undo();
    EXPECT_EQ(heights(), h);
}

TEST_F(EditorUndo, InitStartsAfreshOnEveryLoad)
{
    editor.mode = EDITOR_DECALS;
    editor.view_centre[0] = 3;
    change();
    editor_snapshot();
    editor_gradient_new();
    editor_init(nullptr, terrain_current);
    EXPECT_EQ(editor.mode, EDITOR_RAISE);
    EXPECT_EQ(editor.undo_levels, 1);
    EXPECT_EQ(editor.gradients.count, 0);
    EXPECT_EQ(editor.selected_gradient, -1);
    EXPECT_EQ(editor.selected_billboard, 0);
    EXPECT_EQ(editor.last_painted_billboard, -1);
    EXPECT_FLOAT_EQ(editor.view_centre[0], t->field_size / 2);
    EXPECT_FLOAT_EQ(editor.view_centre[1], t->field_size / 2);
    EXPECT_STREQ(editor.status, "OK");
    EXPECT_EQ(base(), heights());
}

TEST(EditorTiles, TileMaximumCountsTheLeadingPlainTiles)
{
    auto plain = [](int i) { return (i << 16) | (i << 8); };
    struct Case {
        std::vector<int> ids;
        int max;
    } cases[] = {
        {{plain(0), plain(1), plain(2), plain(0)}, 2},                 // then a variant of tile 0
        {{plain(0), plain(1), plain(2), (0 << 16) | (1 << 8) | 5}, 2},  // then a transition
        {{}, 0},
        {{(1 << 16) | (0 << 8) | 3, plain(1)}, 0},  // tile 0 is not plain
        {{plain(0)}, 0},
        {{plain(0), plain(1)}, 1},
    };
    std::unique_ptr<Terrain> t(new Terrain());
    for (const Case& c : cases) {
        memset((void*)t.get(), 0, sizeof(Terrain));
        t->tile_count = (int)c.ids.size();
        for (size_t i = 0; i < c.ids.size(); i++) t->tile_transition[i] = c.ids[i];
        EXPECT_EQ(editor_tile_maximum(t.get()), c.max) << c.ids.size();
    }
}

// ---------------------------------------------------------------- "edinfo"

struct Edinfo : EditorFixture {
    void read(const std::string& text)
    {
        VFile* f = vfile_open_memory(text.data(), (int)text.size());
        ASSERT_NE(f, nullptr);
        editor_edinfo_read(f);
        vfile_fclose(f);
    }
    struct Point {
        float d, h;
        int type;
        bool operator==(const Point&) const = default;
    };
    std::vector<Point> points(int g)
    {
        std::vector<Point> out;
        EditorGradient* gr = editor_gradient_at(g);
        for (int i = 0; gr && i < gr->points.count; i++) {
            const ProfilePoint* p = (const ProfilePoint*)dyn_at(&gr->points, i);
            out.push_back({p->distance, p->height, *(unsigned char*)dyn_at(&gr->segment_types, i)});
        }
        return out;
    }
};

TEST_F(Edinfo, TheTrackFileIsReadAtStart)
{
    editor_free();
    write_file(folder() + "/edinfo",
                              "add_gradient 10 20 60 20\nadd_point 0 0 0\nadd_point 1 25.5 3\nadd_point 2 50 0\n");
    editor_init(nullptr, terrain_current);
    ASSERT_EQ(editor.gradients.count, 1);
    EXPECT_EQ(editor.selected_gradient, 0);
    EditorGradient* g = editor_gradient_at(0);
    EXPECT_EQ(g->start_x, 10);
    EXPECT_EQ(g->start_z, 20);
    EXPECT_EQ(g->end_x, 60);
    EXPECT_EQ(g->end_z, 20);
    // Types 0, 1, 2 read as Line, Curve, Line.
    EXPECT_EQ(points(0), (std::vector<Point>{{0, 0, SEGMENT_LINE}, {25.5f, 3, SEGMENT_CURVE}, {50, 0, SEGMENT_LINE}}));
    EXPECT_STREQ(editor.status, "OK");
}

TEST_F(Edinfo, BadLinesAreSkippedOneByOne)
{
    read("add_point 0 1 2\n"                 // no gradient yet
         "add_gradient 1 2 3 4\n"            // gradient 0, empty profile
         "add_point 1 5 6\n"
         "add_gradient 7 8 9\n"              // three numbers: nothing
         "  \tadd_point 0 7 8\n"             // to gradient 0, leading white space
         "add_gradientX 1 2 3 4\n"           // not the keyword
         "add_pointy 0 1 1\n"
         "add_point\t0 9 10\n"               // a tab after the keyword
         "add_point\n"                       // no numbers
         "add_gradient nan 0 1 1\n"          // not finite
         "add_point 0 inf 1\n"
         "add_point 0 1 -nan\n"
         "add_point x 1 1\n"
         "# add_point 0 1 1\n"
         "add_gradient 100 100 150 100");    // gradient 1, no newline at the end
    ASSERT_EQ(editor.gradients.count, 2);
    EXPECT_EQ(points(0), (std::vector<Point>{{5, 6, SEGMENT_CURVE}, {7, 8, SEGMENT_LINE}, {9, 10, SEGMENT_LINE}}));
    EXPECT_TRUE(points(1).empty());
    EXPECT_EQ(editor.selected_gradient, 1);
    EXPECT_EQ(editor_gradient_at(1)->end_x, 150);
}

TEST_F(Edinfo, ALineLongerThanTheBufferIsReadInPieces)
{
    // 999 blanks fill the first piece; the rest of the line is a line of its own.
    read("add_gradient 0 0 50 0\n" + std::string(999, ' ') + "add_point 1 2 3\n" + "add_point 0 " +
         std::string(2000, '7') + "\n");
    ASSERT_EQ(editor.gradients.count, 1);
    std::vector<Point> p = points(0);
    ASSERT_GE(p.size(), 1u);
    EXPECT_EQ(p[0], (Point{2, 3, SEGMENT_CURVE}));
    // The 2000-digit number overflows to infinity in its first piece and is dropped.
    for (const Point& q : p) {
        EXPECT_TRUE(std::isfinite(q.d));
        EXPECT_TRUE(std::isfinite(q.h));
    }
}

TEST(EditorGradients, NewGradientStartsAtTheViewCentreAndIsFlat)
{
    EditorState saved = editor;
    editor = EditorState{};
    dyn_init(&editor.gradients, sizeof(EditorGradient));
    editor.selected_gradient = -1;
    editor.view_centre[0] = 100;
    editor.view_centre[1] = 40;
    editor_gradient_new();
    editor_gradient_new();
    EXPECT_EQ(editor.gradients.count, 2);
    EXPECT_EQ(editor.selected_gradient, 1);
    EditorGradient* g = editor_selected_gradient();
    EXPECT_EQ(g->start_x, 100);
    EXPECT_EQ(g->end_x, 150);
    EXPECT_EQ(g->end_z, 40);
    ASSERT_EQ(g->points.count, 2);
    ASSERT_EQ(g->segment_types.count, 2);
    EXPECT_EQ(((ProfilePoint*)dyn_at(&g->points, 1))->distance, 50);
    EXPECT_EQ(editor.selected_point, -1);
    editor_free();
    editor = saved;
}

}  // namespace
