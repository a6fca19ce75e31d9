// The commit in place; see in_place_commit.h. The staging file is anonymous
// (open_temporary), so it goes away with the destination however the run
// ends. The lock is taken on the target itself, with flock, waiting for as
// long as another run holds it; once it is held the cleanup signals wait
// until the rewrite is done.
#include "driver/in_place_commit.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "driver/system_error.h"

namespace {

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
    struct stat st;
    if (!status_of_open_report(d->name, fd, d->input, &st, e)) return false;
    if (!same_inode(st, d->path.target) || !S_ISREG(st.st_mode)) {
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
