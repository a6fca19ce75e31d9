// The report's destination: the one place that decides where the report's
// text goes and how it is put in place. The report writer and the tests use
// it.
//
// A destination is opened from the report path and the open input, written
// once through its sink, then committed. Until commit succeeds, nothing that
// can be taken back has been touched: a temporary file beside the report is
// removed and a staging file goes away with its descriptor when the
// destination does. Only a descriptor, a device or a pipe is written to as the
// text is made, since what they receive cannot be taken back.
#ifndef LOSSLESS_JOIN_DRIVER_DESTINATION_H
#define LOSSLESS_JOIN_DRIVER_DESTINATION_H

#include <string>
#include <sys/stat.h>

#include "driver/driver.h"
#include "driver/input.h"
#include "driver/owned_fd.h"
#include "driver/report_path.h"
#include "driver/sink.h"
#include "driver/temporary_file.h"

enum destination_kind {
    to_descriptor,  // a descriptor already open: written through it
    to_special,     // an existing file that is not a regular file: opened, written to
    by_rename,      // a new file or a regular one: a temporary file beside it, renamed over it
    in_place,       // a regular file a rename would change: staged whole, then rewritten
};

// Where one report goes. Made by open_destination(), written through out,
// finished by commit_destination(); what was not committed is discarded when
// the object goes away.
struct destination {
    std::string name;        // the report path as given, for messages
    resolved_path path;      // what it names: the target's folder, name and status
    struct stat input = {};  // the input's status: the report must never be this file
    destination_kind kind = to_descriptor;
    report_temporary temporary;  // by_rename: the temporary file beside the target
    owned_fd file;               // to_special: the file; in_place: the staging file
    std::string staging_folder;  // in_place: the folder of the staging file, for messages
    sink out;                    // the text goes here, once
};

// Decides from report_path where the report goes, and prepares it: "-" is
// standard output, a descriptor named by any spelling of /dev/stdout, /dev/fd/N or
// /proc/self/fd/N is written through; symbolic links are followed to their
// target (a dangling one's target is created); the target's folder is opened
// once and every later step works through it. Returns false with *e set when
// the report cannot go there; nothing has then been changed.
bool open_destination(const std::string& report_path, const input_file& in, destination* d,
                      run_error* e);

// Puts the text written to d->out in place: flushes it, and for a file
// checks once more that the target is not the input, then renames the
// temporary file over it or rewrites it in place under a lock. Returns false
// with *e set, and the report as it was (but for a descriptor, device or
// pipe), when it cannot.
bool commit_destination(destination* d, run_error* e);

#endif
