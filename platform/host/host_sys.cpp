#include "platform/host/host_sys.h"

#include <SDL.h>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Lock-free, and therefore safe to use in a signal handler.
static std::atomic<int> host_quit_signo{0};
static_assert(std::atomic<int>::is_always_lock_free);

static void host_on_quit_signal(int sig) {
    if (host_quit_signo.exchange(sig) != 0) _exit(128 + sig);
}

void host_catch_quit_signals(void) {
    struct sigaction sa = {};
    sa.sa_handler = host_on_quit_signal;
    sigemptyset(&sa.sa_mask);
    // Interrupted reads and writes carry on: the request is read between frames.
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int host_quit_signal(void) { return host_quit_signo.load(); }

static int host_copy_out(const std::string& text, char* buf, size_t size) {
    if (!buf || text.size() + 1 > size) return 0;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return 1;
}

int host_user_dir(char* buf, size_t size) {
    // XDG: a relative or empty XDG_DATA_HOME is to be ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            struct passwd* pw = getpwuid(getuid());
            home = pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : nullptr;
        }
        if (!home) return 0;
        base = home;
        while (!base.empty() && base.back() == '/') base.pop_back();
        base += "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base.clear();
    return host_copy_out(base + "/Rutline/", buf, size);
}

int host_program_dir(char* buf, size_t size) {
    char* real = realpath("/proc/self/exe", nullptr);
    if (!real) return 0;
    std::string path(real);
    std::free(real);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return 0;
    return host_copy_out(path.substr(0, slash + 1), buf, size);
}

int host_open_folder(const char* path) {
    if (!path || !*path) return 0;
    // The argument vector is built before fork: the child only execs.  A
    // middle child exits at once so that xdg-open (and whatever it starts)
    // is never a zombie of ours and the caller does not wait for the desktop.
    char prog[] = "xdg-open";
    std::string arg(path);
    char* argv[] = {prog, arg.data(), nullptr};
    pid_t child = fork();
    if (child < 0) return 0;
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            execvp(prog, argv);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The runtime's generator: the classic linear congruence, 15 bits out.
static uint32_t host_rand_state = 1;

int host_rand(void) {
    host_rand_state = host_rand_state * 214013u + 2531011u;
    return int((host_rand_state >> 16) & 0x7fffu);
}

void host_srand(unsigned seed) { host_rand_state = seed; }

uint32_t host_time_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return uint32_t(ms);
}

void host_message_box(const char* title, const char* text) {
    if (!title) title = "";
    if (!text) text = "";
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if ((x && *x) || (wl && *wl)) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}
