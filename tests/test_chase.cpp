// The chase on worked decompositions: the verdicts of the chase and of the
// pairwise reference, the textbook test's pass counts (which only the
// reference has), the initial tableau and final ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "chase/chase.h"
#include "tests/reference_chase.h"
#include "tests/test_support.h"
#include "workspace/workspace.h"

namespace {

// Row r of t, column by column.
std::vector<std::int32_t> row(const tableau& t, std::int32_t r) {
    std::vector<std::int32_t> cells;
    for (std::int32_t c = 0; c < t.cols; ++c) cells.push_back(cell_at(t, r, c));
    return cells;
}

// The final tableau of the chase for input.
tableau chased(const std::string& input) {
    workspace ws;
    std::string message;
    EXPECT_TRUE(load_workspace(input, &ws, &message)) << message;
    tableau t;
    make_initial_tableau(ws, &t);
    chase_tableau(ws, &t);
    return t;
}

const char textbook_schemas[] = "A,D\nA,B\nB,E\nC,D,E\nA,E\n\n";
const char textbook_rules[] = "A -> C\nB -> C\nC -> D\nD,E -> C\nC,E -> A\n";
const char textbook_reversed[] = "C,E -> A\nD,E -> C\nC -> D\nB -> C\nA -> C\n";

constexpr std::int32_t unstated = -1;  // no pass count stated for the case

TEST(chase, worked_examples_give_their_verdicts) {
    const std::string textbook = textbook_schemas;
    struct {
        const char* name;
        std::string input;
        bool lossless;
        std::int32_t passes;  // of the textbook test
    } cases[] = {
        {"two schemas joined on a key", "A,B\nB,C\n\nB -> C\n", true, 2},
        {"the same without dependencies", "A,B\nB,C\n", false, 1},
        {"rows that never agree", "A,B\nC,D\n\nA -> B\n", false, unstated},
        {"a chain seen within one pass", "A,B\nB,C\nC,D\n\nB -> C\nC -> D\n", true, 2},
        {"the chain in the opposite order", "A,B\nB,C\nC,D\n\nC -> D\nB -> C\n", true, 3},
        {"textbook", textbook + textbook_rules, true, 2},
        {"textbook, rules reversed", textbook + textbook_reversed, true, 5},
        {"textbook, names reordered inside sides",
         textbook + "A -> C\nB -> C\nC -> D\nE,D -> C\nE,C -> A\n", true, unstated},
        {"a schema holding every attribute", "A,B\nC\nA,B,C\n", true, unstated},
        {"a single schema", "A,B,C\n\nA -> B\n", true, unstated},
        {"no schemas", "", false, unstated},
        {"one schema without names", ",\n", true, unstated},
        {"schemas without names", ",,\n,\n", true, unstated},
        {"an empty left side equates a column everywhere", "A,B\nB,C\n\n-> C\n", true, unstated},
        {"an empty right side changes nothing", "A,B\nB,C\n\nB ->\n", false, unstated},
        {"a left side naming a column twice", "A,B\nB,C\n\nB B -> C\n", true, unstated},
        {"a column on both sides", "A,B\nB,C\n\nB -> B,C\n", true, unstated},
        {"two rules with one left side", "A,B\nB,C\nB,D\n\nB -> C\nB -> D\n", true, unstated},
        {"a cycle closed late", "A,B\nB,C\nC,D\n\nD -> A\nC -> D\nB -> C\nA -> B\n", true,
         unstated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workspace ws;
        std::string message;
        ASSERT_TRUE(load_workspace(c.input, &ws, &message)) << message;
        EXPECT_EQ(is_lossless(ws), c.lossless);
        std::int32_t passes = 0;
        EXPECT_EQ(reference_is_lossless(ws, &passes), c.lossless);
        if (c.passes != unstated) {
            EXPECT_EQ(passes, c.passes);
        }
    }
}

TEST(chase, a_tableau_without_columns_has_a_distinguished_row_unless_it_has_no_rows) {
    struct {
        const char* input;
        std::int32_t rows;
        std::int32_t first_distinguished;
    } cases[] = {{"", 0, -1}, {",\n", 1, 0}, {",,\n,\n", 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const tableau t = chased(c.input);
        EXPECT_EQ(t.rows, c.rows);
        EXPECT_EQ(t.cols, 0);
        EXPECT_EQ(distinguished_row(t), c.first_distinguished);
    }
}

TEST(chase, tableau_starts_distinguished_where_the_schema_has_the_attribute) {
    workspace ws;
    ASSERT_TRUE(load_workspace("B,C\nA,B\n\nB -> C\n", &ws));
    tableau t;
    make_initial_tableau(ws, &t);
    ASSERT_EQ(t.rows, 2);
    ASSERT_EQ(t.cols, 3);
    // Column-major: column A first, then B, then C.
    EXPECT_EQ(std::vector<std::int32_t>(t.cells.get(), t.cells.get() + 6),
              (std::vector<std::int32_t>{0, -1, -1, -1, -1, 1}));
    EXPECT_EQ(distinguished_row(t), -1);

    chase_tableau(ws, &t);
    EXPECT_EQ(row(t, 0), (std::vector<std::int32_t>{0, -1, -1}));
    EXPECT_EQ(row(t, 1), (std::vector<std::int32_t>{-1, -1, -1}));
    EXPECT_EQ(distinguished_row(t), 1);
}

TEST(chase, textbook_ends_with_the_row_of_b_e_distinguished) {
    for (const char* rules : {textbook_rules, textbook_reversed}) {
        SCOPED_TRACE(rules);
        const tableau t = chased(std::string(textbook_schemas) + rules);
        const std::vector<std::int32_t> all(5, -1);
        EXPECT_EQ(row(t, 2), all);
        for (std::int32_t r : {0, 1, 3, 4}) EXPECT_NE(row(t, r), all) << "row " << r;
        EXPECT_EQ(distinguished_row(t), 2);
    }
}

TEST(chase, a_class_ends_with_its_smallest_symbol_in_every_row) {
    // Columns A B C D. D -> C: rows 1 and 2 agree on D, so their C symbols 1
    // and 2 become one class. A -> C: rows 0 and 1 agree on A, so symbol 0
    // joins it, and row 2 ends with 0 too without agreeing with row 0 on
    // anything. Row 3 holds -1 in C alone and keeps its own symbols.
    const tableau t = chased("A,B\nA,D\nB,D\nC\n\nD -> C\nA -> C\n");
    EXPECT_EQ(row(t, 0), (std::vector<std::int32_t>{-1, -1, 0, 0}));
    EXPECT_EQ(row(t, 1), (std::vector<std::int32_t>{-1, 1, 0, -1}));
    EXPECT_EQ(row(t, 2), (std::vector<std::int32_t>{2, -1, 0, -1}));
    EXPECT_EQ(row(t, 3), (std::vector<std::int32_t>{3, 3, -1, 3}));
}

TEST(chase, a_class_that_meets_the_distinguished_one_becomes_distinguished) {
    // A -> B joins rows 0, 1 and 2 in B. C -> B: rows 0, 2 and 3 agree on
    // C and row 3 holds -1 in B, so the whole class becomes -1, row 1
    // included though it does not hold C. Then every row agrees on B, and
    // B -> D carries -1 from row 3 into rows 0 to 2.
    const tableau t = chased("A,C\nA\nA,C\nB,C,D\n\nA -> B\nC -> B\nB -> D\n");
    for (std::int32_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(row(t, r)[1], -1);
        EXPECT_EQ(row(t, r)[3], -1);
    }
    EXPECT_EQ(distinguished_row(t), 0);
}

// The bound follows the cells that exist, never rows x cols, and saturates
// instead of wrapping.
TEST(chase, memory_bound_follows_the_cells_and_saturates_instead_of_wrapping) {
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    const auto bound = [](std::uint64_t rows, std::uint64_t cols, std::uint64_t schema_cells,
                          std::uint64_t changed_cells) {
        chase_size size;
        size.rows = rows;
        size.cols = cols;
        size.schema_cells = schema_cells;
        size.changed_cells = changed_cells;
        return chase_memory_bytes(size);
    };
    EXPECT_EQ(bound(top, top, top, 0), top);
    EXPECT_EQ(bound(std::uint64_t{1} << 32, std::uint64_t{1} << 32, 1, top), top);
    EXPECT_EQ(bound(top, 1, 1, 0), top);
    EXPECT_EQ(bound(1, top, 1, 0), top);
    // No more cells than the tableau has.
    EXPECT_EQ(bound(10, 10, top, top), bound(10, 10, 100, 0));
    // 100,000 schemas of one attribute each: 10^10 cells, of which 10^5 exist.
    EXPECT_LT(bound(100000, 100000, 100000, 0), std::uint64_t{1} << 30);
    // At least the cells that exist, and growing with each part.
    const std::uint64_t base = bound(1000, 1000, 10000, 0);
    EXPECT_GE(base, std::uint64_t{10000} * sizeof(std::int32_t));
    EXPECT_GT(bound(2000, 1000, 10000, 0), base);
    EXPECT_GT(bound(1000, 2000, 10000, 0), base);
    EXPECT_GT(bound(1000, 1000, 20000, 0), base);
    EXPECT_GT(bound(1000, 1000, 10000, 10000), base);
    // Where every cell exists, a few times the tableau's own bytes: never
    // hundreds of bytes per cell.
    EXPECT_LE(bound(100000, 20, 2000000, 0), std::uint64_t{100000} * 20 * 100);
}

}  // namespace
