// The commit in place; see in_place_commit.h. The staging file is anonymous
// (open_temporary), so it goes away with the destination however the run
// ends. The lock is taken on the target itself, with flock, waiting for as
// long as another run holds it (and saying so after a second); once it is
// held, the report's name must still lead to the file locked, and the
// cleanup signals wait until the rewrite is done.
#include "driver/in_place_commit.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "driver/system_error.h"

namespace {

// The seconds since an arbitrary start, never going back.
double seconds_now() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Takes an exclusive lock on fd, the report called name, waiting for it for
// as long as it takes: a run does not give up a user's report for a slow
// neighbour. After a second of waiting it says once on standard error what
// it waits for. A file system without locks is written without one.
bool lock(int fd, const std::string& name, run_error* e) {
    const double start = seconds_now();
    bool told = false;
    for (;;) {
        if (flock(fd, LOCK_EX | (told ? 0 : LOCK_NB)) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            if (seconds_now() - start < 1) {
                const struct timespec pause = {0, 10000000};
                nanosleep(&pause, nullptr);
            } else {
                print_error({name, "waiting for another run's lock"});
                told = true;
            }
            continue;
        }
        if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP) return true;
        *e = system_error(name, "flock", errno);
        return false;
    }
}

}  // namespace

bool open_in_place(destination* d, run_error* e) {
    d->kind = in_place;
    discard_report_temporary(&d->temporary);  // a temporary file given up
    d->staging_folder = temporary_folder();
    int error = 0;
    d->file.reset(open_temporary(d->staging_folder, &error));
    if (d->file.get() < 0) {
        *e = system_error(d->staging_folder, "open", error);
        return false;
    }
    d->out.fd = d->file.get();
    return true;
}

bool commit_in_place(destination* d, run_error* e) {
    const int staging = d->file.get();
    const std::uint64_t size = d->out.written;
    owned_fd report(openat(d->path.folder.get(), d->path.base.c_str(),
                           O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    const int fd = report.get();
    if (fd < 0) {
        *e = system_error(d->name, "open", errno);
        return false;
    }
    // Waiting for another run's rewrite is left open to the signals.
    if (!lock(fd, d->name, e)) return false;

    signals_held held;
    // The file locked must be the one the destination was opened on, and
    // still the one its name gives: a report renamed over it while this run
    // waited would otherwise lose the text to the old file.
    struct stat st;
    struct stat named;
    if (!status_of_open_report(d->name, fd, d->input, &st, e)) return false;
    if (!same_inode(st, d->path.target) || !S_ISREG(st.st_mode) ||
        fstatat(d->path.folder.get(), d->path.base.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_inode(named, st)) {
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
    if (const int error = close_checked(&report)) {
        *e = system_error(d->name, "close", error);
        return false;
    }
    return true;
}
