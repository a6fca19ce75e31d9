// What a report path names; see report_path.h.
//
// A name of an open descriptor is recognised as written (/dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), which works without
// /proc, and otherwise by the folder it leads to: N in the process's own
// descriptor folder (/proc/self/fd, which /dev/fd and /proc/PID/fd are, or
// /proc/thread-self/fd), through any spelling or symbolic link.
//
// The path is walked one name at a time, each folder on the way opened once
// and never through a link: every symbolic link, on the way or at the end,
// is read here and followed from its own folder (at most 40 of them), under
// the kernel's rule for links in shared folders (protected_symlinks),
// whatever the host's setting. Every later step goes through the target's
// folder's descriptor, so a folder swapped for another meanwhile cannot send
// the report elsewhere.
#include "driver/report_path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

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

bool shared_folder_allows(const struct stat& folder, const struct stat& file) {
    if (file.st_uid == geteuid()) return true;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return file.st_uid == folder.st_uid;
}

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

namespace {

// The walk of a path, one name at a time, from the folder open as at.
struct walk {
    owned_fd at;               // the folder reached so far
    struct stat at_status {};  // its status
    std::string at_text;       // its path as written
    std::string rest;          // what is left to walk, relative to at
    int links = 0;             // symbolic links followed so far
};

// Starts walking rest (a path, or a link's text) again from the root when it
// is absolute; a relative one goes on from w->at. Returns 0 or the errno.
int restart(walk* w, const std::string& rest) {
    w->rest = rest;
    if (rest.empty() || rest[0] != '/') return 0;
    w->at.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    w->at_text = "/";
    if (w->at.get() < 0 || fstat(w->at.get(), &w->at_status) != 0) return errno;
    return 0;
}

// Follows the link called base in w->at, whose status is link, when the
// rule for shared folders allows it: what is left to walk becomes the link's
// text followed by rest. Returns false with *e set when it cannot.
bool follow_link(walk* w, const std::string& base, const struct stat& link, const std::string& rest,
                 const std::string& name, run_error* e) {
    if (++w->links > 40) {
        *e = system_error(name, "open", ELOOP);
        return false;
    }
    if (!shared_folder_allows(w->at_status, link)) {
        *e = {name, std::string(std::strerror(EACCES)) +
                        " (a link in a shared folder, owned by another user)"};
        return false;
    }
    char text[PATH_MAX];
    const ssize_t n = readlinkat(w->at.get(), base.c_str(), text, sizeof text - 1);
    if (n < 0) {
        *e = system_error(name, "readlink", errno);
        return false;
    }
    std::string target(text, static_cast<std::size_t>(n));
    if (!rest.empty()) target += "/" + rest;
    if (const int error = restart(w, target)) {
        *e = system_error(name, "open", error);
        return false;
    }
    return true;
}

}  // namespace

bool resolve_report_path(const std::string& report_path, const std::string& name, resolved_path* r,
                         run_error* e) {
    r->descriptor = -1;
    walk w;
    w.at.reset(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    w.at_text = ".";
    if (w.at.get() < 0 || fstat(w.at.get(), &w.at_status) != 0) {
        *e = system_error(name, "open", errno);
        return false;
    }
    if (const int error = restart(&w, report_path)) {
        *e = system_error(name, "open", error);
        return false;
    }
    bool whole = true;  // w.rest is a whole path, as written or as a link's text
    for (;;) {
        if (whole) {
            const int spelled = descriptor_spelled(w.rest);
            if (spelled >= 0) {
                r->descriptor = spelled;
                return true;
            }
            if (w.rest.empty()) {
                *e = system_error(name, "open", ENOENT);
                return false;
            }
            if (w.rest.back() == '/') {
                // Only a folder can be meant.
                const owned_fd dir(
                    openat(w.at.get(), w.rest.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                *e = system_error(name, "open", dir.get() >= 0 ? EISDIR : errno);
                return false;
            }
            whole = false;
        }
        const std::size_t begin = w.rest.find_first_not_of('/');
        const std::size_t end = w.rest.find('/', begin);
        const std::string base = w.rest.substr(begin, end - begin);
        const std::size_t next = w.rest.find_first_not_of('/', end);
        const std::string rest = next == std::string::npos ? "" : w.rest.substr(next);
        struct stat st;
        const bool found = fstatat(w.at.get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        const int stat_error = errno;
        if (!rest.empty()) {
            // A folder on the way.
            if (!found) {
                *e = system_error(name, "open", stat_error);
                return false;
            }
            if (S_ISLNK(st.st_mode)) {
                if (!follow_link(&w, base, st, rest, name, e)) return false;
                whole = w.rest[0] == '/';
                continue;
            }
            owned_fd dir(
                openat(w.at.get(), base.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (dir.get() < 0 || fstat(dir.get(), &w.at_status) != 0) {
                *e = system_error(name, "open", errno);
                return false;
            }
            w.at = std::move(dir);
            w.at_text = w.at_text == "/" ? "/" + base : w.at_text + "/" + base;
            w.rest = rest;
            continue;
        }
        // The last name: the target.
        if (own_descriptor_folder(w.at.get()) && descriptor_number(base) >= 0) {
            r->descriptor = descriptor_number(base);
            return true;  // w.at closes: the number may be its own
        }
        if (!found && stat_error != ENOENT) {
            *e = system_error(name, "stat", stat_error);
            return false;
        }
        if (found && S_ISLNK(st.st_mode)) {
            if (!follow_link(&w, base, st, rest, name, e)) return false;
            whole = true;
            continue;
        }
        r->exists = found;
        if (found) r->target = st;
        r->base = base;
        r->folder_status = w.at_status;
        r->folder_text = w.at_text;
        r->folder = std::move(w.at);
        return true;
    }
}
