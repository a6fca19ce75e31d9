// The workspace: blank lines, name scanning, the attribute table, schema and
// dependency lines, and how the reader splits a file into sections.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "workspace/workspace.h"

namespace {

std::vector<std::string> table_names() {
    std::vector<std::string> names;
    for (const auto& name : attribute_table) names.push_back(*name);
    return names;
}

// The names of schema r, in table order. Membership is by the table's own
// name objects, so a name shared by several lines must be one object.
std::vector<std::string> schema_names(std::size_t r) {
    std::vector<std::string> names;
    for (const auto& name : attribute_table)
        if (find_in_schema(*schema_list[r], name.get()) >= 0) names.push_back(*name);
    return names;
}

std::vector<std::string> scan(std::string text) {
    replace_commas(&text[0]);
    std::vector<std::string> names;
    const char* pos = text.c_str();
    std::string_view name;
    while (next_name(&pos, &name)) names.emplace_back(name);
    return names;
}

// A string literal with its NUL bytes.
template <std::size_t n>
std::string bytes(const char (&literal)[n]) {
    return std::string(literal, n - 1);
}

using names = std::vector<std::string>;
using columns = std::vector<std::int32_t>;

TEST(blank_line, only_c_locale_whitespace_is_blank) {
    struct {
        const char* text;
        bool blank;
    } cases[] = {
        {"", true},    {" \t ", true}, {"\r", true},    {"\v\f", true},
        {",,", false}, {" A ", false}, {"\xa0", false}, {"->", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_blank_line(c.text), c.blank) << c.text;
}

TEST(name_scanning, splits_on_commas_and_whitespace_and_stops_at_long_tokens) {
    const std::string name30(30, 'n');
    const std::string token31(31, 't');
    struct {
        std::string text;
        names expected;
    } cases[] = {
        {"A,B,C", {"A", "B", "C"}},
        {"A B C", {"A", "B", "C"}},
        {"A, B,,C", {"A", "B", "C"}},
        {"  C,B A  ", {"C", "B", "A"}},
        {"A\tB\rC\v\fD", {"A", "B", "C", "D"}},
        {",,, ,", {}},
        {"", {}},
        {name30, {name30}},
        {token31 + ",A", {}},
        {"A B " + token31 + " C", {"A", "B"}},
        {"A-B -> \xe9\xff", {"A-B", "->", "\xe9\xff"}},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.text), c.expected) << c.text;
}

TEST(attribute_table, sorted_by_unsigned_bytes_each_name_once) {
    ASSERT_TRUE(load_workspace("b,a\nB\xe9 AB\nA,,B\nb\n"));
    EXPECT_EQ(table_names(), (names{"A", "AB", "B", "B\xe9", "a", "b"}));
    struct {
        const char* name;
        std::int32_t position;
    } lookups[] = {
        {"A", 0}, {"b", 5}, {"0", ~0}, {"AA", ~1}, {"Ba", ~3}, {"c", ~6}, {"B\xe9\xe9", ~4},
    };
    for (const auto& l : lookups) EXPECT_EQ(find_attribute(l.name), l.position) << l.name;
    clear_workspace();
}

TEST(schema_lines, every_spelling_gives_the_same_set) {
    for (const char* line : {"A,B,C", "A B C", "A, B,,C", "  C,B A  ", "A,B,A,C,C"}) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(load_workspace(std::string(line) + "\n"));
        EXPECT_EQ(table_names(), (names{"A", "B", "C"}));
        ASSERT_EQ(schema_list.size(), 1U);
        EXPECT_EQ(schema_list[0]->names.size(), 3U);
        EXPECT_EQ(schema_names(0), (names{"A", "B", "C"}));
    }
    clear_workspace();
}

TEST(schema_lines, share_name_objects_and_allow_empty_schemas) {
    const std::string token31(31, 't');
    ASSERT_TRUE(load_workspace("A,B\n,,\nB,C\n" + token31 + ",D\nD,E," + token31 + ",F\n-> A\n"));
    EXPECT_EQ(table_names(), (names{"->", "A", "B", "C", "D", "E"}));
    ASSERT_EQ(schema_list.size(), 6U);
    EXPECT_EQ(schema_names(0), (names{"A", "B"}));
    EXPECT_EQ(schema_names(1), names{});
    EXPECT_EQ(schema_names(2), (names{"B", "C"}));
    EXPECT_EQ(schema_names(3), names{});
    EXPECT_EQ(schema_names(4), (names{"D", "E"}));
    EXPECT_EQ(schema_names(5), (names{"->", "A"}));
    clear_workspace();
}

TEST(dependency_lines, columns_in_input_order) {
    const std::string token31(31, 't');
    struct {
        std::string line;
        columns lhs;
        columns rhs;
    } cases[] = {
        {"A,B -> C", {0, 1}, {2}},
        {"D C->B A", {3, 2}, {1, 0}},
        {"A A -> B", {0, 0}, {1}},
        {"-> A", {}, {0}},
        {"A ->", {0}, {}},
        {"->", {}, {}},
        {"A-B -> C", {4}, {2}},
        {"A->B->C", {0}, {5}},
        {"A " + token31 + " X -> B", {0}, {1}},
        {"A -> B " + token31 + " X", {0}, {1}},
        {"A,B\r -> C\r", {0, 1}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Table: A B C D A-B B->C (columns 0 to 5 in byte order).
        std::string message;
        ASSERT_TRUE(load_workspace("A,B,C,D\nA-B B->C\n\n" + c.line + "\n", &message)) << message;
        ASSERT_EQ(table_names(), (names{"A", "A-B", "B", "B->C", "C", "D"}));
        ASSERT_EQ(dependency_list.size(), 1U);
        // Translate the case's letters to the table's columns.
        const std::int32_t column_of[] = {0, 2, 4, 5, 1, 3};
        columns lhs;
        columns rhs;
        for (std::int32_t c2 : c.lhs) lhs.push_back(column_of[c2]);
        for (std::int32_t c2 : c.rhs) rhs.push_back(column_of[c2]);
        EXPECT_EQ(dependency_list[0]->lhs, lhs);
        EXPECT_EQ(dependency_list[0]->rhs, rhs);
    }
    clear_workspace();
}

TEST(dependency_lines, refused_lines_name_the_line_and_the_problem) {
    struct {
        const char* input;
        const char* message;
    } cases[] = {
        {"A,B\n\nA -> B -> C\n", "3: unknown attribute '->' (in no schema)"},
        {"A,B,->\n\nA -> B -> A\n", nullptr},
        {"A,B\n\nB -> A\nA -> Q\n", "4: unknown attribute 'Q' (in no schema)"},
        {"A,B\n\nA B\n", "3: dependency without '->'"},
        {"A,B\n\n,\n", "3: dependency without '->'"},
        {"A,B\n\nA - > B\n", "3: dependency without '->'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string message;
        EXPECT_EQ(load_workspace(c.input, &message), c.message == nullptr);
        if (c.message != nullptr) {
            EXPECT_EQ(message, c.message);
        }
    }
    clear_workspace();
}

TEST(reader, splits_the_file_into_sections) {
    struct {
        const char* name;
        std::string input;
        std::size_t schemas;
        std::size_t dependencies;
    } cases[] = {
        {"empty file", "", 0, 0},
        {"no blank line", "A,B\nB,C\n", 2, 0},
        {"first line blank", "\n->\n-> \n", 0, 2},
        {"spaces and tabs end a section", "A,B\n \t \nA -> B\n\t\nB -> A\n", 1, 1},
        {"no line feed at the end", "A,B\n\nA -> B", 1, 1},
        {"lines after the second blank line", "A,B\n\nA -> B\n\nnonsense\nX -> Y\n", 1, 1},
        {"CRLF line ends", "A,B\r\nB,C\r\n\r\nB -> C\r\n\r\nx\r\n", 2, 1},
        {"NUL ends a line's text", bytes("A,B\0 Q\n\nA -> B\0 -> Q\n"), 1, 1},
        {"a line starting with NUL is blank", bytes("A,B\n\0X\nA -> B\n"), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        ASSERT_TRUE(load_workspace(c.input, &message)) << message;
        EXPECT_EQ(schema_list.size(), c.schemas);
        EXPECT_EQ(dependency_list.size(), c.dependencies);
    }
    ASSERT_TRUE(load_workspace("A,B\r\nB,C\r\n\r\nB -> C\r\n"));
    EXPECT_EQ(table_names(), (names{"A", "B", "C"}));
    ASSERT_TRUE(load_workspace("\357\273\277A,B\n"));
    EXPECT_EQ(table_names(), (names{"B", "\357\273\277A"}));
    clear_workspace();
}

TEST(release, leaves_every_list_empty_for_the_next_run) {
    ASSERT_TRUE(load_workspace("A,B\nB,C\n\nB -> C\n"));
    clear_workspace();
    EXPECT_TRUE(attribute_table.empty());
    EXPECT_TRUE(schema_list.empty());
    EXPECT_TRUE(dependency_list.empty());
    ASSERT_TRUE(load_workspace("C\n\n-> C\n"));
    EXPECT_EQ(table_names(), names{"C"});
    EXPECT_EQ(dependency_list[0]->rhs, columns{0});
    clear_workspace();
}

}  // namespace
