// A column's cells: the table of the sparse form, and the change to the
// dense form. See column_cells.h.
#include "chase/column_cells.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <numeric>
#include <vector>

namespace {

// True when col, holding n cells, is kept as arrays.
bool dense_enough(const column_cells& col, std::int64_t n) {
    const std::int64_t share = col.arena->dense_share;
    return share > 0 && n * share >= static_cast<std::int64_t>(col.rows);
}

// Enters e, whose row is not in it, in the table slots of col.
void place_entry(column_cells* col, const cell_entry& e) {
    const std::size_t mask = col->slots.size() - 1;
    std::size_t k = (static_cast<std::uint32_t>(e.row) * 0x9E3779B1U) >> col->shift;
    while (col->slots[k].row >= 0) k = (k + 1) & mask;
    col->slots[k] = e;
}

// Gives col a table of size slots (a power of two of at least 2), holding
// its entries.
void resize_table(column_cells* col, std::size_t size) {
    std::vector<cell_entry> old(size, cell_entry{-1, 0, 0});
    old.swap(col->slots);
    col->shift = 32;
    for (std::size_t n = size; n > 1; n /= 2) --col->shift;
    for (const cell_entry& e : old)
        if (e.row >= 0) place_entry(col, e);
}

constexpr std::size_t huge_page = std::size_t{1} << 21;
// The ints in the chunks (or in one array) from which on every chunk is a
// huge page.
constexpr std::size_t huge_from = (std::size_t{1} << 20) / sizeof(std::int32_t);

// n ints from *arena.
std::int32_t* take_ints(cell_arena* arena, std::size_t n) {
    constexpr std::size_t per_page = huge_page / sizeof(std::int32_t);
    const auto take_chunk = [arena](std::size_t size) {
        const std::size_t alignment = size >= per_page ? huge_page : alignof(std::max_align_t);
        void* p = ::operator new (size * sizeof(std::int32_t), std::align_val_t{alignment});
        arena->chunks.emplace_back(static_cast<std::int32_t*>(p), chunk_release{alignment});
        if (alignment == huge_page) advise_huge_pages(p, size * sizeof(std::int32_t));
        arena->taken += size;
        return static_cast<std::int32_t*>(p);
    };
    // What is left to give once n is given (an arena never gives more than
    // its run said it may).
    const std::size_t after = arena->may_give - std::min(n, arena->may_give);
    arena->may_give = after;
    if (n >= per_page)  // whole huge pages of its own
        return take_chunk((n + per_page - 1) / per_page * per_page);
    if (n > arena->left) {
        const std::size_t most = n + after;  // what this chunk could ever hold
        const bool huge = arena->huge_at_once || arena->taken >= huge_from || n >= huge_from;
        const std::size_t size =
            huge ? (most < per_page / 2 ? most : per_page)
                 : std::min(most, std::max(n, std::max<std::size_t>(arena->taken, 4096)));
        arena->free = take_chunk(size);
        arena->left = size;
    }
    std::int32_t* p = arena->free;
    arena->free += n;
    arena->left -= n;
    return p;
}

// Turns col into its dense form.
void make_dense(column_cells* col) {
    const std::size_t rows = static_cast<std::size_t>(col->rows);
    std::int32_t* value = take_ints(col->arena, rows);
    std::iota(value, value + rows, 0);  // every row its own number
    std::int32_t* next = nullptr;
    if (col->linked) {
        next = take_ints(col->arena, rows);
        std::copy(value, value + rows, next);
    }
    for (const cell_entry& e : col->slots) {
        if (e.row < 0) continue;
        value[e.row] = e.value;
        if (next != nullptr) next[e.row] = e.next;
    }
    std::vector<cell_entry>().swap(col->slots);
    col->value = value;
    col->next = next;
    col->count = 0;
    col->dense = true;
}

}  // namespace

void chunk_release::operator()(std::int32_t* p) const noexcept {
    ::operator delete (p, std::align_val_t{alignment});
}

void start_column(column_cells* col, cell_arena* arena, std::int32_t rows, bool linked,
                  std::int32_t expected) {
    *col = column_cells{};
    col->arena = arena;
    col->rows = rows;
    col->linked = linked;
    if (expected > 0 && dense_enough(*col, expected)) {
        make_dense(col);
        return;
    }
    if (expected == 0) return;
    std::size_t size = 4;
    while (size < 2 * static_cast<std::size_t>(expected) + 2) size *= 2;
    resize_table(col, size);
}

std::int64_t slot_for(column_cells* col, std::int32_t r) {
    const std::int64_t k = slot_of_row(*col, r);
    if (k >= 0) return k;
    if (dense_enough(*col, col->count + 1)) {
        make_dense(col);
        return -1;
    }
    if (2 * (static_cast<std::size_t>(col->count) + 1) > col->slots.size())
        resize_table(col, col->slots.empty() ? 4 : 2 * col->slots.size());
    const std::size_t mask = col->slots.size() - 1;
    std::size_t at = (static_cast<std::uint32_t>(r) * 0x9E3779B1U) >> col->shift;
    while (col->slots[at].row >= 0) at = (at + 1) & mask;
    col->slots[at] = cell_entry{r, r, r};
    ++col->count;
    return static_cast<std::int64_t>(at);
}
