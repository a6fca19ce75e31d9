// The tableau in its materialised form: one row per schema (in schema_list
// order), one column per attribute (in attribute_table order), every cell
// stored. Cells are column-major, and cell_at() and column_at() are the only
// places that spell the layout out.
//
// The symbol -1 is the distinguished symbol; a symbol r >= 0 is the
// non-distinguished symbol first given to row r.
#ifndef LOSSLESS_JOIN_CHASE_TABLEAU_H
#define LOSSLESS_JOIN_CHASE_TABLEAU_H

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr std::int32_t distinguished_symbol = -1;

struct tableau {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::unique_ptr<std::int32_t[]> cells;  // rows * cols symbols, column-major
};

// The rows cells of column c of t, row 0 first. c must lie in 0 .. cols - 1.
inline std::int32_t* column_at(const tableau& t, std::int32_t c) {
    return t.cells.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(t.rows);
}

// The cell of row r and column c of t, both in range.
inline std::int32_t& cell_at(const tableau& t, std::int32_t r, std::int32_t c) {
    return column_at(t, c)[r];
}

// Makes *to a copy of from, replacing what it held. Throws std::bad_alloc
// when memory runs out.
void copy_tableau(const tableau& from, tableau* to);

#endif
