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
// and stops only when none is pending, as the invariants below ensure.
//
// Left sides and blocks. Dependencies with the same set of left-side columns
// are applied as one left side, whose targets are the union of their right
// sides less the left-side columns. Target columns written by exactly the
// same left sides receive the same equations: they form a block, and a block
// of several columns keeps a union-find of the equations made on all of its
// columns, so an equation already made is skipped without visiting each
// column. A left side whose targets all hold a single class is finished.
//
// Columns. A column that a left side of several columns reads is listed: a
// cell holds its row's class identifier, -1 for the class of the rows that
// held -1 (which keeps it), else the number of one of the class's rows; the
// rows of a class are linked in a circular list. Merging two classes
// relabels the smaller (found by walking both lists in step until one ends)
// and splices the lists; a class joining the -1 class is always the one
// relabelled, which a row undergoes at most once per column. So a row is
// relabelled O(log rows) times per column. Any other column is a forest: a
// union-find in its own cells, rooted at each class's smallest row (the
// root holds -1 for a class with a row that held -1), needing no lists.
//
// How each left side keeps up, that is, ensures that every two rows agreeing
// on it are equal on its targets or have an equation pending:
//   - one left-side column x: its groups are x's classes. When two classes
//     of x merge, one row of each is equated (each class's rows already agree
//     on the targets).
//   - several columns: a hash table maps the tuple of class identifiers of
//     a row to one row with that tuple (its representative). A row is keyed
//     only when each of its classes in the left side holds another row
//     (otherwise no row agrees with it). When a class is relabelled, each of
//     its rows that represented its tuple is keyed again under its new
//     tuple, and equated with the row already there, if any; the other rows
//     of the old tuple were equated with their representative and follow
//     it. A row whose class was alone and is joined gets keyed.
//   - no column: every row agrees with every other, once and for all.
// Equations found while merging go on a queue (a stack) and are made later,
// so no merge runs inside another.
//
// Order. First every left side is applied to all rows once (a sweep), which
// gathers the pairs it makes agree and equates them one target column at a
// time. The sweeps follow the strongly connected components of the graph in
// which a left side leads to its targets and a column to the left sides that
// read it, a component after those that lead to it, and within one the left
// sides of fewer columns first. So an input whose dependencies never feed
// back is finished by the sweeps alone, a column at a time, as a pass would
// do it, and the queue serves the cycles.
//
// Limits. The tables of all left sides together take at most a budget of
// bytes; a left side whose table would not fit loses it, and is swept again
// (with a scratch table of one entry per row) whenever one of its columns has
// changed and the queue is empty. The queue holds at most a number of
// equations; an equation that finds it full marks its left side instead, to
// be swept again once the queue is empty (its table is left alone until
// then), which finds the equation anew. A left side that has queued
// equations and looked rows up again as many times as there are rows since
// its last sweep is marked the same way: when whole columns change at once,
// a sweep, which reads its columns in order, costs less than that many
// lookups at scattered rows. These cost only time, never exactness.
//
// Cost. Reading the workspace, building the tableau, the lists and the
// graph: in proportion to the cells and the input. Each merge costs the rows
// it relabels (a listed column) or a near-constant union (a forest), and for
// each left side reading the column, one equation (one left-side column) or
// one table lookup per relabelled row (several). Each equation costs one
// check per target block. The first sweeps look at each row once per left
// side, as one pass of the textbook test would; a sweep on work comes after
// as much work as it costs, so it at most doubles that work, and only the
// table budget can bring more. At the end each changed column is rewritten
// once into symbols. Memory: the tableau, the lists (one int per cell of a listed
// column), one union-find of one int per row per block of several columns
// (at most half a tableau), the tables within their budget (half a tableau
// and 4 MiB), the queue within its cap, and arrays of one entry per row, per
// column and per dependency.
#include "chase/chase.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>
#include <memory>
#include <sys/mman.h>
#include <utility>
#include <vector>

#include "chase/chase_internal.h"
#include "workspace/workspace.h"

namespace {

// A hash table from tuples of class identifiers to rows, by linear probing.
// A slot holds (hash << 32) | (row + 1); 0 is an empty slot. The tuple is not
// stored: it is read from the row's current cells.
struct key_table {
    std::vector<std::uint64_t> slots;  // size 0 or a power of two
    std::size_t used = 0;
};

// A run of column or left-side numbers in one of the chase's pools.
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

// One left side: the dependencies with this set of left-side columns. Its
// lists are in the chase's side_lists: 3k the left-side columns (distinct,
// ascending), 3k + 1 the targets (the right-side columns not in the left
// side, distinct, ascending), 3k + 2 the blocks the targets make up.
struct left_side {
    std::int32_t width = 0;   // left-side columns
    std::int32_t table = -1;  // its table, with two or more columns, unless regrouped
    std::int32_t live = 0;    // targets still holding more than one class
    std::int64_t work = 0;    // equations queued and rows looked up again since its last sweep
    bool swept = false;       // swept once: merges in its columns concern it from now on
    bool regrouped = false;   // lost its table: swept again whenever it may have changed
    bool dirty = false;       // to be swept again; its table is not kept up until then
};

// Target columns that receive the same equations.
struct column_block {
    std::int32_t first = 0;  // its columns are block_columns[first .. first + count)
    std::int32_t count = 0;
    // With two or more columns: a union-find over the rows of the equations
    // made on every column of the block (parent, or -size at a root).
    std::vector<std::int32_t> joined;
};

// Rows a and b agree on the left side: they are to be equal on its targets.
struct equation {
    std::int32_t side;
    std::int32_t a;
    std::int32_t b;
};

struct row_pair {
    std::int32_t a;
    std::int32_t b;
};

struct chase_state {
    tableau* t = nullptr;
    std::int32_t rows = 0;
    chase_limits limits;
    chase_stats stats;

    std::vector<left_side> sides;
    packed_lists side_lists;  // per left side: columns, targets, blocks
    std::vector<key_table> tables;
    std::vector<column_block> blocks;
    std::vector<std::int32_t> block_columns;
    std::vector<std::int32_t> order;  // the order of the first sweeps

    // Per column.
    packed_lists read_by;                            // the left sides reading it
    std::vector<std::vector<std::int32_t>> readers;  // those swept and not finished, mostly
    packed_lists written_by;                         // the left sides writing it, ascending
    std::vector<char> listed;                        // kept as class lists, else as a forest
    std::unique_ptr<std::int32_t[]> next_cells;      // the class lists of the listed columns
    std::vector<std::int64_t> next_offset;           // start of a column's list, or -1
    std::vector<std::int32_t> distinguished_head;    // first row holding -1, or -1
    std::vector<std::int32_t> classes;               // classes the column holds
    std::vector<char> changed;

    // Pending work.
    std::vector<equation> queue;
    std::vector<std::int32_t> dirty;
    std::uint64_t table_bytes = 0;  // held by the left sides' tables now
    key_table scratch_table;        // for regrouped left sides

    // Scratch, reused.
    std::vector<std::int32_t> moved;  // rows relabelled by the last merge
    std::vector<row_pair> pairs;      // equations found by a sweep
    std::vector<row_pair> kept;       // those not yet made on a block
};

int_range columns_of(const chase_state& s, std::int32_t side) {
    return s.side_lists[3 * static_cast<std::size_t>(side)];
}
int_range targets_of(const chase_state& s, std::int32_t side) {
    return s.side_lists[3 * static_cast<std::size_t>(side) + 1];
}
int_range blocks_of(const chase_state& s, std::int32_t side) {
    return s.side_lists[3 * static_cast<std::size_t>(side) + 2];
}
left_side& side_at(chase_state* s, std::int32_t side) {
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

std::int32_t* cell_column(const chase_state& s, std::int32_t c) {
    return s.t->cells.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(s.rows);
}

std::int32_t* next_column(const chase_state& s, std::int32_t c) {
    const std::int64_t offset = s.next_offset[static_cast<std::size_t>(c)];
    assert(offset >= 0);
    return s.next_cells.get() + offset;
}

// True when row r is alone in its class of the listed column c.
bool alone(const chase_state& s, std::int32_t c, std::int32_t r) {
    return next_column(s, c)[r] == r;
}

// The row at the head of class id's list in the listed column c.
std::int32_t head_of(const chase_state& s, std::int32_t c, std::int32_t id) {
    return id >= 0 ? id : s.distinguished_head[static_cast<std::size_t>(c)];
}

// True when every class of row r in the columns of cols holds another row.
bool keyable(const chase_state& s, int_range cols, std::int32_t r) {
    for (std::int32_t c : cols)
        if (alone(s, c, r)) return false;
    return true;
}

// Hash of row r's tuple of class identifiers in the columns of cols; when x
// is one of them, x_id stands for the row's identifier in x.
std::uint32_t tuple_hash(const chase_state& s, int_range cols, std::int32_t r, std::int32_t x,
                         std::int32_t x_id) {
    std::uint64_t h = 0x243F6A8885A308D3ULL;
    for (std::int32_t c : cols) {
        const std::int32_t id = c == x ? x_id : cell_column(s, c)[r];
        h = (h ^ static_cast<std::uint32_t>(id)) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
    }
    return static_cast<std::uint32_t>(h >> 32);
}

bool same_tuple(const chase_state& s, int_range cols, std::int32_t a, std::int32_t b) {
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
bool make_room(chase_state* s, key_table* tb, bool budgeted) {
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
std::int32_t find_same(const chase_state& s, int_range cols, const key_table& tb, std::uint32_t h,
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
std::int32_t key_row(chase_state* s, int_range cols, key_table* tb, bool budgeted, std::uint32_t h,
                     std::int32_t r) {
    const std::int32_t same = find_same(*s, cols, *tb, h, r);
    if (same >= 0) return same;
    if (!make_room(s, tb, budgeted)) return key_no_room;
    place(tb, slot_of(h, r));
    return key_entered;
}

void mark_dirty(chase_state* s, std::int32_t side) {
    left_side& g = side_at(s, side);
    if (g.dirty) return;
    g.dirty = true;
    s->dirty.push_back(side);
}

// Takes the table away from a left side that does not fit in the budget.
void regroup_from_now_on(chase_state* s, std::int32_t side) {
    left_side& g = side_at(s, side);
    key_table& tb = s->tables[static_cast<std::size_t>(g.table)];
    s->table_bytes -= table_bytes_of(tb);
    tb = key_table{};
    g.regrouped = true;
    ++s->stats.regrouped;
    mark_dirty(s, side);
}

// Queues an equation. When the queue is full, or the left side has done as
// much work since its last sweep as a sweep costs, marks the left side to be
// swept again instead, which finds the equation anew.
void push_equation(chase_state* s, std::int32_t side, std::int32_t a, std::int32_t b) {
    left_side& g = side_at(s, side);
    const bool full = s->queue.size() >= s->limits.queue_entries;
    if (full) ++s->stats.overflows;
    if (full || ++g.work > s->limits.sweep_after) {
        mark_dirty(s, side);
        return;
    }
    s->queue.push_back(equation{side, a, b});
}

// Keys row r, whose classes in the left side all hold other rows and which is
// not in the table, in the table of the left side; queues the equation with
// the row already there, if any.
void key_and_queue(chase_state* s, std::int32_t side, std::int32_t r) {
    const int_range cols = columns_of(*s, side);
    key_table* tb = &s->tables[static_cast<std::size_t>(side_at(s, side).table)];
    const std::int32_t same = key_row(s, cols, tb, true, tuple_hash(*s, cols, r, -1, 0), r);
    if (same >= 0)
        push_equation(s, side, r, same);
    else if (same == key_no_room)
        regroup_from_now_on(s, side);
}

// Row r has moved in column x (in the left side) from class old_id, which
// held other rows when was_grouped, to another class that holds other rows.
void rekey(chase_state* s, std::int32_t side, std::int32_t x, std::int32_t old_id, bool was_grouped,
           std::int32_t r) {
    const int_range cols = columns_of(*s, side);
    for (std::int32_t c : cols)
        if (c != x && alone(*s, c, r)) return;  // still agrees with no row
    ++s->stats.rekeys;
    key_table* tb = &s->tables[static_cast<std::size_t>(side_at(s, side).table)];
    if (was_grouped && !erase_row(tb, tuple_hash(*s, cols, r, x, old_id), r))
        return;  // not its tuple's representative: it follows the one that is
    key_and_queue(s, side, r);
}

// Counts a merge in column c, which gave moved cells another class.
void count_merge(chase_state* s, std::int32_t c, std::size_t moved) {
    ++s->stats.merges;
    s->stats.moved_cells += moved;
    s->changed[static_cast<std::size_t>(c)] = 1;
    if (--s->classes[static_cast<std::size_t>(c)] == 1)
        for (std::int32_t side : s->written_by[static_cast<std::size_t>(c)])
            --side_at(s, side).live;
}

// Tells the left sides reading the listed column c that the class old_id,
// whose rows are s->moved, has joined the class with head row stay_head
// (alone before when stay_was_alone).
void tell_readers(chase_state* s, std::int32_t c, std::int32_t old_id, std::int32_t stay_head,
                  bool stay_was_alone) {
    const bool was_grouped = s->moved.size() >= 2;
    std::vector<std::int32_t>& readers = s->readers[static_cast<std::size_t>(c)];
    for (std::size_t k = 0; k < readers.size(); ++k) {
        const std::int32_t side = readers[k];
        left_side& g = side_at(s, side);
        if (g.live == 0) {  // finished: drop it from the list
            readers[k--] = readers.back();
            readers.pop_back();
            continue;
        }
        if (g.dirty) continue;  // a sweep is due anyway
        if (g.width == 1) {
            push_equation(s, side, stay_head, old_id);
            continue;
        }
        g.work += static_cast<std::int64_t>(s->moved.size());
        if (g.regrouped || g.work > s->limits.sweep_after) {
            mark_dirty(s, side);
            continue;
        }
        for (std::size_t k = 0; k < s->moved.size() && !g.dirty; ++k)
            rekey(s, side, c, old_id, was_grouped, s->moved[k]);
        if (stay_was_alone && !g.dirty && keyable(*s, columns_of(*s, side), stay_head))
            key_and_queue(s, side, stay_head);
    }
}

// Makes rows a and b one class in the listed column c.
void merge_listed(chase_state* s, std::int32_t c, std::int32_t a, std::int32_t b) {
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
void merge_in_forest(chase_state* s, std::int32_t c, std::int32_t a, std::int32_t b) {
    std::int32_t* col = cell_column(*s, c);
    std::int32_t x = find_in_forest(col, a);
    std::int32_t y = find_in_forest(col, b);
    if (x == y) return;
    if (x > y) std::swap(x, y);
    if (col[y] < 0) col[x] = distinguished_symbol;
    col[y] = x;
    count_merge(s, c, 1);
    for (std::int32_t side : s->readers[static_cast<std::size_t>(c)]) {
        const left_side& g = side_at(s, side);
        if (g.live != 0 && !g.dirty) push_equation(s, side, x, y);
    }
}

// Makes rows a and b one class in column c.
void merge(chase_state* s, std::int32_t c, std::int32_t a, std::int32_t b) {
    if (s->listed[static_cast<std::size_t>(c)])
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
void make_equations(chase_state* s, std::int32_t side, const row_pair* pairs, std::size_t count) {
    for (std::int32_t b : blocks_of(*s, side)) {
        column_block& block = s->blocks[static_cast<std::size_t>(b)];
        const row_pair* todo = pairs;
        std::size_t todo_count = count;
        if (block.count > 1) {
            s->kept.clear();
            for (std::size_t k = 0; k < count; ++k)
                if (join_rows(&block.joined, pairs[k].a, pairs[k].b)) s->kept.push_back(pairs[k]);
            todo = s->kept.data();
            todo_count = s->kept.size();
        }
        for (std::int32_t k = 0; k < block.count; ++k) {
            const std::int32_t c = s->block_columns[static_cast<std::size_t>(block.first) +
                                                    static_cast<std::size_t>(k)];
            for (std::size_t j = 0; j < todo_count; ++j) {
                if (s->classes[static_cast<std::size_t>(c)] == 1) break;
                merge(s, c, todo[j].a, todo[j].b);
            }
        }
    }
}

// Applies a left side to every row: finds every pair of rows that agrees on
// it now and makes them equal on its targets, and (with several columns)
// builds its table afresh.
void sweep(chase_state* s, std::int32_t side) {
    left_side& g = side_at(s, side);
    g.dirty = false;
    g.work = 0;
    if (g.live == 0) return;
    ++s->stats.sweeps;
    const std::int32_t rows = s->rows;
    const int_range cols = columns_of(*s, side);
    s->pairs.clear();
    if (g.width == 0) {
        for (std::int32_t r = 1; r < rows; ++r) s->pairs.push_back(row_pair{r, 0});
    } else if (g.width == 1 && !s->listed[static_cast<std::size_t>(cols[0])]) {
        std::int32_t* col = cell_column(*s, cols[0]);
        for (std::int32_t r = 0; r < rows; ++r)
            if (!is_root(col[r], r)) s->pairs.push_back(row_pair{r, find_in_forest(col, r)});
    } else if (g.width == 1) {
        const std::int32_t x = cols[0];
        const std::int32_t* col = cell_column(*s, x);
        const std::int32_t* next = next_column(*s, x);
        for (std::int32_t r = 0; r < rows; ++r) {
            if (next[r] == r || head_of(*s, x, col[r]) != r) continue;
            for (std::int32_t j = next[r]; j != r; j = next[j]) s->pairs.push_back(row_pair{j, r});
        }
    } else {
        key_table* tb =
            g.regrouped ? &s->scratch_table : &s->tables[static_cast<std::size_t>(g.table)];
        clear_table(tb);
        for (std::int32_t r = 0; r < rows; ++r) {
            if (!keyable(*s, cols, r)) continue;
            const std::int32_t same =
                key_row(s, cols, tb, !g.regrouped, tuple_hash(*s, cols, r, -1, 0), r);
            if (same >= 0) {
                s->pairs.push_back(row_pair{r, same});
            } else if (same == key_no_room) {
                regroup_from_now_on(s, side);
                sweep(s, side);  // again, with the scratch table
                return;
            }
        }
    }
    if (!g.swept) {
        g.swept = true;
        for (std::int32_t c : cols) s->readers[static_cast<std::size_t>(c)].push_back(side);
    }
    make_equations(s, side, s->pairs.data(), s->pairs.size());
}

// Makes the queued equations, and sweeps again the left sides that the
// limits made lose track, until nothing is left to do.
void run_to_end(chase_state* s) {
    for (std::int32_t side : s->order) sweep(s, side);
    for (;;) {
        while (!s->queue.empty()) {
            const equation e = s->queue.back();
            s->queue.pop_back();
            if (side_at(s, e.side).live == 0) continue;
            ++s->stats.equations;
            const row_pair pair{e.a, e.b};
            make_equations(s, e.side, &pair, 1);
        }
        if (s->dirty.empty()) break;
        std::vector<std::int32_t> dirty;
        dirty.swap(s->dirty);
        for (std::int32_t side : dirty) {
            if (!side_at(s, side).dirty) continue;
            ++s->stats.sweeps_again;
            sweep(s, side);
        }
    }
}

// True when every column number of list lies in 0 .. cols - 1.
[[maybe_unused]] bool columns_in_range(const std::vector<std::int32_t>& list, std::int32_t cols) {
    for (std::int32_t c : list)
        if (c < 0 || c >= cols) return false;
    return true;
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
            const std::int32_t cell = t.cells[static_cast<std::size_t>(c) * rows + r];
            if (cell != (held ? distinguished_symbol : static_cast<std::int32_t>(r))) return false;
        }
    }
    return true;
}

// Fills *lists from (key, item) pairs, keeping the items of each key in the
// pairs' order.
void pack(std::size_t keys, const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs,
          packed_lists* lists) {
    lists->at.assign(keys + 1, 0);
    for (const auto& p : pairs) ++lists->at[static_cast<std::size_t>(p.first) + 1];
    for (std::size_t k = 0; k < keys; ++k) lists->at[k + 1] += lists->at[k];
    lists->items.assign(pairs.size(), 0);
    std::vector<std::int64_t> fill(lists->at.begin(), lists->at.end() - 1);
    for (const auto& p : pairs)
        lists->items[static_cast<std::size_t>(fill[static_cast<std::size_t>(p.first)]++)] =
            p.second;
}

// Groups the dependencies by their set of left-side columns, in the order of
// each set's first dependency, and collects each left side's targets.
void make_left_sides(const workspace& ws, chase_state* s,
                     std::vector<std::vector<std::int32_t>>* side_columns,
                     std::vector<std::vector<std::int32_t>>* side_targets) {
    const std::int32_t cols = s->t->cols;
    const std::size_t deps = ws.dependency_list.size();
    // Each dependency's left side, sorted without repeats.
    std::vector<std::vector<std::int32_t>> lhs(deps);
    for (std::size_t d = 0; d < deps; ++d) {
        const dependency& dep = ws.dependency_list[d];
        assert(columns_in_range(dep.lhs, cols) && columns_in_range(dep.rhs, cols));
        lhs[d] = dep.lhs;
        std::sort(lhs[d].begin(), lhs[d].end());
        lhs[d].erase(std::unique(lhs[d].begin(), lhs[d].end()), lhs[d].end());
    }
    std::vector<std::size_t> by_lhs(deps);
    for (std::size_t d = 0; d < deps; ++d) by_lhs[d] = d;
    std::sort(by_lhs.begin(), by_lhs.end(), [&](std::size_t a, std::size_t b) {
        if (lhs[a].size() != lhs[b].size()) return lhs[a].size() < lhs[b].size();
        return lhs[a] != lhs[b] ? lhs[a] < lhs[b] : a < b;
    });
    // side_of[d]: the left side of dependency d, numbered by first dependency.
    std::vector<std::size_t> first_of(deps);
    for (std::size_t k = 0; k < deps; ++k)
        first_of[by_lhs[k]] =
            k > 0 && lhs[by_lhs[k]] == lhs[by_lhs[k - 1]] ? first_of[by_lhs[k - 1]] : by_lhs[k];
    std::vector<std::int32_t> side_of(deps, -1);
    for (std::size_t d = 0; d < deps; ++d) {
        const std::size_t first = first_of[d];
        if (side_of[first] < 0) {
            side_of[first] = static_cast<std::int32_t>(side_columns->size());
            side_columns->push_back(lhs[first]);
            side_targets->emplace_back();
        }
        side_of[d] = side_of[first];
    }
    // Targets: the right-side columns not in the left side, each once.
    std::vector<std::int32_t> in_lhs(static_cast<std::size_t>(cols), -1);
    for (std::size_t d = 0; d < deps; ++d) {
        const std::size_t k = static_cast<std::size_t>(side_of[d]);
        for (std::int32_t c : (*side_columns)[k])
            in_lhs[static_cast<std::size_t>(c)] = static_cast<std::int32_t>(d);
        for (std::int32_t c : ws.dependency_list[d].rhs)
            if (in_lhs[static_cast<std::size_t>(c)] != static_cast<std::int32_t>(d))
                (*side_targets)[k].push_back(c);
    }
    for (std::vector<std::int32_t>& targets : *side_targets) {
        std::sort(targets.begin(), targets.end());
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    }
}

// Builds the left sides, their lists, the column lists and the blocks: the
// target columns sorted by the left sides that write them.
void make_sides_and_blocks(const workspace& ws, chase_state* s) {
    const std::int32_t cols = s->t->cols;
    std::vector<std::vector<std::int32_t>> side_columns;
    std::vector<std::vector<std::int32_t>> side_targets;
    make_left_sides(ws, s, &side_columns, &side_targets);
    // Left sides without targets change nothing: leave them out.
    std::vector<std::int32_t> kept_sides;
    for (std::size_t k = 0; k < side_columns.size(); ++k)
        if (!side_targets[k].empty()) kept_sides.push_back(static_cast<std::int32_t>(k));
    const std::size_t n_sides = kept_sides.size();
    s->sides.assign(n_sides, left_side{});

    std::vector<std::pair<std::int32_t, std::int32_t>> reads;
    std::vector<std::pair<std::int32_t, std::int32_t>> writes;
    for (std::size_t k = 0; k < n_sides; ++k) {
        const std::size_t from = static_cast<std::size_t>(kept_sides[k]);
        s->sides[k].width = static_cast<std::int32_t>(side_columns[from].size());
        for (std::int32_t c : side_columns[from]) reads.emplace_back(c, k);
        for (std::int32_t c : side_targets[from]) writes.emplace_back(c, k);
    }
    pack(static_cast<std::size_t>(cols), reads, &s->read_by);
    pack(static_cast<std::size_t>(cols), writes, &s->written_by);

    // Blocks: equal lists of writers, found by hashing the lists.
    std::vector<std::pair<std::uint64_t, std::int32_t>> keyed;
    for (std::int32_t c = 0; c < cols; ++c) {
        const int_range writers = s->written_by[static_cast<std::size_t>(c)];
        if (writers.size() == 0) continue;
        std::uint64_t h = 0x9E3779B97F4A7C15ULL;
        for (std::int32_t side : writers)
            h = (h ^ static_cast<std::uint32_t>(side)) * 0xBF58476D1CE4E5B9ULL;
        keyed.emplace_back(h, c);
    }
    std::sort(keyed.begin(), keyed.end());
    auto same_writers = [&](std::int32_t a, std::int32_t b) {
        const int_range x = s->written_by[static_cast<std::size_t>(a)];
        const int_range y = s->written_by[static_cast<std::size_t>(b)];
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
    };
    std::vector<std::int32_t> block_of(static_cast<std::size_t>(cols), -1);
    std::vector<std::pair<std::int32_t, std::int32_t>> members;  // block, column
    std::int32_t n_blocks = 0;
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        const std::int32_t c = keyed[k].second;
        // Equal writers have equal hashes: look back over this hash's run.
        std::int32_t b = -1;
        for (std::size_t j = k; j > 0 && keyed[j - 1].first == keyed[k].first && b < 0; --j)
            if (same_writers(keyed[j - 1].second, c))
                b = block_of[static_cast<std::size_t>(keyed[j - 1].second)];
        if (b < 0) b = n_blocks++;
        block_of[static_cast<std::size_t>(c)] = b;
        members.emplace_back(b, c);
    }
    std::sort(members.begin(), members.end());
    s->blocks.assign(static_cast<std::size_t>(n_blocks), column_block{});
    s->block_columns.clear();
    for (const auto& m : members) {
        column_block& block = s->blocks[static_cast<std::size_t>(m.first)];
        if (block.count == 0) block.first = static_cast<std::int32_t>(s->block_columns.size());
        ++block.count;
        s->block_columns.push_back(m.second);
    }
    for (column_block& block : s->blocks)
        if (block.count > 1) block.joined.assign(static_cast<std::size_t>(s->rows), -1);

    // Each left side's lists: columns, targets, blocks; and its table.
    std::vector<std::pair<std::int32_t, std::int32_t>> lists;
    std::vector<std::int32_t> block_seen(static_cast<std::size_t>(n_blocks), -1);
    for (std::size_t k = 0; k < n_sides; ++k) {
        const std::size_t from = static_cast<std::size_t>(kept_sides[k]);
        const std::int32_t base = static_cast<std::int32_t>(3 * k);
        for (std::int32_t c : side_columns[from]) lists.emplace_back(base, c);
        for (std::int32_t c : side_targets[from]) lists.emplace_back(base + 1, c);
        for (std::int32_t c : side_targets[from]) {
            const std::int32_t b = block_of[static_cast<std::size_t>(c)];
            if (block_seen[static_cast<std::size_t>(b)] == base) continue;
            block_seen[static_cast<std::size_t>(b)] = base;
            lists.emplace_back(base + 2, b);
        }
        if (side_columns[from].size() > 1) {
            s->sides[k].table = static_cast<std::int32_t>(s->tables.size());
            s->tables.emplace_back();
        }
    }
    pack(3 * n_sides, lists, &s->side_lists);
}

// The order of the first sweeps. Left sides and columns form a graph: a left
// side leads to its targets, a column to the left sides that read it. Its
// strongly connected components (Tarjan's algorithm, without recursion) come
// in an order where every component comes after those that lead to it;
// within a component, left sides of fewer columns come first, as they group
// more rows. The reversed order puts all of that the other way round.
void make_order(chase_state* s) {
    const std::int32_t sides = static_cast<std::int32_t>(s->sides.size());
    const std::int32_t cols = s->t->cols;
    // Nodes: left side k is k, column c is sides + c.
    const std::size_t nodes = static_cast<std::size_t>(sides) + static_cast<std::size_t>(cols);
    auto out_of = [&](std::int32_t node) {
        return node < sides ? targets_of(*s, node)
                            : s->read_by[static_cast<std::size_t>(node - sides)];
    };
    std::vector<std::int32_t> index(nodes, -1);
    std::vector<std::int32_t> low(nodes, 0);
    std::vector<char> on_stack(nodes, 0);
    std::vector<std::int32_t> stack;
    std::vector<std::pair<std::int32_t, std::size_t>> calls;  // node, next edge
    std::vector<std::int32_t> order;                          // sinks' components first
    std::int32_t counter = 0;
    for (std::int32_t root = 0; root < sides; ++root) {
        if (index[static_cast<std::size_t>(root)] >= 0) continue;
        calls.emplace_back(root, 0);
        index[static_cast<std::size_t>(root)] = low[static_cast<std::size_t>(root)] = counter++;
        stack.push_back(root);
        on_stack[static_cast<std::size_t>(root)] = 1;
        while (!calls.empty()) {
            const std::int32_t v = calls.back().first;
            const std::size_t edge = calls.back().second++;
            const std::size_t vk = static_cast<std::size_t>(v);
            const int_range out = out_of(v);
            if (edge < out.size()) {
                const std::int32_t w = v < sides ? sides + out[edge] : out[edge];
                const std::size_t wk = static_cast<std::size_t>(w);
                if (index[wk] < 0) {
                    index[wk] = low[wk] = counter++;
                    stack.push_back(w);
                    on_stack[wk] = 1;
                    calls.emplace_back(w, 0);
                } else if (on_stack[wk]) {
                    low[vk] = std::min(low[vk], index[wk]);
                }
                continue;
            }
            calls.pop_back();
            if (!calls.empty()) {
                const std::size_t uk = static_cast<std::size_t>(calls.back().first);
                low[uk] = std::min(low[uk], low[vk]);
            }
            if (low[vk] != index[vk]) continue;
            // v roots a component: its left sides, more columns first (the
            // whole order is reversed below).
            const std::size_t first = order.size();
            std::int32_t w = 0;
            do {
                w = stack.back();
                stack.pop_back();
                on_stack[static_cast<std::size_t>(w)] = 0;
                if (w < sides) order.push_back(w);
            } while (w != v);
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(first), order.end(),
                      [&](std::int32_t a, std::int32_t b) {
                          const std::int32_t wa = side_at(s, a).width;
                          const std::int32_t wb = side_at(s, b).width;
                          return wa != wb ? wa > wb : a > b;
                      });
        }
    }
    if (s->limits.order == sweep_order::topological) std::reverse(order.begin(), order.end());
    s->order = std::move(order);
}

// Sizes the per-column arrays, and sets up every column that some left side
// reads or writes: a listed column (one that a left side of several columns
// reads) gets its class lists, any other its forest, the rows holding -1
// joined under the first of them. Reads the schemas, not the tableau, which
// must be the initial one.
void make_columns(const workspace& ws, chase_state* s) {
    const std::int32_t rows = s->rows;
    const std::size_t n = static_cast<std::size_t>(s->t->cols);
    s->listed.assign(n, 0);
    s->next_offset.assign(n, -1);
    s->distinguished_head.assign(n, -1);
    s->classes.assign(n, 0);
    s->changed.assign(n, 0);
    s->readers.assign(n, {});
    std::vector<char> named(n, 0);
    for (std::size_t c = 0; c < n; ++c) {
        named[c] = s->read_by[c].size() != 0 || s->written_by[c].size() != 0 ? 1 : 0;
        for (std::int32_t side : s->read_by[c])
            if (side_at(s, side).width > 1) s->listed[c] = 1;
    }
    std::int64_t lists = 0;
    for (std::size_t c = 0; c < n; ++c)
        if (s->listed[c]) s->next_offset[c] = lists++ * rows;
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
            if (!named[k]) continue;
            if (s->listed[k]) {
                if (last[k] >= 0) next_column(*s, c)[last[k]] = r;
            } else if (r != s->distinguished_head[k]) {
                cell_column(*s, c)[r] = s->distinguished_head[k];
            }
            last[k] = r;
        }
    for (std::size_t k = 0; k < n; ++k) {
        s->classes[k] = rows - count[k] + (count[k] > 0 ? 1 : 0);
        if (!named[k] || count[k] < 2) continue;
        if (s->listed[k])
            next_column(*s, static_cast<std::int32_t>(k))[last[k]] = s->distinguished_head[k];
        else
            s->changed[k] = 1;  // no longer in the initial form
    }
    for (std::size_t k = 0; k < s->sides.size(); ++k)
        for (std::int32_t c : targets_of(*s, static_cast<std::int32_t>(k)))
            if (s->classes[static_cast<std::size_t>(c)] > 1) ++s->sides[k].live;
}

// Rewrites each changed column into symbols: a class holding a row that
// held -1 takes -1, any other class its smallest row number.
void write_symbols(chase_state* s) {
    const std::int32_t rows = s->rows;
    std::vector<std::int32_t> symbol(static_cast<std::size_t>(rows));
    std::vector<std::int32_t> stamp(static_cast<std::size_t>(rows), -1);
    for (std::int32_t c = 0; c < s->t->cols; ++c) {
        if (!s->changed[static_cast<std::size_t>(c)]) continue;
        std::int32_t* col = cell_column(*s, c);
        if (!s->listed[static_cast<std::size_t>(c)]) {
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
    // Half a tableau's bytes plus 4 MiB for the tables; a quarter million
    // equations (3 MiB), or one per row, for the queue.
    limits.table_bytes =
        saturating_mul_add(rows, saturating_mul_add(cols, 2, 0), std::uint64_t{4} << 20);
    limits.queue_entries = std::max<std::uint64_t>(std::uint64_t{1} << 18, rows);
    // A sweep looks at every row: as much work as one equation or lookup per
    // row.
    limits.sweep_after =
        static_cast<std::int64_t>(std::min<std::uint64_t>(rows, std::uint64_t{1} << 40) + 64);
    return limits;
}

std::uint64_t chase_memory_bytes(std::uint64_t rows, std::uint64_t cols) {
    const chase_limits limits = default_chase_limits(rows, cols);
    // Per cell: the tableau, the class lists, and the block union-finds (at
    // most one block of two or more columns per two columns).
    std::uint64_t bytes = saturating_mul_add(rows, saturating_mul_add(cols, 8, cols / 2 * 4), 0);
    // The tables, counted once and a half for the moment a table grows; the
    // queue, three times over for the moment its array grows.
    bytes = saturating_mul_add(limits.table_bytes / 2, 3, bytes);
    bytes = saturating_mul_add(limits.queue_entries, 3 * sizeof(equation), bytes);
    // Per row: relabelled rows, two lists of pairs, symbols and stamps, the
    // scratch table (at most four slots per row, six while it grows).
    bytes = saturating_mul_add(rows, 4 + 8 + 8 + 8 + 48, bytes);
    // Per column: offsets, heads, counts, flags, the search's marks, and a
    // little more.
    bytes = saturating_mul_add(cols, 96, bytes);
    return saturating_mul_add(1, bytes, std::uint64_t{1} << 16);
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
    for (std::size_t c = 0; c < cols; ++c) {
        std::int32_t* col = t->cells.get() + c * rows;
        for (std::size_t r = 0; r < rows; ++r) col[r] = static_cast<std::int32_t>(r);
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const std::vector<std::int32_t>& columns = ws.schema_list[r].columns;
        assert(columns_in_range(columns, t->cols));
        for (std::int32_t c : columns)
            t->cells[static_cast<std::size_t>(c) * rows + r] = distinguished_symbol;
    }
}

void chase_tableau_with(const workspace& ws, tableau* t, const chase_limits& limits,
                        chase_stats* stats) {
    assert(holds_initial_symbols(ws, *t));
    chase_state s;
    s.t = t;
    s.rows = t->rows;
    s.limits = limits;
    if (t->rows >= 2) {  // with fewer rows no two rows can agree
        make_sides_and_blocks(ws, &s);
        make_columns(ws, &s);
        make_order(&s);
        s.moved.reserve(static_cast<std::size_t>(t->rows));
        s.pairs.reserve(static_cast<std::size_t>(t->rows));
        s.kept.reserve(static_cast<std::size_t>(t->rows));
        run_to_end(&s);
        write_symbols(&s);
    }
    if (stats != nullptr) *stats = s.stats;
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
        const std::int32_t* col =
            t.cells.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(t.rows);
        std::size_t kept = 0;
        for (std::int32_t r : whole)
            if (col[r] == distinguished_symbol) whole[kept++] = r;
        whole.resize(kept);
    }
    return whole.empty() ? -1 : whole.front();
}

bool is_lossless(const workspace& ws) {
    tableau t;
    make_initial_tableau(ws, &t);
    chase_tableau(ws, &t);
    return distinguished_row(t) >= 0;
}
