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
    // The symbols of the tableaux shown in full, -1 up to the repair's row,
    // as printed; the tableaux print each of them many times. Symbol s of
    // column c is at (s + 1) * cols + c: its text in slots, symbol_slot
    // bytes a symbol with blanks after the text, for the tableaux to copy
    // whole, and its size in sizes. None when not shown in full.
    std::size_t symbols = 0;  // symbols named in each column
    std::unique_ptr<char[]> slots;
    std::unique_ptr<std::uint8_t[]> sizes;
};

// The room of a symbol in view::slots.
constexpr std::size_t symbol_slot = 8;

// The digits of n >= 0 in decimal.
constexpr std::size_t decimal_digits(std::int64_t n) {
    return n < 10 ? 1 : 1 + decimal_digits(n / 10);
}

// The longest symbol named: a b, the repair's row, a comma, a column.
static_assert(1 + decimal_digits(explain_max_rows + 1) + 1 + decimal_digits(explain_max_columns) <=
                  symbol_slot,
              "every symbol of a tableau shown in full fits in its slot");

void make_view(const explanation& ex, view* v) {
    v->ex = &ex;
    for (const std::string& name : ex.names) v->names.push_back(display_name(name));
    v->separated = symbols_separated(ex);
    for (const dependency& d : ex.dependencies)
        if (d.kind == dependency_kind::multivalued) v->multivalued = true;
    if (!ex.shown_in_full) return;
    const auto cols = static_cast<std::size_t>(ex.cols);
    v->symbols = static_cast<std::size_t>(ex.rows) + 2;
    v->slots.reset(new char[v->symbols * cols * symbol_slot]);
    v->sizes.reset(new std::uint8_t[v->symbols * cols]);
    char* slot = v->slots.get();
    std::uint8_t* size = v->sizes.get();
    char text[2 * symbol_name_room];
    for (std::int32_t s = distinguished_symbol; s <= ex.rows; ++s) {
        char* const head = put_symbol_head(s, v->separated, text);
        for (std::size_t c = 0; c < cols; ++c) {
            const std::size_t n =
                static_cast<std::size_t>(put_symbol_column(ex.position[c], head) - text);
            std::memcpy(slot, text, n);
            std::memset(slot + n, ' ', symbol_slot - n);
            *size++ = static_cast<std::uint8_t>(n);
            slot += symbol_slot;
        }
    }
}

const std::string& name_of(const view& v, std::int32_t c) {
    return v.names[static_cast<std::size_t>(c)];
}

// Symbol s of column c as printed, when it is named in advance; else empty.
std::string_view known_symbol(const view& v, std::int32_t s, std::int32_t c) {
    const auto i = static_cast<std::size_t>(std::int64_t{s} + 1);
    if (i >= v.symbols) return {};
    const std::size_t at = i * static_cast<std::size_t>(v.ex->cols) + static_cast<std::size_t>(c);
    return {v.slots.get() + at * symbol_slot, v.sizes[at]};
}

std::string symbol_of(const view& v, std::int32_t symbol, std::int32_t c) {
    const std::string_view known = known_symbol(v, symbol, c);
    if (!known.empty()) return std::string(known);
    return symbol_name(symbol, v.ex->position[static_cast<std::size_t>(c)], v.separated);
}

// Symbol s of column c as printed: named in advance, or else made in
// *scratch.
std::string_view symbol_text(const view& v, std::int32_t s, std::int32_t c, std::string* scratch) {
    const std::string_view known = known_symbol(v, s, c);
    if (!known.empty()) return known;
    *scratch = symbol_name(s, v.ex->position[static_cast<std::size_t>(c)], v.separated);
    return *scratch;
}

// The room a number takes at most in decimal.
constexpr std::size_t number_room = 20;

// Copies text to at; returns the end of the copy.
char* put_at(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// Writes n in decimal at at, which has number_room bytes; returns its end.
char* put_number_at(char* at, std::int64_t n) { return std::to_chars(at, at + number_room, n).ptr; }

// Writes a line of at most room bytes: make(at) writes it at at and returns
// its end. Made in place in out's buffer, or in a string when larger.
template <typename Make>
void put_made(sink* out, std::size_t room, const Make& make) {
    if (room <= sink_buffer_size) {
        char* const begin = sink_room(out, room);
        sink_advance(out, static_cast<std::size_t>(make(begin) - begin));
        return;
    }
    std::string text(room, ' ');
    text.resize(static_cast<std::size_t>(make(&text[0]) - text.data()));
    put(out, text);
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

// Sets *largest to the largest symbol + 1 in cells[0 .. rows), and
// *largest_marked to the largest symbol + 2 among cells[0 .. kept) that
// differ from prior's, or 0 when none does. In the cells' own type, for the
// loops to go many cells at a time: a kept cell (a byte) is at most
// explain_max_rows, so one more fits too.
void largest_symbols(const std::uint8_t* cells, const std::uint8_t* prior, std::size_t kept,
                     std::size_t rows, std::size_t* largest, std::size_t* largest_marked) {
    std::uint8_t top = 0;
    std::uint8_t top_marked = 0;
    for (std::size_t r = 0; r < kept; ++r) {
        const std::uint8_t cell = cells[r];
        // cell + 1 where it differs from prior's, else 0, without a branch.
        const auto marked = static_cast<std::uint8_t>((cell + 1) & -int{cell != prior[r]});
        top = top > cell ? top : cell;
        top_marked = top_marked > marked ? top_marked : marked;
    }
    for (std::size_t r = kept; r < rows; ++r) top = top > cells[r] ? top : cells[r];
    *largest = top;
    *largest_marked = top_marked;
}
void largest_symbols(const std::int32_t* cells, const std::int32_t* prior, std::size_t kept,
                     std::size_t rows, std::size_t* largest, std::size_t* largest_marked) {
    std::uint32_t top = 0;  // unsigned: a symbol below -1 (none is) comes out largest
    std::uint32_t top_marked = 0;
    for (std::size_t r = 0; r < kept; ++r) {
        const std::uint32_t i = static_cast<std::uint32_t>(cells[r]) + 1U;
        top = std::max(top, i);
        top_marked = std::max(top_marked, cells[r] != prior[r] ? i + 1U : 0U);
    }
    for (std::size_t r = kept; r < rows; ++r)
        top = std::max(top, static_cast<std::uint32_t>(cells[r]) + 1U);
    *largest = top;
    *largest_marked = top_marked;
}

// Prints t; with before, the cells that differ from it are marked with a *,
// and the rows it did not have yet (added) with a + after their number,
// through print_lines().
template <typename Cell>
void print_tableau_lines(const view& v, const tableau_cells<Cell>& t,
                         const tableau_cells<Cell>* before, sink* out) {
    const std::int32_t kept = before == nullptr ? 0 : std::min(before->rows, t.rows);
    std::vector<tableau_line> lines;
    std::vector<std::int32_t> row(static_cast<std::size_t>(t.cols));
    std::vector<std::int32_t> row_before(row.size());
    for (std::int32_t r = 0; r < t.rows; ++r) {
        for (std::int32_t c = 0; c < t.cols; ++c) {
            row[static_cast<std::size_t>(c)] = symbol_in(t.column(c)[r]);
            row_before[static_cast<std::size_t>(c)] =
                symbol_in((r < kept ? *before : t).column(c)[r]);
        }
        lines.push_back(cells_line(v, row, &row_before,
                                   number(r + 1) + (before != nullptr && r >= kept ? "+" : "")));
    }
    print_lines(v, lines, out);
}

// Writes the count cells of a column, each at its place in a line of room
// bytes from at on: its symbol's slot (from slots, symbol + 1 strides of
// symbol_slot bytes on; its size in sizes likewise) and the mark or a blank
// after it; the first marked are marked where they differ from prior's.
// With ends, sets ends[n] to where line n's text ends past place.
template <typename Cell>
void put_cells(const Cell* cells, const Cell* prior, std::size_t marked, std::size_t count,
               const char* slots, const std::uint8_t* sizes, std::size_t stride, char* at,
               std::size_t room, std::size_t* ends, std::size_t place) {
    const std::size_t slot_stride = stride * symbol_slot;
    for (std::size_t n = 0; n < marked; ++n, at += room) {
        const std::size_t i = symbol_index(cells[n]);
        std::memcpy(at, slots + i * slot_stride, symbol_slot);
        const std::size_t size = sizes[i * stride];
        const bool mark = prior[n] != cells[n];
        at[size] = mark ? '*' : ' ';
        if (ends != nullptr) ends[n] = place + size + (mark ? 1 : 0);
    }
    for (std::size_t n = marked; n < count; ++n, at += room) {
        const std::size_t i = symbol_index(cells[n]);
        std::memcpy(at, slots + i * slot_stride, symbol_slot);
        const std::size_t size = sizes[i * stride];
        at[size] = ' ';
        if (ends != nullptr) ends[n] = place + size;
    }
}

// The lines print_tableau() makes at once.
constexpr std::size_t lines_at_once = 32;

// What print_tableau() keeps between tableaux: the buffer its lines are made
// in, and the places of the cells it was last blanked for.
struct tableau_scratch {
    std::string lines;
    std::vector<std::size_t> places;
};

// As print_tableau_lines(), but written straight from the tableau: the
// tableaux are most of what a long explanation prints. The columns are
// read whole, first for their widths. Then lines_at_once lines are made at
// a time in scratch's buffer, column by column, each cell at its place:
// its symbol's slot copied whole (its blanks may run into the next cell's
// room, written after it, or into the spare room at the end of the line)
// and the mark or a blank after it. What no cell's slot reaches is blank:
// the buffer is blanked when the places change.
template <typename Cell>
void print_tableau(const view& v, const tableau_cells<Cell>& t, const tableau_cells<Cell>* before,
                   tableau_scratch* scratch, sink* out) {
    if (t.rows == 0 || t.cols == 0) {
        put(out, "  (" + plural(t.rows, "row", "rows") + ", " +
                     plural(t.cols, "column", "columns") + ")\n");
        return;
    }
    if (v.symbols == 0) {
        print_tableau_lines(v, t, before, out);
        return;
    }
    const std::vector<std::int32_t>& order = v.ex->order;
    const std::size_t cols = order.size();
    const auto rows = static_cast<std::size_t>(t.rows);
    const std::size_t kept =
        before == nullptr ? 0 : std::min(rows, static_cast<std::size_t>(before->rows));
    // Symbol s of column c is s + 1 strides after the first.
    const std::size_t stride = cols;
    auto size_of = [&v, stride](std::size_t c, std::size_t i) {
        return std::size_t{v.sizes[i * stride + c]};
    };
    // The widths. A symbol's text is no shorter than a smaller one's in the
    // same column, so a column is as wide as its largest symbol, or as its
    // largest marked symbol and the mark. Each cell is ASCII, its width its
    // size; the labels are row numbers, with a + for the rows added.
    const std::size_t label_width = number(t.rows).size() + (rows > kept && before != nullptr);
    std::vector<std::size_t> widths(cols);
    for (std::size_t k = 0; k < cols; ++k) {
        const auto c = static_cast<std::size_t>(order[k]);
        const Cell* cells = t.column(order[k]);
        const Cell* prior = kept == 0 ? cells : before->column(order[k]);
        std::size_t largest = 0;
        std::size_t largest_marked = 0;
        largest_symbols(cells, prior, kept, rows, &largest, &largest_marked);
        if (largest >= v.symbols) {
            // A symbol not named in advance: not in a tableau shown in full.
            print_tableau_lines(v, t, before, out);
            return;
        }
        std::size_t width = std::max(text_width(name_of(v, order[k])), size_of(c, largest));
        if (largest_marked > 0) width = std::max(width, size_of(c, largest_marked - 1) + 1);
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
    // The lines, room bytes each.
    std::size_t room = 2 + label_width;
    std::vector<std::size_t> places(cols);  // where each cell begins
    for (std::size_t k = 0; k < cols; ++k) {
        places[k] = room + 2;
        room += 2 + widths[k];
    }
    room += 1 + symbol_slot;
    if (places != scratch->places || scratch->lines.size() != lines_at_once * room) {
        scratch->lines.assign(lines_at_once * room, ' ');
        scratch->places = places;
    }
    char* const lines = &scratch->lines[0];
    std::size_t ends[lines_at_once];  // where each line ends
    for (std::size_t first = 0; first < rows; first += lines_at_once) {
        const std::size_t count = std::min(lines_at_once, rows - first);
        for (std::size_t n = 0; n < count; ++n) {
            char* const label = lines + n * room + 2;
            const std::size_t r = first + n;
            char* end = std::to_chars(label, label + label_width, std::int64_t(r) + 1).ptr;
            if (before != nullptr && r >= kept) *end++ = '+';
            // Right-aligned.
            const auto size = static_cast<std::size_t>(end - label);
            std::memmove(label + label_width - size, label, size);
            std::memset(label, ' ', label_width - size);
        }
        // The rows up to marked are compared with before's.
        const std::size_t marked = std::min(count, kept > first ? kept - first : 0);
        for (std::size_t k = 0; k < cols; ++k) {
            const auto c = static_cast<std::size_t>(order[k]);
            const Cell* cells = t.column(order[k]) + first;
            const Cell* prior = marked == 0 ? cells : before->column(order[k]) + first;
            const char* const slots = v.slots.get() + c * symbol_slot;
            const std::uint8_t* const sizes = v.sizes.get() + c;
            put_cells(cells, prior, marked, count, slots, sizes, stride, lines + places[k], room,
                      k + 1 == cols ? ends : nullptr, places[k]);
        }
        for (std::size_t n = 0; n < count; ++n) {
            char* const text = lines + n * room;
            text[ends[n]] = '\n';
            put(out, std::string_view(text, ends[n] + 1));
            text[ends[n]] = ' ';
        }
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
void print_passes(const view& v, tableau_scratch* scratch, sink* out) {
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
    std::string text;  // symbols not named in advance
    std::string other;
    for (std::int32_t pass = 1; pass <= ex.passes; ++pass) {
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
                    put_made(out, 2 * number_room + 14 + agree.size(), [&](char* at) {
                        at = put_at(at, "    rows ");
                        at = put_number_at(at, first + 1);
                        at = put_at(at, " and ");
                        at = put_number_at(at, second + 1);
                        return put_at(at, agree);
                    });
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
                    // "step N: in C, b1 becomes a (K cells)", made in place:
                    // the steps are most of the lines.
                    const std::string& name = name_of(v, s.column);
                    const std::string_view replaced = symbol_text(v, s.replaced, s.column, &text);
                    const std::string_view by = symbol_text(v, s.by, s.column, &other);
                    const std::size_t room =
                        2 * number_room + 45 + name.size() + replaced.size() + by.size();
                    put_made(out, room, [&](char* at) {
                        at = put_at(at, "      step ");
                        at = put_number_at(at, static_cast<std::int64_t>(next) + 1);
                        at = put_at(at, ": in ");
                        at = put_at(at, name);
                        at = put_at(at, ", ");
                        at = put_at(at, replaced);
                        at = put_at(at, " becomes ");
                        at = put_at(at, by);
                        at = put_at(at, " (");
                        at = put_number_at(at, s.cells);
                        return put_at(at, s.cells == 1 ? std::string_view(" cell)\n")
                                                       : std::string_view(" cells)\n"));
                    });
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
        const tableau_cells<std::uint8_t> before = cells_of(pass_tableau(ex, pass - 1));
        print_tableau(v, cells_of(pass_tableau(ex, pass)), &before, scratch, out);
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
        tableau_scratch scratch;
        print_tableau<std::uint8_t>(v, cells_of(pass_tableau(ex, 0)), nullptr, &scratch, out);
        put(out, "\n");
        print_passes(v, &scratch, out);
        put(out, "\nFinal tableau:\n");
        print_tableau<std::int32_t>(v, cells_of(ex.final_tableau), nullptr, &scratch, out);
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
