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
// Columns. A listed column (one that a left side of several columns reads)
// holds in each cell its row's class identifier: -1 for the class of the
// rows that held -1 (which keeps it), else the number of one of the class's
// rows, its head; the rows of a class are linked in a circular list. Merging
// two classes relabels the smaller (found by walking both lists in step
// until one ends) and splices the lists; a class joining the -1 class is
// always the one relabelled, which a row undergoes at most once per column.
// So a row is relabelled O(log rows) times per column. A listed column also
// counts the rows not alone in their class (grouped), and lists them while
// they are at most a quarter of the rows; a sweep reads the rows of its
// left side's column with fewest grouped rows, since only those can agree
// with another row. Any other column is a forest: a union-find in its own
// cells, rooted at each class's smallest row (the root holds -1 for a class
// with a row that held -1).
//
// How each left side keeps up once swept, that is, ensures that every two
// rows agreeing on it are equal on its targets or have an equation pending:
//   - one left-side column x: its groups are x's classes. When two classes
//     of x merge, one row of each is equated.
//   - several columns: a hash table maps the tuple of class identifiers of
//     a row to one row with that tuple (its representative). A row is keyed
//     only when each of its classes in the left side holds another row.
//     When a class is relabelled, each of its rows that represented its
//     tuple is keyed again under its new tuple, and equated with the row
//     already there, if any; the other rows of the old tuple were equated
//     with their representative and follow it. The tuple of -1s in every
//     column, the most common one once the chase is well on, is looked up
//     once: -1 is never relabelled, so the row entered under it stays there
//     until the table is built afresh, and the left side notes it. Neither
//     a lookup nor a sweep makes an equation between rows already in one
//     class on every target (listed targets whose cells are equal).
//   - no column: every row agrees with every other, once and for all.
// Or it is marked dirty, and is swept again (applied to every row that can
// agree with another) before the run ends.
//
// Scheduling. Equations found while merging are kept per left side and made
// later, so no merge runs inside another. The left sides with work (pending
// equations, or a sweep due) are taken in rounds: within a round by their
// position in the plan's order, and a left side given work by one at or after
// its own position waits for the next round. The order follows the components
// of the graph of left sides and columns; inside a component it puts left
// sides of fewer columns first (they group more rows) and otherwise follows
// the direction its equations travel. So an acyclic input is finished in one
// round, a cycle in a few, and the equations of one left side are made
// together, one target column at a time, instead of one equation at a time
// across the whole tableau.
//
// Limits, which cost time, never exactness:
//   - the tables of all left sides together take at most a budget of bytes.
//     A left side whose table would not fit loses it (it is regrouped) and
//     from then on only counts the rows relabelled in its columns. It is
//     swept again, with a scratch table, once that count reaches what its
//     sweep costs, or when nothing else is left to do.
//   - the pending equations of all left sides are at most a number. An
//     equation that finds them at that cap marks its left side dirty
//     instead, which drops its pending equations; its sweep finds them anew.
//   - a left side that has queued equations and looked rows up again as many
//     times as its sweep costs (since its last sweep) is marked dirty the
//     same way: when whole columns change at once, a sweep, which reads its
//     columns in order, costs less than that many lookups at scattered rows.
//
// Cost. Reading the workspace, building the tableau, the lists and the plan:
// in proportion to the cells and the input. Each merge costs the rows it
// relabels (a listed column) or a near-constant union (a forest), and for
// each left side reading the column, one equation (one left-side column) or
// one table lookup per relabelled row (several). Each equation costs one
// check per target block. The first sweeps look, per left side, at the rows
// that can agree on it. A later sweep comes only after work that it replaces:
// as many equations and lookups as it costs (the third limit), as many
// relabelled rows as a table would have looked up (the first), or an equation
// that found the cap full (the second); the cap holds two equations per row,
// so it is full only after that much work was queued, and it costs each left
// side at most one sweep per round. The sweeps that follow no such work are
// those of regrouped left sides when nothing else is left: at most one per
// left side each time the run would otherwise end, each after a change in its
// columns. Rounds add no sweep of their own: a left side waits in a round
// only with work given to it. At the end each changed column is rewritten
// once into symbols. What stays is the merges' own cost: a relabelled row is
// looked up once per left side of several columns reading its column, so many
// left sides over few columns cost that many lookups per changed cell, and
// the sweeps that replace those lookups (when a left side's lookups reach its
// sweep's cost, or the queue is full) read every row per left side. With K
// columns read pairwise by K^2/2 left sides that is K^2 work per row where K
// cells change: a row holding -1 throughout a left side costs a few cell
// reads and no lookup, which makes that work cheaper, not smaller.
//
// Memory (chase_memory_bytes): the tableau, the lists (one int per cell of a
// listed column), the grouped rows (at most a quarter int per cell of a
// listed column), one union-find of one int per row per block of several
// columns (at most half a tableau), the tables within their budget (half a
// tableau), the pending equations within their cap (two per row and a few
// thousand, twice over for half-empty lists), and arrays of one entry per
// row, per column and per dependency.
#include "chase/chase.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <utility>
#include <vector>

#include "chase/chase_internal.h"
#include "chase/multivalued.h"
#include "chase/plan.h"
#include "workspace/workspace.h"

namespace {

// A hash table from tuples of class identifiers to rows, by linear probing.
// A slot holds (hash << 32) | (row + 1); 0 is an empty slot. The tuple is not
// stored: it is read from the row's current cells.
struct key_table {
    std::vector<std::uint64_t> slots;  // size 0 or a power of two
    std::size_t used = 0;
};

struct row_pair {
    std::int32_t a;
    std::int32_t b;
};

// What the run knows of one left side.
struct side_state {
    std::int32_t table = -1;  // its table, with two or more columns, unless regrouped
    std::int32_t live = 0;    // targets still holding more than one class
    std::int64_t work = 0;    // equations queued and rows looked up again since its
                              // last sweep; rows relabelled in its columns when regrouped
    // The row its table holds for the tuple of -1s, or -1.
    std::int32_t all_distinguished = -1;
    // Its pending equations: each pair of rows agrees on the left side and
    // is to be equal on its targets. Released whenever emptied.
    std::vector<row_pair> pending;
    bool swept = false;      // swept once: merges in its columns concern it from now on
    bool regrouped = false;  // lost its table
    bool dirty = false;      // to be swept again; its table is not kept up until then
    bool scheduled = false;  // waiting in the scheduler's heap
    bool deferred = false;   // regrouped and dirty, its sweep put off until the run would end
    bool due = false;        // to be swept at its turn, whatever its work
};

struct chase_run {
    const chase_plan* plan = nullptr;
    tableau* t = nullptr;
    std::int32_t rows = 0;
    chase_limits limits;
    chase_stats stats;

    std::vector<side_state> sides;
    std::vector<key_table> tables;
    std::vector<std::vector<std::int32_t>> joined;  // per block of several columns
    std::uint64_t table_bytes = 0;                  // held by the left sides' tables now
    key_table scratch_table;                        // for regrouped left sides

    // Per column.
    std::vector<std::vector<std::int32_t>> readers;       // swept and not finished, mostly
    std::unique_ptr<std::int32_t[]> next_cells;           // the class lists of the listed columns
    std::vector<std::int64_t> next_offset;                // start of a column's list, or -1
    std::vector<std::int32_t> distinguished_head;         // first row holding -1, or -1
    std::vector<std::int32_t> classes;                    // classes the column holds
    std::vector<std::int32_t> grouped;                    // rows not alone (listed columns)
    std::vector<std::vector<std::int32_t>> grouped_rows;  // those rows, while few
    std::vector<char> grouped_listed;                     // grouped_rows is kept
    std::vector<char> changed;

    // Pending work.
    std::uint64_t pending_total = 0;  // equations pending, over all left sides
    std::vector<std::uint64_t> heap;  // (round << 32) | position, least first
    std::uint32_t round = 0;          // of the left side being worked on
    std::int32_t at = -1;             // its position
    std::vector<std::int32_t> deferred;

    // Scratch, reused.
    std::vector<std::int32_t> moved;                // rows relabelled by the last merge
    std::vector<row_pair> pairs;                    // equations found by a sweep
    std::vector<row_pair> kept;                     // those not yet made on a block
    std::vector<const std::int32_t*> side_cells;    // a swept left side's columns
    std::vector<const std::int32_t*> target_cells;  // and its targets'
};

side_state& side_at(chase_run* s, std::int32_t side) {
    return s->sides[static_cast<std::size_t>(side)];
}

// Asks the system to back the whole 2 MiB pages inside the bytes at p with
// huge pages, before they are first touched: a tableau of many MiB then
// costs a page fault per 2 MiB instead of one per 4 KiB. Only advice: where
// the system does not follow it, nothing changes.
void advise_huge_pages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::size_t huge = std::size_t{1} << 21;
    const std::size_t misalign = reinterpret_cast<std::uintptr_t>(p) % huge;
    const std::size_t skip = misalign == 0 ? 0 : huge - misalign;
    if (bytes < skip + huge) return;
    madvise(static_cast<char*>(p) + skip, (bytes - skip) / huge * huge, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

std::int32_t* cell_column(const chase_run& s, std::int32_t c) { return column_at(*s.t, c); }

std::int32_t* next_column(const chase_run& s, std::int32_t c) {
    const std::int64_t offset = s.next_offset[static_cast<std::size_t>(c)];
    assert(offset >= 0);
    return s.next_cells.get() + offset;
}

bool is_listed(const chase_run& s, std::int32_t c) {
    return s.plan->listed[static_cast<std::size_t>(c)] != 0;
}

// True when row r is alone in its class of the listed column c.
bool alone(const chase_run& s, std::int32_t c, std::int32_t r) { return next_column(s, c)[r] == r; }

// The row at the head of class id's list in the listed column c.
std::int32_t head_of(const chase_run& s, std::int32_t c, std::int32_t id) {
    return id >= 0 ? id : s.distinguished_head[static_cast<std::size_t>(c)];
}

// True when every class of row r in the columns of cols holds another row.
bool keyable(const chase_run& s, int_range cols, std::int32_t r) {
    for (std::int32_t c : cols)
        if (alone(s, c, r)) return false;
    return true;
}

// True when row r holds -1 in every column of cols (listed columns all).
bool distinguished_in_all(const chase_run& s, int_range cols, std::int32_t r) {
    for (std::int32_t c : cols)
        if (cell_column(s, c)[r] != distinguished_symbol) return false;
    return true;
}

// True when rows a and b are known to be in one class on every target of the
// left side: an equation between them would change nothing. A forest target
// is not looked into (that would shorten its paths): it counts as differing.
bool same_on_targets(const chase_run& s, std::int32_t side, std::int32_t a, std::int32_t b) {
    for (std::int32_t c : s.plan->targets_of(side)) {
        if (!is_listed(s, c)) return false;
        const std::int32_t* col = cell_column(s, c);
        if (col[a] != col[b]) return false;
    }
    return true;
}

// Hash of row r's tuple of class identifiers in the columns of cols; when x
// is one of them, x_id stands for the row's identifier in x.
std::uint32_t tuple_hash(const chase_run& s, int_range cols, std::int32_t r, std::int32_t x,
                         std::int32_t x_id) {
    std::uint64_t h = 0x243F6A8885A308D3ULL;
    for (std::int32_t c : cols) {
        const std::int32_t id = c == x ? x_id : cell_column(s, c)[r];
        h = (h ^ static_cast<std::uint32_t>(id)) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
    }
    return static_cast<std::uint32_t>(h >> 32);
}

bool same_tuple(const chase_run& s, int_range cols, std::int32_t a, std::int32_t b) {
    for (std::int32_t c : cols) {
        const std::int32_t* col = cell_column(s, c);
        if (col[a] != col[b]) return false;
    }
    return true;
}

std::uint64_t slot_of(std::uint32_t h, std::int32_t r) {
    return (static_cast<std::uint64_t>(h) << 32) | (static_cast<std::uint64_t>(r) + 1);
}
std::int32_t slot_row(std::uint64_t slot) {
    return static_cast<std::int32_t>((slot & 0xFFFFFFFFULL) - 1);
}
std::uint32_t slot_hash(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }

std::uint64_t table_bytes_of(const key_table& tb) {
    return tb.slots.size() * sizeof(std::uint64_t);
}

void place(key_table* tb, std::uint64_t slot) {
    const std::size_t mask = tb->slots.size() - 1;
    std::size_t k = slot_hash(slot) & mask;
    while (tb->slots[k] != 0) k = (k + 1) & mask;
    tb->slots[k] = slot;
    ++tb->used;
}

void clear_table(key_table* tb) {
    std::fill(tb->slots.begin(), tb->slots.end(), 0);
    tb->used = 0;
}

// Makes room for one more entry in *tb, doubling it when it would be more
// than half full. When budgeted, the left sides' tables together stay within
// the limit; returns false, changing nothing, when they would not.
bool make_room(chase_run* s, key_table* tb, bool budgeted) {
    const std::size_t size = tb->slots.size();
    if ((tb->used + 1) * 2 <= size) return true;
    const std::size_t grown = size == 0 ? 16 : size * 2;
    const std::uint64_t added = (grown - size) * sizeof(std::uint64_t);
    if (budgeted) {
        if (s->table_bytes + added > s->limits.table_bytes) return false;
        s->table_bytes += added;
    }
    std::vector<std::uint64_t> old(grown, 0);
    old.swap(tb->slots);
    tb->used = 0;
    for (std::uint64_t slot : old)
        if (slot != 0) place(tb, slot);
    return true;
}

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

// Removes row r, entered under hash h, from *tb. Returns false when it is not
// there.
bool erase_row(key_table* tb, std::uint32_t h, std::int32_t r) {
    if (tb->slots.empty()) return false;
    const std::size_t mask = tb->slots.size() - 1;
    std::size_t hole = h & mask;
    while (tb->slots[hole] != 0 && slot_row(tb->slots[hole]) != r) hole = (hole + 1) & mask;
    if (tb->slots[hole] == 0) return false;
    // Backward shift: move up every later entry of the run that may sit in
    // the hole, that is whose home slot is not between the hole and itself.
    for (std::size_t k = (hole + 1) & mask; tb->slots[k] != 0; k = (k + 1) & mask) {
        const std::size_t home = slot_hash(tb->slots[k]) & mask;
        if (((k - home) & mask) >= ((k - hole) & mask)) {
            tb->slots[hole] = tb->slots[k];
            hole = k;
        }
    }
    tb->slots[hole] = 0;
    --tb->used;
    return true;
}

constexpr std::int32_t key_entered = -1;
constexpr std::int32_t key_no_room = -2;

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

// What a sweep of the left side costs: the rows it reads, those of its
// column with fewest grouped rows when that column lists them, else all.
std::int64_t sweep_cost(const chase_run& s, std::int32_t side) {
    std::int64_t cost = s.rows;
    for (std::int32_t c : s.plan->columns_of(side))
        if (is_listed(s, c) && s.grouped_listed[static_cast<std::size_t>(c)])
            cost = std::min<std::int64_t>(cost, s.grouped[static_cast<std::size_t>(c)]);
    return cost;
}

// The work after which a left side is swept again instead.
std::int64_t work_limit(const chase_run& s, std::int32_t side) {
    return std::min<std::int64_t>(s.limits.sweep_after, sweep_cost(s, side) + 64);
}

// Puts the left side in the scheduler's heap, in this round when its
// position comes after the one being worked on, else in the next.
void schedule(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    if (g.scheduled) return;
    g.scheduled = true;
    const std::int32_t position = s->plan->position[static_cast<std::size_t>(side)];
    const std::uint64_t round = position > s->at ? s->round : s->round + 1;
    s->heap.push_back((round << 32) | static_cast<std::uint32_t>(position));
    std::push_heap(s->heap.begin(), s->heap.end(), std::greater<>());
}

// Drops the left side's pending equations and releases their memory.
void drop_pending(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    s->pending_total -= g.pending.size();
    std::vector<row_pair>().swap(g.pending);
}

// Marks the left side to be swept again at its turn; its pending equations
// are dropped, as the sweep finds them anew.
void mark_dirty(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    if (!g.dirty) {
        g.dirty = true;
        drop_pending(s, side);
    }
    if (!g.deferred) schedule(s, side);
}

// Takes the table away from a left side that does not fit in the budget.
void regroup_from_now_on(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    key_table& tb = s->tables[static_cast<std::size_t>(g.table)];
    s->table_bytes -= table_bytes_of(tb);
    tb = key_table{};
    g.all_distinguished = -1;
    g.regrouped = true;
    ++s->stats.regrouped;
    mark_dirty(s, side);
}

// Queues an equation. When the pending ones are at their cap, or the left side has done as
// much work since its last sweep as a sweep costs, marks the left side to be
// swept again instead, which finds the equation anew.
void push_equation(chase_run* s, std::int32_t side, std::int32_t a, std::int32_t b) {
    side_state& g = side_at(s, side);
    const bool full = s->pending_total >= s->limits.queue_entries;
    if (full) ++s->stats.overflows;
    if (full || ++g.work > work_limit(*s, side)) {
        mark_dirty(s, side);
        return;
    }
    if (g.pending.size() == g.pending.capacity())
        g.pending.reserve(std::max<std::size_t>(8, 2 * g.pending.size()));
    g.pending.push_back(row_pair{a, b});
    ++s->pending_total;
    schedule(s, side);
}

// Keys row r, whose classes in the left side all hold other rows and which is
// not in the table, in the table of the left side; queues the equation with
// the row already there, if any, unless the two rows are one class on every
// target already. A row holding -1 in every column of the left side finds the
// row kept for that tuple without a lookup: -1 is never relabelled, so that
// row stays in the table under it until the table is built afresh.
void key_and_queue(chase_run* s, std::int32_t side, std::int32_t r) {
    side_state& g = side_at(s, side);
    const int_range cols = s->plan->columns_of(side);
    const bool all_distinguished = distinguished_in_all(*s, cols, r);
    std::int32_t same = all_distinguished ? g.all_distinguished : -1;
    if (same < 0) {
        key_table* tb = &s->tables[static_cast<std::size_t>(g.table)];
        same = key_row(s, cols, tb, true, tuple_hash(*s, cols, r, -1, 0), r);
        if (same == key_no_room) {
            regroup_from_now_on(s, side);
            return;
        }
        if (all_distinguished) g.all_distinguished = same >= 0 ? same : r;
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

// Counts a merge in column c, which gave moved cells another class.
void count_merge(chase_run* s, std::int32_t c, std::size_t moved) {
    ++s->stats.merges;
    s->stats.moved_cells += moved;
    s->changed[static_cast<std::size_t>(c)] = 1;
    if (--s->classes[static_cast<std::size_t>(c)] == 1)
        for (std::int32_t side : s->plan->written_by[static_cast<std::size_t>(c)])
            --side_at(s, side).live;
}

// Row r of the listed column c is no longer alone in its class.
void add_grouped(chase_run* s, std::int32_t c, std::int32_t r) {
    const std::size_t k = static_cast<std::size_t>(c);
    ++s->grouped[k];
    if (!s->grouped_listed[k]) return;
    std::vector<std::int32_t>& list = s->grouped_rows[k];
    const std::size_t most = static_cast<std::size_t>(s->rows) / 4;
    if (list.size() >= most) {  // too many to be worth listing: sweeps read every row
        std::vector<std::int32_t>().swap(list);
        s->grouped_listed[k] = 0;
        return;
    }
    if (list.size() == list.capacity()) list.reserve(std::min(most, 2 * list.size() + 16));
    list.push_back(r);
}

// Tells the left sides reading the listed column c that the class old_id,
// whose rows are s->moved, has joined the class with head row stay_head
// (alone before when stay_was_alone).
void tell_readers(chase_run* s, std::int32_t c, std::int32_t old_id, std::int32_t stay_head,
                  bool stay_was_alone) {
    const bool was_grouped = s->moved.size() >= 2;
    std::vector<std::int32_t>& readers = s->readers[static_cast<std::size_t>(c)];
    for (std::size_t k = 0; k < readers.size(); ++k) {
        const std::int32_t side = readers[k];
        side_state& g = side_at(s, side);
        if (g.live == 0) {  // finished: drop it from the list
            readers[k--] = readers.back();
            readers.pop_back();
            continue;
        }
        if (g.regrouped) {
            // Count what a table would have looked up; sweep once that is as
            // much as a sweep costs.
            g.work += static_cast<std::int64_t>(s->moved.size());
            if (!g.dirty) {
                mark_dirty(s, side);
            } else if (g.deferred && !g.scheduled && g.work >= sweep_cost(*s, side)) {
                schedule(s, side);
            }
            continue;
        }
        if (g.dirty) continue;  // a sweep is due anyway
        if (s->plan->width(side) == 1) {
            push_equation(s, side, stay_head, old_id);
            continue;
        }
        g.work += static_cast<std::int64_t>(s->moved.size());
        if (g.work > work_limit(*s, side)) {
            mark_dirty(s, side);
            continue;
        }
        for (std::size_t j = 0; j < s->moved.size() && !g.dirty; ++j)
            rekey(s, side, c, old_id, was_grouped, s->moved[j]);
        if (stay_was_alone && !g.dirty && keyable(*s, s->plan->columns_of(side), stay_head))
            key_and_queue(s, side, stay_head);
    }
}

// Makes rows a and b one class in the listed column c.
void merge_listed(chase_run* s, std::int32_t c, std::int32_t a, std::int32_t b) {
    std::int32_t* col = cell_column(*s, c);
    std::int32_t* next = next_column(*s, c);
    const std::int32_t ia = col[a];
    const std::int32_t ib = col[b];
    if (ia == ib) return;
    std::int32_t mover;  // the class relabelled; never -1
    std::int32_t stay;
    if (ia == distinguished_symbol || ib == distinguished_symbol) {
        mover = ia == distinguished_symbol ? ib : ia;
        stay = distinguished_symbol;
    } else {
        // Walk both lists in step: the one that ends first is not larger.
        std::int32_t pa = ia;
        std::int32_t pb = ib;
        for (;;) {
            pa = next[pa];
            if (pa == ia) {
                mover = ia;
                stay = ib;
                break;
            }
            pb = next[pb];
            if (pb == ib) {
                mover = ib;
                stay = ia;
                break;
            }
        }
    }
    const std::int32_t stay_head = head_of(*s, c, stay);
    const bool stay_was_alone = next[stay_head] == stay_head;
    s->moved.clear();
    std::int32_t r = mover;
    do {
        col[r] = stay;
        s->moved.push_back(r);
        r = next[r];
    } while (r != mover);
    std::swap(next[mover], next[stay_head]);
    if (s->moved.size() == 1) add_grouped(s, c, mover);
    if (stay_was_alone) add_grouped(s, c, stay_head);
    count_merge(s, c, s->moved.size());
    tell_readers(s, c, mover, stay_head, stay_was_alone);
}

// A forest column: a union-find of the column's classes in its own cells.
// The root of a class is its smallest row; it holds -1 when the class holds a
// row that held -1, else its own number; any other row holds its parent, a
// smaller row. An initial column is a forest of single rows.
bool is_root(std::int32_t cell, std::int32_t r) { return cell < 0 || cell == r; }

// The root of row r's class in the forest col, halving the path.
std::int32_t find_in_forest(std::int32_t* col, std::int32_t r) {
    for (;;) {
        const std::int32_t p = col[r];
        if (is_root(p, r)) return r;
        const std::int32_t q = col[p];
        if (is_root(q, p)) return p;
        col[r] = q;
        r = q;
    }
}

// Makes rows a and b one class in the forest column c. The left sides
// reading c (all of one column) equate the two roots.
void merge_in_forest(chase_run* s, std::int32_t c, std::int32_t a, std::int32_t b) {
    std::int32_t* col = cell_column(*s, c);
    std::int32_t x = find_in_forest(col, a);
    std::int32_t y = find_in_forest(col, b);
    if (x == y) return;
    if (x > y) std::swap(x, y);
    if (col[y] < 0) col[x] = distinguished_symbol;
    col[y] = x;
    count_merge(s, c, 1);
    for (std::int32_t side : s->readers[static_cast<std::size_t>(c)]) {
        const side_state& g = side_at(s, side);
        if (g.live != 0 && !g.dirty) push_equation(s, side, x, y);
    }
}

// Makes rows a and b one class in column c.
void merge(chase_run* s, std::int32_t c, std::int32_t a, std::int32_t b) {
    if (is_listed(*s, c))
        merge_listed(s, c, a, b);
    else
        merge_in_forest(s, c, a, b);
}

// Union-find of a block: the root of row r, halving the path.
std::int32_t find_root(std::vector<std::int32_t>* joined, std::int32_t r) {
    std::int32_t* p = joined->data();
    while (p[r] >= 0) {
        if (p[p[r]] >= 0) p[r] = p[p[r]];
        r = p[r];
    }
    return r;
}

// Joins the sets of rows a and b; false when they were one set already.
bool join_rows(std::vector<std::int32_t>* joined, std::int32_t a, std::int32_t b) {
    std::int32_t x = find_root(joined, a);
    std::int32_t y = find_root(joined, b);
    if (x == y) return false;
    std::int32_t* p = joined->data();
    if (p[x] > p[y]) std::swap(x, y);  // x holds at least as many rows
    p[x] += p[y];
    p[y] = x;
    return true;
}

// Makes the equations of a left side: each pair's rows equal on every target,
// one target column at a time.
void make_equations(chase_run* s, std::int32_t side, const std::vector<row_pair>& pairs) {
    const chase_plan& plan = *s->plan;
    for (std::int32_t b : plan.blocks_of(side)) {
        const plan_block& block = plan.blocks[static_cast<std::size_t>(b)];
        const row_pair* todo = pairs.data();
        std::size_t todo_count = pairs.size();
        if (block.count > 1) {
            std::vector<std::int32_t>* joined = &s->joined[static_cast<std::size_t>(b)];
            s->kept.clear();
            for (const row_pair& p : pairs)
                if (join_rows(joined, p.a, p.b)) s->kept.push_back(p);
            todo = s->kept.data();
            todo_count = s->kept.size();
        }
        for (std::int32_t k = 0; k < block.count; ++k) {
            const std::int32_t c = plan.block_columns[static_cast<std::size_t>(block.first) +
                                                      static_cast<std::size_t>(k)];
            for (std::size_t j = 0; j < todo_count; ++j) {
                if (s->classes[static_cast<std::size_t>(c)] == 1) break;
                merge(s, c, todo[j].a, todo[j].b);
            }
        }
    }
}

// Calls visit(r) for every row of the listed column c that is not alone in
// its class, and maybe for others.
template <typename Visit>
void for_grouped_rows(const chase_run& s, std::int32_t c, Visit visit) {
    const std::size_t k = static_cast<std::size_t>(c);
    if (s.grouped_listed[k]) {
        // The visits may add rows to the list: read its length once.
        const std::vector<std::int32_t>& list = s.grouped_rows[k];
        const std::size_t n = list.size();
        for (std::size_t j = 0; j < n; ++j) visit(list[j]);
    } else {
        for (std::int32_t r = 0; r < s.rows; ++r) visit(r);
    }
}

// Applies a left side to every row that can agree with another on it: finds
// every pair of rows that agrees on it now and makes them equal on its
// targets, and (with several columns) builds its table afresh.
void sweep(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    g.dirty = false;
    g.due = false;
    g.deferred = false;  // an entry left in the list of those put off is skipped
    g.work = 0;
    drop_pending(s, side);
    if (g.live == 0) return;
    const std::int32_t rows = s->rows;
    const int_range cols = s->plan->columns_of(side);
    s->pairs.clear();
    if (cols.size() == 0) {
        for (std::int32_t r = 1; r < rows; ++r) s->pairs.push_back(row_pair{r, 0});
    } else if (cols.size() == 1 && !is_listed(*s, cols[0])) {
        std::int32_t* col = cell_column(*s, cols[0]);
        for (std::int32_t r = 0; r < rows; ++r)
            if (!is_root(col[r], r)) s->pairs.push_back(row_pair{r, find_in_forest(col, r)});
    } else if (cols.size() == 1) {
        const std::int32_t x = cols[0];
        const std::int32_t* col = cell_column(*s, x);
        for_grouped_rows(*s, x, [&](std::int32_t r) {
            const std::int32_t head = head_of(*s, x, col[r]);
            if (head != r) s->pairs.push_back(row_pair{r, head});
        });
    } else {
        // Read the rows of the column with fewest grouped rows.
        std::int32_t from = cols[0];
        for (std::int32_t c : cols)
            if (s->grouped[static_cast<std::size_t>(c)] <
                s->grouped[static_cast<std::size_t>(from)])
                from = c;
        key_table* tb =
            g.regrouped ? &s->scratch_table : &s->tables[static_cast<std::size_t>(g.table)];
        clear_table(tb);
        g.all_distinguished = -1;
        // Rows holding -1 throughout the left side, the most common tuple
        // once the chase is well on, need no lookup after the first: their
        // cells are read here straight from the columns.
        s->side_cells.clear();
        for (std::int32_t c : cols) s->side_cells.push_back(cell_column(*s, c));
        s->target_cells.clear();
        bool targets_listed = true;  // else equal cells prove nothing
        for (std::int32_t c : s->plan->targets_of(side)) {
            targets_listed = targets_listed && is_listed(*s, c);
            s->target_cells.push_back(cell_column(*s, c));
        }
        const auto minus = [&](std::int32_t r) {
            for (const std::int32_t* cells : s->side_cells)
                if (cells[r] != distinguished_symbol) return false;
            return true;
        };
        const auto differ = [&](std::int32_t a, std::int32_t b) {
            if (!targets_listed) return true;
            for (const std::int32_t* cells : s->target_cells)
                if (cells[a] != cells[b]) return true;
            return false;
        };
        std::int32_t all_distinguished = -1;  // the row keyed for the tuple of -1s
        bool no_room = false;
        for_grouped_rows(*s, from, [&](std::int32_t r) {
            if (no_room) return;
            const bool is_minus = minus(r);
            std::int32_t same = is_minus ? all_distinguished : -1;
            if (same < 0) {
                if (!keyable(*s, cols, r)) return;
                same = key_row(s, cols, tb, !g.regrouped, tuple_hash(*s, cols, r, -1, 0), r);
                if (same == key_no_room) {
                    no_room = true;
                    return;
                }
                if (is_minus) all_distinguished = same >= 0 ? same : r;
            }
            if (same >= 0 && differ(r, same)) s->pairs.push_back(row_pair{r, same});
        });
        if (no_room) {
            regroup_from_now_on(s, side);
            sweep(s, side);  // again, with the scratch table
            return;
        }
        if (!g.regrouped) g.all_distinguished = all_distinguished;
    }
    ++s->stats.sweeps;
    if (g.swept) ++s->stats.sweeps_again;
    if (!g.swept) {
        g.swept = true;
        for (std::int32_t c : cols) s->readers[static_cast<std::size_t>(c)].push_back(side);
    }
    make_equations(s, side, s->pairs);
}

// Makes the left side's pending equations.
void make_pending(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    // Making them gives no left side work of its own: its columns do not
    // change, so the list stays as it is until dropped.
    s->stats.equations += g.pending.size();
    make_equations(s, side, g.pending);
    drop_pending(s, side);
}

bool chase_state_holds(const chase_run& s, bool drained);

// Works the left sides with work, round after round, until none has any.
void run_to_end(chase_run* s) {
    for (std::int32_t side : s->plan->order) {
        side_at(s, side).dirty = true;
        schedule(s, side);
    }
    for (;;) {
        while (!s->heap.empty()) {
            std::pop_heap(s->heap.begin(), s->heap.end(), std::greater<>());
            const std::uint64_t key = s->heap.back();
            s->heap.pop_back();
            s->round = static_cast<std::uint32_t>(key >> 32);
            s->at = static_cast<std::int32_t>(key & 0xFFFFFFFFULL);
            const std::int32_t side = s->plan->order[static_cast<std::size_t>(s->at)];
            side_state& g = side_at(s, side);
            g.scheduled = false;
            if (g.live == 0) {
                drop_pending(s, side);
                continue;
            }
            if (!g.dirty) {
                make_pending(s, side);
                continue;
            }
            if (g.regrouped && g.swept && !g.due && g.work < sweep_cost(*s, side)) {
                if (!g.deferred) {
                    g.deferred = true;
                    s->deferred.push_back(side);
                }
                ++s->stats.deferred;
                continue;
            }
            sweep(s, side);
            assert(chase_state_holds(*s, false));
        }
        assert(chase_state_holds(*s, false));
        if (s->deferred.empty()) break;
        // Nothing else is left: sweep the left sides put off, in a new round.
        ++s->round;
        s->at = -1;
        std::vector<std::int32_t> put_off;
        put_off.swap(s->deferred);
        for (std::int32_t side : put_off) {
            side_state& g = side_at(s, side);
            g.deferred = false;
            if (!g.dirty) continue;
            g.due = true;
            schedule(s, side);
        }
    }
    assert(chase_state_holds(*s, true));
}

// Invariant checks, under assertions only. They read everything, so they
// run only on tableaux of up to 2^16 cells, which is every input of the
// tests and of the fuzz target; larger ones are left to those.
constexpr std::uint64_t checked_cells = std::uint64_t{1} << 16;

// Class lists circular, each member labelled by its class, the -1 class led
// by its head, the counts of classes and grouped rows right, the grouped
// list holding every grouped row.
bool listed_column_holds(const chase_run& s, std::int32_t c) {
    const std::int32_t* col = cell_column(s, c);
    const std::int32_t* next = next_column(s, c);
    const std::size_t k = static_cast<std::size_t>(c);
    std::vector<char> seen(static_cast<std::size_t>(s.rows), 0);
    std::int32_t classes = 0;
    std::int32_t grouped = 0;
    for (std::int32_t r = 0; r < s.rows; ++r) {
        if (seen[static_cast<std::size_t>(r)]) continue;
        ++classes;
        const std::int32_t id = col[r];
        if (head_of(s, c, id) < 0 || col[head_of(s, c, id)] != id) return false;
        std::int32_t members = 0;
        std::int32_t j = r;
        do {
            if (j < 0 || j >= s.rows || seen[static_cast<std::size_t>(j)] || col[j] != id)
                return false;
            seen[static_cast<std::size_t>(j)] = 1;
            ++members;
            j = next[j];
        } while (j != r);
        if (members > 1) grouped += members;
    }
    if (classes != s.classes[k] || grouped != s.grouped[k]) return false;
    if (s.grouped_listed[k]) {
        std::vector<char> listed(static_cast<std::size_t>(s.rows), 0);
        for (std::int32_t r : s.grouped_rows[k]) listed[static_cast<std::size_t>(r)] = 1;
        for (std::int32_t r = 0; r < s.rows; ++r)
            if (next[r] != r && !listed[static_cast<std::size_t>(r)]) return false;
    }
    return true;
}

// Parents smaller than their rows, roots holding -1 or themselves, the count
// of classes right.
bool forest_column_holds(const chase_run& s, std::int32_t c) {
    const std::int32_t* col = cell_column(s, c);
    std::int32_t roots = 0;
    for (std::int32_t r = 0; r < s.rows; ++r) {
        if (is_root(col[r], r))
            ++roots;
        else if (col[r] > r)
            return false;
    }
    return roots == s.classes[static_cast<std::size_t>(c)];
}

// A kept table holds one representative per tuple, each under its tuple's
// hash and keyable; the row noted for the tuple of -1s is its representative.
bool table_holds(const chase_run& s, std::int32_t side) {
    const int_range cols = s.plan->columns_of(side);
    const key_table& tb =
        s.tables[static_cast<std::size_t>(s.sides[static_cast<std::size_t>(side)].table)];
    std::size_t used = 0;
    for (std::uint64_t slot : tb.slots) {
        if (slot == 0) continue;
        ++used;
        const std::int32_t r = slot_row(slot);
        if (!keyable(s, cols, r) || slot_hash(slot) != tuple_hash(s, cols, r, -1, 0)) return false;
        if (find_same(s, cols, tb, slot_hash(slot), r) != r) return false;  // one per tuple
    }
    // The row kept for the tuple of -1s is in the table, under that tuple.
    const std::int32_t kept = s.sides[static_cast<std::size_t>(side)].all_distinguished;
    if (kept >= 0 && (!distinguished_in_all(s, cols, kept) ||
                      find_same(s, cols, tb, tuple_hash(s, cols, kept, -1, 0), kept) != kept))
        return false;
    return used == tb.used;
}

// When drained, every dependency holds: rows agreeing on a left side are
// equal on its targets.
bool dependencies_hold(const chase_run& s) {
    const chase_plan& plan = *s.plan;
    std::vector<std::int32_t> by_tuple(static_cast<std::size_t>(s.rows));
    for (std::int32_t side = 0; side < plan.sides; ++side) {
        const int_range cols = plan.columns_of(side);
        for (std::int32_t r = 0; r < s.rows; ++r) by_tuple[static_cast<std::size_t>(r)] = r;
        auto class_of = [&](std::int32_t c, std::int32_t r) {
            std::int32_t* col = cell_column(s, c);
            return is_listed(s, c) ? col[r] : find_in_forest(col, r);
        };
        std::sort(by_tuple.begin(), by_tuple.end(), [&](std::int32_t a, std::int32_t b) {
            for (std::int32_t c : cols)
                if (class_of(c, a) != class_of(c, b)) return class_of(c, a) < class_of(c, b);
            return a < b;
        });
        for (std::size_t k = 1; k < by_tuple.size(); ++k) {
            const std::int32_t a = by_tuple[k - 1];
            const std::int32_t b = by_tuple[k];
            bool agree = true;
            for (std::int32_t c : cols) agree = agree && class_of(c, a) == class_of(c, b);
            if (!agree) continue;
            for (std::int32_t c : plan.targets_of(side))
                if (class_of(c, a) != class_of(c, b)) return false;
        }
    }
    return true;
}

// The run's invariants: the columns' classes, the tables, and the marks
// agreeing with the lists (a side is in the heap exactly when marked
// scheduled, pending equations only for kept-up sides, their count,
// the finished count). When drained (the run is over), every dependency
// holds too.
[[maybe_unused]] bool chase_state_holds(const chase_run& s, bool drained) {
    if (static_cast<std::uint64_t>(s.rows) * static_cast<std::uint64_t>(s.t->cols) > checked_cells)
        return true;
    const chase_plan& plan = *s.plan;
    for (std::int32_t c = 0; c < plan.cols; ++c) {
        if (!plan.named[static_cast<std::size_t>(c)]) continue;
        if (is_listed(s, c) ? !listed_column_holds(s, c) : !forest_column_holds(s, c)) return false;
    }
    std::vector<char> in_heap(static_cast<std::size_t>(plan.sides), 0);
    for (std::uint64_t key : s.heap)
        in_heap[static_cast<std::size_t>(
            plan.order[static_cast<std::size_t>(key & 0xFFFFFFFFULL)])] = 1;
    std::uint64_t pending = 0;
    for (std::int32_t side = 0; side < plan.sides; ++side) {
        const side_state& g = s.sides[static_cast<std::size_t>(side)];
        if (g.scheduled != (in_heap[static_cast<std::size_t>(side)] != 0)) return false;
        std::int32_t live = 0;
        for (std::int32_t c : plan.targets_of(side))
            if (s.classes[static_cast<std::size_t>(c)] > 1) ++live;
        if (live != g.live) return false;
        pending += g.pending.size();
        if (!g.pending.empty() && (g.dirty || !g.scheduled)) return false;
        if (g.live > 0 && g.dirty && !g.scheduled && !g.deferred) return false;
        if (g.live > 0 && g.swept && !g.dirty && !g.regrouped && g.table >= 0 &&
            !table_holds(s, side))
            return false;
        if (drained && g.live > 0 && (g.dirty || !g.pending.empty())) return false;
    }
    if (pending != s.pending_total) return false;
    return !drained || dependencies_hold(s);
}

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

// True when every column number of list lies in 0 .. cols - 1.
[[maybe_unused]] bool columns_in_range(const std::vector<std::int32_t>& list, std::int32_t cols) {
    for (std::int32_t c : list)
        if (c < 0 || c >= cols) return false;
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
    s->grouped_rows.resize(n);
    s->grouped_listed.assign(n, 0);
    s->changed.assign(n, 0);
    s->readers.resize(n);
    std::int64_t lists = 0;
    for (std::size_t c = 0; c < n; ++c)
        if (plan.listed[c]) {
            s->next_offset[c] = lists++ * rows;
            s->grouped_listed[c] = 1;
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

// Rewrites each changed column into symbols: a class holding a row that
// held -1 takes -1, any other class its smallest row number.
void write_symbols(chase_run* s) {
    const std::int32_t rows = s->rows;
    std::vector<std::int32_t> symbol(static_cast<std::size_t>(rows));
    std::vector<std::int32_t> stamp(static_cast<std::size_t>(rows), -1);
    for (std::int32_t c = 0; c < s->t->cols; ++c) {
        if (!s->changed[static_cast<std::size_t>(c)]) continue;
        std::int32_t* col = cell_column(*s, c);
        if (!is_listed(*s, c)) {
            // Parents are smaller rows, which already hold their symbols, and
            // a root holds its own: a row takes its parent's.
            for (std::int32_t r = 0; r < rows; ++r)
                if (col[r] >= 0) col[r] = col[col[r]];
            continue;
        }
        // The first row met in a class is its smallest.
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::int32_t k = col[r];
            if (k < 0) continue;
            if (stamp[static_cast<std::size_t>(k)] != c) {
                stamp[static_cast<std::size_t>(k)] = c;
                symbol[static_cast<std::size_t>(k)] = r;
            }
            col[r] = symbol[static_cast<std::size_t>(k)];
        }
    }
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
    // Per cell: the tableau, the class lists, half a cell for the grouped
    // rows (a quarter, and as much again while the list grows), and the block union-finds (at most
    // one block of two or more columns per two columns).
    std::uint64_t bytes = saturating_mul_add(rows, saturating_mul_add(cols, 10, cols / 2 * 4), 0);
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

void make_initial_tableau(const workspace& ws, tableau* t) {
    const std::size_t rows = ws.schema_list.size();
    const std::size_t cols = ws.attribute_table.size();
    assert(rows <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    assert(cols <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    t->rows = static_cast<std::int32_t>(rows);
    t->cols = static_cast<std::int32_t>(cols);
    t->cells.reset(new std::int32_t[rows * cols]);
    advise_huge_pages(t->cells.get(), rows * cols * sizeof(std::int32_t));
    for (std::int32_t c = 0; c < t->cols; ++c) {
        std::int32_t* col = column_at(*t, c);
        for (std::int32_t r = 0; r < t->rows; ++r) col[r] = r;
    }
    for (std::int32_t r = 0; r < t->rows; ++r) {
        const std::vector<std::int32_t>& columns =
            ws.schema_list[static_cast<std::size_t>(r)].columns;
        assert(columns_in_range(columns, t->cols));
        for (std::int32_t c : columns) cell_at(*t, r, c) = distinguished_symbol;
    }
}

void chase_tableau_with(const workspace& ws, tableau* t, const chase_limits& limits,
                        chase_stats* stats) {
    assert(holds_initial_symbols(ws, *t));
    assert(!holds_dependency_kind(ws, dependency_kind::multivalued));
    chase_stats counted;
    if (t->rows >= 2) {  // with fewer rows no two rows can agree
        const chase_plan plan = make_chase_plan(ws, t->rows, t->cols, limits.order);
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

std::int32_t distinguished_row(const tableau& t) {
    // The rows distinguished in every column so far, ascending; each column
    // reads only those.
    std::vector<std::int32_t> whole(static_cast<std::size_t>(t.rows));
    for (std::int32_t r = 0; r < t.rows; ++r) whole[static_cast<std::size_t>(r)] = r;
    for (std::int32_t c = 0; c < t.cols && !whole.empty(); ++c) {
        const std::int32_t* col = column_at(t, c);
        std::size_t kept = 0;
        for (std::int32_t r : whole)
            if (col[r] == distinguished_symbol) whole[kept++] = r;
        whole.resize(kept);
    }
    return whole.empty() ? -1 : whole.front();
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
