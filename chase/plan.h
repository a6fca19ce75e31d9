// The chase's plan: everything about a chase that follows from the
// dependencies and the tableau's shape alone, built once before the run and
// never changed by it.
//
// Dependencies with the same set of left-side columns are one left side,
// whose targets are the union of their right sides less the left-side
// columns; left sides without targets are left out. Target columns written
// by exactly the same left sides form a block. A column that some left side
// of two or more columns reads is listed (the run keeps class lists for it);
// any other is a forest. The order is the order of the first sweeps, and a
// left side's position in it is the rank the run's scheduler gives it within
// a round.
//
// Invariants: each left side's columns and targets are distinct, ascending
// and disjoint; every target lies in exactly one block; read_by and
// written_by are the inverse of the sides' columns and targets, ascending;
// order is a permutation of the left sides and position its inverse.
#ifndef LOSSLESS_JOIN_CHASE_PLAN_H
#define LOSSLESS_JOIN_CHASE_PLAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workspace/workspace.h"

// The order of the first sweeps.
enum class sweep_order {
    topological,  // a dependency after those that can change its left side (the default)
    reversed,     // the opposite: as much of the work as possible left to the queue
};

// A run of column, block or left-side numbers in one of the plan's pools.
struct int_range {
    const std::int32_t* first = nullptr;
    const std::int32_t* last = nullptr;
    const std::int32_t* begin() const { return first; }
    const std::int32_t* end() const { return last; }
    std::size_t size() const { return static_cast<std::size_t>(last - first); }
    std::int32_t operator[](std::size_t k) const { return first[k]; }
};

// Lists of numbers, one per key, stored one after another: list k is
// items[at[k] .. at[k + 1]).
struct packed_lists {
    std::vector<std::int64_t> at;
    std::vector<std::int32_t> items;
    int_range operator[](std::size_t k) const {
        return int_range{items.data() + at[k], items.data() + at[k + 1]};
    }
};

// Target columns that receive the same equations: block_columns[first ..
// first + count).
struct plan_block {
    std::int32_t first = 0;
    std::int32_t count = 0;
};

struct chase_plan {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::int32_t sides = 0;
    // Per left side k: lists 3k (its columns), 3k + 1 (its targets), 3k + 2
    // (the blocks its targets make up).
    packed_lists side_lists;
    std::vector<plan_block> blocks;
    std::vector<std::int32_t> block_columns;
    // Per column: the left sides reading it and those writing it.
    packed_lists read_by;
    packed_lists written_by;
    std::vector<char> listed;            // 1 when kept as class lists, 0 as a forest
    std::vector<char> named;             // 1 when some left side reads or writes it
    std::vector<std::int32_t> order;     // the left sides, first sweeps first
    std::vector<std::int32_t> position;  // a left side's place in order

    int_range columns_of(std::int32_t side) const {
        return side_lists[3 * static_cast<std::size_t>(side)];
    }
    int_range targets_of(std::int32_t side) const {
        return side_lists[3 * static_cast<std::size_t>(side) + 1];
    }
    int_range blocks_of(std::int32_t side) const {
        return side_lists[3 * static_cast<std::size_t>(side) + 2];
    }
    std::int32_t width(std::int32_t side) const {
        return static_cast<std::int32_t>(columns_of(side).size());
    }
};

// The plan of the chase of ws's tableau (rows x cols, the workspace's own
// shape) with the sweeps in the given order. Every dependency's columns must
// lie in 0 .. cols - 1. Throws std::bad_alloc when memory runs out.
chase_plan make_chase_plan(const workspace& ws, std::int32_t rows, std::int32_t cols,
                           sweep_order order);

#endif
