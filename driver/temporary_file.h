// Temporary files, the input's spill and the report's staging alike: an
// anonymous file in the temporary folder, which goes away with its last
// descriptor, and the report's temporary file beside the report, which is
// given a name and renamed over the report when complete, and otherwise
// leaves nothing, also when a signal ends the run.
#ifndef LOSSLESS_JOIN_DRIVER_TEMPORARY_FILE_H
#define LOSSLESS_JOIN_DRIVER_TEMPORARY_FILE_H

#include <csignal>
#include <cstdio>
#include <string>

#include "driver/owned_fd.h"

// The folder for temporary files: $TMPDIR when it is set and not empty,
// otherwise /tmp.
std::string temporary_folder();

// Opens a new file in folder for reading and writing that has no name, so
// that it goes away with its last descriptor. Returns the descriptor, or -1
// with *error set to the errno.
int open_temporary(const std::string& folder, int* error);

// An unlinked temporary file for reading and writing, made by
// open_temporary() in temporary_folder(). Returns null with *error set to the
// errno when it cannot be made.
std::FILE* temporary_stream(int* error);

// Blocks, while it lives, every signal whose default action ends the
// process and that can wait (not those of a fault, such as SIGSEGV), so that
// what it covers is done whole; a signal that arrived meanwhile is delivered
// afterwards.
struct signals_held {
    sigset_t previous;
    signals_held();
    ~signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;
};

// The report's temporary file, in the report's own folder. Where the file
// system can (O_TMPFILE), it has no name until put_report_temporary() links
// it into the folder, with the signals held, and renames it over the report
// at once. Elsewhere it is a named file from the start, and while it exists
// every signal whose default action ends the process (and that the process
// had left at that default) removes it and then ends the process by the
// same signal. When the object goes away the file is removed, if it still
// has its name, and the signals' actions are put back.
struct report_temporary {
    int folder = -1;         // the folder (borrowed), once the file is made
    std::string name;        // its name in folder while it has one there
    owned_fd file;           // open until put in place
    bool anonymous = false;  // made without a name
    sigset_t handled;        // the signals given the cleanup handler
    bool handlers_set = false;

    report_temporary() = default;
    ~report_temporary();
    report_temporary(const report_temporary&) = delete;
    report_temporary& operator=(const report_temporary&) = delete;
};

// Makes the temporary file in the folder open as folder (a descriptor that
// must outlive t). Returns false with *error set to the errno when it cannot.
bool create_report_temporary(int folder, report_temporary* t, int* error);

// Closes and removes the temporary file now.
void discard_report_temporary(report_temporary* t);

// Gives the temporary file a name in its folder, if it has none yet, and
// closes it. Call with the signals held. Returns false with *error set to
// the errno and *call to the failing call when it cannot.
bool name_report_temporary(report_temporary* t, int* error, const char** call);

// Renames the temporary file, named and closed, over base in its folder.
// Call with the signals held. Returns false with *error set to the errno
// when it cannot; the file is then still there, to be removed.
bool rename_report_temporary(report_temporary* t, const std::string& base, int* error);

#endif
