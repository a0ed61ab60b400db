// What the two sound-file fuzzers share: a scratch data folder made once, as
// both the home and the game folder, holding the files that their inputs may
// name, and the inputs left out because their names could reach devices.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/files/fs.h"

// Makes the folder on the first call (name and bytes of each file).
inline void sound_fuzz_folder(const char* tag, const std::vector<std::pair<const char*, std::string>>& files)
{
    static bool made = false;
    if (made) return;
    made = true;
    std::string pattern = std::string("/tmp/") + tag + "_XXXXXX";
    if (!mkdtemp(&pattern[0])) abort();
    setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    setenv("SK_HOME", pattern.c_str(), 1);
    fs_reset();
    for (const auto& [name, bytes] : files) {
        FILE* f = fopen((pattern + "/" + name).c_str(), "wb");
        if (!f) abort();
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

// Inputs too long to be worth the time, or naming anything like a device.
inline bool sound_fuzz_refused(const uint8_t* data, size_t size)
{
    if (size > (1 << 16)) return true;
    std::string text((const char*)data, size);
    return text.find("dev") != std::string::npos || text.find("proc") != std::string::npos ||
           text.find("sys") != std::string::npos;
}
