// The commit by rename; see rename_commit.h. A new report gets the mode the
// umask leaves of 0666; an existing one's permission bits are kept, but never
// set-user-ID or set-group-ID. Its group and extended attributes are carried
// over; when they cannot be, the report is rewritten in place instead, which
// keeps them.
#include "driver/rename_commit.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "driver/in_place_commit.h"
#include "driver/system_error.h"

namespace {

// Gives the temporary file what the existing report has beyond its text:
// the group and the extended attributes. Returns false when it cannot, and
// the report must be written in place instead.
bool carry_over(const destination& d) {
    const int fd = d.temporary.file.get();
    if (d.path.target.st_gid != getegid() &&
        fchown(fd, static_cast<uid_t>(-1), d.path.target.st_gid) != 0)
        return false;
    const owned_fd old(openat(d.path.folder.get(), d.path.base.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (old.get() < 0) return false;
    const ssize_t list_size = flistxattr(old.get(), nullptr, 0);
    if (list_size < 0) return errno == ENOTSUP;
    if (list_size == 0) return true;
    std::string names(static_cast<std::size_t>(list_size), '\0');
    const ssize_t got = flistxattr(old.get(), &names[0], names.size());
    if (got < 0) return false;
    names.resize(static_cast<std::size_t>(got));
    for (std::size_t k = 0; k < names.size();) {
        const char* name = names.c_str() + k;
        const ssize_t value_size = fgetxattr(old.get(), name, nullptr, 0);
        if (value_size < 0) return false;
        std::string value(static_cast<std::size_t>(value_size), '\0');
        const ssize_t n = fgetxattr(old.get(), name, &value[0], value.size());
        if (n < 0 || fsetxattr(fd, name, value.data(), static_cast<std::size_t>(n), 0) != 0)
            return false;
        k += std::strlen(name) + 1;
    }
    return true;
}

}  // namespace

bool open_by_rename(destination* d, run_error* e) {
    d->kind = by_rename;
    int error = 0;
    if (!create_report_temporary(d->path.folder.get(), &d->temporary, &error)) {
        if (d->path.exists && (error == EACCES || error == EPERM)) return open_in_place(d, e);
        *e = system_error(d->name, "open", error);
        return false;
    }
    mode_t mode;
    if (d->path.exists) {
        mode = d->path.target.st_mode & 0777;  // never set-user-ID or set-group-ID
        if (!carry_over(*d)) return open_in_place(d, e);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(d->temporary.file.get(), mode) != 0) {
        *e = system_error(d->name, "fchmod", errno);
        return false;
    }
    d->out.fd = d->temporary.file.get();
    return true;
}

bool commit_by_rename(destination* d, run_error* e) {
    if (fsync(d->temporary.file.get()) != 0) {
        *e = system_error(d->name, "fsync", errno);
        return false;
    }
    // From here to the rename the signals wait: the file has a name in the
    // report's folder only in between.
    const int folder = d->path.folder.get();
    const signals_held held;
    int error = 0;
    const char* call = "";
    if (!name_report_temporary(&d->temporary, &error, &call)) {
        *e = system_error(d->name, call, error);
        return false;
    }
    struct stat now;
    if (fstatat(folder, d->path.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        is_the_input(now, d->input)) {
        *e = report_is_input_error(d->name);
        return false;
    }
    if (!rename_report_temporary(&d->temporary, d->path.base, &error)) {
        *e = system_error(d->name, "rename", error);
        return false;
    }
    // The rename itself. The report is in place whatever happens here, so a
    // folder that cannot be opened for reading or synced is not an error.
    const owned_fd dir(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) fsync(dir.get());
    return true;
}
