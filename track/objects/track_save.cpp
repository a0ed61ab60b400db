// Staged writing of track files: the temporary copy sits beside the final
// name, so the rename that puts it in place stays within one folder.
#include "track/objects/track_save.h"

#include <cstdio>
#include <unistd.h>

#include "base/files/fs.h"
#include "base/files/vfile.h"
#include "base/util/console.h"
#include "track/objects/track_load.h"

// Opens the temporary file beside home + folder + name.
static VFile* staged_open_at(StagedFile* s, const char* folder, const char* name)
{
    // Only the pointer is kept, so the name must outlive the save: closing and committing print it
    // on failure.
    s->name = name;
    s->written = 0;
    s->final_path[0] = 0;
    // An empty temp_path tells staged_discard that there is nothing to remove.
    s->temp_path[0] = 0;
    const char* home = fs_search_folder(0);
    if (!home) return nullptr;
    int n = snprintf(s->final_path, sizeof s->final_path, "%s%s%s", home, folder, name);
    int m = snprintf(s->temp_path, sizeof s->temp_path, "%s.new", s->final_path);
    // snprintf returns the length it needed, so 1199 characters fit the 1200 bytes and 1200 do
    // not. Emptying temp_path keeps a cut-off path from being unlinked later.
    if (n < 0 || n >= (int)sizeof s->final_path || m < 0 || m >= (int)sizeof s->temp_path) {
        s->temp_path[0] = 0;
        return nullptr;
    }
    fs_make_parent_folders(s->final_path);
    return vfile_fopen(s->temp_path, "wb");
}

VFile* staged_open(StagedFile* s, const char* name)
{
    if (!track_current_name[0]) {
        s->name = name;
        s->written = 0;
        s->final_path[0] = 0;
        s->temp_path[0] = 0;
        return nullptr;
    }
    char folder[TRACK_NAME_MAX + 1];
    snprintf(folder, sizeof folder, "%s/", track_current_name);
    return staged_open_at(s, folder, name);
}

VFile* staged_open_home(StagedFile* s, const char* name) { return staged_open_at(s, "", name); }

int staged_close(StagedFile* s, VFile* f, int ok)
{
    // Using &= rather than && means vfile_fclose is reached even after a failed flush. ok must
    // come in as 0 or 1: a 2 would be masked to 0.
    ok &= vfile_flush(f) == 0;
    ok &= vfile_fclose(f) == 0;
    s->written = ok;
    if (!ok) console_printf("Can't write '%.950s'", s->name);
    return ok;
}

void staged_discard(StagedFile* files, int n)
{
    for (int i = 0; i < n; i++)
        if (files[i].temp_path[0]) unlink(files[i].temp_path);
}

int staged_commit(StagedFile* files, int n)
{
    int ok = 1;
    // A failed rename neither stops the loop nor undoes earlier ones, so some files can be new and
    // others old.
    for (int i = 0; i < n; i++)
        if (files[i].written && rename(files[i].temp_path, files[i].final_path) != 0) {
            console_printf("Can't write '%.950s'", files[i].name);
            ok = 0;
        }
    // Renamed files no longer exist under their temporary names, so this removes only incomplete
    // or unmoved ones.
    staged_discard(files, n);
    return ok;
}

VFile* staged_open_one(StagedFile* s, const char* name)
{
    VFile* f = staged_open(s, name);
    if (!f) {
        console_printf("Can't open '%.950s'\n", name);
        staged_discard(s, 1);
    }
    return f;
}

int staged_finish_one(StagedFile* s, VFile* f, int ok)
{
    if (!staged_close(s, f, ok)) {
        staged_discard(s, 1);
        return 0;
    }
    return staged_commit(s, 1);
}
