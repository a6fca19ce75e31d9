// The explanation mode; see explain.h. The output, in order:
//   - the columns (attributes, in table order) and the rows (schemas, in
//     input order), each with its line in the input;
//   - when the tableau is small enough: the initial tableau, the steps of
//     the textbook-order chase pass by pass, the number of passes and the
//     final tableau; otherwise a line saying why they are left out;
//   - the verdict in English and in Hungarian, and its evidence: the row that
//     became all distinguished, or the final tableau as a counterexample.
#include "driver/explain.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <sys/stat.h>

#include "driver/driver_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Output: text gathered in a buffer and written in large pieces; the first
// failed write is remembered and everything after it dropped.

constexpr std::size_t flush_threshold = std::size_t{1} << 16;

struct text_out {
    std::FILE* file = nullptr;
    std::string buffer;
    int error = 0;  // errno of the first failed write
};

void flush_buffer(text_out* out) {
    if (out->error == 0 && !out->buffer.empty()) {
        errno = 0;
        if (std::fwrite(out->buffer.data(), 1, out->buffer.size(), out->file) != out->buffer.size())
            out->error = errno != 0 ? errno : EIO;
    }
    out->buffer.clear();
}

void put(text_out* out, std::string_view text) {
    out->buffer.append(text);
    if (out->buffer.size() >= flush_threshold) flush_buffer(out);
}

// Writes what is left and flushes the stream. Returns false with *error set
// when some write failed.
bool finish_output(text_out* out, int* error) {
    flush_buffer(out);
    if (out->error == 0) {
        errno = 0;
        if (std::fflush(out->file) != 0 || std::ferror(out->file))
            out->error = errno != 0 ? errno : EIO;
    }
    *error = out->error;
    return out->error == 0;
}

// ---------------------------------------------------------------------------
// Text pieces.

// Length of the valid UTF-8 character at the start of s (at most 4 bytes),
// or 0 when s does not start with one: no overlong forms, no surrogates,
// nothing above U+10FFFF.
std::size_t utf8_length(std::string_view s) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const auto continuation = [&](std::size_t k) {
        return k < s.size() && (byte(k) & 0xc0U) == 0x80U;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) return continuation(1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        if (!continuation(1) || !continuation(2)) return 0;
        if (lead == 0xe0 && byte(1) < 0xa0) return 0;   // overlong
        if (lead == 0xed && byte(1) >= 0xa0) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) return 0;
        if (lead == 0xf0 && byte(1) < 0x90) return 0;   // overlong
        if (lead == 0xf4 && byte(1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

void append_escape(std::string* out, unsigned char c) {
    static const char hex[] = "0123456789abcdef";
    *out += "\\x";
    *out += hex[c >> 4];
    *out += hex[c & 15];
}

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

// The names of columns, as printed, joined by ", ".
std::string name_list(const workspace& ws, const std::vector<std::int32_t>& columns) {
    std::string text;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (k != 0) text += ", ";
        text += display_name(ws.attribute_table[static_cast<std::size_t>(columns[k])]);
    }
    return text;
}

// A dependency as it reads: "A, B -> C".
std::string dependency_text(const workspace& ws, const dependency& d) {
    std::string text = name_list(ws, d.lhs);
    text += text.empty() ? "->" : " ->";
    if (!d.rhs.empty()) text += " " + name_list(ws, d.rhs);
    return text;
}

std::int32_t cell(const tableau& t, std::int32_t r, std::int32_t c) {
    return t.cells[static_cast<std::size_t>(c) * static_cast<std::size_t>(t.rows) +
                   static_cast<std::size_t>(r)];
}

// Separated symbols are needed as soon as a row or column number has two
// digits.
bool needs_separator(const tableau& t) { return t.rows > 9 || t.cols > 9; }

// ---------------------------------------------------------------------------
// Sections of the output.

void print_columns_and_rows(const workspace& ws, text_out* out) {
    const std::size_t cols = ws.attribute_table.size();
    const std::size_t rows = ws.schema_list.size();

    // The line of each attribute's first schema.
    std::vector<std::int64_t> first_line(cols, 0);
    for (const schema& s : ws.schema_list)
        for (std::int32_t c : s.columns)
            if (first_line[static_cast<std::size_t>(c)] == 0)
                first_line[static_cast<std::size_t>(c)] = s.line;

    put(out, "Columns (the attributes, in table order):\n");
    if (cols == 0) put(out, "  (none)\n");
    const std::size_t column_digits = number(static_cast<std::int64_t>(cols)).size();
    std::vector<std::string> names(cols);
    std::size_t name_width = 0;
    for (std::size_t c = 0; c < cols; ++c) {
        names[c] = display_name(ws.attribute_table[c]);
        name_width = std::max(name_width, text_width(names[c]));
    }
    std::string line;
    for (std::size_t c = 0; c < cols; ++c) {
        line = "  ";
        append_right(&line, number(static_cast<std::int64_t>(c + 1)), column_digits);
        line += "  ";
        append_padded(&line, names[c], name_width);
        line += "  line " + number(first_line[c]) + "\n";
        put(out, line);
    }

    put(out, "\nRows (the schemas, in input order):\n");
    if (rows == 0) put(out, "  (none)\n");
    const std::size_t row_digits = number(static_cast<std::int64_t>(rows)).size();
    const std::size_t line_digits =
        rows == 0 ? 1 : number(ws.schema_list.back().line).size();  // lines ascend
    for (std::size_t r = 0; r < rows; ++r) {
        const schema& s = ws.schema_list[r];
        line = "  ";
        append_right(&line, number(static_cast<std::int64_t>(r + 1)), row_digits);
        line += "  line ";
        append_padded(&line, number(s.line), line_digits);
        line += "  ";
        line += s.columns.empty() ? "(no attributes)" : name_list(ws, s.columns);
        line += "\n";
        put(out, line);
    }
}

void print_tableau(const workspace& ws, const tableau& t, text_out* out) {
    if (t.rows == 0 || t.cols == 0) {
        put(out, "  (" + plural(t.rows, "row", "rows") + ", " +
                     plural(t.cols, "column", "columns") + ")\n");
        return;
    }
    const bool separated = needs_separator(t);
    const std::size_t label_width = number(t.rows).size();
    std::vector<std::string> names(static_cast<std::size_t>(t.cols));
    std::vector<std::size_t> widths(static_cast<std::size_t>(t.cols));
    for (std::int32_t c = 0; c < t.cols; ++c) {
        const auto k = static_cast<std::size_t>(c);
        names[k] = display_name(ws.attribute_table[k]);
        std::size_t width = text_width(names[k]);
        for (std::int32_t r = 0; r < t.rows; ++r)
            width = std::max(width, symbol_name(cell(t, r, c), c, separated).size());
        widths[k] = width;
    }
    std::string line = "  " + std::string(label_width, ' ');
    for (std::int32_t c = 0; c < t.cols; ++c) {
        line += "  ";
        append_padded(&line, names[static_cast<std::size_t>(c)],
                      widths[static_cast<std::size_t>(c)]);
    }
    trim_right(&line);
    put(out, line + "\n");
    for (std::int32_t r = 0; r < t.rows; ++r) {
        line = "  ";
        append_right(&line, number(r + 1), label_width);
        for (std::int32_t c = 0; c < t.cols; ++c) {
            line += "  ";
            append_padded(&line, symbol_name(cell(t, r, c), c, separated),
                          widths[static_cast<std::size_t>(c)]);
        }
        trim_right(&line);
        put(out, line + "\n");
    }
}

void print_steps(const workspace& ws, const textbook_chase& chase, bool separated, text_out* out) {
    put(out, "Chase (dependencies in order, pairs of rows i < j in order;\n"
             "the larger symbol gives way to the smaller):\n");
    std::size_t next = 0;  // the next step to print
    for (std::int32_t pass = 1; pass <= chase.passes; ++pass) {
        if (next == chase.steps.size() || chase.steps[next].pass != pass) {
            put(out, "Pass " + number(pass) + ": nothing to equate, every dependency holds\n");
            continue;
        }
        put(out, "Pass " + number(pass) + "\n");
        for (std::size_t k = 0; k < ws.dependency_list.size(); ++k) {
            const dependency& d = ws.dependency_list[k];
            put(out, "  line " + number(d.line) + ": " + dependency_text(ws, d) + "\n");
            const auto dep = static_cast<std::int32_t>(k);
            if (next == chase.steps.size() || chase.steps[next].pass != pass ||
                chase.steps[next].dependency != dep) {
                put(out, "    nothing to equate\n");
                continue;
            }
            std::int32_t first = -1;
            std::int32_t second = -1;
            for (; next < chase.steps.size() && chase.steps[next].pass == pass &&
                   chase.steps[next].dependency == dep;
                 ++next) {
                const explain_step& s = chase.steps[next];
                if (s.first_row != first || s.second_row != second) {
                    first = s.first_row;
                    second = s.second_row;
                    std::string pair =
                        "    rows " + number(first + 1) + " and " + number(second + 1);
                    pair += d.lhs.empty() ? " (the left side is empty)\n"
                                          : " agree on " + name_list(ws, d.lhs) + "\n";
                    put(out, pair);
                }
                put(out, "      step " + number(static_cast<std::int64_t>(next) + 1) + ": in " +
                             display_name(ws.attribute_table[static_cast<std::size_t>(s.column)]) +
                             ", " + symbol_name(s.replaced, s.column, separated) + " becomes " +
                             symbol_name(s.by, s.column, separated) + " (" +
                             plural(s.cells, "cell", "cells") + ")\n");
                if (chase.completed_row >= 0 &&
                    chase.completed_after == static_cast<std::int64_t>(next) + 1)
                    put(out, "      row " + number(chase.completed_row + 1) +
                                 " is now all distinguished\n");
            }
        }
    }
    put(out, "Passes: " + number(chase.passes) + "\n");
}

// The tuple of distinguished symbols over the given columns: "(a1 a3 a4)".
std::string distinguished_tuple(const std::vector<std::int32_t>& columns, bool separated) {
    std::string text = "(";
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (k != 0) text += " ";
        text += symbol_name(distinguished_symbol, columns[k], separated);
    }
    return text + ")";
}

void print_counterexample(const workspace& ws, const tableau& t, text_out* out) {
    const bool separated = needs_separator(t);
    if (t.rows == 0) {
        put(out, "There are no schemas, so the tableau has no row: the empty relation r\n"
                 "satisfies every dependency, but the join of no projections holds one\n"
                 "tuple, the empty one, which r does not contain.\n");
        return;
    }
    put(out, "No row of the final tableau is all distinguished. Read as a relation\n"
             "instance r, each symbol a value, the final tableau is a counterexample:\n"
             "  - r satisfies every dependency: a whole pass of the chase changes nothing;\n"
             "  - the projection of r on each schema holds that schema's own row, which is\n"
             "    all distinguished on the schema's attributes:\n");
    const std::size_t rows = ws.schema_list.size();
    const std::size_t row_digits = number(static_cast<std::int64_t>(rows)).size();
    std::vector<std::string> lists(rows);
    std::size_t list_width = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        const schema& s = ws.schema_list[r];
        lists[r] = s.columns.empty() ? "(no attributes)" : name_list(ws, s.columns);
        list_width = std::max(list_width, text_width(lists[r]));
    }
    std::string line;
    for (std::size_t r = 0; r < rows; ++r) {
        line = "      ";
        append_right(&line, number(static_cast<std::int64_t>(r + 1)), row_digits);
        line += "  ";
        append_padded(&line, lists[r], list_width);
        line += "  " + distinguished_tuple(ws.schema_list[r].columns, separated) + "\n";
        put(out, line);
    }
    std::vector<std::int32_t> all(static_cast<std::size_t>(t.cols));
    for (std::int32_t c = 0; c < t.cols; ++c) all[static_cast<std::size_t>(c)] = c;
    put(out, "  - these agree on the attributes they share, so the join of the projections\n"
             "    holds " +
                 distinguished_tuple(all, separated) +
                 ", which is not a row of r.\n"
                 "So r is not the join of its projections: the decomposition loses information.\n");
}

void print_verdict(const workspace& ws, const tableau& chased, std::int32_t done,
                   const textbook_chase* chase, text_out* out) {
    if (done < 0) {
        put(out, "Verdict:   not lossless\nHungarian: nem vesztes\xc3\xa9gmentes\n");
        if (chase != nullptr) {
            print_counterexample(ws, chased, out);
        } else {
            put(out, "No row of the final tableau (" + plural(chased.rows, "row", "rows") + ", " +
                         plural(chased.cols, "column", "columns") + ") is all distinguished.\n");
        }
        return;
    }
    put(out, "Verdict:   lossless\nHungarian: vesztes\xc3\xa9gmentes\n");
    if (chase != nullptr && chase->completed_row >= 0) {
        const std::int32_t r = chase->completed_row;
        std::string text = "Row " + number(r + 1) + " (line " +
                           number(ws.schema_list[static_cast<std::size_t>(r)].line) + ") ";
        if (chase->completed_after == 0) {
            text += "is all distinguished from the start.\n";
        } else {
            const explain_step& s =
                chase->steps[static_cast<std::size_t>(chase->completed_after - 1)];
            const dependency& d = ws.dependency_list[static_cast<std::size_t>(s.dependency)];
            text += "became all distinguished at step " + number(chase->completed_after) +
                    ",\nin pass " + number(s.pass) + ", applying line " + number(d.line) + ": " +
                    dependency_text(ws, d) + ".\n";
        }
        put(out, text);
        return;
    }
    put(out, "Row " + number(done + 1) + " (line " +
                 number(ws.schema_list[static_cast<std::size_t>(done)].line) +
                 ") of the final tableau is all distinguished.\n");
}

int explain_steps(const std::string& input_path, std::FILE* file, run_error* e,
                  std::vector<run_error>* warnings) {
    workspace ws;
    {
        input_file in;
        if (!load_input(input_path, &in, &ws, e, warnings)) return 1;
    }

    // The verdict and the final tableau: the fast chase's.
    tableau chased;
    make_initial_tableau(ws, &chased);
    chase_tableau(ws, &chased);
    const std::int32_t done = distinguished_row(chased);

    // The steps: the textbook-order chase, on small tableaux only.
    const bool shown = explain_shows_tableau(chased.rows, chased.cols);
    textbook_chase chase;
    if (shown) run_textbook_chase(ws, &chase);

    text_out out;
    out.file = file;
    print_columns_and_rows(ws, &out);
    put(&out, "\n");
    if (shown) {
        const bool separated = needs_separator(chased);
        put(&out, separated
                      ? "Symbols: aC is the distinguished symbol of column C, bR,C the symbol\n"
                        "first given to row R in column C.\n\n"
                      : "Symbols: aC is the distinguished symbol of column C, bRC the symbol\n"
                        "first given to row R in column C.\n\n");
        put(&out, "Initial tableau:\n");
        print_tableau(ws, chase.initial, &out);
        put(&out, "\n");
        print_steps(ws, chase, separated, &out);
        put(&out, "\nFinal tableau:\n");
        print_tableau(ws, chased, &out);
    } else {
        put(&out, "The tableau has " + plural(chased.rows, "row", "rows") + " and " +
                      plural(chased.cols, "column", "columns") + ", more than " +
                      number(explain_max_rows) + " rows or " + number(explain_max_columns) +
                      " columns:\nneither the tableaux nor the steps are shown.\n");
    }
    put(&out, "\n");
    print_verdict(ws, chased, done, shown ? &chase : nullptr, &out);

    int error = 0;
    if (!finish_output(&out, &error)) {
        *e = {"standard output", std::strerror(error)};
        return 1;
    }
    return 0;
}

}  // namespace

std::string display_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t k = 0;
    while (k < name.size()) {
        const std::size_t length = utf8_length(name.substr(k));
        const auto lead = static_cast<unsigned char>(name[k]);
        // C0 controls, DEL, the backslash; C1 controls are U+0080..U+009F,
        // encoded C2 80 .. C2 9F.
        const bool control =
            lead < 0x20 || lead == 0x7f || lead == '\\' ||
            (length == 2 && lead == 0xc2 && static_cast<unsigned char>(name[k + 1]) < 0xa0);
        if (length == 0 || control) {
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t b = 0; b < bytes; ++b)
                append_escape(&out, static_cast<unsigned char>(name[k + b]));
            k += bytes;
        } else {
            out.append(name.substr(k, length));
            k += length;
        }
    }
    return out;
}

std::string symbol_name(std::int32_t symbol, std::int32_t c, bool separated) {
    if (symbol == distinguished_symbol) return "a" + number(std::int64_t{c} + 1);
    return "b" + number(std::int64_t{symbol} + 1) + (separated ? "," : "") +
           number(std::int64_t{c} + 1);
}

bool explain_shows_tableau(std::int64_t rows, std::int64_t cols) {
    return rows <= explain_max_rows && cols <= explain_max_columns;
}

void run_textbook_chase(const workspace& ws, textbook_chase* chase) {
    const auto rows = static_cast<std::int32_t>(ws.schema_list.size());
    const auto cols = static_cast<std::int32_t>(ws.attribute_table.size());
    const std::size_t total = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);

    tableau& t = chase->initial;
    t.rows = rows;
    t.cols = cols;
    t.cells.reset(new std::int32_t[total]);
    // Cells of a row that are not yet distinguished, to see when it becomes so.
    std::vector<std::int32_t> left(static_cast<std::size_t>(rows), cols);
    for (std::int32_t c = 0; c < cols; ++c)
        for (std::int32_t r = 0; r < rows; ++r)
            t.cells[static_cast<std::size_t>(c) * static_cast<std::size_t>(rows) +
                    static_cast<std::size_t>(r)] = r;
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c : ws.schema_list[static_cast<std::size_t>(r)].columns) {
            t.cells[static_cast<std::size_t>(c) * static_cast<std::size_t>(rows) +
                    static_cast<std::size_t>(r)] = distinguished_symbol;
            --left[static_cast<std::size_t>(r)];
        }

    chase->steps.clear();
    chase->completed_row = -1;
    chase->completed_after = 0;
    for (std::int32_t r = 0; r < rows && chase->completed_row < 0; ++r)
        if (left[static_cast<std::size_t>(r)] == 0) chase->completed_row = r;

    tableau& w = chase->chased;
    w.rows = rows;
    w.cols = cols;
    w.cells.reset(new std::int32_t[total]);
    std::copy(t.cells.get(), t.cells.get() + total, w.cells.get());
    const auto at = [&](std::int32_t r, std::int32_t c) -> std::int32_t& {
        return w.cells[static_cast<std::size_t>(c) * static_cast<std::size_t>(rows) +
                       static_cast<std::size_t>(r)];
    };

    chase->passes = 0;
    bool changed = true;
    while (changed) {
        changed = false;
        ++chase->passes;
        for (std::size_t k = 0; k < ws.dependency_list.size(); ++k) {
            const dependency& d = ws.dependency_list[k];
            for (std::int32_t i = 0; i < rows; ++i)
                for (std::int32_t j = i + 1; j < rows; ++j) {
                    bool agree = true;
                    for (std::int32_t c : d.lhs)
                        if (at(i, c) != at(j, c)) {
                            agree = false;
                            break;
                        }
                    if (!agree) continue;
                    for (std::int32_t c : d.rhs) {
                        const std::int32_t a = at(i, c);
                        const std::int32_t b = at(j, c);
                        if (a == b) continue;
                        explain_step s;
                        s.pass = chase->passes;
                        s.dependency = static_cast<std::int32_t>(k);
                        s.first_row = i;
                        s.second_row = j;
                        s.column = c;
                        s.replaced = std::max(a, b);
                        s.by = std::min(a, b);
                        for (std::int32_t r = 0; r < rows; ++r) {
                            if (at(r, c) != s.replaced) continue;
                            at(r, c) = s.by;
                            ++s.cells;
                            if (s.by == distinguished_symbol &&
                                --left[static_cast<std::size_t>(r)] == 0 &&
                                chase->completed_row < 0) {
                                chase->completed_row = r;
                                chase->completed_after =
                                    static_cast<std::int64_t>(chase->steps.size()) + 1;
                            }
                        }
                        chase->steps.push_back(s);
                        changed = true;
                    }
                }
        }
    }
}

int run_explain(const std::string& input_path, std::FILE* out, run_error* e,
                std::vector<run_error>* warnings) {
    try {
        return explain_steps(input_path, out, e, warnings);
    } catch (const std::bad_alloc&) {
        *e = {input_name(input_path), "out of memory"};
    } catch (const std::length_error&) {
        *e = {input_name(input_path), "out of memory"};
    }
    return 1;
}
