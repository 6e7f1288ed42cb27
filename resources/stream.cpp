#include "resources/stream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "resources/fs.h"

Stream* stream_open(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    // A failed allocation of the record is not fatal: the open just fails.
    Stream* s = static_cast<Stream*>(std::calloc(1, sizeof(Stream)));
    if (!s) return nullptr;
    if (!fs_open(s, path, mode)) {
        std::free(s);
        return nullptr;
    }
    return s;
}

Stream* stream_open_memory(const void* data, size_t size, int gzip) {
    // fmemopen refuses an empty buffer; an empty window over one byte reads the same.
    static char empty_byte = 0;
    void* buf = size ? const_cast<void*>(data) : &empty_byte;
    FILE* f = fmemopen(buf, size ? size : 1, "rb");
    if (!f) return nullptr;
    Stream* s = static_cast<Stream*>(std::calloc(1, sizeof(Stream)));
    if (!s) {
        std::fclose(f);
        return nullptr;
    }
    if (!stream_attach(s, f, 0, size, gzip, 0)) {
        std::free(s);
        return nullptr;
    }
    return s;
}

int stream_attach(Stream* s, FILE* file, uint64_t base, uint64_t length, int gzip, int writable) {
    s->file = file;
    s->window_base = base;
    s->window_length = length;
    s->position = 0;
    s->pushback = -1;
    s->gzip = gzip ? 1 : 0;
    s->writable = writable ? 1 : 0;
    s->replace_path = nullptr;
    s->temp_path = nullptr;
    s->compressed_length = 0;
    s->compressed_used = 0;
    s->ended = 0;
    s->inflate_ready = 0;
    s->read_ptr = s->output;
    // A freshly opened file is at 0 already and needs no seek.
    if (base > uint64_t(INT64_MAX) || (base != 0 && fseeko(file, off_t(base), SEEK_SET) != 0)) {
        std::fclose(file);
        s->file = nullptr;
        return 0;
    }
    if (s->gzip && !stream_gzip_begin(s)) {
        std::fclose(file);
        s->file = nullptr;
        return 0;
    }
    return 1;
}

// Flush, fsync and close; a new version then waits in *held (NULL: it is
// put in place at once, or dropped when anything failed or keep is false).
static int stream_finish(Stream* s, bool keep, StreamHeld* held) {
    if (held) *held = {nullptr, nullptr};
    if (!s) return 0;
    int ok = keep ? 1 : 0;
    if (s->inflate_ready) inflateEnd(&s->z);
    if (s->file) {
        if (s->writable && (std::fflush(s->file) != 0 || std::ferror(s->file))) ok = 0;
        // A new version must be on the disk before it replaces the old one.
        if (ok && s->replace_path && fsync(fileno(s->file)) != 0 && errno != EINVAL) ok = 0;
        if (std::fclose(s->file) != 0) ok = 0;
    }
    if (s->replace_path) {
        StreamHeld h = {s->temp_path, s->replace_path};
        if (!ok) stream_held_drop(&h);
        else if (held) *held = h;
        else ok = stream_held_commit(&h, 1, nullptr);
    }
    std::free(s);
    return ok;
}

int stream_close(Stream* s) { return stream_finish(s, true, nullptr); }

void stream_discard(Stream* s) { stream_finish(s, false, nullptr); }

int stream_close_held(Stream* s, StreamHeld* held) { return stream_finish(s, true, held); }

int (*stream_rename_hook)(const char* from, const char* to, unsigned flags) = nullptr;

static int stream_rename(const char* from, const char* to, unsigned flags) {
    if (stream_rename_hook) return stream_rename_hook(from, to, flags);
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}

// How a held version went in: swapped with its old file (which now stands
// at the temporary name, so the swap can be undone), put at a name where
// nothing stood (undone by moving it back), or renamed over its old file
// by a file system that cannot swap two names (no way back).
// PLACED_STUCK: a swap that could not be undone, the old file kept at the
// temporary name.
enum StreamPlaced { PLACED_NOT, PLACED_SWAPPED, PLACED_NEW, PLACED_FOR_GOOD, PLACED_FAILED, PLACED_STUCK };

static StreamPlaced stream_place(const StreamHeld* h) {
    // Something put at the name since the open is neither replaced nor
    // swapped into the temporary's place.
    if (fs_special(h->replace_path)) return PLACED_FAILED;
    struct stat st;
    if (lstat(h->replace_path, &st) != 0)
        return stream_rename(h->temp_path, h->replace_path, 0) == 0 ? PLACED_NEW : PLACED_FAILED;
    if (stream_rename(h->temp_path, h->replace_path, RENAME_EXCHANGE) == 0) return PLACED_SWAPPED;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return PLACED_FAILED;
    return stream_rename(h->temp_path, h->replace_path, 0) == 0 ? PLACED_FOR_GOOD : PLACED_FAILED;
}

static bool stream_unplace(const StreamHeld* h, StreamPlaced how) {
    if (how == PLACED_SWAPPED) return stream_rename(h->temp_path, h->replace_path, RENAME_EXCHANGE) == 0;
    if (how == PLACED_NEW) return stream_rename(h->replace_path, h->temp_path, 0) == 0;
    return how == PLACED_NOT;
}

static std::string stream_folder_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (!slash) return ".";
    return slash == path ? "/" : std::string(path, size_t(slash - path));
}

// Syncs a folder, so that the renames in it are on the disk before the save
// says it is done: a power cut after that cannot undo any of them.  A
// folder that may be written and entered but not read cannot be opened to
// be synced; its renames went in all the same, and the save is not failed
// for it.  A sync that fails is a fault of the disk, and fails the save.
static bool stream_sync_folder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "Can't open folder '%s' to sync it: %s\n", folder.c_str(), std::strerror(errno));
        return true;
    }
    // Some file systems cannot sync a folder (EINVAL); theirs is as good as it gets.
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    if (!ok) std::fprintf(stderr, "Can't sync folder '%s'\n", folder.c_str());
    return ok;
}

int stream_held_commit(StreamHeld* held, size_t n, size_t* failed) {
    std::vector<StreamPlaced> how(n, PLACED_NOT);
    size_t bad = n;
    for (size_t i = 0; i < n && bad == n; i++) {
        if (!held[i].temp_path) continue;
        how[i] = stream_place(&held[i]);
        if (how[i] == PLACED_FAILED) bad = i;
    }
    if (failed) *failed = bad;
    if (bad < n) {
        bool undoable = true;
        for (size_t j = 0; j < bad; j++) undoable = undoable && how[j] != PLACED_FOR_GOOD;
        if (undoable) {
            // The old files come back: none of the set is replaced.
            for (size_t j = bad; j-- > 0;) {
                if (stream_unplace(&held[j], how[j])) continue;
                if (how[j] == PLACED_SWAPPED) {
                    std::fprintf(stderr, "Can't put back the old '%s': it is kept as '%s'\n", held[j].replace_path,
                                 held[j].temp_path);
                    how[j] = PLACED_STUCK;
                } else {
                    std::fprintf(stderr, "Can't take back the new '%s'\n", held[j].replace_path);
                }
            }
        } else {
            // What went in for good cannot come out: the rest of its set follows it.
            for (size_t k = bad + 1; k < n; k++) {
                if (!held[k].temp_path) continue;
                how[k] = stream_place(&held[k]);
                if (how[k] == PLACED_FAILED) std::fprintf(stderr, "Can't replace '%s'\n", held[k].replace_path);
            }
        }
    }
    // The temporaries left hold the old files swapped out, or new versions
    // that did not go in.
    std::vector<std::string> folders;
    for (size_t i = 0; i < n; i++) {
        if (!held[i].temp_path) continue;
        if (how[i] != PLACED_STUCK) unlink(held[i].temp_path);
        if (how[i] != PLACED_NOT && how[i] != PLACED_FAILED) folders.push_back(stream_folder_of(held[i].replace_path));
        std::free(held[i].temp_path);
        std::free(held[i].replace_path);
        held[i] = {nullptr, nullptr};
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    bool synced = true;
    for (const std::string& folder : folders) synced = stream_sync_folder(folder) && synced;
    return bad == n && synced ? 1 : 0;
}

void stream_held_drop(StreamHeld* held) {
    if (held->temp_path) std::remove(held->temp_path);
    std::free(held->temp_path);
    std::free(held->replace_path);
    *held = {nullptr, nullptr};
}

// ---- gzip ------------------------------------------------------------------

size_t stream_gzip_header(const unsigned char* p, size_t n) {
    if (n < 4 || p[0] != 0x1f || p[1] != 0x8b || p[2] != 8 || p[3] >= 32) return 0;
    unsigned flags = p[3];
    size_t at = 4;
    at = at + 6 <= n ? at + 6 : n;  // time, extra flags, operating system
    if (flags & 4) {                // extra field
        if (n - at < 2) return 0;
        size_t len = size_t(p[at]) | (size_t(p[at + 1]) << 8);
        at += 2;
        if (n - at < len) return 0;
        at += len;
    }
    for (unsigned f : {8u, 16u}) {  // file name, then comment: up to a zero byte
        if (!(flags & f)) continue;
        while (at < n && p[at] != 0) at++;
        if (at >= n) return 0;      // the header would not lie within the bytes
        at++;
    }
    if (flags & 2) {                // header CRC
        if (n - at < 2) return 0;
        at += 2;
    }
    return at;
}

// Reads more compressed bytes into the input buffer; the count read.
static size_t stream_gzip_fill(Stream* s) {
    uint64_t left = s->compressed_length - s->compressed_used;
    size_t want = left < STREAM_GZ_INPUT ? size_t(left) : STREAM_GZ_INPUT;
    if (want == 0) return 0;
    size_t got = std::fread(s->input, 1, want, s->file);
    s->compressed_used += got;
    s->z.next_in = s->input;
    s->z.avail_in = unsigned(got);
    return got;
}

int stream_gzip_begin(Stream* s) {
    s->compressed_length = s->window_length;
    s->window_length = STREAM_UNLIMITED;
    s->compressed_used = 0;
    s->ended = 0;
    std::memset(&s->z, 0, sizeof(s->z));
    s->z.next_out = s->output;
    s->z.avail_out = unsigned(STREAM_GZ_WINDOW);
    s->read_ptr = s->output;
    size_t got = stream_gzip_fill(s);
    size_t header = stream_gzip_header(s->input, got);
    if (header == 0) return 0;
    // zlib's own version and record size go in through the macro.
    if (inflateInit2(&s->z, -15) != Z_OK) return 0;
    s->inflate_ready = 1;
    s->z.next_in = s->input + header;
    s->z.avail_in = unsigned(got - header);
    s->z.next_out = s->output;
    s->z.avail_out = unsigned(STREAM_GZ_WINDOW);
    return 1;
}

size_t stream_inflate_read(Stream* s, unsigned char* dst, size_t n) {
    size_t done = 0;
    if (!s->inflate_ready) return 0;
    for (;;) {
        size_t avail = size_t(s->z.next_out - s->read_ptr);
        if (avail >= n - done) {
            std::memcpy(dst + done, s->read_ptr, n - done);
            s->read_ptr += n - done;
            return n;
        }
        if (avail > 0) {
            std::memcpy(dst + done, s->read_ptr, avail);
            s->read_ptr += avail;
            done += avail;
        }
        if (s->ended) return done;
        if (s->z.avail_out == 0) {  // window handed out in full: start it over
            s->z.next_out = s->output;
            s->z.avail_out = unsigned(STREAM_GZ_WINDOW);
            s->read_ptr = s->output;
        }
        while (s->z.avail_out > 0 && !s->ended) {
            if (s->z.avail_in == 0 && stream_gzip_fill(s) == 0) {
                // Compressed bytes ran out before the deflate data ended: a
                // truncated file ends its data here rather than waiting.
                s->ended = 1;
                break;
            }
            int r = inflate(&s->z, Z_NO_FLUSH);
            if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR)) s->ended = 1;
            else if (r == Z_BUF_ERROR && s->z.avail_in > 0) s->ended = 1;  // no progress possible
        }
    }
}

// ---- reading ---------------------------------------------------------------

// The common step of every reader: pushback first, then the window.
static int stream_take(Stream* s) {
    if (s->pushback >= 0) {
        int c = s->pushback;
        s->pushback = -1;
        return c;
    }
    if (s->gzip) {
        unsigned char c;
        if (stream_inflate_read(s, &c, 1) != 1) return -1;
        s->position++;
        return c;
    }
    if (s->position >= s->window_length) return -1;
    int c = getc_unlocked(s->file);  // a stream is used by one thread only
    if (c == EOF) return -1;
    s->position++;
    return c;
}

int stream_getc(Stream* s) { return stream_take(s); }

int stream_ungetc(Stream* s, int ch) {
    if (ch >= 0) s->pushback = ch & 0xff;
    return ch;
}

int stream_peek(Stream* s) { return stream_ungetc(s, stream_take(s)); }

uint64_t stream_tell(const Stream* s) { return s->position - (s->pushback >= 0 ? 1 : 0); }

char* stream_gets(Stream* s, char* buf, size_t n) {
    if (!buf || n == 0) return nullptr;
    size_t stored = 0;
    if (s->pushback >= 0) {
        if (n == 1) {
            buf[0] = '\0';
            return buf;
        }
        buf[stored++] = char(s->pushback);
        s->pushback = -1;
        if (buf[0] == '\n') {
            buf[1] = '\0';
            return buf;
        }
    }
    // Byte by byte for plain and gzip data alike, so that zero bytes inside
    // a line are counted like any other and the window is never passed.
    while (stored + 1 < n) {
        int c = stream_take(s);
        if (c < 0) break;
        buf[stored++] = char(c);
        if (c == '\n') break;
    }
    buf[stored] = '\0';
    return stored ? buf : nullptr;
}

size_t stream_read(Stream* s, void* buf_, size_t n) {
    unsigned char* buf = static_cast<unsigned char*>(buf_);
    size_t done = 0;
    if (n == 0) return 0;
    if (s->pushback >= 0) {
        buf[done++] = (unsigned char)s->pushback;
        s->pushback = -1;
    }
    size_t want = n - done;
    if (!s->gzip) {
        uint64_t left = s->position < s->window_length ? s->window_length - s->position : 0;
        if (left < want) want = size_t(left);
    }
    if (want == 0) return done;
    size_t got = s->gzip ? stream_inflate_read(s, buf + done, want) : std::fread(buf + done, 1, want, s->file);
    s->position += got;
    return done + got;
}

int stream_seek(Stream* s, uint64_t offset) {
    if (s->gzip || offset >= s->window_length) return 0;
    uint64_t at = s->window_base + offset;
    if (at < s->window_base || at > uint64_t(INT64_MAX)) return 0;
    if (fseeko(s->file, off_t(at), SEEK_SET) != 0) return 0;
    s->pushback = -1;
    s->position = offset;
    return 1;
}

// ---- writing ---------------------------------------------------------------

int stream_putc(Stream* s, int ch) { return std::fputc(ch, s->file) == EOF ? 0 : 1; }

size_t stream_write(Stream* s, const void* data, size_t n) {
    if (n == 0) return 0;
    return std::fwrite(data, 1, n, s->file);
}

int stream_vprintf(Stream* s, const char* fmt, va_list ap) { return std::vfprintf(s->file, fmt, ap); }

int stream_printf(Stream* s, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = std::vfprintf(s->file, fmt, ap);
    va_end(ap);
    return r;
}

int stream_flush(Stream* s) { return std::fflush(s->file); }
