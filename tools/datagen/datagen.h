// The generator of the default data set: every file the game reads on its first
// start, made from code so that no outside data is needed.  Deterministic: the
// same source gives the same bytes.
#pragma once
#include <string>
#include <vector>

struct DataOut {
    std::string root;  // the data folder, without a trailing "/"
};

// Writes bytes to root + "/" + name, making the folders on the way.  1 on success.
int data_write(DataOut* out, const std::string& name, const void* bytes, size_t size);
int data_write_text(DataOut* out, const std::string& name, const std::string& text);
// Writes w x h RGBA pixels, rows top first, as a PNG file.  1 on success.
int data_write_png_rgba(DataOut* out, const std::string& name, int w, int h, const unsigned char* rgba);

// The marker archive "zzzz.vak" whose digest the game checks at start-up.
int gen_marker_archive(DataOut* out);
// The bytes of the marker archive (the digest test hashes them).
std::vector<unsigned char> marker_archive_bytes();
// The default track folders.
int gen_tracks(DataOut* out);
// Textures of the head-up display and the title picture.
int gen_textures(DataOut* out);
// The font atlases and number-plate digits.
int gen_fonts(DataOut* out);
