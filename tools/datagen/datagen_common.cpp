// File writing for the data generator.
#include "tools/datagen/datagen.h"
#include "base/files/fs.h"

#include <cerrno>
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

static void png_to_string(png_structp png, png_bytep data, size_t n)
{
    ((std::string*)png_get_io_ptr(png))->append((const char*)data, n);
}

// RGBA PNG bytes (no time chunk, so the bytes repeat exactly); empty on failure.
static std::string encode_png_rgba(int w, int h, const unsigned char* rgba)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "";
    }
    png_set_write_fn(png, &out, png_to_string, nullptr);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; y++) png_write_row(png, (png_const_bytep)(rgba + (size_t)y * w * 4));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

int data_write_png_rgba(DataOut* out, const std::string& name, int w, int h, const unsigned char* rgba)
{
    std::string bytes = encode_png_rgba(w, h, rgba);
    return !bytes.empty() && data_write(out, name, bytes.data(), bytes.size());
}
