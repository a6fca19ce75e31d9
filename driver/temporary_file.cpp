// Temporary files; see temporary_file.h.
//
// An anonymous file is made with O_TMPFILE, or, on a file system without it,
// as a named file removed at once, with the signals held in between. The
// report's temporary file is made with O_TMPFILE too, and linked into the
// report's folder through /proc/self/fd only when it is complete, then
// renamed over the report at once, with the signals held: only SIGKILL, in
// the instant between the link and the rename, can leave it behind. Where
// O_TMPFILE is refused (or /proc is missing), it is a named file from the
// start. Its name is .lossless-join-XXXXXX, six characters from the clock,
// the process and the attempt, created (or linked) exclusively.
//
// While a named temporary file exists, every signal whose default action
// ends the process removes it and then ends the process by the same signal.
// The file's folder and name are the one piece of process-wide state kept
// here, since a signal handler can reach nothing else.
#include "driver/temporary_file.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

std::string temporary_folder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

int open_temporary(const std::string& folder, int* error) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    // File systems without O_TMPFILE: a named file, unlinked at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        *error = errno;
        return -1;
    }
    std::string name = folder + "/lossless-join-XXXXXX";
    const signals_held held;
    fd = mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    unlink(name.c_str());
    return fd;
}

std::FILE* temporary_stream(int* error) {
    const int fd = open_temporary(temporary_folder(), error);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "w+");
    if (f == nullptr) {
        *error = errno;
        close(fd);
    }
    return f;
}

namespace {

// True when the default action of signal s ends the process.
bool ends_the_process(int s) {
    switch (s) {
    case SIGKILL:  // cannot be caught
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
        return false;
    default:
        return true;
    }
}

// True when signal s reports a fault of the process itself, which cannot
// wait.
bool reports_a_fault(int s) {
    return s == SIGSEGV || s == SIGBUS || s == SIGFPE || s == SIGILL || s == SIGTRAP || s == SIGSYS;
}

// The named temporary file's folder and name while it exists, for the
// handler.
volatile std::sig_atomic_t pending_folder = -1;
char pending_name[NAME_MAX + 1];

extern "C" void remove_temporary_and_die(int signal_number) {
    if (pending_folder >= 0) unlinkat(pending_folder, pending_name, 0);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Makes every signal that would end the process, and that it has left at
// its default action, remove the named temporary file first; the default
// actions are put back when t goes away.
void set_cleanup_handlers(report_temporary* t) {
    if (t->handlers_set) return;
    sigemptyset(&t->handled);
    for (int s = 1; s < NSIG; ++s) {
        struct sigaction before {};
        if (!ends_the_process(s) || sigaction(s, nullptr, &before) != 0 ||
            (before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = remove_temporary_and_die;
        sigemptyset(&action.sa_mask);
        if (sigaction(s, &action, nullptr) == 0) sigaddset(&t->handled, s);
    }
    t->handlers_set = true;
}

// A name for a temporary file that is not likely to exist: the prefix and
// six characters from the clock, the process and the attempt.
std::string temporary_name(unsigned attempt) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                      (static_cast<std::uint64_t>(getpid()) << 20) ^ attempt;
    std::string name = ".lossless-join-";
    for (int k = 0; k < 6; ++k) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 29;
        name += letters[x % 62];
    }
    return name;
}

// The path that reaches the open file fd, or "" when /proc is missing.
std::string descriptor_path(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? path : std::string();
}

// Makes an anonymous temporary file in folder. Returns false when the
// file system (or a system without /proc) cannot, with *error set to the
// errno when that is not why.
bool create_anonymous(int folder, report_temporary* t, int* error) {
    owned_fd fd(openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) *error = errno;
        return false;
    }
    if (descriptor_path(fd.get()).empty()) return false;
    t->file = std::move(fd);
    t->folder = folder;
    t->anonymous = true;
    return true;
}

}  // namespace

signals_held::signals_held() {
    sigset_t set;
    sigemptyset(&set);
    for (int s = 1; s < NSIG; ++s)
        if (ends_the_process(s) && !reports_a_fault(s)) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &previous);
}

signals_held::~signals_held() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

bool create_report_temporary(int folder, report_temporary* t, int* error) {
    *error = 0;
    if (create_anonymous(folder, t, error)) return true;
    if (*error != 0) return false;
    set_cleanup_handlers(t);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporary_name(attempt);
        const signals_held held;
        const int fd =
            openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *error = errno;
            return false;
        }
        t->file.reset(fd);
        t->folder = folder;
        t->name = name;
        std::memcpy(pending_name, name.c_str(), name.size() + 1);
        pending_folder = folder;
        return true;
    }
    *error = EEXIST;
    return false;
}

void discard_report_temporary(report_temporary* t) {
    t->file.reset();
    if (!t->name.empty()) {
        const signals_held held;
        unlinkat(t->folder, t->name.c_str(), 0);
        t->name.clear();
        pending_folder = -1;
    }
}

bool name_report_temporary(report_temporary* t, int* error, const char** call) {
    if (t->name.empty()) {
        *call = "link";
        const std::string path = descriptor_path(t->file.get());
        for (unsigned attempt = 0; t->name.empty(); ++attempt) {
            const std::string name = temporary_name(attempt);
            if (linkat(AT_FDCWD, path.c_str(), t->folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                t->name = name;
            } else if (errno != EEXIST || attempt == 99) {
                *error = errno;
                return false;
            }
        }
    }
    *call = "close";
    *error = close_checked(&t->file);
    return *error == 0;
}

bool rename_report_temporary(report_temporary* t, const std::string& base, int* error) {
    if (renameat(t->folder, t->name.c_str(), t->folder, base.c_str()) != 0) {
        *error = errno;
        return false;
    }
    t->name.clear();  // in place now: nothing to remove
    pending_folder = -1;
    return true;
}

report_temporary::~report_temporary() {
    discard_report_temporary(this);
    if (handlers_set)
        for (int s = 1; s < NSIG; ++s)
            if (sigismember(&handled, s) == 1) std::signal(s, SIG_DFL);
}
