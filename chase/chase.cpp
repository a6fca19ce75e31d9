// The chase as a closure computed from a worklist, with no passes.
//
// What is computed. For each column the chase ends with a partition of the
// rows: two rows hold the same symbol exactly when they are in one class.
// The textbook test equates, pass after pass, the right-side columns of every
// pair of rows that agrees on a left side, the smaller symbol replacing the
// larger throughout its column. Every equation it makes is forced (the two
// rows agree on the left side in any tableau the test could reach), and it
// stops only when every dependency holds; so each column's partition at the
// end is the least one that contains the initial one (the rows holding -1
// together, every other row alone) and in which every dependency holds. That
// least partition does not depend on the order in which equations are made,
// and the symbol a class ends with is the smallest it started with: -1 when
// one of its rows held -1, else its smallest row number. So any order of
// equations that makes only forced ones and stops only when every dependency
// holds gives the textbook test's final tableau, cell for cell. This chase
// makes only equations between rows that agree on a left side at the time,
// and stops only when no left side has work left, as the invariants below
// ensure.
//
// The plan (plan.h) is built first and not changed: the left sides, the
// blocks of target columns that receive the same equations, which columns
// are listed, and the order of the first sweeps. A block of several columns
// keeps a union-find of the equations made on all of its columns, so an
// equation already made is skipped without visiting each column. A left
// side whose targets all hold a single class is finished.
//
// The rooms: the class lists and forests of the columns (classes.cpp), the
// key tables through which a left side of several columns keeps up once
// swept (keys.cpp), the scheduler with its pending equations, readers and
// rounds (scheduler.cpp), the sweep (sweep.cpp), and the run's invariants
// (chase_check.cpp). A left side of one column keeps up through its
// column's classes: when two of them merge, one row of each is equated; a
// left side of no column makes every row agree once and for all. Any other
// left side is dirty and is swept again before the run ends. The order of
// the first sweeps follows the components of the graph of left sides and
// columns; inside a component it puts left sides of fewer columns first and
// otherwise follows the direction equations travel, so an acyclic input is
// finished in one round and a cycle in a few.
//
// Cost. Reading the workspace, building the tableau, the lists and the plan:
// in proportion to the cells and the input. Each merge costs the rows it
// relabels (a listed column) or a near-constant union (a forest), and for each
// clean left side reading the column (dirty ones are not listed) one equation
// (one column), one table lookup per relabelled row (several), or its leaving
// the lists (regrouped). Each equation costs one check per target block. A
// sweep visits the grouped rows of its sparsest column, at a cost of at most
// four per row visited. After the first, a left side is swept again only after
// work the sweep replaces: as many equations and lookups as it costs, as many
// rows relabelled in one of its columns (regrouped: that column's count wakes
// it), or an equation that found the queue's cap (two per row) full, at most
// once per round; else, after a change in its columns, once each time the run
// would otherwise end. At the end each changed column is rewritten once into
// symbols. What stays is the merges' own cost: a relabelled row is looked up
// once per kept-up left side of several columns reading its column, so K
// columns read pairwise by K^2/2 left sides cost K^2 checks per row where K
// cells change.
//
// Memory (chase_memory_bytes): the tableau, the lists (one int per cell of a
// listed column) and the heads of their classes, one union-find of one int per
// row per block of several columns (at most half a tableau), the tables within
// their budget (half a tableau), the pending equations within their cap (two
// per row and a few thousand, twice over for half-empty lists), and arrays of
// one entry per row, per column, per column of a left side and per dependency.
#include "chase/chase.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "chase/chase_internal.h"
#include "chase/multivalued.h"
#include "chase/plan.h"
#include "chase/run.h"
#include "workspace/workspace.h"

namespace {

// True when t has the shape of ws's tableau and holds its initial symbols.
[[maybe_unused]] bool holds_initial_symbols(const workspace& ws, const tableau& t) {
    const std::size_t rows = static_cast<std::size_t>(t.rows);
    if (rows != ws.schema_list.size() ||
        static_cast<std::size_t>(t.cols) != ws.attribute_table.size())
        return false;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::vector<std::int32_t>& columns = ws.schema_list[r].columns;
        std::size_t next = 0;  // the schema's columns are ascending
        for (std::int32_t c = 0; c < t.cols; ++c) {
            const bool held = next < columns.size() && columns[next] == c;
            if (held) ++next;
            const std::int32_t cell = cell_at(t, static_cast<std::int32_t>(r), c);
            if (cell != (held ? distinguished_symbol : static_cast<std::int32_t>(r))) return false;
        }
    }
    return true;
}

// Sets up the run's state for its plan: per left side, per block, and every
// column that some left side reads or writes: a listed column gets its class
// lists, any other its forest, the rows holding -1 joined under the first of
// them. Reads the schemas, not the tableau, which must be the initial one.
void start_run(const workspace& ws, chase_run* s) {
    const chase_plan& plan = *s->plan;
    const std::int32_t rows = s->rows;
    const std::size_t n = static_cast<std::size_t>(plan.cols);
    s->sides.assign(static_cast<std::size_t>(plan.sides), side_state{});
    for (std::int32_t side = 0; side < plan.sides; ++side)
        if (plan.width(side) > 1) {
            side_at(s, side).table = static_cast<std::int32_t>(s->tables.size());
            s->tables.emplace_back();
        }
    s->joined.resize(plan.blocks.size());
    for (std::size_t b = 0; b < plan.blocks.size(); ++b)
        if (plan.blocks[b].count > 1) s->joined[b].assign(static_cast<std::size_t>(rows), -1);

    s->next_offset.assign(n, -1);
    s->distinguished_head.assign(n, -1);
    s->classes.assign(n, 0);
    s->grouped.assign(n, 0);
    s->grouped_heads.resize(n);
    s->changed.assign(n, 0);
    start_readers(s);
    std::int64_t lists = 0;
    for (std::size_t c = 0; c < n; ++c)
        if (plan.listed[c]) {
            s->next_offset[c] = lists++ * rows;
        }
    const std::size_t list_cells = static_cast<std::size_t>(lists * rows);
    s->next_cells.reset(new std::int32_t[list_cells]);
    advise_huge_pages(s->next_cells.get(), list_cells * sizeof(std::int32_t));
    for (std::int64_t k = 0; k < lists; ++k) {
        std::int32_t* next = s->next_cells.get() + k * rows;
        for (std::int32_t r = 0; r < rows; ++r) next[r] = r;
    }

    // The rows holding -1, column by column, in row order.
    std::vector<std::int32_t> count(n, 0);
    std::vector<std::int32_t> last(n, -1);
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c : ws.schema_list[static_cast<std::size_t>(r)].columns) {
            const std::size_t k = static_cast<std::size_t>(c);
            ++count[k];
            if (s->distinguished_head[k] < 0) s->distinguished_head[k] = r;
            if (!plan.named[k]) continue;
            if (plan.listed[k]) {
                if (last[k] >= 0) next_column(*s, c)[last[k]] = r;
            } else if (r != s->distinguished_head[k]) {
                cell_column(*s, c)[r] = s->distinguished_head[k];
            }
            last[k] = r;
        }
    for (std::size_t k = 0; k < n; ++k) {
        s->classes[k] = rows - count[k] + (count[k] > 0 ? 1 : 0);
        if (!plan.named[k] || count[k] < 2) continue;
        if (plan.listed[k]) {
            const std::int32_t c = static_cast<std::int32_t>(k);
            std::int32_t* next = next_column(*s, c);
            next[last[k]] = s->distinguished_head[k];
            std::int32_t r = s->distinguished_head[k];
            do {
                add_grouped(s, c, r);
                r = next[r];
            } while (r != s->distinguished_head[k]);
            add_grouped_class(s, c, r);
        } else {
            s->changed[k] = 1;  // no longer in the initial form
        }
    }
    for (std::int32_t side = 0; side < plan.sides; ++side)
        for (std::int32_t c : plan.targets_of(side))
            if (s->classes[static_cast<std::size_t>(c)] > 1) ++side_at(s, side).live;
    s->heap.reserve(static_cast<std::size_t>(plan.sides));
    s->moved.reserve(static_cast<std::size_t>(rows));
    s->pairs.reserve(static_cast<std::size_t>(rows));
    s->kept.reserve(static_cast<std::size_t>(rows));
}

// a * b + c without wrapping: the maximum value when it does not fit.
std::uint64_t saturating_mul_add(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    if (b != 0 && a > (top - c) / b) return top;
    return a * b + c;
}

}  // namespace

chase_limits default_chase_limits(std::uint64_t rows, std::uint64_t cols) {
    chase_limits limits;
    // Half a tableau's bytes for the tables; two pending equations per row
    // (16 bytes) pending, and a few thousand however small the tableau.
    limits.table_bytes = saturating_mul_add(rows, saturating_mul_add(cols, 2, 0), 0);
    limits.queue_entries = saturating_mul_add(rows, 2, 4096);
    // A sweep looks at every row: as much work as one equation or lookup per
    // row.
    limits.sweep_after =
        static_cast<std::int64_t>(std::min<std::uint64_t>(rows, std::uint64_t{1} << 40) + 64);
    return limits;
}

std::uint64_t chase_memory_bytes(std::uint64_t rows, std::uint64_t cols) {
    const chase_limits limits = default_chase_limits(rows, cols);
    // Per cell: the tableau, the class lists, the heads of the classes of
    // several rows (half an int, and as much again while the list grows),
    // and the block union-finds (at most one block of two or more columns
    // per two columns).
    std::uint64_t bytes = saturating_mul_add(rows, saturating_mul_add(cols, 12, cols / 2 * 4), 0);
    // The tables, counted once and a half for the moment a table grows; the
    // pending equations twice, as a left side's list may be half empty.
    bytes = saturating_mul_add(limits.table_bytes / 2, 3, bytes);
    bytes = saturating_mul_add(limits.queue_entries, 2 * sizeof(row_pair), bytes);
    // Per row: relabelled rows, two lists of pairs, symbols and stamps, the
    // scratch table (at most four slots per row, six while it grows).
    bytes = saturating_mul_add(rows, 4 + 8 + 8 + 8 + 48, bytes);
    // Per column: offsets, heads, counts, flags, lists of readers, the
    // plan's lists and its search's marks, and a little more.
    bytes = saturating_mul_add(cols, 256, bytes);
    return saturating_mul_add(1, bytes, std::uint64_t{1} << 14);
}

void chase_tableau_with(const workspace& ws, tableau* t, const chase_limits& limits,
                        chase_stats* stats) {
    if (t->rows < 2) {  // with fewer rows no two rows can agree
        assert(holds_initial_symbols(ws, *t));
        if (stats != nullptr) *stats = chase_stats();
        return;
    }
    const chase_plan plan = make_chase_plan(ws, t->rows, t->cols, limits.order);
    chase_tableau_planned(ws, plan, t, limits, stats);
}

void chase_tableau_planned(const workspace& ws, const chase_plan& plan, tableau* t,
                           const chase_limits& limits, chase_stats* stats) {
    assert(holds_initial_symbols(ws, *t));
    assert(!holds_dependency_kind(ws, dependency_kind::multivalued));
    assert(plan.rows == t->rows && plan.cols == t->cols);
    chase_stats counted;
    if (t->rows >= 2) {  // with fewer rows no two rows can agree
        chase_run s;
        s.plan = &plan;
        s.t = t;
        s.rows = t->rows;
        s.limits = limits;
        start_run(ws, &s);
        assert(chase_state_holds(s, false));
        run_to_end(&s);
        write_symbols(&s);
        counted = s.stats;
    }
    if (stats != nullptr) *stats = counted;
}

void chase_tableau(const workspace& ws, tableau* t) {
    chase_tableau_with(ws, t,
                       default_chase_limits(static_cast<std::uint64_t>(t->rows),
                                            static_cast<std::uint64_t>(t->cols)),
                       nullptr);
}

chase_verdict lossless_verdict(const workspace& ws, std::uint64_t max_rows) {
    tableau t;
    make_initial_tableau(ws, &t);
    if (holds_dependency_kind(ws, dependency_kind::multivalued)) {
        const multivalued_end end = chase_multivalued(ws, &t, max_rows, true);
        if (end == multivalued_end::too_many_rows) return chase_verdict::too_many_rows;
    } else {
        chase_tableau(ws, &t);
    }
    return distinguished_row(t) >= 0 ? chase_verdict::lossless : chase_verdict::lossy;
}

bool is_lossless(const workspace& ws) {
    const chase_verdict verdict = lossless_verdict(ws, std::numeric_limits<std::uint64_t>::max());
    if (verdict == chase_verdict::too_many_rows) throw std::bad_alloc();
    return verdict == chase_verdict::lossless;
}
