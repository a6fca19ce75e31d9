// The commit in place: the report built whole in an anonymous staging file,
// then written into the existing target under an exclusive lock, so that the
// target keeps its links, owner, group and attributes.
#ifndef LOSSLESS_JOIN_DRIVER_IN_PLACE_COMMIT_H
#define LOSSLESS_JOIN_DRIVER_IN_PLACE_COMMIT_H

#include "driver/destination.h"

// Makes the staging file in the temporary folder and points d->out at it,
// giving up a temporary file beside the target if there is one. Returns
// false with *e set, naming the temporary folder, when it cannot.
bool open_in_place(destination* d, run_error* e);

// Locks the target, checks that it is still the file d was opened on and not
// the input, and copies the staging file into it: space reserved first, the
// text written, the rest cut off, synced. Returns false with *e set when it
// cannot; the target is unchanged unless the failure came during the write.
bool commit_in_place(destination* d, run_error* e);

#endif
