// The font atlases "font.png" (the characters "!" to "~"), "numbers.png" and
// "numbers-condensed.png" (the number-plate digits), rendered from DejaVu Sans
// through FreeType.  Each cell's top-left pixel, and the column-0 pixel of
// each cell row's top, carry the marker colour of pixel (0, 0); the glyphs are
// white with their coverage as alpha.
#include "tools/datagen/datagen.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H

static const char* const dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
static const char* const dejavu_sans_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct Atlas {
    int w, h;
    std::vector<unsigned char> rgba;
    unsigned char* at(int x, int y) { return &rgba[((size_t)y * w + x) * 4]; }
};

static const unsigned char marker[4] = {255, 0, 255, 255};

static void put_marker(Atlas* a, int x, int y) { memcpy(a->at(x, y), marker, 4); }

// Cell layout and glyph rendering for one atlas: cells of one height in rows,
// each cell as wide as its glyph's advance.
struct AtlasSpec {
    const char* font_file;
    int pixel_size;
    double x_scale;  // horizontal squeeze of the condensed digits
    int width;       // atlas width
    int cell_height;
    int rows;        // cell rows, each marked even when unused
    int baseline;    // from the top of a cell
};

static int render_atlas(DataOut* out, const std::string& name, const AtlasSpec& s, const char* chars)
{
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib)) return 0;
    if (FT_New_Face(lib, s.font_file, 0, &face)) {
        fprintf(stderr, "datagen: cannot open %s\n", s.font_file);
        FT_Done_FreeType(lib);
        return 0;
    }
    FT_Set_Pixel_Sizes(face, 0, (FT_UInt)s.pixel_size);
    FT_Matrix m = {(FT_Fixed)(s.x_scale * 65536), 0, 0, 0x10000};
    FT_Set_Transform(face, &m, nullptr);

    Atlas a{s.width, s.cell_height * s.rows, {}};
    a.rgba.assign((size_t)a.w * a.h * 4, 0);
    for (size_t i = 0; i < a.rgba.size(); i += 4) a.rgba[i] = a.rgba[i + 1] = a.rgba[i + 2] = 255;
    for (int r = 0; r < s.rows; r++) put_marker(&a, 0, r * s.cell_height);

    int x = 0, row = 0, ok = 1;
    for (const char* c = chars; *c && ok; c++) {
        if (FT_Load_Char(face, (FT_ULong)(unsigned char)*c, FT_LOAD_RENDER)) {
            ok = 0;
            break;
        }
        FT_GlyphSlot g = face->glyph;
        int adv = (int)((g->advance.x + 32) >> 6);
        if (adv < 2) adv = 2;
        // A row's last cell must end before the atlas edge (the reader skips a
        // cell that reaches it), so the end marker fits.
        if (x + adv >= a.w) {
            row++;
            x = 0;
            if (row >= s.rows) {
                fprintf(stderr, "datagen: %s does not fit\n", name.c_str());
                ok = 0;
                break;
            }
        }
        int y0 = row * s.cell_height;
        put_marker(&a, x, y0);
        put_marker(&a, x + adv, y0);
        for (int by = 0; by < (int)g->bitmap.rows; by++)
            for (int bx = 0; bx < (int)g->bitmap.width; bx++) {
                int px = x + g->bitmap_left + bx, py = y0 + s.baseline - g->bitmap_top + by;
                // Stay inside the cell and off its marker row.
                if (px < x || px >= x + adv || py <= y0 || py >= y0 + s.cell_height) continue;
                unsigned char v = g->bitmap.buffer[by * g->bitmap.pitch + bx];
                unsigned char* p = a.at(px, py);
                if (v > p[3]) p[3] = v;
            }
        x += adv;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    if (!ok) return 0;

    return data_write_png_rgba(out, name, a.w, a.h, a.rgba.data());
}

int gen_fonts(DataOut* out)
{
    std::string printable;
    for (int c = 0x21; c <= 0x7e; c++) printable += (char)c;
    // The main font: cells 64 pixels high, one text line each.
    AtlasSpec main_font = {dejavu_sans, 50, 1.0, 1024, 64, 4, 50};
    // Plate digits: three of them fit a 128-pixel plate; the condensed ones
    // take four.
    AtlasSpec digits = {dejavu_sans_bold, 64, 1.0, 512, 64, 1, 56};
    AtlasSpec condensed = {dejavu_sans_bold, 64, 0.72, 512, 64, 1, 56};
    return render_atlas(out, "font.png", main_font, printable.c_str()) &&
           render_atlas(out, "numbers.png", digits, "0123456789") &&
           render_atlas(out, "numbers-condensed.png", condensed, "0123456789");
}

#else

int gen_fonts(DataOut*)
{
    fprintf(stderr, "datagen: built without FreeType, no font atlases (install libfreetype-dev)\n");
    return 1;
}

#endif
