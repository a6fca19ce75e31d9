// The report's destination: the one place that decides where the report's
// text goes and how it is put in place, the buffered output the text writer
// writes to, and the commit. The driver's own header; the report writer and
// the tests use it.
//
// A destination is opened from the report path and the open input, written
// once through its sink, then committed. Until commit succeeds, nothing that
// can be taken back has been touched: a temporary file beside the report is
// removed and a staging file goes away with its descriptor when the
// destination does. Only a descriptor, a device or a pipe is written to as the
// text is made, since what they receive cannot be taken back.
#ifndef LOSSLESS_JOIN_DRIVER_DESTINATION_H
#define LOSSLESS_JOIN_DRIVER_DESTINATION_H

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "driver/driver_internal.h"

// Output buffered to a descriptor (not owned); every write's result is
// checked. On a non-blocking descriptor a write that would block waits until
// the descriptor takes more.
struct sink {
    int fd = -1;
    std::unique_ptr<char[]> buffer;  // sink_buffer_size bytes, made on first use
    std::size_t used = 0;
    int error = 0;              // errno of the first failed write, or 0
    std::uint64_t written = 0;  // bytes handed to the descriptor
};

// Appends data to the sink; after a failed write, does nothing.
void sink_put(sink* s, const char* data, std::size_t size);
// Hands what is buffered to the descriptor.
void sink_flush(sink* s);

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
    std::string name;              // the report path as given, for messages
    std::string base;              // the target's name in folder
    std::string temporary;         // by_rename: the temporary file's name in folder
    std::string staging_folder;    // in_place: the folder of the staging file, for messages
    sink out;                      // the text goes here, once
    struct stat input = {};        // the input's status: the report must never be this file
    struct stat target = {};       // the target's status when it exists
    struct sigaction previous[4];  // the cleanup signals' handlers before
    destination_kind kind = to_descriptor;
    int folder = -1;      // the target's folder, resolved once (by_rename, in_place, to_special)
    int owned = -1;       // a descriptor opened here: file, temporary or staging
    bool exists = false;  // the target existed when the destination was opened
    bool handlers_set = false;
    bool committed = false;

    destination() = default;
    ~destination();
    destination(const destination&) = delete;
    destination& operator=(const destination&) = delete;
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
