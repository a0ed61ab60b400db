// VFile: the one file object over plain files, archive members and gzip streams,
// with the game's own scanf.  Nearly every data format is read through it.
#pragma once
#include <cstdio>

struct VFile;

// An "@" name is looked for in each search folder, then (reading only) in the
// file index.  A folder and name of 512 bytes or more never opens a shortened
// path: a write fails, a read skips that folder.  Mode "~..." first keeps a
// numbered backup of the old file.
VFile* vfile_fopen(const char* name, const char* mode);
int vfile_fclose(VFile* f);
int vfile_getc(VFile* f);
char* vfile_gets(VFile* f, char* buffer, int n);
int vfile_read(VFile* f, void* buffer, int n);
int vfile_putc(VFile* f, int c);
int vfile_puts(VFile* f, const char* text);
int vfile_write(VFile* f, const void* bytes, int n);
int vfile_printf(VFile* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vfile_scanf(VFile* f, const char* format, ...);
int vfile_seek(VFile* f, long long offset);
int vfile_flush(VFile* f);
// Never replaces an existing file.  "@" names are in the home folder; 0 when a
// path is 512 bytes or more.
int vfile_rename(const char* old_name, const char* new_name);
void vfile_skip_comments(VFile* f);
// Whether the file is read through the gzip reader.
int vfile_is_gzip(VFile* f);
// A read-only VFile over a copy of a block of memory (fuzzing and tests).  With
// gzip set the block is read through the gzip reader.
VFile* vfile_open_memory(const void* data, int size, int gzip = 0);
