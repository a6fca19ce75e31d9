// The reference chase of the tests and benchmarks: the textbook test done
// the plain way, every pair of rows compared for every dependency in every
// pass. It is slow (quadratic in the rows per dependency and pass) and
// serves to check the fast chase and the textbook chase of --explain
// (chase/textbook.h) against it, to pin the textbook test's pass counts, and
// to measure how much faster the fast chase is. It shares no code with
// either chase. Nothing here changes the workspace.
#ifndef LOSSLESS_JOIN_REFERENCE_CHASE_H
#define LOSSLESS_JOIN_REFERENCE_CHASE_H

#include <cstdint>
#include <vector>

#include "chase/chase.h"
#include "chase/textbook.h"
#include "workspace/workspace.h"

// Allocates *t for ws and fills it with the initial symbols: -1 where schema
// r has the attribute of column c (found with find_in_schema), r elsewhere.
void reference_initial_tableau(const workspace& ws, tableau* t);

// Appends row, by column, to *t as its last row.
void reference_append_row(tableau* t, const std::vector<std::int32_t>& row);

// What one pass did.
struct reference_pass {
    bool changed = false;              // some cell changed or a row was added
    bool cut_short = false;            // a row to add would have passed the row limit
    std::vector<textbook_step> steps;  // in the order made, numbered as the textbook chase's
    std::vector<std::vector<std::int32_t>> added_rows;  // by column, as appended
};

// One pass over *t in place, numbered pass, into *out. For each dependency
// in list order:
//   - X -> Y: for each pair of rows i < j (i ascending, then j ascending)
//     that agrees on every left-side column, for each right-side column in
//     its stored order, the two cells are read once and the larger symbol is
//     replaced by the smaller one throughout the column;
//   - X ->> Y: for each ordered pair of different rows (i, j), i ascending,
//     then j ascending, over the rows *t holds when the pair is reached,
//     that agrees on X, the row of i's symbols on X and Y and j's elsewhere
//     is appended unless *t holds it; a row that would pass max_rows rows
//     ends the pass at once, cut short.
// Changes are seen at once by later pairs and dependencies.
void reference_chase_pass(const workspace& ws, tableau* t, std::int32_t pass, std::int32_t max_rows,
                          reference_pass* out);

// Passes of reference_chase_pass over *t, the initial tableau of ws, until a
// pass leaves *t unchanged. ws must hold functional dependencies only.
// Returns the number of passes run.
std::int32_t reference_chase(const workspace& ws, tableau* t);

// True when some row of t holds -1 in every column.
bool reference_has_distinguished_row(const tableau& t);

// The whole test: the initial tableau, the passes, the verdict (true means
// lossless). *passes, when not null, receives the number of passes run.
bool reference_is_lossless(const workspace& ws, std::int32_t* passes = nullptr);

#endif
