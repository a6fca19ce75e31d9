// The reference chase: every pair of rows, every dependency, every pass; see
// reference_chase.h.
#include "tests/reference_chase.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

namespace {

bool rows_agree(const tableau& t, const dependency& d, std::int32_t i, std::int32_t j) {
    for (std::int32_t c : d.lhs)
        if (cell_at(t, i, c) != cell_at(t, j, c)) return false;
    return true;
}

// In column c, every cell holding replaced is given by; returns how many.
std::int32_t replace_in_column(tableau* t, std::int32_t c, std::int32_t replaced, std::int32_t by) {
    std::int32_t changed = 0;
    for (std::int32_t r = 0; r < t->rows; ++r)
        if (cell_at(*t, r, c) == replaced) {
            cell_at(*t, r, c) = by;
            ++changed;
        }
    return changed;
}

bool holds_row(const tableau& t, const std::vector<std::int32_t>& row) {
    for (std::int32_t r = 0; r < t.rows; ++r) {
        bool same = true;
        for (std::int32_t c = 0; c < t.cols && same; ++c)
            same = cell_at(t, r, c) == row[static_cast<std::size_t>(c)];
        if (same) return true;
    }
    return false;
}

// The steps go to out->steps when log is true.
void functional_pass(const dependency& d, std::int32_t k, tableau* t, std::int32_t pass, bool log,
                     reference_pass* out) {
    for (std::int32_t i = 0; i + 1 < t->rows; ++i)
        for (std::int32_t j = i + 1; j < t->rows; ++j) {
            if (!rows_agree(*t, d, i, j)) continue;
            for (std::int32_t c : d.rhs) {
                const std::int32_t a = cell_at(*t, i, c);
                const std::int32_t b = cell_at(*t, j, c);
                if (a == b) continue;
                textbook_step s;
                s.pass = pass;
                s.dependency = k;
                s.first_row = i;
                s.second_row = j;
                s.column = c;
                s.replaced = std::max(a, b);
                s.by = std::min(a, b);
                s.cells = replace_in_column(t, c, s.replaced, s.by);
                if (log) out->steps.push_back(s);
                out->changed = true;
            }
        }
}

// Returns false when the pass is cut short.
bool multivalued_pass(const dependency& d, std::int32_t k, tableau* t, std::int32_t pass,
                      std::int32_t max_rows, bool log, reference_pass* out) {
    std::vector<std::int32_t> row;
    for (std::int32_t i = 0; i < t->rows; ++i)
        for (std::int32_t j = 0; j < t->rows; ++j) {
            if (i == j || !rows_agree(*t, d, i, j)) continue;
            row.clear();
            for (std::int32_t c = 0; c < t->cols; ++c) row.push_back(cell_at(*t, j, c));
            for (std::int32_t c : d.lhs) row[static_cast<std::size_t>(c)] = cell_at(*t, i, c);
            for (std::int32_t c : d.rhs) row[static_cast<std::size_t>(c)] = cell_at(*t, i, c);
            if (holds_row(*t, row)) continue;
            if (t->rows >= max_rows) {
                out->cut_short = true;
                return false;
            }
            reference_append_row(t, row);
            textbook_step s;
            s.kind = step_kind::add_row;
            s.pass = pass;
            s.dependency = k;
            s.first_row = i;
            s.second_row = j;
            s.added_row = t->rows - 1;
            if (log) {
                out->steps.push_back(s);
                out->added_rows.push_back(row);
            }
            out->changed = true;
        }
    return true;
}

void any_pass(const workspace& ws, tableau* t, std::int32_t pass, std::int32_t max_rows, bool log,
              reference_pass* out) {
    *out = reference_pass();
    for (std::size_t k = 0; k < ws.dependency_list.size(); ++k) {
        const dependency& d = ws.dependency_list[k];
        const auto number = static_cast<std::int32_t>(k);
        if (d.kind == dependency_kind::functional)
            functional_pass(d, number, t, pass, log, out);
        else if (!multivalued_pass(d, number, t, pass, max_rows, log, out))
            return;
    }
}

}  // namespace

void reference_append_row(tableau* t, const std::vector<std::int32_t>& row) {
    tableau grown;
    grown.rows = t->rows + 1;
    grown.cols = t->cols;
    grown.cells.reset(
        new std::int32_t[static_cast<std::size_t>(grown.rows) * static_cast<std::size_t>(t->cols)]);
    for (std::int32_t c = 0; c < t->cols; ++c) {
        for (std::int32_t r = 0; r < t->rows; ++r) cell_at(grown, r, c) = cell_at(*t, r, c);
        cell_at(grown, t->rows, c) = row[static_cast<std::size_t>(c)];
    }
    *t = std::move(grown);
}

void reference_initial_tableau(const workspace& ws, tableau* t) {
    t->rows = static_cast<std::int32_t>(ws.schema_list.size());
    t->cols = static_cast<std::int32_t>(ws.attribute_table.size());
    t->cells.reset(
        new std::int32_t[static_cast<std::size_t>(t->rows) * static_cast<std::size_t>(t->cols)]);
    for (std::int32_t r = 0; r < t->rows; ++r)
        for (std::int32_t c = 0; c < t->cols; ++c)
            cell_at(*t, r, c) = find_in_schema(ws.schema_list[static_cast<std::size_t>(r)], c) >= 0
                                    ? distinguished_symbol
                                    : r;
}

void reference_chase_pass(const workspace& ws, tableau* t, std::int32_t pass, std::int32_t max_rows,
                          reference_pass* out) {
    any_pass(ws, t, pass, max_rows, true, out);
}

std::int32_t reference_chase(const workspace& ws, tableau* t) {
    std::int32_t passes = 0;
    reference_pass done;
    do {
        ++passes;
        any_pass(ws, t, passes, std::numeric_limits<std::int32_t>::max(), false, &done);
    } while (done.changed);
    return passes;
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
