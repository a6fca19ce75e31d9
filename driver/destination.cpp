// The report's destination; see destination.h. Where the text goes depends
// on what the report path names, decided once, from one status of the target:
//   - "-", standard output.
//   - A name of an open descriptor (report_path.h): the text is written
//     through the descriptor, so `>>` appends and a pipe works; a closed
//     descriptor is an error.
//   - An existing file that is not a regular file (a device, a pipe) is
//     opened as it is and the text streamed to it.
//   - A regular file, or a new one, is written to a temporary file in the
//     same folder and renamed over the report only when complete
//     (rename_commit.h). Symbolic links are followed, to an existing target
//     or to a dangling one, which is created; the links stay.
//   - A regular file that a rename would change in other ways (one with
//     other hard links, of another owner or group, with extended attributes
//     that cannot be carried over, in a folder the user cannot write, or
//     under /dev or /proc) is built whole in a staging file and then written
//     into the existing file in place, under a lock (in_place_commit.h).
// Nothing under /dev (but for /dev/shm, which holds ordinary files) or /proc
// is ever created, renamed or replaced. In a sticky, world-writable folder
// (/tmp) an existing regular file of another user, not the folder's owner,
// is never written, as the kernel's protected_regular rule says, whatever
// the host's setting.
#include "driver/destination.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "driver/in_place_commit.h"
#include "driver/rename_commit.h"
#include "driver/system_error.h"

namespace {

// Prepares the report to go through the descriptor fd.
bool open_descriptor(destination* d, int fd, const input_file& in, run_error* e) {
    d->kind = to_descriptor;
    // A descriptor that was closed when the run started may have been
    // reused since, for the input opened here or for its kept bytes.
    // Standard input, when it is the input, is open from the start: it is
    // refused below as the input when it is a regular file, and written
    // through when it is a terminal, which may be both.
    if (fcntl(fd, F_GETFD) < 0 || (in.owns_source && fd == in.source_fd) ||
        (in.file != nullptr && fd == fileno(in.file))) {
        *e = {d->name, std::strerror(EBADF)};
        return false;
    }
    struct stat st;
    if (!status_of_open_report(d->name, fd, d->input, &st, e)) return false;
    d->out.fd = fd;
    return true;
}

// Opens the existing file that is not a regular file.
bool open_special(destination* d, run_error* e) {
    d->kind = to_special;
    d->file.reset(openat(d->path.folder.get(), d->path.base.c_str(),
                         O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (d->file.get() < 0) {
        *e = system_error(d->name, "open", errno);
        return false;
    }
    struct stat st;
    if (!status_of_open_report(d->name, d->file.get(), d->input, &st, e)) return false;
    if (S_ISREG(st.st_mode) || !same_inode(st, d->path.target)) {
        *e = {d->name, "was replaced while the report was being written"};
        return false;
    }
    d->out.fd = d->file.get();
    return true;
}

}  // namespace

bool open_destination(const std::string& report_path, const input_file& in, destination* d,
                      run_error* e) {
    d->input = in.st;
    if (report_path == "-") {
        d->name = standard_output_name;
        return open_descriptor(d, 1, in, e);
    }
    d->name = report_path;
    if (!resolve_report_path(report_path, d->name, &d->path, e)) return false;
    if (d->path.descriptor >= 0) return open_descriptor(d, d->path.descriptor, in, e);
    const bool exists = d->path.exists;
    const struct stat& target = d->path.target;
    if (exists && S_ISDIR(target.st_mode)) {
        *e = system_error(d->name, "open", EISDIR);
        return false;
    }
    if (exists && is_the_input(target, d->input)) {
        *e = report_is_input_error(d->name);
        return false;
    }
    if (exists && S_ISREG(target.st_mode) && !shared_folder_allows(d->path.folder_status, target)) {
        *e = {d->name, std::string(std::strerror(EACCES)) +
                           " (a file in a shared folder, owned by another user)"};
        return false;
    }
    if (exists && !S_ISREG(target.st_mode)) return open_special(d, e);
    const bool system_tree = in_system_tree(d->path.folder.get(), d->path.folder_text);
    if (!exists && system_tree) {
        *e = {d->name, "is not created: no new file is made under /dev or /proc"};
        return false;
    }
    if (exists && (system_tree || target.st_nlink > 1 || target.st_uid != geteuid()))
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
        return true;
    case to_special:
        if (const int error = close_checked(&d->file)) {
            *e = system_error(d->name, "close", error);
            return false;
        }
        return true;
    case by_rename:
        return commit_by_rename(d, e);
    case in_place:
        return commit_in_place(d, e);
    }
    return false;
}
