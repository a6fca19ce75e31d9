// The lossless-join test: the tableau of a decomposition and the chase.
//
// The tableau (chase/tableau.h) has one row per schema and one column per
// attribute. Nothing here changes the workspace.
#ifndef LOSSLESS_JOIN_CHASE_H
#define LOSSLESS_JOIN_CHASE_H

#include <cstdint>

#include "chase/tableau.h"
#include "workspace/workspace.h"

// Bytes that is_lossless() may allocate for a workspace of rows schemas and
// cols attributes: the tableau and the chase's bookkeeping, apart from a few
// words per dependency; the maximum value when that does not fit in 64 bits.
// Asks for no memory itself.
std::uint64_t chase_memory_bytes(std::uint64_t rows, std::uint64_t cols);

// Allocates *t for ws and fills it with the initial symbols: -1 where the
// row's schema has the column's attribute, the row number elsewhere. Throws
// std::bad_alloc when memory runs out.
void make_initial_tableau(const workspace& ws, tableau* t);

// Chases t, the initial tableau of ws, in place to its end: the tableau the
// textbook test ends with, in which every dependency of ws holds. ws must
// hold functional dependencies only. The chase itself keeps only the cells
// that exist and writes the changed ones into t at its end. Throws
// std::bad_alloc when memory runs out.
void chase_tableau(const workspace& ws, tableau* t);

// The first row that holds the distinguished symbol in every column, or -1.
std::int32_t distinguished_row(const tableau& t);

enum class chase_verdict {
    lossy,
    lossless,
    too_many_rows,  // the chase with multivalued dependencies needed more rows
};

// The lossless-join test by the chase that fits what ws holds: the chase
// here for functional dependencies alone, without a materialised tableau; with a multivalued
// dependency, the chase of chase/multivalued.h, stopped at the first all-distinguished row, its
// tableau holding at most max_rows rows. Throws std::bad_alloc when memory runs out.
chase_verdict lossless_verdict(const workspace& ws, std::uint64_t max_rows);

// The lossless-join test: true means lossless. Throws std::bad_alloc when
// memory runs out (with multivalued dependencies, also when the rows would
// pass the largest number of rows a tableau can have).
bool is_lossless(const workspace& ws);

#endif
