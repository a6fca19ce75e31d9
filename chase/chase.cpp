// The chase over a column-major tableau.
//
// A pass applies the dependencies in list order. For one dependency X -> Y
// the columns of X never change while it is applied (a pair that agrees on X
// already holds equal symbols in any column of X that is also in Y), so the
// rows fall into fixed groups of equal X-symbols. Equating every agreeing pair
// in turn, the smaller symbol replacing the larger throughout the column, ends
// with each symbol of a Y column replaced by the smallest symbol it is linked
// to through rows of one group, whatever the order of the pairs. That is
// computed directly: the symbols of each group are joined in a union-find
// whose root is always the smaller symbol, and the cells whose symbol lost
// are rewritten once.
//
// After X -> Y has been applied, every group of X is uniform in each Y
// column, and stays so: equating replaces a symbol throughout its column, so
// equal cells stay equal. The next application only has to join the classes
// that the groups of X have gained since, and groups only ever merge:
//   - with several columns in X, the rows are grouped again, but only when
//     some X column changed since the last application (clock stamps per
//     column): by their symbol in the first X column, then refined column by
//     column with a counting sort, dropping at each step the rows that no
//     other row agrees with, which are most of them in a sparse tableau;
//   - with one column x in X, nothing is grouped again. Each symbol h merged
//     away in x is logged; all rows that held h, row h among them, joined the
//     class of the symbol row h holds now, which row x[h] (or, for -1, a fixed
//     row holding -1) also holds. Joining the Y-symbols of those two rows for
//     every logged entry gives the same classes as grouping afresh. A log
//     keeps at most log_cap entries; a dependency that missed dropped entries
//     groups afresh.
// Rewriting a column after its classes were joined is cheap too: a symbol
// h >= 0 that never took over another symbol is held by row h alone, so only
// that cell changes. A bit per symbol and column records which symbols did;
// only when one of those is merged away is the whole column rewritten. The
// bits are kept only while they take at most max_absorbed_bytes; beyond that
// every merge rewrites the whole column. With the logs' cap this keeps the
// chase's memory beyond the two tableaux at a few MiB plus a little per row
// and per column.
//
// The work per pass is thus proportional to the symbols that change, plus
// one grouping per application of a dependency with several left-side
// columns whose left side changed. The passes themselves, the snapshot copy
// and the byte comparison that ends them, are those of the textbook test.
#include "chase/chase.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

#include "workspace/workspace.h"

namespace {

std::size_t cell_count(const tableau& t) {
    return static_cast<std::size_t>(t.rows) * static_cast<std::size_t>(t.cols);
}

std::int32_t* column_of(tableau* t, std::int32_t c) {
    return t->cells.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(t->rows);
}

const std::int32_t* column_of(const tableau& t, std::int32_t c) {
    return t.cells.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(t.rows);
}

// Most bytes the absorbed bits may take.
constexpr std::uint64_t max_absorbed_bytes = std::uint64_t{4} << 20;

// Most entries one log may hold, all logs together.
constexpr std::uint64_t max_log_entries = std::uint64_t{1} << 17;

// Bytes of absorbed bits for a tableau of rows x cols, or 0 when they would
// take more than max_absorbed_bytes and are not kept.
std::uint64_t absorbed_bytes_for(std::uint64_t rows, std::uint64_t cols) {
    const std::uint64_t bytes = (rows * cols + 63) / 64 * 8;
    return bytes <= max_absorbed_bytes ? bytes : 0;
}

// Most entries one merge log keeps: about what grouping the rows afresh
// costs to read (at least 64), but within max_log_entries over all columns
// (and at least 16).
std::int64_t log_cap_for(std::uint64_t rows, std::uint64_t cols) {
    std::uint64_t cap = std::max<std::uint64_t>(64, rows / 16);
    if (cols != 0) cap = std::min(cap, max_log_entries / cols);
    return static_cast<std::int64_t>(std::max<std::uint64_t>(16, cap));
}

// Memory the system can give this process now, in bytes, or the maximum
// value when it cannot tell.
std::uint64_t available_memory() {
    std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
    if (FILE* meminfo = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, meminfo) != nullptr) {
            std::uint64_t kib = 0;
            if (std::sscanf(line, "MemAvailable: %" SCNu64 " kB", &kib) == 1) {
                available = kib * 1024;
                break;
            }
        }
        std::fclose(meminfo);
    } else {
        long pages = sysconf(_SC_AVPHYS_PAGES);
        long page_size = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page_size > 0)
            available = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    }
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < available)
        available = limit.rlim_cur;
    return available;
}

// Index of a symbol (-1 .. rows - 1) in the arrays kept per symbol.
std::size_t slot(std::int32_t symbol) { return static_cast<std::size_t>(symbol) + 1; }

// Next value of a 32-bit stamp whose marks live in marks; clears the marks
// when the stamp would wrap around.
std::uint32_t next_stamp(std::uint32_t* stamp, std::vector<std::uint32_t>* marks) {
    if (*stamp == std::numeric_limits<std::uint32_t>::max()) {
        std::fill(marks->begin(), marks->end(), 0U);
        *stamp = 0;
    }
    return ++*stamp;
}

// Groups the rows by their symbol in column col, keeping only the rows
// whose symbol some other row shares: m->members[0 .. returned count) lists
// them, m->group gives each its group, *groups the number of groups.
std::int32_t group_by_column(const std::int32_t* col, std::int32_t rows, std::int32_t* groups,
                             chase_memo* m) {
    std::int32_t* tally = m->tally.data();
    std::fill(tally, tally + rows + 1, 0);
    for (std::int32_t r = 0; r < rows; ++r) ++tally[slot(col[r])];
    const std::uint32_t current = next_stamp(&m->seen_stamp, &m->seen);
    std::int32_t count = 0;
    std::int32_t made = 0;
    for (std::int32_t r = 0; r < rows; ++r) {
        const std::size_t symbol = slot(col[r]);
        if (tally[symbol] < 2) continue;
        if (m->seen[symbol] != current) {
            m->seen[symbol] = current;
            m->seen_group[symbol] = made++;
        }
        m->group[r] = m->seen_group[symbol];
        m->members[count++] = r;
    }
    *groups = made;
    return count;
}

// Splits the groups of the count rows in m->members by their symbols in
// column col and keeps only the rows whose new group has another row, as
// group_by_column() does. Returns the new count.
std::int32_t refine_groups(const std::int32_t* col, std::int32_t count, std::int32_t* groups,
                           chase_memo* m) {
    // Counting sort of the members by group into m->sorted.
    std::int32_t* bucket = m->bucket.data();
    std::fill(bucket, bucket + *groups + 1, 0);
    for (std::int32_t k = 0; k < count; ++k) ++bucket[m->group[m->members[k]] + 1];
    for (std::int32_t g = 0; g < *groups; ++g) bucket[g + 1] += bucket[g];
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t r = m->members[k];
        m->sorted[bucket[m->group[r]]++] = r;
    }

    // New groups: equal old group and equal symbol; tally their sizes.
    std::int32_t made = 0;
    std::int32_t previous = -1;
    std::uint32_t current = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t r = m->sorted[k];
        if (m->group[r] != previous) {
            previous = m->group[r];
            current = next_stamp(&m->seen_stamp, &m->seen);
        }
        const std::size_t symbol = slot(col[r]);
        if (m->seen[symbol] != current) {
            m->seen[symbol] = current;
            m->tally[static_cast<std::size_t>(made)] = 0;
            m->seen_group[symbol] = made++;
        }
        m->group[r] = m->seen_group[symbol];
        ++m->tally[static_cast<std::size_t>(m->group[r])];
    }

    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t r = m->sorted[k];
        if (m->tally[static_cast<std::size_t>(m->group[r])] >= 2) m->members[kept++] = r;
    }
    *groups = made;
    return kept;
}

// The absorbed bit of symbol s >= 0 in column c.
std::size_t absorbed_bit(std::int32_t rows, std::int32_t c, std::int32_t s) {
    return static_cast<std::size_t>(c) * static_cast<std::size_t>(rows) +
           static_cast<std::size_t>(s);
}

// True when the symbol of bit may be held by rows other than its own; always
// true when the bits are not kept.
bool is_absorbed(const chase_memo& m, std::size_t bit) {
    return !m.track_absorbed || ((m.absorbed[bit >> 6] >> (bit & 63)) & 1U) != 0;
}

void set_absorbed(chase_memo* m, std::size_t bit) {
    if (m->track_absorbed) m->absorbed[bit >> 6] |= std::uint64_t{1} << (bit & 63);
}

// Starts joining symbols of one column: an empty union-find, no merges yet.
void begin_column(chase_memo* m) {
    next_stamp(&m->union_stamp, &m->parent_stamp);
    m->merged.clear();
    m->needs_scan = false;
}

// The class root of symbol s in the union-find of the current column; a
// symbol not touched since begin_column() is its own root.
std::int32_t find_symbol(chase_memo* m, std::int32_t s) {
    std::int32_t* parent = m->parent.data();
    const std::uint32_t* stamp = m->parent_stamp.data();
    const std::uint32_t now = m->union_stamp;
    std::int32_t x = s + 1;
    while (stamp[x] == now && parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x - 1;
}

// Joins the classes of the symbols that rows a and b hold in column c (whose
// cells are col); the smaller root becomes the root. Cells are not changed
// until finish_column().
void equate_rows(const std::int32_t* col, std::int32_t rows, std::int32_t c, std::int32_t a,
                 std::int32_t b, chase_memo* m) {
    if (col[a] == col[b]) return;
    std::int32_t x = find_symbol(m, col[a]);
    std::int32_t y = find_symbol(m, col[b]);
    if (x == y) return;
    const std::int32_t low = x < y ? x : y;
    const std::int32_t high = x < y ? y : x;  // >= 0, as low >= -1
    const std::uint32_t now = m->union_stamp;
    if (m->parent_stamp[slot(low)] != now) {
        m->parent_stamp[slot(low)] = now;
        m->parent[slot(low)] = low + 1;
    }
    m->parent_stamp[slot(high)] = now;
    m->parent[slot(high)] = low + 1;
    if (is_absorbed(*m, absorbed_bit(rows, c, high))) m->needs_scan = true;
    if (low >= 0) set_absorbed(m, absorbed_bit(rows, c, low));
    m->merged.push_back(high);
}

// Writes the joins made since begin_column() into column c and logs the
// merged-away symbols. Returns true when the column changed.
bool finish_column(tableau* t, std::int32_t c, std::uint64_t now, chase_memo* m) {
    if (m->merged.empty()) return false;
    std::int32_t* col = column_of(t, c);
    if (m->needs_scan) {
        const std::uint32_t* stamp = m->parent_stamp.data();
        for (std::int32_t r = 0; r < t->rows; ++r)
            if (stamp[slot(col[r])] == m->union_stamp) col[r] = find_symbol(m, col[r]);
    } else {
        for (std::int32_t h : m->merged) col[h] = find_symbol(m, h);  // row h alone held h
    }
    merge_log& log = m->logs[static_cast<std::size_t>(c)];
    if (log.watched) {
        const std::int64_t adding = static_cast<std::int64_t>(m->merged.size());
        if (static_cast<std::int64_t>(log.merged.size()) + adding > m->log_cap) {
            log.base += static_cast<std::int64_t>(log.merged.size());
            log.merged.clear();
        }
        if (adding > m->log_cap)
            log.base += adding;
        else
            log.merged.insert(log.merged.end(), m->merged.begin(), m->merged.end());
    }
    m->column_stamp[static_cast<std::size_t>(c)] = now;
    return true;
}

std::int64_t log_end(const merge_log& log) {
    return log.base + static_cast<std::int64_t>(log.merged.size());
}

// Applies a dependency with one left-side column x that has been applied
// before and has every log entry of x made since: joins, in each target
// column, the classes of the rows that the new entries name.
void apply_from_log(tableau* t, dependency_plan* p, std::uint64_t now, chase_memo* m) {
    const std::int32_t x = p->lhs[0];
    const merge_log& log = m->logs[static_cast<std::size_t>(x)];
    const std::int32_t* left = column_of(*t, x);
    const std::int32_t anchor_of_distinguished = m->distinguished_row[static_cast<std::size_t>(x)];
    const std::size_t from = static_cast<std::size_t>(p->read_upto - log.base);
    for (std::int32_t c : p->targets) {
        const std::int32_t* col = column_of(*t, c);
        begin_column(m);
        for (std::size_t k = from; k < log.merged.size(); ++k) {
            const std::int32_t h = log.merged[k];
            const std::int32_t s = left[h];
            equate_rows(col, t->rows, c, h, s >= 0 ? s : anchor_of_distinguished, m);
        }
        finish_column(t, c, now, m);
    }
    p->read_upto = log_end(log);
}

// Applies a dependency by grouping all rows on their left-side symbols and
// joining, in each target column, the symbols of each group.
void apply_by_grouping(tableau* t, dependency_plan* p, std::uint64_t now, chase_memo* m) {
    const std::int32_t rows = t->rows;
    if (p->lhs.size() == 1) p->read_upto = log_end(m->logs[static_cast<std::size_t>(p->lhs[0])]);

    // The rows that agree with some other row on the left side, in groups.
    std::int32_t groups = 1;
    std::int32_t count = rows;
    if (p->lhs.empty()) {
        for (std::int32_t r = 0; r < rows; ++r) {
            m->group[r] = 0;
            m->members[r] = r;
        }
    } else {
        count = group_by_column(column_of(*t, p->lhs[0]), rows, &groups, m);
        for (std::size_t k = 1; k < p->lhs.size() && count != 0; ++k)
            count = refine_groups(column_of(*t, p->lhs[k]), count, &groups, m);
        if (count == 0) return;  // no two rows agree
    }

    std::int32_t* anchor = m->anchor.data();
    for (std::int32_t c : p->targets) {
        const std::int32_t* col = column_of(*t, c);
        begin_column(m);
        std::fill(anchor, anchor + groups, -1);
        for (std::int32_t k = 0; k < count; ++k) {
            const std::int32_t r = m->members[k];
            std::int32_t& first = anchor[m->group[r]];
            if (first < 0)
                first = r;
            else
                equate_rows(col, rows, c, first, r, m);
        }
        finish_column(t, c, now, m);
    }
}

// True when applying p now could change something.
bool may_change(const dependency_plan& p, const chase_memo& m) {
    if (p.targets.empty()) return false;
    if (!p.ran) return true;
    if (p.lhs.size() == 1)
        return p.read_upto != log_end(m.logs[static_cast<std::size_t>(p.lhs[0])]);
    for (std::int32_t c : p.lhs)
        if (m.column_stamp[static_cast<std::size_t>(c)] > p.ran_stamp) return true;
    return false;
}

// Drops the log entries that every dependency reading the log has seen.
void trim_logs(chase_memo* m) {
    const std::size_t cols = m->logs.size();
    for (std::size_t c = 0; c < cols; ++c) m->low_water[c] = log_end(m->logs[c]);
    for (const dependency_plan& p : m->plans) {
        if (!p.ran || p.lhs.size() != 1) continue;
        const std::size_t x = static_cast<std::size_t>(p.lhs[0]);
        if (p.read_upto >= m->logs[x].base)
            m->low_water[x] = std::min(m->low_water[x], p.read_upto);
    }
    for (std::size_t c = 0; c < cols; ++c) {
        merge_log& log = m->logs[c];
        const std::int64_t drop = m->low_water[c] - log.base;
        if (drop <= 0) continue;
        log.merged.erase(log.merged.begin(),
                         log.merged.begin() + static_cast<std::ptrdiff_t>(drop));
        log.base += drop;
    }
}

}  // namespace

std::uint64_t tableau_bytes() {
    return static_cast<std::uint64_t>(schema_list.size()) *
           static_cast<std::uint64_t>(attribute_table.size()) * sizeof(std::int32_t);
}

bool tableaux_fit(std::string* why) {
    const std::uint64_t rows = schema_list.size();
    const std::uint64_t cols = attribute_table.size();
    const std::uint64_t one = tableau_bytes();
    // Two tableaux, and the chase's bookkeeping: scratch per row, a log and
    // stamps per column, the absorbed bits.
    const std::uint64_t extra =
        (rows + 2) * 12 * sizeof(std::int32_t) +
        cols * (64 + static_cast<std::uint64_t>(log_cap_for(rows, cols)) * sizeof(std::int32_t)) +
        absorbed_bytes_for(rows, cols);
    char text[200];
    if (one > (std::numeric_limits<std::size_t>::max() - extra) / 2) {
        std::snprintf(text, sizeof text,
                      "tableau of %" PRIu64 " rows and %" PRIu64 " columns is too large", rows,
                      cols);
        *why = text;
        return false;
    }
    const std::uint64_t need = 2 * one + extra;
    const std::uint64_t available = available_memory();
    if (need > available) {
        std::snprintf(text, sizeof text,
                      "tableau of %" PRIu64 " rows and %" PRIu64 " columns needs %" PRIu64
                      " bytes of memory, more than the %" PRIu64 " available",
                      rows, cols, need, available);
        *why = text;
        return false;
    }
    return true;
}

void make_initial_tableau(tableau* t) {
    t->rows = static_cast<std::int32_t>(schema_list.size());
    t->cols = static_cast<std::int32_t>(attribute_table.size());
    t->cells.reset(new std::int32_t[cell_count(*t)]);
    for (std::int32_t c = 0; c < t->cols; ++c) {
        std::int32_t* col = column_of(t, c);
        for (std::int32_t r = 0; r < t->rows; ++r) col[r] = r;
    }
    // Schemas refer to the table's own name objects, so a name's column is
    // found by its address: cheaper than comparing the bytes of names.
    std::vector<std::pair<const std::string*, std::int32_t>> by_address;
    by_address.reserve(attribute_table.size());
    for (std::int32_t c = 0; c < t->cols; ++c)
        by_address.emplace_back(attribute_table[static_cast<std::size_t>(c)].get(), c);
    std::sort(by_address.begin(), by_address.end(),
              [](const std::pair<const std::string*, std::int32_t>& a,
                 const std::pair<const std::string*, std::int32_t>& b) {
                  return std::less<const std::string*>()(a.first, b.first);
              });
    for (std::int32_t r = 0; r < t->rows; ++r)
        for (const std::string* name : schema_list[static_cast<std::size_t>(r)]->names) {
            auto found =
                std::lower_bound(by_address.begin(), by_address.end(), name,
                                 [](const std::pair<const std::string*, std::int32_t>& entry,
                                    const std::string* key) {
                                     return std::less<const std::string*>()(entry.first, key);
                                 });
            column_of(t, found->second)[r] = distinguished_symbol;
        }
}

void copy_tableau(const tableau& from, tableau* to) {
    std::size_t n = cell_count(from);
    if (n != 0) std::memcpy(to->cells.get(), from.cells.get(), n * sizeof(std::int32_t));
}

bool tableaux_equal(const tableau& a, const tableau& b) {
    std::size_t n = cell_count(a);
    return n == 0 || std::memcmp(a.cells.get(), b.cells.get(), n * sizeof(std::int32_t)) == 0;
}

void start_chase(const tableau& t, chase_memo* m) {
    const std::size_t rows = static_cast<std::size_t>(t.rows);
    const std::size_t cols = static_cast<std::size_t>(t.cols);
    m->clock = 0;
    m->seen_stamp = 0;
    m->union_stamp = 0;
    m->needs_scan = false;

    // Each side with repeats removed; the targets leave out left-side columns.
    m->plans.assign(dependency_list.size(), dependency_plan{});
    std::vector<std::size_t> on_left(cols, 0);   // dependency index + 1
    std::vector<std::size_t> on_right(cols, 0);  // dependency index + 1
    for (std::size_t k = 0; k < dependency_list.size(); ++k) {
        const dependency& dep = *dependency_list[k];
        dependency_plan& p = m->plans[k];
        for (std::int32_t c : dep.lhs)
            if (on_left[static_cast<std::size_t>(c)] != k + 1) {
                on_left[static_cast<std::size_t>(c)] = k + 1;
                p.lhs.push_back(c);
            }
        for (std::int32_t c : dep.rhs)
            if (on_left[static_cast<std::size_t>(c)] != k + 1 &&
                on_right[static_cast<std::size_t>(c)] != k + 1) {
                on_right[static_cast<std::size_t>(c)] = k + 1;
                p.targets.push_back(c);
            }
    }

    m->column_stamp.assign(cols, 0);
    m->logs.assign(cols, merge_log{});
    for (const dependency_plan& p : m->plans)
        if (p.lhs.size() == 1) m->logs[static_cast<std::size_t>(p.lhs[0])].watched = true;
    m->log_cap = log_cap_for(rows, cols);
    m->low_water.assign(cols, 0);
    m->distinguished_row.assign(cols, -1);
    for (std::int32_t c = 0; c < t.cols; ++c) {
        const std::int32_t* col = column_of(t, c);
        for (std::int32_t r = 0; r < t.rows; ++r)
            if (col[r] == distinguished_symbol) {
                m->distinguished_row[static_cast<std::size_t>(c)] = r;
                break;
            }
    }
    const std::uint64_t absorbed_bytes = absorbed_bytes_for(rows, cols);
    m->track_absorbed = absorbed_bytes != 0;
    m->absorbed.assign(static_cast<std::size_t>(absorbed_bytes / 8), 0);

    m->group.assign(rows, 0);
    m->members.assign(rows, 0);
    m->sorted.assign(rows, 0);
    m->tally.assign(rows + 1, 0);
    m->bucket.assign(rows + 2, 0);
    m->seen.assign(rows + 1, 0);
    m->seen_group.assign(rows + 1, 0);
    m->anchor.assign(rows + 1, 0);
    m->parent.assign(rows + 1, 0);
    m->parent_stamp.assign(rows + 1, 0);
    m->merged.clear();
    m->merged.reserve(rows);
}

void chase_pass(tableau* t, chase_memo* m) {
    if (t->rows < 2) return;  // no pair of rows to compare
    for (dependency_plan& p : m->plans) {
        if (!may_change(p, *m)) continue;
        const std::uint64_t now = ++m->clock;
        const bool from_log = p.ran && p.lhs.size() == 1 &&
                              p.read_upto >= m->logs[static_cast<std::size_t>(p.lhs[0])].base;
        p.ran = true;
        p.ran_stamp = now;
        if (from_log)
            apply_from_log(t, &p, now, m);
        else
            apply_by_grouping(t, &p, now, m);
    }
    trim_logs(m);
}

bool has_distinguished_row(const tableau& t) {
    std::vector<char> whole(static_cast<std::size_t>(t.rows), 1);
    for (std::int32_t c = 0; c < t.cols; ++c) {
        const std::int32_t* col = column_of(t, c);
        for (std::int32_t r = 0; r < t.rows; ++r)
            if (col[r] != distinguished_symbol) whole[static_cast<std::size_t>(r)] = 0;
    }
    for (char w : whole)
        if (w) return true;
    return false;
}

bool is_lossless(std::int32_t* passes) {
    tableau snapshot;
    make_initial_tableau(&snapshot);
    tableau working;
    working.rows = snapshot.rows;
    working.cols = snapshot.cols;
    working.cells.reset(new std::int32_t[cell_count(snapshot)]);
    copy_tableau(snapshot, &working);

    chase_memo memo;
    start_chase(working, &memo);
    std::int32_t count = 0;
    do {
        copy_tableau(working, &snapshot);
        chase_pass(&working, &memo);
        if (count < std::numeric_limits<std::int32_t>::max()) ++count;
    } while (!tableaux_equal(working, snapshot));
    if (passes != nullptr) *passes = count;
    return has_distinguished_row(working);
}
