// The explanation mode; see explain.h. The output, in order:
//   - the columns (attributes, in order of first appearance) and the rows
//     (schemas, in input order, each as its line writes it), each with its
//     line in the input; beyond the size limits both lists are cut, with a
//     count of what is left out;
//   - when the tableau is small enough: the initial tableau, the steps of
//     the textbook chase pass by pass, each pass that changed something
//     followed by its tableau with the changed cells marked, the note where
//     the test could stop, the number of passes and the final tableau;
//     otherwise a line saying why they are left out;
//   - the verdict in English and in Hungarian, and its evidence: the row that
//     became all distinguished, or the final tableau as a counterexample;
//   - for a lossy decomposition within the size limits, the repair: a
//     minimal schema whose addition makes it lossless, said as the
//     extension of a schema it holds, or as the trivial repair when it is
//     the whole relation.
#include "driver/explain.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <vector>

#include "chase/explanation.h"
#include "driver/explain_json.h"
#include "driver/run.h"
#include "driver/system_error.h"
#include "workspace/printable.h"

namespace {

// Appends text to out.
void put(sink* out, std::string_view text) { sink_put(out, text); }

// ---------------------------------------------------------------------------
// Text pieces.

// Columns a text takes on a terminal: one per character. The text is valid
// UTF-8 (display_name's output or ASCII).
std::size_t text_width(std::string_view text) {
    std::size_t width = 0;
    for (char ch : text)
        if ((static_cast<unsigned char>(ch) & 0xc0U) != 0x80U) ++width;
    return width;
}

void append_padded(std::string* line, std::string_view text, std::size_t width) {
    line->append(text);
    const std::size_t used = text_width(text);
    if (used < width) line->append(width - used, ' ');
}

void append_right(std::string* line, std::string_view text, std::size_t width) {
    const std::size_t used = text_width(text);
    if (used < width) line->append(width - used, ' ');
    line->append(text);
}

void trim_right(std::string* line) {
    while (!line->empty() && line->back() == ' ') line->pop_back();
}

std::string number(std::int64_t n) { return std::to_string(n); }

std::string plural(std::int64_t n, const char* one, const char* many) {
    return number(n) + " " + (n == 1 ? one : many);
}

// ---------------------------------------------------------------------------
// How the explanation is shown: the names as printed and the notation.

struct view {
    const explanation* ex = nullptr;
    std::vector<std::string> names;  // names[c]: column c's name as printed
    bool separated = false;          // b symbols carry a comma
    bool multivalued = false;        // some dependency is X ->> Y
    // symbols[c][s + 1]: symbol s of column c as printed, for every symbol
    // of a tableau shown in full (-1 up to the repair's row); the tableaux
    // print each of them many times.
    std::vector<std::vector<std::string>> symbols;
    // slots[c]: the same symbols, symbol_slot bytes each, blanks after the
    // text, for the tableaux to copy whole; empty for a column with one
    // that does not fit.
    std::vector<std::string> slots;
};

// The room of a symbol in view::slots.
constexpr std::size_t symbol_slot = 16;

void make_view(const explanation& ex, view* v) {
    v->ex = &ex;
    for (const std::string& name : ex.names) v->names.push_back(display_name(name));
    v->separated = symbols_separated(ex);
    for (const dependency& d : ex.dependencies)
        if (d.kind == dependency_kind::multivalued) v->multivalued = true;
    if (!ex.shown_in_full) return;
    v->symbols.resize(static_cast<std::size_t>(ex.cols));
    v->slots.resize(static_cast<std::size_t>(ex.cols));
    for (std::int32_t c = 0; c < ex.cols; ++c) {
        std::vector<std::string>& known = v->symbols[static_cast<std::size_t>(c)];
        known.reserve(static_cast<std::size_t>(ex.rows) + 2);
        for (std::int32_t s = distinguished_symbol; s <= ex.rows; ++s)
            known.push_back(symbol_name(s, ex.position[static_cast<std::size_t>(c)], v->separated));
        std::string& slots = v->slots[static_cast<std::size_t>(c)];
        slots.reserve(known.size() * symbol_slot);
        for (const std::string& text : known) {
            if (text.size() > symbol_slot) {
                slots.clear();
                break;
            }
            slots += text;
            slots.append(symbol_slot - text.size(), ' ');
        }
    }
}

const std::string& name_of(const view& v, std::int32_t c) {
    return v.names[static_cast<std::size_t>(c)];
}

// Symbol s of column c as printed, when it is named in advance; else null.
const std::string* known_symbol(const view& v, std::int32_t s, std::int32_t c) {
    if (static_cast<std::size_t>(c) >= v.symbols.size()) return nullptr;
    const std::vector<std::string>& known = v.symbols[static_cast<std::size_t>(c)];
    const auto k = static_cast<std::size_t>(std::int64_t{s} + 1);
    return k < known.size() ? &known[k] : nullptr;
}

std::string symbol_of(const view& v, std::int32_t symbol, std::int32_t c) {
    const std::string* known = known_symbol(v, symbol, c);
    if (known != nullptr) return *known;
    return symbol_name(symbol, v.ex->position[static_cast<std::size_t>(c)], v.separated);
}

// Appends n in decimal to *text.
void append_number(std::string* text, std::int64_t n) {
    char digits[24];
    text->append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

// Appends symbol s of column c, as printed, to *text.
void append_symbol(const view& v, std::int32_t s, std::int32_t c, std::string* text) {
    const std::string* known = known_symbol(v, s, c);
    if (known != nullptr)
        *text += *known;
    else
        *text += symbol_name(s, v.ex->position[static_cast<std::size_t>(c)], v.separated);
}

// Columns in the order they are shown.
std::vector<std::int32_t> shown_order(const view& v, std::vector<std::int32_t> columns) {
    std::sort(columns.begin(), columns.end(), [&v](std::int32_t a, std::int32_t b) {
        return v.ex->position[static_cast<std::size_t>(a)] <
               v.ex->position[static_cast<std::size_t>(b)];
    });
    return columns;
}

// The names of columns, as printed, joined by ", "; beyond
// explain_max_columns names, the rest as a count.
std::string name_list(const view& v, const std::vector<std::int32_t>& columns) {
    if (columns.empty()) return "(no attributes)";
    std::string text;
    const std::size_t shown = std::min(columns.size(), std::size_t{explain_max_columns});
    for (std::size_t k = 0; k < shown; ++k) {
        if (k != 0) text += ", ";
        text += name_of(v, columns[k]);
    }
    if (shown < columns.size())
        text += ", ... and " + number(static_cast<std::int64_t>(columns.size() - shown)) + " more";
    return text;
}

// A dependency as it reads: "A, B -> C", or "A ->> B".
std::string dependency_text(const view& v, const dependency& d) {
    std::string text = d.lhs.empty() ? "" : name_list(v, d.lhs);
    if (!text.empty()) text += " ";
    text += d.kind == dependency_kind::multivalued ? "->>" : "->";
    if (!d.rhs.empty()) text += " " + name_list(v, d.rhs);
    return text;
}

// ---------------------------------------------------------------------------
// Sections of the output.

void print_columns_and_rows(const view& v, sink* out) {
    const explanation& ex = *v.ex;
    const auto cols = static_cast<std::size_t>(ex.cols);
    const auto rows = static_cast<std::size_t>(ex.rows);

    put(out, "Columns (the attributes, in order of first appearance):\n");
    if (cols == 0) put(out, "  (none)\n");
    const std::size_t shown_cols = std::min(cols, std::size_t{explain_max_columns});
    const std::size_t column_digits = number(static_cast<std::int64_t>(shown_cols)).size();
    std::size_t name_width = 0;
    for (std::size_t k = 0; k < shown_cols; ++k)
        name_width = std::max(name_width, text_width(name_of(v, ex.order[k])));
    std::string line;
    for (std::size_t k = 0; k < shown_cols; ++k) {
        const std::int32_t c = ex.order[k];
        line = "  ";
        append_right(&line, number(static_cast<std::int64_t>(k + 1)), column_digits);
        line += "  ";
        append_padded(&line, name_of(v, c), name_width);
        line += "  line " + number(ex.first_line[static_cast<std::size_t>(c)]) + "\n";
        put(out, line);
    }
    if (shown_cols < cols)
        put(out, "  ... and " +
                     plural(static_cast<std::int64_t>(cols - shown_cols), "more column",
                            "more columns") +
                     "\n");

    put(out, "\nRows (the schemas, in input order):\n");
    if (rows == 0) put(out, "  (none)\n");
    const std::size_t shown_rows = std::min(rows, std::size_t{explain_max_rows});
    const std::size_t row_digits = number(static_cast<std::int64_t>(shown_rows)).size();
    const std::size_t line_digits =
        rows == 0 ? 1 : number(ex.row_lines[shown_rows - 1]).size();  // lines ascend
    for (std::size_t r = 0; r < shown_rows; ++r) {
        line = "  ";
        append_right(&line, number(static_cast<std::int64_t>(r + 1)), row_digits);
        line += "  line ";
        append_padded(&line, number(ex.row_lines[r]), line_digits);
        line += "  " + name_list(v, ex.row_columns[r]) + "\n";
        put(out, line);
    }
    if (shown_rows < rows)
        put(out, "  ... and " +
                     plural(static_cast<std::int64_t>(rows - shown_rows), "more row", "more rows") +
                     "\n");
}

// One line of a printed tableau: its label, then its cells.
struct tableau_line {
    std::string label;               // a row number, right-aligned, or words, left-aligned
    std::vector<std::string> cells;  // in the order shown
};

// Prints lines under a header of the column names, each column as wide as
// its widest entry, the labels right-aligned.
void print_lines(const view& v, const std::vector<tableau_line>& lines, sink* out) {
    const std::vector<std::int32_t>& order = v.ex->order;
    const std::size_t cols = order.size();
    std::size_t label_width = 0;
    for (const tableau_line& l : lines) label_width = std::max(label_width, text_width(l.label));
    std::vector<std::size_t> widths(cols);
    for (std::size_t k = 0; k < cols; ++k) {
        widths[k] = text_width(name_of(v, order[k]));
        for (const tableau_line& l : lines) widths[k] = std::max(widths[k], l.cells[k].size());
    }
    std::string line = "  " + std::string(label_width, ' ');
    for (std::size_t k = 0; k < cols; ++k) {
        line += "  ";
        append_padded(&line, name_of(v, order[k]), widths[k]);
    }
    trim_right(&line);
    put(out, line + "\n");
    for (const tableau_line& l : lines) {
        line = "  ";
        if (!l.label.empty() && l.label[0] >= '0' && l.label[0] <= '9')
            append_right(&line, l.label, label_width);
        else
            append_padded(&line, l.label, label_width);
        // Cells are ASCII: a cell's width is its size. Each one's padding
        // is put before the next, so none trails.
        std::size_t padding = 0;
        for (std::size_t k = 0; k < cols; ++k) {
            line.append(padding + 2, ' ');
            line += l.cells[k];
            padding = widths[k] - l.cells[k].size();
        }
        trim_right(&line);
        line += '\n';
        put(out, line);
    }
}

// A row of cells by column, in the order shown; a cell that differs from
// the same cell of before, when before is not null, is marked with a *.
tableau_line cells_line(const view& v, const std::vector<std::int32_t>& cells,
                        const std::vector<std::int32_t>* before, std::string label) {
    tableau_line l;
    l.label = std::move(label);
    l.cells.reserve(v.ex->order.size());
    for (std::int32_t c : v.ex->order) {
        const auto k = static_cast<std::size_t>(c);
        std::string text = symbol_of(v, cells[k], c);
        if (before != nullptr && (*before)[k] != cells[k]) text += "*";
        l.cells.push_back(std::move(text));
    }
    return l;
}

// Prints t; with before, the cells that differ from it are marked with a *,
// and the rows it did not have yet (added) with a + after their number. As
// print_lines() prints lines of cells, but written straight from the
// tableau: the tableaux are most of what a long explanation prints, so
// each column is read whole, and most symbols are copied as whole slots.
void print_tableau(const view& v, const tableau& t, const tableau* before, sink* out) {
    if (t.rows == 0 || t.cols == 0) {
        put(out, "  (" + plural(t.rows, "row", "rows") + ", " +
                     plural(t.cols, "column", "columns") + ")\n");
        return;
    }
    const std::vector<std::int32_t>& order = v.ex->order;
    const std::size_t cols = order.size();
    const std::int32_t kept = before == nullptr ? 0 : std::min(before->rows, t.rows);
    // By column shown: its cells; before's, or null when none of the kept
    // rows differs from it (nothing to mark); its symbols named in advance
    // and their slots.
    std::vector<const std::int32_t*> now(cols);
    std::vector<const std::int32_t*> was(cols, nullptr);
    std::vector<const std::vector<std::string>*> known(cols, nullptr);
    std::vector<const char*> slots(cols, nullptr);
    std::string computed;  // a symbol not named in advance
    // The text of symbol s of shown column k, and its size.
    auto text_of = [&](std::size_t k, std::int32_t s) -> std::string_view {
        const auto i = static_cast<std::size_t>(std::int64_t{s} + 1);
        if (known[k] != nullptr && i < known[k]->size()) return (*known[k])[i];
        computed = symbol_of(v, s, order[k]);
        return computed;
    };
    // Each cell is ASCII, its width its size; the labels are row numbers,
    // with a + for the rows added.
    const std::size_t label_width = number(t.rows).size() + (t.rows > kept && before != nullptr);
    std::vector<std::size_t> widths(cols);
    for (std::size_t k = 0; k < cols; ++k) {
        const std::int32_t c = order[k];
        const std::int32_t* cells = column_at(t, c);
        now[k] = cells;
        if (kept > 0 && !std::equal(cells, cells + kept, column_at(*before, c)))
            was[k] = column_at(*before, c);
        if (static_cast<std::size_t>(c) < v.symbols.size()) {
            known[k] = &v.symbols[static_cast<std::size_t>(c)];
            if (!v.slots[static_cast<std::size_t>(c)].empty())
                slots[k] = v.slots[static_cast<std::size_t>(c)].data();
        }
        std::size_t width = text_width(name_of(v, c));
        for (std::int32_t r = 0; r < t.rows; ++r) {
            const std::size_t size = text_of(k, cells[r]).size() +
                                     (was[k] != nullptr && r < kept && was[k][r] != cells[r]);
            width = std::max(width, size);
        }
        widths[k] = width;
    }
    std::string line = "  " + std::string(label_width, ' ');
    for (std::size_t k = 0; k < cols; ++k) {
        line += "  ";
        append_padded(&line, name_of(v, order[k]), widths[k]);
    }
    trim_right(&line);
    line += '\n';
    put(out, line);
    // Every row's line fits in the room the widths give: one buffer,
    // blanked and written in place, each cell's padding left as blanks. A
    // slot's blanks may run past its cell's room, into the next cell's
    // (written after it) or the spare room at the end.
    std::size_t room = 2 + label_width + 1;
    for (std::size_t w : widths) room += 2 + w;
    line.assign(room + symbol_slot, ' ');
    for (std::int32_t r = 0; r < t.rows; ++r) {
        std::fill(line.begin(), line.end(), ' ');
        std::string label = number(r + 1);
        if (before != nullptr && r >= kept) label += "+";
        std::copy(label.begin(), label.end(),
                  line.begin() + static_cast<std::ptrdiff_t>(2 + label_width - label.size()));
        std::size_t at = 2 + label_width;
        std::size_t end = at;
        for (std::size_t k = 0; k < cols; ++k) {
            const std::int32_t symbol = now[k][r];
            const auto i = static_cast<std::size_t>(std::int64_t{symbol} + 1);
            at += 2;
            if (slots[k] != nullptr && i < known[k]->size()) {
                std::memcpy(&line[at], slots[k] + i * symbol_slot, symbol_slot);
                end = at + (*known[k])[i].size();
            } else {
                const std::string_view text = text_of(k, symbol);
                std::memcpy(&line[at], text.data(), text.size());
                end = at + text.size();
            }
            if (was[k] != nullptr && r < kept && was[k][r] != symbol) line[end++] = '*';
            at += widths[k];
        }
        line[end] = '\n';
        put(out, std::string_view(line.data(), end + 1));
    }
}

// The columns of both sides of d, each once.
std::vector<std::int32_t> sides_of(const dependency& d) {
    std::vector<std::int32_t> columns = d.lhs;
    columns.insert(columns.end(), d.rhs.begin(), d.rhs.end());
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    return columns;
}

// A row of cells by column, as its symbols in the order shown:
// "(a1 b12 a3)".
std::string row_text(const view& v, const std::vector<std::int32_t>& cells) {
    std::string text = "(";
    for (std::size_t k = 0; k < v.ex->order.size(); ++k) {
        const std::int32_t c = v.ex->order[k];
        if (k != 0) text += " ";
        text += symbol_of(v, cells[static_cast<std::size_t>(c)], c);
    }
    return text + ")";
}

// Ascending line numbers as they are named: "line 5", "lines 5, 7",
// "lines 5-5004, 5006".
std::string line_ranges(const std::vector<std::int64_t>& lines) {
    std::string text = lines.size() == 1 ? "line " : "lines ";
    for (std::size_t k = 0; k < lines.size();) {
        std::size_t end = k + 1;
        while (end < lines.size() && lines[end] == lines[end - 1] + 1) ++end;
        if (k != 0) text += ", ";
        text += number(lines[k]);
        if (end - k > 1) text += "-" + number(lines[end - 1]);
        k = end;
    }
    return text;
}

// The passes: each dependency that equated (or added) something, with its
// steps, then one line naming the others; after a pass that changed
// something, the tableau it left.
void print_passes(const view& v, sink* out) {
    const explanation& ex = *v.ex;
    const textbook_log& log = ex.log;
    put(out, v.multivalued
                 ? "Chase (dependencies in order, pairs of rows i < j in order, for ->> in\n"
                   "both orders; the larger symbol gives way to the smaller, and ->> adds the\n"
                   "row of i's symbols on its two sides and j's elsewhere when it is missing):\n"
                 : "Chase (dependencies in order, pairs of rows i < j in order;\n"
                   "the larger symbol gives way to the smaller):\n");
    if (log.completed_row >= 0 && log.completed_after == 0)
        put(out,
            "Row " + number(log.completed_row + 1) +
                " is all distinguished from the start: the decomposition is\n"
                "lossless from here on, and the chase goes on only to reach its final tableau.\n");
    std::string text;  // a line being made
    // The tableaux of the pass before and of this one.
    tableau before;
    tableau after;
    read_pass_tableau(ex, 0, &before);
    for (std::int32_t pass = 1; pass <= ex.passes; ++pass) {
        if (pass > 1) std::swap(before, after);
        read_pass_tableau(ex, pass, &after);
        std::size_t next = pass_steps_begin(ex, pass);
        const std::size_t last = pass_steps_end(ex, pass);
        if (next == last) {
            put(out, "Pass " + number(pass) +
                         (v.multivalued ? ": nothing to equate or add, every dependency holds\n"
                                        : ": nothing to equate, every dependency holds\n"));
            continue;
        }
        put(out, "Pass " + number(pass) + "\n");
        std::vector<std::int64_t> quiet;  // the lines of the dependencies that did nothing
        for (std::size_t k = 0; k < ex.dependencies.size(); ++k) {
            const dependency& d = ex.dependencies[k];
            const auto dep = static_cast<std::int32_t>(k);
            if (next == last || log.steps[next].dependency != dep) {
                quiet.push_back(d.line);
                continue;
            }
            put(out, "  line " + number(d.line) + ": " + dependency_text(v, d) + "\n");
            // The end of each pair's line, the same for all of them.
            const std::string agree = d.lhs.empty() ? " (the left side is empty)\n"
                                                    : " agree on " + name_list(v, d.lhs) + "\n";
            std::int32_t first = -1;
            std::int32_t second = -1;
            for (; next < last && log.steps[next].dependency == dep; ++next) {
                const textbook_step& s = log.steps[next];
                if (s.first_row != first || s.second_row != second) {
                    first = s.first_row;
                    second = s.second_row;
                    text.assign("    rows ");
                    append_number(&text, first + 1);
                    text += " and ";
                    append_number(&text, second + 1);
                    text += agree;
                    put(out, text);
                }
                if (s.kind == step_kind::add_row) {
                    const std::vector<std::int32_t>& added =
                        log.added_rows[static_cast<std::size_t>(s.added_row - ex.rows)];
                    put(out, "      step " + number(static_cast<std::int64_t>(next) + 1) +
                                 ": row " + number(s.added_row + 1) + " added (" +
                                 name_list(v, shown_order(v, sides_of(d))) + " from row " +
                                 number(first + 1) + ", the rest from row " + number(second + 1) +
                                 "): " + row_text(v, added) + "\n");
                } else {
                    // "step N: in C, b1 becomes a (K cells)", made in one
                    // string: the steps are most of the lines.
                    text.assign("      step ");
                    append_number(&text, static_cast<std::int64_t>(next) + 1);
                    text += ": in ";
                    text += name_of(v, s.column);
                    text += ", ";
                    append_symbol(v, s.replaced, s.column, &text);
                    text += " becomes ";
                    append_symbol(v, s.by, s.column, &text);
                    text += " (";
                    append_number(&text, s.cells);
                    text += s.cells == 1 ? " cell)\n" : " cells)\n";
                    put(out, text);
                }
                if (log.completed_row >= 0 &&
                    log.completed_after == static_cast<std::int64_t>(next) + 1)
                    put(out, "      row " + number(log.completed_row + 1) +
                                 " is now all distinguished: the decomposition is lossless\n"
                                 "      from here on, and the chase goes on only to reach its "
                                 "final tableau\n");
            }
        }
        if (!quiet.empty())
            put(out,
                "  " + line_ranges(quiet) +
                    (v.multivalued ? ": nothing to equate or add\n" : ": nothing to equate\n"));
        put(out, "Tableau after pass " + number(pass) +
                     (v.multivalued ? " (* marks the cells it changed, + the rows it added):\n"
                                    : " (* marks the cells it changed):\n"));
        print_tableau(v, after, &before, out);
        put(out, "\n");
    }
    put(out, "Passes: " + number(ex.passes) + "\n");
}

// The tuple of distinguished symbols over the given columns: "(a1 a3 a4)".
std::string distinguished_tuple(const view& v, const std::vector<std::int32_t>& columns) {
    std::string text = "(";
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (k != 0) text += " ";
        text += symbol_of(v, distinguished_symbol, columns[k]);
    }
    return text + ")";
}

void print_counterexample(const view& v, sink* out) {
    const explanation& ex = *v.ex;
    const auto rows = static_cast<std::size_t>(ex.rows);
    if (rows == 0) {
        put(out, "There are no schemas, so the tableau has no row: the empty relation r\n"
                 "satisfies every dependency, but the join of no projections holds one\n"
                 "tuple, the empty one, which r does not contain.\n");
        return;
    }
    put(out, "No row of the final tableau is all distinguished. Read as a relation\n"
             "instance r, each symbol a value, the final tableau is a counterexample:\n");
    put(out,
        v.multivalued
            ? "  - r satisfies every dependency, functional and multivalued: a whole pass\n"
              "    of the chase changes nothing and adds no row;\n"
            : "  - r satisfies every dependency: a whole pass of the chase changes nothing;\n");
    put(out, "  - the projection of r on each schema holds that schema's own row, which is\n"
             "    all distinguished on the schema's attributes:\n");
    const std::size_t row_digits = number(static_cast<std::int64_t>(rows)).size();
    std::vector<std::string> lists(rows);
    std::size_t list_width = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        lists[r] = name_list(v, ex.row_columns[r]);
        list_width = std::max(list_width, text_width(lists[r]));
    }
    std::string line;
    for (std::size_t r = 0; r < rows; ++r) {
        line = "      ";
        append_right(&line, number(static_cast<std::int64_t>(r + 1)), row_digits);
        line += "  ";
        append_padded(&line, lists[r], list_width);
        line += "  " + distinguished_tuple(v, ex.row_columns[r]) + "\n";
        put(out, line);
    }
    put(out, "  - these agree on the attributes they share, so the join of the projections\n"
             "    holds " +
                 distinguished_tuple(v, ex.order) +
                 ", which is not a row of r.\n"
                 "So r is not the join of its projections: the decomposition loses information.\n");
}

void print_repair(const view& v, sink* out) {
    const explanation& ex = *v.ex;
    const explained_repair& repair = ex.repair;
    if (ex.cols == 0) {
        put(out, "Repair: adding one schema, even one without attributes (a line of commas),\n"
                 "makes the decomposition lossless: a row of no columns is all distinguished.\n");
        return;
    }
    const std::string schema = name_list(v, shown_order(v, repair.columns));
    if (repair.kind == repair_kind::whole) {
        put(out, "Repair: adding the whole relation as a schema,\n  " + schema +
                     "\nis the trivial repair: its row is all distinguished from the start. No\n"
                     "smaller schema makes the decomposition lossless: without any one of its\n"
                     "attributes it stays lossy.\n");
        return;
    }
    const std::string row = number(repair.row + 1);
    const std::string completed = number(repair.completed_row + 1);
    if (repair.kind == repair_kind::extend) {
        const std::string extended = number(repair.extends_row + 1);
        put(out,
            "Repair: extending schema " + extended + " with\n  " +
                name_list(v, shown_order(v, repair.extension)) +
                "\nmakes the decomposition lossless, and it is minimal: without any one of the\n"
                "attributes added the decomposition stays lossy. Schema " +
                extended + " becomes\n  " + schema + "\nand schema " + extended +
                " as it was adds nothing beside it: with the extended schema as\nrow " + row +
                ", the chase starts from its row and ends with row " + completed +
                " all distinguished:\n");
    } else {
        put(out,
            "Repair: adding the schema\n  " + schema +
                "\nmakes the decomposition lossless, and it is minimal: without any one of its\n"
                "attributes the decomposition stays lossy. With the schema as row " +
                row + ", the\nchase starts from its row and ends with row " + completed +
                " all distinguished:\n");
    }
    std::vector<tableau_line> lines;
    lines.push_back(cells_line(v, repair.start, nullptr, "row " + row + ", start"));
    lines.push_back(cells_line(v, repair.end, nullptr, "row " + completed + ", end"));
    print_lines(v, lines, out);
}

// Where row r comes from: "line L" for a schema's row, else "added by the
// chase".
std::string row_origin(const explanation& ex, std::int32_t r) {
    if (r < ex.rows) return "line " + number(ex.row_lines[static_cast<std::size_t>(r)]);
    return "added by the chase";
}

void print_verdict(const view& v, sink* out) {
    const explanation& ex = *v.ex;
    if (!ex.lossless) {
        put(out, "Verdict:   not lossless\nHungarian: " + utf8_from_latin1(lossy_text) + "\n");
        if (ex.shown_in_full) {
            print_counterexample(v, out);
        } else {
            put(out, "No row of the final tableau (" + plural(ex.rows, "row", "rows") + ", " +
                         plural(ex.cols, "column", "columns") + ") is all distinguished.\n");
        }
        return;
    }
    put(out, "Verdict:   lossless\nHungarian: " + utf8_from_latin1(lossless_text) + "\n");
    const textbook_log& log = ex.log;
    if (ex.shown_in_full && log.completed_row >= 0) {
        const std::int32_t r = log.completed_row;
        std::string text = "Row " + number(r + 1) + " (" + row_origin(ex, r) + ") ";
        if (log.completed_after == 0) {
            text += "is all distinguished from the start.\n";
        } else {
            const textbook_step& s = log.steps[static_cast<std::size_t>(log.completed_after - 1)];
            const dependency& d = ex.dependencies[static_cast<std::size_t>(s.dependency)];
            text += "became all distinguished at step " + number(log.completed_after) +
                    ",\nin pass " + number(s.pass) + ", applying line " + number(d.line) + ": " +
                    dependency_text(v, d) + ".\n";
        }
        put(out, text);
        return;
    }
    put(out, "Row " + number(ex.final_row + 1) + " (" + row_origin(ex, ex.final_row) +
                 ") of the final tableau is all distinguished.\n");
}

// Dependency preservation: the dependencies that do not follow from those
// that hold within single schemas, each with its left side's closure.
void print_preservation(const view& v, sink* out) {
    const explanation& ex = *v.ex;
    if (ex.preservation.empty()) {
        put(out, "Dependency preservation: there are no functional dependencies to preserve.\n");
        return;
    }
    if (ex.all_preserved) {
        put(out, "Dependency preservation: every dependency is preserved, each follows from\n"
                 "those that hold within single schemas.\n");
        return;
    }
    put(out, "Dependency preservation (a dependency is preserved when its left side,\n"
             "closed through the schemas, reaches its right side; not preserved, with\n"
             "the attributes the closure reaches):\n");
    std::int64_t lost = 0;
    for (const dependency_preservation& p : ex.preservation) {
        if (p.preserved) continue;
        ++lost;
        const dependency& d = ex.dependencies[static_cast<std::size_t>(p.dependency)];
        put(out, "  line " + number(d.line) + ": " + dependency_text(v, d) + "  reaches " +
                     name_list(v, shown_order(v, p.closure)) + "\n");
    }
    put(out, number(lost) + " of " +
                 plural(static_cast<std::int64_t>(ex.preservation.size()), "dependency",
                        "dependencies") +
                 (lost == 1 ? " is" : " are") + " not preserved.\n");
}

// The whole text of the explanation.
void print_explanation(const view& v, sink* out) {
    const explanation& ex = *v.ex;
    print_columns_and_rows(v, out);
    put(out, "\n");
    if (ex.shown_in_full) {
        put(out, v.separated
                     ? "Symbols: aC is the distinguished symbol of column C, bR,C the symbol\n"
                       "first given to row R in column C.\n\n"
                     : "Symbols: aC is the distinguished symbol of column C, bRC the symbol\n"
                       "first given to row R in column C.\n\n");
        put(out, "Initial tableau:\n");
        print_tableau(v, ex.initial, nullptr, out);
        put(out, "\n");
        print_passes(v, out);
        put(out, "\nFinal tableau:\n");
        print_tableau(v, ex.final_tableau, nullptr, out);
    } else {
        put(out, "The tableau has " + plural(ex.rows, "row", "rows") + " and " +
                     plural(ex.cols, "column", "columns") + ", more than " +
                     number(explain_max_rows) + " rows or " + number(explain_max_columns) +
                     " columns:\nneither the tableaux nor the steps are shown" +
                     (ex.lossless ? ".\n" : ", and no repair is looked for.\n"));
    }
    put(out, "\n");
    print_verdict(v, out);
    if (ex.repaired) {
        put(out, "\n");
        print_repair(v, out);
    }
    if (ex.preservation_checked) {
        put(out, "\n");
        print_preservation(v, out);
    }
}

}  // namespace

std::string utf8_from_latin1(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

bool symbols_separated(const explanation& ex) {
    // The repair's row counts: a symbol's row and column must stay apart.
    const std::int64_t rows = std::int64_t{ex.rows} + (ex.repaired ? 1 : 0);
    return rows > 9 || ex.cols > 9;
}

char* put_symbol_head(std::int32_t symbol, bool separated, char* out) {
    if (symbol == distinguished_symbol) {
        *out++ = 'a';
        return out;
    }
    *out++ = 'b';
    out = std::to_chars(out, out + symbol_name_room - 2, std::int64_t{symbol} + 1).ptr;
    if (separated) *out++ = ',';
    return out;
}

char* put_symbol_column(std::int32_t c, char* out) {
    return std::to_chars(out, out + symbol_name_room, std::int64_t{c} + 1).ptr;
}

std::string symbol_name(std::int32_t symbol, std::int32_t c, bool separated) {
    char text[2 * symbol_name_room];
    return std::string(text, put_symbol_column(c, put_symbol_head(symbol, separated, text)));
}

bool explain_workspace(const workspace& ws, sink* out, run_error* e, const std::string& input_name,
                       std::uint64_t max_rows) {
    explanation ex;
    if (!explain_decomposition(ws, &ex, max_rows)) {
        *e = too_many_rows_error(input_name, max_rows);
        return false;
    }
    view v;
    make_view(ex, &v);
    print_explanation(v, out);
    return true;
}

int run_explain(const std::string& input_path, int fd, run_error* e,
                std::vector<run_error>* warnings, explain_format format) {
    const std::string name = input_name(input_path);
    sink out;
    out.fd = fd;
    // A descriptor closed at the start may be reused by the input meanwhile:
    // nothing is written through it, and it is an error once the input has
    // been read, as for a report.
    const bool open = fcntl(fd, F_GETFD) >= 0;
    if (!open) out.error = EBADF;
    std::vector<run_error> found;  // the warnings, for the document too
    bool explained = false;
    try {
        workspace ws;
        {
            input_file in;
            explained = load_input(input_path, &in, &ws, e, &found);
        }
        std::uint64_t max_rows = 0;
        if (explained) explained = chase_row_limit(ws, &max_rows, e);
        if (explained && format == explain_format::text) {
            explained = explain_workspace(ws, &out, e, name, max_rows);
        } else if (explained) {
            explanation ex;
            explained = explain_decomposition(ws, &ex, max_rows);
            if (explained) {
                write_explanation_document(ex, name, found, &out);
            } else {
                *e = too_many_rows_error(name, max_rows);
            }
        }
    } catch (const std::bad_alloc&) {
        explained = false;
        *e = {name, "out of memory"};
    } catch (const std::length_error&) {
        explained = false;
        *e = {name, "out of memory"};
    }
    if (warnings != nullptr) warnings->insert(warnings->end(), found.begin(), found.end());
    if (!explained && format == explain_format::json) put(&out, error_document(*e));
    sink_flush(&out);
    if (!explained) return 1;  // the input's error is the one to report
    if (out.error != 0) {
        *e = open ? system_error(standard_output_name, "write", out.error)
                  : run_error{standard_output_name, std::strerror(EBADF)};
        return 1;
    }
    return 0;
}
