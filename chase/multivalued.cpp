// The chase with multivalued dependencies; see multivalued.h.
//
// The run works in rounds. A round first applies the functional dependencies
// until none changes anything, then each multivalued dependency once; the
// run ends after a round in which no row was added (the functional ones were
// already quiet at its start), or at the first all-distinguished row.
//
// Storage. The cells are column-major with a stride of `capacity` rows, so
// that a row is appended in place and a column stays contiguous for the
// equate rule; the capacity doubles when full, up to the row limit. The rows
// are kept distinct: a hash set of rows (linear probing, a slot holding the
// row's hash in its high half and its number plus one in its low half; the
// row itself is read from the cells) answers "is this row there yet" for
// every row a multivalued dependency asks for. When equating makes two rows
// equal, the later one is dropped and the rows after it move up, in order.
//
// Functional dependencies. One pass over the rows per dependency with an
// index of its left side: a hash table from the tuple of the row's symbols
// on the left side to the first row holding it. A row that finds another
// row there is equated with it on the right side. Equating never makes
// equal symbols differ, so a pair that agreed when it was indexed still
// agrees; a row whose tuple changed after it was indexed is found by the
// next pass, and passes repeat until one changes nothing.
//
// Multivalued dependencies X ->> Y. The rows are sorted by their symbols on
// X into groups that agree on X. A group is closed under the rule exactly
// when it holds every combination of a part on X and Y (taken from one of
// its rows) with a part on the other columns (taken from one of its rows);
// since the rows are distinct, that is when the number of distinct parts of
// the two kinds multiplied gives the group's size. A group that is not
// closed is given each missing combination as a new row. The rows it asks
// for are the rows the group holds afterwards, so a round looks up at most
// as many rows as it ends with, per multivalued dependency.
//
// A group whose rows were all there when the dependency was last applied,
// with no equation since, is closed: that application gave its group every
// missing combination, and the rows it added are the ones after those it
// looked at. Such a group is not looked at again; so the round that finds
// nothing left to add sorts the rows once per dependency and no group.
//
// Cost, for a tableau that ends with n rows of c columns, f functional and m
// multivalued dependencies: a round costs O(f * n) lookups of left-side
// tuples per pass, O(m * n log n) for the groups and O(m * n) row lookups;
// each equation costs a scan of one column, O(n), and there are at most as
// many as there are symbols (c times the schemas). Every round but the last
// adds a row or makes an equation. Memory (multivalued_chase_memory_bytes):
// per row, its cells twice over (the old and the new cells while the capacity
// doubles), the row set at most six slots (while it doubles), the left
// side's index four slots, and four ints of scratch for the groups: with c
// columns, 8c + 96 bytes a row, plus 64 bytes a column and 16 KiB. (The
// final tableau is copied out of the run's cells, which never hold more
// than the row limit: the two together stay within twice the cells.)
//
// The bound. The rows grow exponentially with the number of multivalued
// dependencies (k independent ones over two rows make 2^(k+1)), so the run
// (driver/run.cpp) gives the chase the most rows that memory holds by the
// rule of the memory check: n = multivalued_row_limit(available, c), the
// largest n with n (8c + 96) + 64c + 16 KiB within the memory the system can
// give (and below 2^31 - 1). The capacity never passes n, so the chase's
// memory stays within that figure; when one more row is needed the chase
// stops, and the run ends with an error instead of a verdict. Time follows
// the rows: each round sorts them once per multivalued dependency.
#include "chase/multivalued.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "chase/equate.h"

namespace {

// The largest number of rows: row numbers plus one fit in 32 bits signed.
constexpr std::uint64_t most_rows =
    static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) - 1;

// Bytes per row besides its cells: the row set (six slots of 8 bytes), the
// left side's index (four slots) and the groups' scratch (four ints: the
// rows in order, a group's rows, its two kinds of parts).
constexpr std::uint64_t row_overhead_bytes = 6 * 8 + 4 * 8 + 4 * 4;
// Bytes per column: flags and lists of columns; and a fixed part.
constexpr std::uint64_t column_bytes = 64;
constexpr std::uint64_t fixed_bytes = std::uint64_t{1} << 14;

// A hash table of row numbers by linear probing; see the file's comment.
struct row_table {
    std::vector<std::uint64_t> slots;  // size 0 or a power of two
    std::size_t used = 0;
};

struct mvd_run {
    const workspace* ws = nullptr;
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    std::int32_t capacity = 0;
    std::int32_t max_rows = 0;
    std::unique_ptr<std::int32_t[]> cells;  // column c starts at c * capacity
    row_table row_set;                      // every row, under its whole tuple
    row_table index;                        // a left side's tuples, during one pass
    std::vector<std::int32_t> all_columns;  // 0 .. cols - 1
    // Per dependency: the rows before this one were closed under it when it
    // was last applied (0 once an equation has changed a cell since).
    std::vector<std::int32_t> closed_below;
    // Scratch, reused.
    std::vector<std::int32_t> candidate;  // a row asked for, cols symbols
    std::vector<std::int32_t> order;      // rows, sorted into groups
    std::vector<std::int32_t> parts;      // a group's rows
    std::vector<std::int32_t> xy;         // the columns of X and Y, ascending
    std::vector<std::int32_t> rest;       // the other columns, ascending
    std::vector<std::int32_t> left;       // the distinct parts on X and Y
    std::vector<std::int32_t> right;      // the distinct parts on the rest
};

std::int32_t* column_of(const mvd_run& s, std::int32_t c) {
    return s.cells.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(s.capacity);
}

std::int32_t cell(const mvd_run& s, std::int32_t r, std::int32_t c) { return column_of(s, c)[r]; }

std::uint32_t mix(std::uint64_t h, std::int32_t symbol) {
    h = (h ^ static_cast<std::uint32_t>(symbol)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::uint32_t>(h >> 32);
}

// Hash of row r's symbols in the columns of cols.
std::uint32_t tuple_hash(const mvd_run& s, const std::vector<std::int32_t>& cols, std::int32_t r) {
    std::uint32_t h = 0x811C9DC5U;
    for (std::int32_t c : cols) h = mix(h, cell(s, r, c));
    return h;
}

// Hash of a row given by its symbols, as tuple_hash() over every column.
std::uint32_t row_hash(const std::vector<std::int32_t>& symbols) {
    std::uint32_t h = 0x811C9DC5U;
    for (std::int32_t symbol : symbols) h = mix(h, symbol);
    return h;
}

bool agree(const mvd_run& s, const std::vector<std::int32_t>& cols, std::int32_t a,
           std::int32_t b) {
    for (std::int32_t c : cols)
        if (cell(s, a, c) != cell(s, b, c)) return false;
    return true;
}

bool all_distinguished(const mvd_run& s, std::int32_t r) {
    for (std::int32_t c = 0; c < s.cols; ++c)
        if (cell(s, r, c) != distinguished_symbol) return false;
    return true;
}

std::uint64_t slot_of(std::uint32_t hash, std::int32_t r) {
    return (std::uint64_t{hash} << 32) | static_cast<std::uint32_t>(r + 1);
}

std::int32_t slot_row(std::uint64_t slot) {
    return static_cast<std::int32_t>(slot & 0xFFFFFFFFULL) - 1;
}

// Empties *table and gives it room for count entries at a load of at most a
// half.
void reset_table(row_table* table, std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    table->slots.assign(size, 0);
    table->used = 0;
}

// Puts slot into *table, which must have a free slot.
void put_slot(row_table* table, std::uint64_t slot) {
    const std::size_t mask = table->slots.size() - 1;
    std::size_t k = static_cast<std::size_t>(slot >> 32) & mask;
    while (table->slots[k] != 0) k = (k + 1) & mask;
    table->slots[k] = slot;
    ++table->used;
}

// Adds row r with hash to the row set, doubling it when it would be more
// than half full.
void insert_row(mvd_run* s, std::uint32_t hash, std::int32_t r) {
    row_table& set = s->row_set;
    if (2 * (set.used + 1) > set.slots.size()) {
        std::vector<std::uint64_t> old;
        old.swap(set.slots);
        reset_table(&set, old.size());
        for (std::uint64_t slot : old)
            if (slot != 0) put_slot(&set, slot);
    }
    put_slot(&set, slot_of(hash, r));
}

// The row of the row set equal to s->candidate, or -1.
std::int32_t find_candidate(const mvd_run& s, std::uint32_t hash) {
    const row_table& set = s.row_set;
    const std::size_t mask = set.slots.size() - 1;
    for (std::size_t k = hash & mask; set.slots[k] != 0; k = (k + 1) & mask) {
        const std::uint64_t slot = set.slots[k];
        if (static_cast<std::uint32_t>(slot >> 32) != hash) continue;
        const std::int32_t r = slot_row(slot);
        bool same = true;
        for (std::int32_t c = 0; c < s.cols && same; ++c)
            same = cell(s, r, c) == s.candidate[static_cast<std::size_t>(c)];
        if (same) return r;
    }
    return -1;
}

// The row of s->index that agrees with row r on cols; when there is none,
// r is entered there and r returned.
std::int32_t index_row(mvd_run* s, const std::vector<std::int32_t>& cols, std::int32_t r) {
    const std::uint32_t hash = tuple_hash(*s, cols, r);
    row_table& index = s->index;
    const std::size_t mask = index.slots.size() - 1;
    std::size_t k = hash & mask;
    for (; index.slots[k] != 0; k = (k + 1) & mask) {
        const std::uint64_t slot = index.slots[k];
        if (static_cast<std::uint32_t>(slot >> 32) == hash && agree(*s, cols, slot_row(slot), r))
            return slot_row(slot);
    }
    index.slots[k] = slot_of(hash, r);
    ++index.used;
    return r;
}

// Appends s->candidate as a new row. The capacity doubles when full, up to
// the row limit; the caller has checked that limit.
void append_candidate(mvd_run* s, std::uint32_t hash) {
    assert(s->rows < s->max_rows);
    if (s->rows == s->capacity) {
        const std::int64_t grown =
            std::min<std::int64_t>(std::int64_t{s->capacity} * 2 + 16, std::int64_t{s->max_rows});
        const auto capacity = static_cast<std::int32_t>(grown);
        std::unique_ptr<std::int32_t[]> cells(new std::int32_t[static_cast<std::size_t>(capacity) *
                                                               static_cast<std::size_t>(s->cols)]);
        for (std::int32_t c = 0; c < s->cols; ++c)
            std::copy(
                column_of(*s, c), column_of(*s, c) + s->rows,
                cells.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(capacity));
        s->cells.swap(cells);
        s->capacity = capacity;
    }
    const std::int32_t r = s->rows++;
    for (std::int32_t c = 0; c < s->cols; ++c)
        column_of(*s, c)[r] = s->candidate[static_cast<std::size_t>(c)];
    insert_row(s, hash, r);
}

// Rebuilds the row set after equations, dropping every row equal to an
// earlier one and moving the rows after it up, in order.
void drop_repeated_rows(mvd_run* s) {
    reset_table(&s->row_set, static_cast<std::size_t>(s->rows));
    std::vector<std::int32_t>& kept = s->order;
    kept.clear();
    for (std::int32_t r = 0; r < s->rows; ++r) {
        const std::uint32_t hash = tuple_hash(*s, s->all_columns, r);
        const row_table& set = s->row_set;
        const std::size_t mask = set.slots.size() - 1;
        bool repeated = false;
        for (std::size_t k = hash & mask; set.slots[k] != 0 && !repeated; k = (k + 1) & mask) {
            const std::uint64_t slot = set.slots[k];
            // Slots hold the kept rows' old numbers until the move below.
            repeated = static_cast<std::uint32_t>(slot >> 32) == hash &&
                       agree(*s, s->all_columns, kept[static_cast<std::size_t>(slot_row(slot))], r);
        }
        if (repeated) continue;
        put_slot(&s->row_set, slot_of(hash, static_cast<std::int32_t>(kept.size())));
        kept.push_back(r);
    }
    if (kept.size() == static_cast<std::size_t>(s->rows)) return;
    for (std::int32_t c = 0; c < s->cols; ++c) {
        std::int32_t* col = column_of(*s, c);
        for (std::size_t k = 0; k < kept.size(); ++k) col[k] = col[kept[k]];
    }
    s->rows = static_cast<std::int32_t>(kept.size());
}

// Applies the functional dependencies until a pass over all of them changes
// nothing. Returns true when some cell changed.
bool apply_functional(mvd_run* s) {
    bool changed = false;
    for (bool pass_changed = true; pass_changed;) {
        pass_changed = false;
        for (const dependency& d : s->ws->dependency_list) {
            if (d.kind != dependency_kind::functional || d.rhs.empty()) continue;
            reset_table(&s->index, static_cast<std::size_t>(s->rows));
            for (std::int32_t r = 0; r < s->rows; ++r) {
                const std::int32_t first = index_row(s, d.lhs, r);
                if (first == r) continue;
                for (std::int32_t c : d.rhs)
                    if (equate_symbols(column_of(*s, c), s->rows, cell(*s, first, c),
                                       cell(*s, r, c)) > 0)
                        pass_changed = true;
            }
        }
        changed = changed || pass_changed;
    }
    return changed;
}

bool less_on(const mvd_run& s, const std::vector<std::int32_t>& cols, std::int32_t a,
             std::int32_t b) {
    for (std::int32_t c : cols) {
        const std::int32_t x = cell(s, a, c);
        const std::int32_t y = cell(s, b, c);
        if (x != y) return x < y;
    }
    return false;
}

// The rows of group (rows of s->parts) with distinct symbols on cols, one
// each, into *out, in the order of those symbols. The parts are told apart
// by s->index first, so only the distinct ones are sorted.
void distinct_parts(mvd_run* s, const std::vector<std::int32_t>& cols,
                    std::vector<std::int32_t>* out) {
    reset_table(&s->index, s->parts.size());
    out->clear();
    for (std::int32_t r : s->parts)
        if (index_row(s, cols, r) == r) out->push_back(r);
    std::sort(out->begin(), out->end(),
              [s, &cols](std::int32_t a, std::int32_t b) { return less_on(*s, cols, a, b); });
}

// Applies the multivalued dependency d once to every group of rows that
// agree on its left side, but for the groups of rows all before
// *closed_below, which are closed under it; then sets *closed_below to the
// rows held. Sets *added when it added a row.
multivalued_end apply_multivalued(mvd_run* s, const dependency& d, bool stop_at_distinguished,
                                  bool* added, std::int32_t* closed_below) {
    std::vector<char> in_xy(static_cast<std::size_t>(s->cols), 0);
    for (std::int32_t c : d.lhs) in_xy[static_cast<std::size_t>(c)] = 1;
    for (std::int32_t c : d.rhs) in_xy[static_cast<std::size_t>(c)] = 1;
    s->xy.clear();
    s->rest.clear();
    for (std::int32_t c = 0; c < s->cols; ++c)
        (in_xy[static_cast<std::size_t>(c)] ? s->xy : s->rest).push_back(c);
    if (s->rest.empty() || s->rows < 2) {
        *closed_below = s->rows;
        return multivalued_end::fixpoint;
    }

    const std::int32_t before = s->rows;  // the rows added now are not looked at again
    s->order.resize(static_cast<std::size_t>(before));
    for (std::int32_t r = 0; r < before; ++r) s->order[static_cast<std::size_t>(r)] = r;
    const std::vector<std::int32_t>& lhs = d.lhs;
    std::sort(s->order.begin(), s->order.end(),
              [s, &lhs](std::int32_t a, std::int32_t b) { return less_on(*s, lhs, a, b); });
    for (std::size_t start = 0; start < s->order.size();) {
        std::size_t end = start + 1;
        std::int32_t last_row = s->order[start];
        while (end < s->order.size() && agree(*s, lhs, s->order[start], s->order[end])) {
            last_row = std::max(last_row, s->order[end]);
            ++end;
        }
        const std::size_t size = end - start;
        if (size >= 2 && last_row >= *closed_below) {
            s->parts.assign(s->order.begin() + static_cast<std::ptrdiff_t>(start),
                            s->order.begin() + static_cast<std::ptrdiff_t>(end));
            distinct_parts(s, s->xy, &s->left);
            distinct_parts(s, s->rest, &s->right);
            // Distinct rows: the group is closed when it holds every pair.
            if (s->left.size() * s->right.size() != size) {
                for (std::int32_t p : s->left)
                    for (std::int32_t q : s->right) {
                        for (std::int32_t c = 0; c < s->cols; ++c)
                            s->candidate[static_cast<std::size_t>(c)] =
                                cell(*s, in_xy[static_cast<std::size_t>(c)] ? p : q, c);
                        const std::uint32_t hash = row_hash(s->candidate);
                        if (find_candidate(*s, hash) >= 0) continue;
                        if (s->rows >= s->max_rows) return multivalued_end::too_many_rows;
                        append_candidate(s, hash);
                        *added = true;
                        if (stop_at_distinguished && all_distinguished(*s, s->rows - 1))
                            return multivalued_end::distinguished;
                    }
            }
        }
        start = end;
    }
    *closed_below = s->rows;
    return multivalued_end::fixpoint;
}

bool some_row_distinguished(const mvd_run& s) {
    for (std::int32_t r = 0; r < s.rows; ++r)
        if (all_distinguished(s, r)) return true;
    return false;
}

// The rows of s into *t, with a stride of exactly its rows.
void write_tableau(const mvd_run& s, tableau* t) {
    const auto rows = static_cast<std::size_t>(s.rows);
    t->rows = s.rows;
    t->cols = s.cols;
    t->cells.reset(new std::int32_t[rows * static_cast<std::size_t>(s.cols)]);
    for (std::int32_t c = 0; c < s.cols; ++c)
        std::copy(column_of(s, c), column_of(s, c) + rows,
                  t->cells.get() + static_cast<std::size_t>(c) * rows);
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
    mvd_run s;
    s.ws = &ws;
    s.cols = t->cols;
    s.rows = t->rows;
    s.capacity = t->rows;
    s.max_rows = static_cast<std::int32_t>(std::max<std::uint64_t>(
        std::min(max_rows, most_rows), static_cast<std::uint64_t>(t->rows)));
    s.cells = std::move(t->cells);
    s.all_columns.resize(static_cast<std::size_t>(s.cols));
    for (std::int32_t c = 0; c < s.cols; ++c) s.all_columns[static_cast<std::size_t>(c)] = c;
    s.candidate.resize(static_cast<std::size_t>(s.cols));
    s.closed_below.assign(ws.dependency_list.size(), 0);

    multivalued_end end = multivalued_end::fixpoint;
    drop_repeated_rows(&s);
    bool unseen = true;  // rows not yet looked at for a distinguished one
    for (;;) {
        if (apply_functional(&s)) {
            drop_repeated_rows(&s);
            std::fill(s.closed_below.begin(), s.closed_below.end(), 0);
            unseen = true;
        }
        if (unseen && stop_at_distinguished && some_row_distinguished(s)) {
            end = multivalued_end::distinguished;
            break;
        }
        unseen = false;  // each row added from now on is looked at as it comes
        bool added = false;
        for (std::size_t k = 0; k < ws.dependency_list.size(); ++k) {
            const dependency& d = ws.dependency_list[k];
            if (d.kind != dependency_kind::multivalued) continue;
            end = apply_multivalued(&s, d, stop_at_distinguished, &added, &s.closed_below[k]);
            if (end != multivalued_end::fixpoint) break;
        }
        if (end != multivalued_end::fixpoint || !added) break;
    }
    write_tableau(s, t);
    return end;
}
