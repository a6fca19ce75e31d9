// What a report path names: an open descriptor, or a name in a folder that is
// opened once, following symbolic links; and the checks that the report is
// not the input.
#ifndef LOSSLESS_JOIN_DRIVER_REPORT_PATH_H
#define LOSSLESS_JOIN_DRIVER_REPORT_PATH_H

#include <string>
#include <sys/stat.h>

#include "driver/driver.h"
#include "driver/owned_fd.h"

// Where a report path leads, once its links have been followed.
struct resolved_path {
    int descriptor = -1;             // the open descriptor it names, or -1
    owned_fd folder;                 // otherwise the target's folder, opened once
    std::string base;                // the target's name in folder
    std::string folder_text;         // the folder as written, for a system without /proc
    struct stat target = {};         // the target's status when it exists
    struct stat folder_status = {};  // the folder's status
    bool exists = false;             // the target exists
};

// Finds what path names, following symbolic links: either a descriptor (any
// spelling of /dev/stdout, /dev/fd/N or /proc/self/fd/N), or a name in a
// folder, opened once. A link in a sticky, world-writable folder is followed
// only when it is owned by the user running the program or by the folder's
// owner, as the kernel's protected_symlinks rule says. name is the path for
// messages. Returns false with *e set when the path leads nowhere or through
// a link that may not be followed.
bool resolve_report_path(const std::string& path, const std::string& name, resolved_path* r,
                         run_error* e);

// The kernel's rule for shared folders (protected_symlinks,
// protected_regular), applied whatever the host's setting: true when the
// link or file whose status is file, in the folder whose status is folder,
// may be followed or written by this process: it is the user's own or the
// folder's owner's, or the folder is not sticky and world-writable.
bool shared_folder_allows(const struct stat& folder, const struct stat& file);

// True when a and b are the same file.
bool same_inode(const struct stat& a, const struct stat& b);

// True when st is the input's own file and the report would overwrite it.
// A terminal or a pipe that is both the input and the report loses nothing:
// the input has been read whole before the first byte of the report.
bool is_the_input(const struct stat& st, const struct stat& input);

// The error for a report path that names the input file itself.
run_error report_is_input_error(const std::string& report_path);

// Sets *st to the status of fd, opened for the report called name. Returns
// false with *e set when it cannot be had or fd is the input's own file
// (input being the input's status).
bool status_of_open_report(const std::string& name, int fd, const struct stat& input,
                           struct stat* st, run_error* e);

// True when the folder open as fd lies in /dev or /proc, but for /dev/shm,
// the file system for ordinary shared files. folder_text is the folder as
// written, for a system without /proc.
bool in_system_tree(int fd, const std::string& folder_text);

#endif
