// The materialised tableau: built from the schemas, copied, searched for a
// row of distinguished symbols. See tableau.h.
#include "chase/tableau.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sys/mman.h>
#include <vector>

#include "chase/chase.h"
#include "chase/column_cells.h"
#include "workspace/workspace.h"

namespace {

// True when every column number of list lies in 0 .. cols - 1.
[[maybe_unused]] bool columns_in_range(const std::vector<std::int32_t>& list, std::int32_t cols) {
    for (std::int32_t c : list)
        if (c < 0 || c >= cols) return false;
    return true;
}

}  // namespace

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

void copy_tableau(const tableau& from, tableau* to) {
    const std::size_t total =
        static_cast<std::size_t>(from.rows) * static_cast<std::size_t>(from.cols);
    to->rows = from.rows;
    to->cols = from.cols;
    to->cells.reset(new std::int32_t[total]);
    std::copy(from.cells.get(), from.cells.get() + total, to->cells.get());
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
