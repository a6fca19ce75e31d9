// The key tables of the left sides of several columns: how such a left side
// keeps up once swept. Its table maps the tuple of class identifiers of a
// row to one row with that tuple (its representative). A row is keyed only
// when each of its classes in the left side holds another row. When a class
// is relabelled, each of its rows that represented its tuple is keyed again
// under its new tuple, and equated with the row already there, if any; the
// other rows of the old tuple were equated with their representative and
// follow it. The tuple of -1s in every column, the most common one once the
// chase is well on, is not entered: -1 is never relabelled, so the left side
// notes the first row of it until the table is built afresh. Neither a lookup nor a sweep makes an
// equation between rows already in one class on every target.
//
// The tables of all left sides together take at most a budget of bytes,
// which grows with the cells the run holds; a left side whose table would not
// fit loses it for the rest of the run, as does one swept by bits or one
// whose columns many other left sides read.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "chase/run.h"

namespace {

// Makes room for one more entry in *tb, doubling it when it would be more
// than half full. When budgeted, the left sides' tables together stay within
// the limit; returns false, changing nothing, when they would not.
bool make_room(chase_run* s, key_table* tb, bool budgeted) {
    const std::size_t size = tb->slots.size();
    if ((tb->used + 1) * 2 <= size) return true;
    const std::size_t grown = size == 0 ? 16 : size * 2;
    const std::uint64_t added = (grown - size) * sizeof(std::uint64_t);
    if (budgeted) {
        const std::uint64_t cells = s->schema_cells + s->grouped_total;
        if (s->table_bytes + added > s->limits.table_bytes + s->limits.table_bytes_per_cell * cells)
            return false;
        s->table_bytes += added;
    }
    std::vector<std::uint64_t> old(grown, 0);
    old.swap(tb->slots);
    tb->used = 0;
    for (std::uint64_t slot : old)
        if (slot != 0) place(tb, slot);
    return true;
}

}  // namespace

// The row of tb whose current tuple equals row r's (of hash h), or -1.
std::int32_t find_same(const chase_run& s, int_range cols, const key_table& tb, std::uint32_t h,
                       std::int32_t r) {
    if (tb.slots.empty()) return -1;
    const std::size_t mask = tb.slots.size() - 1;
    for (std::size_t k = h & mask; tb.slots[k] != 0; k = (k + 1) & mask) {
        const std::uint64_t slot = tb.slots[k];
        if (slot_hash(slot) == h && same_tuple(s, cols, slot_row(slot), r)) return slot_row(slot);
    }
    return -1;
}

// Looks row r (tuple hash h) up in *tb: returns the row already there with
// the same tuple, or enters r and returns key_entered, or key_no_room when
// the budget leaves no room for it.
std::int32_t key_row(chase_run* s, int_range cols, key_table* tb, bool budgeted, std::uint32_t h,
                     std::int32_t r) {
    const std::int32_t same = find_same(*s, cols, *tb, h, r);
    if (same >= 0) return same;
    if (!make_room(s, tb, budgeted)) return key_no_room;
    place(tb, slot_of(h, r));
    return key_entered;
}

// Keys row r, whose classes in the left side all hold other rows and which is
// not in the table, in the table of the left side; queues the equation with
// the row already there, if any, unless the two rows are one class on every
// target already. A row holding -1 in every column of the left side is not
// entered: it is equated with the row the left side notes for that tuple, or
// noted itself when there is none.
void key_and_queue(chase_run* s, std::int32_t side, std::int32_t r) {
    side_state& g = side_at(s, side);
    const int_range cols = s->plan->columns_of(side);
    std::int32_t same = -1;
    if (distinguished_in_all(*s, cols, r)) {
        if (g.all_distinguished < 0) {
            g.all_distinguished = r;
            return;
        }
        same = g.all_distinguished;
    } else {
        key_table* tb = &s->tables[static_cast<std::size_t>(g.table)];
        same = key_row(s, cols, tb, true, tuple_hash(*s, cols, r, -1, 0), r);
        if (same == key_no_room) {
            regroup_from_now_on(s, side);
            return;
        }
    }
    if (same >= 0 && !same_on_targets(*s, side, r, same)) push_equation(s, side, r, same);
}

// Row r has moved in column x (in the left side) from class old_id, which
// held other rows when was_grouped, to another class that holds other rows.
void rekey(chase_run* s, std::int32_t side, std::int32_t x, std::int32_t old_id, bool was_grouped,
           std::int32_t r) {
    const int_range cols = s->plan->columns_of(side);
    for (std::int32_t c : cols)
        if (c != x && alone(*s, c, r)) return;  // still agrees with no row
    ++s->stats.rekeys;
    key_table* tb = &s->tables[static_cast<std::size_t>(side_at(s, side).table)];
    if (was_grouped && !erase_row(tb, tuple_hash(*s, cols, r, x, old_id), r))
        return;  // not its tuple's representative: it follows the one that is
    key_and_queue(s, side, r);
}

// Takes the table away from a left side that does not fit in the budget,
// for the rest of the run; its entries become the scratch table's when
// to_scratch.
void lose_table(chase_run* s, std::int32_t side, bool to_scratch) {
    side_state& g = side_at(s, side);
    key_table& tb = s->tables[static_cast<std::size_t>(g.table)];
    s->table_bytes -= table_bytes_of(tb);
    if (to_scratch) s->scratch_table = std::move(tb);
    tb = key_table{};
    g.all_distinguished = -1;
    ++s->stats.regrouped;
}
