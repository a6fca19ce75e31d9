// The explanation as a JSON document; see explain_json.h. Keys keep the
// order they are written in (ordered_json), the order the text shows them.
//
// The tableaux are most of the document: up to 200 x 60 cells each, one
// after every pass. Made as a tree of objects, each cell would cost a few
// allocations, and the whole tree would be held at once. So the document's
// tree holds a placeholder for each pass and each tableau (a string that no
// other value can hold: every text in the document is shown by the rule of
// printable(), which leaves no control character), and while the tree's
// text is written out each placeholder is replaced by its part: a pass by
// the text of its own tree, made then and dropped; a tableau by rows of
// cells. A cell, and a step, is written from its form: the library's text
// of a cell or step of that kind made once, with placeholders for the
// values, which are numbers and symbol names.
#include "driver/explain_json.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstdint>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>

#include "driver/explain.h"
#include "driver/run.h"
#include "workspace/printable.h"

namespace {

using json = nlohmann::ordered_json;

// An object holding keys, in this order, each null. An ordered object keeps
// its members in a vector whose growth copies them (a const key cannot be
// moved), so every object is made with all its keys first and filled after.
json object_of(std::initializer_list<const char*> keys) {
    json object = json::object();
    object.get_ref<json::object_t&>().reserve(keys.size());
    for (const char* key : keys) object[key] = nullptr;
    return object;
}

// A part of the document written in place of its placeholder.
enum class part_kind {
    pass,     // a pass, with a placeholder for its steps and its tableau
    steps,    // the steps of a pass
    quiet,    // the lines of the dependencies that did nothing in a pass
    tableau,  // a tableau
    names,    // a list of names
};
struct placed_part {
    part_kind kind = part_kind::tableau;
    std::int32_t pass = 0;                   // the pass, from 1, of a pass or its steps
    const tableau* t = nullptr;              // the tableau
    const tableau* before = nullptr;         // for a pass's tableau: the one before it
    std::vector<std::int32_t> columns = {};  // the columns whose names are listed
};

// The text of a kind of value (a step, a cell) as the library writes it,
// with a placeholder for each value it holds, cut at them: pieces[k] comes
// before value k, the last piece after the last value.
struct cut_text {
    std::vector<std::string> pieces;
};

// The text of a row of a tableau, and what it is made from: by column in
// the order shown, (symbol + 1) x 3 + its mark (none, unchanged, changed).
struct row_text {
    std::vector<std::int64_t> cells;
    std::string text;
};

// What the document is made from: the explanation and the names as shown,
// and the tableaux the tree stands in for.
struct document_view {
    const explanation* ex = nullptr;
    std::vector<std::string> names;  // by column, display_name()
    bool separated = false;
    std::int32_t shown_rows = 0;  // rows and columns of the tableaux given
    std::int32_t shown_cols = 0;
    std::vector<placed_part> parts;       // by placeholder number
    std::vector<std::string> name_texts;  // by column, the name's JSON text once made
    // Room for cell_text(): a cell's forms hold less than 200 bytes, its
    // values less than 60.
    std::array<char, 256> cell_text = {};
    // The text of each of the first explain_max_rows rows as last written,
    // in tableaux without and with marks of changed cells; and room to make
    // the text of a row.
    std::vector<row_text> row_texts[2];
    std::vector<std::int64_t> row_cells;
    std::vector<char> active;  // write_quiet_lines()
    std::string uncached_row;
    cut_text equate_step;  // make_forms()
    cut_text add_row_step;
    cut_text cell_forms[12];  // by cell_form()
};

// The placeholder of part number k begins with this character.
constexpr char placeholder_mark = '\x01';
// ... which the library writes as these characters, after a quote.
constexpr std::string_view placeholder_written = "\"\\u0001";

std::int32_t shown_position(const document_view& v, std::int32_t c) {
    return v.ex->position[static_cast<std::size_t>(c)];
}

json cell_json(const document_view& v, std::int32_t symbol, std::int32_t c) {
    const std::int32_t k = shown_position(v, c);
    json cell = object_of({"symbol", "distinguished", "row", "column"});
    cell["symbol"] = symbol_name(symbol, k, v.separated);
    cell["distinguished"] = symbol == distinguished_symbol;
    cell["row"] = symbol == distinguished_symbol ? json(nullptr) : json(std::int64_t{symbol} + 1);
    cell["column"] = k + 1;
    return cell;
}

// Names of columns, in the order given.
json name_list(const document_view& v, const std::vector<std::int32_t>& columns) {
    json list = json::array();
    for (std::int32_t c : columns) list.push_back(v.names[static_cast<std::size_t>(c)]);
    return list;
}

// Columns in the order shown.
std::vector<std::int32_t> shown_order(const document_view& v, std::vector<std::int32_t> columns) {
    std::sort(columns.begin(), columns.end(), [&v](std::int32_t a, std::int32_t b) {
        return shown_position(v, a) < shown_position(v, b);
    });
    return columns;
}

// The placeholder of number k.
json placeholder(std::size_t k) { return std::string(1, placeholder_mark) + std::to_string(k); }

// The placeholder of part p.
json placeholder(document_view* v, const placed_part& p) {
    v->parts.push_back(p);
    return placeholder(v->parts.size() - 1);
}

// Names of columns, in the order given, in the tree as a placeholder.
json listed_names(document_view* v, std::vector<std::int32_t> columns) {
    return placeholder(v, {part_kind::names, 0, nullptr, nullptr, std::move(columns)});
}

// Writes the names of columns as a JSON array, each name's text made by the
// library once.
void write_names(document_view* v, const std::vector<std::int32_t>& columns, sink* out) {
    sink_put(out, "[");
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const auto c = static_cast<std::size_t>(columns[k]);
        std::string& text = v->name_texts[c];
        if (text.empty()) text = json(v->names[c]).dump();
        if (k != 0) sink_put(out, ",");
        sink_put(out, text);
    }
    sink_put(out, "]");
}

// Finds the first placeholder in text from byte from on: true with its
// bytes [*begin, *end) and its number in *k, or false.
bool find_placeholder(std::string_view text, std::size_t from, std::size_t* begin, std::size_t* end,
                      std::size_t* k) {
    *begin = text.find(placeholder_written, from);
    if (*begin == std::string_view::npos) return false;
    *k = 0;
    for (*end = *begin + placeholder_written.size(); text[*end] != '"'; ++*end)
        *k = *k * 10 + static_cast<std::size_t>(text[*end] - '0');
    ++*end;
    return true;
}

// The text of doc, made by the library, cut at its placeholders, which must
// be numbered in order from 0.
cut_text cut_at_placeholders(const json& doc) {
    const std::string text = doc.dump();
    cut_text cut;
    std::size_t at = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t k = 0;
    while (find_placeholder(text, at, &begin, &end, &k)) {
        cut.pieces.push_back(text.substr(at, begin - at));
        at = end;
    }
    cut.pieces.push_back(text.substr(at));
    return cut;
}

// The shown part of t: every row when the tableau is shown in full (with
// the rows a multivalued dependency added), else the rows and columns within
// the display limit. With before, each cell says whether it changed; a cell
// of a row added by the chase says so. In the tree, a placeholder.
json tableau_json(document_view* v, const tableau& t, const tableau* before) {
    return placeholder(v, {part_kind::tableau, 0, &t, before});
}

// Which form a cell takes: distinguished or not, changed absent, false or
// true, added absent or true.
std::size_t cell_form(bool distinguished, int changed, bool added) {
    return (distinguished ? 6 : 0) + static_cast<std::size_t>(changed) * 2 + (added ? 1 : 0);
}

// The text of a cell of a tableau, which lasts until the next call:
// changed is 0 when the tableau tells no changes, else 1 + whether the cell
// changed. (Made afresh each time from its form, which is faster than
// keeping the texts made: they are too many to stay in the processor's
// caches.)
std::string_view cell_text(document_view* v, std::int32_t symbol, std::int32_t c, int changed,
                           bool added) {
    char* const start = v->cell_text.data();
    char* at = start;
    const auto put = [&at](const std::string& piece) {
        at = std::copy(piece.begin(), piece.end(), at);
    };
    const auto put_number = [&at](std::int64_t n) { at = std::to_chars(at, at + 24, n).ptr; };
    const bool distinguished = symbol == distinguished_symbol;
    const std::int32_t position = shown_position(*v, c);
    const cut_text& form = v->cell_forms[cell_form(distinguished, changed, added)];
    put(form.pieces[0]);
    *at++ = '"';  // a symbol name is letters, digits and commas
    at = put_symbol_name(symbol, position, v->separated, at);
    *at++ = '"';
    std::size_t k = 1;
    if (!distinguished) {
        put(form.pieces[k++]);
        put_number(std::int64_t{symbol} + 1);
    }
    put(form.pieces[k++]);
    put_number(std::int64_t{position} + 1);
    put(form.pieces[k]);
    return std::string_view(start, static_cast<std::size_t>(at - start));
}

// Writes tableau p as tableau_json() describes it. A row is written as it
// was last time when nothing it is made from changed since: from one pass
// to the next most rows do not change.
void write_tableau(document_view* v, const placed_part& p, sink* out) {
    const tableau& t = *p.t;
    const std::int32_t shown_rows = v->ex->shown_in_full ? t.rows : std::min(t.rows, v->shown_rows);
    std::vector<row_text>& kept = v->row_texts[p.before != nullptr ? 1 : 0];
    if (kept.size() < static_cast<std::size_t>(std::min(shown_rows, explain_max_rows)))
        kept.resize(static_cast<std::size_t>(std::min(shown_rows, explain_max_rows)));
    std::vector<std::int64_t>& cells = v->row_cells;
    sink_put(out, "{\"rows\":[");
    for (std::int32_t r = 0; r < shown_rows; ++r) {
        if (r != 0) sink_put(out, ",");
        cells.clear();
        for (std::int32_t k = 0; k < v->shown_cols; ++k) {
            const std::int32_t c = v->ex->order[static_cast<std::size_t>(k)];
            const std::int32_t symbol = cell_at(t, r, c);
            int changed = 0;
            if (p.before != nullptr)
                changed = r < p.before->rows && cell_at(*p.before, r, c) != symbol ? 2 : 1;
            cells.push_back((std::int64_t{symbol} + 1) * 3 + changed);
        }
        row_text* row = r < explain_max_rows ? &kept[static_cast<std::size_t>(r)] : nullptr;
        if (row != nullptr && !row->text.empty() && row->cells == cells) {
            sink_put(out, row->text);
            continue;
        }
        std::string& text = row != nullptr ? row->text : v->uncached_row;
        text = "[";
        const bool added = r >= v->ex->rows;
        for (std::int32_t k = 0; k < v->shown_cols; ++k) {
            const std::int64_t cell = cells[static_cast<std::size_t>(k)];
            if (k != 0) text += ',';
            text += cell_text(v, static_cast<std::int32_t>(cell / 3 - 1),
                              v->ex->order[static_cast<std::size_t>(k)], static_cast<int>(cell % 3),
                              added);
        }
        text += ']';
        if (row != nullptr) row->cells = cells;
        sink_put(out, text);
    }
    sink_put(out, "]}");
}

// A row by column, as cells in the order shown.
json cells_json(const document_view& v, const std::vector<std::int32_t>& cells) {
    json out = json::array();
    for (std::int32_t c : v.ex->order)
        out.push_back(cell_json(v, cells[static_cast<std::size_t>(c)], c));
    return out;
}

// A message's place and text: file, line (null when none), column (only
// when it has one), message, shown as standard error shows them.
json message_json(const run_error& e) {
    json out = e.column > 0 ? object_of({"file", "line", "column", "message"})
                            : object_of({"file", "line", "message"});
    out["file"] = printable(e.where);
    out["line"] = e.line > 0 ? json(e.line) : json(nullptr);
    if (e.column > 0) out["column"] = e.column;
    out["message"] = printable(e.what);
    return out;
}

json warnings_json(const std::vector<run_error>& warnings) {
    json out = json::array();
    for (const run_error& w : warnings) out.push_back(message_json(w));
    return out;
}

json input_json(document_view* v, json* doc) {
    const explanation& ex = *v->ex;
    json columns = json::array();
    for (std::int32_t k = 0; k < v->shown_cols; ++k) {
        const auto c = static_cast<std::size_t>(ex.order[static_cast<std::size_t>(k)]);
        json column = object_of({"name", "line"});
        column["name"] = v->names[c];
        column["line"] = ex.first_line[c];
        columns.push_back(std::move(column));
    }
    (*doc)["columns"] = std::move(columns);
    json rows = json::array();
    const std::int32_t listed_rows = std::min(ex.rows, explain_max_rows);
    for (std::int32_t r = 0; r < listed_rows; ++r) {
        json row = object_of({"line", "schema"});
        row["line"] = ex.row_lines[static_cast<std::size_t>(r)];
        row["schema"] = listed_names(v, ex.row_columns[static_cast<std::size_t>(r)]);
        rows.push_back(std::move(row));
    }
    (*doc)["rows"] = std::move(rows);
    json dependencies = json::array();
    for (const dependency& d : ex.dependencies) {
        json entry = object_of({"line", "kind", "lhs", "rhs"});
        entry["line"] = d.line;
        entry["kind"] = d.kind == dependency_kind::multivalued ? "multivalued" : "functional";
        entry["lhs"] = listed_names(v, d.lhs);
        entry["rhs"] = listed_names(v, d.rhs);
        dependencies.push_back(std::move(entry));
    }
    return dependencies;
}

// The texts of the kinds of cell and step, each value a placeholder.
void make_forms(document_view* v) {
    for (const bool distinguished : {false, true}) {
        for (int changed = 0; changed < 3; ++changed) {
            for (const bool added : {false, true}) {
                json cell = object_of({"symbol", "distinguished", "row", "column"});
                cell["symbol"] = placeholder(0);
                cell["distinguished"] = distinguished;
                cell["row"] = distinguished ? json(nullptr) : placeholder(1);
                cell["column"] = placeholder(distinguished ? 1 : 2);
                if (changed != 0) cell["changed"] = changed == 2;
                if (added) cell["added"] = true;
                cut_text& form = v->cell_forms[cell_form(distinguished, changed, added)];
                form = cut_at_placeholders(cell);
                std::size_t size = 0;
                for (const std::string& piece : form.pieces) size += piece.size();
                assert(size < 200);  // see cell_text
                static_cast<void>(size);
            }
        }
    }
    json rows = json::array({placeholder(2), placeholder(3)});
    json add_row = object_of({"step", "kind", "dependency_line", "rows", "added_row"});
    add_row["step"] = placeholder(0);
    add_row["kind"] = "add_row";
    add_row["dependency_line"] = placeholder(1);
    add_row["rows"] = rows;
    add_row["added_row"] = placeholder(4);
    v->add_row_step = cut_at_placeholders(add_row);
    json equate =
        object_of({"step", "kind", "dependency_line", "rows", "column", "replaced", "by", "cells"});
    equate["step"] = placeholder(0);
    equate["kind"] = "equate";
    equate["dependency_line"] = placeholder(1);
    equate["rows"] = std::move(rows);
    equate["column"] = placeholder(4);
    equate["replaced"] = placeholder(5);
    equate["by"] = placeholder(6);
    equate["cells"] = placeholder(7);
    v->equate_step = cut_at_placeholders(equate);
}

// Writes n as JSON writes a number.
void write_number(std::int64_t n, sink* out) {
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, n);
    sink_put(out, digits, static_cast<std::size_t>(end.ptr - digits));
}

// Writes step s, numbered number, by the text of its kind.
void write_step(document_view* v, const textbook_step& s, std::size_t number, sink* out) {
    const cut_text& text = s.kind == step_kind::add_row ? v->add_row_step : v->equate_step;
    const std::int64_t numbers[] = {
        static_cast<std::int64_t>(number),
        v->ex->dependencies[static_cast<std::size_t>(s.dependency)].line,
        std::int64_t{s.first_row} + 1,
        std::int64_t{s.second_row} + 1,
        s.kind == step_kind::add_row ? std::int64_t{s.added_row} + 1
                                     : std::int64_t{shown_position(*v, s.column)} + 1,
    };
    std::size_t k = 0;
    for (const std::int64_t n : numbers) {
        sink_put(out, text.pieces[k++]);
        write_number(n, out);
    }
    if (s.kind == step_kind::equate) {
        sink_put(out, text.pieces[k++]);
        sink_put(out, cell_text(v, s.replaced, s.column, 0, false));
        sink_put(out, text.pieces[k++]);
        sink_put(out, cell_text(v, s.by, s.column, 0, false));
        sink_put(out, text.pieces[k++]);
        write_number(s.cells, out);
    }
    sink_put(out, text.pieces[k]);
}

// Writes the steps of pass number pass as a JSON array.
void write_steps(document_view* v, std::int32_t pass, sink* out) {
    const explanation& ex = *v->ex;
    const std::size_t first = pass_steps_begin(ex, pass);
    const std::size_t last = pass_steps_end(ex, pass);
    sink_put(out, "[");
    for (std::size_t k = first; k < last; ++k) {
        if (k != first) sink_put(out, ",");
        write_step(v, ex.log.steps[k], k + 1, out);
    }
    sink_put(out, "]");
}

// Writes the lines of the dependencies that did nothing in pass number
// pass as a JSON array.
void write_quiet_lines(document_view* v, std::int32_t pass, sink* out) {
    const explanation& ex = *v->ex;
    std::vector<char>& active = v->active;
    active.assign(ex.dependencies.size(), 0);
    const std::size_t last = pass_steps_end(ex, pass);
    for (std::size_t k = pass_steps_begin(ex, pass); k < last; ++k)
        active[static_cast<std::size_t>(ex.log.steps[k].dependency)] = 1;
    sink_put(out, "[");
    bool first = true;
    for (std::size_t k = 0; k < ex.dependencies.size(); ++k) {
        if (active[k] != 0) continue;
        if (!first) sink_put(out, ",");
        first = false;
        write_number(ex.dependencies[k].line, out);
    }
    sink_put(out, "]");
}

// Pass number pass, from 1: its steps, the dependencies that did nothing,
// the tableau after it.
json pass_json(document_view* v, std::int32_t pass) {
    const explanation& ex = *v->ex;
    const std::size_t last = pass_steps_end(ex, pass);
    const tableau& before =
        pass == 1 ? ex.initial : ex.pass_tableaux[static_cast<std::size_t>(pass) - 2];
    json entry = object_of({"pass", "steps", "quiet_dependency_lines", "tableau", "changed"});
    entry["pass"] = pass;
    entry["steps"] = placeholder(v, {part_kind::steps, pass, nullptr, nullptr});
    entry["quiet_dependency_lines"] = placeholder(v, {part_kind::quiet, pass, nullptr, nullptr});
    entry["tableau"] =
        tableau_json(v, ex.pass_tableaux[static_cast<std::size_t>(pass) - 1], &before);
    entry["changed"] = pass_steps_begin(ex, pass) != last;
    return entry;
}

// The passes, each a placeholder for pass_json().
json passes_json(document_view* v) {
    json passes = json::array();
    for (std::int32_t pass = 1; pass <= v->ex->passes; ++pass)
        passes.push_back(placeholder(v, {part_kind::pass, pass, nullptr, nullptr}));
    return passes;
}

// Writes the text of doc with each part in place of its placeholder.
void write_document(const json& doc, document_view* v, sink* out) {
    const std::string text = doc.dump();
    const std::string_view rest(text);
    std::size_t at = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t k = 0;
    while (find_placeholder(rest, at, &begin, &end, &k)) {
        sink_put(out, rest.substr(at, begin - at));
        const placed_part part = v->parts[k];  // writing it may add parts
        switch (part.kind) {
        case part_kind::pass:
            write_document(pass_json(v, part.pass), v, out);
            break;
        case part_kind::steps:
            write_steps(v, part.pass, out);
            break;
        case part_kind::quiet:
            write_quiet_lines(v, part.pass, out);
            break;
        case part_kind::tableau:
            write_tableau(v, part, out);
            break;
        case part_kind::names:
            write_names(v, part.columns, out);
            break;
        }
        at = end;
    }
    sink_put(out, rest.substr(at));
}

json completed_json(const explanation& ex) {
    if (!ex.shown_in_full || ex.log.completed_row < 0) return nullptr;
    json out;
    out["row"] = std::int64_t{ex.log.completed_row} + 1;
    out["after_step"] = ex.log.completed_after;
    return out;
}

json counterexample_json(const document_view& v) {
    const explanation& ex = *v.ex;
    if (ex.lossless || !ex.shown_in_full) return nullptr;
    json rows = json::array();
    for (std::int32_t r = 0; r < ex.rows; ++r) {
        const std::vector<std::int32_t>& columns = ex.row_columns[static_cast<std::size_t>(r)];
        json values = json::array();
        for (std::int32_t c : columns) values.push_back(cell_json(v, distinguished_symbol, c));
        json row = object_of({"row", "schema", "values"});
        row["row"] = std::int64_t{r} + 1;
        row["schema"] = name_list(v, columns);
        row["values"] = std::move(values);
        rows.push_back(std::move(row));
    }
    json join = json::array();
    for (std::int32_t c : ex.order) join.push_back(cell_json(v, distinguished_symbol, c));
    json out = object_of({"rows", "join"});
    out["rows"] = std::move(rows);
    out["join"] = std::move(join);
    return out;
}

json repair_json(const document_view& v) {
    const explanation& ex = *v.ex;
    if (!ex.repaired) return nullptr;
    const explained_repair& r = ex.repair;
    // Only an extension names the schema it extends.
    json out =
        r.kind == repair_kind::extend
            ? object_of({"kind", "extends_row", "schema", "start", "end", "row", "completed_row"})
            : object_of({"kind", "schema", "start", "end", "row", "completed_row"});
    switch (r.kind) {
    case repair_kind::new_schema:
        out["kind"] = "new";
        break;
    case repair_kind::extend:
        out["kind"] = "extend";
        out["extends_row"] = std::int64_t{r.extends_row} + 1;
        break;
    case repair_kind::whole:
        out["kind"] = "whole";
        break;
    }
    out["schema"] = name_list(v, shown_order(v, r.columns));
    out["start"] = cells_json(v, r.start);
    out["end"] = cells_json(v, r.end);
    out["row"] = std::int64_t{r.row} + 1;
    out["completed_row"] = std::int64_t{r.completed_row} + 1;
    return out;
}

// Fills the fields that open every document of a verdict: the format, the
// input's name, the verdict as a value and in words, the warnings.
void fill_head(bool lossless, const std::string& input_name, const std::vector<run_error>& warnings,
               json* doc) {
    (*doc)["format_version"] = explain_format_version;
    (*doc)["input"] = printable(input_name);
    (*doc)["lossless"] = lossless;
    json verdict = object_of({"english", "hungarian"});
    verdict["english"] = lossless ? "lossless" : "not lossless";
    verdict["hungarian"] = utf8_from_latin1(lossless ? lossless_text : lossy_text);
    (*doc)["verdict"] = std::move(verdict);
    (*doc)["warnings"] = warnings_json(warnings);
}

}  // namespace

std::string verdict_document(bool lossless, const std::string& input_name,
                             const std::vector<run_error>& warnings) {
    json doc = object_of({"format_version", "input", "lossless", "verdict", "warnings"});
    fill_head(lossless, input_name, warnings, &doc);
    return doc.dump() + "\n";
}

void write_explanation_document(const explanation& ex, const std::string& input_name,
                                const std::vector<run_error>& warnings, sink* out) {
    document_view v;
    v.ex = &ex;
    for (const std::string& name : ex.names) v.names.push_back(display_name(name));
    v.separated = symbols_separated(ex);
    v.shown_rows = std::min(ex.rows, explain_max_rows);
    v.shown_cols = std::min(ex.cols, explain_max_columns);
    v.name_texts.resize(ex.names.size());
    make_forms(&v);

    json doc = object_of({"format_version", "input", "lossless", "verdict", "warnings", "columns",
                          "rows", "dependencies", "shown_in_full", "cut", "initial_tableau",
                          "passes", "completed", "final_row", "final_tableau", "counterexample",
                          "repair", "preservation", "all_preserved"});
    fill_head(ex.lossless, input_name, warnings, &doc);
    json dependencies = input_json(&v, &doc);
    doc["dependencies"] = std::move(dependencies);
    doc["shown_in_full"] = ex.shown_in_full;
    if (ex.shown_in_full) {
        doc["cut"] = nullptr;
    } else {
        json cut = object_of({"rows", "columns", "shown_rows", "shown_columns"});
        cut["rows"] = ex.rows;
        cut["columns"] = ex.cols;
        cut["shown_rows"] = v.shown_rows;
        cut["shown_columns"] = v.shown_cols;
        doc["cut"] = std::move(cut);
    }
    doc["initial_tableau"] =
        ex.shown_in_full ? tableau_json(&v, ex.initial, nullptr) : json(nullptr);
    doc["passes"] = ex.shown_in_full ? passes_json(&v) : json::array();
    doc["completed"] = completed_json(ex);
    doc["final_row"] = ex.final_row >= 0 ? json(std::int64_t{ex.final_row} + 1) : json(nullptr);
    doc["final_tableau"] = tableau_json(&v, ex.final_tableau, nullptr);
    doc["counterexample"] = counterexample_json(v);
    doc["repair"] = repair_json(v);
    json preservation = json::array();
    for (const dependency_preservation& p : ex.preservation) {
        json entry = object_of({"line", "preserved", "closure"});
        entry["line"] = ex.dependencies[static_cast<std::size_t>(p.dependency)].line;
        entry["preserved"] = p.preserved;
        entry["closure"] = listed_names(&v, shown_order(v, p.closure));
        preservation.push_back(std::move(entry));
    }
    doc["preservation"] = std::move(preservation);
    doc["all_preserved"] = ex.preservation_checked ? json(ex.all_preserved) : json(nullptr);
    write_document(doc, &v, out);
    sink_put(out, "\n");
}

std::string explanation_document(const explanation& ex, const std::string& input_name,
                                 const std::vector<run_error>& warnings) {
    std::string text;
    sink out;
    out.text = &text;
    write_explanation_document(ex, input_name, warnings, &out);
    sink_flush(&out);
    return text;
}

std::string error_document(const run_error& e) {
    json doc = object_of({"error"});
    doc["error"] = message_json(e);
    return doc.dump() + "\n";
}

std::string explain_text_as_json(const std::string& text) {
    run_error e;
    try {
        std::vector<run_error> warnings;
        workspace ws;
        {
            input_file in;
            if (!load_input_text(text, &in, &ws, &e, &warnings)) return error_document(e);
        }
        std::uint64_t max_rows = 0;
        if (!chase_row_limit(ws, &max_rows, &e)) return error_document(e);
        explanation ex;
        if (!explain_decomposition(ws, &ex, max_rows))
            return error_document(too_many_rows_error(input_text_name, max_rows));
        return explanation_document(ex, input_text_name, warnings);
    } catch (const std::bad_alloc&) {
        e = {input_text_name, "out of memory"};
    } catch (const std::length_error&) {
        e = {input_text_name, "out of memory"};
    }
    return error_document(e);
}
