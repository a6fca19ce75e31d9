// The workspace: blank lines, name scanning, the attribute table, schema and
// dependency lines, and how the reader splits a file into sections.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "workspace/workspace.h"

namespace {

// The names of schema r, in table order, found through find_in_schema.
std::vector<std::string> schema_names(const workspace& ws, std::size_t r) {
    // Walking the whole table rather than the schema's own columns gives the names in sorted table
    // order, whatever order the line wrote them in; a negative result from find_in_schema means
    // the column is absent.
    std::vector<std::string> names;
    for (std::size_t c = 0; c < ws.attribute_table.size(); ++c)
        if (find_in_schema(ws.schema_list[r], static_cast<std::int32_t>(c)) >= 0)
            names.push_back(ws.attribute_table[c]);
    return names;
}

// The names of text as name-list scanning gives them, then "!" followed by
// the token that ended the list when it was too long.
std::vector<std::string> scan(std::string text) {
    // Commas are rewritten in the by-value copy before scanning, so the caller's string is
    // untouched; &text[0] is valid even for an empty string because it points at the terminating
    // NUL.
    replace_commas(&text[0]);
    std::vector<std::string> names;
    const char* pos = text.c_str();
    std::string_view name;
    for (;;) {
        // Each call advances pos past one token and sets name to it, so the loop ends either at
        // name_list_end or right after a too-long token; names after that token are never seen,
        // which is why "A B " + token31 + " C" yields no "C".
        const name_status status = next_name(&pos, &name);
        if (status == name_list_end) break;
        names.push_back((status == name_too_long ? "!" : "") + std::string(name));
        if (status == name_too_long) break;
    }
    return names;
}

// A string literal with its NUL bytes.
template <std::size_t n>
std::string bytes(const char (&literal)[n]) {
    // n - 1 drops only the literal's closing NUL and keeps the embedded ones, so bytes("A\0B") is
    // three bytes where std::string("A\0B") would be one.
    return std::string(literal, n - 1);
}

using names = std::vector<std::string>;
using columns = std::vector<std::int32_t>;

// A byte above 127 such as \xa0 is not whitespace in the C locale, and commas or "->" are text, so
// those lines are not blank.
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

TEST(name_scanning, splits_on_commas_and_whitespace_and_flags_long_tokens) {
    // Thirty bytes is the longest name accepted whole; thirty-one is flagged with "!" and ends the
    // list.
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
        {token31 + ",A", {"!" + token31}},
        {"A B " + token31 + " C", {"A", "B", "!" + token31}},
        {"A-B -> \xe9\xff", {"A-B", "->", "\xe9\xff"}},
    };
    // Only commas and whitespace split tokens: "A-B" and "->" come back as names, and bytes above
    // 127 are kept unchanged.
    for (const auto& c : cases) EXPECT_EQ(scan(c.text), c.expected) << c.text;
}

TEST(attribute_table, sorted_by_unsigned_bytes_each_name_once) {
    workspace ws;
    ASSERT_TRUE(load_workspace("b,a\nB\xe9 AB\nA,,B\nb\n", &ws));
    // Uppercase sorts before lowercase because its bytes are lower, and "a", "B" and "b", though
    // written twice, each appear once.
    EXPECT_EQ(ws.attribute_table, (names{"A", "AB", "B", "B\xe9", "a", "b"}));
    // A miss gives the bitwise complement of the slot where the name would go: "Ba" sorts after
    // "B" at 2 but before "B\xe9" because 0x61 is below 0xE9, so ~3; "c" follows all six names, so
    // ~6.
    struct {
        const char* name;
        std::int32_t position;
    } lookups[] = {
        {"A", 0}, {"b", 5}, {"0", ~0}, {"AA", ~1}, {"Ba", ~3}, {"c", ~6}, {"B\xe9\xe9", ~4},
    };
    for (const auto& l : lookups) EXPECT_EQ(find_attribute(ws, l.name), l.position) << l.name;
}

TEST(schema_lines, every_spelling_gives_the_same_set) {
    for (const char* line : {"A,B,C", "A B C", "A, B,,C", "  C,B A  ", "A,B,A,C,C"}) {
        SCOPED_TRACE(line);
        workspace ws;
        ASSERT_TRUE(load_workspace(std::string(line) + "\n", &ws));
        EXPECT_EQ(ws.attribute_table, (names{"A", "B", "C"}));
        ASSERT_EQ(ws.schema_list.size(), 1U);
        // columns is the sorted set of table positions, so neither order nor repeats in the line
        // show in it.
        EXPECT_EQ(ws.schema_list[0].columns, (columns{0, 1, 2}));
    }
}

TEST(schema_lines, share_names_allow_empty_schemas_and_keep_their_lines) {
    workspace ws;
    ASSERT_TRUE(load_workspace("A,B\n,,\nB,C\nD,E\n-> A\n", &ws));
    EXPECT_EQ(ws.attribute_table, (names{"->", "A", "B", "C", "D", "E"}));
    ASSERT_EQ(ws.schema_list.size(), 5U);
    EXPECT_EQ(schema_names(ws, 0), (names{"A", "B"}));
    EXPECT_EQ(schema_names(ws, 1), names{});
    EXPECT_EQ(schema_names(ws, 2), (names{"B", "C"}));
    EXPECT_EQ(schema_names(ws, 3), (names{"D", "E"}));
    EXPECT_EQ(schema_names(ws, 4), (names{"->", "A"}));
    for (std::size_t r = 0; r < ws.schema_list.size(); ++r)
        EXPECT_EQ(ws.schema_list[r].line, static_cast<std::int64_t>(r + 1));
    // Schema 2 holds columns {2, 3}: column 0 would go before both, giving ~0; column 2 is at 0;
    // column 4 would follow both, giving ~2.
    EXPECT_EQ(find_in_schema(ws.schema_list[2], 0), ~0);
    EXPECT_EQ(find_in_schema(ws.schema_list[2], 2), 0);
    EXPECT_EQ(find_in_schema(ws.schema_list[2], 4), ~2);
}

// The order in which names first appear, and a line's own order where it
// is not that one. Columns number the sorted table: A=0, B=1, C=2, D=3
// where all four are there.
TEST(schema_lines, keep_the_order_of_first_appearance_and_of_each_line) {
    struct {
        const char* input;
        columns first_seen;
        std::vector<columns> written;  // per schema; empty when in first-seen order
    } cases[] = {
        {"C,A\nB\n", {2, 0, 1}, {{}, {}}},
        {"C,A\nA,C,B\n", {2, 0, 1}, {{}, {0, 2, 1}}},
        {"C,A,C\nA,C,A\n", {1, 0}, {{}, {0, 1}}},  // A=0, C=1
        {"A,B\nA,A,B,B,C\nB,D,A,B\n", {0, 1, 2, 3}, {{}, {}, {1, 3, 0}}},
        {",,\n", {}, {{}}},
    };
    // first_seen lists columns by first appearance across all schemas; written is filled only when
    // a line, duplicates dropped, differs from that order restricted to its names: "B,D,A,B" gives
    // B,D,A against first-seen A,B,D, so {1,3,0}.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        workspace ws;
        ASSERT_TRUE(load_workspace(c.input, &ws));
        EXPECT_EQ(ws.first_seen, c.first_seen);
        ASSERT_EQ(ws.schema_list.size(), c.written.size());
        for (std::size_t r = 0; r < c.written.size(); ++r)
            EXPECT_EQ(ws.schema_list[r].written, c.written[r]) << r;
    }
}

TEST(dependency_lines, columns_in_input_order) {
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
        {"A,B\r -> C\r", {0, 1}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Table: A B C D A-B B->C (columns 0 to 5 in byte order).
        std::string message;
        workspace ws;
        ASSERT_TRUE(load_workspace("A,B,C,D\nA-B B->C\n\n" + c.line + "\n", &ws, &message))
            << message;
        ASSERT_EQ(ws.attribute_table, (names{"A", "A-B", "B", "B->C", "C", "D"}));
        ASSERT_EQ(ws.dependency_list.size(), 1U);
        // Translate the case's letters to the table's columns.
        const std::int32_t column_of[] = {0, 2, 4, 5, 1, 3};
        columns lhs;
        columns rhs;
        for (std::int32_t c2 : c.lhs) lhs.push_back(column_of[c2]);
        for (std::int32_t c2 : c.rhs) rhs.push_back(column_of[c2]);
        // Unlike schema columns, sides keep input order and repeats, as "A A -> B" shows.
        EXPECT_EQ(ws.dependency_list[0].lhs, lhs);
        EXPECT_EQ(ws.dependency_list[0].rhs, rhs);
        EXPECT_EQ(ws.dependency_list[0].line, 4);
    }
}

TEST(dependency_lines, refused_lines_name_the_line_and_the_problem) {
    struct {
        const char* input;
        const char* message;
    } cases[] = {
        {"A,B\n\nA -> B -> C\n", "3: unknown attribute '->' (in no schema)"},
        {"A,B,->\n\nA -> B -> A\n", nullptr},
        {"A,B\n\nB -> A\nA -> Q\n", "4: unknown attribute 'Q' (in no schema)"},
        {"A,B\n\nA -> B\nA B\n", "4: dependency without '->'"},
        {"A,B\n\nA -> B\n,\n", "4: dependency without '->'"},
        {"A,B\n\nA -> B\nA - > B\n", "4: dependency without '->'"},
        {"A,B\n\nA tttttttttttttttttttttttttttttttX -> B\n",
         "3: name 'tttttttttttttttttttttttttttttttX' is longer than 30 bytes (32 bytes)"},
        {"A,B\n\nA -> B tttttttttttttttttttttttttttttttX\n",
         "3: name 'tttttttttttttttttttttttttttttttX' is longer than 30 bytes (32 bytes)"},
        {"A,B\nttttttttttttttttttttttttttttttt\n\nA -> B\n",
         "2: name 'ttttttttttttttttttttttttttttttt' is longer than 30 bytes (31 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string message;
        workspace ws;
        EXPECT_EQ(load_workspace(c.input, &ws, &message), c.message == nullptr);
        if (c.message != nullptr) {
            EXPECT_EQ(message, c.message);
        }
    }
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
    // The first blank line ends the schemas and a second one ends the dependencies, so anything
    // after it, even unparseable text, is ignored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        workspace ws;
        ASSERT_TRUE(load_workspace(c.input, &ws, &message)) << message;
        EXPECT_EQ(ws.schema_list.size(), c.schemas);
        EXPECT_EQ(ws.dependency_list.size(), c.dependencies);
    }
    workspace crlf;
    ASSERT_TRUE(load_workspace("A,B\r\nB,C\r\n\r\nB -> C\r\n", &crlf));
    EXPECT_EQ(crlf.attribute_table, (names{"A", "B", "C"}));
    // A UTF-8 byte-order mark is skipped at the start of the input only.
    workspace marked;
    ASSERT_TRUE(load_workspace("\357\273\277A,B\n\357\273\277C\n", &marked));
    EXPECT_EQ(marked.attribute_table, (names{"A", "B", "\357\273\277C"}));
}

}  // namespace
