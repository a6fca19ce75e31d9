// The chase on worked decompositions: verdicts, pass counts, the initial
// tableau and the final one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chase/chase.h"
#include "test_support.h"
#include "workspace/workspace.h"

namespace {

// Row r of t, column by column.
std::vector<std::int32_t> row(const tableau& t, std::int32_t r) {
    std::vector<std::int32_t> cells;
    for (std::int32_t c = 0; c < t.cols; ++c)
        cells.push_back(t.cells[static_cast<std::size_t>(c) * t.rows + r]);
    return cells;
}

TEST(chase, worked_examples_give_their_verdicts_after_their_passes) {
    const char* textbook_schemas = "A,D\nA,B\nB,E\nC,D,E\nA,E\n\n";
    struct {
        const char* name;
        std::string input;
        bool lossless;
        std::int32_t passes;
    } cases[] = {
        {"two schemas joined on a key", "A,B\nB,C\n\nB -> C\n", true, 2},
        {"the same without dependencies", "A,B\nB,C\n", false, 1},
        {"rows that never agree", "A,B\nC,D\n\nA -> B\n", false, 1},
        {"a chain seen within one pass", "A,B\nB,C\nC,D\n\nB -> C\nC -> D\n", true, 2},
        {"the chain in reverse order", "A,B\nB,C\nC,D\n\nC -> D\nB -> C\n", true, 3},
        {"textbook", std::string(textbook_schemas) + "A -> C\nB -> C\nC -> D\nD,E -> C\nC,E -> A\n",
         true, 2},
        {"textbook reversed",
         std::string(textbook_schemas) + "C,E -> A\nD,E -> C\nC -> D\nB -> C\nA -> C\n", true, 5},
        {"textbook, names reordered inside sides",
         std::string(textbook_schemas) + "A -> C\nB -> C\nC -> D\nE,D -> C\nE,C -> A\n", true, 2},
        {"a schema holding every attribute", "A,B\nC\nA,B,C\n", true, 1},
        {"a single schema", "A,B,C\n\nA -> B\n", true, 1},
        {"no schemas", "", false, 1},
        {"only schemas without names", ",,\n,\n", true, 1},
        {"empty left side equates a column everywhere", "A,B\nB,C\n\n-> C\n", true, 2},
        {"empty right side changes nothing", "A,B\nB,C\n\nB ->\n", false, 1},
        {"left side repeated", "A,B\nB,C\n\nB B -> C\n", true, 2},
        {"a column on both sides", "A,B\nB,C\n\nB -> B,C\n", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        ASSERT_TRUE(load_workspace(c.input, &message)) << message;
        std::int32_t passes = 0;
        EXPECT_EQ(is_lossless(&passes), c.lossless);
        EXPECT_EQ(passes, c.passes);
    }
    clear_workspace();
}

TEST(chase, tableau_starts_distinguished_where_the_schema_has_the_attribute) {
    ASSERT_TRUE(load_workspace("A,B\nB,C\n\nB -> C\n"));
    tableau t;
    make_initial_tableau(&t);
    ASSERT_EQ(t.rows, 2);
    ASSERT_EQ(t.cols, 3);
    // Column-major: column A first, then B, then C.
    EXPECT_EQ(std::vector<std::int32_t>(t.cells.get(), t.cells.get() + 6),
              (std::vector<std::int32_t>{-1, 1, -1, -1, 0, -1}));

    chase_memo memo;
    start_chase(t, &memo);
    chase_pass(&t, &memo);
    EXPECT_EQ(row(t, 0), (std::vector<std::int32_t>{-1, -1, -1}));
    EXPECT_EQ(row(t, 1), (std::vector<std::int32_t>{1, -1, -1}));
    clear_workspace();
}

TEST(chase, textbook_ends_with_the_row_of_b_e_distinguished) {
    ASSERT_TRUE(load_workspace("A,D\nA,B\nB,E\nC,D,E\nA,E\n\n"
                               "A -> C\nB -> C\nC -> D\nD,E -> C\nC,E -> A\n"));
    tableau t;
    make_initial_tableau(&t);
    chase_memo memo;
    start_chase(t, &memo);
    chase_pass(&t, &memo);
    const std::vector<std::int32_t> all(5, -1);
    EXPECT_EQ(row(t, 2), all);
    for (std::int32_t r : {0, 1, 3, 4}) EXPECT_NE(row(t, r), all) << "row " << r;
    clear_workspace();
}

TEST(chase, the_smaller_symbol_wins_throughout_the_column) {
    // Columns A B C D. D -> C: rows 1 and 2 agree on D, their C symbols 1
    // and 2 meet and 1 survives. A -> C: rows 0 and 1 agree on A, C symbols
    // 0 and 1 meet and 0 survives, also in row 2, which shares row 1's symbol
    // without agreeing on A.
    ASSERT_TRUE(load_workspace("A,B\nA,D\nB,D\nC\n\nD -> C\nA -> C\n"));
    tableau t;
    make_initial_tableau(&t);
    chase_memo memo;
    start_chase(t, &memo);
    chase_pass(&t, &memo);
    EXPECT_EQ(row(t, 0), (std::vector<std::int32_t>{-1, -1, 0, 0}));
    EXPECT_EQ(row(t, 1), (std::vector<std::int32_t>{-1, 1, 0, -1}));
    EXPECT_EQ(row(t, 2), (std::vector<std::int32_t>{2, -1, 0, -1}));
    EXPECT_EQ(row(t, 3), (std::vector<std::int32_t>{3, 3, -1, 3}));
    clear_workspace();
}

}  // namespace
