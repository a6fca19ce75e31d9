// The chase over a column-major tableau.
//
// A pass applies the dependencies in list order. For one dependency X -> Y
// the columns of X never change while it is applied (a pair that agrees on X
// already holds equal symbols in any column of X that is also in Y), so the
// rows fall into fixed groups of equal X-symbols. Equating every agreeing pair
// in turn, the smaller symbol replacing the larger throughout the column, ends
// with each symbol of a Y column replaced by the smallest symbol it is linked
// to through rows of one group. That is computed directly: the rows are
// grouped by counting sort on their X-symbols, the symbols of each group are
// merged in a union-find whose representative is always the smaller symbol,
// and the column is rewritten once. A pass therefore costs time linear in the
// rows per dependency column instead of quadratic.
//
// Equating only merges groups and never splits them, and replacing a symbol
// throughout a column keeps equal cells equal, so a dependency none of whose
// X columns changed since it last ran cannot change anything; chase_memo
// remembers when each column last changed and each dependency last ran, and
// such dependencies are skipped.
#include "chase/chase.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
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

std::int32_t find_root(std::int32_t* parent, std::int32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// Next value of a 32-bit stamp whose marks live in marks; clears the marks
// when the stamp would wrap around.
std::uint32_t next_stamp(std::uint32_t* stamp, std::vector<std::uint32_t>* marks) {
    if (*stamp == std::numeric_limits<std::uint32_t>::max()) {
        std::fill(marks->begin(), marks->end(), 0U);
        *stamp = 0;
    }
    return ++*stamp;
}

// Splits every group of memo->group by the symbols of column col. Returns
// the new number of groups.
std::int32_t refine_groups(const std::int32_t* col, std::int32_t rows, std::int32_t groups,
                           chase_memo* m) {
    std::vector<std::int32_t>& bucket = m->bucket;
    std::fill(bucket.begin(), bucket.begin() + groups + 1, 0);
    for (std::int32_t r = 0; r < rows; ++r) ++bucket[static_cast<std::size_t>(m->group[r]) + 1];
    for (std::int32_t g = 0; g < groups; ++g) bucket[g + 1] += bucket[g];
    for (std::int32_t r = 0; r < rows; ++r) m->order[bucket[m->group[r]]++] = r;

    std::int32_t made = 0;
    std::int32_t previous = -1;
    std::uint32_t current = 0;
    for (std::int32_t k = 0; k < rows; ++k) {
        std::int32_t r = m->order[k];
        if (m->group[r] != previous) {
            previous = m->group[r];
            current = next_stamp(&m->seen_stamp, &m->seen);
        }
        std::size_t symbol = static_cast<std::size_t>(col[r] + 1);
        if (m->seen[symbol] != current) {
            m->seen[symbol] = current;
            m->seen_group[symbol] = made++;
        }
        m->next_group[r] = m->seen_group[symbol];
    }
    m->group.swap(m->next_group);
    return made;
}

// Equates, within every group, the symbols of column c. Returns true when
// the column changed.
bool merge_column(std::int32_t* col, std::int32_t rows, std::int32_t groups, chase_memo* m) {
    std::int32_t* parent = m->parent.data();
    std::int32_t* anchor = m->anchor.data();
    std::fill(anchor, anchor + groups, -1);
    for (std::int32_t r = 0; r < rows; ++r) parent[col[r] + 1] = col[r] + 1;
    bool merged = false;
    for (std::int32_t r = 0; r < rows; ++r) {
        std::int32_t symbol = col[r] + 1;
        std::int32_t& first = anchor[m->group[r]];
        if (first < 0) {
            first = symbol;
            continue;
        }
        std::int32_t a = find_root(parent, first);
        std::int32_t b = find_root(parent, symbol);
        if (a == b) continue;
        if (a < b)
            parent[b] = a;
        else
            parent[a] = b;
        merged = true;
    }
    if (!merged) return false;
    for (std::int32_t r = 0; r < rows; ++r) col[r] = find_root(parent, col[r] + 1) - 1;
    return true;
}

void apply_dependency(tableau* t, const dependency& dep, std::uint64_t now, chase_memo* m) {
    const std::int32_t rows = t->rows;

    // The columns to equate: those of the right side not on the left side,
    // each once.
    std::uint32_t stamp = next_stamp(&m->mark_stamp, &m->column_mark);
    for (std::int32_t c : dep.lhs) m->column_mark[c] = stamp;
    std::vector<std::int32_t> targets;
    for (std::int32_t c : dep.rhs) {
        if (m->column_mark[c] == stamp) continue;
        m->column_mark[c] = stamp;
        targets.push_back(c);
    }
    if (targets.empty()) return;

    // Group the rows by their left-side symbols.
    std::int32_t groups = 1;
    if (dep.lhs.empty()) {
        std::fill(m->group.begin(), m->group.end(), 0);
    } else {
        const std::int32_t* first = column_of(t, dep.lhs[0]);
        for (std::int32_t r = 0; r < rows; ++r) m->group[r] = first[r] + 1;
        groups = rows + 1;
        stamp = next_stamp(&m->mark_stamp, &m->column_mark);
        m->column_mark[dep.lhs[0]] = stamp;
        for (std::size_t k = 1; k < dep.lhs.size() && groups > 1; ++k) {
            std::int32_t c = dep.lhs[k];
            if (m->column_mark[c] == stamp) continue;
            m->column_mark[c] = stamp;
            groups = refine_groups(column_of(t, c), rows, groups, m);
            if (groups == rows) return;  // no two rows agree
        }
    }

    for (std::int32_t c : targets)
        if (merge_column(column_of(t, c), rows, groups, m)) m->column_stamp[c] = now;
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
    // Two tableaux, and per row and column the chase's bookkeeping.
    const std::uint64_t extra = (rows + 2) * 9 * sizeof(std::int32_t) + cols * 16;
    char text[200];
    if (one > (std::numeric_limits<std::size_t>::max() - extra) / 2) {
        std::snprintf(text, sizeof text,
                      "tableau of %" PRIu64 " rows and %" PRIu64 " columns is too large",
                      rows, cols);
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
    for (std::int32_t r = 0; r < t->rows; ++r)
        for (const std::string* name : schema_list[static_cast<std::size_t>(r)]->names)
            column_of(t, find_attribute(*name))[r] = distinguished_symbol;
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
    m->clock = 0;
    m->seen_stamp = 0;
    m->mark_stamp = 0;
    m->column_stamp.assign(static_cast<std::size_t>(t.cols), 0);
    m->ran_stamp.assign(dependency_list.size(), 0);
    m->column_mark.assign(static_cast<std::size_t>(t.cols), 0);
    m->group.assign(rows, 0);
    m->next_group.assign(rows, 0);
    m->order.assign(rows, 0);
    m->bucket.assign(rows + 2, 0);
    m->seen.assign(rows + 1, 0);
    m->seen_group.assign(rows + 1, 0);
    m->parent.assign(rows + 1, 0);
    m->anchor.assign(rows + 1, 0);
}

void chase_pass(tableau* t, chase_memo* m) {
    if (t->rows < 2) return;  // no pair of rows to compare
    for (std::size_t k = 0; k < dependency_list.size(); ++k) {
        const dependency& dep = *dependency_list[k];
        if (m->ran_stamp[k] != 0) {
            bool stale = false;
            for (std::int32_t c : dep.lhs)
                if (m->column_stamp[static_cast<std::size_t>(c)] > m->ran_stamp[k]) {
                    stale = true;
                    break;
                }
            if (!stale) continue;
        }
        std::uint64_t now = ++m->clock;
        m->ran_stamp[k] = now;
        apply_dependency(t, dep, now, m);
    }
}

bool has_distinguished_row(const tableau& t) {
    std::vector<char> whole(static_cast<std::size_t>(t.rows), 1);
    for (std::int32_t c = 0; c < t.cols; ++c) {
        const std::int32_t* col = t.cells.get() + static_cast<std::size_t>(c) * t.rows;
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
