// What a report path names; see report_path.h.
//
// A name of an open descriptor is recognised as written (/dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), which works without
// /proc, and otherwise by the folder it leads to: N in the process's own
// descriptor folder (/proc/self/fd, which /dev/fd and /proc/PID/fd are, or
// /proc/thread-self/fd), through any spelling or symbolic link.
//
// Each folder on the way is opened once, following the path as it is then;
// every later step goes through the folder's descriptor, so a folder swapped
// for another meanwhile cannot send the report elsewhere. A symbolic link at
// the end of the path is read and followed from its own folder, at most 40
// of them.
#include "driver/report_path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "driver/system_error.h"

namespace {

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

}  // namespace

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_the_input(const struct stat& st, const struct stat& input) {
    return S_ISREG(input.st_mode) && same_inode(st, input);
}

run_error report_is_input_error(const std::string& report_path) {
    return {report_path, "is the input file; the report must be another file"};
}

bool status_of_open_report(const std::string& name, int fd, const struct stat& input,
                           struct stat* st, run_error* e) {
    if (fstat(fd, st) != 0) {
        *e = system_error(name, "fstat", errno);
        return false;
    }
    if (is_the_input(*st, input)) {
        *e = report_is_input_error(name);
        return false;
    }
    return true;
}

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

bool resolve_report_path(const std::string& report_path, const std::string& name, resolved_path* r,
                         run_error* e) {
    r->descriptor = -1;
    std::string path = report_path;
    r->folder_text = ".";
    int at = AT_FDCWD;
    for (int hops = 0; hops < 40; ++hops) {
        const int spelled = descriptor_spelled(path);
        if (spelled >= 0) {
            r->descriptor = spelled;
            return true;
        }
        if (path.empty()) {
            *e = system_error(name, "open", ENOENT);
            return false;
        }
        if (path.back() == '/') {
            // Only a folder can be meant.
            const int dir = openat(at, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int error = dir >= 0 ? EISDIR : errno;
            if (dir >= 0) close(dir);
            *e = system_error(name, "open", error);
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
        r->folder_text =
            r->folder_text == "." || folder[0] == '/' ? folder : r->folder_text + "/" + folder;
        r->folder.reset();  // at, when it was the previous folder, is not needed now
        if (opened < 0) {
            *e = system_error(name, "open", open_error);
            return false;
        }
        r->folder.reset(opened);
        at = opened;
        r->base = base;
        if (own_descriptor_folder(opened) && descriptor_number(base) >= 0) {
            r->descriptor = descriptor_number(base);
            r->folder.reset();  // before the number is checked: it may be this one
            return true;
        }
        if (fstatat(opened, base.c_str(), &r->target, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                *e = system_error(name, "stat", errno);
                return false;
            }
            r->exists = false;
            return true;
        }
        if (!S_ISLNK(r->target.st_mode)) {
            r->exists = true;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlinkat(opened, base.c_str(), link, sizeof link - 1);
        if (n < 0) {
            *e = system_error(name, "readlink", errno);
            return false;
        }
        path.assign(link, static_cast<std::size_t>(n));
    }
    *e = system_error(name, "open", ELOOP);
    return false;
}
