// The reference chase: the lossless-join test computed the plain way, every
// pair of rows compared for every dependency in every pass. It is slow
// (quadratic in the rows per dependency) and exists only to check the fast
// chase against it and to measure how much faster that is.
//
// It works on the same tableau struct as the fast chase and reads the same
// process-wide workspace, but shares none of its code: the initial tableau,
// the passes and the verdict are all computed here from the workspace alone.
// Nothing here changes the workspace.
#ifndef LOSSLESS_JOIN_REFERENCE_CHASE_H
#define LOSSLESS_JOIN_REFERENCE_CHASE_H

#include <cstdint>

#include "chase/chase.h"

// Allocates t for the current workspace and fills it with the initial
// symbols: -1 where schema r has the attribute of column c (found with
// find_in_schema), r elsewhere.
void reference_initial_tableau(tableau* t);

// One pass over t in place: for each dependency in list order, for each pair
// of rows i < j (i ascending, then j ascending) that agrees on every left-side
// column, for each right-side column in its stored order, the two cells are
// read once and the larger symbol is replaced by the smaller one throughout
// the column. Changes are seen at once by later pairs and dependencies.
void reference_chase_pass(tableau* t);

// True when some row of t holds -1 in every column.
bool reference_has_distinguished_row(const tableau& t);

// The whole test: passes of reference_chase_pass, each after copying the
// working tableau into the snapshot, until a pass leaves the working tableau
// byte for byte equal to the snapshot. Returns the verdict; *passes, when not
// null, receives the number of passes run.
bool reference_is_lossless(std::int32_t* passes = nullptr);

#endif
