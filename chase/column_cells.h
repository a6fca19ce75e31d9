// The cells of one column of the chase's tableau as a run keeps them: only
// the rows that hold a cell there have one (the rows whose schema has the
// column's attribute, and those whose cell the chase has changed). Every
// other row implicitly holds its own number, both as its value and as its
// link: a symbol no other row has, alone in its class, so it never makes two
// rows agree. A row's cell, once there, stays.
//
// While few rows have a cell, they sit in an open-addressing table of
// (row, value, link) entries; once they reach a share of the rows (a 32nd
// by default), the column becomes two arrays indexed by row, where rows
// without a cell hold their own number. Either form takes a bounded number
// of bytes per cell (chase_memory_bytes() counts them); the link is kept
// only for columns that need one.
//
// Invariants: the table is empty or a power of two in size, less than half
// full, each entry in the run of slots that starts at its row's home slot;
// count is the number of its entries.
#ifndef LOSSLESS_JOIN_CHASE_COLUMN_CELLS_H
#define LOSSLESS_JOIN_CHASE_COLUMN_CELLS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct cell_entry {
    std::int32_t row;  // -1: an empty slot
    std::int32_t value;
    std::int32_t next;
};

// A chunk's memory, given back with the alignment it was taken with.
struct chunk_release {
    std::size_t alignment = 0;
    void operator()(std::int32_t* p) const noexcept;
};

// Where the arrays of the dense columns of a run come from: chunks that are
// never given back before the run ends (a column, once dense, stays so), as
// large as what the chunks before them hold from 16 KiB on, until they hold
// 1 MiB (or an array takes 1 MiB): from then on one huge page of 2 MiB each,
// and an array of 2 MiB or more in whole huge pages of its own; the system is
// asked to back huge pages as such, as each page of 4 KiB costs a fault. A
// run that may take huge_at_once_bytes of arrays or more (a huge page's
// worth) takes huge pages from its first chunk on. No chunk is larger than
// the ints the run may still be given (may_give), bar the array asked for,
// and when those fill less than half a huge page the last chunk takes just
// them, in small pages: a touched huge page costs all its 2 MiB. What a
// chunk leaves unused is less than the array that did not fit in it, so the
// chunks hold at most twice the arrays, and the last one's unused end: at
// most four times the arrays, and 2 MiB (2 MiB when huge pages come at
// once).
constexpr std::uint64_t huge_at_once_bytes = std::uint64_t{2} << 20;

struct cell_arena {
    std::vector<std::unique_ptr<std::int32_t[], chunk_release>> chunks;
    std::int32_t* free = nullptr;  // the unused end of the last chunk
    std::size_t left = 0;          // its length
    std::size_t taken = 0;         // ints in all chunks
    // The ints the run may still ask for: its arrays that are not yet
    // given, at their full length.
    std::size_t may_give = static_cast<std::size_t>(-1);
    bool huge_at_once = false;  // every chunk is a huge page
    // A column turns dense once 1 / dense_share of its rows have a cell;
    // never when 0.
    std::int32_t dense_share = 32;
};

struct column_cells {
    bool dense = false;
    bool linked = false;     // keeps a link per row
    std::int32_t rows = 0;   // of the tableau
    std::int32_t count = 0;  // entries of the table (sparse form only)
    std::int32_t shift = 32;
    std::vector<cell_entry> slots;  // sparse form
    std::int32_t* value = nullptr;  // dense form: per row
    std::int32_t* next = nullptr;   // dense form, when linked: per row
    cell_arena* arena = nullptr;    // where the dense form's arrays come from
};

// Asks the system to back the whole 2 MiB pages inside the bytes at p with
// huge pages, before they are first touched. Only advice.
void advise_huge_pages(void* p, std::size_t bytes);

// Makes *col an empty column of a tableau of rows rows (every row without a
// cell), with a link per row when linked, sized for about expected cells,
// its dense form's arrays taken from *arena.
void start_column(column_cells* col, cell_arena* arena, std::int32_t rows, bool linked,
                  std::int32_t expected);

// The slot of row r in the sparse column col, or -1.
inline std::int64_t slot_of_row(const column_cells& col, std::int32_t r) {
    if (col.slots.empty()) return -1;
    const std::size_t mask = col.slots.size() - 1;
    std::size_t k = (static_cast<std::uint32_t>(r) * 0x9E3779B1U) >> col.shift;
    for (;;) {
        const std::int32_t at = col.slots[k].row;
        if (at == r) return static_cast<std::int64_t>(k);
        if (at < 0) return -1;
        k = (k + 1) & mask;
    }
}

// The value of row r in col: its own number when it has no cell.
inline std::int32_t value_of(const column_cells& col, std::int32_t r) {
    if (__builtin_expect(col.dense, 1)) return col.value[r];
    const std::int64_t k = slot_of_row(col, r);
    return k < 0 ? r : col.slots[static_cast<std::size_t>(k)].value;
}

// The link of row r in the linked column col: its own number when it has no
// cell.
inline std::int32_t next_of(const column_cells& col, std::int32_t r) {
    if (__builtin_expect(col.dense, 1)) return col.next[r];
    const std::int64_t k = slot_of_row(col, r);
    return k < 0 ? r : col.slots[static_cast<std::size_t>(k)].next;
}

// The value and link of row r in the linked column col, found at once: its
// own number for both when it has no cell.
struct value_and_link {
    std::int32_t value;
    std::int32_t next;
};
inline value_and_link cell_and_link_of(const column_cells& col, std::int32_t r) {
    if (__builtin_expect(col.dense, 1)) return value_and_link{col.value[r], col.next[r]};
    const std::int64_t k = slot_of_row(col, r);
    if (k < 0) return value_and_link{r, r};
    const cell_entry& e = col.slots[static_cast<std::size_t>(k)];
    return value_and_link{e.value, e.next};
}

// True when row r holds a cell in col (in the dense form, every row does).
inline bool has_cell(const column_cells& col, std::int32_t r) {
    return col.dense || slot_of_row(col, r) >= 0;
}

// Gives row r a cell in the sparse column col if it has none (its own
// number as value and link) and returns its slot, or -1 when col has turned
// dense for it. Throws std::bad_alloc when memory runs out.
std::int64_t slot_for(column_cells* col, std::int32_t r);

// Where row r's link (when link) or value is in col, giving r a cell if it
// has none. The address holds until a row is next given a cell.
inline std::int32_t* cell_field(column_cells* col, std::int32_t r, bool link) {
    if (__builtin_expect(!col->dense, 0)) {
        const std::int64_t k = slot_for(col, r);
        if (k >= 0) {
            cell_entry& e = col->slots[static_cast<std::size_t>(k)];
            return link ? &e.next : &e.value;
        }
    }
    return link ? &col->next[r] : &col->value[r];
}

inline void set_value(column_cells* col, std::int32_t r, std::int32_t v) {
    *cell_field(col, r, false) = v;
}

inline void set_next(column_cells* col, std::int32_t r, std::int32_t n) {
    *cell_field(col, r, true) = n;
}

// Rows with a cell in col: the entries of its table, or every row.
inline std::int64_t cells_held(const column_cells& col) { return col.dense ? col.rows : col.count; }

// Calls visit(r) for every row r that has a cell in col, in no particular
// order. visit must not give a row a cell in col.
template <typename Visit>
void for_each_cell(const column_cells& col, Visit visit) {
    if (col.dense) {
        for (std::int32_t r = 0; r < col.rows; ++r) visit(r);
        return;
    }
    for (const cell_entry& e : col.slots)
        if (e.row >= 0) visit(e.row);
}

#endif
