// Saving into the current track's folder in the home folder: each file is
// written beside its final name and put in place only once it is complete,
// so that a failed save never destroys the old file.  The terrain saver and
// the object and gate savers use it.
#pragma once

struct VFile;

// One file of a save: its name in the track folder, the final path and the
// temporary path it is written to, and whether it was written completely.
struct StagedFile {
    const char* name;
    char final_path[1200];
    char temp_path[1200];
    int written;
};

// Opens the temporary file of name in the current track's home folder ("wb"),
// making the folders; null when there is no track, no home folder or the
// file cannot be opened.
VFile* staged_open(StagedFile* s, const char* name);
// The same for a file of the home folder itself.
VFile* staged_open_home(StagedFile* s, const char* name);
// Flushes and closes f; ok says whether everything was written.  1 when the
// file is complete, else 0 with "Can't write '...'" on the console.
int staged_close(StagedFile* s, VFile* f, int ok);
// Removes the temporary files of the first n staged files.
void staged_discard(StagedFile* files, int n);
// Puts every completely written file of the first n in place, then removes
// what is left; 1 when every rename worked.
int staged_commit(StagedFile* files, int n);

// A save of one file of the track folder: opens it, or says "Can't open
// '<name>'" and gives null.
VFile* staged_open_one(StagedFile* s, const char* name);
// Closes it and puts it in place; 1 when the new file is there.
int staged_finish_one(StagedFile* s, VFile* f, int ok);
