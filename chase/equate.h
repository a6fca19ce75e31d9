// The equate rule of the chase, shared by every chase that works on whole
// columns of symbols: when two rows that must agree hold different symbols
// in a column, the smaller symbol survives (so the distinguished symbol -1
// beats every row symbol, and between row symbols the one first given to the
// lower row wins), and it replaces the larger one in every cell of the
// column, not only in the two rows.
#ifndef LOSSLESS_JOIN_EQUATE_H
#define LOSSLESS_JOIN_EQUATE_H

#include <algorithm>
#include <cstdint>

// Applies the equate rule to the symbols a and b in the column of rows
// cells: every cell holding the larger one is given the smaller one.
// Returns the number of cells changed (0 when a equals b).
inline std::int32_t equate_symbols(std::int32_t* column, std::int32_t rows, std::int32_t a,
                                   std::int32_t b) {
    if (a == b) return 0;
    const std::int32_t replaced = std::max(a, b);
    const std::int32_t by = std::min(a, b);
    // Without branches, so that the loop is made on several cells at once:
    // every cell is written, most with the symbol it held.
    std::int32_t changed = 0;
    for (std::int32_t r = 0; r < rows; ++r) {
        const bool hit = column[r] == replaced;
        column[r] = hit ? by : column[r];
        changed += hit ? 1 : 0;
    }
    return changed;
}

#endif
