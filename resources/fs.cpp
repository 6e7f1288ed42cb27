#include "resources/fs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/host/host_sys.h"

GrowArray fs_index = {nullptr, 0, 0, sizeof(FileIndexEntry)};
int fs_index_built = 0;

static std::vector<std::string> fs_search_dirs;
static int fs_search_count = -1;
static std::vector<const char*> fs_index_names;

// Open and copy limits of plain paths.
static constexpr size_t FS_PLAIN_PATH_MAX = 1024;
static constexpr size_t FS_BACKUP_PATH_MAX = 1000;
static constexpr int FS_BACKUP_MAX = 9999;
static constexpr size_t FS_COPY_CHUNK = 65536;
static constexpr size_t FS_SAF_LINE = 1024;

// Backslashes to '/', runs of '/' to one.
static std::string fs_normalise(const char* text) {
    std::string out;
    for (const char* p = text; *p; p++) {
        char c = *p == '\\' ? '/' : *p;
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

char* fs_path_join(const char* a, const char* b) {
    if (!a || !b) return nullptr;
    std::string joined = fs_normalise((std::string(a) + b).c_str());
    return xstrdup(joined.c_str());
}

static void fs_add_search_dir(const char* folder) {
    char* joined = fs_path_join(folder, "/");
    fs_search_dirs.emplace_back(joined);
    std::free(joined);
}

static void fs_build_search_dirs(void) {
    if (fs_search_count >= 0) return;
    fs_search_dirs.clear();
    char buf[4096];
    if (host_user_dir(buf, sizeof buf)) fs_add_search_dir(buf);
    // An empty RT_HOME counts as unset: joined with "/" it would make the
    // whole file system a data folder.
    const char* home = std::getenv("RT_HOME");
    if (home && *home) fs_add_search_dir(home);
    else if (host_program_dir(buf, sizeof buf)) fs_add_search_dir(buf);
    fs_search_count = int(fs_search_dirs.size());
}

const char* fs_search_dir(int i) {
    fs_build_search_dirs();
    if (i < 0 || i >= fs_search_count) return nullptr;
    return fs_search_dirs[size_t(i)].c_str();
}

int fs_search_dir_count(void) {
    fs_build_search_dirs();
    return fs_search_count;
}

int fs_index_compare(const FileIndexEntry* a, const FileIndexEntry* b) {
    int c = std::strcmp(a->name, b->name);
    if (c) return c;
    return (a->source > b->source) - (a->source < b->source);
}

static int fs_index_compare_void(const void* a, const void* b) {
    return fs_index_compare(static_cast<const FileIndexEntry*>(a), static_cast<const FileIndexEntry*>(b));
}

static void fs_index_add(const char* path, const char* name, uint64_t offset, uint64_t size, int source) {
    FileIndexEntry e = {xstrdup(path), xstrdup(name), offset, size, source};
    grow_append(&fs_index, &e);
}

int fs_scan_dir(const char* folder, size_t root_length, int source) {
    DIR* d = opendir(folder);
    if (!d) return 1;
    std::string base(folder);
    while (!base.empty() && base.back() == '/') base.pop_back();
    while (struct dirent* ent = readdir(d)) {
        if (!std::strcmp(ent->d_name, ".") || !std::strcmp(ent->d_name, "..")) continue;
        std::string full = base + "/" + ent->d_name;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // A link to a file is listed; a link to a folder is not followed
            // (it could lead back up and never end).
            if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        } else if (S_ISDIR(st.st_mode)) {
            fs_scan_dir(full.c_str(), root_length, source);
            continue;
        } else if (!S_ISREG(st.st_mode)) {
            continue;
        }
        if (full.size() <= root_length) continue;
        fs_index_add(full.c_str(), full.c_str() + root_length, 0, uint64_t(st.st_size), source);
    }
    closedir(d);
    return 1;
}

static bool fs_is_archive_name(const char* name) {
    size_t n = std::strlen(name);
    return n > 4 && std::strcmp(name + n - 4, ".saf") == 0;
}

int fs_saf_parse(Stream* s, uint64_t archive_size, std::vector<SafMember>* members, std::string* reason) {
    members->clear();
    auto fail = [&](std::string why) {
        *reason = std::move(why);
        members->clear();
        return 0;
    };
    char line[FS_SAF_LINE];
    uint64_t header_length = 0;
    for (;;) {
        uint64_t before = stream_tell(s);
        if (!stream_gets(s, line, sizeof line))
            return fail("the header has no end line");
        size_t got = size_t(stream_tell(s) - before);
        header_length += got;
        if (got == 0 || line[got - 1] != '\n')
            return fail(got + 1 >= sizeof line ? "a header line is too long" : "the header has no end line");
        if (std::strlen(line) != got)
            return fail("a header line holds a zero byte");
        char* end = line;
        errno = 0;
        long size = std::strtol(line, &end, 10);
        if (end == line) {  // no digits: the end of the header
            if (std::strcmp(line, "-\n") != 0)
                return fail("the header does not end with \"-\"");
            break;
        }
        if (size < 0 || errno == ERANGE)
            return fail("a member has a negative or huge size");
        // Exactly one separator, then the member path up to the line feed.
        if (*end == '\n' || end[1] == '\n')
            return fail("a member line has no name");
        line[got - 1] = '\0';
        members->push_back({fs_normalise(end + 1), 0, uint64_t(size)});
    }
    uint64_t at = header_length;
    for (SafMember& m : *members) {
        m.offset = at;
        if (m.size > archive_size || at > archive_size - m.size)
            return fail("member '" + m.name + "' runs past the end of the archive");
        at += m.size;
    }
    return 1;
}

static void fs_index_sort(void) {
    heap_sort(fs_index.data, fs_index.count, sizeof(FileIndexEntry), fs_index_compare_void);
}

int fs_index_build(void) {
    if (fs_index_built) return 1;
    fs_index_built = 1;
    if (!fs_index.data) grow_init(&fs_index, sizeof(FileIndexEntry));
    grow_clear(&fs_index);
    int folders = fs_search_dir_count();
    for (int i = 0; i < folders; i++) {
        const char* dir = fs_search_dir(i);
        fs_scan_dir(dir, std::strlen(dir), i);
    }
    fs_index_sort();

    size_t n = fs_index.count;
    int source = folders;
    std::vector<SafMember> members;
    std::string reason;
    Stream* s = static_cast<Stream*>(std::calloc(1, sizeof(Stream)));
    if (!s) util_fatal_oom();
    for (size_t i = 0; i < n; i++) {
        // Copy the entry: appending members may move the index.
        FileIndexEntry e = *grow_at<FileIndexEntry>(&fs_index, i);
        if (!fs_is_archive_name(e.name)) continue;
        int archive_source = source++;
        FILE* f = fs_fopen(e.path, "rb");
        if (!f || !stream_attach(s, f, 0, e.size, 0, 0)) continue;
        bool ok = fs_saf_parse(s, e.size, &members, &reason);
        std::fclose(s->file);
        s->file = nullptr;
        if (!ok) {
            std::fprintf(stderr, "Bad archive '%s': %s\n", e.path, reason.c_str());
            continue;
        }
        for (const SafMember& m : members) fs_index_add(e.path, m.name.c_str(), m.offset, m.size, archive_source);
    }
    std::free(s);
    fs_index_sort();

    fs_index_names.clear();
    for (size_t i = 0; i < fs_index.count; i++) {
        const char* name = grow_at<FileIndexEntry>(&fs_index, i)->name;
        if (fs_index_names.empty() || std::strcmp(fs_index_names.back(), name) != 0) fs_index_names.push_back(name);
    }
    fs_index_names.push_back(nullptr);
    return 1;
}

const char** fs_list_names(void) {
    fs_index_build();
    return fs_index_names.data();
}

void fs_reset(void) {
    for (size_t i = 0; i < fs_index.count; i++) {
        FileIndexEntry* e = grow_at<FileIndexEntry>(&fs_index, i);
        std::free(e->path);
        std::free(e->name);
    }
    grow_free(&fs_index);
    fs_index_built = 0;
    fs_index_names.clear();
    fs_index_names.shrink_to_fit();
    fs_search_dirs.clear();
    fs_search_count = -1;
}

// ---- opening ---------------------------------------------------------------

// '~' and '=' write a new version through a temporary file ('~' keeps a
// numbered backup first).
static bool fs_mode_replaces(const char* mode) { return mode[0] == '~' || mode[0] == '='; }

static bool fs_mode_read_only(const char* mode) {
    return !fs_mode_replaces(mode) && std::strchr(mode, 'r') && !std::strchr(mode, '+');
}

// Creates every folder named by the text before a '/' of path.
static void fs_make_parents(const char* path) {
    std::string p(path);
    for (size_t i = 1; i < p.size(); i++) {
        if (p[i] != '/' || p[i - 1] == '/') continue;
        mkdir(p.substr(0, i).c_str(), 0777);
    }
}

static bool fs_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool fs_special(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

// A backup name is taken by anything standing there, a dangling link too
// (the exclusive create below could not use it either).
static bool fs_name_taken(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

// Copies the file at path to the first free "%s.~%d~"; false when no number
// is free or the copy fails (the partial backup is removed then).
static bool fs_backup(const char* path) {
    char name[FS_BACKUP_PATH_MAX + 16];
    int n = 1;
    for (; n <= FS_BACKUP_MAX; n++) {
        std::snprintf(name, sizeof name, "%s.~%d~", path, n);
        if (!fs_name_taken(name)) break;
    }
    if (n > FS_BACKUP_MAX) {
        std::fprintf(stderr, "No free backup name for '%s'\n", path);
        return false;
    }
    FILE* in = fs_fopen(path, "rb");
    if (!in) return false;
    FILE* out = fs_fopen(name, "wbx");
    if (!out) {
        std::fclose(in);
        return false;
    }
    std::vector<unsigned char> chunk(FS_COPY_CHUNK);
    bool ok = true;
    for (;;) {
        size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
        if (got && std::fwrite(chunk.data(), 1, got, out) != got) ok = false;
        if (!ok || got < chunk.size()) break;
    }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        std::remove(name);
        std::fprintf(stderr, "Can't back up '%s'\n", path);
    }
    return ok;
}

// A regular file that another program holds a lease on (a file server's
// oplock or delegation, F_SETLEASE) answers a non-blocking open with EAGAIN
// while the lease is being broken.  The open is made again, blocking, which
// waits at most the kernel's lease-break time.  It goes through the file
// that stands at the name now, taken without opening it (O_PATH waits for
// nothing and breaks no lease), so that a FIFO swapped in meanwhile cannot
// make the blocking open wait for its other end.
static int fs_open_leased(const char* path, int flags) {
    int at = open(path, O_PATH | O_CLOEXEC);
    if (at < 0) return -1;
    struct stat st;
    if (fstat(at, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(at);
        errno = ENXIO;
        return -1;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", at);
    int fd = open(self, (flags & ~O_CREAT) | O_NOCTTY | O_CLOEXEC);
    // Without /proc the name is opened again; the check on the open file
    // in fs_fopen still refuses anything but a regular file.
    if (fd < 0 && errno == ENOENT && !fs_special(path)) fd = open(path, (flags & ~O_CREAT) | O_NOCTTY | O_CLOEXEC);
    int err = errno;
    close(at);
    errno = err;
    return fd;
}

FILE* fs_fopen(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    int flags;
    switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | O_TRUNC; break;
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    bool update = std::strchr(mode + 1, '+') != nullptr;
    flags |= update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
    if (std::strchr(mode + 1, 'x')) flags |= O_EXCL;
    // Opening a device can act on it, so anything standing there that is
    // not a regular file is refused unopened; the check on the open file
    // below covers a name swapped in between.
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        return nullptr;
    }
    int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) fd = fs_open_leased(path, flags);
    if (fd < 0) return nullptr;
    int fl;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (fl = fcntl(fd, F_GETFL)) < 0 ||
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = ENXIO;
        return nullptr;
    }
    char fd_mode[4] = {mode[0], update ? '+' : 'b', update ? 'b' : '\0', '\0'};
    FILE* f = fdopen(fd, fd_mode);
    if (!f) close(fd);
    return f;
}

// Six characters for a temporary name; the kernel's random bytes, else a
// mix of the process, the clock and a counter (the exclusive create below
// is what makes the name safe, not its randomness).
static std::string fs_temp_suffix(void) {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned counter;
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        unsigned long mix = (unsigned long)getpid() * 2654435761u ^ (unsigned long)time(nullptr) ^ ++counter * 40503u;
        for (unsigned char& b : bytes) {
            b = (unsigned char)mix;
            mix = mix * 6364136223846793005ul + 1442695040888963407ul;
        }
    }
    std::string out;
    for (unsigned char b : bytes) out.push_back(chars[b % (sizeof chars - 1)]);
    return out;
}

// Creates a new temporary file beside path, exclusively (nothing standing at
// its name, a planted link neither, is opened or followed), with the
// permissions of the file it will replace, or 0666 less the umask for a new
// file.  The file and its name, or NULL.
static FILE* fs_create_temp(const char* path, std::string* temp) {
    struct stat st;
    bool keep_mode = stat(path, &st) == 0 && S_ISREG(st.st_mode);
    for (int tries = 0; tries < 100; tries++) {
        *temp = std::string(path) + ".tmp." + fs_temp_suffix();
        int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        FILE* f = nullptr;
        if (!keep_mode || fchmod(fd, st.st_mode & 07777) == 0) f = fdopen(fd, "wb");
        if (!f) {
            close(fd);
            unlink(temp->c_str());
        }
        return f;
    }
    return nullptr;
}

// A new version of path ('~' or '=' + a "w" mode): the numbered backup for
// '~', then a temporary file that stream_close renames over path.
static int fs_open_replacing(Stream* s, const char* path, const char* mode) {
    if (std::strlen(path) > FS_BACKUP_PATH_MAX) return 0;
    if (mode[0] == '~' && fs_exists(path) && !fs_backup(path)) return 0;
    std::string temp;
    FILE* f = fs_create_temp(path, &temp);
    if (!f) return 0;
    if (!stream_attach(s, f, 0, STREAM_UNLIMITED, 0, 1)) {
        std::remove(temp.c_str());
        return 0;
    }
    s->replace_path = xstrdup(path);
    s->temp_path = xstrdup(temp.c_str());
    return 1;
}

int stream_open_plain(Stream* s, const char* path, const char* mode) {
    if (!path || !mode || !*path) return 0;
    size_t len = std::strlen(path);
    bool read_only = fs_mode_read_only(mode);
    if (!read_only && len < FS_PLAIN_PATH_MAX) fs_make_parents(path);
    if (fs_mode_replaces(mode)) {
        // Only a regular file is backed up or replaced: a new version renamed
        // over a FIFO or a device would take its place in the folder.
        if (fs_special(path)) return 0;
        if (mode[1] == 'w') return fs_open_replacing(s, path, mode);
        // Any other mode after '~' (update, append) works on the file itself.
        if (mode[0] != '~' || len > FS_BACKUP_PATH_MAX) return 0;
        if (fs_exists(path) && !fs_backup(path)) return 0;
        FILE* f = fs_fopen(path, mode + 1);
        return f ? stream_attach(s, f, 0, STREAM_UNLIMITED, 0, 1) : 0;
    }
    FILE* f = fs_fopen(path, mode);
    int gzip = 0;
    if (!f && read_only) {
        if (len + 3 >= FS_PLAIN_PATH_MAX) return 0;
        std::string gz = std::string(path) + ".gz";
        f = fs_fopen(gz.c_str(), mode);
        gzip = 1;
    }
    if (!f) return 0;
    return stream_attach(s, f, 0, STREAM_UNLIMITED, gzip, !read_only);
}

// The part of a data path behind "@", made safe: '/' separators, no
// absolute path, no ".." component.  Empty when refused.
static std::string fs_data_rest(const char* rest) {
    std::string r = fs_normalise(rest);
    if (r.empty() || r[0] == '/') return {};
    size_t start = 0;
    while (start <= r.size()) {
        size_t slash = r.find('/', start);
        if (slash == std::string::npos) slash = r.size();
        if (r.compare(start, slash - start, "..") == 0 && slash - start == 2) return {};
        start = slash + 1;
    }
    return r;
}

static const FileIndexEntry* fs_index_find(const std::string& name) {
    size_t lo = 0, hi = fs_index.count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (std::strcmp(grow_at<FileIndexEntry>(&fs_index, mid)->name, name.c_str()) < 0) lo = mid + 1;
        else hi = mid;
    }
    const FileIndexEntry* e = grow_at<FileIndexEntry>(&fs_index, lo);
    return e && name == e->name ? e : nullptr;
}

int fs_open(Stream* s, const char* path, const char* mode) {
    if (!path || !mode) return 0;
    fs_index_build();
    if (path[0] != '@') return stream_open_plain(s, path, mode);
    std::string rest = fs_data_rest(path + 1);
    if (rest.empty()) return 0;
    bool read_only = fs_mode_read_only(mode);
    int folders = fs_search_dir_count();
    for (int i = 0; i < folders; i++) {
        std::string full = std::string(fs_search_dir(i)) + rest;
        if (full.size() >= FS_PATH_MAX) return 0;
        if (stream_open_plain(s, full.c_str(), mode)) return 1;
        // A write whose file exists here but cannot be replaced (no backup
        // possible, no permission) fails: written to a later folder it
        // would stay hidden behind this copy.
        if (!read_only && fs_exists(full.c_str())) return 0;
    }
    if (!read_only) return 0;
    int gzip = 0;
    const FileIndexEntry* e = fs_index_find(rest);
    if (!e) {
        e = fs_index_find(rest + ".gz");
        gzip = 1;
    }
    if (!e) return 0;
    FILE* f = fs_fopen(e->path, "rb");
    if (!f) return 0;
    return stream_attach(s, f, e->offset, e->size, gzip, 0);
}

void fs_open_home(void) {
    const char* dir = fs_search_dir(0);
    if (!dir || std::strlen(dir) >= FS_PLAIN_PATH_MAX) return;
    fs_make_parents(dir);
    host_open_folder(dir);
}
