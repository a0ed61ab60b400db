// Data folders, file index and archives.  (Not built yet.)
#include "base/files/fs.h"

const char* fs_search_folder(int) { return nullptr; }
char* fs_path_join(const char*, const char*) { return nullptr; }
int fs_index_build() { return 0; }
const char* const* fs_index_names()
{
    static const char* const none[1] = {nullptr};
    return none;
}
const FileIndexEntry* fs_index_entries(int* n)
{
    *n = 0;
    return nullptr;
}
void fs_open_home_folder() {}
int fs_find_game_data() { return 0; }
void fs_reset() {}
