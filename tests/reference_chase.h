// The reference chase of the tests and benchmarks: the textbook chase
// (chase/textbook.h), every pair of rows compared for every dependency in
// every pass, under the names the fast chase's tests and benchmarks use. It
// is slow (quadratic in the rows per dependency) and serves to check the
// fast chase against it, to pin the textbook test's pass counts, and to
// measure how much faster the fast chase is. It shares none of the fast
// chase's code. Nothing here changes the workspace.
#ifndef LOSSLESS_JOIN_REFERENCE_CHASE_H
#define LOSSLESS_JOIN_REFERENCE_CHASE_H

#include <cstdint>

#include "chase/chase.h"
#include "workspace/workspace.h"

// Allocates *t for ws and fills it with the initial symbols: -1 where schema
// r has the attribute of column c (found with find_in_schema), r elsewhere.
void reference_initial_tableau(const workspace& ws, tableau* t);

// One pass over *t in place: for each dependency in list order, for each pair
// of rows i < j (i ascending, then j ascending) that agrees on every left-side
// column, for each right-side column in its stored order, the two cells are
// read once and the larger symbol is replaced by the smaller one throughout
// the column. Changes are seen at once by later pairs and dependencies.
void reference_chase_pass(const workspace& ws, tableau* t);

// Passes of reference_chase_pass over *t, the initial tableau of ws, until a
// pass leaves *t unchanged. Returns the number of passes run.
std::int32_t reference_chase(const workspace& ws, tableau* t);

// True when some row of t holds -1 in every column.
bool reference_has_distinguished_row(const tableau& t);

// The whole test: the initial tableau, the passes, the verdict (true means
// lossless). *passes, when not null, receives the number of passes run.
bool reference_is_lossless(const workspace& ws, std::int32_t* passes = nullptr);

#endif
