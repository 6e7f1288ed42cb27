#include "tests/support/testenv.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "resources/stream.h"

namespace testenv {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/rutline-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& rel) const { return path_ + "/" + rel; }

void write_file(const std::string& path, const std::string& bytes) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

int run_race_tool(const std::string& args, const std::string& err_file, std::string* out, const std::string& wrapper) {
    out->clear();
    std::string cmd = wrapper + " '" RT_DIST_DIR "/rutline-race' " + args + " 2>'" + err_file + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void set_env(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

std::vector<std::string> list_dir(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // When the folder can't be opened, ec takes the error and the iterator starts at its end, so
    // the list stays empty.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

const char* not_a_file_name(NotAFile kind) {
    switch (kind) {
    case NotAFile::Fifo: return "a FIFO";
    case NotAFile::Folder: return "a folder";
    case NotAFile::Device: return "a device";
    }
    return "?";
}

void make_not_a_file(const std::string& path, NotAFile kind) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::filesystem::remove_all(p);
    bool ok = false;
    switch (kind) {
    case NotAFile::Fifo: ok = mkfifo(path.c_str(), 0644) == 0; break;
    case NotAFile::Folder: ok = mkdir(path.c_str(), 0755) == 0; break;
    case NotAFile::Device: ok = symlink("/dev/null", path.c_str()) == 0; break;
    }
    if (!ok) throw std::runtime_error("can't make " + std::string(not_a_file_name(kind)) + " at " + path);
}

bool is_not_a_file(const std::string& path, NotAFile kind) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    switch (kind) {
    case NotAFile::Fifo: return S_ISFIFO(st.st_mode);
    case NotAFile::Folder: return S_ISDIR(st.st_mode) && std::filesystem::is_empty(path);
    case NotAFile::Device: return S_ISCHR(st.st_mode);
    }
    return false;
}

namespace {
std::string rename_fail_onto;
bool rename_swap = true;
std::function<void(const std::string&)> rename_before;

int faulty_rename(const char* from, const char* to, unsigned flags) {
    if (rename_before) rename_before(to);
    std::string name = std::filesystem::path(to).filename().string();
    if (name == rename_fail_onto) {
        errno = EIO;
        return -1;
    }
    if ((flags & RENAME_EXCHANGE) && !rename_swap) {
        errno = EINVAL;
        return -1;
    }
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
}
}  // namespace

RenameFault::RenameFault(std::string fail_onto, bool swap, std::function<void(const std::string&)> before) {
    rename_fail_onto = std::move(fail_onto);
    rename_swap = swap;
    rename_before = std::move(before);
    stream_rename_hook = faulty_rename;
}

RenameFault::~RenameFault() {
    stream_rename_hook = nullptr;
    rename_before = nullptr;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
    // Ignored, the signal lets the write fail with EFBIG instead of ending us.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Only the soft limit changes; with the hard limit kept, the destructor can raise the soft one
    // again without privileges.
    struct rlimit lim = saved_;
    lim.rlim_cur = rlim_t(bytes);
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    // The limit goes back first, so that SIGXFSZ stays ignored for as long as the low limit holds.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
}

SmallDisk::SmallDisk(const std::string& folder, uint64_t bytes) : folder_(folder) {
    std::filesystem::create_directories(folder);
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

namespace {
int lease_fd = -1;
volatile sig_atomic_t lease_broken = 0;
void release_lease(int) {
    fcntl(lease_fd, F_SETLEASE, F_UNLCK);
    lease_broken = 1;
}
}  // namespace

Lease::Lease(const std::string& path, bool write) {
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        close(ready[0]);
        close(done[0]);
        // A write lease wants the holder's descriptor to be the file's only one.
        lease_fd = open(path.c_str(), O_RDONLY);
        struct sigaction sa = {};
        sa.sa_handler = release_lease;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGIO, &sa, nullptr);
        char ok = lease_fd >= 0 && fcntl(lease_fd, F_SETLEASE, write ? F_WRLCK : F_RDLCK) == 0 ? 1 : 0;
        if (::write(ready[1], &ok, 1) != 1 || !ok) _exit(2);
        // Held until it is broken, or for 60 s at most.
        for (int i = 0; i < 6000 && !lease_broken; i++) usleep(10000);
        char broken = lease_broken ? 1 : 0;
        _exit(::write(done[1], &broken, 1) == 1 ? 0 : 3);
    }
    close(ready[1]);
    close(done[1]);
    char ok = 0;
    held_ = read(ready[0], &ok, 1) == 1 && ok;
    close(ready[0]);
    done_ = done[0];
}

bool Lease::broken() {
    char broken = 0;
    bool got = done_ >= 0 && read(done_, &broken, 1) == 1;
    if (done_ >= 0) close(done_);
    done_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return got && broken;
}

Lease::~Lease() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (done_ >= 0) close(done_);
}

namespace {
int stall_pipe = -1;
// Tells the parent and waits there, inside the write, to be killed.
void stall_in_write(int) {
    char c = 1;
    if (write(stall_pipe, &c, 1) != 1) _exit(3);
    for (;;) pause();
}
}  // namespace

bool kill_in_write_past(uint64_t bytes, const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Output still buffered here would be copied into the child and could appear twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(fds[0]);
        stall_pipe = fds[1];
        std::signal(SIGXFSZ, stall_in_write);
        struct rlimit lim;
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &lim);
        body();
        // Skips the exit handlers inherited from the test process.
        _exit(0);
    }
    // With this copy open, the read below would never see end of file when body finishes without
    // stalling.
    close(fds[1]);
    char c;
    // One byte means the handler ran; 0 means the child ended and its write end closed.
    bool stalled = read(fds[0], &c, 1) == 1;
    close(fds[0]);
    if (stalled) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return stalled && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace testenv
