// The file object: plain files, archive members and gzip streams behind one set
// of calls, and the engine's own scanf.
#include "base/files/vfile.h"
#include "base/files/fs.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

enum { GZ_INPUT = 16384, GZ_WINDOW = 1024, PATH_CUT = 512 };

struct VFile {
    FILE* stream;
    long long base;
    long long limit;  // demos of a long race pass 2 GB
    long long consumed;  // wide, so a long gzip stream cannot wrap it
    int pushed;
    int gzip;
    int read_only_window;  // an archive member or memory block: never written
    void* memory;          // the copy behind a memory file
    // The gzip reader.
    long long gz_available;
    long long gz_used;
    int gz_end;
    int gz_started;
    z_stream zs;
    unsigned char* window_read;
    unsigned char in[GZ_INPUT];
    unsigned char window[GZ_WINDOW];
};

static int mode_writes(const char* mode) { return !strchr(mode, 'r') || strchr(mode, '+'); }

// ---------------------------------------------------------------- gzip reader

static int gz_start(VFile* f)
{
    f->gz_available = f->limit;
    f->gz_used = 0;
    f->limit = LLONG_MAX;
    f->gz_end = 0;
    f->window_read = f->window;
    memset(&f->zs, 0, sizeof f->zs);
    f->zs.next_out = f->window;
    f->zs.avail_out = GZ_WINDOW;
    size_t want = f->gz_available < GZ_INPUT ? (size_t)f->gz_available : (size_t)GZ_INPUT;
    size_t n = fread(f->in, 1, want, f->stream);
    f->gz_used = (long long)n;
    const unsigned char* h = f->in;
    // The whole header must lie in this first piece.
    if (n < 10 || h[0] != 0x1f || h[1] != 0x8b || h[2] != 8 || h[3] >= 32) return 0;
    int flags = h[3];
    size_t at = 10;
    if (flags & 4) {
        if (at + 2 > n) return 0;
        size_t extra = h[at] | (size_t)h[at + 1] << 8;
        at += 2;
        if (at + extra > n) return 0;
        at += extra;
    }
    if (flags & 8) {
        while (at < n && h[at]) at++;
        if (at < n) at++;
    }
    if (flags & 16) {
        while (at < n && h[at]) at++;
        if (at < n) at++;
    }
    if (flags & 2) {
        if (at + 2 > n) return 0;
        at += 2;
    }
    f->zs.next_in = f->in + at;
    f->zs.avail_in = (uInt)(n - at);
    if (inflateInit2(&f->zs, -15) != Z_OK) return 0;
    f->gz_started = 1;
    return 1;
}

// Decompresses into the free part of the window until it is full or the stream ends.
static void gz_fill(VFile* f)
{
    while (f->zs.avail_out > 0 && !f->gz_end) {
        if (f->zs.avail_in == 0) {
            long long left = f->gz_available - f->gz_used;
            size_t want = left < GZ_INPUT ? (size_t)left : (size_t)GZ_INPUT;
            size_t n = want ? fread(f->in, 1, want, f->stream) : 0;
            if (n == 0) {
                f->gz_end = 1;
                break;
            }
            f->gz_used += (long long)n;
            f->zs.next_in = f->in;
            f->zs.avail_in = (uInt)n;
        }
        int r = inflate(&f->zs, Z_NO_FLUSH);
        if (r != Z_OK) f->gz_end = 1;  // the stream's end, or damaged data
    }
}

static int gz_read(VFile* f, unsigned char* out, int n)
{
    int got = 0;
    for (;;) {
        int held = (int)(f->zs.next_out - f->window_read);
        int take = held < n - got ? held : n - got;
        if (take > 0) {
            memcpy(out + got, f->window_read, (size_t)take);
            f->window_read += take;
            got += take;
        }
        if (got == n || f->gz_end) break;
        if (f->zs.avail_out == 0) {
            f->window_read = f->window;
            f->zs.next_out = f->window;
            f->zs.avail_out = GZ_WINDOW;
        }
        gz_fill(f);
    }
    f->consumed += got;
    return got;
}

// ---------------------------------------------------------------- opening

static void vfile_clear(VFile* f, FILE* stream, int gzip)
{
    f->stream = stream;
    f->base = 0;
    f->limit = LLONG_MAX;
    f->consumed = 0;
    f->pushed = -1;
    f->gzip = gzip;
    f->read_only_window = 0;
    f->gz_started = 0;
}

// A plain fopen that, like the system the game was made on, does not open folders.
static FILE* open_file(const char* path, const char* mode)
{
    FILE* s = fopen(path, mode);
    if (!s) return nullptr;
    struct stat st;
    if (fstat(fileno(s), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(s);
        errno = EISDIR;
        return nullptr;
    }
    return s;
}

static int readable(const char* path)
{
    FILE* s = fopen(path, "rb");
    if (!s) return 0;
    fclose(s);
    return 1;
}

// Copies the file at path to the first free "path.~N~" (N from 1 to 9999).
static int make_backup(const char* path)
{
    FILE* old = open_file(path, "rb");
    if (!old) return 1;  // nothing to keep
    char backup[1100];
    int i;
    for (i = 1; i <= 9999; i++) {
        // Cut short, the backup's name would be some other file's.
        int n = snprintf(backup, sizeof backup, "%s.~%d~", path, i);
        if (n < 0 || n >= (int)sizeof backup) {
            fclose(old);
            return 0;
        }
        if (!readable(backup)) break;
    }
    if (i > 9999) {
        fclose(old);
        return 0;
    }
    // Exclusive: a file that appeared since the test is never overwritten.
    FILE* copy = fopen(backup, "wbx");
    if (!copy) {
        fclose(old);
        return 0;
    }
    char* piece = (char*)malloc(65536);
    int ok = piece != nullptr;
    while (ok) {
        size_t n = fread(piece, 1, 65536, old);
        if (n > 0 && fwrite(piece, 1, n, copy) != n) ok = 0;
        if (n < 65536) {
            if (ferror(old)) ok = 0;
            break;
        }
    }
    free(piece);
    fclose(old);
    if (fclose(copy) != 0) ok = 0;
    if (!ok) remove(backup);
    return ok;
}

// A file whose gzip header is bad does not open.
static int start_reader_or_close(VFile* f)
{
    if (gz_start(f)) return 1;
    if (f->gz_started) inflateEnd(&f->zs);
    fclose(f->stream);
    f->stream = nullptr;
    return 0;
}

static int vfile_open_plain(VFile* f, const char* path, const char* mode)
{
    int writes = mode_writes(mode);
    if (writes) fs_make_parent_folders(path);
    // "~" first keeps a numbered copy of the old file.
    const char* real_mode = mode[0] == '~' ? mode + 1 : mode;
    if (mode[0] == '~' && (strlen(path) > 1000 || !make_backup(path))) return 0;
    FILE* s = open_file(path, real_mode);
    int gzip = 0;
    if (!s && !writes) {
        size_t n = strlen(path);
        if (n + 3 < 1024) {
            char gz[1024];
            memcpy(gz, path, n);
            memcpy(gz + n, ".gz", 4);
            s = open_file(gz, real_mode);
            gzip = s != nullptr;
        }
    }
    if (!s) return 0;
    vfile_clear(f, s, gzip);
    return gzip ? start_reader_or_close(f) : 1;
}

static int vfile_open(VFile* f, const char* name, const char* mode)
{
    if (name[0] != '@') return vfile_open_plain(f, name, mode);
    fs_index_build();
    const char* rest = name + 1;
    int writes = mode_writes(mode);
    char path[PATH_CUT];
    for (int i = 0; fs_search_folder(i); i++) {
        // A path that does not fit is never cut short: the shortened one would
        // name some other file, which a write would then replace.  A write fails;
        // a read finds no loose file in this folder and goes on to the next one
        // and to the index, which holds the full names.
        int n = snprintf(path, sizeof path, "%s%s", fs_search_folder(i), rest);
        if (n < 0 || n >= (int)sizeof path) {
            if (writes) return 0;
            continue;
        }
        if (vfile_open_plain(f, path, mode)) return 1;
    }
    if (writes) return 0;
    int gzip = 0;
    const FileIndexEntry* e = fs_index_find(rest, &gzip);
    if (!e) return 0;
    FILE* s = open_file(e->container, "rb");
    if (!s) return 0;
    if (fseeko(s, (off_t)e->offset, SEEK_SET) != 0) {
        fclose(s);
        return 0;
    }
    vfile_clear(f, s, gzip);
    f->base = e->offset;
    f->limit = e->size;
    f->read_only_window = 1;
    return gzip ? start_reader_or_close(f) : 1;
}

VFile* vfile_fopen(const char* name, const char* mode)
{
    if (!name || !mode) return nullptr;
    VFile* f = (VFile*)malloc(sizeof(VFile));
    if (!f) return nullptr;
    f->memory = nullptr;
    if (!vfile_open(f, name, mode)) {
        free(f);
        return nullptr;
    }
    return f;
}

VFile* vfile_open_memory(const void* data, int size, int gzip)
{
    if (size < 0) return nullptr;
    VFile* f = (VFile*)malloc(sizeof(VFile));
    if (!f) return nullptr;
    // fmemopen wants at least one byte; the limit keeps the reads to size.
    f->memory = malloc(size ? (size_t)size : 1);
    FILE* s = f->memory ? fmemopen(f->memory, size ? (size_t)size : 1, "r") : nullptr;
    if (!s) {
        free(f->memory);
        free(f);
        return nullptr;
    }
    if (size) memcpy(f->memory, data, (size_t)size);
    vfile_clear(f, s, gzip);
    f->limit = size;
    f->read_only_window = 1;
    if (gzip && !gz_start(f)) {
        vfile_fclose(f);
        return nullptr;
    }
    return f;
}

int vfile_fclose(VFile* f)
{
    if (!f) return EOF;
    if (f->gz_started) inflateEnd(&f->zs);
    int r = f->stream ? fclose(f->stream) : 0;
    free(f->memory);
    free(f);
    return r;
}

// ---------------------------------------------------------------- reading

// The next byte of the data, ignoring the lookahead.
static inline int raw_getc(VFile* f)
{
    if (f->gzip) {
        if (f->window_read < f->zs.next_out) {
            f->consumed++;
            return *f->window_read++;
        }
        unsigned char c;
        return gz_read(f, &c, 1) == 1 ? c : -1;
    }
    if (f->consumed >= f->limit) return -1;
    int c = getc_unlocked(f->stream);
    if (c == EOF) return -1;
    f->consumed++;
    return c;
}

int vfile_getc(VFile* f)
{
    if (f->pushed >= 0) {
        int c = f->pushed;
        f->pushed = -1;
        return c;
    }
    return raw_getc(f);
}

char* vfile_gets(VFile* f, char* buffer, int n)
{
    if (n <= 0) return nullptr;
    int k = 0, c = 0;
    while (k < n - 1 && (c = vfile_getc(f)) >= 0) {
        buffer[k++] = (char)c;
        if (c == '\n') break;
    }
    buffer[k] = 0;
    if (k == 0 && n > 1) return nullptr;
    return buffer;
}

int vfile_read(VFile* f, void* buffer, int n)
{
    if (n <= 0) return 0;
    unsigned char* out = (unsigned char*)buffer;
    int got = 0;
    if (f->pushed >= 0) {
        out[got++] = (unsigned char)f->pushed;
        f->pushed = -1;
    }
    if (got == n) return got;
    if (f->gzip) return got + gz_read(f, out + got, n - got);
    long long room = f->limit - f->consumed;
    if (room <= 0) return got;
    size_t want = (size_t)(n - got) < (unsigned long long)room ? (size_t)(n - got) : (size_t)room;
    size_t r = fread(out + got, 1, want, f->stream);
    f->consumed += (long long)r;
    return got + (int)r;
}

int vfile_seek(VFile* f, long long offset)
{
    // A negative offset would reach into the archive's header or an earlier member.
    if (f->gzip || offset < 0 || offset >= f->limit) return 0;
    if (fseeko(f->stream, (off_t)f->base + offset, SEEK_SET) != 0) return 0;
    f->pushed = -1;
    f->consumed = offset;
    return 1;
}

int vfile_is_gzip(VFile* f) { return f->gzip; }

// ---------------------------------------------------------------- writing

static int writable(VFile* f) { return !f->gzip && !f->read_only_window; }

int vfile_putc(VFile* f, int c)
{
    if (!writable(f)) return 0;
    return fputc(c, f->stream) != EOF;
}

int vfile_puts(VFile* f, const char* text)
{
    if (!writable(f)) return EOF;
    return fputs(text, f->stream);
}

int vfile_write(VFile* f, const void* bytes, int n)
{
    if (!writable(f) || n <= 0) return 0;
    return (int)fwrite(bytes, 1, (size_t)n, f->stream);
}

int vfile_printf(VFile* f, const char* format, ...)
{
    if (!writable(f)) return -1;
    va_list ap;
    va_start(ap, format);
    int r = vfprintf(f->stream, format, ap);
    va_end(ap);
    return r;
}

int vfile_flush(VFile* f) { return fflush(f->stream); }

// ---------------------------------------------------------------- renaming

// 0 when the path does not fit: renaming from or to a shortened name would move
// some other file.
static int rename_path(const char* name, char out[PATH_CUT])
{
    int n;
    if (name[0] == '@') {
        const char* home = fs_search_folder(0);
        if (!home) return 0;
        n = snprintf(out, PATH_CUT, "%s%s", home, name + 1);
    } else {
        n = snprintf(out, PATH_CUT, "%s", name);
    }
    return n >= 0 && n < PATH_CUT;
}

// Never replaces an existing file: the demo naming relies on the rename failing.
int vfile_rename(const char* old_name, const char* new_name)
{
    char from[PATH_CUT], to[PATH_CUT];
    if (!rename_path(old_name, from) || !rename_path(new_name, to)) return 0;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 1;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return 0;
    // File systems without the no-replace rename: a hard link fails on an
    // existing name too.
    if (link(from, to) == 0) return unlink(from) == 0;
    if (errno == EEXIST) return 0;
    struct stat st;
    if (lstat(to, &st) == 0) return 0;
    return rename(from, to) == 0;
}

// ---------------------------------------------------------------- scanf

struct Scan {
    VFile* f;
    int consumed;  // characters this call has taken, for %n
};

static inline int sc_peek(Scan* s)
{
    if (s->f->pushed < 0) s->f->pushed = raw_getc(s->f);
    return s->f->pushed;
}

static inline void sc_take(Scan* s)
{
    s->f->pushed = -1;
    s->consumed++;
}

static inline int is_blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

static inline int sc_skip_blank(Scan* s)
{
    int c;
    while (is_blank(c = sc_peek(s))) sc_take(s);
    return c;
}

static inline int digit_value(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// base 0 is %i's choice by prefix.  Returns 0 on a matching failure.
static int scan_int(Scan* s, int base, int width, int* value)
{
    int left = width ? width : INT_MAX;
    int neg = 0, digits = 0;
    uint32_t acc = 0;
    int c = sc_peek(s);
    if (c == '+' || c == '-') {
        neg = c == '-';
        sc_take(s);
        left--;
    }
    if (base == 0) {
        base = 10;
        if (left > 0 && sc_peek(s) == '0') {
            sc_take(s);
            left--;
            digits = 1;
            base = 8;
            c = left > 0 ? sc_peek(s) : -1;
            if (c == 'x' || c == 'X') {
                sc_take(s);
                left--;
                base = 16;
            }
        }
    }
    while (left > 0) {
        c = sc_peek(s);
        int d = c >= 0 ? digit_value(c) : 99;
        if (d >= base) break;
        acc = acc * (uint32_t)base + (uint32_t)d;
        sc_take(s);
        left--;
        digits = 1;
    }
    if (!digits) return 0;
    *value = (int)(neg ? 0u - acc : acc);
    return 1;
}

static int scan_float(Scan* s, int width, long double* value)
{
    static const long double powers[13] = {1e1L,  1e2L,   1e4L,   1e8L,    1e16L,   1e32L,  1e64L,
                                           1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};
    int left = width ? width : INT_MAX;
    int neg = 0, digits = 0, dot = 0;
    int c = sc_peek(s);
    if (c == '+' || c == '-') {
        neg = c == '-';
        sc_take(s);
        left--;
    }
    long double m = 0;
    long long exp10 = 0;
    // Bounded far beyond any long double so that no input can overflow the count.
    const long long bound = 1000000000LL;
    while (left > 0) {
        c = sc_peek(s);
        if (c >= '0' && c <= '9') {
            m = m * 10 + (c - '0');
            if (dot && exp10 > -bound) exp10--;
            digits = 1;
        } else if (c == '.' && !dot) {
            dot = 1;
        } else {
            break;
        }
        sc_take(s);
        left--;
    }
    if (!digits && !dot) return 0;
    if (left > 0 && ((c = sc_peek(s)) == 'e' || c == 'E')) {
        sc_take(s);
        left--;
        int eneg = 0;
        c = left > 0 ? sc_peek(s) : -1;
        if (c == '+' || c == '-') {
            eneg = c == '-';
            sc_take(s);
            left--;
        }
        long long e = 0;
        while (left > 0 && (c = sc_peek(s)) >= '0' && c <= '9') {
            if (e < bound) e = e * 10 + (c - '0');
            sc_take(s);
            left--;
        }
        exp10 += eneg ? -e : e;
    }
    long double v = m;
    if (m != 0 && exp10 != 0) {
        unsigned long long mag = exp10 < 0 ? (unsigned long long)-exp10 : (unsigned long long)exp10;
        long double p = 1;
        for (int i = 0; i < 13 && mag; i++, mag >>= 1)
            if (mag & 1) p *= powers[i];
        if (mag) p = HUGE_VALL;  // past 10^8191: out of every range
        v = exp10 < 0 ? m / p : m * p;
    }
    *value = neg ? -v : v;
    return 1;
}

// Rounds to T as the FPU would, overflowing to infinity, without the conversion
// that is undefined for values past T's range.
template <typename T> static T narrow(long double v)
{
    typedef std::numeric_limits<T> L;
    const long double max = L::max();
    // Halfway between the largest value and the next power of two: from there on
    // the value rounds to infinity.
    const long double edge = ldexpl(2.0L - ldexpl(1.0L, -L::digits), L::max_exponent - 1);
    long double a = v < 0 ? -v : v;
    if (a > max) {
        T r = a >= edge ? L::infinity() : L::max();
        return v < 0 ? -r : r;
    }
    return (T)v;
}

static int vfile_vscanf(VFile* f, const char* format, va_list ap)
{
    Scan s = {f, 0};
    int count = 0;
    const unsigned char* p = (const unsigned char*)format;
    while (*p) {
        int ch = *p;
        if (is_blank(ch)) {
            p++;
            sc_skip_blank(&s);
            continue;
        }
        if (ch != '%') {
            p++;
            if (sc_peek(&s) != ch) return -1;
            sc_take(&s);
            continue;
        }
        p++;
        int suppress = 0, width = 0, shorts = 0, longs = 0;
        if (*p == '*') {
            suppress = 1;
            p++;
        }
        while (*p >= '0' && *p <= '9') {
            if (width < 100000000) width = width * 10 + (*p - '0');
            p++;
        }
        for (;; p++) {
            if (*p == 'h')
                shorts = 1;
            else if (*p == 'l')
                longs++;
            else if (*p == 'L' || *p == 'q')
                longs = 2;
            else
                break;
        }
        int conv = *p;
        if (!conv) return count;
        p++;
        switch (conv) {
        case '%':
            if (sc_peek(&s) != '%') return -1;
            sc_take(&s);
            break;
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X': {
            if (sc_skip_blank(&s) < 0) return count ? count : -1;
            int base = conv == 'd' ? 10 : conv == 'i' ? 0 : conv == 'o' ? 8 : 16;
            int v = 0;
            if (!scan_int(&s, base, width, &v)) return count;
            if (!suppress) {
                if (shorts)
                    *va_arg(ap, short*) = (short)v;
                else
                    *va_arg(ap, int*) = v;
                count++;
            }
            break;
        }
        case 'f': {
            if (sc_skip_blank(&s) < 0) return count ? count : -1;
            long double v = 0;
            if (!scan_float(&s, width, &v)) return count;
            if (!suppress) {
                if (longs >= 2)
                    *va_arg(ap, long double*) = v;
                else if (longs == 1)
                    *va_arg(ap, double*) = narrow<double>(v);
                else
                    *va_arg(ap, float*) = narrow<float>(v);
                count++;
            }
            break;
        }
        case 's': {
            if (sc_skip_blank(&s) < 0) return count ? count : -1;
            char* out = suppress ? nullptr : va_arg(ap, char*);
            int left = width ? width : INT_MAX;
            int c;
            while (left > 0 && (c = sc_peek(&s)) >= 0 && !is_blank(c)) {
                if (out) *out++ = (char)c;
                sc_take(&s);
                left--;
            }
            if (out) {
                *out = 0;
                count++;
            }
            break;
        }
        case 'c': {
            char* out = suppress ? nullptr : va_arg(ap, char*);
            int want = width ? width : 1;
            for (int i = 0; i < want; i++) {
                int c = sc_peek(&s);
                if (c < 0) return count ? count : -1;
                if (out) *out++ = (char)c;
                sc_take(&s);
            }
            if (out) count++;
            break;
        }
        case '[': {
            unsigned char set[256];
            int negate = 0;
            memset(set, 0, sizeof set);
            if (*p == '^') {
                negate = 1;
                p++;
            }
            // The first character is a member even when it is "]".
            int prev = -1;
            if (*p) {
                set[*p] = 1;
                prev = *p++;
            }
            while (*p && *p != ']') {
                if (*p == '-' && prev >= 0 && p[1] && p[1] != ']') {
                    int lo = prev < p[1] ? prev : p[1], hi = prev < p[1] ? p[1] : prev;
                    for (int c = lo; c <= hi; c++) set[c] = 1;
                    prev = p[1];
                    p += 2;
                } else {
                    set[*p] = 1;
                    prev = *p++;
                }
            }
            if (*p == ']') p++;
            char* out = suppress ? nullptr : va_arg(ap, char*);
            int left = width ? width : INT_MAX;
            int got = 0, c = 0;
            while (left > 0 && (c = sc_peek(&s)) >= 0 && set[c] != negate) {
                if (out) *out++ = (char)c;
                sc_take(&s);
                left--;
                got++;
            }
            if (!got) {
                if (c < 0 && left > 0) return count ? count : -1;
                return count;
            }
            if (out) {
                *out = 0;
                count++;
            }
            break;
        }
        case 'n':
            if (!suppress) {
                if (shorts)
                    *va_arg(ap, short*) = (short)s.consumed;
                else
                    *va_arg(ap, int*) = s.consumed;
            }
            break;
        default:
            return count;
        }
    }
    return count;
}

int vfile_scanf(VFile* f, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = vfile_vscanf(f, format, ap);
    va_end(ap);
    return r;
}

// The position in the data, the lookahead not yet taken.
static long long position(const VFile* f) { return f->consumed - (f->pushed >= 0); }

// Stops when a call consumed nothing, not when %n stayed unset: an empty "#"
// line fails the scan set before %n and still is a comment line.
void vfile_skip_comments(VFile* f)
{
    for (;;) {
        long long before = position(f);
        int n = 0;
        vfile_scanf(f, " #%*[^\n]%n", &n);
        if (position(f) == before) break;
    }
}
