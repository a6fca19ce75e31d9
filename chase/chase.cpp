// The chase as a closure computed by a worklist, with no passes.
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
// holds gives the textbook test's final tableau, cell for cell.
//
// How. Dependencies with the same set of left-side columns are applied as
// one left side whose targets are the union of their right sides, less the
// left-side columns. While the chase runs, a cell holds the identifier of its
// row's class in that column: -1 for the class of the rows that hold -1
// (which keeps that identifier), otherwise the number of one of the class's
// rows (initially row r's class is r). The rows of a class are linked in a
// circular list per column (next). Merging two classes relabels the rows of
// the smaller one, found by walking both lists in step until one ends, and
// splices the lists; a class merged into the -1 class is always the one
// relabelled, which costs each row at most once per column. So a row is
// relabelled O(log rows) times per column at most.
//
// Each left side keeps the equations it implies up to date as its columns'
// classes merge:
//   - one left-side column x: its groups are x's classes. When two classes
//     of x merge, one row of each is equated on the targets (all rows of a
//     class already agree on them).
//   - several columns: a hash table maps the tuple of class identifiers of
//     a row to one row holding that tuple (its representative). A row is
//     keyed only when each of its classes in the left side holds another row
//     (otherwise no row can agree with it). When the rows of a class are
//     relabelled, each relabelled row that represented its tuple is keyed
//     again under its new tuple; if the table already has a row there, the
//     two are equated on the targets. The other rows of the old tuple were
//     equated with their representative already and follow it.
//   - no column: every row agrees with every other, once and for all.
// Equations found while merging go on a queue (a stack) and are made later,
// so no merge runs inside another.
//
// First, every left side is applied to all rows once (a sweep), in an order
// where a left side comes after the left sides that can change its columns
// (the reverse postorder of a depth-first search of which left side writes
// which column); an input whose dependencies never feed back is finished by
// these sweeps alone, a column at a time, and the queue only serves cycles.
// A sweep gathers the equations its left side implies and makes them a target
// column at a time.
//
// Columns that are targets of exactly the same left sides receive the same
// equations; they form a block, and a block of several columns keeps a
// union-find of the equations made on all of its columns, so an equation that
// is already made is skipped without looking at each column. A left side
// whose targets all hold a single class is finished and is skipped.
//
// Limits. The tables of all left sides together take at most a budget of
// bytes; a left side whose table would not fit loses it, and is swept again
// (with a scratch table of one entry per row) whenever one of its columns has
// changed and the queue is empty. The queue holds at most a number of
// equations; when it would hold more it is dropped and every left side is
// swept again, which finds every equation that was dropped. Both cases only
// cost time, never exactness.
//
// Cost. Reading the workspace and building the tableau and the lists: one
// pass over the cells. Each merge costs the rows it relabels, and for each
// left side reading the column, one equation (one left-side column) or one
// table lookup per relabelled row (several). Each equation made costs one
// check per target block. The end relabels the changed columns once, from
// class identifiers to the smallest symbol of each class. Memory: the
// tableau, the lists (one int per cell of a column that some dependency
// names), one union-find per block of several columns (at most half a
// tableau), the tables within their budget, the queue within its cap, and a
// few arrays of one entry per row or per column.
#include "chase/chase.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>
#include <string>
#include <unordered_map>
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

// One left side: the dependencies with this set of left-side columns.
struct left_side {
    std::vector<std::int32_t> lhs;      // distinct columns, ascending
    std::vector<std::int32_t> targets;  // distinct right-side columns not in lhs, ascending
    std::vector<std::int32_t> blocks;   // the blocks that make up targets
    key_table table;                    // with two or more lhs columns, unless regrouped
    std::int32_t live = 0;              // targets still holding more than one class
    bool swept = false;                 // swept once, so listed among its columns' readers
    bool regrouped = false;             // lost its table: swept again when dirty
    bool dirty = false;                 // regrouped, and a column of lhs has changed
};

// Target columns that receive the same equations.
struct column_block {
    std::vector<std::int32_t> columns;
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
    std::vector<column_block> blocks;
    std::vector<std::int32_t> order;  // the order of the first sweeps

    // Per column.
    std::unique_ptr<std::int32_t[]> next_cells;          // the class lists of the listed columns
    std::vector<std::int64_t> next_offset;               // start of a column's list, or -1
    std::vector<std::int32_t> distinguished_head;        // first row holding -1, or -1
    std::vector<std::int32_t> classes;                   // classes the column holds
    std::vector<std::vector<std::int32_t>> readers;      // swept left sides reading it
    std::vector<std::vector<std::int32_t>> targeted_by;  // left sides writing it, ascending
    std::vector<char> changed;

    // Pending work.
    std::vector<equation> queue;
    bool overflowed = false;
    std::vector<std::int32_t> dirty;
    std::uint64_t table_bytes = 0;  // held by the left sides' tables now
    key_table scratch_table;        // for regrouped left sides

    // Scratch, reused.
    std::vector<std::int32_t> moved;  // rows relabelled by the last merge
    std::vector<row_pair> pairs;      // equations found by a sweep
    std::vector<row_pair> kept;       // those not yet made on a block
};

std::int32_t* cell_column(const chase_state& s, std::int32_t c) {
    return s.t->cells.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(s.rows);
}

std::int32_t* next_column(const chase_state& s, std::int32_t c) {
    const std::int64_t offset = s.next_offset[static_cast<std::size_t>(c)];
    assert(offset >= 0);
    return s.next_cells.get() + offset;
}

// True when row r is alone in its class of column c.
bool alone(const chase_state& s, std::int32_t c, std::int32_t r) {
    return next_column(s, c)[r] == r;
}

// The row at the head of class id's list in column c.
std::int32_t head_of(const chase_state& s, std::int32_t c, std::int32_t id) {
    return id >= 0 ? id : s.distinguished_head[static_cast<std::size_t>(c)];
}

// Hash of row r's tuple of class identifiers in the columns of g; when x is a
// column of g, x_id stands for the row's identifier in x.
std::uint32_t tuple_hash(const chase_state& s, const left_side& g, std::int32_t r, std::int32_t x,
                         std::int32_t x_id) {
    std::uint64_t h = 0x243F6A8885A308D3ULL;
    for (std::int32_t c : g.lhs) {
        const std::int32_t id = c == x ? x_id : cell_column(s, c)[r];
        h = (h ^ static_cast<std::uint32_t>(id)) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
    }
    return static_cast<std::uint32_t>(h >> 32);
}

bool same_tuple(const chase_state& s, const left_side& g, std::int32_t a, std::int32_t b) {
    for (std::int32_t c : g.lhs) {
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

// The row of *tb whose current tuple equals row r's (of hash h), or -1.
std::int32_t find_same(const chase_state& s, const left_side& g, const key_table& tb,
                       std::uint32_t h, std::int32_t r) {
    if (tb.slots.empty()) return -1;
    const std::size_t mask = tb.slots.size() - 1;
    for (std::size_t k = h & mask; tb.slots[k] != 0; k = (k + 1) & mask) {
        const std::uint64_t slot = tb.slots[k];
        if (slot_hash(slot) == h && same_tuple(s, g, slot_row(slot), r)) return slot_row(slot);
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
std::int32_t key_row(chase_state* s, const left_side& g, key_table* tb, bool budgeted,
                     std::uint32_t h, std::int32_t r) {
    const std::int32_t same = find_same(*s, g, *tb, h, r);
    if (same >= 0) return same;
    if (!make_room(s, tb, budgeted)) return key_no_room;
    place(tb, slot_of(h, r));
    return key_entered;
}

void mark_dirty(chase_state* s, std::int32_t side) {
    left_side& g = s->sides[static_cast<std::size_t>(side)];
    if (g.dirty) return;
    g.dirty = true;
    s->dirty.push_back(side);
}

// Takes the table away from a left side that does not fit in the budget.
void regroup_from_now_on(chase_state* s, std::int32_t side) {
    left_side& g = s->sides[static_cast<std::size_t>(side)];
    s->table_bytes -= table_bytes_of(g.table);
    g.table = key_table{};
    g.regrouped = true;
    ++s->stats.regrouped;
    mark_dirty(s, side);
}

// Queues an equation, or drops the queue when it is full.
void push_equation(chase_state* s, std::int32_t side, std::int32_t a, std::int32_t b) {
    if (s->overflowed) return;
    if (s->queue.size() >= s->limits.queue_entries) {
        s->overflowed = true;
        s->queue.clear();
        ++s->stats.overflows;
        return;
    }
    s->queue.push_back(equation{side, a, b});
}

// Keys row r, whose classes in the left side all hold other rows and which is
// not in the table, in the table of the left side; queues the equation with
// the row already there, if any.
void key_and_queue(chase_state* s, std::int32_t side, std::int32_t r) {
    left_side& g = s->sides[static_cast<std::size_t>(side)];
    const std::uint32_t h = tuple_hash(*s, g, r, -1, 0);
    const std::int32_t same = key_row(s, g, &g.table, true, h, r);
    if (same >= 0)
        push_equation(s, side, r, same);
    else if (same == key_no_room)
        regroup_from_now_on(s, side);
}

// Row r has moved in column x (in the left side) from class old_id, which
// held other rows when was_grouped, to another class that holds other rows.
void rekey(chase_state* s, std::int32_t side, std::int32_t x, std::int32_t old_id, bool was_grouped,
           std::int32_t r) {
    left_side& g = s->sides[static_cast<std::size_t>(side)];
    for (std::int32_t c : g.lhs)
        if (c != x && alone(*s, c, r)) return;  // still agrees with no row
    ++s->stats.rekeys;
    if (was_grouped && !erase_row(&g.table, tuple_hash(*s, g, r, x, old_id), r))
        return;  // not its tuple's representative: it follows the one that is
    key_and_queue(s, side, r);
}

// Tells the left sides reading column c that the class old_id, whose rows are
// s->moved, has joined the class with head row stay_head (alone before when
// stay_was_alone).
void tell_readers(chase_state* s, std::int32_t c, std::int32_t old_id, std::int32_t stay_head,
                  bool stay_was_alone) {
    const bool was_grouped = s->moved.size() >= 2;
    for (std::int32_t side : s->readers[static_cast<std::size_t>(c)]) {
        const left_side& g = s->sides[static_cast<std::size_t>(side)];
        if (g.live == 0) continue;
        if (g.lhs.size() == 1) {
            push_equation(s, side, stay_head, old_id);
            continue;
        }
        for (std::size_t k = 0; k < s->moved.size() && !g.regrouped; ++k)
            rekey(s, side, c, old_id, was_grouped, s->moved[k]);
        if (stay_was_alone && !g.regrouped) {
            bool keyable = true;
            for (std::int32_t y : g.lhs)
                if (alone(*s, y, stay_head)) keyable = false;
            if (keyable) key_and_queue(s, side, stay_head);
        }
        if (g.regrouped) mark_dirty(s, side);
    }
}

// Makes rows a and b one class in column c.
void merge(chase_state* s, std::int32_t c, std::int32_t a, std::int32_t b) {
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

    ++s->stats.merges;
    s->stats.moved_cells += s->moved.size();
    s->changed[static_cast<std::size_t>(c)] = 1;
    if (--s->classes[static_cast<std::size_t>(c)] == 1)
        for (std::int32_t side : s->targeted_by[static_cast<std::size_t>(c)])
            --s->sides[static_cast<std::size_t>(side)].live;
    if (!s->readers[static_cast<std::size_t>(c)].empty())
        tell_readers(s, c, mover, stay_head, stay_was_alone);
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
    const left_side& g = s->sides[static_cast<std::size_t>(side)];
    for (std::int32_t b : g.blocks) {
        column_block& block = s->blocks[static_cast<std::size_t>(b)];
        const row_pair* todo = pairs;
        std::size_t todo_count = count;
        if (block.columns.size() > 1) {
            s->kept.clear();
            for (std::size_t k = 0; k < count; ++k)
                if (join_rows(&block.joined, pairs[k].a, pairs[k].b)) s->kept.push_back(pairs[k]);
            todo = s->kept.data();
            todo_count = s->kept.size();
        }
        for (std::int32_t c : block.columns)
            for (std::size_t k = 0; k < todo_count; ++k) {
                if (s->classes[static_cast<std::size_t>(c)] == 1) break;
                merge(s, c, todo[k].a, todo[k].b);
            }
    }
}

void add_reader(chase_state* s, std::int32_t side) {
    left_side& g = s->sides[static_cast<std::size_t>(side)];
    if (g.swept) return;
    g.swept = true;
    for (std::int32_t c : g.lhs) s->readers[static_cast<std::size_t>(c)].push_back(side);
}

// Applies a left side to every row: finds every pair of rows that agrees on
// it now and makes them equal on its targets, and (with several columns)
// builds its table afresh.
void sweep(chase_state* s, std::int32_t side) {
    left_side& g = s->sides[static_cast<std::size_t>(side)];
    g.dirty = false;
    if (g.live == 0) return;
    ++s->stats.sweeps;
    const std::int32_t rows = s->rows;
    s->pairs.clear();
    if (g.lhs.empty()) {
        for (std::int32_t r = 1; r < rows; ++r) s->pairs.push_back(row_pair{r, 0});
    } else if (g.lhs.size() == 1) {
        const std::int32_t x = g.lhs[0];
        const std::int32_t* col = cell_column(*s, x);
        const std::int32_t* next = next_column(*s, x);
        for (std::int32_t r = 0; r < rows; ++r) {
            if (next[r] == r || head_of(*s, x, col[r]) != r) continue;
            for (std::int32_t j = next[r]; j != r; j = next[j]) s->pairs.push_back(row_pair{j, r});
        }
    } else {
        key_table* tb = g.regrouped ? &s->scratch_table : &g.table;
        clear_table(tb);
        for (std::int32_t r = 0; r < rows; ++r) {
            bool keyable = true;
            for (std::int32_t c : g.lhs)
                if (alone(*s, c, r)) {
                    keyable = false;
                    break;
                }
            if (!keyable) continue;
            const std::int32_t same =
                key_row(s, g, tb, !g.regrouped, tuple_hash(*s, g, r, -1, 0), r);
            if (same >= 0) {
                s->pairs.push_back(row_pair{r, same});
            } else if (same == key_no_room) {
                regroup_from_now_on(s, side);
                g.dirty = false;
                sweep(s, side);  // again, with the scratch table
                return;
            }
        }
    }
    add_reader(s, side);
    make_equations(s, side, s->pairs.data(), s->pairs.size());
}

// Makes the queued equations, and sweeps again what the limits made lose
// track, until nothing is left to do.
void run_to_end(chase_state* s) {
    for (std::int32_t side : s->order) sweep(s, side);
    for (;;) {
        while (!s->queue.empty()) {
            const equation e = s->queue.back();
            s->queue.pop_back();
            if (s->sides[static_cast<std::size_t>(e.side)].live == 0) continue;
            ++s->stats.equations;
            const row_pair pair{e.a, e.b};
            make_equations(s, e.side, &pair, 1);
        }
        if (s->overflowed) {
            s->overflowed = false;
            for (std::int32_t side : s->order) sweep(s, side);
            continue;
        }
        if (s->dirty.empty()) break;
        std::vector<std::int32_t> dirty;
        dirty.swap(s->dirty);
        for (std::int32_t side : dirty)
            if (s->sides[static_cast<std::size_t>(side)].dirty) sweep(s, side);
    }
}

// True when every column number of list lies in 0 .. cols - 1.
[[maybe_unused]] bool columns_in_range(const std::vector<std::int32_t>& list, std::int32_t cols) {
    for (std::int32_t c : list)
        if (c < 0 || c >= cols) return false;
    return true;
}

// Groups the dependencies by their set of left-side columns.
void make_left_sides(const workspace& ws, chase_state* s) {
    const std::int32_t cols = s->t->cols;
    std::unordered_map<std::string, std::int32_t> by_lhs;
    std::vector<std::int32_t> seen(static_cast<std::size_t>(cols), -1);
    std::int32_t number = 0;
    for (const dependency& dep : ws.dependency_list) {
        assert(columns_in_range(dep.lhs, cols) && columns_in_range(dep.rhs, cols));
        std::vector<std::int32_t> lhs = dep.lhs;
        std::sort(lhs.begin(), lhs.end());
        lhs.erase(std::unique(lhs.begin(), lhs.end()), lhs.end());
        for (std::int32_t c : lhs) seen[static_cast<std::size_t>(c)] = number;
        std::vector<std::int32_t> targets;
        for (std::int32_t c : dep.rhs)
            if (seen[static_cast<std::size_t>(c)] != number) targets.push_back(c);
        ++number;
        if (targets.empty()) continue;
        const std::string key(reinterpret_cast<const char*>(lhs.data()),
                              lhs.size() * sizeof(std::int32_t));
        auto found = by_lhs.find(key);
        if (found == by_lhs.end()) {
            found = by_lhs.emplace(key, static_cast<std::int32_t>(s->sides.size())).first;
            s->sides.emplace_back();
            s->sides.back().lhs = std::move(lhs);
        }
        left_side& g = s->sides[static_cast<std::size_t>(found->second)];
        g.targets.insert(g.targets.end(), targets.begin(), targets.end());
    }
    for (left_side& g : s->sides) {
        std::sort(g.targets.begin(), g.targets.end());
        g.targets.erase(std::unique(g.targets.begin(), g.targets.end()), g.targets.end());
    }
}

// Sorts the target columns into blocks: columns written by the same left
// sides.
void make_blocks(chase_state* s) {
    const std::int32_t cols = s->t->cols;
    s->targeted_by.assign(static_cast<std::size_t>(cols), {});
    for (std::size_t k = 0; k < s->sides.size(); ++k)
        for (std::int32_t c : s->sides[k].targets)
            s->targeted_by[static_cast<std::size_t>(c)].push_back(static_cast<std::int32_t>(k));
    std::vector<std::pair<std::uint64_t, std::int32_t>> keyed;
    for (std::int32_t c = 0; c < cols; ++c) {
        const std::vector<std::int32_t>& writers = s->targeted_by[static_cast<std::size_t>(c)];
        if (writers.empty()) continue;
        std::uint64_t h = 0x9E3779B97F4A7C15ULL;
        for (std::int32_t side : writers)
            h = (h ^ static_cast<std::uint32_t>(side)) * 0xBF58476D1CE4E5B9ULL;
        keyed.emplace_back(h, c);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::int32_t> block_of(static_cast<std::size_t>(cols), -1);
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        const std::int32_t c = keyed[k].second;
        const std::vector<std::int32_t>& writers = s->targeted_by[static_cast<std::size_t>(c)];
        // Equal writers have equal hashes: look back over this hash's run.
        std::int32_t b = -1;
        for (std::size_t j = k; j > 0 && keyed[j - 1].first == keyed[k].first && b < 0; --j) {
            const std::int32_t other = keyed[j - 1].second;
            if (s->targeted_by[static_cast<std::size_t>(other)] == writers)
                b = block_of[static_cast<std::size_t>(other)];
        }
        if (b < 0) {
            b = static_cast<std::int32_t>(s->blocks.size());
            s->blocks.emplace_back();
        }
        block_of[static_cast<std::size_t>(c)] = b;
        s->blocks[static_cast<std::size_t>(b)].columns.push_back(c);
    }
    for (column_block& block : s->blocks) {
        std::sort(block.columns.begin(), block.columns.end());
        if (block.columns.size() > 1) block.joined.assign(static_cast<std::size_t>(s->rows), -1);
    }
    for (left_side& g : s->sides) {
        for (std::int32_t c : g.targets) {
            const std::int32_t b = block_of[static_cast<std::size_t>(c)];
            if (g.blocks.empty() ||
                std::find(g.blocks.begin(), g.blocks.end(), b) == g.blocks.end())
                g.blocks.push_back(b);
        }
    }
}

// The order of the first sweeps: the reverse postorder of a depth-first
// search over left sides and columns (a left side leads to its targets, a
// column to the left sides that read it), or the postorder itself.
void make_order(chase_state* s) {
    const std::int32_t n_sides = static_cast<std::int32_t>(s->sides.size());
    const std::int32_t cols = s->t->cols;
    std::vector<std::vector<std::int32_t>> read_by(static_cast<std::size_t>(cols));
    for (std::int32_t k = 0; k < n_sides; ++k)
        for (std::int32_t c : s->sides[static_cast<std::size_t>(k)].lhs)
            read_by[static_cast<std::size_t>(c)].push_back(k);
    // Nodes: left side k is k, column c is n_sides + c.
    std::vector<char> visited(static_cast<std::size_t>(n_sides) + static_cast<std::size_t>(cols),
                              0);
    std::vector<std::pair<std::int32_t, std::size_t>> stack;  // node, next edge
    std::vector<std::int32_t> finished;
    for (std::int32_t root = 0; root < n_sides; ++root) {
        if (visited[static_cast<std::size_t>(root)]) continue;
        visited[static_cast<std::size_t>(root)] = 1;
        stack.emplace_back(root, 0);
        while (!stack.empty()) {
            const std::int32_t node = stack.back().first;
            const std::size_t edge = stack.back().second++;
            const std::vector<std::int32_t>& out =
                node < n_sides ? s->sides[static_cast<std::size_t>(node)].targets
                               : read_by[static_cast<std::size_t>(node - n_sides)];
            if (edge < out.size()) {
                const std::int32_t to = node < n_sides ? n_sides + out[edge] : out[edge];
                if (!visited[static_cast<std::size_t>(to)]) {
                    visited[static_cast<std::size_t>(to)] = 1;
                    stack.emplace_back(to, 0);
                }
                continue;
            }
            stack.pop_back();
            if (node < n_sides) finished.push_back(node);
        }
    }
    if (s->limits.order == sweep_order::topological) std::reverse(finished.begin(), finished.end());
    s->order = std::move(finished);
}

// Sizes the per-column arrays and links the class lists of every column that
// some left side reads or writes.
void make_columns(chase_state* s) {
    const std::int32_t rows = s->rows;
    const std::int32_t cols = s->t->cols;
    const std::size_t n = static_cast<std::size_t>(cols);
    s->next_offset.assign(n, -1);
    s->distinguished_head.assign(n, -1);
    s->classes.assign(n, 0);
    s->readers.assign(n, {});
    s->changed.assign(n, 0);
    std::vector<char> named(n, 0);
    for (const left_side& g : s->sides) {
        for (std::int32_t c : g.lhs) named[static_cast<std::size_t>(c)] = 1;
        for (std::int32_t c : g.targets) named[static_cast<std::size_t>(c)] = 1;
    }
    std::int64_t listed = 0;
    for (std::size_t c = 0; c < n; ++c)
        if (named[c]) s->next_offset[c] = listed++ * rows;
    s->next_cells.reset(new std::int32_t[static_cast<std::size_t>(listed * rows)]);
    for (std::int32_t c = 0; c < cols; ++c) {
        const std::int32_t* col = cell_column(*s, c);
        std::int32_t first = -1;
        std::int32_t last = -1;
        std::int32_t others = 0;
        std::int32_t* next = named[static_cast<std::size_t>(c)] ? next_column(*s, c) : nullptr;
        for (std::int32_t r = 0; r < rows; ++r) {
            assert(col[r] == distinguished_symbol || col[r] == r);
            if (col[r] != distinguished_symbol) {
                ++others;
                if (next != nullptr) next[r] = r;
                continue;
            }
            if (first < 0)
                first = r;
            else if (next != nullptr)
                next[last] = r;
            last = r;
        }
        if (first >= 0 && next != nullptr) next[last] = first;
        s->distinguished_head[static_cast<std::size_t>(c)] = first;
        s->classes[static_cast<std::size_t>(c)] = others + (first >= 0 ? 1 : 0);
    }
    for (left_side& g : s->sides)
        for (std::int32_t c : g.targets)
            if (s->classes[static_cast<std::size_t>(c)] > 1) ++g.live;
}

// Rewrites each changed column from class identifiers to symbols: -1 stays,
// any other class takes its smallest row number, the first row met.
void write_symbols(chase_state* s) {
    const std::int32_t rows = s->rows;
    std::vector<std::int32_t> symbol(static_cast<std::size_t>(rows));
    std::vector<std::int32_t> stamp(static_cast<std::size_t>(rows), -1);
    for (std::int32_t c = 0; c < s->t->cols; ++c) {
        if (!s->changed[static_cast<std::size_t>(c)]) continue;
        std::int32_t* col = cell_column(*s, c);
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::int32_t id = col[r];
            if (id < 0) continue;
            const std::size_t k = static_cast<std::size_t>(id);
            if (stamp[k] != c) {
                stamp[k] = c;
                symbol[k] = r;
            }
            col[r] = symbol[k];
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
    limits.table_bytes = saturating_mul_add(rows, cols * 2, std::uint64_t{4} << 20);
    limits.queue_entries = std::max<std::uint64_t>(std::uint64_t{1} << 18, rows);
    return limits;
}

std::uint64_t chase_memory_bytes(std::uint64_t rows, std::uint64_t cols) {
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    const chase_limits limits = default_chase_limits(rows, cols);
    // Per cell: the tableau, the class lists, and the block union-finds (at
    // most one block of two or more columns per two columns).
    std::uint64_t bytes = saturating_mul_add(rows, saturating_mul_add(cols, 8, cols / 2 * 4), 0);
    // The tables, the queue.
    bytes = saturating_mul_add(1, bytes, limits.table_bytes);
    bytes = saturating_mul_add(limits.queue_entries, sizeof(equation), bytes);
    // Per row: relabelled rows, two lists of pairs, the symbols and stamps of
    // the last step, the scratch table (at most four slots per row).
    bytes = saturating_mul_add(rows, 4 + 8 + 8 + 8 + 32, bytes);
    // Per column: offsets, heads, counts, flags, the reader and writer lists'
    // headers, the search's lists and marks; and a little more.
    bytes = saturating_mul_add(cols, 160, bytes);
    return bytes == top ? top : saturating_mul_add(1, bytes, std::uint64_t{1} << 16);
}

void make_initial_tableau(const workspace& ws, tableau* t) {
    const std::size_t rows = ws.schema_list.size();
    const std::size_t cols = ws.attribute_table.size();
    assert(rows <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    assert(cols <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    t->rows = static_cast<std::int32_t>(rows);
    t->cols = static_cast<std::int32_t>(cols);
    t->cells.reset(new std::int32_t[rows * cols]);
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
    assert(static_cast<std::size_t>(t->rows) == ws.schema_list.size());
    assert(static_cast<std::size_t>(t->cols) == ws.attribute_table.size());
    chase_state s;
    s.t = t;
    s.rows = t->rows;
    s.limits = limits;
    if (t->rows >= 2) {  // with fewer rows no two rows can agree
        make_left_sides(ws, &s);
        make_blocks(&s);
        make_columns(&s);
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
    const std::size_t rows = static_cast<std::size_t>(t.rows);
    std::vector<char> whole(rows, 1);
    for (std::size_t c = 0; c < static_cast<std::size_t>(t.cols); ++c) {
        const std::int32_t* col = t.cells.get() + c * rows;
        for (std::size_t r = 0; r < rows; ++r)
            if (col[r] != distinguished_symbol) whole[r] = 0;
    }
    for (std::size_t r = 0; r < rows; ++r)
        if (whole[r]) return static_cast<std::int32_t>(r);
    return -1;
}

bool is_lossless(const workspace& ws) {
    tableau t;
    make_initial_tableau(ws, &t);
    chase_tableau(ws, &t);
    return distinguished_row(t) >= 0;
}
