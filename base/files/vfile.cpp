// The file object.  (Not built yet.)
#include "base/files/vfile.h"

VFile* vfile_fopen(const char*, const char*) { return nullptr; }
int vfile_fclose(VFile*) { return 0; }
int vfile_getc(VFile*) { return -1; }
char* vfile_gets(VFile*, char*, int) { return nullptr; }
int vfile_read(VFile*, void*, int) { return 0; }
int vfile_putc(VFile*, int) { return 0; }
int vfile_puts(VFile*, const char*) { return -1; }
int vfile_write(VFile*, const void*, int) { return 0; }
int vfile_printf(VFile*, const char*, ...) { return -1; }
int vfile_scanf(VFile*, const char*, ...) { return -1; }
int vfile_seek(VFile*, int) { return 0; }
int vfile_flush(VFile*) { return -1; }
int vfile_rename(const char*, const char*) { return 0; }
void vfile_skip_comments(VFile*) {}
int vfile_is_gzip(VFile*) { return 0; }
VFile* vfile_open_memory(const void*, int) { return nullptr; }
