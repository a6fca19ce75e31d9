// The report's destination; see destination.h. Where the text goes depends
// on what the report path names, decided once, from one status of the target:
//   - "-", standard output.
//   - A name of an open descriptor: /dev/stdin, /dev/stdout, /dev/stderr, or
//     N in the process's own descriptor folder (/dev/fd, /proc/self/fd,
//     /proc/thread-self/fd, /proc/PID/fd with the process's own PID), through
//     any spelling (//dev/stdout, /dev/./stdout) or symbolic link (a link to
//     /dev/stdout). The text is written through the descriptor, so `>>`
//     appends and a pipe works; a closed descriptor is an error.
//   - An existing file that is not a regular file (a device, a pipe) is
//     opened as it is and the text streamed to it.
//   - A regular file, or a new one, is written to a hidden temporary file in
//     the same folder, synced, and renamed over the report only when
//     complete. Symbolic links are followed, to an existing target or to a
//     dangling one, which is created; the links stay.
//   - A regular file that a rename would change in other ways (one with
//     other hard links, of another owner or group, with extended attributes
//     that cannot be carried over, in a folder the user cannot write, or
//     under /dev or /proc) is built whole in an anonymous staging file of the
//     temporary folder ($TMPDIR, else /tmp), then written into the existing
//     file in place, under an exclusive lock (flock) so that two runs
//     rewriting the same file one after the other leave one whole report.
// Nothing under /dev (but for /dev/shm, which holds ordinary files) or /proc
// is ever created, renamed or replaced.
//
// The target's folder is opened once, following the path as it is then, and
// every later step (the status, the temporary file, the check that the
// target is not the input, the rename) goes through that descriptor: a
// folder swapped for another meanwhile cannot send the report elsewhere.
//
// Signals: while a temporary file exists beside the report, SIGINT, SIGTERM,
// SIGHUP and SIGQUIT remove it and then end the process by the same signal;
// during the rename and the in-place write they wait until it is done. The
// temporary file's folder and name are the one piece of process-wide state
// kept here, since a signal handler can reach nothing else.
#include "driver/destination.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr std::size_t sink_buffer_size = 1 << 16;

// Writes all of data to fd, retrying after interruptions and short writes,
// and waiting on a non-blocking descriptor that is full. Returns 0 or the
// errno of the failure.
int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                struct pollfd p = {fd, POLLOUT, 0};
                if (poll(&p, 1, -1) < 0 && errno != EINTR) return errno;
                continue;
            }
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

void sink_flush(sink* s) {
    if (s->error == 0 && s->used > 0) {
        s->error = write_all(s->fd, s->buffer.get(), s->used);
        if (s->error == 0) s->written += s->used;
    }
    s->used = 0;
}

void sink_put(sink* s, const char* data, std::size_t size) {
    if (s->error != 0) return;
    if (!s->buffer) s->buffer.reset(new char[sink_buffer_size]);
    if (s->used + size > sink_buffer_size) {
        sink_flush(s);
        if (size >= sink_buffer_size) {
            if (s->error == 0) {
                s->error = write_all(s->fd, data, size);
                if (s->error == 0) s->written += size;
            }
            return;
        }
    }
    std::memcpy(s->buffer.get() + s->used, data, size);
    s->used += size;
}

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

namespace {

// ---------------------------------------------------------------------------
// The temporary file beside the report, and the signals that must remove it.

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t cleanup_count = sizeof cleanup_signals / sizeof cleanup_signals[0];
static_assert(cleanup_count == sizeof destination::previous / sizeof destination::previous[0],
              "one saved handler per cleanup signal");

// The temporary file's folder and name while it exists, for the handler.
volatile std::sig_atomic_t pending_folder = -1;
char pending_name[NAME_MAX + 1];

extern "C" void remove_temporary_and_die(int signal_number) {
    if (pending_folder >= 0) unlinkat(pending_folder, pending_name, 0);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Blocks the cleanup signals while it lives, so that what it covers is done
// whole; a signal that arrived meanwhile is delivered afterwards.
struct signals_held {
    sigset_t previous;
    signals_held() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : cleanup_signals) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &previous);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
};

// Makes the cleanup signals remove the temporary file (signals the process
// was told to ignore stay ignored); the destination puts the old handlers
// back when it goes away.
void set_cleanup_handlers(destination* d) {
    if (d->handlers_set) return;
    for (std::size_t k = 0; k < cleanup_count; ++k) {
        sigaction(cleanup_signals[k], nullptr, &d->previous[k]);
        if (d->previous[k].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_temporary_and_die;
        sigemptyset(&action.sa_mask);
        sigaction(cleanup_signals[k], &action, nullptr);
    }
    d->handlers_set = true;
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

// Creates the temporary file in d->folder, armed for the signal handler.
// Returns false with *error set to the errno when it cannot.
bool create_temporary(destination* d, int* error) {
    set_cleanup_handlers(d);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporary_name(attempt);
        signals_held held;
        const int fd = openat(d->folder, name.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *error = errno;
            return false;
        }
        d->owned = fd;
        d->temporary = name;
        std::memcpy(pending_name, name.c_str(), name.size() + 1);
        pending_folder = d->folder;
        return true;
    }
    *error = EEXIST;
    return false;
}

// ---------------------------------------------------------------------------
// Paths.

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when st is the input's own file and the report would overwrite it.
// A terminal or a pipe that is both the input and the report loses nothing:
// the input has been read whole before the first byte of the report.
bool is_the_input(const struct stat& st, const struct stat& input) {
    return S_ISREG(input.st_mode) && same_inode(st, input);
}

// The descriptor number that name spells (1 to 9 digits), or -1.
int descriptor_number(const std::string& name) {
    if (name.empty() || name.size() > 9) return -1;
    int fd = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return -1;
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

// The descriptor that path names when it is, as written, one of the names
// of an open descriptor, or -1. Works without /proc.
int descriptor_spelled(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t n = std::strlen(prefix);
        if (path.compare(0, n, prefix) == 0) return descriptor_number(path.substr(n));
    }
    return -1;
}

// True when the folder open as fd is this process's own descriptor folder:
// /proc/self/fd (which /dev/fd and /proc/PID/fd are) or /proc/thread-self/fd.
bool own_descriptor_folder(int fd) {
    struct stat folder;
    if (fstat(fd, &folder) != 0) return false;
    for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat st;
        if (stat(own, &st) == 0 && same_inode(st, folder)) return true;
    }
    return false;
}

// True when path is top or lies below it.
bool within(const std::string& path, const char* top) {
    const std::size_t n = std::strlen(top);
    return path.compare(0, n, top) == 0 && (path.size() == n || path[n] == '/');
}

// True when the folder open as fd lies in /dev or /proc, but for /dev/shm,
// the file system for ordinary shared files. folder_text is the folder as
// written, for a system without /proc.
bool in_system_tree(int fd, const std::string& folder_text) {
    std::string real;
    char link[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(self.c_str(), link, sizeof link - 1);
    if (n > 0) {
        real.assign(link, static_cast<std::size_t>(n));
    } else if (char* resolved = realpath(folder_text.c_str(), nullptr)) {
        real = resolved;
        std::free(resolved);
    } else {
        return false;
    }
    return (within(real, "/dev") && !within(real, "/dev/shm")) || within(real, "/proc");
}

void close_folder(destination* d) {
    if (d->folder >= 0) close(d->folder);
    d->folder = -1;
}

// Finds what report_path names, following symbolic links: either the
// descriptor *fd (at least 0), or the name d->base in the folder d->folder,
// with d->exists and d->target, and *folder_text the folder as written (for
// a system without /proc). Each folder on the way is opened once.
bool resolve(const std::string& report_path, destination* d, int* fd, std::string* folder_text,
             run_error* e) {
    *fd = -1;
    std::string path = report_path;
    *folder_text = ".";
    int at = AT_FDCWD;
    for (int hops = 0; hops < 40; ++hops) {
        const int spelled = descriptor_spelled(path);
        if (spelled >= 0) {
            *fd = spelled;
            return true;
        }
        if (path.empty()) {
            *e = system_error(d->name, "open", ENOENT);
            return false;
        }
        if (path.back() == '/') {
            // Only a folder can be meant.
            const int dir = openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int error = dir >= 0 ? EISDIR : errno;
            if (dir >= 0) close(dir);
            *e = system_error(d->name, "open", error);
            return false;
        }
        const std::size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : path.substr(0, slash);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        const int opened = openat(at, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int open_error = errno;
        // A relative link's folder is relative to the link's own.
        *folder_text =
            *folder_text == "." || folder[0] == '/' ? folder : *folder_text + "/" + folder;
        close_folder(d);  // at, when it was the previous folder, is not needed now
        if (opened < 0) {
            *e = system_error(d->name, "open", open_error);
            return false;
        }
        d->folder = opened;
        at = opened;
        d->base = base;
        if (own_descriptor_folder(opened) && descriptor_number(base) >= 0) {
            *fd = descriptor_number(base);
            close_folder(d);  // before the number is checked: it may be this one
            return true;
        }
        if (fstatat(opened, base.c_str(), &d->target, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                *e = system_error(d->name, "stat", errno);
                return false;
            }
            d->exists = false;
            return true;
        }
        if (!S_ISLNK(d->target.st_mode)) {
            d->exists = true;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlinkat(opened, base.c_str(), link, sizeof link - 1);
        if (n < 0) {
            *e = system_error(d->name, "readlink", errno);
            return false;
        }
        path.assign(link, static_cast<std::size_t>(n));
    }
    *e = system_error(d->name, "open", ELOOP);
    return false;
}

// Gives the temporary file what the existing report has beyond its text:
// the group and the extended attributes. Returns false when it cannot, and
// the report must be written in place instead.
bool carry_over(const destination& d) {
    const int fd = d.owned;
    if (d.target.st_gid != getegid() && fchown(fd, static_cast<uid_t>(-1), d.target.st_gid) != 0)
        return false;
    const int old =
        openat(d.folder, d.base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old < 0) return false;
    struct closer {
        int fd;
        ~closer() { close(fd); }
    } closing{old};
    const ssize_t list_size = flistxattr(old, nullptr, 0);
    if (list_size < 0) return errno == ENOTSUP;
    if (list_size == 0) return true;
    std::string names(static_cast<std::size_t>(list_size), '\0');
    const ssize_t got = flistxattr(old, &names[0], names.size());
    if (got < 0) return false;
    names.resize(static_cast<std::size_t>(got));
    for (std::size_t k = 0; k < names.size();) {
        const char* name = names.c_str() + k;
        const ssize_t value_size = fgetxattr(old, name, nullptr, 0);
        if (value_size < 0) return false;
        std::string value(static_cast<std::size_t>(value_size), '\0');
        const ssize_t n = fgetxattr(old, name, &value[0], value.size());
        if (n < 0 || fsetxattr(fd, name, value.data(), static_cast<std::size_t>(n), 0) != 0)
            return false;
        k += std::strlen(name) + 1;
    }
    return true;
}

// Sets *st to the status of fd, opened for the report. Returns false with *e
// set when it cannot be had or fd is the input's own file.
bool status_of_open_report(const destination* d, int fd, struct stat* st, run_error* e) {
    if (fstat(fd, st) != 0) {
        *e = system_error(d->name, "fstat", errno);
        return false;
    }
    if (is_the_input(*st, d->input)) {
        *e = report_is_input_error(d->name);
        return false;
    }
    return true;
}

// Prepares the report to go through the descriptor fd.
bool open_descriptor(destination* d, int fd, const input_file& in, run_error* e) {
    d->kind = to_descriptor;
    // A descriptor that was closed when the run started may have been
    // reused since, for the input itself or for its kept bytes.
    if (fcntl(fd, F_GETFD) < 0 || fd == in.source_fd ||
        (in.file != nullptr && fd == fileno(in.file))) {
        *e = {d->name, std::strerror(EBADF)};
        return false;
    }
    struct stat st;
    if (!status_of_open_report(d, fd, &st, e)) return false;
    d->out.fd = fd;
    return true;
}

// Opens the existing file that is not a regular file.
bool open_special(destination* d, run_error* e) {
    d->kind = to_special;
    d->owned = openat(d->folder, d->base.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (d->owned < 0) {
        *e = system_error(d->name, "open", errno);
        return false;
    }
    struct stat st;
    if (!status_of_open_report(d, d->owned, &st, e)) return false;
    if (S_ISREG(st.st_mode) || !same_inode(st, d->target)) {
        *e = {d->name, "was replaced while the report was being written"};
        return false;
    }
    d->out.fd = d->owned;
    return true;
}

// Makes the staging file of an in-place rewrite.
bool open_in_place(destination* d, run_error* e) {
    d->kind = in_place;
    if (d->owned >= 0) close(d->owned);  // a temporary file given up
    d->owned = -1;
    if (!d->temporary.empty()) {
        signals_held held;
        unlinkat(d->folder, d->temporary.c_str(), 0);
        d->temporary.clear();
        pending_folder = -1;
    }
    d->staging_folder = temporary_folder();
    int error = 0;
    d->owned = open_temporary(d->staging_folder, &error);
    if (d->owned < 0) {
        *e = system_error(d->staging_folder, "open", error);
        return false;
    }
    d->out.fd = d->owned;
    return true;
}

// Makes the temporary file beside the target, or turns to an in-place
// rewrite when the folder cannot take one or the new file could not be
// given what the old one has.
bool open_by_rename(destination* d, run_error* e) {
    d->kind = by_rename;
    int error = 0;
    if (!create_temporary(d, &error)) {
        if (d->exists && (error == EACCES || error == EPERM)) return open_in_place(d, e);
        *e = system_error(d->name, "open", error);
        return false;
    }
    mode_t mode;
    if (d->exists) {
        mode = d->target.st_mode & 0777;  // never set-user-ID or set-group-ID
        if (!carry_over(*d)) return open_in_place(d, e);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(d->owned, mode) != 0) {
        *e = system_error(d->name, "fchmod", errno);
        return false;
    }
    d->out.fd = d->owned;
    return true;
}

// Closes d->owned, reporting a failure of the close (where a delayed write
// error may show).
bool close_owned(destination* d, run_error* e) {
    const int fd = d->owned;
    d->owned = -1;
    if (close(fd) != 0 && errno != EINTR) {
        *e = system_error(d->name, "close", errno);
        return false;
    }
    return true;
}

bool commit_by_rename(destination* d, run_error* e) {
    if (fsync(d->owned) != 0) {
        *e = system_error(d->name, "fsync", errno);
        return false;
    }
    if (!close_owned(d, e)) return false;

    signals_held held;
    struct stat now;
    if (fstatat(d->folder, d->base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        is_the_input(now, d->input)) {
        *e = report_is_input_error(d->name);
        return false;
    }
    if (renameat(d->folder, d->temporary.c_str(), d->folder, d->base.c_str()) != 0) {
        *e = system_error(d->name, "rename", errno);
        return false;
    }
    d->temporary.clear();  // in place now: nothing to remove
    pending_folder = -1;
    d->committed = true;
    // The rename itself. The report is in place whatever happens here, so a
    // folder that cannot be opened for reading or synced is not an error.
    const int dir = openat(d->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

// Takes an exclusive lock on fd, waiting for it. A file system without
// locks is written without one.
bool lock(int fd, const std::string& name, run_error* e) {
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return true;
        *e = system_error(name, "flock", errno);
        return false;
    }
    return true;
}

bool commit_in_place(destination* d, run_error* e) {
    const int staging = d->owned;
    const std::uint64_t size = d->out.written;
    const int fd = openat(d->folder, d->base.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *e = system_error(d->name, "open", errno);
        return false;
    }
    struct closer {
        int fd;
        ~closer() {
            if (fd >= 0) close(fd);
        }
    } report{fd};
    // Waiting for another run's rewrite is left open to the signals.
    if (!lock(fd, d->name, e)) return false;

    signals_held held;
    struct stat st;
    if (!status_of_open_report(d, fd, &st, e)) return false;
    if (!same_inode(st, d->target) || !S_ISREG(st.st_mode)) {
        *e = {d->name, "was replaced while the report was being written"};
        return false;
    }
    // Space for the text is reserved before the first byte of the old report
    // is overwritten, where the file system can.
    if (size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        *e = system_error(d->name, "fallocate", errno);
        return false;
    }
    char chunk[1 << 16];
    std::uint64_t offset = 0;
    while (offset < size) {
        const ssize_t n = pread(staging, chunk, sizeof chunk, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *e = system_error(d->staging_folder, "read", n < 0 ? errno : EIO);
            return false;
        }
        if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
            *e = system_error(d->name, "lseek", errno);
            return false;
        }
        if (const int error = write_all(fd, chunk, static_cast<std::size_t>(n))) {
            *e = system_error(d->name, "write", error);
            return false;
        }
        offset += static_cast<std::uint64_t>(n);
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        *e = system_error(d->name, "ftruncate", errno);
        return false;
    }
    if (fsync(fd) != 0) {
        *e = system_error(d->name, "fsync", errno);
        return false;
    }
    report.fd = -1;
    if (close(fd) != 0 && errno != EINTR) {
        *e = system_error(d->name, "close", errno);
        return false;
    }
    d->committed = true;
    return true;
}

}  // namespace

destination::~destination() {
    if (owned >= 0) close(owned);
    if (!temporary.empty()) {
        signals_held held;
        unlinkat(folder, temporary.c_str(), 0);
        pending_folder = -1;
    }
    if (folder >= 0) close(folder);
    if (handlers_set)
        for (std::size_t k = 0; k < cleanup_count; ++k)
            sigaction(cleanup_signals[k], &previous[k], nullptr);
}

bool open_destination(const std::string& report_path, const input_file& in, destination* d,
                      run_error* e) {
    d->input = in.st;
    if (report_path == "-") {
        d->name = "standard output";
        return open_descriptor(d, 1, in, e);
    }
    d->name = report_path;
    int fd = -1;
    std::string folder_text;
    if (!resolve(report_path, d, &fd, &folder_text, e)) return false;
    if (fd >= 0) return open_descriptor(d, fd, in, e);
    if (d->exists && S_ISDIR(d->target.st_mode)) {
        *e = system_error(d->name, "open", EISDIR);
        return false;
    }
    if (d->exists && is_the_input(d->target, d->input)) {
        *e = report_is_input_error(d->name);
        return false;
    }
    if (d->exists && !S_ISREG(d->target.st_mode)) return open_special(d, e);
    const bool system_tree = in_system_tree(d->folder, folder_text);
    if (!d->exists && system_tree) {
        *e = {d->name, "is not created: no new file is made under /dev or /proc"};
        return false;
    }
    if (d->exists && (system_tree || d->target.st_nlink > 1 || d->target.st_uid != geteuid()))
        return open_in_place(d, e);
    return open_by_rename(d, e);
}

bool commit_destination(destination* d, run_error* e) {
    sink_flush(&d->out);
    if (d->out.error != 0) {
        const std::string& where = d->kind == in_place ? d->staging_folder : d->name;
        *e = system_error(where, "write", d->out.error);
        return false;
    }
    switch (d->kind) {
    case to_descriptor:
        d->committed = true;
        return true;
    case to_special:
        if (!close_owned(d, e)) return false;
        d->committed = true;
        return true;
    case by_rename:
        return commit_by_rename(d, e);
    case in_place:
        return commit_in_place(d, e);
    }
    return false;
}
