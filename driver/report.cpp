// The report writer. The report is the input copied line by line (each line
// up to its first NUL byte), then line ends until the copy ends with one empty
// line, then the verdict with no line end after it.
//
// The copy is read from the input's kept bytes, the very bytes the verdict
// was decided on, so it cannot differ from them whatever happens to the
// input file meanwhile.
//
// Where the text goes depends on what the report path names:
//   - /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N
//     mean the descriptor already open: the text is written through it, so
//     `>>` appends and a pipe works; a closed descriptor is an error.
//   - An existing file that is not a regular file (a device, a pipe) is
//     opened as it is and the text streamed to it.
//   - A regular file, or a new one, is normally written to a hidden
//     temporary file in the same directory, synced, and renamed over the
//     report only when complete: a failed or killed run leaves an existing
//     report as it was and no partial file. A symbolic link is followed, and
//     a dangling one gets its target created; the link stays.
//   - A regular file that a rename would change in other ways (one with
//     other hard links, of another owner or group, with extended attributes
//     that cannot be carried over, in a directory the user cannot write, or
//     under /dev or /proc) is built whole in an anonymous temporary file
//     first and then written into the existing file in place.
// Nothing under /dev (but for /dev/shm, which holds ordinary files) or /proc
// is ever created, renamed or replaced. Before
// the text goes to its final place, the destination is checked once more
// against the open input: a report that has become the input is refused.
//
// Signals: while a temporary file exists beside the report, SIGINT, SIGTERM,
// SIGHUP and SIGQUIT remove it and then end the process by the same signal;
// during the in-place write they wait until it is done. SIGXFSZ is ignored,
// so that a file-size limit makes the write fail with "File too large".
// The temporary file's name is the one piece of process-wide state the
// writer keeps, since a signal handler can reach nothing else.
#include <cassert>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "driver/driver_internal.h"

const char lossless_text[] = "vesztes\xe9gmentes";
const char lossy_text[] = "nem vesztes\xe9gmentes";

namespace {

// ---------------------------------------------------------------------------
// Buffered output to a descriptor; every write's result is checked.

constexpr std::size_t sink_buffer_size = 1 << 16;

struct sink {
    int fd = -1;
    std::unique_ptr<char[]> buffer{new char[sink_buffer_size]};
    std::size_t used = 0;
    int error = 0;              // errno of the first failed write, or 0
    std::uint64_t written = 0;  // bytes handed to the descriptor
};

// Writes all of data to fd, retrying after interruptions and short writes.
// Returns 0 or the errno of the failure.
int write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

void sink_flush(sink* s) {
    if (s->error == 0 && s->used > 0) {
        s->error = write_all(s->fd, s->buffer.get(), s->used);
        if (s->error == 0) s->written += s->used;
    }
    s->used = 0;
}

void sink_put(sink* s, const char* data, std::size_t size) {
    if (s->error != 0) return;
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

// ---------------------------------------------------------------------------
// The temporary file beside the report, and the signals that must remove it.

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The temporary file's name while it exists, for the signal handler.
char pending_temporary[PATH_MAX];
volatile std::sig_atomic_t temporary_armed = 0;

extern "C" void remove_temporary_and_die(int signal_number) {
    if (temporary_armed != 0) unlink(pending_temporary);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

sigset_t cleanup_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : cleanup_signals) sigaddset(&set, s);
    return set;
}

// Blocks the cleanup signals while it lives, so that what it covers is done
// whole; a signal that arrived meanwhile is delivered afterwards.
struct signals_held {
    sigset_t previous;
    signals_held() {
        sigset_t set = cleanup_set();
        sigprocmask(SIG_BLOCK, &set, &previous);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
};

// A temporary file beside the report: created by create_temporary(),
// removed when the object goes away unless it was renamed into place. While
// it exists, the cleanup signals remove it before they end the process
// (signals the process was told to ignore stay ignored).
struct temporary_file {
    int fd = -1;
    std::string path;
    struct sigaction previous[sizeof cleanup_signals / sizeof cleanup_signals[0]];
    bool handlers_set = false;

    temporary_file() = default;
    ~temporary_file() {
        if (fd >= 0) close(fd);
        if (!path.empty()) {
            signals_held held;
            unlink(path.c_str());
            temporary_armed = 0;
        }
        if (handlers_set)
            for (std::size_t k = 0; k < sizeof cleanup_signals / sizeof cleanup_signals[0]; ++k)
                sigaction(cleanup_signals[k], &previous[k], nullptr);
    }
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
};

// Creates a temporary file in directory dir. Returns false with *error set
// to the errno when it cannot.
bool create_temporary(const std::string& dir, temporary_file* t, int* error) {
    std::string name = dir + "/.lossless-join-XXXXXX";
    if (name.size() >= sizeof pending_temporary) {
        *error = ENAMETOOLONG;
        return false;
    }
    if (!t->handlers_set) {
        for (std::size_t k = 0; k < sizeof cleanup_signals / sizeof cleanup_signals[0]; ++k) {
            sigaction(cleanup_signals[k], nullptr, &t->previous[k]);
            if (t->previous[k].sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = remove_temporary_and_die;
            sigemptyset(&action.sa_mask);
            sigaction(cleanup_signals[k], &action, nullptr);
        }
        t->handlers_set = true;
    }
    signals_held held;
    std::memcpy(pending_temporary, name.c_str(), name.size() + 1);
    const int fd = mkostemp(pending_temporary, O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    t->fd = fd;
    t->path = pending_temporary;
    temporary_armed = 1;
    return true;
}

// ---------------------------------------------------------------------------
// Paths.

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The descriptor that path names when it is one of the names of an open
// descriptor, or -1.
int descriptor_named(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t n = std::strlen(prefix);
        if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 9) continue;
        int fd = 0;
        for (std::size_t k = n; k < path.size(); ++k) {
            if (path[k] < '0' || path[k] > '9') return -1;
            fd = fd * 10 + (path[k] - '0');
        }
        return fd;
    }
    return -1;
}

// True when path is top or lies below it.
bool within(const std::string& path, const char* top) {
    const std::size_t n = std::strlen(top);
    return path.compare(0, n, top) == 0 && (path.size() == n || path[n] == '/');
}

// True when the directory dir, resolved, is /dev or /proc or lies below one,
// but for /dev/shm, the file system for ordinary shared files.
bool in_system_tree(const std::string& dir) {
    char* resolved = realpath(dir.c_str(), nullptr);
    if (resolved == nullptr) return false;
    const std::string real = resolved;
    std::free(resolved);
    return (within(real, "/dev") && !within(real, "/dev/shm")) || within(real, "/proc");
}

// Follows the chain of symbolic links that starts at path to the first name
// that does not exist. Returns false with *error set on a loop or an
// unreadable link.
bool dangling_target(const std::string& path, std::string* target, int* error) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0) {
            *target = current;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            *error = EEXIST;  // it appeared meanwhile
            return false;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(current.c_str(), link, sizeof link - 1);
        if (n < 0) {
            *error = errno;
            return false;
        }
        link[n] = '\0';
        current = link[0] == '/' ? std::string(link) : directory_of(current) + "/" + link;
    }
    *error = ELOOP;
    return false;
}

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---------------------------------------------------------------------------
// The text.

// Writes the report's text to out: the kept input from its start, the
// closing line ends and the verdict. Returns false with *e set when the kept
// input cannot be read again; write errors are left in out->error for the
// caller.
bool write_text(const input_file& in, const std::string& input_path, bool verdict, sink* out,
                run_error* e) {
    if (std::fseek(in.file, 0, SEEK_SET) != 0) {
        *e = {input_name(input_path), std::strerror(errno)};
        return false;
    }
    std::clearerr(in.file);
    line_reader reader;
    start_line_reader(&reader, in.file);
    int empty_run = 0;
    do {
        const line_status status = read_line(&reader);
        if (status != line_read) {
            *e = line_error(reader, status, input_name(input_path));
            return false;
        }
        const std::size_t length = std::strlen(reader.line.get());
        sink_put(out, reader.line.get(), length);
        empty_run = length == 0 ? (empty_run < 2 ? empty_run + 1 : empty_run) : 0;
        if (!reader.at_end) sink_put(out, "\n", 1);
    } while (!reader.at_end && out->error == 0);
    for (int k = empty_run; k < 2; ++k) sink_put(out, "\n", 1);
    const char* text = verdict ? lossless_text : lossy_text;
    sink_put(out, text, std::strlen(text));
    sink_flush(out);
    return true;
}

// Streams the report to the open descriptor fd (not owned).
bool write_to_descriptor(const input_file& in, int fd, const std::string& input_path,
                         const std::string& report_path, bool verdict, run_error* e) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *e = {report_path, std::strerror(errno)};
        return false;
    }
    if (same_inode(st, in.st)) {
        *e = report_is_input_error(report_path);
        return false;
    }
    sink out;
    out.fd = fd;
    if (!write_text(in, input_path, verdict, &out, e)) return false;
    if (out.error != 0) {
        *e = {report_path, std::strerror(out.error)};
        return false;
    }
    return true;
}

// A descriptor opened here, closed when the object goes away.
struct owned_fd {
    int fd = -1;
    owned_fd() = default;
    ~owned_fd() {
        if (fd >= 0) close(fd);
    }
    owned_fd(const owned_fd&) = delete;
    owned_fd& operator=(const owned_fd&) = delete;
};

// Closes fd, reporting a failure of the close (where a delayed write error
// may show) as *e.
bool close_checked(owned_fd* f, const std::string& report_path, run_error* e) {
    const int fd = f->fd;
    f->fd = -1;
    if (close(fd) != 0 && errno != EINTR) {
        *e = {report_path, std::strerror(errno)};
        return false;
    }
    return true;
}

// Streams the report to the existing file at path that is not a regular
// file.
bool write_to_special(const input_file& in, const std::string& path, const std::string& input_path,
                      const std::string& report_path, bool verdict, run_error* e) {
    owned_fd f;
    f.fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (f.fd < 0) {
        *e = {report_path, std::strerror(errno)};
        return false;
    }
    return write_to_descriptor(in, f.fd, input_path, report_path, verdict, e) &&
           close_checked(&f, report_path, e);
}

// Builds the whole report in an anonymous temporary file, then writes it
// into the existing regular file at path, in place: owner, group, links and
// attributes stay as they are. Space for the text is reserved before the
// first byte of the old report is overwritten, where the file system can.
bool write_in_place(const input_file& in, const std::string& path, const struct stat& before,
                    const std::string& input_path, const std::string& report_path, bool verdict,
                    run_error* e) {
    std::FILE* staging_file = std::tmpfile();
    if (staging_file == nullptr) {
        *e = {report_path, std::string("temporary file: ") + std::strerror(errno)};
        return false;
    }
    struct staging_closer {
        std::FILE* f;
        ~staging_closer() { std::fclose(f); }
    } closer{staging_file};
    sink staging;
    staging.fd = fileno(staging_file);
    if (!write_text(in, input_path, verdict, &staging, e)) return false;
    if (staging.error != 0) {
        *e = {report_path, std::string("temporary file: ") + std::strerror(staging.error)};
        return false;
    }
    const std::uint64_t size = staging.written;

    signals_held held;
    owned_fd f;
    f.fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (f.fd < 0) {
        *e = {report_path, std::strerror(errno)};
        return false;
    }
    struct stat st;
    if (fstat(f.fd, &st) != 0) {
        *e = {report_path, std::strerror(errno)};
        return false;
    }
    if (same_inode(st, in.st)) {
        *e = report_is_input_error(report_path);
        return false;
    }
    if (!same_inode(st, before) || !S_ISREG(st.st_mode)) {
        *e = {report_path, "was replaced while the report was being written"};
        return false;
    }
    if (size > 0 && fallocate(f.fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        *e = {report_path, std::strerror(errno)};
        return false;
    }
    char chunk[1 << 16];
    std::uint64_t offset = 0;
    while (offset < size) {
        const ssize_t n = pread(staging.fd, chunk, sizeof chunk, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *e = {report_path,
                  std::string("temporary file: ") + std::strerror(n < 0 ? errno : EIO)};
            return false;
        }
        if (lseek(f.fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
            *e = {report_path, std::strerror(errno)};
            return false;
        }
        if (const int error = write_all(f.fd, chunk, static_cast<std::size_t>(n))) {
            *e = {report_path, std::strerror(error)};
            return false;
        }
        offset += static_cast<std::uint64_t>(n);
    }
    if (ftruncate(f.fd, static_cast<off_t>(size)) != 0 || fsync(f.fd) != 0) {
        *e = {report_path, std::strerror(errno)};
        return false;
    }
    return close_checked(&f, report_path, e);
}

// Gives the temporary file fd what the report at path has beyond its text:
// the group and the extended attributes. Returns false when it cannot, and
// the report must be written in place instead.
bool carry_over(int fd, const std::string& path, const struct stat& st) {
    if (st.st_gid != getegid() && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) return false;
    const ssize_t list_size = listxattr(path.c_str(), nullptr, 0);
    if (list_size < 0) return errno == ENOTSUP;
    if (list_size == 0) return true;
    std::string names(static_cast<std::size_t>(list_size), '\0');
    const ssize_t got = listxattr(path.c_str(), &names[0], names.size());
    if (got < 0) return false;
    names.resize(static_cast<std::size_t>(got));
    for (std::size_t k = 0; k < names.size();) {
        const char* name = names.c_str() + k;
        const ssize_t value_size = getxattr(path.c_str(), name, nullptr, 0);
        if (value_size < 0) return false;
        std::string value(static_cast<std::size_t>(value_size), '\0');
        const ssize_t n = getxattr(path.c_str(), name, &value[0], value.size());
        if (n < 0 || fsetxattr(fd, name, value.data(), static_cast<std::size_t>(n), 0) != 0)
            return false;
        k += std::strlen(name) + 1;
    }
    return true;
}

enum rename_outcome { renamed, failed, use_in_place };

// Writes the report to a temporary file beside path and renames it over
// path. exists tells whether path names an existing regular file, with st
// its status. Returns use_in_place when the directory cannot take a new file
// or the new file could not be given what the old one has.
rename_outcome write_by_rename(const input_file& in, const std::string& path, bool exists,
                               const struct stat& st, const std::string& input_path,
                               const std::string& report_path, bool verdict, run_error* e) {
    temporary_file temp;
    int error = 0;
    if (!create_temporary(directory_of(path), &temp, &error)) {
        if (exists && (error == EACCES || error == EPERM)) return use_in_place;
        *e = {report_path, std::strerror(error)};
        return failed;
    }
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 0777;  // never set-user-ID or set-group-ID
        if (!carry_over(temp.fd, path, st)) return use_in_place;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(temp.fd, mode) != 0) {
        *e = {report_path, std::strerror(errno)};
        return failed;
    }
    sink out;
    out.fd = temp.fd;
    if (!write_text(in, input_path, verdict, &out, e)) return failed;
    if (out.error == 0 && fsync(temp.fd) != 0) out.error = errno;
    if (out.error == 0 && close(temp.fd) != 0 && errno != EINTR) out.error = errno;
    temp.fd = -1;
    if (out.error != 0) {
        *e = {report_path, std::strerror(out.error)};
        return failed;
    }

    signals_held held;
    struct stat now;
    if (stat(path.c_str(), &now) == 0 && same_inode(now, in.st)) {
        *e = report_is_input_error(report_path);
        return failed;
    }
    if (std::rename(temp.path.c_str(), path.c_str()) != 0) {
        *e = {report_path, std::strerror(errno)};
        return failed;
    }
    temp.path.clear();  // in place now: nothing to remove
    temporary_armed = 0;
    owned_fd dir;
    dir.fd = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0) fsync(dir.fd);  // the rename itself; a failure here loses nothing
    return renamed;
}

}  // namespace

run_error report_is_input_error(const std::string& report_path) {
    return {report_path, "is the input file; the report must be another file"};
}

bool write_report(const input_file& in, const std::string& input_path,
                  const std::string& report_path, bool verdict, run_error* e) {
    assert(in.file != nullptr);
    std::signal(SIGXFSZ, SIG_IGN);

    const int fd = report_path == "-" ? 1 : descriptor_named(report_path);
    if (fd >= 0) {
        const std::string name = report_path == "-" ? "standard output" : report_path;
        // A descriptor that was closed when the run started may have been
        // reused since, for the input itself or for its kept bytes.
        if (fcntl(fd, F_GETFD) < 0 || fd == in.source_fd || fd == fileno(in.file)) {
            *e = {name, std::strerror(EBADF)};
            return false;
        }
        return write_to_descriptor(in, fd, input_path, name, verdict, e);
    }

    // What the path names, through any symbolic links.
    std::string path = report_path;
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    if (!exists) {
        const int error = errno;
        struct stat link;
        if (error == ENOENT && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            int chain_error = 0;
            if (!dangling_target(report_path, &path, &chain_error)) {
                *e = {report_path, std::strerror(chain_error)};
                return false;
            }
        } else if (error != ENOENT) {
            *e = {report_path, std::strerror(error)};
            return false;
        }
    }
    if (exists && S_ISDIR(st.st_mode)) {
        *e = {report_path, std::strerror(EISDIR)};
        return false;
    }
    if (exists && same_inode(st, in.st)) {
        *e = report_is_input_error(report_path);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode))
        return write_to_special(in, path, input_path, report_path, verdict, e);

    const bool system_tree = in_system_tree(directory_of(path));
    if (!exists && system_tree) {
        *e = {report_path, "is not created: no new file is made under /dev or /proc"};
        return false;
    }
    if (exists && (system_tree || st.st_nlink > 1 || st.st_uid != geteuid()))
        return write_in_place(in, path, st, input_path, report_path, verdict, e);
    switch (write_by_rename(in, path, exists, st, input_path, report_path, verdict, e)) {
    case renamed:
        return true;
    case failed:
        return false;
    case use_in_place:
        break;
    }
    return write_in_place(in, path, st, input_path, report_path, verdict, e);
}
