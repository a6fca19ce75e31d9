// Temporary files; see temporary_file.h.
//
// An anonymous file is made with O_TMPFILE, or, on a file system without it,
// as a named file removed at once. The report's temporary file is named
// .lossless-join-XXXXXX, six characters from the clock, the process and the
// attempt, created exclusively, never through a link.
//
// Signals: while the report's temporary file exists, SIGINT, SIGTERM, SIGHUP
// and SIGQUIT remove it and then end the process by the same signal; held
// (signals_held), they wait until what is held is done. The temporary file's
// folder and name are the one piece of process-wide state kept here, since a
// signal handler can reach nothing else.
#include "driver/temporary_file.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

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

const int cleanup_signals[cleanup_signal_count] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The temporary file's folder and name while it exists, for the handler.
volatile std::sig_atomic_t pending_folder = -1;
char pending_name[NAME_MAX + 1];

extern "C" void remove_temporary_and_die(int signal_number) {
    if (pending_folder >= 0) unlinkat(pending_folder, pending_name, 0);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Makes the cleanup signals remove the temporary file (signals the process
// was told to ignore stay ignored); the handlers before are put back when t
// goes away.
void set_cleanup_handlers(report_temporary* t) {
    if (t->handlers_set) return;
    for (int k = 0; k < cleanup_signal_count; ++k) {
        sigaction(cleanup_signals[k], nullptr, &t->previous[k]);
        if (t->previous[k].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_temporary_and_die;
        sigemptyset(&action.sa_mask);
        sigaction(cleanup_signals[k], &action, nullptr);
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

}  // namespace

signals_held::signals_held() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : cleanup_signals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &previous);
}

signals_held::~signals_held() { sigprocmask(SIG_SETMASK, &previous, nullptr); }

bool create_report_temporary(int folder, report_temporary* t, int* error) {
    set_cleanup_handlers(t);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporary_name(attempt);
        signals_held held;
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
        signals_held held;
        unlinkat(t->folder, t->name.c_str(), 0);
        t->name.clear();
        pending_folder = -1;
    }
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
        for (int k = 0; k < cleanup_signal_count; ++k)
            sigaction(cleanup_signals[k], &previous[k], nullptr);
}
