// Data folders, file index and archives.
#include "base/files/fs.h"
#include "base/files/game_data.h"
#include "base/util/rmd160.h"
#include "base/util/util.h"
#include "platform/kesp_log.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <unordered_map>

extern char** environ;

static char* search_folders[2];
static int search_folder_count = 0;
static int search_folders_built = 0;

static DynArray file_index;
static int file_index_built = 0;
static const char** names_list = nullptr;
// Lookup of the index by name ignoring case: the first entry of each name,
// and the first whose name is it plus ".gz".
static std::unordered_map<std::string, int> index_by_name, index_by_gz_name;

static std::string lower_name(const char* name, size_t n)
{
    std::string s(name, n);
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

static void index_lookup_build()
{
    index_by_name.clear();
    index_by_gz_name.clear();
    for (int i = 0; i < file_index.count; i++) {
        const char* name = ((FileIndexEntry*)dyn_at(&file_index, i))->name;
        size_t n = strlen(name);
        index_by_name.emplace(lower_name(name, n), i);
        if (n >= 3 && strcasecmp(name + n - 3, ".gz") == 0) index_by_gz_name.emplace(lower_name(name, n - 3), i);
    }
}

char* fs_path_join(const char* a, const char* b)
{
    if (!a || !b) return nullptr;
    size_t na = strlen(a), nb = strlen(b);
    char* out = (char*)malloc(na + nb + 1);
    if (!out) return nullptr;
    size_t n = 0;
    for (int part = 0; part < 2; part++) {
        const char* s = part ? b : a;
        for (; *s; s++) {
            char c = *s == '\\' ? '/' : *s;
            if (c == '/' && n > 0 && out[n - 1] == '/') continue;
            out[n++] = c;
        }
    }
    out[n] = 0;
    return out;
}

// The local application-data folder: XDG_DATA_HOME, else ~/.local/share.  Only
// named here, never created.
static char* home_folder_path()
{
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return fs_path_join(xdg, "/Skidmoor/");
    const char* home = getenv("HOME");
    if (home && *home) return fs_path_join(home, "/.local/share/Skidmoor/");
    return nullptr;
}

static char* program_folder_path()
{
    char buf[4096];
    // readlink cuts a long target silently: a result that fills the buffer may
    // be some other folder's name, so it counts as no program folder.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n >= (ssize_t)sizeof buf) return nullptr;
    buf[n] = 0;
    char* slash = strrchr(buf, '/');
    if (!slash) return nullptr;
    slash[1] = 0;
    return fs_path_join(buf, "");
}

static void search_folders_build()
{
    if (search_folders_built) return;
    search_folders_built = 1;
    search_folder_count = 0;
    char* home = home_folder_path();
    if (home) search_folders[search_folder_count++] = home;
    // An empty SK_HOME would make the data folder "/", the whole file system.
    const char* sk = getenv("SK_HOME");
    char* data = (sk && *sk) ? fs_path_join(sk, "/") : program_folder_path();
    if (data) search_folders[search_folder_count++] = data;
}

const char* fs_search_folder(int i)
{
    search_folders_build();
    if (i < 0 || i >= search_folder_count) return nullptr;
    return search_folders[i];
}

static void entry_free(FileIndexEntry* e)
{
    free((void*)e->container);
    free((void*)e->name);
}

void fs_entries_free(DynArray* index)
{
    for (int i = 0; i < index->count; i++) entry_free((FileIndexEntry*)dyn_at(index, i));
    dyn_free(index);
}

static int fs_index_compare(const void* a, const void* b)
{
    const FileIndexEntry* x = (const FileIndexEntry*)a;
    const FileIndexEntry* y = (const FileIndexEntry*)b;
    int c = strcmp(x->name, y->name);
    if (c) return c;
    return (x->source > y->source) - (x->source < y->source);
}

static int index_add(DynArray* index, const char* container, const char* name, int offset, int size, int source)
{
    FileIndexEntry e;
    e.container = strdup(container);
    e.name = strdup(name);
    e.offset = offset;
    e.size = size;
    e.source = source;
    if (!e.container || !e.name || !dyn_append(index, &e)) {
        entry_free(&e);
        return 0;
    }
    return 1;
}

// The folders being scanned, from the search folder down: a folder met again
// through a symbolic link would otherwise be scanned until the stack runs out.
struct ScanChain {
    dev_t dev;
    ino_t ino;
    const ScanChain* up;
};

// Returns 0 when memory ran out, which stops the whole folder.
static int scan_folder(const char* dir, size_t name_start, int source, const ScanChain* chain)
{
    DIR* d = opendir(dir);
    if (!d) return 1;
    size_t dir_len = strlen(dir);
    while (dir_len > 0 && dir[dir_len - 1] == '/') dir_len--;
    int ok = 1;
    struct dirent* de;
    while (ok && (de = readdir(d)) != nullptr) {
        if (!strcmp(de->d_name, ".") || !strcmp(de->d_name, "..")) continue;
        size_t n = strlen(de->d_name);
        char* full = (char*)malloc(dir_len + 1 + n + 1);
        if (!full) {
            ok = 0;
            break;
        }
        memcpy(full, dir, dir_len);
        full[dir_len] = '/';
        memcpy(full + dir_len + 1, de->d_name, n + 1);
        struct stat st;
        if (stat(full, &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                int seen = 0;
                for (const ScanChain* c = chain; c; c = c->up)
                    if (c->dev == st.st_dev && c->ino == st.st_ino) seen = 1;
                if (!seen) {
                    ScanChain link = {st.st_dev, st.st_ino, chain};
                    ok = scan_folder(full, name_start, source, &link);
                }
            } else {
                int size = st.st_size > INT_MAX ? INT_MAX : (int)st.st_size;
                ok = index_add(&file_index, full, full + name_start, 0, size, source);
            }
        }
        free(full);
    }
    closedir(d);
    return ok;
}

// A member line's size: an optional sign and decimal digits after optional white
// space, like the game's %d.  Returns the position after the digits, or -1.
static long line_number(const char* line, size_t n, long long* value)
{
    size_t i = 0;
    while (i < n && (line[i] == ' ' || (line[i] >= '\t' && line[i] <= '\r'))) i++;
    int neg = 0;
    if (i < n && (line[i] == '+' || line[i] == '-')) neg = line[i++] == '-';
    size_t first = i;
    long long v = 0;
    while (i < n && line[i] >= '0' && line[i] <= '9') {
        if (v <= INT_MAX) v = v * 10 + (line[i] - '0');
        i++;
    }
    if (i == first) return -1;
    *value = neg ? -v : v;
    return (long)i;
}

// Whether a member name has a ".." part.  Member names end up in paths ("@" +
// a track folder taken from the names list, read and written), so an archive
// naming one could reach outside the search folders.
static int name_climbs(const char* name)
{
    for (const char* p = name; *p;) {
        const char* end = strchr(p, '/');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return 1;
        p += n;
        if (*p == '/') p++;
    }
    return 0;
}

int fs_archive_read(DynArray* index, FILE* f, const char* container, int source)
{
    int first = index->count;
    long long header = 0;
    char line[1024];
    char name[1024];
    int ended = 0, bad = 0;
    while (!ended && !bad) {
        // One header line of at most 1023 bytes with its line feed.
        size_t n = 0;
        int c = 0;
        while (n < sizeof line - 1 && (c = getc(f)) != EOF && c != '\n') line[n++] = (char)c;
        if (c != '\n') {
            bad = 1;  // end of file, a last line without line feed, or a line too long
            break;
        }
        header += (long long)n + 1;
        if (header > INT_MAX) {
            bad = 1;
            break;
        }
        long long size = 0;
        long at = line_number(line, n, &size);
        if (at < 0) {
            if (n == 1 && line[0] == '-')
                ended = 1;
            else
                bad = 1;
            continue;
        }
        // A negative size would put the member inside the header or an earlier member.
        if (size < 0 || size > INT_MAX) {
            bad = 1;
            break;
        }
        size_t k = 0;
        for (size_t i = (size_t)at + 1; i < n; i++) {
            if (line[i] == '/' && k > 0 && name[k - 1] == '/') continue;
            name[k++] = line[i];
        }
        name[k] = 0;
        if (name_climbs(name)) {
            bad = 1;
            break;
        }
        // The offset is set once the header's length is known.
        if (!index_add(index, container, name, 0, (int)size, source)) bad = 1;
    }
    if (!bad) {
        long long offset = header;
        for (int i = first; i < index->count && !bad; i++) {
            FileIndexEntry* e = (FileIndexEntry*)dyn_at(index, i);
            if (offset + e->size > INT_MAX) bad = 1;
            e->offset = (int)offset;
            offset += e->size;
        }
    }
    if (bad) {
        for (int i = first; i < index->count; i++) entry_free((FileIndexEntry*)dyn_at(index, i));
        index->count = first;
        return -1;
    }
    return index->count - first;
}

// Longer than 4 characters: a file called just ".vak" is no archive.
static int ends_with_vak(const char* name) { return strlen(name) > 4 && str_ends_with(name, ".vak"); }

int fs_index_build()
{
    if (file_index_built) return 1;
    file_index_built = 1;
    search_folders_build();
    dyn_init(&file_index, (int)sizeof(FileIndexEntry));
    for (int i = 0; i < search_folder_count; i++) {
        const char* folder = search_folders[i];
        struct stat st;
        if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        ScanChain top = {st.st_dev, st.st_ino, nullptr};
        scan_folder(folder, strlen(folder), i, &top);
    }
    if (file_index.count > 1) heap_sort(file_index.items, file_index.count, file_index.size, fs_index_compare);
    int loose = file_index.count;
    int ordinal = 0;
    for (int i = 0; i < loose; i++) {
        FileIndexEntry* e = (FileIndexEntry*)dyn_at(&file_index, i);
        if (!ends_with_vak(e->name)) continue;
        int source = search_folder_count + ordinal++;
        // Appending may move the array: keep the path, not the entry.
        char* container = strdup(e->container);
        if (!container) continue;
        FILE* f = fopen(container, "rb");
        if (f) {
            fs_archive_read(&file_index, f, container, source);
            fclose(f);
        }
        free(container);
    }
    if (file_index.count > 1) heap_sort(file_index.items, file_index.count, file_index.size, fs_index_compare);
    index_lookup_build();
    names_list = (const char**)malloc(((size_t)file_index.count + 1) * sizeof(const char*));
    if (!names_list) return 0;
    int n = 0;
    for (int i = 0; i < file_index.count; i++) {
        const char* name = ((FileIndexEntry*)dyn_at(&file_index, i))->name;
        if (n > 0 && strcmp(names_list[n - 1], name) == 0) continue;
        names_list[n++] = name;
    }
    names_list[n] = nullptr;
    return 1;
}

const char* const* fs_index_names()
{
    static const char* const none[1] = {nullptr};
    fs_index_build();
    return names_list ? names_list : none;
}

const FileIndexEntry* fs_index_entries(int* n)
{
    fs_index_build();
    *n = file_index.count;
    return (const FileIndexEntry*)file_index.items;
}

const FileIndexEntry* fs_index_find(const char* rest, int* gzip)
{
    fs_index_build();
    std::string key = lower_name(rest, strlen(rest));
    auto plain = index_by_name.find(key), packed = index_by_gz_name.find(key);
    int at = plain != index_by_name.end() ? plain->second : -1;
    int gz_at = packed != index_by_gz_name.end() ? packed->second : -1;
    // The earlier entry in index order wins, as a scan would find it.
    if (gz_at >= 0 && (at < 0 || gz_at < at)) {
        *gzip = 1;
        return (const FileIndexEntry*)dyn_at(&file_index, gz_at);
    }
    if (at < 0) return nullptr;
    *gzip = 0;
    return (const FileIndexEntry*)dyn_at(&file_index, at);
}

void fs_make_parent_folders(const char* path)
{
    size_t n = strlen(path);
    if (n >= 1024) return;
    char part[1024];
    for (size_t i = 1; i < n; i++) {
        if (path[i] != '/' || path[i - 1] == '/') continue;
        memcpy(part, path, i);
        part[i] = 0;
        mkdir(part, 0755);
    }
}

void fs_open_home_folder()
{
    search_folders_build();
    // Only the home folder is opened: without one there is nothing to show.
    char* home = home_folder_path();
    if (!home) return;
    int same = search_folder_count > 0 && strcmp(search_folders[0], home) == 0;
    if (same) {
        fs_make_parent_folders(home);
        size_t n = strlen(home);
        while (n > 1 && home[n - 1] == '/') home[--n] = 0;
        // The path is one argument of the program, never a shell command line.
        char* argv[] = {(char*)"xdg-open", home, nullptr};
        pid_t pid;
        posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
    }
    free(home);
}

static int folder_holds_game_data(const char* folder)
{
    char* path = fs_path_join(folder, "zzzz.vak");
    if (!path) return 0;
    FILE* f = fopen(path, "rb");
    free(path);
    if (!f) return 0;
    Rmd160Ctx c;
    rmd160_init(&c);
    unsigned char piece[256];
    long total = 0;
    size_t n;
    while (total < 1048576 && (n = fread(piece, 1, sizeof piece, f)) > 0) {
        rmd160_update(&c, piece, (long)n);
        total += (long)n;
    }
    fclose(f);
    rmd160_final(&c);
    return rmd160_hex_equal(game_data_digest, c.digest);
}

// The log's open request names its file in the format text itself, which the
// log reads raw only on its first call.  Once a log is open the text would be
// formatted (a "%" in the folder name taken as a directive), and the request
// means nothing then anyway, so it is only sent while no log is open.
static void open_log_in(const char* folder)
{
    if (kesp_log_is_open()) return;
    static const char request[] = "KESP_LOGFILE=";
    size_t n = strlen(request) + strlen(folder) + strlen("lastlog.txt") + 1;
    char* text = (char*)malloc(n);
    if (!text) return;
    snprintf(text, n, "%s%slastlog.txt", request, folder);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    kesp_log(text);
#pragma GCC diagnostic pop
    free(text);
}

int fs_find_game_data()
{
    const char* first = fs_search_folder(0);
    if (first) {
        fs_make_parent_folders(first);
        open_log_in(first);
    }
    for (int i = 0; i < search_folder_count; i++)
        if (folder_holds_game_data(search_folders[i])) return 1;
    return 0;
}

void fs_reset()
{
    for (int i = 0; i < search_folder_count; i++) free(search_folders[i]);
    search_folder_count = 0;
    search_folders_built = 0;
    if (file_index_built) fs_entries_free(&file_index);
    file_index_built = 0;
    index_by_name.clear();
    index_by_gz_name.clear();
    free(names_list);
    names_list = nullptr;
}
