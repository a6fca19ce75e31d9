// The explanation's record of the textbook chase: the tableau each pass left
// is kept in little room and read back by the printers, so what is read back
// must be, cell for cell, what the chase left after that pass, for tableaux
// up to the display limit (symbols up to the 200th row's) and with the rows
// that ->> adds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bench/generate_input.h"
#include "chase/explanation.h"
#include "chase/textbook.h"
#include "tests/test_support.h"
#include "workspace/workspace.h"

namespace {

// Where a and b differ first, or "" when they are the same tableau.
std::string tableau_difference(const tableau& a, const tableau& b) {
    if (a.rows != b.rows || a.cols != b.cols)
        return std::to_string(a.rows) + " x " + std::to_string(a.cols) + " against " +
               std::to_string(b.rows) + " x " + std::to_string(b.cols);
    for (std::int32_t c = 0; c < a.cols; ++c)
        for (std::int32_t r = 0; r < a.rows; ++r)
            if (cell_at(a, r, c) != cell_at(b, r, c))
                return "row " + std::to_string(r) + ", column " + std::to_string(c) + ": " +
                       std::to_string(cell_at(a, r, c)) + " against " +
                       std::to_string(cell_at(b, r, c));
    return "";
}

TEST(explanation, every_pass_tableau_reads_back_as_the_chase_left_it) {
    const input_request requests[] = {
        {"repeated", 200, 60, 8, 1},  // at the display limit: symbols up to 199
        {"chain", 200, 60, 60, 2},   {"random", 200, 60, 300, 3},
        {"mvdrandom", 12, 8, 2, 1},  // rows added by ->>
        {"mvdrandom", 20, 12, 3, 2}, {"mvd", 0, 0, 4, 1},
    };
    bool rows_added = false;
    for (const input_request& q : requests) {
        SCOPED_TRACE(q.family + " " + std::to_string(q.schemas) + " " +
                     std::to_string(q.attributes) + " " + std::to_string(q.dependencies));
        std::string problem;
        const std::string text = generate_input(q, &problem);
        ASSERT_FALSE(text.empty()) << problem;
        workspace ws;
        std::string message;
        ASSERT_TRUE(load_workspace(text, &ws, &message)) << message;
        explanation ex;
        ASSERT_TRUE(explain_decomposition(ws, &ex));
        ASSERT_TRUE(ex.shown_in_full);
        // The chase again, pass by pass; one tableau read into throughout,
        // whatever its size.
        tableau chased;
        textbook_initial_tableau(ws, &chased);
        tableau read;
        read_pass_tableau(ex, 0, &read);
        EXPECT_EQ(tableau_difference(read, chased), "") << "initial";
        textbook_search search;
        start_textbook_search(ws, &search);
        for (std::int32_t pass = 1; pass <= ex.passes; ++pass) {
            textbook_pass(ws, &search, &chased, pass, nullptr);
            read_pass_tableau(ex, pass, &read);
            ASSERT_EQ(tableau_difference(read, chased), "") << "pass " << pass;
        }
        EXPECT_EQ(tableau_difference(read, ex.final_tableau), "");
        rows_added = rows_added || read.rows > ex.rows;
    }
    EXPECT_TRUE(rows_added);
}

}  // namespace
