// Fuzzes the ".vak" header reader: whatever the bytes, it either drops the
// archive or gives members that lie one after another past the header.
#include "base/files/fs.h"
#include "base/util/util.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    FILE* f = fmemopen((void*)data, size, "rb");
    if (!f) return 0;
    DynArray index;
    dyn_init(&index, (int)sizeof(FileIndexEntry));
    int n = fs_archive_read(&index, f, "fuzz.vak", 2);
    fclose(f);
    if (n < 0 && index.count != 0) abort();
    if (n >= 0 && index.count != n) abort();
    long long end = 0;
    for (int i = 0; i < index.count; i++) {
        const FileIndexEntry* e = (const FileIndexEntry*)dyn_at(&index, i);
        if (e->size < 0 || e->offset < 0 || (long long)e->offset + e->size > 2147483647LL) abort();
        if (i > 0 && e->offset != end) abort();
        if (i == 0 && e->offset > (long long)size) abort();  // the header lies in the file
        if (strstr(e->name, "//")) abort();
        end = (long long)e->offset + e->size;
    }
    fs_entries_free(&index);
    return 0;
}
