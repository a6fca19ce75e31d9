// The state of one chase run, shared by the chase's rooms: the class lists
// and forests (classes.cpp), the key tables (keys.cpp), the scheduler
// (scheduler.cpp), the sweep (sweep.cpp) and the invariant check
// (chase_check.cpp). chase.cpp sets a run up and takes its tableau back.
//
// A run keeps the named columns of the tableau as sparse cells
// (column_cells.h): a row without a cell in a column is alone there. A listed
// column holds in each cell its row's class identifier (-1 for the class of
// the rows that held -1, else the number of the class's head row) and links
// its rows in circular lists; any other named column is a forest. Everything
// else here follows from the plan and the cells; chase_state_holds() checks
// it.
#ifndef LOSSLESS_JOIN_CHASE_RUN_H
#define LOSSLESS_JOIN_CHASE_RUN_H

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "chase/chase.h"
#include "chase/chase_internal.h"
#include "chase/column_cells.h"
#include "chase/key_table.h"
#include "chase/plan.h"

struct row_pair {
    std::int32_t a;
    std::int32_t b;
};

// Where a left side is in the run. It is first swept at its turn; from then
// on it is kept up (every merge in its columns tells it what that changes)
// or waits to be swept again. One whose table does not fit in the budget,
// whose sweep takes the rows holding -1 by bits, or whose columns many other
// left sides read, is regrouped for the rest of the run: the first merge in its columns after a
// sweep makes it dirty, and its next sweep waits until the rows relabelled in its columns since the
// last one pay for it.
//
//   unswept         -> kept_up, or regrouped when its table does not fit,
//                      it is swept by bits or its columns are crowded (swept)
//   kept_up         -> dirty (its work passed its limit, or the queue was full)
//                      regrouped_dirty (its table no longer fits)
//   dirty           -> kept_up, or regrouped (swept)
//   regrouped       -> regrouped_dirty (a row of its columns relabelled)
//   regrouped_dirty -> regrouped (swept), put_off (its turn came first)
//   put_off         -> regrouped (swept once its work pays for it),
//                      due (nothing else is left to do)
//   due             -> regrouped (swept)
//
// Pending equations exist only in kept_up. kept_up and regrouped are clean:
// those, and only those, are listed as readers of their columns. Every other
// phase waits for a sweep; every such left side with targets left is in the
// scheduler's rounds, but put_off ones, which wait in their columns' wake-ups.
enum class side_phase : std::uint8_t {
    unswept,
    kept_up,
    dirty,
    regrouped,
    regrouped_dirty,
    put_off,
    due,
};

// Swept once: merges in its columns concern it from now on.
inline bool is_swept(side_phase p) { return p != side_phase::unswept; }
// Without a table for the rest of the run.
inline bool is_regrouped(side_phase p) {
    return p == side_phase::regrouped || p == side_phase::regrouped_dirty ||
           p == side_phase::put_off || p == side_phase::due;
}
// To be swept again; not kept up until then.
inline bool is_dirty(side_phase p) {
    return p != side_phase::kept_up && p != side_phase::regrouped;
}

// A put-off left side waiting in its k-th column's wake-ups.
struct wake_up {
    std::int64_t threshold;
    std::int32_t side;
    std::int32_t k;
};
inline bool operator>(const wake_up& a, const wake_up& b) { return a.threshold > b.threshold; }

// What the run knows of one left side.
struct side_state {
    std::int32_t table = -1;  // its table, with two or more columns, unless regrouped
    std::int32_t live = 0;    // targets still holding more than one class
    std::int64_t work = 0;    // equations queued and rows looked up again since its
                              // last sweep (kept up)
    // The row its table holds for the tuple of -1s, or -1.
    std::int32_t all_distinguished = -1;
    // Its pending equations: each pair of rows agrees on the left side and
    // is to be equal on its targets. Released whenever emptied.
    std::vector<row_pair> pending;
    side_phase phase = side_phase::unswept;
    bool scheduled = false;  // waiting in a round (the rounds' mark, not a phase)
};

struct chase_run {
    const chase_plan* plan = nullptr;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    chase_limits limits;
    chase_stats stats;

    std::vector<side_state> sides;
    std::vector<key_table> tables;
    std::vector<column_cells> joined;  // a union-find per block of several columns
    std::uint64_t table_bytes = 0;     // held by the left sides' tables now
    std::uint64_t schema_cells = 0;    // of all columns
    std::uint64_t grouped_total = 0;   // grouped, over all listed columns
    key_table scratch_table;           // for regrouped left sides
    // Per block: its union-find's place in joined, or -1 (a block of one column).
    std::vector<std::int32_t> joined_at;

    // Per column (those kept for listed columns only: up to the last listed
    // one, listed_end()).
    // The clean left sides reading the column (kept up or regrouped), and
    // finished ones not yet dropped; reader_pos holds, per left side and
    // column of it, its place in that list or -1. The entries of a left
    // side's columns start at its first_slot.
    std::vector<std::vector<std::int32_t>> readers;
    std::vector<std::int64_t> reader_pos;
    std::vector<std::int64_t> first_slot;
    // Rows relabelled in the column so far; swept_at holds, per left side and
    // column of it, that count at the left side's last sweep.
    std::vector<std::int64_t> relabelled;
    std::vector<std::int64_t> swept_at;
    // The put-off left sides reading the listed column, least threshold
    // first: each is woken once the column's relabelled rows reach its
    // threshold. A left side and column has at most one entry (armed),
    // perhaps a stale one.
    std::vector<std::vector<wake_up>> waiting;
    std::vector<char> armed;
    cell_arena arena;                              // the dense columns' arrays
    std::vector<column_cells> columns;             // the named ones' cells
    std::vector<std::int32_t> distinguished_head;  // first row holding -1, or -1
    std::vector<std::int32_t> classes;             // classes the column holds
    std::vector<std::int32_t> grouped;             // rows not alone (listed columns)
    std::vector<std::int32_t> minus_rows;          // rows holding -1 (listed columns)
    // Per listed column: a bit per row, set when the row holds -1 (minus) /
    // is not alone in its class (grouped); empty until a sweep first reads
    // the column so, which it does only once the column is dense.
    std::vector<std::vector<std::uint64_t>> minus_bits;
    std::vector<std::vector<std::uint64_t>> grouped_bits;
    std::vector<std::vector<std::int32_t>> grouped_heads;  // their classes' heads, and stale ones
    std::vector<char> changed;

    // Pending work.
    std::uint64_t pending_total = 0;  // equations pending, over all left sides
    // The left sides with work, a bit per position in the plan's order: those
    // of this round (all after the one being worked on) and those of the
    // next, with their counts.
    std::vector<std::uint64_t> this_round;
    std::vector<std::uint64_t> next_round;
    std::size_t in_this_round = 0;
    std::size_t in_next_round = 0;
    std::int32_t at = -1;  // the position of the left side being worked on
    std::vector<std::int32_t> deferred;

    // Scratch, reused.
    std::vector<std::int32_t> moved;                // rows relabelled by the last merge
    std::vector<row_pair> pairs;                    // equations found by a sweep
    std::vector<row_pair> kept;                     // those not yet made on a block
    std::vector<const column_cells*> side_cells;    // a swept left side's columns
    std::vector<const column_cells*> target_cells;  // and its targets'
    std::vector<std::uint64_t> agree_bits;          // rows holding -1 throughout a left side
    std::vector<std::uint64_t> keyable_bits;        // the others grouped in each of its columns
    // Per row, for a sweep keying in the scratch table: the first row it met
    // in the class numbered so, valid where stamped with the sweep's stamp.
    std::uint32_t sweep_stamp = 0;
    std::vector<std::uint32_t> first_stamp;
    std::vector<std::int32_t> first_row;
    std::vector<std::int32_t> table_rows;        // the rows it leaves to the table
    std::vector<const column_cells*> key_cells;  // its key columns
    std::vector<std::int32_t> key_columns;       // its columns of several classes
    std::vector<std::uint64_t> differ_bits;      // those not holding -1 in a target

    // Twins: rows one class with another row in every named column, as they
    // then stay. A row in twin_bits is the twin of a row not in them, which
    // finds every pair it would: a sweep without a kept table leaves it out.
    // Only a row grouped in every listed column (grouped_in) can be one.
    // Twins are sought once sweeps have found as many such rows one class
    // with the row of their tuple on every target as there are rows
    // (candidates): from then on row_hash holds, per row, the sum over the
    // listed columns of a weight of its class there (twin_hash()), kept by
    // every relabel, so that twins have equal sums; a pair found so is
    // compared in every named column (the forests first) before it counts.
    // Once more pairs than rows, or pairs that read more cells than the
    // schemas and the merges hold, have been compared without being twins
    // (as rows equal in every listed column but a forest are, again and
    // again), twins are no longer sought and row_hash is released for good.
    std::vector<std::uint64_t> row_hash;
    std::vector<std::uint64_t> twin_bits;  // the twins, counted in stats.twins
    std::vector<std::int32_t> grouped_in;  // per row, the listed columns it is grouped in
    std::int32_t listed_columns = 0;
    std::vector<std::int32_t> forest_columns;  // named columns not listed
    std::uint64_t twin_misses = 0;             // pairs compared that were no twins
    std::uint64_t missed_cells = 0;            // and the cells they read
    std::uint64_t twin_candidates = 0;
};

// One past the last listed column of plan, 0 when none: the columns that
// the run's lists for listed columns cover, as no other column needs them.
inline std::size_t listed_end(const chase_plan& plan) {
    std::size_t end = plan.listed.size();
    while (end > 0 && plan.listed[end - 1] == 0) --end;
    return end;
}

inline side_state& side_at(chase_run* s, std::int32_t side) {
    return s->sides[static_cast<std::size_t>(side)];
}

inline const column_cells& column(const chase_run& s, std::int32_t c) {
    return s.columns[static_cast<std::size_t>(c)];
}
inline column_cells* column(chase_run* s, std::int32_t c) {
    return &s->columns[static_cast<std::size_t>(c)];
}

// The cell of row r in the named column c: a class identifier (listed) or
// a forest's parent or root mark.
inline std::int32_t cell_of(const chase_run& s, std::int32_t c, std::int32_t r) {
    return value_of(column(s, c), r);
}

inline bool is_listed(const chase_run& s, std::int32_t c) {
    return s.plan->listed[static_cast<std::size_t>(c)] != 0;
}

// True when row r is alone in its class of the listed column c.
inline bool alone(const chase_run& s, std::int32_t c, std::int32_t r) {
    return next_of(column(s, c), r) == r;
}

// The row at the head of class id's list in the listed column c.
inline std::int32_t head_of(const chase_run& s, std::int32_t c, std::int32_t id) {
    return id >= 0 ? id : s.distinguished_head[static_cast<std::size_t>(c)];
}

// True when row r heads a class of several rows in the listed column c.
inline bool heads_group(const chase_run& s, std::int32_t c, std::int32_t r) {
    return !alone(s, c, r) && head_of(s, c, cell_of(s, c, r)) == r;
}

// True when every class of row r in the columns of cols holds another row.
inline bool keyable(const chase_run& s, int_range cols, std::int32_t r) {
    for (std::int32_t c : cols)
        if (alone(s, c, r)) return false;
    return true;
}

// True when row r holds -1 in every column of cols (listed columns all).
inline bool distinguished_in_all(const chase_run& s, int_range cols, std::int32_t r) {
    for (std::int32_t c : cols)
        if (cell_of(s, c, r) != distinguished_symbol) return false;
    return true;
}

// True when rows a and b are known to be in one class on every target of the
// left side: an equation between them would change nothing. A forest target
// is not looked into (that would shorten its paths): it counts as differing.
inline bool same_on_targets(const chase_run& s, std::int32_t side, std::int32_t a, std::int32_t b) {
    for (std::int32_t c : s.plan->targets_of(side)) {
        if (!is_listed(s, c)) return false;
        const column_cells& col = column(s, c);
        if (value_of(col, a) != value_of(col, b)) return false;
    }
    return true;
}

// What class id of the listed column c adds to a row's hash: the class's
// number times an odd mix of the column, so that a relabel adds the same
// amount to each row it moves.
inline std::uint64_t column_weight(std::int32_t c) {
    std::uint64_t x = static_cast<std::uint64_t>(c) + 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return (x ^ (x >> 31)) | 1;
}
inline std::uint64_t twin_hash(std::int32_t c, std::int32_t id) {
    return column_weight(c) * static_cast<std::uint64_t>(static_cast<std::int64_t>(id));
}

// True when row r is a twin left out of sweeps without a kept table.
inline bool is_twin(const chase_run& s, std::int32_t r) {
    return s.stats.twins > 0 &&
           ((s.twin_bits[static_cast<std::size_t>(r) / 64] >> (static_cast<unsigned>(r) % 64)) & 1);
}

// Hash of row r's tuple of class identifiers in the columns of cols; when x
// is one of them, x_id stands for the row's identifier in x.
inline std::uint32_t tuple_hash(const chase_run& s, int_range cols, std::int32_t r, std::int32_t x,
                                std::int32_t x_id) {
    std::uint64_t h = 0x243F6A8885A308D3ULL;
    for (std::int32_t c : cols) {
        const std::int32_t id = c == x ? x_id : cell_of(s, c, r);
        h = (h ^ static_cast<std::uint32_t>(id)) * 0x9E3779B97F4A7C15ULL;
        h ^= h >> 29;
    }
    return static_cast<std::uint32_t>(h >> 32);
}

inline bool same_tuple(const chase_run& s, int_range cols, std::int32_t a, std::int32_t b) {
    for (std::int32_t c : cols) {
        const column_cells& col = column(s, c);
        if (value_of(col, a) != value_of(col, b)) return false;
    }
    return true;
}

// A forest column: a union-find of the column's classes in its own cells.
// The root of a class is its smallest row; it holds -1 when the class holds a
// row that held -1, else its own number; any other row holds its parent, a
// smaller row. An initial column is a forest of single rows.
inline bool is_root(std::int32_t cell, std::int32_t r) { return cell < 0 || cell == r; }

// The root of row r's class in the forest col, halving the path (only rows
// with a cell have a parent, so no row is given a cell).
inline std::int32_t find_in_dense_forest(std::int32_t* cells, std::int32_t r) {
    for (;;) {
        const std::int32_t p = cells[r];
        if (is_root(p, r)) return r;
        const std::int32_t q = cells[p];
        if (is_root(q, p)) return p;
        cells[r] = q;
        r = q;
    }
}
inline std::int32_t find_in_forest(column_cells* col, std::int32_t r) {
    if (col->dense) return find_in_dense_forest(col->value, r);
    for (;;) {
        const std::int32_t p = value_of(*col, r);
        if (is_root(p, r)) return r;
        const std::int32_t q = value_of(*col, p);
        if (is_root(q, p)) return p;
        set_value(col, r, q);
        r = q;
    }
}

// True when the left side's phase agrees with the rest of its state (see
// side_phase). Reads only the side and the table it holds.
bool side_phase_holds(const chase_run& s, std::int32_t side);

// Notes that the rows of s->moved have joined the -1 class of the listed
// column c.
inline void note_minus_rows(chase_run* s, std::int32_t c) {
    const std::size_t k = static_cast<std::size_t>(c);
    s->minus_rows[k] += static_cast<std::int32_t>(s->moved.size());
    std::vector<std::uint64_t>& bits = s->minus_bits[k];
    if (bits.empty()) return;
    for (std::int32_t r : s->moved)
        bits[static_cast<std::size_t>(r) / 64] |= std::uint64_t{1}
                                                  << (static_cast<unsigned>(r) % 64);
}

// Class lists and forests (classes.cpp).
void add_grouped(chase_run* s, std::int32_t c, std::int32_t r);
void add_grouped_class(chase_run* s, std::int32_t c, std::int32_t head);
void merge(chase_run* s, std::int32_t c, std::int32_t a, std::int32_t b);
void make_equations(chase_run* s, std::int32_t side, const std::vector<row_pair>& pairs);
void write_symbols(chase_run* s);

// Key tables (keys.cpp).
constexpr std::int32_t key_entered = -1;
constexpr std::int32_t key_no_room = -2;
std::int32_t find_same(const chase_run& s, int_range cols, const key_table& tb, std::uint32_t h,
                       std::int32_t r);
std::int32_t key_row(chase_run* s, int_range cols, key_table* tb, bool budgeted, std::uint32_t h,
                     std::int32_t r);
void key_and_queue(chase_run* s, std::int32_t side, std::int32_t r);
void rekey(chase_run* s, std::int32_t side, std::int32_t x, std::int32_t old_id, bool was_grouped,
           std::int32_t r);
void lose_table(chase_run* s, std::int32_t side, bool to_scratch);

// The scheduler (scheduler.cpp; its hot path inline below).
// The entry of the per left side and column arrays for its k-th column.
inline std::size_t side_slot(const chase_run& s, std::int32_t side, std::size_t k) {
    return static_cast<std::size_t>(s.first_slot[static_cast<std::size_t>(side)]) + k;
}
// Sets up the readers lists, the counts of relabelled rows and the wake-ups
// of the plan's columns, all empty.
void start_readers(chase_run* s);
// Lists the left side as a reader of each of its columns, noting their
// relabelled rows as of its sweep / takes it out of every list that holds it.
void add_reader(chase_run* s, std::int32_t side);
void drop_reader(chase_run* s, std::int32_t side);
// Rows relabelled in the left side's columns since its last sweep.
std::int64_t relabelled_since_sweep(const chase_run& s, std::int32_t side);
void drop_pending(chase_run* s, std::int32_t side);
void regroup_from_now_on(chase_run* s, std::int32_t side);
void mark_dirty(chase_run* s, std::int32_t side);
void tell_readers_now(chase_run* s, std::int32_t c, std::int32_t old_id, std::int32_t stay_head,
                      bool stay_was_alone);

// Tells the left sides reading the listed column c that the class old_id,
// whose rows are s->moved, has joined the class with head row stay_head
// (alone before when stay_was_alone), and wakes the put-off ones it pays
// for. Most merges have neither, and cost a count.
inline void tell_readers(chase_run* s, std::int32_t c, std::int32_t old_id, std::int32_t stay_head,
                         bool stay_was_alone) {
    const std::size_t column = static_cast<std::size_t>(c);
    s->relabelled[column] += static_cast<std::int64_t>(s->moved.size());
    if (!s->readers[column].empty() || !s->waiting[column].empty())
        tell_readers_now(s, c, old_id, stay_head, stay_was_alone);
}
void run_to_end(chase_run* s);

// The sweep (sweep.cpp).
void sweep(chase_run* s, std::int32_t side);

// The invariant check (chase_check.cpp), under assertions only.
bool chase_state_holds(const chase_run& s, bool drained);

// The path of one equation, inline: make_equations() (classes.cpp) runs
// it once per equation and target column, and a forest's merge tells its
// readers through it.

// Words of a bit per row.
inline std::size_t row_words(const chase_run& s) {
    return (static_cast<std::size_t>(s.rows) + 63) / 64;
}

// Rows of the listed column c in a class of several rows other than -1's.
inline std::int64_t grouped_apart(const chase_run& s, std::int32_t c) {
    const std::size_t k = static_cast<std::size_t>(c);
    return s.grouped[k] - (s.minus_rows[k] >= 2 ? s.minus_rows[k] : 0);
}

// What a sweep of the left side of several columns costs when it takes the
// rows holding -1 throughout by words of bits, or -1 when it cannot
// (sweep.cpp).
std::int64_t bits_sweep_cost(const chase_run& s, std::int32_t side);

// What a sweep of the left side costs: the rows it reads, the grouped rows
// of its listed column with fewest of them, else all; or the words and rows
// of bits_sweep_cost() when fewer.
inline std::int64_t sweep_cost(const chase_run& s, std::int32_t side) {
    const int_range cols = s.plan->columns_of(side);
    std::int64_t cost = s.rows;
    for (std::int32_t c : cols)
        if (is_listed(s, c))
            cost = std::min<std::int64_t>(cost, s.grouped[static_cast<std::size_t>(c)]);
    if (cols.size() < 2) return cost;
    const std::int64_t by_bits = bits_sweep_cost(s, side);
    return by_bits >= 0 ? std::min(cost, by_bits) : cost;
}

// The work after which a left side is swept again instead.
inline std::int64_t work_limit(const chase_run& s, std::int32_t side) {
    return std::min<std::int64_t>(s.limits.sweep_after, sweep_cost(s, side) + 64);
}

// Puts the left side among those with work, in this round when its
// position comes after the one being worked on, else in the next.
inline void schedule(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    if (g.scheduled) return;
    g.scheduled = true;
    const std::int32_t position = s->plan->position[static_cast<std::size_t>(side)];
    const std::uint64_t bit = std::uint64_t{1} << (static_cast<unsigned>(position) % 64);
    const std::size_t word = static_cast<std::size_t>(position) / 64;
    if (position > s->at) {
        s->this_round[word] |= bit;
        ++s->in_this_round;
    } else {
        s->next_round[word] |= bit;
        ++s->in_next_round;
    }
}

// Queues an equation. When the pending ones are at their cap, or the left side has done as
// much work since its last sweep as a sweep costs, marks the left side to be
// swept again instead, which finds the equation anew.
inline void push_equation(chase_run* s, std::int32_t side, std::int32_t a, std::int32_t b) {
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

#endif
