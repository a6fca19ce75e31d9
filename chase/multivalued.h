// The chase with multivalued dependencies: the lossless-join test for a
// workspace that holds dependencies X ->> Y beside (or instead of) the
// functional ones.
//
// Two rules are applied until neither changes anything:
//   - a functional dependency X -> Y equates, as in the chase without
//     multivalued dependencies: rows that agree on X get equal symbols on Y,
//     the smaller symbol replacing the larger in the whole column;
//   - a multivalued dependency X ->> Y adds rows: when two rows agree on
//     every column of X, the tableau must also hold the row that takes X and
//     Y from the first and every other column from the second; it is added
//     when it is not there yet.
// The decomposition is lossless exactly when some row ends all
// distinguished, and the chase may stop as soon as one is. No symbol is ever
// made: an added row copies symbols already in the tableau, so the chase
// ends. But the rows can grow exponentially with the number of multivalued
// dependencies, so the chase holds at most a given number of rows and stops
// short past them.
//
// The tableau is the one of chase.h (column-major, -1 distinguished, r >= 0
// the symbol first given to row r); its first rows are the schemas' and the
// rows after them were added. As a set of rows, the final tableau does not
// depend on the order of the steps; the row numbers do. Nothing here changes
// the workspace.
#ifndef LOSSLESS_JOIN_MULTIVALUED_H
#define LOSSLESS_JOIN_MULTIVALUED_H

#include <cstdint>

#include "chase/chase.h"
#include "workspace/workspace.h"

enum class multivalued_end {
    fixpoint,       // neither rule changes anything any more
    distinguished,  // a row became all distinguished and the chase stopped there
    too_many_rows,  // the next row added would have been one more than allowed
};

// Chases *t, the initial tableau of ws (make_initial_tableau), with both
// rules, replacing it by the grown tableau: at the fixpoint, or at the first
// all-distinguished row when stop_at_distinguished is true. The tableau holds
// at most max_rows rows (the initial ones count; at least its initial rows
// are always held, whatever max_rows). On too_many_rows, *t holds the rows
// reached so far. Throws std::bad_alloc when memory runs out.
multivalued_end chase_multivalued(const workspace& ws, tableau* t, std::uint64_t max_rows,
                                  bool stop_at_distinguished);

// The same, but stopping at the first moment a row numbered at most
// last_row is all distinguished (never when last_row is negative); with
// stop_at_distinguished, chase_multivalued() stops at any row.
multivalued_end chase_multivalued_to_row(const workspace& ws, tableau* t, std::uint64_t max_rows,
                                         std::int32_t last_row);

// Bytes that chase_multivalued() may allocate while its tableau holds rows
// rows of cols columns, apart from a few words per dependency; the maximum
// value when that does not fit in 64 bits. Asks for no memory itself.
std::uint64_t multivalued_chase_memory_bytes(std::uint64_t rows, std::uint64_t cols);

// The most rows of cols columns for which multivalued_chase_memory_bytes()
// stays within available bytes: the bound the run gives the chase. At most
// the largest int32 less one, since rows are numbered in 32 bits.
std::uint64_t multivalued_row_limit(std::uint64_t available, std::uint64_t cols);

#endif
