// The explanation as a JSON document; see explain_json.h. Keys keep the
// order they are written in (ordered_json), the order the text shows them.
#include "driver/explain_json.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>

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
    for (const char* key : keys) object[key] = nullptr;
    return object;
}

// What the document is made from: the explanation and the names as shown.
struct document_view {
    const explanation* ex = nullptr;
    std::vector<std::string> names;  // by column, display_name()
    bool separated = false;
    std::int32_t shown_rows = 0;  // rows and columns of the tableaux given
    std::int32_t shown_cols = 0;
};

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

// The shown part of t: every row when the tableau is shown in full (with
// the rows a multivalued dependency added), else the rows and columns within
// the display limit. With before, each cell says whether it changed; a cell
// of a row added by the chase says so.
json tableau_json(const document_view& v, const tableau& t, const tableau* before) {
    const std::int32_t shown_rows = v.ex->shown_in_full ? t.rows : std::min(t.rows, v.shown_rows);
    json rows = json::array();
    for (std::int32_t r = 0; r < shown_rows; ++r) {
        json row = json::array();
        for (std::int32_t k = 0; k < v.shown_cols; ++k) {
            const std::int32_t c = v.ex->order[static_cast<std::size_t>(k)];
            json cell = cell_json(v, cell_at(t, r, c), c);
            if (before != nullptr)
                cell["changed"] = r < before->rows && cell_at(*before, r, c) != cell_at(t, r, c);
            if (r >= v.ex->rows) cell["added"] = true;
            row.push_back(std::move(cell));
        }
        rows.push_back(std::move(row));
    }
    json out = object_of({"rows"});
    out["rows"] = std::move(rows);
    return out;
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

json input_json(const document_view& v, json* doc) {
    const explanation& ex = *v.ex;
    json columns = json::array();
    for (std::int32_t k = 0; k < v.shown_cols; ++k) {
        const auto c = static_cast<std::size_t>(ex.order[static_cast<std::size_t>(k)]);
        json column = object_of({"name", "line"});
        column["name"] = v.names[c];
        column["line"] = ex.first_line[c];
        columns.push_back(std::move(column));
    }
    (*doc)["columns"] = std::move(columns);
    json rows = json::array();
    const std::int32_t listed_rows = std::min(ex.rows, explain_max_rows);
    for (std::int32_t r = 0; r < listed_rows; ++r) {
        json row = object_of({"line", "schema"});
        row["line"] = ex.row_lines[static_cast<std::size_t>(r)];
        row["schema"] = name_list(v, ex.row_columns[static_cast<std::size_t>(r)]);
        rows.push_back(std::move(row));
    }
    (*doc)["rows"] = std::move(rows);
    json dependencies = json::array();
    for (const dependency& d : ex.dependencies) {
        json entry = object_of({"line", "kind", "lhs", "rhs"});
        entry["line"] = d.line;
        entry["kind"] = d.kind == dependency_kind::multivalued ? "multivalued" : "functional";
        entry["lhs"] = name_list(v, d.lhs);
        entry["rhs"] = name_list(v, d.rhs);
        dependencies.push_back(std::move(entry));
    }
    return dependencies;
}

json step_json(const document_view& v, const textbook_step& s, std::size_t number) {
    const std::int64_t line = v.ex->dependencies[static_cast<std::size_t>(s.dependency)].line;
    const json rows = json::array({std::int64_t{s.first_row} + 1, std::int64_t{s.second_row} + 1});
    if (s.kind == step_kind::add_row) {
        json step = object_of({"step", "kind", "dependency_line", "rows", "added_row"});
        step["step"] = number;
        step["kind"] = "add_row";
        step["dependency_line"] = line;
        step["rows"] = rows;
        step["added_row"] = std::int64_t{s.added_row} + 1;
        return step;
    }
    json step =
        object_of({"step", "kind", "dependency_line", "rows", "column", "replaced", "by", "cells"});
    step["step"] = number;
    step["kind"] = "equate";
    step["dependency_line"] = line;
    step["rows"] = rows;
    step["column"] = shown_position(v, s.column) + 1;
    step["replaced"] = cell_json(v, s.replaced, s.column);
    step["by"] = cell_json(v, s.by, s.column);
    step["cells"] = s.cells;
    return step;
}

json passes_json(const document_view& v) {
    const explanation& ex = *v.ex;
    json passes = json::array();
    std::vector<char> active(ex.dependencies.size());
    for (std::int32_t pass = 1; pass <= ex.passes; ++pass) {
        json steps = json::array();
        std::fill(active.begin(), active.end(), 0);
        const std::size_t last = pass_steps_end(ex, pass);
        for (std::size_t k = pass_steps_begin(ex, pass); k < last; ++k) {
            steps.push_back(step_json(v, ex.log.steps[k], k + 1));
            active[static_cast<std::size_t>(ex.log.steps[k].dependency)] = 1;
        }
        json quiet = json::array();
        for (std::size_t k = 0; k < ex.dependencies.size(); ++k)
            if (active[k] == 0) quiet.push_back(ex.dependencies[k].line);
        const tableau& before =
            pass == 1 ? ex.initial : ex.pass_tableaux[static_cast<std::size_t>(pass) - 2];
        json entry = object_of({"pass", "steps", "quiet_dependency_lines", "tableau", "changed"});
        entry["pass"] = pass;
        entry["steps"] = std::move(steps);
        entry["quiet_dependency_lines"] = std::move(quiet);
        entry["tableau"] =
            tableau_json(v, ex.pass_tableaux[static_cast<std::size_t>(pass) - 1], &before);
        entry["changed"] = pass_steps_begin(ex, pass) != last;
        passes.push_back(std::move(entry));
    }
    return passes;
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

}  // namespace

std::string explanation_document(const explanation& ex, const std::string& input_name,
                                 const std::vector<run_error>& warnings) {
    document_view v;
    v.ex = &ex;
    for (const std::string& name : ex.names) v.names.push_back(display_name(name));
    v.separated = symbols_separated(ex);
    v.shown_rows = std::min(ex.rows, explain_max_rows);
    v.shown_cols = std::min(ex.cols, explain_max_columns);

    json doc =
        object_of({"format_version", "input", "lossless", "verdict", "warnings", "columns", "rows",
                   "dependencies", "shown_in_full", "cut", "initial_tableau", "passes", "completed",
                   "final_row", "final_tableau", "counterexample", "repair"});
    doc["format_version"] = explain_format_version;
    doc["input"] = printable(input_name);
    doc["lossless"] = ex.lossless;
    json verdict = object_of({"english", "hungarian"});
    verdict["english"] = ex.lossless ? "lossless" : "not lossless";
    verdict["hungarian"] = utf8_from_latin1(ex.lossless ? lossless_text : lossy_text);
    doc["verdict"] = std::move(verdict);
    doc["warnings"] = warnings_json(warnings);
    json dependencies = input_json(v, &doc);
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
        ex.shown_in_full ? tableau_json(v, ex.initial, nullptr) : json(nullptr);
    doc["passes"] = ex.shown_in_full ? passes_json(v) : json::array();
    doc["completed"] = completed_json(ex);
    doc["final_row"] = ex.final_row >= 0 ? json(std::int64_t{ex.final_row} + 1) : json(nullptr);
    doc["final_tableau"] = tableau_json(v, ex.final_tableau, nullptr);
    doc["counterexample"] = counterexample_json(v);
    doc["repair"] = repair_json(v);
    json preservation = json::array();
    for (const dependency_preservation& p : ex.preservation) {
        json entry = object_of({"line", "preserved", "closure"});
        entry["line"] = ex.dependencies[static_cast<std::size_t>(p.dependency)].line;
        entry["preserved"] = p.preserved;
        entry["closure"] = name_list(v, shown_order(v, p.closure));
        preservation.push_back(std::move(entry));
    }
    doc["preservation"] = std::move(preservation);
    doc["all_preserved"] = ex.preservation_checked ? json(ex.all_preserved) : json(nullptr);
    return doc.dump() + "\n";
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
