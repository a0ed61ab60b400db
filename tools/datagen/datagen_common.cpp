// File writing for the data generator.
#include "tools/datagen/datagen.h"
#include "base/files/fs.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

int data_write(DataOut* out, const std::string& name, const void* bytes, size_t size)
{
    std::string path = out->root + "/" + name;
    fs_make_parent_folders(path.c_str());
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) {
        perror(tmp.c_str());
        return 0;
    }
    int ok = fwrite(bytes, 1, size, f) == size;
    ok = (fclose(f) == 0) && ok;
    if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        perror(path.c_str());
        remove(tmp.c_str());
    }
    return ok;
}

int data_write_text(DataOut* out, const std::string& name, const std::string& text)
{
    return data_write(out, name, text.data(), text.size());
}
