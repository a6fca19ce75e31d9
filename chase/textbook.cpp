// The textbook chase; see textbook.h.
#include "chase/textbook.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "chase/equate.h"

namespace {

std::int32_t* cell(tableau* t, std::int32_t r, std::int32_t c) { return &cell_at(*t, r, c); }

// True when rows i and j hold equal symbols in every column of lhs, compared
// in stored order up to the first difference.
bool rows_agree(tableau* t, const dependency& dep, std::int32_t i, std::int32_t j) {
    for (std::int32_t c : dep.lhs)
        if (*cell(t, i, c) != *cell(t, j, c)) return false;
    return true;
}

// True when row r holds the distinguished symbol in every column.
bool all_distinguished(tableau* t, std::int32_t r) {
    for (std::int32_t c = 0; c < t->cols; ++c)
        if (*cell(t, r, c) != distinguished_symbol) return false;
    return true;
}

// Step s made on *t, logged in *log: when it gave the distinguished symbol
// to cells and no row has been completed yet, looks for a row it completed.
void log_step(tableau* t, const textbook_step& s, textbook_log* log) {
    log->steps.push_back(s);
    if (log->completed_row >= 0) return;
    if (s.kind == step_kind::add_row) {
        if (all_distinguished(t, s.added_row)) {
            log->completed_row = s.added_row;
            log->completed_after = static_cast<std::int64_t>(log->steps.size());
        }
        return;
    }
    if (s.by != distinguished_symbol) return;
    for (std::int32_t r = 0; r < t->rows; ++r)
        if (*cell(t, r, s.column) == distinguished_symbol && all_distinguished(t, r)) {
            log->completed_row = r;
            log->completed_after = static_cast<std::int64_t>(log->steps.size());
            return;
        }
}

}  // namespace

void textbook_initial_tableau(const workspace& ws, tableau* t) {
    t->rows = static_cast<std::int32_t>(ws.schema_list.size());
    t->cols = static_cast<std::int32_t>(ws.attribute_table.size());
    t->cells.reset(
        new std::int32_t[static_cast<std::size_t>(t->rows) * static_cast<std::size_t>(t->cols)]);
    for (std::int32_t r = 0; r < t->rows; ++r) {
        const schema& s = ws.schema_list[static_cast<std::size_t>(r)];
        for (std::int32_t c = 0; c < t->cols; ++c)
            *cell(t, r, c) = find_in_schema(s, c) >= 0 ? distinguished_symbol : r;
    }
}

std::int32_t apply_textbook_step(tableau* t, const textbook_step& s) {
    return equate_symbols(cell(t, 0, s.column), t->rows, s.replaced, s.by);
}

namespace {

// True when *t holds a row equal to row.
bool holds_row(tableau* t, const std::vector<std::int32_t>& row) {
    for (std::int32_t r = 0; r < t->rows; ++r) {
        bool same = true;
        for (std::int32_t c = 0; c < t->cols && same; ++c)
            same = *cell(t, r, c) == row[static_cast<std::size_t>(c)];
        if (same) return true;
    }
    return false;
}

// Appends row to *t.
void append_row(tableau* t, const std::vector<std::int32_t>& row) {
    tableau grown;
    grown.rows = t->rows + 1;
    grown.cols = t->cols;
    grown.cells.reset(
        new std::int32_t[static_cast<std::size_t>(grown.rows) * static_cast<std::size_t>(t->cols)]);
    for (std::int32_t c = 0; c < t->cols; ++c) {
        std::copy(cell(t, 0, c), cell(t, 0, c) + t->rows, cell(&grown, 0, c));
        *cell(&grown, t->rows, c) = row[static_cast<std::size_t>(c)];
    }
    *t = std::move(grown);
}

// The row that the multivalued dependency dep asks for from rows i and j
// of *t: i's symbols on dep's sides, j's elsewhere, into *row.
void made_row(tableau* t, const dependency& dep, std::int32_t i, std::int32_t j,
              std::vector<std::int32_t>* row) {
    row->assign(static_cast<std::size_t>(t->cols), 0);
    for (std::int32_t c = 0; c < t->cols; ++c) (*row)[static_cast<std::size_t>(c)] = *cell(t, j, c);
    for (std::int32_t c : dep.lhs) (*row)[static_cast<std::size_t>(c)] = *cell(t, i, c);
    for (std::int32_t c : dep.rhs) (*row)[static_cast<std::size_t>(c)] = *cell(t, i, c);
}

// The multivalued dependency dep (number k) applied in pass pass; see
// textbook.h. Returns false when a row to add would pass textbook_max_rows.
bool add_rows(const dependency& dep, std::int32_t k, tableau* t, std::int32_t pass,
              textbook_log* log, bool* changed) {
    std::vector<std::int32_t> row;
    for (std::int32_t i = 0; i < t->rows; ++i)
        for (std::int32_t j = 0; j < t->rows; ++j) {
            if (i == j || !rows_agree(t, dep, i, j)) continue;
            made_row(t, dep, i, j, &row);
            if (holds_row(t, row)) continue;
            if (t->rows >= textbook_max_rows) {
                if (log != nullptr) log->cut_short = true;
                return false;
            }
            append_row(t, row);
            textbook_step s;
            s.pass = pass;
            s.dependency = k;
            s.first_row = i;
            s.second_row = j;
            s.kind = step_kind::add_row;
            s.added_row = t->rows - 1;
            if (log != nullptr) log_step(t, s, log);
            *changed = true;
        }
    return true;
}

}  // namespace

void apply_added_row(tableau* t, const dependency& d, const textbook_step& s) {
    std::vector<std::int32_t> row;
    made_row(t, d, s.first_row, s.second_row, &row);
    append_row(t, row);
}

bool textbook_pass(const workspace& ws, tableau* t, std::int32_t pass, textbook_log* log) {
    bool changed = false;
    for (std::size_t k = 0; k < ws.dependency_list.size(); ++k) {
        const dependency& dep = ws.dependency_list[k];
        if (dep.kind == dependency_kind::multivalued) {
            if (!add_rows(dep, static_cast<std::int32_t>(k), t, pass, log, &changed)) return false;
            continue;
        }
        for (std::int32_t i = 0; i + 1 < t->rows; ++i)
            for (std::int32_t j = i + 1; j < t->rows; ++j) {
                if (!rows_agree(t, dep, i, j)) continue;
                for (std::int32_t c : dep.rhs) {
                    const std::int32_t a = *cell(t, i, c);
                    const std::int32_t b = *cell(t, j, c);
                    if (a == b) continue;
                    textbook_step s;
                    s.pass = pass;
                    s.dependency = static_cast<std::int32_t>(k);
                    s.first_row = i;
                    s.second_row = j;
                    s.column = c;
                    s.replaced = std::max(a, b);
                    s.by = std::min(a, b);
                    s.cells = apply_textbook_step(t, s);
                    if (log != nullptr) log_step(t, s, log);
                    changed = true;
                }
            }
    }
    return changed;
}

std::int32_t textbook_chase(const workspace& ws, tableau* t, textbook_log* log) {
    if (log != nullptr) {
        log->steps.clear();
        log->completed_row = -1;
        log->completed_after = 0;
        for (std::int32_t r = 0; r < t->rows && log->completed_row < 0; ++r)
            if (all_distinguished(t, r)) log->completed_row = r;
    }
    std::int32_t passes = 0;
    bool changed = true;
    while (changed && (log == nullptr || !log->cut_short)) {
        if (passes < std::numeric_limits<std::int32_t>::max()) ++passes;
        changed = textbook_pass(ws, t, passes, log);
    }
    return passes;
}
