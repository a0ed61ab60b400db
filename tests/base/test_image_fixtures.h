// Small PNG files made in memory for the image and texture tests.
#pragma once
#include <png.h>

#include <string>
#include <vector>

// Describes one PNG for png_bytes(). The sizes are not checked against each other: data must hold
// h full rows at the chosen depth and colour type, where two 4-bit pixels fill one byte and one
// 16-bit RGB pixel takes six.
struct PngFixture {
    int colour = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    int w = 1, h = 1;
    std::vector<unsigned char> data;  // rows as stored in the file, packed, no filter byte
    std::vector<std::vector<unsigned char>> palette;
    std::vector<unsigned char> trns;  // palette alphas
    int trns_grey = -1;
    std::string text;  // a tEXt chunk when not empty
    bool text_after = false;
};

// libpng calls this for each piece of output; the I/O pointer is the string that collects the
// file.
static inline void png_fixture_write(png_structp png, png_bytep data, size_t n)
{
    ((std::string*)png_get_io_ptr(png))->append((const char*)data, n);
}

static inline std::string png_bytes(const PngFixture& s)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so a fixture it rejects gives an empty string.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "";
    }
    png_set_write_fn(png, &out, png_fixture_write, nullptr);
    png_set_IHDR(png, info, s.w, s.h, s.depth, s.colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    for (auto& c : s.palette) pal.push_back(png_color{c[0], c[1], c[2]});
    if (!pal.empty()) png_set_PLTE(png, info, pal.data(), (int)pal.size());
    png_color_16 grey = {};
    if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), (int)s.trns.size(), nullptr);
    if (s.trns_grey >= 0) {
        grey.gray = (png_uint_16)s.trns_grey;
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    png_text text = {};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = (png_charp) "Comment";
    text.text = (png_charp)s.text.c_str();
    if (!s.text.empty() && !s.text_after) png_set_text(png, info, &text, 1);
    // Writes the chunks that come before the pixels, so palette, transparency and an early text
    // must be set by now.
    png_write_info(png, info);
    size_t rowbytes = png_get_rowbytes(png, info);
    for (int y = 0; y < s.h; y++) png_write_row(png, (png_const_bytep)s.data.data() + y * rowbytes);
    // Set after the header went out, the text is written by png_write_end(), behind the image
    // data.
    if (!s.text.empty() && s.text_after) png_set_text(png, info, &text, 1);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}
