// The sweep: a left side applied to every row that can agree with another on
// it. It finds every pair of rows that agrees on the left side now, makes
// them equal on its targets, and (with several columns) builds the left
// side's table afresh. It reads the grouped rows of its column with fewest
// of them, since only those can agree with another row: never a row still
// alone there, which no merge has touched since the start.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chase/run.h"

namespace {

// Calls visit(r) for every row of the listed column c that is not alone in
// its class. While those are few, a class at a time, dropping the heads
// that no longer head a class from the column's list; past a quarter of
// the rows, in row order, as the columns are laid out (a sparse column's
// rows with a cell, in its table's order), finding them by the links of the
// class lists at a cost of at most four links per row visited. The visits
// must not merge.
template <typename Visit>
void for_grouped_rows(chase_run* s, std::int32_t c, Visit visit) {
    const column_cells& col = column(*s, c);
    if (4 * static_cast<std::int64_t>(s->grouped[static_cast<std::size_t>(c)]) >= s->rows) {
        if (col.dense) {
            for (std::int32_t r = 0; r < s->rows; ++r)
                if (col.next[r] != r) visit(r);
        } else {
            for_each_cell(col, [&](std::int32_t r) {
                if (next_of(col, r) != r) visit(r);
            });
        }
        return;
    }
    std::vector<std::int32_t>& heads = s->grouped_heads[static_cast<std::size_t>(c)];
    std::size_t kept = 0;
    for (const std::int32_t head : heads) {
        if (!heads_group(*s, c, head)) continue;
        heads[kept++] = head;
        std::int32_t r = head;
        do {
            visit(r);
            r = next_of(col, r);
        } while (r != head);
    }
    heads.resize(kept);
}

// Finds the pairs of rows that agree on the left side of several columns,
// into s->pairs, entering one row per tuple in *tb (built afresh; within the
// budget when budgeted) but the tuple of -1s, whose first row is noted in
// the left side's state instead when budgeted. Returns false, the pairs incomplete, when the
// budget leaves no room.
bool find_keyed_pairs(chase_run* s, std::int32_t side, key_table* tb, bool budgeted) {
    side_state& g = side_at(s, side);
    const int_range cols = s->plan->columns_of(side);
    // Read the rows of the column with fewest grouped rows.
    std::int32_t from = cols[0];
    for (std::int32_t c : cols)
        if (s->grouped[static_cast<std::size_t>(c)] < s->grouped[static_cast<std::size_t>(from)])
            from = c;
    clear_table(tb);
    g.all_distinguished = -1;
    // Rows holding -1 throughout the left side, the most common tuple once
    // the chase is well on, need no lookup after the first: their cells are
    // read here straight from the columns.
    s->side_cells.clear();
    for (std::int32_t c : cols) s->side_cells.push_back(&column(*s, c));
    s->target_cells.clear();
    bool targets_listed = true;  // else equal cells prove nothing
    for (std::int32_t c : s->plan->targets_of(side)) {
        targets_listed = targets_listed && is_listed(*s, c);
        s->target_cells.push_back(&column(*s, c));
    }
    const auto minus = [&](std::int32_t r) {
        for (const column_cells* cells : s->side_cells)
            if (value_of(*cells, r) != distinguished_symbol) return false;
        return true;
    };
    const auto differ = [&](std::int32_t a, std::int32_t b) {
        if (!targets_listed) return true;
        for (const column_cells* cells : s->target_cells)
            if (value_of(*cells, a) != value_of(*cells, b)) return true;
        return false;
    };
    std::int32_t all_distinguished = -1;  // the first row of the tuple of -1s
    bool no_room = false;
    for_grouped_rows(s, from, [&](std::int32_t r) {
        if (no_room) return;
        std::int32_t same = -1;
        if (minus(r)) {
            if (all_distinguished < 0) {
                all_distinguished = r;
                return;
            }
            same = all_distinguished;
        } else {
            if (!keyable(*s, cols, r)) return;
            same = key_row(s, cols, tb, budgeted, tuple_hash(*s, cols, r, -1, 0), r);
            if (same == key_no_room) {
                no_room = true;
                return;
            }
        }
        if (same >= 0 && differ(r, same)) s->pairs.push_back(row_pair{r, same});
    });
    if (no_room) return false;
    if (budgeted) g.all_distinguished = all_distinguished;
    return true;
}

}  // namespace

// Applies a left side to every row that can agree with another on it: finds
// every pair of rows that agrees on it now and makes them equal on its
// targets, and (with several columns) builds its table afresh. A left side
// whose table does not fit loses it and is swept with the scratch table.
void sweep(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    const bool first = !is_swept(g.phase);
    g.phase = is_regrouped(g.phase) ? side_phase::regrouped : side_phase::kept_up;
    g.work = 0;
    drop_pending(s, side);
    if (g.live == 0) return;
    const std::int32_t rows = s->rows;
    const int_range cols = s->plan->columns_of(side);
    s->pairs.clear();
    if (cols.size() == 0) {
        for (std::int32_t r = 1; r < rows; ++r) s->pairs.push_back(row_pair{r, 0});
    } else if (cols.size() == 1 && !is_listed(*s, cols[0])) {
        // Halving paths changes no row's cell into one it did not have.
        column_cells* col = column(s, cols[0]);
        if (col->dense) {
            for (std::int32_t r = 0; r < rows; ++r)
                if (!is_root(col->value[r], r))
                    s->pairs.push_back(row_pair{r, find_in_forest(col, r)});
        } else {
            for_each_cell(*col, [&](std::int32_t r) {
                if (!is_root(value_of(*col, r), r))
                    s->pairs.push_back(row_pair{r, find_in_forest(col, r)});
            });
        }
    } else if (cols.size() == 1) {
        const std::int32_t x = cols[0];
        const column_cells& col = column(*s, x);
        for_grouped_rows(s, x, [&](std::int32_t r) {
            const std::int32_t head = head_of(*s, x, value_of(col, r));
            if (head != r) s->pairs.push_back(row_pair{r, head});
        });
    } else {
        if (g.phase == side_phase::kept_up &&
            !find_keyed_pairs(s, side, &s->tables[static_cast<std::size_t>(g.table)], true)) {
            lose_table(s, side);
            g.phase = side_phase::regrouped;
            s->pairs.clear();
        }
        if (g.phase == side_phase::regrouped) {
            [[maybe_unused]] const bool found = find_keyed_pairs(s, side, &s->scratch_table, false);
            assert(found);
        }
    }
    ++s->stats.sweeps;
    if (!first) ++s->stats.sweeps_again;
    add_reader(s, side);  // only clean left sides are listed: it was not
    assert(side_phase_holds(*s, side));
    make_equations(s, side, s->pairs);
}
