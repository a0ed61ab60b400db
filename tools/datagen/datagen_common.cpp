// File writing and text formatting for the data generator.
#include "tools/datagen/datagen.h"
#include "base/files/fs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <png.h>
#include <sys/stat.h>

int data_write(DataOut* out, const std::string& name, const void* bytes, size_t size)
{
    std::string path = out->root + "/" + name;
    fs_make_parent_folders(path.c_str());
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) {
        perror(tmp.c_str());
        return 0;
    }
    int ok = fwrite(bytes, 1, size, f) == size;
    ok = (fclose(f) == 0) && ok;
    if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        perror(path.c_str());
        remove(tmp.c_str());
    }
    return ok;
}

int data_write_text(DataOut* out, const std::string& name, const std::string& text)
{
    return data_write(out, name, text.data(), text.size());
}

std::string fmt(const char* format, ...)
{
    va_list ap, again;
    va_start(ap, format);
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string out(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) vsnprintf(&out[0], out.size() + 1, format, again);
    va_end(again);
    return out;
}

static void png_to_string(png_structp png, png_bytep data, size_t n)
{
    ((std::string*)png_get_io_ptr(png))->append((const char*)data, n);
}

// PNG bytes of h rows of row_bytes each (no time chunk, so the same pixels give
// the same bytes); empty on failure.  level: the deflate level, -1 for libpng's.
static std::string encode_png(int w, int h, int depth, int colour, const unsigned char* rows, size_t row_bytes,
                              int level)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "";
    }
    png_set_write_fn(png, &out, png_to_string, nullptr);
    if (level >= 0) png_set_compression_level(png, level);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++) png_write_row(png, (png_const_bytep)(rows + (size_t)y * row_bytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

static int write_png(DataOut* out, const std::string& name, const std::string& bytes)
{
    return !bytes.empty() && data_write(out, name, bytes.data(), bytes.size());
}

int data_write_png_rgba(DataOut* out, const std::string& name, int w, int h, const unsigned char* rgba)
{
    return write_png(out, name, encode_png(w, h, 8, PNG_COLOR_TYPE_RGBA, rgba, (size_t)w * 4, -1));
}

// The ground's pictures are many and big, and the generator runs on every
// build: a lighter deflate keeps it quick for little more disk.
enum { GROUND_PNG_LEVEL = 3 };

int data_write_png_gray16(DataOut* out, const std::string& name, int w, int h, const unsigned short* samples)
{
    // PNG keeps 16-bit samples high byte first.
    std::string rows((size_t)w * h * 2, '\0');
    for (size_t i = 0; i < (size_t)w * h; i++) {
        rows[2 * i] = (char)(samples[i] >> 8);
        rows[2 * i + 1] = (char)(samples[i] & 255);
    }
    return write_png(out, name,
                     encode_png(w, h, 16, PNG_COLOR_TYPE_GRAY, (const unsigned char*)rows.data(), (size_t)w * 2,
                                GROUND_PNG_LEVEL));
}

int data_write_png_rgb(DataOut* out, const std::string& name, int w, int h, const unsigned char* rgb)
{
    return write_png(out, name, encode_png(w, h, 8, PNG_COLOR_TYPE_RGB, rgb, (size_t)w * 3, GROUND_PNG_LEVEL));
}
