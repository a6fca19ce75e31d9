// The materialised tableau's helpers. See tableau.h.
#include "chase/tableau.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

void copy_tableau(const tableau& from, tableau* to) {
    const std::size_t total =
        static_cast<std::size_t>(from.rows) * static_cast<std::size_t>(from.cols);
    to->rows = from.rows;
    to->cols = from.cols;
    to->cells.reset(new std::int32_t[total]);
    std::copy(from.cells.get(), from.cells.get() + total, to->cells.get());
}
