// The chase as a closure computed from a worklist, with no passes.
//
// What is computed. The textbook test equates, pass after pass, the right
// sides of every two rows that agree on a left side, the smaller symbol
// replacing the larger. Each equation it makes is forced and it stops only
// when every dependency holds, so each column ends with the least partition
// of the rows that contains the initial one (the rows holding -1 together,
// every other row alone) and in which every dependency holds; a class ends
// with -1 when one of its rows held -1, else with its smallest row number.
// That partition does not depend on the order of the equations, so this
// chase, which makes only equations between rows agreeing on a left side at
// the time and stops only when no left side has work left (chase_check.cpp),
// ends with the same tableau, cell for cell.
//
// The plan (plan.h), made first and never changed, gives the left sides, the
// blocks of targets that receive the same equations (a union-find per block
// skips an equation already made), which columns are listed (class lists)
// or forests, and the order of the first sweeps: by components of the graph
// of left sides and columns, fewer columns first, then the way equations
// travel, so an acyclic input takes one round and a cycle a few. The rooms:
// classes.cpp (classes and merges), keys.cpp (the tables through which a
// left side of several columns keeps up), scheduler.cpp (pending equations,
// readers, rounds), sweep.cpp and chase_check.cpp. A left side of one column
// keeps up through its column's merges, one of no column makes every row
// agree once; one whose targets all hold a single class is finished.
//
// Cost. Reading the input, the plan and the schemas' cells: linear. A merge
// costs the rows it relabels (listed: the smaller class, never -1's, so a
// cell is relabelled O(log rows) times) or a near-constant union (forest),
// and tells each clean left side reading the column: one equation (one
// column), a table lookup per relabelled row (several), or its going dirty
// (regrouped: no table). An equation costs a check per target block. A
// sweep reads the grouped rows of its sparsest column or, when its columns
// are dense and that is cheaper, the rows holding -1 throughout a word of 64
// rows at a time and the others grouped in every column (by words too when
// many), and then keeps no table, as does one whose columns over 16 other
// left sides read; a table that runs out of budget mid-sweep becomes
// the scratch table and the pass goes on. After its first sweep a left side
// is swept again only after work that pays for it: as many equations and
// lookups as the sweep costs, as many rows relabelled in its columns
// (regrouped: a column's count wakes it), or an equation that found the
// pending ones at their cap (two per row), at most once per round; else once
// each time the run would otherwise end. At the end each changed column is
// rewritten once into symbols. What stays is a K^2 term: K columns read
// pairwise by K^2/2 left sides cost each relabelled row K lookups, or each
// left side a sweep of its keyable rows; the words of bits take the rows
// holding -1 throughout out of it, not those grouped in other classes, which
// a left side's first sweep, mid-run, reads once each.
//
// Memory (chase_memory_bytes): in proportion to the cells that exist. A run
// holds the schemas' cells and at most two per changed cell, in its column
// (column_cells.h), its block's union-find and the heads of grouped classes;
// two bits per row (-1, grouped) for a dense listed column; tables within a
// budget of 16 bytes per cell; pending equations up to their cap; arrays
// per row, per column and per dependency. The dense tableau is made only for
// whoever asks for it (chase_tableau()).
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
// them. Only the schemas' cells are given cells.
void start_run(const workspace& ws, chase_run* s) {
    const chase_plan& plan = *s->plan;
    const std::int32_t rows = s->rows;
    const std::size_t n = static_cast<std::size_t>(plan.cols);
    assert(s->limits.dense_share >= 0 && s->limits.dense_share <= 32);
    s->arena.dense_share = s->limits.dense_share;
    s->sides.assign(static_cast<std::size_t>(plan.sides), side_state{});
    std::size_t keyed = 0;  // left sides of several columns: one table each
    for (std::int32_t side = 0; side < plan.sides; ++side)
        if (plan.width(side) > 1) side_at(s, side).table = static_cast<std::int32_t>(keyed++);
    s->tables.resize(keyed);
    s->joined_at.assign(plan.blocks.size(), -1);
    std::size_t several = 0;
    for (const plan_block& block : plan.blocks)
        if (block.count > 1) ++several;
    // The arrays the run may take: a value per row of each named column, a
    // link per row of each listed one, a union-find per block of several.
    std::uint64_t arrays = several;
    for (std::size_t k = 0; k < n; ++k)
        arrays += (plan.named[k] ? 1 : 0) + (plan.listed[k] ? 1 : 0);
    s->arena.huge_at_once =
        arrays * static_cast<std::uint64_t>(rows) * sizeof(std::int32_t) >= huge_at_once_bytes;
    s->arena.may_give = static_cast<std::size_t>(arrays * static_cast<std::uint64_t>(rows));
    s->joined.resize(several);
    several = 0;
    for (std::size_t b = 0; b < plan.blocks.size(); ++b) {
        if (plan.blocks[b].count < 2) continue;
        s->joined_at[b] = static_cast<std::int32_t>(several);
        start_column(&s->joined[several++], &s->arena, rows, false, 0);
    }

    s->distinguished_head.assign(n, -1);
    s->classes.assign(n, 0);
    s->grouped.assign(n, 0);
    s->grouped_in.assign(static_cast<std::size_t>(rows), 0);
    s->listed_columns =
        static_cast<std::int32_t>(std::count(plan.listed.begin(), plan.listed.end(), 1));
    s->grouped_heads.resize(listed_end(plan));
    s->minus_rows.assign(n, 0);
    s->minus_bits.resize(listed_end(plan));
    s->grouped_bits.resize(listed_end(plan));
    s->changed.assign(n, 0);
    start_readers(s);

    // The rows holding -1, column by column, in row order.
    std::vector<std::int32_t> count(n, 0);
    for (const schema& sc : ws.schema_list)
        for (std::int32_t c : sc.columns) ++count[static_cast<std::size_t>(c)];
    s->columns.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        s->schema_cells += static_cast<std::uint64_t>(count[k]);
        if (!plan.named[k]) continue;
        start_column(&s->columns[k], &s->arena, rows, plan.listed[k] != 0, count[k]);
    }
    std::vector<std::int32_t> last(n, -1);
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c : ws.schema_list[static_cast<std::size_t>(r)].columns) {
            const std::size_t k = static_cast<std::size_t>(c);
            if (s->distinguished_head[k] < 0) s->distinguished_head[k] = r;
            if (!plan.named[k]) continue;
            column_cells* col = column(s, c);
            if (plan.listed[k]) {
                set_value(col, r, distinguished_symbol);
                if (last[k] >= 0) set_next(col, last[k], r);
            } else {
                const std::int32_t head = s->distinguished_head[k];
                set_value(col, r, r == head ? distinguished_symbol : head);
            }
            last[k] = r;
        }
    for (std::size_t k = 0; k < n; ++k) {
        s->classes[k] = rows - count[k] + (count[k] > 0 ? 1 : 0);
        s->minus_rows[k] = count[k];
        if (!plan.named[k] || count[k] < 2) continue;
        if (plan.listed[k]) {
            const std::int32_t c = static_cast<std::int32_t>(k);
            column_cells* col = column(s, c);
            const std::int32_t head = s->distinguished_head[k];
            set_next(col, last[k], head);
            std::int32_t r = head;
            do {
                add_grouped(s, c, r);
                r = next_of(*col, r);
            } while (r != head);
            add_grouped_class(s, c, r);
        } else {
            s->changed[k] = 1;  // no longer in the initial form
        }
    }
    for (std::int32_t side = 0; side < plan.sides; ++side)
        for (std::int32_t c : plan.targets_of(side))
            if (s->classes[static_cast<std::size_t>(c)] > 1) ++side_at(s, side).live;
    const std::size_t position_words = (static_cast<std::size_t>(plan.sides) + 63) / 64;
    s->this_round.assign(position_words, 0);
    s->next_round.assign(position_words, 0);
    s->moved.reserve(static_cast<std::size_t>(rows));
    s->pairs.reserve(static_cast<std::size_t>(rows));
    s->kept.reserve(static_cast<std::size_t>(rows));
}

// Chases the tableau of ws (rows x cols, at least two rows) under limits in
// *s, whose plan is plan, to its end, each changed column's cells rewritten
// into symbols.
void run_chase(const workspace& ws, const chase_plan& plan, const chase_limits& limits,
               chase_run* s) {
    s->plan = &plan;
    s->rows = plan.rows;
    s->cols = plan.cols;
    s->limits = limits;
    start_run(ws, s);
    assert(chase_state_holds(*s, false));
    run_to_end(s);
    write_symbols(s);
}

// The first row of ws's tableau that holds -1 in every column at the end of
// the run s (none when s has no plan: a tableau of fewer than two rows, left
// as it starts), or -1. Reads each row up to its first cell that is not -1,
// so at most every cell once.
std::int32_t first_distinguished_row(const workspace& ws, const chase_run& s) {
    const std::int32_t rows = static_cast<std::int32_t>(ws.schema_list.size());
    const std::int32_t cols = static_cast<std::int32_t>(ws.attribute_table.size());
    for (std::int32_t r = 0; r < rows; ++r) {
        const std::vector<std::int32_t>& held = ws.schema_list[static_cast<std::size_t>(r)].columns;
        std::size_t next_held = 0;  // held's columns are ascending
        std::int32_t c = 0;
        for (; c < cols; ++c) {
            const bool in_schema = next_held < held.size() && held[next_held] == c;
            if (in_schema) ++next_held;
            const bool named = s.plan != nullptr && s.plan->named[static_cast<std::size_t>(c)];
            const bool minus =
                named ? value_of(column(s, c), r) == distinguished_symbol : in_schema;
            if (!minus) break;
        }
        if (c == cols) return r;
    }
    return -1;
}

// The cells of the final tableau of the run s over ws that do not hold
// their initial symbol: only rows with a cell in a changed column can
// differ there.
std::uint64_t changed_cells_of(const workspace& ws, const chase_run& s) {
    std::uint64_t changed = 0;
    for (std::int32_t c = 0; c < s.cols; ++c) {
        if (!s.changed[static_cast<std::size_t>(c)]) continue;
        const column_cells& col = column(s, c);
        for_each_cell(col, [&](std::int32_t r) {
            const std::vector<std::int32_t>& held =
                ws.schema_list[static_cast<std::size_t>(r)].columns;
            const std::int32_t initial =
                std::binary_search(held.begin(), held.end(), c) ? distinguished_symbol : r;
            if (value_of(col, r) != initial) ++changed;
        });
    }
    return changed;
}

// a * b + c without wrapping: the maximum value when it does not fit.
std::uint64_t saturating_mul_add(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    if (b != 0 && a > (top - c) / b) return top;
    return a * b + c;
}

}  // namespace

chase_limits default_chase_limits(std::uint64_t rows) {
    chase_limits limits;
    // 16 bytes per cell for the tables (an entry or two each), and 64 KiB
    // however few the cells; two pending equations per row (16 bytes), and a
    // few thousand however small the tableau.
    limits.table_bytes = std::uint64_t{64} << 10;
    limits.table_bytes_per_cell = 16;
    limits.queue_entries = saturating_mul_add(rows, 2, 4096);
    // A sweep looks at every row at most: as much work as one equation or
    // lookup per row.
    limits.sweep_after =
        static_cast<std::int64_t>(std::min<std::uint64_t>(rows, std::uint64_t{1} << 40) + 64);
    return limits;
}

std::uint64_t chase_memory_bytes(const chase_size& size) {
    const chase_limits limits = default_chase_limits(size.rows);
    // The cells that can exist: those of the schemas, and for each changed
    // cell at most two (a class that is not the -1 class keeps one row's own
    // number); never more than rows x cols, once in its column and once in
    // its block's union-find (a row joined there has a cell in each of the
    // block's columns, and blocks share none).
    const std::uint64_t all = saturating_mul_add(size.rows, size.cols, 0);
    const std::uint64_t cells =
        std::min(saturating_mul_add(size.changed_cells, 2, size.schema_cells), all);
    // Columns in a table: fewer cells than a 32nd of their rows each, six
    // entries per cell while a table grows.
    const std::uint64_t in_tables = std::min(cells, all / 32 + size.cols);
    std::uint64_t bytes = saturating_mul_add(in_tables, sizeof(cell_entry) * 2 * 6, 0);
    // Columns as arrays: two ints per row (one in a union-find), each at
    // least a 32nd of its rows in cells; in the arena twice over, and its
    // last chunk's unused end (four times the arrays, or 2 MiB, and 16 KiB;
    // 2 MiB when the run may take huge_at_once_bytes of arrays, at most
    // three per column).
    const std::uint64_t may_take = saturating_mul_add(all, 3 * sizeof(std::int32_t), 0);
    const std::uint64_t arrays =
        std::min(saturating_mul_add(cells, sizeof(std::int32_t) * 32 * 3, 0), may_take);
    bytes = saturating_mul_add(arrays, 2, bytes);
    bytes = saturating_mul_add(may_take >= huge_at_once_bytes
                                   ? std::uint64_t{1} << 19
                                   : std::min(arrays, std::uint64_t{1} << 19),
                               4, bytes);
    bytes = saturating_mul_add(1, bytes, std::uint64_t{16} << 10);
    // A dense listed column's bits of the rows holding -1 and of the rows
    // grouped: a 48th of its arrays, word-rounded.
    bytes = saturating_mul_add(arrays / 32, 1, bytes);
    // The heads of grouped classes (stale ones too: at most one per cell),
    // twice while a list grows.
    bytes = saturating_mul_add(cells, 2 * sizeof(std::int32_t), bytes);
    // The tables within their budget, once and a half for the moment a table
    // grows.
    const std::uint64_t budget =
        saturating_mul_add(cells, limits.table_bytes_per_cell, limits.table_bytes);
    bytes = saturating_mul_add(budget / 2, 3, bytes);
    // The pending equations twice, as a left side's list may be half empty.
    bytes = saturating_mul_add(limits.queue_entries, 2 * sizeof(row_pair), bytes);
    // Per row: relabelled rows, two lists of pairs, the scratch table (at
    // most four slots per row, six while it grows), the rows and symbols of
    // a column rewritten (twice while they grow), symbols and stamps, the
    // rows' counts of -1s, a sweep's bits, the first row a sweep met in each
    // class and its stamp, the rows it leaves to the scratch table (twice
    // while they grow), a row's hash, its twin's bit and the columns it is
    // grouped in.
    bytes =
        saturating_mul_add(size.rows, 4 + 8 + 8 + 48 + 16 + 8 + 4 + 1 + 8 + 8 + 8 + 1 + 4, bytes);
    // Per column: its cells' few words, heads, counts, flags, lists of
    // readers, the plan's lists and its search's marks, and a little more.
    bytes = saturating_mul_add(size.cols, 384, bytes);
    // Per name in a dependency line and per dependency: the left sides, their
    // lists, blocks and places in the order, while the order is worked out.
    bytes = saturating_mul_add(size.dependency_names, 32, bytes);
    bytes = saturating_mul_add(size.dependencies, 256, bytes);
    return saturating_mul_add(1, bytes, std::uint64_t{1} << 14);
}

chase_size chase_size_of(const workspace& ws, std::uint64_t changed_cells) {
    chase_size size;
    size.rows = ws.schema_list.size();
    size.cols = ws.attribute_table.size();
    for (const schema& sc : ws.schema_list) size.schema_cells += sc.columns.size();
    size.changed_cells = changed_cells;
    size.dependencies = ws.dependency_list.size();
    for (const dependency& d : ws.dependency_list)
        size.dependency_names += d.lhs.size() + d.rhs.size();
    return size;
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
        run_chase(ws, plan, limits, &s);
        // Only rows with a cell in a changed column changed there.
        for (std::int32_t c = 0; c < t->cols; ++c) {
            if (!s.changed[static_cast<std::size_t>(c)]) continue;
            const column_cells& col = column(s, c);
            for_each_cell(col, [&](std::int32_t r) { cell_at(*t, r, c) = value_of(col, r); });
        }
        counted = s.stats;
    }
    if (stats != nullptr) *stats = counted;
}

void chase_tableau(const workspace& ws, tableau* t) {
    chase_tableau_with(ws, t, default_chase_limits(static_cast<std::uint64_t>(t->rows)), nullptr);
}

std::int32_t chased_distinguished_row(const workspace& ws, const chase_limits& limits,
                                      chase_stats* stats, std::uint64_t* changed_cells) {
    assert(!holds_dependency_kind(ws, dependency_kind::multivalued));
    const std::int32_t rows = static_cast<std::int32_t>(ws.schema_list.size());
    const std::int32_t cols = static_cast<std::int32_t>(ws.attribute_table.size());
    chase_run s;
    if (changed_cells != nullptr) *changed_cells = 0;
    if (rows < 2) {  // no two rows can agree: the tableau stays as it starts
        if (stats != nullptr) *stats = chase_stats{};
        return first_distinguished_row(ws, s);
    }
    const chase_plan plan = make_chase_plan(ws, rows, cols, limits.order);
    run_chase(ws, plan, limits, &s);
    if (stats != nullptr) *stats = s.stats;
    if (changed_cells != nullptr) *changed_cells = changed_cells_of(ws, s);
    return first_distinguished_row(ws, s);
}

chase_verdict lossless_verdict(const workspace& ws, std::uint64_t max_rows) {
    if (!holds_dependency_kind(ws, dependency_kind::multivalued))
        return chased_distinguished_row(ws, default_chase_limits(ws.schema_list.size()), nullptr) >=
                       0
                   ? chase_verdict::lossless
                   : chase_verdict::lossy;
    tableau t;
    make_initial_tableau(ws, &t);
    const multivalued_end end = chase_multivalued(ws, &t, max_rows, true);
    if (end == multivalued_end::too_many_rows) return chase_verdict::too_many_rows;
    return distinguished_row(t) >= 0 ? chase_verdict::lossless : chase_verdict::lossy;
}

bool is_lossless(const workspace& ws) {
    const chase_verdict verdict = lossless_verdict(ws, std::numeric_limits<std::uint64_t>::max());
    if (verdict == chase_verdict::too_many_rows) throw std::bad_alloc();
    return verdict == chase_verdict::lossless;
}
