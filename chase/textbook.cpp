// The textbook chase; see textbook.h.
#include "chase/textbook.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "chase/symbol_hash.h"

namespace {

std::int32_t* cell(tableau* t, std::int32_t r, std::int32_t c) { return &cell_at(*t, r, c); }

// True when row r holds the distinguished symbol in every column.
bool all_distinguished(tableau* t, std::int32_t r) {
    for (std::int32_t c = 0; c < t->cols; ++c)
        if (*cell(t, r, c) != distinguished_symbol) return false;
    return true;
}

// Step s made on *t, logged in *log: when no row has been completed yet,
// looks for a row it completed, the smallest if several. For an equate
// step that gave the distinguished symbol, those are among the rows it
// changed, given in *changed in any order (no other row can have become
// all distinguished just now).
void log_step(tableau* t, const textbook_step& s, const std::vector<std::int32_t>& changed,
              textbook_log* log) {
    log->steps.push_back(s);
    if (log->completed_row >= 0) return;
    std::int32_t completed = -1;
    if (s.kind == step_kind::add_row) {
        if (all_distinguished(t, s.added_row)) completed = s.added_row;
    } else if (s.by == distinguished_symbol) {
        for (std::int32_t r : changed)
            if ((completed < 0 || r < completed) && all_distinguished(t, r)) completed = r;
    }
    if (completed < 0) return;
    log->completed_row = completed;
    log->completed_after = static_cast<std::int64_t>(log->steps.size());
}

// ---------------------------------------------------------------------------
// Classes of symbols.

std::size_t slot(const textbook_classes& k, std::int32_t c, std::int32_t symbol) {
    return static_cast<std::size_t>(c) * static_cast<std::size_t>(k.symbols) +
           static_cast<std::size_t>(symbol - k.lowest);
}

std::size_t cell_index(const textbook_classes& k, std::int32_t r, std::int32_t c) {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(k.cols) +
           static_cast<std::size_t>(c);
}

// Row r of *t, the last so far, joins the class of its symbol in every
// column.
void join_classes(tableau* t, textbook_classes* k, std::int32_t r) {
    k->next.resize(k->next.size() + static_cast<std::size_t>(k->cols), -1);
    k->changed.resize(k->changed.size() + static_cast<std::size_t>(k->cols), 0);
    for (std::int32_t c = 0; c < t->cols; ++c) {
        const std::size_t s = slot(*k, c, *cell(t, r, c));
        if (k->first[s] < 0) {
            k->first[s] = r;
            k->lowest_row[s] = r;
        } else {
            k->next[cell_index(*k, k->last[s], c)] = r;
        }
        k->last[s] = r;
        ++k->size[s];
    }
    k->row_seen.push_back(0);
    k->rows = r + 1;
}

// Makes *k the classes of *t.
void make_classes(tableau* t, textbook_classes* k) {
    std::int32_t lowest = distinguished_symbol;
    std::int32_t highest = distinguished_symbol;
    const std::int32_t* cells = cell(t, 0, 0);
    const std::size_t count = static_cast<std::size_t>(t->rows) * static_cast<std::size_t>(t->cols);
    for (std::size_t e = 0; e < count; ++e) {
        lowest = std::min(lowest, cells[e]);
        highest = std::max(highest, cells[e]);
    }
    k->rows = 0;
    k->cols = t->cols;
    k->lowest = lowest;
    k->symbols = highest - lowest + 1;
    const std::size_t slots =
        static_cast<std::size_t>(t->cols) * static_cast<std::size_t>(k->symbols);
    k->first.assign(slots, -1);
    k->last.assign(slots, -1);
    k->size.assign(slots, 0);
    k->lowest_row.assign(slots, -1);
    k->next.clear();
    k->next.reserve(count);
    k->changed.clear();
    k->changed.reserve(count);
    k->changes.assign(static_cast<std::size_t>(t->cols), {});
    k->visit = 0;
    k->row_seen.clear();
    for (std::int32_t r = 0; r < t->rows; ++r) join_classes(t, k, r);
}

// Step s, an equate step, made on *t and its classes *k at changes: the
// rows of the class of s->replaced, into *changed, are given s->by and
// join its class. Their number goes to s->cells.
void equate_classes(tableau* t, textbook_classes* k, std::int64_t changes, textbook_step* s,
                    std::vector<std::int32_t>* changed) {
    const std::int32_t c = s->column;
    const std::size_t from = slot(*k, c, s->replaced);
    const std::size_t into = slot(*k, c, s->by);
    std::int32_t* column = cell(t, 0, c);
    std::vector<textbook_change>& log = k->changes[static_cast<std::size_t>(c)];
    changed->clear();
    for (std::int32_t r = k->first[from]; r >= 0; r = k->next[cell_index(*k, r, c)]) {
        column[r] = s->by;
        changed->push_back(r);
        k->changed[cell_index(*k, r, c)] = changes;
        log.push_back({changes, r});
    }
    s->cells = static_cast<std::int32_t>(changed->size());
    if (k->first[into] < 0) {
        k->first[into] = k->first[from];
        k->lowest_row[into] = k->lowest_row[from];
    } else {
        k->next[cell_index(*k, k->last[into], c)] = k->first[from];
        k->lowest_row[into] = std::min(k->lowest_row[into], k->lowest_row[from]);
    }
    k->last[into] = k->last[from];
    k->size[into] += k->size[from];
    k->first[from] = -1;
    k->last[from] = -1;
    k->lowest_row[from] = -1;
    k->size[from] = 0;
}

// ---------------------------------------------------------------------------
// Rows looked up by their symbols.

std::uint64_t tuple_hash(tableau* t, std::int32_t r, const std::vector<std::int32_t>& columns) {
    std::uint64_t h = symbol_hash_start;
    for (std::int32_t c : columns) h = mix_symbol(h, *cell(t, r, c));
    return h;
}

bool same_tuple(tableau* t, std::int32_t i, std::int32_t j,
                const std::vector<std::int32_t>& columns) {
    for (std::int32_t c : columns)
        if (*cell(t, i, c) != *cell(t, j, c)) return false;
    return true;
}

// The rows of a tableau in groups of equal symbols on some columns, each
// group's rows chained in ascending order from its first row.
struct row_groups {
    std::vector<std::int32_t> first;  // open-addressed table of first rows; -1 empty
    std::vector<std::int32_t> next;   // by row: the next row of its group, or -1
    std::vector<std::int32_t> last;   // by row: its group's last row when it is the first, else -1
};

// Adds row r to the group of row f, its first row.
void join_group(row_groups* g, std::int32_t f, std::int32_t r) {
    std::int32_t& last = g->last[static_cast<std::size_t>(f)];
    g->next[static_cast<std::size_t>(last)] = r;
    last = r;
}

// Groups the rows of *t by their symbol in column c into *g, indexed by the
// symbol: every symbol lies in -1 .. rows - 1, being -1 or the number of the
// row it was first given to. Returns false, to be safe, when one does not.
bool group_rows_by_symbol(tableau* t, std::int32_t c, row_groups* g) {
    const auto rows = static_cast<std::size_t>(t->rows);
    g->first.assign(rows + 1, -1);
    g->next.assign(rows, -1);
    g->last.assign(rows, -1);
    const std::int32_t* column = cell(t, 0, c);
    for (std::int32_t r = 0; r < t->rows; ++r) {
        const auto slot = static_cast<std::size_t>(std::int64_t{column[r]} + 1);
        if (slot >= g->first.size()) return false;
        const std::int32_t f = g->first[slot];
        if (f < 0) {
            g->first[slot] = r;
            g->last[static_cast<std::size_t>(r)] = r;
        } else {
            join_group(g, f, r);
        }
    }
    return true;
}

// Groups the rows of *t by their symbols on columns into *g.
void group_rows(tableau* t, const std::vector<std::int32_t>& columns, row_groups* g) {
    if (columns.size() == 1 && group_rows_by_symbol(t, columns[0], g)) return;
    const auto rows = static_cast<std::size_t>(t->rows);
    std::size_t size = 2;
    while (size < 2 * rows) size *= 2;
    const std::size_t mask = size - 1;
    g->first.assign(size, -1);
    g->next.assign(rows, -1);
    g->last.assign(rows, -1);
    for (std::int32_t r = 0; r < t->rows; ++r)
        for (std::size_t slot = tuple_hash(t, r, columns) & mask;; slot = (slot + 1) & mask) {
            const std::int32_t f = g->first[slot];
            if (f < 0) {
                g->first[slot] = r;
                g->last[static_cast<std::size_t>(r)] = r;
                break;
            }
            if (same_tuple(t, f, r, columns)) {
                join_group(g, f, r);
                break;
            }
        }
}

// A search of a line leaves its dependency holding: every two rows that
// agree on its left side agree on its right side. That stays true until a
// column of the left side changes or a row is added; equating symbols
// elsewhere keeps equal cells equal. True when the functional dependency d,
// of search key key, holds so.
bool still_holds(const textbook_search& p, const dependency& d, std::int32_t key) {
    const std::int64_t at = p.searched[static_cast<std::size_t>(key)];
    if (at < 0 || p.row_added > at) return false;
    for (std::int32_t c : d.lhs)
        if (p.column_changed[static_cast<std::size_t>(c)] > at) return false;
    return true;
}

// A group of rows that agree on a left side: its first row, and the rows
// to pair with it, ascending, rows[begin .. end) of a list.
struct row_span {
    std::int32_t first = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The groups of two rows or more of *t that agree on columns, in the order
// of their first rows, into *rows and *spans: every group.
void all_groups(tableau* t, const std::vector<std::int32_t>& columns, row_groups* g,
                std::vector<std::int32_t>* rows, std::vector<row_span>* spans) {
    group_rows(t, columns, g);
    for (std::int32_t i = 0; i < t->rows; ++i) {
        if (g->last[static_cast<std::size_t>(i)] < 0 || g->next[static_cast<std::size_t>(i)] < 0)
            continue;
        const std::size_t begin = rows->size();
        for (std::int32_t j = g->next[static_cast<std::size_t>(i)]; j >= 0;
             j = g->next[static_cast<std::size_t>(j)])
            rows->push_back(j);
        spans->push_back({i, begin, rows->size()});
    }
}

// grown_groups() for a left side of one column c, whose groups are its
// classes: the rows that joined them are those whose cell changed, and a
// class's first row is known; its old rows are walked only when its first
// row joined.
void grown_classes(tableau* t, textbook_classes* k, std::int32_t c, std::int64_t at,
                   std::vector<std::int32_t>* rows, std::vector<row_span>* spans) {
    const std::uint32_t visit = k->visit;
    struct joined_row {
        std::int32_t first;  // its class's first row
        std::int32_t row;
    };
    std::vector<joined_row> joined;
    const std::vector<textbook_change>& log = k->changes[static_cast<std::size_t>(c)];
    for (std::size_t e = log.size(); e > 0 && log[e - 1].at > at; --e) {
        const std::int32_t r = log[e - 1].row;
        if (k->row_seen[static_cast<std::size_t>(r)] == visit) continue;
        k->row_seen[static_cast<std::size_t>(r)] = visit;
        joined.push_back({k->lowest_row[slot(*k, c, *cell(t, r, c))], r});
    }
    std::sort(joined.begin(), joined.end(), [](const joined_row& x, const joined_row& y) {
        return x.first < y.first || (x.first == y.first && x.row < y.row);
    });
    for (std::size_t e = 0; e < joined.size();) {
        const std::int32_t first = joined[e].first;
        const std::size_t begin = rows->size();
        std::size_t count = 0;
        for (; e < joined.size() && joined[e].first == first; ++e, ++count)
            if (joined[e].row != first) rows->push_back(joined[e].row);
        const std::size_t s = slot(*k, c, *cell(t, first, c));
        if (k->row_seen[static_cast<std::size_t>(first)] == visit &&
            count < static_cast<std::size_t>(k->size[s])) {
            // The first row joined: the first old row too.
            std::int32_t first_old = -1;
            for (std::int32_t j = k->first[s]; j >= 0; j = k->next[cell_index(*k, j, c)])
                if (k->row_seen[static_cast<std::size_t>(j)] != visit &&
                    (first_old < 0 || j < first_old))
                    first_old = j;
            rows->insert(std::upper_bound(rows->begin() + static_cast<std::ptrdiff_t>(begin),
                                          rows->end(), first_old),
                         first_old);
        }
        if (rows->size() > begin) spans->push_back({first, begin, rows->size()});
    }
}

// The same, as far as they matter, when the dependency held after at. A
// group that no row has joined since (no cell of it on columns changed)
// still agrees on the right side. In one that some have, the rows that
// have not (its old rows) agree with each other: only its first row, the
// rows that joined, and the first old row when the first row joined, can
// make a step, and these are the rows of its span. A group lies within the
// class of each of its rows in each column, so it is found in the smallest
// class of one of its rows.
void grown_groups(tableau* t, textbook_classes* k, const std::vector<std::int32_t>& columns,
                  std::int64_t at, std::vector<std::int32_t>* rows, std::vector<row_span>* spans) {
    if (++k->visit == 0) {
        std::fill(k->row_seen.begin(), k->row_seen.end(), 0);
        k->visit = 1;
    }
    const std::uint32_t visit = k->visit;
    if (columns.size() == 1) {
        grown_classes(t, k, columns[0], at, rows, spans);
        return;
    }
    auto joined = [k, &columns, at](std::int32_t r) {
        for (std::int32_t c : columns)
            if (k->changed[cell_index(*k, r, c)] > at) return true;
        return false;
    };
    for (std::int32_t c : columns) {
        const std::vector<textbook_change>& log = k->changes[static_cast<std::size_t>(c)];
        for (std::size_t e = log.size(); e > 0 && log[e - 1].at > at; --e) {
            const std::int32_t r = log[e - 1].row;
            if (k->row_seen[static_cast<std::size_t>(r)] == visit) continue;
            std::int32_t by = c;
            std::size_t smallest = slot(*k, c, *cell(t, r, c));
            for (std::int32_t d : columns) {
                const std::size_t other = slot(*k, d, *cell(t, r, d));
                if (k->size[other] < k->size[smallest]) {
                    by = d;
                    smallest = other;
                }
            }
            const std::size_t begin = rows->size();
            std::int32_t first = r;
            std::int32_t first_old = -1;
            for (std::int32_t j = k->first[smallest]; j >= 0; j = k->next[cell_index(*k, j, by)]) {
                if (j != r && !same_tuple(t, j, r, columns)) continue;
                k->row_seen[static_cast<std::size_t>(j)] = visit;
                first = std::min(first, j);
                if (joined(j))
                    rows->push_back(j);
                else if (first_old < 0 || j < first_old)
                    first_old = j;
            }
            if (first_old >= 0 && first_old != first) rows->push_back(first_old);
            const auto from = rows->begin() + static_cast<std::ptrdiff_t>(begin);
            std::sort(from, rows->end());
            if (*from == first) rows->erase(from);
            if (rows->size() == begin) continue;
            spans->push_back({first, begin, rows->size()});
        }
    }
    std::sort(spans->begin(), spans->end(),
              [](const row_span& x, const row_span& y) { return x.first < y.first; });
}

// The functional dependency dep (number k, of search key key) applied in
// pass pass: the steps of every pair of rows i < j that agree on its left
// side, in order. Only a group's first row can differ from the others on
// the right side (cells once equal stay so), and the left side does not
// change meanwhile. Returns true when it changed some cell.
bool equate_rows(const dependency& dep, std::int32_t k, std::int32_t key, tableau* t,
                 std::int32_t pass, textbook_log* log, textbook_search* p, row_groups* groups) {
    textbook_classes& classes = p->classes;
    if (classes.rows != t->rows) make_classes(t, &classes);
    std::vector<std::int32_t> rows;
    std::vector<row_span> spans;
    const std::int64_t at = p->searched[static_cast<std::size_t>(key)];
    if (at < 0 || p->row_added > at)
        all_groups(t, dep.lhs, groups, &rows, &spans);
    else
        grown_groups(t, &classes, dep.lhs, at, &rows, &spans);
    bool changed = false;
    std::vector<std::int32_t> touched;
    for (const row_span& group : spans) {
        const std::int32_t i = group.first;
        for (std::size_t m = group.begin; m < group.end; ++m) {
            const std::int32_t j = rows[m];
            for (std::int32_t c : dep.rhs) {
                const std::int32_t a = *cell(t, i, c);
                const std::int32_t b = *cell(t, j, c);
                if (a == b) continue;
                textbook_step s;
                s.pass = pass;
                s.dependency = k;
                s.first_row = i;
                s.second_row = j;
                s.column = c;
                s.replaced = std::max(a, b);
                s.by = std::min(a, b);
                equate_classes(t, &classes, ++p->changes, &s, &touched);
                if (log != nullptr) log_step(t, s, touched, log);
                p->column_changed[static_cast<std::size_t>(c)] = p->changes;
                changed = true;
            }
        }
    }
    return changed;
}

// ---------------------------------------------------------------------------
// Multivalued dependencies.

// The parts of the rows of *t on some columns, numbered: rows with equal
// symbols on those columns have the same number. A number's first row
// stands for it.
struct numbered_parts {
    std::vector<std::int32_t> of;     // by row: its part's number
    std::vector<std::int32_t> first;  // by number: its first row
};

// Numbers the parts of every row of *t on columns into *parts.
void number_parts(tableau* t, const std::vector<std::int32_t>& columns, numbered_parts* parts) {
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> by_hash;
    parts->of.assign(static_cast<std::size_t>(t->rows), 0);
    parts->first.clear();
    for (std::int32_t r = 0; r < t->rows; ++r) {
        std::vector<std::int32_t>& numbers = by_hash[tuple_hash(t, r, columns)];
        std::int32_t number = -1;
        for (std::int32_t n : numbers)
            if (same_tuple(t, parts->first[static_cast<std::size_t>(n)], r, columns)) {
                number = n;
                break;
            }
        if (number < 0) {
            number = static_cast<std::int32_t>(parts->first.size());
            parts->first.push_back(r);
            numbers.push_back(number);
        }
        parts->of[static_cast<std::size_t>(r)] = number;
    }
}

// The key of a row by the numbers of its two parts.
std::uint64_t pair_key(std::int32_t sides, std::int32_t others) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(sides)) << 32U) |
           static_cast<std::uint32_t>(others);
}

// Appends row to *t.
void append_row(tableau* t, const std::vector<std::int32_t>& row) {
    tableau grown;
    grown.rows = t->rows + 1;
    grown.cols = t->cols;
    grown.cells.reset(
        new std::int32_t[static_cast<std::size_t>(grown.rows) * static_cast<std::size_t>(t->cols)]);
    for (std::int32_t c = 0; c < t->cols; ++c) {
        std::copy(cell(t, 0, c), cell(t, 0, c) + t->rows, cell(&grown, 0, c));
        *cell(&grown, t->rows, c) = row[static_cast<std::size_t>(c)];
    }
    *t = std::move(grown);
}

// The row that rows i and j of *t ask for: i's symbols on the sides
// (on_sides[c] != 0), j's elsewhere, into *row.
void made_row(tableau* t, const std::vector<char>& on_sides, std::int32_t i, std::int32_t j,
              std::vector<std::int32_t>* row) {
    row->resize(static_cast<std::size_t>(t->cols));
    for (std::int32_t c = 0; c < t->cols; ++c)
        (*row)[static_cast<std::size_t>(c)] =
            *cell(t, on_sides[static_cast<std::size_t>(c)] != 0 ? i : j, c);
}

// The multivalued dependency dep (number k) applied in pass pass; see
// textbook.h. The pairs that agree on the left side are those within its
// groups, and an added row joins the group of the pair's first row. The row
// a pair (i, j) asks for is i's part on the sides with j's part on the
// other columns, so it is held exactly when some row of the group holds
// that pair of parts; and the rows added take their parts from rows held,
// so no part is new. Once a row i has been paired with every row of its
// group, the group holds its part on the sides with every part of the
// group on the other columns: the later rows with that part ask for
// nothing, and are passed over. Returns false when a row to add would pass
// textbook_max_rows.
bool add_rows(const dependency& dep, std::int32_t k, tableau* t, std::int32_t pass,
              textbook_log* log, textbook_search* p, row_groups* groups, bool* changed) {
    row_groups& g = *groups;
    group_rows(t, dep.lhs, &g);
    std::vector<std::int32_t> group_of(static_cast<std::size_t>(t->rows));
    std::vector<std::vector<std::int32_t>> members;
    for (std::int32_t f = 0; f < t->rows; ++f) {
        if (g.last[static_cast<std::size_t>(f)] < 0) continue;
        members.emplace_back();
        for (std::int32_t r = f; r >= 0; r = g.next[static_cast<std::size_t>(r)]) {
            members.back().push_back(r);
            group_of[static_cast<std::size_t>(r)] = static_cast<std::int32_t>(members.size() - 1);
        }
    }
    std::vector<char> on_sides(static_cast<std::size_t>(t->cols), 0);
    for (std::int32_t c : dep.lhs) on_sides[static_cast<std::size_t>(c)] = 1;
    for (std::int32_t c : dep.rhs) on_sides[static_cast<std::size_t>(c)] = 1;
    std::vector<std::int32_t> sides_columns;
    std::vector<std::int32_t> other_columns;
    for (std::int32_t c = 0; c < t->cols; ++c)
        (on_sides[static_cast<std::size_t>(c)] != 0 ? sides_columns : other_columns).push_back(c);
    numbered_parts sides;
    numbered_parts others;
    number_parts(t, sides_columns, &sides);
    number_parts(t, other_columns, &others);
    std::unordered_set<std::uint64_t> held;  // the rows, by their parts' numbers
    for (std::int32_t r = 0; r < t->rows; ++r)
        held.insert(pair_key(sides.of[static_cast<std::size_t>(r)],
                             others.of[static_cast<std::size_t>(r)]));
    std::vector<char> paired(sides.first.size(), 0);  // by part on the sides
    std::vector<std::int32_t> row;
    for (std::int32_t i = 0; i < t->rows; ++i) {
        const std::int32_t part = sides.of[static_cast<std::size_t>(i)];
        if (paired[static_cast<std::size_t>(part)] != 0) continue;
        const std::int32_t group = group_of[static_cast<std::size_t>(i)];
        for (std::size_t m = 0; m < members[static_cast<std::size_t>(group)].size(); ++m) {
            const std::int32_t j = members[static_cast<std::size_t>(group)][m];
            const std::int32_t other = others.of[static_cast<std::size_t>(j)];
            if (j == i || !held.insert(pair_key(part, other)).second) continue;
            if (t->rows >= textbook_max_rows) {
                if (log != nullptr) log->cut_short = true;
                return false;
            }
            made_row(t, on_sides, i, j, &row);
            append_row(t, row);
            const std::int32_t added = t->rows - 1;
            if (p->classes.rows == added) join_classes(t, &p->classes, added);
            sides.of.push_back(part);
            others.of.push_back(other);
            members[static_cast<std::size_t>(group)].push_back(added);
            group_of.push_back(group);
            p->row_added = ++p->changes;
            textbook_step s;
            s.pass = pass;
            s.dependency = k;
            s.first_row = i;
            s.second_row = j;
            s.kind = step_kind::add_row;
            s.added_row = added;
            if (log != nullptr) {
                log->added_rows.push_back(row);
                log_step(t, s, {}, log);
            }
            *changed = true;
        }
        paired[static_cast<std::size_t>(part)] = 1;
    }
    return true;
}

}  // namespace

void textbook_initial_tableau(const workspace& ws, tableau* t) {
    t->rows = static_cast<std::int32_t>(ws.schema_list.size());
    t->cols = static_cast<std::int32_t>(ws.attribute_table.size());
    t->cells.reset(
        new std::int32_t[static_cast<std::size_t>(t->rows) * static_cast<std::size_t>(t->cols)]);
    for (std::int32_t r = 0; r < t->rows; ++r) {
        const schema& s = ws.schema_list[static_cast<std::size_t>(r)];
        for (std::int32_t c = 0; c < t->cols; ++c)
            *cell(t, r, c) = find_in_schema(s, c) >= 0 ? distinguished_symbol : r;
    }
}

void start_textbook_search(const workspace& ws, textbook_search* search) {
    using sides = std::pair<std::vector<std::int32_t>, std::vector<std::int32_t>>;
    std::map<sides, std::int32_t> keys;
    *search = textbook_search();
    for (const dependency& d : ws.dependency_list) {
        // A multivalued dependency is searched every time: a key of its own.
        if (d.kind == dependency_kind::multivalued) {
            search->key.push_back(search->keys++);
            continue;
        }
        const auto [found, added] =
            keys.emplace(sides(column_set(d.lhs), column_set(d.rhs)), search->keys);
        if (added) ++search->keys;
        search->key.push_back(found->second);
    }
    search->column_changed.assign(ws.attribute_table.size(), 0);
    search->searched.assign(static_cast<std::size_t>(search->keys), -1);
    search->run_end.assign(ws.dependency_list.size(), 0);
    for (std::size_t k = ws.dependency_list.size(); k > 0; --k)
        search->run_end[k - 1] =
            k < ws.dependency_list.size() && search->key[k] == search->key[k - 1]
                ? search->run_end[k]
                : static_cast<std::int32_t>(k);
}

bool textbook_pass(const workspace& ws, textbook_search* search, tableau* t, std::int32_t pass,
                   textbook_log* log) {
    row_groups groups;
    bool changed = false;
    for (std::size_t k = 0; k < ws.dependency_list.size();) {
        const dependency& dep = ws.dependency_list[k];
        const auto number = static_cast<std::int32_t>(k);
        if (dep.kind == dependency_kind::multivalued) {
            if (!add_rows(dep, number, t, pass, log, search, &groups, &changed)) return false;
            ++k;
            continue;
        }
        const std::int32_t key = search->key[k];
        k = static_cast<std::size_t>(search->run_end[k]);
        if (still_holds(*search, dep, key)) continue;
        if (equate_rows(dep, number, key, t, pass, log, search, &groups)) changed = true;
        search->searched[static_cast<std::size_t>(key)] = search->changes;
    }
    return changed;
}

bool textbook_pass(const workspace& ws, tableau* t, std::int32_t pass, textbook_log* log) {
    textbook_search search;
    start_textbook_search(ws, &search);
    return textbook_pass(ws, &search, t, pass, log);
}

std::int32_t textbook_chase(const workspace& ws, tableau* t, textbook_log* log) {
    if (log != nullptr) {
        log->steps.clear();
        log->added_rows.clear();
        log->completed_row = -1;
        log->completed_after = 0;
        for (std::int32_t r = 0; r < t->rows && log->completed_row < 0; ++r)
            if (all_distinguished(t, r)) log->completed_row = r;
    }
    textbook_search search;
    start_textbook_search(ws, &search);
    std::int32_t passes = 0;
    bool changed = true;
    while (changed && (log == nullptr || !log->cut_short)) {
        if (passes < std::numeric_limits<std::int32_t>::max()) ++passes;
        changed = textbook_pass(ws, &search, t, passes, log);
    }
    return passes;
}
