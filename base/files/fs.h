// Where the game's data comes from: the search folders (home folder, then SK_HOME
// or the program folder), the file index over them and their ".vak" archives,
// and the start-up check that the game data is there.
#pragma once
#include <cstdio>

struct KespArray;
typedef KespArray DynArray;

struct FileIndexEntry {
    const char* container;  // the loose file's path, or the archive's
    const char* name;       // relative to the search folder, or the member name
    int offset;
    int size;
    int source;
};

const char* fs_search_folder(int i);
char* fs_path_join(const char* a, const char* b);
int fs_index_build();
const char* const* fs_index_names();
// The index entries in index order (count in *n), building the index first.
const FileIndexEntry* fs_index_entries(int* n);
// The first entry an "@" name opens read-only (rest is the name after the "@"):
// the name itself ignoring case, or the name with ".gz" appended (*gzip set).
const FileIndexEntry* fs_index_find(const char* rest, int* gzip);
// Reads the ".vak" header at the start of f and appends one FileIndexEntry per
// member to index (an array of FileIndexEntry; container and name are malloc'ed).
// Returns the member count, or -1 when the archive is malformed (a member name
// with a ".." part counts as malformed): its members are then removed again.
int fs_archive_read(DynArray* index, FILE* f, const char* container, int source);
// Frees the texts of every entry of an array filled by fs_archive_read, and the array.
void fs_entries_free(DynArray* index);
// Makes every folder on the way to path: the path is cut at each "/" in turn
// (runs count once); failures are ignored.  Paths of 1024 characters or more are
// left alone.
void fs_make_parent_folders(const char* path);
void fs_open_home_folder();
int fs_find_game_data();
// Forgets the folders and the index so the next call builds them again (tests).
void fs_reset();
