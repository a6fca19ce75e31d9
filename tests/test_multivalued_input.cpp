// Multivalued dependencies in the input and the output: how a line with
// "->>" is read, the warnings for an attribute starting with '>' next to an
// arrow, and the rows added in the explanation document. (The chase's row
// limit is among the memory faults.)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/test_support.h"
#include "workspace/workspace.h"

namespace {

// The names of columns, space-separated.
std::string names_of(const workspace& ws, const std::vector<std::int32_t>& columns) {
    std::string text;
    for (std::int32_t c : columns)
        text += (text.empty() ? "" : " ") + ws.attribute_table[static_cast<std::size_t>(c)];
    return text;
}

TEST(multivalued_input, the_arrow_decides_the_kind_with_or_without_spaces) {
    const struct {
        const char* line;
        dependency_kind kind;
        const char* lhs;
        const char* rhs;
    } cases[] = {
        {"A ->> B", dependency_kind::multivalued, "A", "B"},
        {"A->>B", dependency_kind::multivalued, "A", "B"},
        {"A ->>B, C", dependency_kind::multivalued, "A", "B C"},
        {"C,A->> B", dependency_kind::multivalued, "C A", "B"},
        {"->> A", dependency_kind::multivalued, "", "A"},
        {"A ->>", dependency_kind::multivalued, "A", ""},
        {"A -> B", dependency_kind::functional, "A", "B"},
        {"A->B", dependency_kind::functional, "A", "B"},
        // The first arrow is the one: what follows is names.
        {"A -> B ->> C", dependency_kind::functional, "A", "B ->> C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        workspace ws;
        std::string message;
        ASSERT_TRUE(load_workspace(std::string("A,B\nC,->>,B\n\n") + c.line + "\n", &ws, &message))
            << message;
        ASSERT_EQ(ws.dependency_list.size(), 1U);
        const dependency& d = ws.dependency_list[0];
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(names_of(ws, d.lhs), c.lhs);
        EXPECT_EQ(names_of(ws, d.rhs), c.rhs);
    }
}

TEST(multivalued_input, a_line_once_refused_is_read_as_a_multivalued_dependency) {
    // Before multivalued dependencies, the '>' of "->>" was read as a name:
    // "unknown attribute '>' (in no schema)".
    workspace ws;
    std::string message;
    ASSERT_TRUE(
        load_workspace("course, teacher\ncourse, book\n\ncourse ->> teacher\n", &ws, &message))
        << message;
    EXPECT_EQ(ws.dependency_list[0].kind, dependency_kind::multivalued);
}

// The warnings read_input gives for text, as "LINE:COLUMN: what".
std::vector<std::string> warnings_for(const std::string& text, bool* accepted) {
    std::string copy = text;
    std::FILE* in = fmemopen(&copy[0], copy.size(), "r");
    if (in == nullptr) std::abort();
    workspace ws;
    run_error e;
    std::vector<run_error> warnings;
    *accepted = read_input(in, "in", &ws, &e, &warnings);
    std::fclose(in);
    std::vector<std::string> lines;
    for (const run_error& w : warnings)
        lines.push_back(std::to_string(w.line) + ":" + std::to_string(w.column) + ": " + w.what);
    return lines;
}

TEST(multivalued_input, an_attribute_starting_with_the_arrow_head_gets_a_warning) {
    const struct {
        const char* input;
        bool accepted;
        std::vector<std::string> warnings;
    } cases[] = {
        {"A,>B\nA,B\n\nA ->>B\n",
         true,
         {"4:3: '->>' read as the arrow of a multivalued dependency, not as '->' followed by the "
          "attribute '>B' (write '-> >B' for that)"}},
        {"A,>\nA,B\n\nA ->> B\n",
         true,
         {"4:3: '->>' read as the arrow of a multivalued dependency, not as '->' followed by the "
          "attribute '>' (write '-> >' for that)"}},
        {"A,>B\n\nA -> >B\n",
         true,
         {"3:6: read as '->' followed by the attribute '>B', a functional dependency (write "
          "'->>' for a multivalued one)"}},
        {"A,>B\n\nA ->>, >B\n",
         true,
         {"3:8: read as '->>' followed by the attribute '>B', a multivalued dependency"}},
        // Told once per input.
        {"A,>B\n\nA -> >B\nA -> >B\n",
         true,
         {"3:6: read as '->' followed by the attribute '>B', a functional dependency (write "
          "'->>' for a multivalued one)"}},
        // No such attribute: no second reading, nothing to say.
        {"A,B\n\nA ->> B\nA->>B\n", true, {}},
        {"A,B>\n\nA -> B>\n", true, {}},
        // A '>' name that is no attribute is an error, not a warning.
        {"A,B\n\nA -> >B\n", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        bool accepted = false;
        EXPECT_EQ(warnings_for(c.input, &accepted), c.warnings);
        EXPECT_EQ(accepted, c.accepted);
    }
}

// The explanation document of the course/teacher/book example, worked by
// hand: course ->> teacher pairs rows 1 and 2 both ways; row 3 (course and
// teacher of row 1, book of row 2) is all distinguished at step 1, row 4
// comes from the other order; pass 2 adds nothing.
TEST(multivalued_input, explain_json_shows_the_rows_added) {
    const run_result r =
        run_tool({"--explain", "--json", source_dir() + "/examples/course_teacher_book.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["dependencies"][0]["kind"], "multivalued");
    const nlohmann::json& steps = doc["passes"][0]["steps"];
    ASSERT_EQ(steps.size(), 2U);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(steps[k]["kind"], "add_row");
        EXPECT_EQ(steps[k]["dependency_line"], 4);
        EXPECT_EQ(steps[k]["added_row"], 3 + k);
    }
    EXPECT_EQ(steps[0]["rows"], nlohmann::json::array({1, 2}));
    EXPECT_EQ(steps[1]["rows"], nlohmann::json::array({2, 1}));
    const nlohmann::json& rows = doc["passes"][0]["tableau"]["rows"];
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(doc["passes"][0]["tableau"]["added_rows"], nlohmann::json::array({3, 4}));
    EXPECT_EQ(doc["passes"][1]["steps"].size(), 0U);
    EXPECT_EQ(doc["completed"], nlohmann::json({{"row", 3}, {"after_step", 1}}));
    EXPECT_EQ(doc["lossless"], true);
}

}  // namespace
