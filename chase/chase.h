// The lossless-join test: the tableau of a decomposition and the chase.
//
// The tableau (chase/tableau.h) has one row per schema and one column per
// attribute. Nothing here changes the workspace.
#ifndef LOSSLESS_JOIN_CHASE_H
#define LOSSLESS_JOIN_CHASE_H

#include <cstdint>

#include "chase/tableau.h"
#include "workspace/workspace.h"

// What the chase's memory depends on: the tableau's shape, its cells that
// exist (those of the schemas, and those the chase changes) and the
// dependencies.
struct chase_size {
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
    std::uint64_t schema_cells = 0;      // the schemas' attributes, over all schemas
    std::uint64_t changed_cells = 0;     // cells of the final tableau not as they started
    std::uint64_t dependencies = 0;      // dependency lines
    std::uint64_t dependency_names = 0;  // names in them, both sides
};

// The size of ws's chase when it changes changed_cells cells.
chase_size chase_size_of(const workspace& ws, std::uint64_t changed_cells);

// Bytes that is_lossless() may allocate for the chase of functional
// dependencies of a workspace of that size, its tableau kept as the cells
// that exist (no term in rows x cols); the maximum value when that does not
// fit in 64 bits. With no changed cell, the least the chase needs. Asks for
// no memory itself.
std::uint64_t chase_memory_bytes(const chase_size& size);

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
// here for functional dependencies alone, without a materialised tableau;
// with a multivalued dependency, the chase of chase/multivalued.h, stopped at
// the first all-distinguished row, its tableau holding at most max_rows rows.
// Throws std::bad_alloc when memory runs out.
chase_verdict lossless_verdict(const workspace& ws, std::uint64_t max_rows);

// The lossless-join test: true means lossless. Throws std::bad_alloc when
// memory runs out (with multivalued dependencies, also when the rows would
// pass the largest number of rows a tableau can have).
bool is_lossless(const workspace& ws);

#endif
