// The reference chase: the textbook chase under the tests' names; see
// reference_chase.h.
#include "tests/reference_chase.h"

#include <cstddef>

#include "chase/textbook.h"

void reference_initial_tableau(const workspace& ws, tableau* t) { textbook_initial_tableau(ws, t); }

void reference_chase_pass(const workspace& ws, tableau* t) { textbook_pass(ws, t, 1, nullptr); }

std::int32_t reference_chase(const workspace& ws, tableau* t) {
    return textbook_chase(ws, t, nullptr);
}

bool reference_has_distinguished_row(const tableau& t) {
    for (std::int32_t r = 0; r < t.rows; ++r) {
        bool whole = true;
        for (std::int32_t c = 0; c < t.cols && whole; ++c)
            whole = cell_at(t, r, c) == distinguished_symbol;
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
