// The explanation as a JSON document: the document of worked examples field
// by field, the error document, names that are not UTF-8, the size limit, the
// in-memory entry, and, through the independent reader
// tests/check_explain_json.py, the schema and the agreement with the text
// output on the explanation's cases.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "driver/explain_json.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;

// The document the command line prints for input; *r gets the run's exit
// status and standard error.
json explain_as_json(const std::string& input, run_result* r) {
    scratch_dir dir;
    write_file(dir / "in", input);
    *r = run_tool({"--explain", "--json", dir / "in"});
    json doc = json::parse(r->out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r->out;
    return doc;
}

// A cell: [symbol, distinguished, row (0: null), column].
json cell(const char* symbol, bool distinguished, int row, int column) {
    return json::array({symbol, distinguished, row == 0 ? json(nullptr) : json(row), column});
}

// A cell of a pass's tableau: a cell and whether the pass changed it.
json marked(json cell, bool changed) {
    cell.push_back(changed);
    return cell;
}

// A,B and B,C with B -> C, worked by hand: row 1 starts (a1 a2 b13), the
// rows agree on B, so b13 gives way to a3 in column C (step 1 of pass 1),
// and row 1 is complete; pass 2 changes nothing.
TEST(explain_json, a_lossless_decomposition_field_by_field) {
    run_result r;
    const json d = explain_as_json("A,B\nB,C\n\nB -> C\n", &r);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d["format_version"], 2);
    EXPECT_EQ(d["lossless"], true);
    EXPECT_EQ(d["verdict"]["english"], "lossless");
    EXPECT_EQ(d["verdict"]["hungarian"], "vesztes\xc3\xa9gmentes");
    EXPECT_EQ(d["warnings"], json::array());
    EXPECT_EQ(d["columns"], json::parse(R"([{"name":"A","line":1},{"name":"B","line":1},
                                            {"name":"C","line":2}])"));
    EXPECT_EQ(d["rows"], json::parse(R"([{"line":1,"schema":["A","B"]},
                                         {"line":2,"schema":["B","C"]}])"));
    EXPECT_EQ(d["dependencies"],
              json::parse(R"([{"line":4,"kind":"functional","lhs":["B"],"rhs":["C"]}])"));
    EXPECT_EQ(d["shown_in_full"], true);
    EXPECT_EQ(d["cut"], nullptr);
    EXPECT_EQ(
        d["initial_tableau"]["rows"][0],
        json::array({cell("a1", true, 0, 1), cell("a2", true, 0, 2), cell("b13", false, 1, 3)}));
    EXPECT_EQ(d["initial_tableau"]["added_rows"], json::array());
    ASSERT_EQ(d["passes"].size(), 2U);
    const json& pass = d["passes"][0];
    EXPECT_EQ(pass["pass"], 1);
    EXPECT_EQ(pass["changed"], true);
    EXPECT_EQ(pass["quiet_dependency_lines"], json::array());
    ASSERT_EQ(pass["steps"].size(), 1U);
    json step = {{"step", 1},
                 {"kind", "equate"},
                 {"dependency_line", 4},
                 {"rows", {1, 2}},
                 {"column", 3},
                 {"replaced", cell("b13", false, 1, 3)},
                 {"by", cell("a3", true, 0, 3)},
                 {"cells", 1}};
    EXPECT_EQ(pass["steps"][0], step);
    EXPECT_EQ(pass["tableau"]["rows"][0], json::array({marked(cell("a1", true, 0, 1), false),
                                                       marked(cell("a2", true, 0, 2), false),
                                                       marked(cell("a3", true, 0, 3), true)}));
    EXPECT_EQ(pass["tableau"]["rows"][1][2], marked(cell("a3", true, 0, 3), false));
    EXPECT_EQ(d["passes"][1]["changed"], false);
    EXPECT_EQ(d["passes"][1]["steps"], json::array());
    EXPECT_EQ(d["passes"][1]["quiet_dependency_lines"], json::array({4}));
    EXPECT_EQ(d["completed"], json::parse(R"({"row":1,"after_step":1})"));
    EXPECT_EQ(d["final_row"], 1);
    EXPECT_EQ(
        d["final_tableau"]["rows"][0],
        json::array({cell("a1", true, 0, 1), cell("a2", true, 0, 2), cell("a3", true, 0, 3)}));
    EXPECT_EQ(d["counterexample"], nullptr);
    EXPECT_EQ(d["repair"], nullptr);
    EXPECT_EQ(d["preservation"],
              json::parse(R"([{"line":4,"preserved":true,"closure":["B","C"]}])"));
    EXPECT_EQ(d["all_preserved"], true);
}

// A,C and B with A -> B, B -> C: lossy; the repair is {A, B} (a key, {A},
// is not enough), schema 2 extended with A; the extended schema is added as
// row 3, and row 1 ends all distinguished.
TEST(explain_json, a_lossy_decomposition_with_its_counterexample_and_repair) {
    run_result r;
    const json d = explain_as_json("A,C\nB\n\nA -> B\nB -> C\n", &r);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(d["lossless"], false);
    EXPECT_EQ(d["verdict"]["hungarian"], "nem vesztes\xc3\xa9gmentes");
    EXPECT_EQ(d["completed"], nullptr);
    EXPECT_EQ(d["final_row"], nullptr);
    const json& ce = d["counterexample"];
    ASSERT_TRUE(ce.is_object());
    EXPECT_EQ(ce["rows"][0]["schema"], json::array({"A", "C"}));
    EXPECT_EQ(ce["rows"][0]["values"],
              json::array({cell("a1", true, 0, 1), cell("a2", true, 0, 2)}));
    EXPECT_EQ(ce["join"], json::array({cell("a1", true, 0, 1), cell("a2", true, 0, 2),
                                       cell("a3", true, 0, 3)}));
    const json& repair = d["repair"];
    EXPECT_EQ(repair["kind"], "extend");
    EXPECT_EQ(repair["extends_row"], 2);
    EXPECT_EQ(repair["schema"], json::array({"A", "B"}));
    EXPECT_EQ(repair["row"], 3);
    EXPECT_EQ(repair["completed_row"], 1);
    EXPECT_EQ(repair["start"], json::array({cell("a1", true, 0, 1), cell("b32", false, 3, 2),
                                            cell("a3", true, 0, 3)}));
    EXPECT_EQ(repair["end"], json::array({cell("a1", true, 0, 1), cell("a2", true, 0, 2),
                                          cell("a3", true, 0, 3)}));
    // Neither dependency holds within a schema or follows from those that
    // do: A's closure through {A, C} is A, C; B's through {B} is B.
    EXPECT_EQ(d["preservation"], json::parse(R"([{"line":4,"preserved":false,"closure":["A","C"]},
                                                 {"line":5,"preserved":false,"closure":["B"]}])"));
    EXPECT_EQ(d["all_preserved"], false);
}

// course,teacher and course,book with course ->> teacher, worked by hand:
// rows 1 (a1 a2 b13) and 2 (a1 b22 a3) agree on course; the rule adds the
// first's symbols on course and teacher with the second's on book (row 3,
// a1 a2 a3), then the same with the rows swapped (row 4, a1 b22 b13). The
// cells of an added row did not change; the final tableau lists the added
// rows too.
TEST(explain_json, the_cells_of_the_rows_a_multivalued_dependency_added) {
    run_result r;
    const json d = explain_as_json("course,teacher\ncourse,book\n\ncourse ->> teacher\n", &r);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(d["initial_tableau"]["added_rows"], json::array());
    ASSERT_GE(d["passes"].size(), 1U);
    const json& rows = d["passes"][0]["tableau"]["rows"];
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(rows[2], json::array({marked(cell("a1", true, 0, 1), false),
                                    marked(cell("a2", true, 0, 2), false),
                                    marked(cell("a3", true, 0, 3), false)}));
    EXPECT_EQ(rows[3], json::array({marked(cell("a1", true, 0, 1), false),
                                    marked(cell("b22", false, 2, 2), false),
                                    marked(cell("b13", false, 1, 3), false)}));
    EXPECT_EQ(d["final_tableau"]["added_rows"], json::array({3, 4}));
}

// The repair's kind; only an extension names the row it extends.
TEST(explain_json, the_repair_says_its_kind) {
    struct {
        const char* input;
        const char* kind;
        std::int64_t extends_row;  // 0: no such field
        json schema;
    } cases[] = {
        {"A,B\nC,D\n\nA -> C\nC -> D\n", "new", 0, json::array({"A", "C"})},
        {"A\nB\nC,D\n\nA,B -> C\nC -> D\n", "extend", 1, json::array({"A", "B", "C"})},
        {"A,B\nB,C\n", "whole", 0, json::array({"A", "B", "C"})},
        {"", "whole", 0, json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        run_result r;
        const json d = explain_as_json(c.input, &r);
        const json& repair = d["repair"];
        ASSERT_TRUE(repair.is_object());
        EXPECT_EQ(repair["kind"], c.kind);
        EXPECT_EQ(repair["schema"], c.schema);
        if (c.extends_row == 0) {
            EXPECT_FALSE(repair.contains("extends_row"));
        } else {
            EXPECT_EQ(repair["extends_row"], c.extends_row);
        }
    }
}

// An input error prints the error document on standard output as well as
// the usual message on standard error; "line" is null when there is none,
// "column" there only when the message has one.
TEST(explain_json, input_errors_print_the_error_document) {
    scratch_dir dir;
    write_file(dir / "in", "A,B\n\nC -> A\n");
    run_result r = run_tool({"--explain", "--json", dir / "in"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"error\":{\"file\":\"" + dir / "in" +
                         "\",\"line\":3,\"column\":1,"
                         "\"message\":\"unknown attribute 'C' (in no schema)\"}}\n");
    EXPECT_EQ(r.err, "lossless-join: " + dir / "in" +
                         ":3:1: unknown attribute 'C' (in no schema)\nC -> A\n^\n");

    r = run_tool({"--explain", "--json", dir / "missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "{\"error\":{\"file\":\"" + dir / "missing" +
                         "\",\"line\":null,\"message\":\"No such file or directory\"}}\n");

    // A name that is not UTF-8, in the message, escaped as in the text.
    write_file(dir / "latin1", "A,B\n\ncaf\xe9 -> A\n");
    r = run_tool({"--explain", "--json", dir / "latin1"});
    EXPECT_EQ(r.status, 1);
    const json doc = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc["error"]["message"], "unknown attribute 'caf\\xe9' (in no schema)");
}

TEST(explain_json, json_without_explain_is_a_usage_error) {
    scratch_dir dir;
    write_file(dir / "in", "A,B\n");
    const run_result r = run_tool({"--json", dir / "in", dir / "report"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "lossless-join: option '--json' needs '--explain'");
    EXPECT_FALSE(file_exists(dir / "report"));
}

// Names are JSON strings: valid UTF-8 as it is, other bytes, controls and
// the backslash as \xHH, in every list that names them; warnings are in the
// document.
TEST(explain_json, names_and_warnings) {
    run_result r;
    const json d = explain_as_json("\xc3\xa9tel,caf\xe9\na\\b\nX -> Y\nx\x01y\n", &r);
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> names;
    for (const json& c : d["columns"]) names.push_back(c["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"\xc3\xa9tel", "caf\\xe9", "a\\x5cb", "X", "->", "Y",
                                               "x\\x01y"}));
    EXPECT_EQ(d["rows"][0]["schema"], json::parse(R"(["\u00e9tel", "caf\\xe9"])"));
    EXPECT_EQ(d["rows"][3]["schema"], json::parse(R"(["x\\x01y"])"));
    ASSERT_EQ(d["warnings"].size(), 1U);
    const json& w = d["warnings"][0];
    EXPECT_EQ(w["line"], 3);
    EXPECT_NE(r.err.find(":3: warning: " + w["message"].get<std::string>() + "\n"),
              std::string::npos)
        << r.err;
}

// Beyond 60 columns: no passes, no initial tableau, the final tableau and
// the lists cut to the display limit, and what was cut.
TEST(explain_json, beyond_the_display_limit_the_tableau_is_cut) {
    std::string line;
    for (int k = 0; k < 61; ++k) line += "c" + std::to_string(100 + k) + " ";
    run_result r;
    const json d = explain_as_json(line + "\nc100\n", &r);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(d["shown_in_full"], false);
    EXPECT_EQ(d["cut"],
              json::parse(R"({"rows":2,"columns":61,"shown_rows":2,"shown_columns":60})"));
    EXPECT_EQ(d["initial_tableau"], nullptr);
    EXPECT_EQ(d["passes"], json::array());
    EXPECT_EQ(d["columns"].size(), 60U);
    ASSERT_EQ(d["final_tableau"]["rows"].size(), 2U);
    EXPECT_EQ(d["final_tableau"]["rows"][1].size(), 60U);
    EXPECT_EQ(d["final_row"], 1);
    EXPECT_EQ(d["completed"], nullptr);
    EXPECT_EQ(d["preservation"], json::array());
    EXPECT_EQ(d["all_preserved"], nullptr);
}

// The in-memory entry gives the command line's document, the input called
// "input", and the error document for a refused input.
TEST(explain_json, the_in_memory_entry_is_the_command_line_document) {
    const std::string input = read_file(source_dir() + "/examples/employee_project.txt");
    run_result r;
    const json d = explain_as_json(input, &r);
    ASSERT_EQ(r.status, 0);
    json from_text = json::parse(explain_text_as_json(input));
    EXPECT_EQ(from_text["input"], "input");
    from_text["input"] = d["input"];
    EXPECT_EQ(from_text, d);
    EXPECT_EQ(explain_text_as_json("A,B\n\nC -> A\n"),
              "{\"error\":{\"file\":\"input\",\"line\":3,\"column\":1,"
              "\"message\":\"unknown attribute 'C' (in no schema)\"}}\n");
}

// Text that repeats a line n times.
std::string lines(int n, const std::string& line) {
    std::string text;
    for (int k = 0; k < n; ++k) text += line;
    return text;
}

// The explanation's cases (test_explain.cpp), each run with --explain and
// --explain --json, checked by the independent reader against the schema
// and the text.
TEST(explain_json, the_reader_rebuilds_the_text_from_the_document) {
    const std::string textbook = "A,D\nA,B\nB,E\nC,D,E\nA,E\n\n";
    std::string sixty_one;
    for (int k = 0; k < 61; ++k) sixty_one += "c" + std::to_string(100 + k) + " ";
    // A chain of 20 schemas, its rules listed backwards: one pass for each,
    // a document several times the size of the output's buffer.
    std::string chain;
    std::string chain_rules;
    for (int k = 1; k <= 20; ++k) {
        const std::string a = "A" + std::to_string(k);
        const std::string b = "A" + std::to_string(k + 1);
        chain += a + "," + b + "\n";
        chain_rules.insert(0, a + " -> " + b + "\n");
    }
    // Functional and multivalued rules: the first two passes add rows, the
    // second and third change cells of rows added before them.
    const std::string added_then_changed =
        "A0,A4\nA1,A4,A2\nA2,A3,A1\nA3,A0\nA4,A2\nA5,A3\n\n"
        "A1 -> A4\nA5,A4 -> A2\nA3 -> A5\nA3 ->> A1\nA5,A0 ->> A1\nA4 ->> A3\n";
    const std::vector<std::string> inputs = {
        "A,B\nB,C\n\nB -> C\n",
        "A,B\nB,C\n",
        "A,B\nB,C\nC,D\n\nB -> C\nC -> D\n",
        "A,B\nB,C\nC,D\n\nC -> D\nB -> C\n",
        textbook + "A -> C\nB -> C\nC -> D\nD,E -> C\nC,E -> A\n",
        textbook + "C,E -> A\nD,E -> C\nC -> D\nB -> C\nA -> C\n",
        "A,B\nC\nA,B,C\n",
        "",
        ",,\n",
        "A,B\nB,C\n\n-> C\n",
        "A,B\nB,C\n\nB -> B,C\n",
        "A,C\nA,C\nA,B\n\nA -> B\n",
        "A,C\nB\n\nA -> B\nB -> C\n",
        "A,B\nC,D\n\nA -> C\nC -> D\n",
        "C,D,A\nE\n\nC -> E\nD,A -> C\n",
        "A\nB,C\nC,D\n\nC -> D\n",
        "A\nB\nC,D\n\nA,B -> C\nC -> D\n",
        ",,\nA,B\nB,C\n\nA -> C\n",
        "A10,A2\nA2,A1\n\nA1 -> A10\n",
        "\xc3\xa9tel,z\nz,\xc3\xa1r\n",
        "B,A\nA,C,B,A\n",
        "caf\xe9,x\x1b\nx\x1b\n",
        "A,B\nC\nA,B,C\n\nA -> C\n",
        lines(5, "A,B\nB,C\n") + "\nB -> C\n",
        lines(4, "A,B\nB,C\n") + "A,B\n",
        "A B C D E F G H I J\nA\n",
        sixty_one + "\nc100\n",
        lines(100, "A,B\nB,C\n"),
        lines(100, "A,B\nB,C\n") + "C,D\n",
        lines(200, "A,B\n") + "B,C\n\nB -> C\n",
        "A,B\nX -> A\n",
        "A,B\n\nC -> A\n",
        "course,teacher\ncourse,book\n\ncourse ->> teacher\n",
        "A,B\nB,C\nC,D\n\nB ->> A\nC -> D\n",
        "A,B\nC,D\n\nA ->> B\n",
        chain + "\n" + chain_rules,
        added_then_changed,
    };
    scratch_dir dir;
    std::vector<std::string> args = {source_dir() + "/tests/check_explain_json.py",
                                     LOSSLESS_JOIN_BINARY,
                                     source_dir() + "/doc/explain.schema.json"};
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        args.push_back(dir / ("case" + std::to_string(k + 1)));
        write_file(args.back(), inputs[k]);
    }
    args.push_back(dir / "missing");
    run_options options;
    options.program = LOSSLESS_JOIN_PYTHON;
    const run_result r = run_tool(args, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, std::to_string(inputs.size() + 1) + " inputs, 0 problems\n") << r.err;
}

}  // namespace
