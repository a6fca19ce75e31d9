// The chase with multivalued dependencies; see multivalued.h.
//
// The run works in rounds. A round first applies the functional dependencies
// until none changes anything, then each multivalued dependency once; the
// run ends after a round in which no row was added (the functional ones were
// already quiet at its start), or when a row it may stop at is all
// distinguished.
//
// Storage. The cells are row-major with room for `capacity` rows, so that a
// row is appended in place and every lookup, comparison and copy of a row
// reads one short run of memory; the capacity doubles when full, up to the
// row limit. The equate rule walks a column with a stride of a row. The rows
// are kept distinct: when equating makes two rows equal, the later one is
// dropped and the rows after it move up, in order (a hash set of rows, made
// afresh, finds them).
//
// Functional dependencies. One pass over the rows per dependency with an
// index of its left side: a hash table from the tuple of the row's symbols
// on the left side to the first row holding it. A row that finds another
// row there is equated with it on the right side. Equating never makes
// equal symbols differ, so a pair that agreed when it was indexed still
// agrees; a row whose tuple changed after it was indexed is found by the
// next pass, and passes repeat until one changes nothing. A dependency that
// held after its pass is passed over until a column of its left side
// changes. Equating keeps the smaller symbol, so the quiet tableau does not
// depend on the order of the equations.
//
// Multivalued dependencies X ->> Y. The rows are put into groups that agree
// on X by a hash table of their tuples on X. A group is closed under the
// rule exactly when it holds every combination of a part on X and Y (taken
// from one of its rows) with a part on the other columns (taken from one of
// its rows); since the rows are distinct, that is when the number of
// distinct parts of the two kinds multiplied gives the group's size. A
// group's parts are told apart by hashing, each row gets the numbers of its
// two parts, and the pairs of numbers its rows hold, sorted, are the
// combinations it holds: the missing ones are added as new rows, without
// looking rows up. The groups are taken in the order of their symbols on X
// (in the order of X's columns), and within a group the combinations in the
// order of the parts' symbols (columns ascending), the part on X and Y
// first; so the rows are added in an order fixed by the tableau alone.
//
// A group whose rows were all there when the dependency was last applied
// is closed: that application gave its group every missing combination,
// and the rows it added are the ones after those it looked at. Such a group
// is not looked at again; so the round that finds nothing left to add
// hashes the rows once per dependency and no group. Equations outside X
// keep it closed (its rows keep their tuples on X, and the combinations of
// its parts, each kind mapped on its own columns, are all still there;
// rows made equal are dropped in order, so it is still all before the
// mark); an equation in a column of X may join groups, and then every
// group of the dependency is looked at again.
//
// Cost, for a tableau that ends with n rows of c columns, f functional and m
// multivalued dependencies: a round costs O(f * n) lookups of left-side
// tuples per pass, and per multivalued dependency O(n) lookups of tuples on
// X, the groups' parts hashed (O(c) a row of a group looked at), their
// pairs sorted, and one step per row the groups hold afterwards; each
// equation costs a walk of one column, O(n), and there are at most as many
// as there are symbols (c times the schemas). Every round but the last adds
// a row or makes an equation. Memory (multivalued_chase_memory_bytes): per
// row, its cells twice over (the old and the new cells while the capacity
// doubles), one hash table of at most four slots of 8 bytes (the left
// side's index, the groups' and parts' tables and the rows' set, one at a
// time) and at most 64 bytes of numbers of rows and parts for the groups:
// with c columns, 8c + 96 bytes a row, plus 64 bytes a column and 16 KiB.
// (The final tableau is copied out of the run's cells, which never hold
// more than the row limit: the two together stay within twice the cells.)
//
// The bound. The rows grow exponentially with the number of multivalued
// dependencies (k independent ones over two rows make 2^(k+1)), so the run
// (driver/run.cpp) gives the chase the most rows that memory holds by the
// rule of the memory check: n = multivalued_row_limit(available, c), the
// largest n with n (8c + 96) + 64c + 16 KiB within the memory the system can
// give (and below 2^31 - 1). The capacity never passes n, so the chase's
// memory stays within that figure; when one more row is needed the chase
// stops, and the run ends with an error instead of a verdict. Time follows
// the rows: each round hashes them once per multivalued dependency.
#include "chase/multivalued.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// The largest number of rows: row numbers plus one fit in 32 bits signed.
constexpr std::uint64_t most_rows =
    static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) - 1;

// Bytes per row besides its cells: one hash table (four slots of 8 bytes)
// and the groups' numbers (sixteen ints at most: a row's group, the groups'
// offsets, their rows, the open groups, each row's two parts, the parts'
// rows and ranks, and the pairs, two ints each).
constexpr std::uint64_t row_overhead_bytes = 4 * 8 + 16 * 4;
// Bytes per column: flags and lists of columns; and a fixed part.
constexpr std::uint64_t column_bytes = 64;
constexpr std::uint64_t fixed_bytes = std::uint64_t{1} << 14;

// A hash table of numbers by linear probing: a slot holds a hash in its
// high half and a number plus one in its low half, 0 when free.
struct number_table {
    std::vector<std::uint64_t> slots;  // size 0 or a power of two
};

struct mvd_run {
    const workspace* ws = nullptr;
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    std::int32_t capacity = 0;
    std::int32_t max_rows = 0;
    std::int32_t stop_row = -1;             // stop once a row up to this one is all distinguished
    std::unique_ptr<std::int32_t[]> cells;  // row r starts at r * cols
    number_table table;                     // one lookup at a time, reused
    std::vector<std::int32_t> all_columns;  // 0 .. cols - 1
    std::vector<char> column_changed;       // by column: equated in since last looked at
    // Per dependency: the rows before this one were closed under it when it
    // was last applied (0 once an equation has changed a column of its left
    // side since).
    std::vector<std::int32_t> closed_below;
    std::vector<std::int64_t> changed_at;  // see apply_functional()
    std::vector<std::int64_t> held_at;
    // Scratch, reused; see apply_multivalued().
    std::vector<char> in_xy;             // by column: on X or Y
    std::vector<std::int32_t> xy;        // the columns of X and Y, ascending
    std::vector<std::int32_t> rest;      // the other columns, ascending
    std::vector<std::int32_t> group_of;  // by row: the first row of its group
    std::vector<std::int32_t> offset;    // by first row: its group's size, then place
    std::vector<std::int32_t> members;   // the open groups' rows, group by group
    std::vector<std::int32_t> open;      // the open groups' first rows
    std::vector<std::int32_t> left_of;   // by row of a group: its part on X and Y
    std::vector<std::int32_t> right_of;  // by row of a group: its part on the rest
    std::vector<std::int32_t> left;      // a group's parts on X and Y: a row of each
    std::vector<std::int32_t> right;     // a group's parts on the rest: a row of each
    std::vector<std::int32_t> order;     // parts sorted by their symbols
    std::vector<std::int32_t> place;     // by part: its place in that order
    std::vector<std::int32_t> starts;    // where each open group's rows begin
    std::vector<std::uint64_t> pairs;    // a group's pairs of part ranks, sorted
};

const std::int32_t* row_at(const mvd_run& s, std::int32_t r) {
    return s.cells.get() + static_cast<std::size_t>(r) * static_cast<std::size_t>(s.cols);
}

std::int32_t* row_at(mvd_run* s, std::int32_t r) {
    return s->cells.get() + static_cast<std::size_t>(r) * static_cast<std::size_t>(s->cols);
}

std::uint64_t mix(std::uint64_t h, std::int32_t symbol) {
    return (h ^ static_cast<std::uint32_t>(symbol)) * 0x9E3779B97F4A7C15ULL;
}

// Hash of a row's symbols in the columns of cols.
std::uint32_t tuple_hash(const std::int32_t* row, const std::vector<std::int32_t>& cols) {
    std::uint64_t h = 0x811C9DC5U;
    for (std::int32_t c : cols) h = mix(h, row[c]);
    return static_cast<std::uint32_t>(h >> 32);
}

bool agree(const std::int32_t* a, const std::int32_t* b, const std::vector<std::int32_t>& cols) {
    for (std::int32_t c : cols)
        if (a[c] != b[c]) return false;
    return true;
}

bool all_distinguished(const mvd_run& s, std::int32_t r) {
    const std::int32_t* row = row_at(s, r);
    for (std::int32_t c = 0; c < s.cols; ++c)
        if (row[c] != distinguished_symbol) return false;
    return true;
}

std::uint64_t slot_of(std::uint32_t hash, std::int32_t number) {
    return (std::uint64_t{hash} << 32) | static_cast<std::uint32_t>(number + 1);
}

std::int32_t slot_number(std::uint64_t slot) {
    return static_cast<std::int32_t>(slot & 0xFFFFFFFFULL) - 1;
}

// Empties *table and gives it room for count entries at a load of at most a
// half.
void reset_table(number_table* table, std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    table->slots.assign(size, 0);
}

// The number under which *table holds a tuple equal to key's, by same(number)
// for the numbers of entries of that hash; when there is none, number is
// entered under hash and returned.
template <class Same>
std::int32_t find_or_enter(number_table* table, std::uint32_t hash, std::int32_t number,
                           const Same& same) {
    const std::size_t mask = table->slots.size() - 1;
    std::size_t k = hash & mask;
    for (; table->slots[k] != 0; k = (k + 1) & mask) {
        const std::uint64_t slot = table->slots[k];
        if (static_cast<std::uint32_t>(slot >> 32) == hash && same(slot_number(slot)))
            return slot_number(slot);
    }
    table->slots[k] = slot_of(hash, number);
    return number;
}

// The first row of those before r (r itself when none) that agrees with r
// on cols, entering r in s->table when none does.
std::int32_t index_row(mvd_run* s, const std::vector<std::int32_t>& cols, std::int32_t r) {
    const std::int32_t* row = row_at(*s, r);
    const mvd_run& run = *s;
    return find_or_enter(&s->table, tuple_hash(row, cols), r, [&run, row, &cols](std::int32_t f) {
        return agree(row_at(run, f), row, cols);
    });
}

// Appends the row with row p's symbols on the columns in s->in_xy and row
// q's elsewhere. The capacity doubles when full, up to the row limit; the
// caller has checked that limit.
void append_row(mvd_run* s, std::int32_t p, std::int32_t q) {
    assert(s->rows < s->max_rows);
    const auto cols = static_cast<std::size_t>(s->cols);
    if (s->rows == s->capacity) {
        const std::int64_t grown =
            std::min<std::int64_t>(std::int64_t{s->capacity} * 2 + 16, std::int64_t{s->max_rows});
        const auto capacity = static_cast<std::int32_t>(grown);
        std::unique_ptr<std::int32_t[]> cells(
            new std::int32_t[static_cast<std::size_t>(capacity) * cols]);
        if (s->rows > 0)
            std::memcpy(cells.get(), s->cells.get(),
                        static_cast<std::size_t>(s->rows) * cols * sizeof(std::int32_t));
        s->cells.swap(cells);
        s->capacity = capacity;
    }
    const std::int32_t* from_p = row_at(*s, p);
    const std::int32_t* from_q = row_at(*s, q);
    std::int32_t* to = row_at(s, s->rows++);
    for (std::size_t c = 0; c < cols; ++c) to[c] = s->in_xy[c] != 0 ? from_p[c] : from_q[c];
}

// Drops every row equal to an earlier one, moving the rows after it up, in
// order. Each *closed_below becomes the number of rows kept before it.
void drop_repeated_rows(mvd_run* s) {
    reset_table(&s->table, static_cast<std::size_t>(s->rows));
    std::vector<std::int32_t>& kept_below = s->place;  // by row: the rows kept before it
    kept_below.resize(static_cast<std::size_t>(s->rows) + 1);
    std::int32_t kept = 0;
    const auto cols = static_cast<std::size_t>(s->cols);
    for (std::int32_t r = 0; r < s->rows; ++r) {
        kept_below[static_cast<std::size_t>(r)] = kept;
        // Entered under the number it is kept as, once moved.
        const std::int32_t* row = row_at(*s, r);
        const mvd_run& run = *s;
        const std::int32_t found = find_or_enter(
            &s->table, tuple_hash(row, s->all_columns), kept,
            [&run, row](std::int32_t k) { return agree(row_at(run, k), row, run.all_columns); });
        if (found != kept) continue;
        if (kept != r) std::memmove(row_at(s, kept), row, cols * sizeof(std::int32_t));
        ++kept;
    }
    kept_below[static_cast<std::size_t>(s->rows)] = kept;
    for (std::int32_t& below : s->closed_below)
        below = kept_below[static_cast<std::size_t>(std::min(below, s->rows))];
    s->rows = kept;
}

// Every cell of column c holding the larger of a and b is given the smaller
// one. Returns the number of cells changed.
std::int32_t equate_in_column(mvd_run* s, std::int32_t c, std::int32_t a, std::int32_t b) {
    if (a == b) return 0;
    const std::int32_t replaced = std::max(a, b);
    const std::int32_t by = std::min(a, b);
    std::int32_t changed = 0;
    std::int32_t* cell = s->cells.get() + c;
    for (std::int32_t r = 0; r < s->rows; ++r, cell += s->cols)
        if (*cell == replaced) {
            *cell = by;
            ++changed;
        }
    if (changed > 0) s->column_changed[static_cast<std::size_t>(c)] = 1;
    return changed;
}

// Applies the functional dependencies until a pass over all of them changes
// nothing. Returns true when some cell changed. A dependency that holds
// after its pass (no column of its left side changed meanwhile) still holds
// until a column of its left side changes, and is passed over until then.
bool apply_functional(mvd_run* s) {
    const std::vector<dependency>& deps = s->ws->dependency_list;
    std::int64_t changes = 0;                               // equations that changed cells, so far
    std::vector<std::int64_t>& changed_at = s->changed_at;  // by column: changes at its last
    changed_at.assign(static_cast<std::size_t>(s->cols), 0);
    std::vector<std::int64_t>& held_at = s->held_at;  // by dependency: changes when it held, or -1
    held_at.assign(deps.size(), -1);
    auto left_side_changed_after = [&changed_at](const dependency& d, std::int64_t at) {
        for (std::int32_t c : d.lhs)
            if (changed_at[static_cast<std::size_t>(c)] > at) return true;
        return false;
    };
    for (bool pass_changed = true; pass_changed;) {
        pass_changed = false;
        for (std::size_t k = 0; k < deps.size(); ++k) {
            const dependency& d = deps[k];
            if (d.kind != dependency_kind::functional || d.rhs.empty()) continue;
            if (held_at[k] >= 0 && !left_side_changed_after(d, held_at[k])) continue;
            const std::int64_t start = changes;
            reset_table(&s->table, static_cast<std::size_t>(s->rows));
            for (std::int32_t r = 0; r < s->rows; ++r) {
                const std::int32_t first = index_row(s, d.lhs, r);
                if (first == r) continue;
                for (std::int32_t c : d.rhs)
                    if (equate_in_column(s, c, row_at(*s, first)[c], row_at(*s, r)[c]) > 0) {
                        changed_at[static_cast<std::size_t>(c)] = ++changes;
                        pass_changed = true;
                    }
            }
            held_at[k] = left_side_changed_after(d, start) ? -1 : changes;
        }
    }
    return changes > 0;
}

bool less_on(const mvd_run& s, const std::vector<std::int32_t>& cols, std::int32_t a,
             std::int32_t b) {
    const std::int32_t* x = row_at(s, a);
    const std::int32_t* y = row_at(s, b);
    for (std::int32_t c : cols)
        if (x[c] != y[c]) return x[c] < y[c];
    return false;
}

// The distinct parts on cols of the rows group[0 .. size), as found: a row
// of each into *parts, and for each row of the group the number of its part
// there into *part_of.
void find_parts(mvd_run* s, const std::int32_t* group, std::size_t size,
                const std::vector<std::int32_t>& cols, std::vector<std::int32_t>* parts,
                std::vector<std::int32_t>* part_of) {
    reset_table(&s->table, size);
    parts->clear();
    part_of->resize(size);
    const mvd_run& run = *s;
    for (std::size_t k = 0; k < size; ++k) {
        const std::int32_t* row = row_at(run, group[k]);
        const auto next = static_cast<std::int32_t>(parts->size());
        const std::int32_t part =
            find_or_enter(&s->table, tuple_hash(row, cols), next, [&](std::int32_t p) {
                return agree(row_at(run, (*parts)[static_cast<std::size_t>(p)]), row, cols);
            });
        if (part == next) parts->push_back(group[k]);
        (*part_of)[k] = part;
    }
}

// Puts the parts that find_parts() found in the order of their symbols on
// cols, renumbering *part_of to match.
void rank_parts(mvd_run* s, const std::vector<std::int32_t>& cols, std::vector<std::int32_t>* parts,
                std::vector<std::int32_t>* part_of) {
    const mvd_run& run = *s;
    // The parts as found, sorted by their symbols; place[p] is part p's place.
    std::vector<std::int32_t>& order = s->order;
    order.resize(parts->size());
    for (std::size_t p = 0; p < order.size(); ++p) order[p] = static_cast<std::int32_t>(p);
    std::sort(order.begin(), order.end(), [&run, parts, &cols](std::int32_t a, std::int32_t b) {
        return less_on(run, cols, (*parts)[static_cast<std::size_t>(a)],
                       (*parts)[static_cast<std::size_t>(b)]);
    });
    std::vector<std::int32_t>& place = s->place;
    place.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        place[static_cast<std::size_t>(order[i])] = static_cast<std::int32_t>(i);
        order[i] = (*parts)[static_cast<std::size_t>(order[i])];
    }
    parts->swap(order);
    for (std::int32_t& p : *part_of) p = place[static_cast<std::size_t>(p)];
}

// Gives the group of rows group[0 .. size) the rows it misses, in order: the
// combinations of its parts on X and Y with its parts on the rest. Sets
// *added when it added a row.
multivalued_end close_group(mvd_run* s, const std::int32_t* group, std::size_t size, bool* added) {
    find_parts(s, group, size, s->xy, &s->left, &s->left_of);
    const std::size_t lefts = s->left.size();
    // Distinct rows: the group is closed when it holds every pair. With one
    // part on X and Y, its rows differ on the rest, and it is.
    if (lefts == 1) return multivalued_end::fixpoint;
    find_parts(s, group, size, s->rest, &s->right, &s->right_of);
    const std::size_t rights = s->right.size();
    // Only an open group needs its parts in order.
    if (lefts * rights == size) return multivalued_end::fixpoint;
    rank_parts(s, s->xy, &s->left, &s->left_of);
    rank_parts(s, s->rest, &s->right, &s->right_of);
    s->pairs.resize(size);
    for (std::size_t k = 0; k < size; ++k)
        s->pairs[k] = static_cast<std::uint64_t>(s->left_of[k]) * rights +
                      static_cast<std::uint64_t>(s->right_of[k]);
    std::sort(s->pairs.begin(), s->pairs.end());
    std::size_t held = 0;
    for (std::size_t i = 0; i < lefts; ++i)
        for (std::size_t j = 0; j < rights; ++j) {
            if (held < size && s->pairs[held] == i * rights + j) {
                ++held;
                continue;
            }
            if (s->rows >= s->max_rows) return multivalued_end::too_many_rows;
            append_row(s, s->left[i], s->right[j]);
            *added = true;
            if (s->rows - 1 <= s->stop_row && all_distinguished(*s, s->rows - 1))
                return multivalued_end::distinguished;
        }
    return multivalued_end::fixpoint;
}

// Applies the multivalued dependency d once to every group of rows that
// agree on its left side, but for the groups of rows all before
// *closed_below, which are closed under it; then sets *closed_below to the
// rows held. Sets *added when it added a row.
multivalued_end apply_multivalued(mvd_run* s, const dependency& d, bool* added,
                                  std::int32_t* closed_below) {
    s->in_xy.assign(static_cast<std::size_t>(s->cols), 0);
    for (std::int32_t c : d.lhs) s->in_xy[static_cast<std::size_t>(c)] = 1;
    for (std::int32_t c : d.rhs) s->in_xy[static_cast<std::size_t>(c)] = 1;
    s->xy.clear();
    s->rest.clear();
    for (std::int32_t c = 0; c < s->cols; ++c)
        (s->in_xy[static_cast<std::size_t>(c)] != 0 ? s->xy : s->rest).push_back(c);
    const std::int32_t before = s->rows;  // the rows added now are not looked at again
    if (s->rest.empty() || before < 2 || *closed_below >= before) {
        *closed_below = before;
        return multivalued_end::fixpoint;
    }

    // Each row's group, named by its first row, and the groups' sizes.
    const std::vector<std::int32_t>& lhs = d.lhs;
    const auto rows = static_cast<std::size_t>(before);
    reset_table(&s->table, rows);
    s->group_of.resize(rows);
    std::vector<std::int32_t>& at = s->offset;  // by first row: size, then where its rows go
    at.assign(rows, 0);
    for (std::int32_t r = 0; r < before; ++r) {
        const std::int32_t f = index_row(s, lhs, r);
        s->group_of[static_cast<std::size_t>(r)] = f;
        ++at[static_cast<std::size_t>(f)];
    }
    // The open groups (of two rows or more, one of them new since the last
    // time), marked by a negative size, in the order of their symbols on X.
    s->open.clear();
    for (std::int32_t r = *closed_below; r < before; ++r) {
        std::int32_t& size = at[static_cast<std::size_t>(s->group_of[static_cast<std::size_t>(r)])];
        if (size < 2) continue;
        s->open.push_back(s->group_of[static_cast<std::size_t>(r)]);
        size = -size;
    }
    std::sort(s->open.begin(), s->open.end(),
              [s, &lhs](std::int32_t a, std::int32_t b) { return less_on(*s, lhs, a, b); });
    // The open groups' rows, ascending, group after group: at[f] becomes
    // where group f's next row goes (-1 for the others), starts[i] where
    // open group i begins.
    for (std::size_t r = 0; r < rows; ++r)
        if (at[r] > 0) at[r] = -1;
    std::vector<std::int32_t>& starts = s->starts;
    starts.clear();
    std::int32_t total = 0;
    for (std::int32_t f : s->open) {
        starts.push_back(total);
        std::int32_t& a = at[static_cast<std::size_t>(f)];
        total -= a;
        a = starts.back();
    }
    starts.push_back(total);
    s->members.resize(static_cast<std::size_t>(total));
    for (std::int32_t r = 0; r < before; ++r) {
        std::int32_t& a = at[static_cast<std::size_t>(s->group_of[static_cast<std::size_t>(r)])];
        if (a >= 0) s->members[static_cast<std::size_t>(a++)] = r;
    }

    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const auto from = static_cast<std::size_t>(starts[i]);
        const auto to = static_cast<std::size_t>(starts[i + 1]);
        const multivalued_end end = close_group(s, s->members.data() + from, to - from, added);
        if (end != multivalued_end::fixpoint) return end;
    }
    *closed_below = s->rows;
    return multivalued_end::fixpoint;
}

// The rows of s into *t, column-major.
void write_tableau(const mvd_run& s, tableau* t) {
    const auto rows = static_cast<std::size_t>(s.rows);
    t->rows = s.rows;
    t->cols = s.cols;
    t->cells.reset(new std::int32_t[rows * static_cast<std::size_t>(s.cols)]);
    for (std::int32_t r = 0; r < s.rows; ++r) {
        const std::int32_t* row = row_at(s, r);
        for (std::int32_t c = 0; c < s.cols; ++c) cell_at(*t, r, c) = row[c];
    }
}

// True when a row up to s.stop_row is all distinguished.
bool stop_row_reached(const mvd_run& s) {
    for (std::int32_t r = 0; r < s.rows && r <= s.stop_row; ++r)
        if (all_distinguished(s, r)) return true;
    return false;
}

// a * b + c without wrapping: the maximum value when it does not fit.
std::uint64_t saturating_mul_add(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    if (b != 0 && a > (top - c) / b) return top;
    return a * b + c;
}

std::uint64_t bytes_per_row(std::uint64_t cols) {
    return saturating_mul_add(cols, 2 * sizeof(std::int32_t), row_overhead_bytes);
}

std::uint64_t fixed_part(std::uint64_t cols) {
    return saturating_mul_add(cols, column_bytes, fixed_bytes);
}

}  // namespace

std::uint64_t multivalued_chase_memory_bytes(std::uint64_t rows, std::uint64_t cols) {
    return saturating_mul_add(rows, bytes_per_row(cols), fixed_part(cols));
}

std::uint64_t multivalued_row_limit(std::uint64_t available, std::uint64_t cols) {
    const std::uint64_t fixed = fixed_part(cols);
    if (available <= fixed) return 0;
    return std::min(most_rows, (available - fixed) / bytes_per_row(cols));
}

multivalued_end chase_multivalued(const workspace& ws, tableau* t, std::uint64_t max_rows,
                                  bool stop_at_distinguished) {
    const std::int32_t last_row =
        stop_at_distinguished ? std::numeric_limits<std::int32_t>::max() : -1;
    return chase_multivalued_to_row(ws, t, max_rows, last_row);
}

multivalued_end chase_multivalued_to_row(const workspace& ws, tableau* t, std::uint64_t max_rows,
                                         std::int32_t last_row) {
    mvd_run s;
    s.ws = &ws;
    s.stop_row = last_row;
    s.cols = t->cols;
    s.rows = t->rows;
    s.capacity = t->rows;
    s.max_rows = static_cast<std::int32_t>(std::max<std::uint64_t>(
        std::min(max_rows, most_rows), static_cast<std::uint64_t>(t->rows)));
    s.cells.reset(
        new std::int32_t[static_cast<std::size_t>(s.rows) * static_cast<std::size_t>(s.cols)]);
    for (std::int32_t r = 0; r < s.rows; ++r) {
        std::int32_t* row = row_at(&s, r);
        for (std::int32_t c = 0; c < s.cols; ++c) row[c] = cell_at(*t, r, c);
    }
    t->cells.reset();
    s.all_columns.resize(static_cast<std::size_t>(s.cols));
    for (std::int32_t c = 0; c < s.cols; ++c) s.all_columns[static_cast<std::size_t>(c)] = c;
    s.closed_below.assign(ws.dependency_list.size(), 0);
    s.column_changed.assign(static_cast<std::size_t>(s.cols), 0);

    multivalued_end end = multivalued_end::fixpoint;
    drop_repeated_rows(&s);
    bool unseen = true;  // rows not yet looked at for a distinguished one
    for (;;) {
        if (apply_functional(&s)) {
            // A group closed under X ->> Y stays closed when only columns
            // outside X changed: its rows are still those of its old rows
            // (the same tuples on X), and the combinations of parts, each
            // kind mapped on its own columns, are still all there.
            for (std::size_t k = 0; k < ws.dependency_list.size(); ++k)
                for (std::int32_t c : ws.dependency_list[k].lhs)
                    if (s.column_changed[static_cast<std::size_t>(c)] != 0) s.closed_below[k] = 0;
            std::fill(s.column_changed.begin(), s.column_changed.end(), 0);
            drop_repeated_rows(&s);
            unseen = true;
        }
        if (unseen && stop_row_reached(s)) {
            end = multivalued_end::distinguished;
            break;
        }
        unseen = false;  // each row added from now on is looked at as it comes
        bool added = false;
        for (std::size_t k = 0; k < ws.dependency_list.size(); ++k) {
            const dependency& d = ws.dependency_list[k];
            if (d.kind != dependency_kind::multivalued) continue;
            end = apply_multivalued(&s, d, &added, &s.closed_below[k]);
            if (end != multivalued_end::fixpoint) break;
        }
        if (end != multivalued_end::fixpoint || !added) break;
    }
    write_tableau(s, t);
    return end;
}
