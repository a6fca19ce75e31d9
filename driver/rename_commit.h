// The commit by rename: the report written whole to a temporary file beside
// the target, synced, and renamed over it.
#ifndef LOSSLESS_JOIN_DRIVER_RENAME_COMMIT_H
#define LOSSLESS_JOIN_DRIVER_RENAME_COMMIT_H

#include "driver/destination.h"

// Makes the temporary file beside d's target, with the mode, group and
// extended attributes of the existing target, and points d->out at it; or
// turns d to an in-place rewrite when the folder cannot take a new file or
// the new file could not be given what the old one has. Returns false with
// *e set when neither can be done.
bool open_by_rename(destination* d, run_error* e);

// Syncs the temporary file, gives it a name beside the target, checks once
// more that the target is not the input, and renames the temporary file over
// it, with the signals held from the name to the rename. Returns false with *e set,
// the target as it was, when it cannot.
bool commit_by_rename(destination* d, run_error* e);

#endif
