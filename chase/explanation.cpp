// The explanation of a lossless-join test; see explanation.h.
#include "chase/explanation.h"

#include <algorithm>
#include <limits>

#include "chase/multivalued.h"

// The preservation check runs for every tableau shown in full, so the display's column limit must
// stay within the one preservation accepts.
static_assert(explain_max_columns <= preservation_max_columns,
              "preservation is checked for every tableau shown in full");

namespace {

// The input as shown: names, display order, lines, and each schema as its
// line writes it.
void describe_input(const workspace& ws, explanation* ex) {
    ex->rows = static_cast<std::int32_t>(ws.schema_list.size());
    ex->cols = static_cast<std::int32_t>(ws.attribute_table.size());
    const auto cols = static_cast<std::size_t>(ex->cols);
    ex->names = ws.attribute_table;
    ex->order = ws.first_seen;
    ex->position.assign(cols, 0);
    // The position of each column is the inverse of order: with order {2, 0, 1}, position[2] = 0,
    // position[0] = 1 and position[1] = 2.
    for (std::size_t k = 0; k < cols; ++k)
        ex->position[static_cast<std::size_t>(ex->order[k])] = static_cast<std::int32_t>(k);
    // A 0 marks a column not yet met, so the first schema in list order that holds the column sets
    // its line.
    ex->first_line.assign(cols, 0);
    for (const schema& s : ws.schema_list) {
        for (std::int32_t c : s.columns)
            if (ex->first_line[static_cast<std::size_t>(c)] == 0)
                ex->first_line[static_cast<std::size_t>(c)] = s.line;
        ex->row_lines.push_back(s.line);
        std::vector<std::int32_t> written = s.written;
        // A schema with no written order gets its columns in display order, which position gives,
        // so every row lists its columns in the same sequence.
        if (written.empty()) {
            // Written in the order of first appearance.
            written = s.columns;
            std::sort(written.begin(), written.end(), [ex](std::int32_t a, std::int32_t b) {
                return ex->position[static_cast<std::size_t>(a)] <
                       ex->position[static_cast<std::size_t>(b)];
            });
        }
        ex->row_columns.push_back(std::move(written));
    }
    ex->dependencies = ws.dependency_list;
}

// Keeps t as *kept.
void keep_tableau(const tableau& t, kept_tableau* kept) {
    // The product is taken in size_t so that rows times cols cannot overflow 32 bits.
    const std::size_t total = static_cast<std::size_t>(t.rows) * static_cast<std::size_t>(t.cols);
    kept->rows = t.rows;
    kept->cols = t.cols;
    kept->cells.reset(new std::uint8_t[total]);
    const std::int32_t* from = t.cells.get();
    std::uint8_t* to = kept->cells.get();
    // Adding 1 keeps every symbol of a shown tableau in a byte: the distinguished -1 becomes 0,
    // and the largest row symbol, explain_max_rows - 1, becomes 200.
    for (std::size_t k = 0; k < total; ++k) to[k] = static_cast<std::uint8_t>(from[k] + 1);
}

// The textbook chase, pass by pass, keeping the tableau each pass left.
void work_the_chase(const workspace& ws, explanation* ex) {
    tableau t;
    textbook_initial_tableau(ws, &t);
    ex->pass_tableaux.emplace_back();
    keep_tableau(t, &ex->pass_tableaux.back());
    textbook_log& log = ex->log;
    // The initial tableau may already hold an all-distinguished row, which then counts as
    // completed before any pass.
    log.completed_row = distinguished_row(t);
    log.completed_after = 0;
    // Pass 1's steps start at index 0; each pass then appends where its steps end.
    ex->pass_first_step.push_back(0);
    // A step of -> takes a symbol out of a column, which starts with at
    // most one symbol a row: reserved whole, the steps are written once
    // rather than copied as they grow (only the pages written are taken).
    if (ex->rows > 0)
        log.steps.reserve(static_cast<std::size_t>(ex->cols) *
                          (static_cast<std::size_t>(ex->rows) - 1));
    textbook_search search;
    start_textbook_search(ws, &search);
    bool changed = true;
    // The loop stops after the first pass that changes nothing, so the last tableau kept repeats
    // the one before it and there are passes + 1 in all.
    while (changed && !log.cut_short) {
        // Saturates rather than overflowing the pass count.
        if (ex->passes < std::numeric_limits<std::int32_t>::max()) ++ex->passes;
        changed = textbook_pass(ws, &search, &t, ex->passes, &log);
        ex->pass_first_step.push_back(log.steps.size());
        ex->pass_tableaux.emplace_back();
        keep_tableau(t, &ex->pass_tableaux.back());
    }
}

// The repair of a lossy decomposition: the attributes dropped in the order
// they are shown, from each of its rotations.
void find_the_repair(const workspace& ws, explanation* ex) {
    schema_repair found;
    // The repair is searched in display order, so the attributes it drops are the ones shown last.
    find_repair(ws, ws.first_seen, &found);
    explained_repair& r = ex->repair;
    r.columns = found.columns;
    r.kind = found.kind;
    r.extends_row = found.extends_row;
    r.extension = found.extension;
    r.row = ex->rows;
    // The added row starts with its own row symbol, the number of schemas, in every column, and is
    // distinguished only in the repair's columns.
    r.start.assign(static_cast<std::size_t>(ex->cols), r.row);
    for (std::int32_t c : r.columns) r.start[static_cast<std::size_t>(c)] = distinguished_symbol;
    r.completed_row = found.completed_row;
    for (std::int32_t c = 0; c < ex->cols; ++c)
        r.end.push_back(cell_at(found.chased, r.completed_row, c));
    ex->repaired = true;
}

}  // namespace

bool explain_shows_tableau(std::int64_t rows, std::int64_t cols) {
    return rows <= explain_max_rows && cols <= explain_max_columns;
}

bool explain_decomposition(const workspace& ws, explanation* ex, std::uint64_t max_rows) {
    describe_input(ws, ex);
    make_initial_tableau(ws, &ex->final_tableau);
    // A multivalued chase that would pass max_rows makes the whole call fail, leaving *ex partly
    // filled.
    const bool multivalued = holds_dependency_kind(ws, dependency_kind::multivalued);
    if (!multivalued)
        chase_tableau(ws, &ex->final_tableau);
    else if (chase_multivalued(ws, &ex->final_tableau, max_rows, false) ==
             multivalued_end::too_many_rows)
        return false;
    ex->final_row = distinguished_row(ex->final_tableau);
    ex->lossless = ex->final_row >= 0;
    ex->shown_in_full = explain_shows_tableau(ex->rows, ex->cols);
    // Beyond the display limits only the input, the verdict and the fast chase's final tableau are
    // kept.
    if (!ex->shown_in_full) return true;
    ex->preservation = check_preservation(ws);
    ex->preservation_checked = true;
    ex->all_preserved = true;
    for (const dependency_preservation& p : ex->preservation)
        ex->all_preserved = ex->all_preserved && p.preserved;
    work_the_chase(ws, ex);
    // A textbook chase that stopped early leaves no usable working, so every trace of it is
    // cleared and only the verdict is shown.
    if (ex->log.cut_short) {
        // Too many rows to show: the fast chase's tableau alone.
        ex->shown_in_full = false;
        ex->log = textbook_log();
        ex->pass_first_step.clear();
        ex->pass_tableaux.clear();
        ex->passes = 0;
        return true;
    }
    // The textbook chase's last tableau has the same rows as the fast chase's but in another
    // order, so it replaces the final tableau, and the completed row is found again.
    if (multivalued) {
        read_pass_tableau(*ex, ex->passes, &ex->final_tableau);
        ex->final_row = distinguished_row(ex->final_tableau);
    }
    if (!ex->lossless) find_the_repair(ws, ex);
    return true;
}

std::size_t pass_steps_begin(const explanation& ex, std::int32_t pass) {
    return ex.pass_first_step[static_cast<std::size_t>(pass) - 1];
}

std::size_t pass_steps_end(const explanation& ex, std::int32_t pass) {
    return ex.pass_first_step[static_cast<std::size_t>(pass)];
}

const kept_tableau& pass_tableau(const explanation& ex, std::int32_t pass) {
    return ex.pass_tableaux[static_cast<std::size_t>(pass)];
}

void read_pass_tableau(const explanation& ex, std::int32_t pass, tableau* t) {
    const kept_tableau& kept = pass_tableau(ex, pass);
    const std::size_t total =
        static_cast<std::size_t>(kept.rows) * static_cast<std::size_t>(kept.cols);
    // The old cells are kept when the size matches and are fully overwritten below.
    if (t->cells == nullptr ||
        static_cast<std::size_t>(t->rows) * static_cast<std::size_t>(t->cols) != total)
        t->cells.reset(new std::int32_t[total]);
    t->rows = kept.rows;
    t->cols = kept.cols;
    const std::uint8_t* from = kept.cells.get();
    std::int32_t* to = t->cells.get();
    // Each byte goes back to its symbol, so 0 becomes the distinguished -1.
    for (std::size_t k = 0; k < total; ++k) to[k] = std::int32_t{from[k]} - 1;
}
