// Where the game's data comes from: the search folders (home folder, then SK_HOME
// or the program folder), the file index over them and their ".vak" archives,
// and the start-up check that the game data is there.
#pragma once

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
void fs_open_home_folder();
int fs_find_game_data();
// Forgets the folders and the index so the next call builds them again (tests).
void fs_reset();
