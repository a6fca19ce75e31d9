// The pairwise chase, written to follow the textbook loop step by step; see
// reference_chase.h. Cells are column-major: row r of column c is
// cells[c * rows + r].
#include "tests/reference_chase.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

namespace {

std::int32_t* cell(tableau* t, std::int32_t r, std::int32_t c) {
    return t->cells.get() + static_cast<std::size_t>(c) * static_cast<std::size_t>(t->rows) +
           static_cast<std::size_t>(r);
}

std::size_t cell_total(const tableau& t) {
    return static_cast<std::size_t>(t.rows) * static_cast<std::size_t>(t.cols);
}

// True when rows i and j hold equal symbols in every column of lhs, compared
// in stored order up to the first difference.
bool rows_agree(tableau* t, const dependency& dep, std::int32_t i, std::int32_t j) {
    for (std::int32_t c : dep.lhs)
        if (*cell(t, i, c) != *cell(t, j, c)) return false;
    return true;
}

// Replaces every cell of column c holding high by low.
void replace_in_column(tableau* t, std::int32_t c, std::int32_t high, std::int32_t low) {
    std::int32_t* col = cell(t, 0, c);
    for (std::int32_t r = 0; r < t->rows; ++r)
        if (col[r] == high) col[r] = low;
}

}  // namespace

void reference_initial_tableau(const workspace& ws, tableau* t) {
    t->rows = static_cast<std::int32_t>(ws.schema_list.size());
    t->cols = static_cast<std::int32_t>(ws.attribute_table.size());
    t->cells.reset(new std::int32_t[cell_total(*t)]);
    for (std::int32_t r = 0; r < t->rows; ++r) {
        const schema& s = ws.schema_list[static_cast<std::size_t>(r)];
        for (std::int32_t c = 0; c < t->cols; ++c)
            *cell(t, r, c) = find_in_schema(s, c) >= 0 ? -1 : r;
    }
}

void reference_chase_pass(const workspace& ws, tableau* t) {
    for (const dependency& dep : ws.dependency_list) {
        for (std::int32_t i = 0; i + 1 < t->rows; ++i)
            for (std::int32_t j = i + 1; j < t->rows; ++j) {
                if (!rows_agree(t, dep, i, j)) continue;
                for (std::int32_t c : dep.rhs) {
                    const std::int32_t a = *cell(t, i, c);
                    const std::int32_t b = *cell(t, j, c);
                    if (a == b) continue;
                    if (a < b)
                        replace_in_column(t, c, b, a);
                    else
                        replace_in_column(t, c, a, b);
                }
            }
    }
}

std::int32_t reference_chase(const workspace& ws, tableau* t) {
    const std::size_t bytes = cell_total(*t) * sizeof(std::int32_t);
    std::unique_ptr<std::int32_t[]> snapshot(new std::int32_t[cell_total(*t)]);
    std::int32_t count = 0;
    bool changed = true;
    while (changed) {
        if (bytes != 0) std::memcpy(snapshot.get(), t->cells.get(), bytes);
        reference_chase_pass(ws, t);
        if (count < std::numeric_limits<std::int32_t>::max()) ++count;
        changed = bytes != 0 && std::memcmp(snapshot.get(), t->cells.get(), bytes) != 0;
    }
    return count;
}

bool reference_has_distinguished_row(const tableau& t) {
    for (std::int32_t r = 0; r < t.rows; ++r) {
        bool whole = true;
        for (std::int32_t c = 0; c < t.cols && whole; ++c)
            whole = t.cells[static_cast<std::size_t>(c) * static_cast<std::size_t>(t.rows) +
                            static_cast<std::size_t>(r)] == -1;
        if (whole) return true;
    }
    return false;
}

bool reference_is_lossless(const workspace& ws, std::int32_t* passes) {
    tableau t;
    reference_initial_tableau(ws, &t);
    const std::int32_t count = reference_chase(ws, &t);
    if (passes != nullptr) *passes = count;
    return reference_has_distinguished_row(t);
}
