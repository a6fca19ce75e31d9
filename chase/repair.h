// The repair of a lossy decomposition: a schema S whose addition to the
// decomposition makes it lossless, and that is minimal, no attribute of it
// can be left out.
//
// S is found by trials of the fast chase (is_lossless). A greedy removal
// starts from every attribute and drops each attribute in turn when the
// decomposition with S without it is still lossless. Adding attributes to S
// never turns a lossless decomposition lossy (it only gives the added row
// more distinguished symbols), so an attribute kept once could not be
// dropped later either: the S a greedy removal finds is minimal. Which
// minimal S it finds depends on the order of the drops, and none need be
// the smallest: the removal is made from every rotation of the given order
// and the smallest S kept, the first rotation's among those of one size.
// For the same reason, when S is every attribute no smaller schema repairs
// the decomposition: each single attribute was dropped on its own first
// and failed.
// S comes from the chase, not from the closure of S alone: a key of the
// relation is not always enough. With multivalued dependencies the same
// holds: their rule only adds rows, and a row with more distinguished
// symbols gives added rows that have at least as many.
//
// When S holds every attribute of an existing schema, extending that schema
// to S repairs the decomposition as well as adding S does. The tableau with
// S's row alone is part of the one with both rows, and that one maps onto
// it: the schema's row onto S's, whose distinguished symbols cover its own
// (its other symbols occur in no other row). The chase keeps both, so both
// end with a row all distinguished or neither does. A person would extend
// the schema rather than add one that makes it redundant.
#ifndef LOSSLESS_JOIN_REPAIR_H
#define LOSSLESS_JOIN_REPAIR_H

#include <cstdint>
#include <vector>

#include "chase/chase.h"
#include "workspace/workspace.h"

enum class repair_kind {
    new_schema,  // S holds no existing schema: add it
    extend,      // extend schema extends_row to S
    whole,       // S is the whole relation, the trivial repair; nothing smaller repairs it
};

struct schema_repair {
    std::vector<std::int32_t> columns;  // S: column numbers, ascending
    repair_kind kind = repair_kind::new_schema;
    // For extend: the largest schema that S holds (the first of those of one
    // size, none of them empty), and the columns S adds to it, ascending.
    std::int32_t extends_row = -1;
    std::vector<std::int32_t> extension;
    // The chase of the decomposition with S as the row after theirs: its
    // first all-distinguished row at the end, and a tableau of the chase
    // whose row of that number is all distinguished (the final one; with
    // multivalued dependencies, perhaps one from before, see
    // chase/multivalued_row.h).
    tableau chased;
    std::int32_t completed_row = -1;
};

// How find_repair() decides a trial with multivalued dependencies that
// neither X -> Y for every X ->> Y nor the functional dependencies alone
// decide: first a multivalued chase of at most first_chase_rows rows; past
// them, the other functional readings (when other_readings), the
// dependencies without one multivalued dependency (in small chases), and
// then the whole chase. The tests change these to reach each step on small
// inputs.
struct repair_settings {
    std::uint64_t first_chase_rows = 1024;
    bool other_readings = true;
};

// Finds the repair of ws by the greedy removal from every rotation of order
// (each column once; every column of ws). Each trial is one fast chase of
// the schemas and S, on a workspace of the repair's own that holds S as its
// last schema; the trials differ only in S, so the chase's plan is made once
// for all of them. With multivalued dependencies, a trial that the fast
// chase cannot decide (with the functional dependencies alone, or with each
// X ->> Y read as X -> Y or as X -> Z, Z the columns outside X and Y) takes
// the multivalued chase, as settings says. At most n x n trials for n
// columns. ws is not changed. ws must be lossy. Throws std::bad_alloc when
// memory runs out.
void find_repair(const workspace& ws, const std::vector<std::int32_t>& order, schema_repair* repair,
                 const repair_settings& settings = repair_settings());

#endif
