// The terrain files of a track folder: "terrain.hf" and "terrain.png", the
// shading, shadows, tile definitions, tile map and decals.  The track loader
// loads and frees; the editor saves.
#pragma once

struct Terrain;
struct VFile;

// Largest k (2^k tiles a side) the loader accepts; fuzzers lower it so that a
// header alone cannot ask for gigabytes.
extern int terrain_k_limit;

// Opens folder + "/" + name; with complain set a failure shows "Can't open '...'".
VFile* track_file_open(const char* folder, const char* name, const char* mode, int complain);
// 1 when the terrain is complete; 0 when the track cannot be used (the record
// is then freed).  folder is an "@" name or a path.
int terrain_load(Terrain* terrain, const char* folder);
// Writes the editable files into the current track's folder in the home folder.
// 1 when every file was written; 0 (with a console message) at the first that
// was not, the old file left in place.
int terrain_save(Terrain* terrain);
void terrain_free(Terrain* terrain);

// Pieces of the load, also run on their own by the fuzzers: the "terrain.hf"
// header and heights (inline, or the folder's "terrain.png"), logging their
// digest under the super-debug option; and the records of an open "decals".
int terrain_read_height_field(Terrain* terrain, VFile* hf, const char* folder);
void terrain_read_decals(Terrain* terrain, VFile* f);
// A placeholder ground texture: a checkerboard of the given period, darkened to
// brightness (0..255).  0 on failure.
unsigned terrain_make_checker_texture(Terrain* terrain, int period, int brightness);
