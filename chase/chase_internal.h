// The chase's internals, for its tests and benchmarks: the knobs that push it
// onto its slower general paths and the counts of the work it did; and the
// chase on a plan made beforehand, for the repair's many trials. The rest of
// the program only needs chase.h.
//
// Whatever the knobs, the chase ends with the same tableau: they only decide
// how much memory the left-side tables and the queue of pending equations
// may take, and in which order the dependencies are first applied.
#ifndef LOSSLESS_JOIN_CHASE_INTERNAL_H
#define LOSSLESS_JOIN_CHASE_INTERNAL_H

#include <cstdint>

#include "chase/chase.h"
#include "chase/plan.h"
#include "workspace/workspace.h"

struct chase_limits {
    // Most bytes the hash tables of all left sides with several columns may
    // take together: table_bytes, and table_bytes_per_cell for each cell of
    // the schemas and each row grouped with others in a listed column so far.
    // A left side whose table would take more is regrouped from scratch
    // whenever it may have changed instead.
    std::uint64_t table_bytes = 0;
    std::uint64_t table_bytes_per_cell = 0;
    // A column's cells are kept as arrays indexed by row once 1 /
    // dense_share of its rows have one (a 32nd at most); in a table until
    // then, and for ever when 0.
    std::int32_t dense_share = 32;
    // Most equations pending at once, over all left sides; the left side of
    // an equation that finds them at the cap is swept again instead.
    std::uint64_t queue_entries = 0;
    // Equations queued plus rows looked up again for one left side after
    // which it is swept again instead, a sweep costing about as much: whole
    // columns changing at once are then handled a column at a time.
    std::int64_t sweep_after = 0;
    sweep_order order = sweep_order::topological;
};

// What a chase did, for benchmarks and tests of the general paths.
struct chase_stats {
    std::uint64_t merges = 0;        // classes merged, in all columns
    std::uint64_t moved_cells = 0;   // cells given another class, merge by merge
    std::uint64_t rekeys = 0;        // rows looked up again in a left-side table
    std::uint64_t equations = 0;     // pending equations made
    std::uint64_t sweeps = 0;        // left sides applied to every row
    std::uint64_t sweeps_again = 0;  // those after the first of each left side
    std::uint64_t bit_sweeps = 0;    // sweeps that took the rows holding -1 by bits
    std::uint64_t overflows = 0;     // equations that found the pending ones at their cap
    std::uint64_t regrouped = 0;     // left sides that lost their table (to the budget,
                                     // swept by bits, or among many readers)
    std::uint64_t deferred = 0;      // sweeps of regrouped left sides put off
    std::uint64_t twins = 0;         // rows found twins of others (left out of sweeps
                                     // without a table from then on)
};

// The limits is_lossless() uses for a tableau of rows rows.
chase_limits default_chase_limits(std::uint64_t rows);

// chase_tableau() with the given limits; *stats, when not null, receives the
// counts of this chase.
void chase_tableau_with(const workspace& ws, tableau* t, const chase_limits& limits,
                        chase_stats* stats);

// chase_tableau_with() on a plan already made for ws's dependencies and t's
// shape (make_chase_plan(ws, t->rows, t->cols, ...)). The plan depends on
// nothing else, so a caller that chases many tableaux of one shape under the
// same dependencies (the repair's trials) makes it once. The order of the
// first sweeps is the plan's; limits.order is not read.
void chase_tableau_planned(const workspace& ws, const chase_plan& plan, tableau* t,
                           const chase_limits& limits, chase_stats* stats);

// The first row of ws's tableau that the chase (under the given limits)
// leaves holding -1 in every column, or -1: the test of lossless_verdict(),
// which never materialises the tableau. ws must hold functional dependencies
// only. *stats, when not null, receives the counts of this chase;
// *changed_cells, when not null, the number of cells of the final tableau
// that do not hold their initial symbol.
std::int32_t chased_distinguished_row(const workspace& ws, const chase_limits& limits,
                                      chase_stats* stats, std::uint64_t* changed_cells = nullptr);

#endif
