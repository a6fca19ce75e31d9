// A multivalued dependency read as a functional one that implies it: X ->> Y
// as X -> Y, or as X -> Z for the columns Z outside X and Y (X -> W implies
// X ->> W, and X ->> Z is X ->> Y). A decomposition that a reading leaves
// lossy is lossy, and the fast chase's final tableau with a reading
// satisfies the multivalued dependencies it reads.
#ifndef LOSSLESS_JOIN_MULTIVALUED_READING_H
#define LOSSLESS_JOIN_MULTIVALUED_READING_H

#include <cstdint>

#include "workspace/workspace.h"

// ws with its multivalued dependencies read as functional ones, into
// *reading: the k-th of them (from 0, in list order) as X -> Z when bit k of
// set is set (k < 64), else as X -> Y; Z ascending. The functional
// dependencies stay as they are, and so do the lines and the order.
void read_as_functional(const workspace& ws, std::uint64_t set, workspace* reading);

#endif
