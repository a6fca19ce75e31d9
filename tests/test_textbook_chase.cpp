// The textbook chase of --explain, which finds the rows that agree by
// hashing and skips lines that cannot equate anything, against the plain
// reference that compares every pair of rows (tests/reference_chase.h):
// pass by pass, the same steps in the same order, the same rows added and
// the same tableau, and the step after which a row first became all
// distinguished.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chase/textbook.h"
#include "tests/reference_chase.h"
#include "tests/test_support.h"
#include "workspace/workspace.h"

namespace {

// A seeded random input: up to rows schemas over up to six attributes, and
// dependency lines over the names the schemas hold, drawn from a few
// distinct ones, so that lines repeat, in a row or between others. A side
// holds zero to three names (a name may repeat, and sides may share names);
// with multivalued set, about a third of the distinct lines are X ->> Y.
std::string random_input(std::mt19937_64* g, int rows, bool multivalued) {
    auto below = [g](int n) { return static_cast<int>((*g)() % static_cast<std::uint64_t>(n)); };
    const char* const names[] = {"A", "B", "C", "D", "E", "F"};
    const int attributes = 1 + below(6);
    std::string text;
    std::vector<int> used;  // the names some schema holds
    for (int r = 1 + below(rows); r > 0; --r) {
        for (int k = 1 + below(3); k > 0; --k) {
            used.push_back(below(attributes));
            text += std::string(names[used.back()]) + ",";
        }
        text.back() = '\n';
    }
    text += "\n";
    std::vector<std::string> distinct;
    for (int d = 1 + below(4); d > 0; --d) {
        std::string line;
        for (int side = 0; side < 2; ++side) {
            for (int k = below(side == 0 ? 3 : 4); k > 0; --k)
                line += std::string(names[used[static_cast<std::size_t>(
                            below(static_cast<int>(used.size())))]]) +
                        " ";
            if (side == 0) line += multivalued && below(3) == 0 ? "->> " : "-> ";
        }
        distinct.push_back(line);
    }
    for (int d = below(16); d > 0; --d)
        text += distinct[static_cast<std::size_t>(below(static_cast<int>(distinct.size())))] + "\n";
    return text;
}

// The first field in which two steps differ, or "".
std::string step_difference(const textbook_step& a, const textbook_step& b) {
    struct {
        const char* name;
        std::int64_t a;
        std::int64_t b;
    } fields[] = {
        {"kind", static_cast<int>(a.kind), static_cast<int>(b.kind)},
        {"pass", a.pass, b.pass},
        {"dependency", a.dependency, b.dependency},
        {"first_row", a.first_row, b.first_row},
        {"second_row", a.second_row, b.second_row},
        {"column", a.column, b.column},
        {"replaced", a.replaced, b.replaced},
        {"by", a.by, b.by},
        {"cells", a.cells, b.cells},
        {"added_row", a.added_row, b.added_row},
    };
    for (const auto& f : fields)
        if (f.a != f.b)
            return std::string(f.name) + ": " + std::to_string(f.a) + " against " +
                   std::to_string(f.b);
    return "";
}

bool same_tableau(const tableau& a, const tableau& b) {
    if (a.rows != b.rows || a.cols != b.cols) return false;
    for (std::int32_t c = 0; c < a.cols; ++c)
        for (std::int32_t r = 0; r < a.rows; ++r)
            if (cell_at(a, r, c) != cell_at(b, r, c)) return false;
    return true;
}

// True when line k of ws is written earlier too, sides as sets.
bool written_before(const workspace& ws, std::size_t k) {
    auto set_of = [](std::vector<std::int32_t> columns) {
        std::sort(columns.begin(), columns.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        return columns;
    };
    const dependency& d = ws.dependency_list[k];
    for (std::size_t e = 0; e < k; ++e) {
        const dependency& before = ws.dependency_list[e];
        if (before.kind == d.kind && set_of(before.lhs) == set_of(d.lhs) &&
            set_of(before.rhs) == set_of(d.rhs))
            return true;
    }
    return false;
}

// The first row of t that holds -1 in every column, or -1.
std::int32_t whole_row(const tableau& t) {
    for (std::int32_t r = 0; r < t.rows; ++r) {
        bool whole = true;
        for (std::int32_t c = 0; c < t.cols && whole; ++c)
            whole = cell_at(t, r, c) == distinguished_symbol;
        if (whole) return r;
    }
    return -1;
}

// Makes the reference's steps one by one on *t, the tableau before them
// (added rows as recorded), and notes in *row and *after the first row to
// become all distinguished and the steps made by then, counted from made.
void replay(const reference_pass& done, std::int64_t made, tableau* t, std::int32_t* row,
            std::int64_t* after) {
    std::size_t added = 0;
    for (std::size_t k = 0; k < done.steps.size(); ++k) {
        const textbook_step& s = done.steps[k];
        if (s.kind == step_kind::add_row) {
            reference_append_row(t, done.added_rows[added++]);
        } else {
            for (std::int32_t r = 0; r < t->rows; ++r)
                if (cell_at(*t, r, s.column) == s.replaced) cell_at(*t, r, s.column) = s.by;
        }
        if (*row < 0 && whole_row(*t) >= 0) {
            *row = whole_row(*t);
            *after = made + static_cast<std::int64_t>(k) + 1;
        }
    }
}

// Runs both chases on input pass by pass, failing at the first pass whose
// steps, result or tableau differ, and checks the row the log says became
// all distinguished first, and when. Returns true when a line written
// before made a step: it was searched again.
bool compare_passes(const std::string& input) {
    workspace ws;
    std::string message;
    EXPECT_TRUE(load_workspace(input, &ws, &message)) << message;
    tableau fast;
    textbook_initial_tableau(ws, &fast);
    tableau plain;
    reference_initial_tableau(ws, &plain);
    EXPECT_TRUE(same_tableau(fast, plain));
    textbook_search search;
    start_textbook_search(ws, &search);
    textbook_log log;
    log.completed_row = whole_row(fast);
    std::int32_t completed_row = log.completed_row;
    std::int64_t completed_after = 0;
    tableau replayed;
    reference_initial_tableau(ws, &replayed);
    reference_pass done;
    std::int32_t pass = 0;
    do {
        ++pass;
        const std::size_t before = log.steps.size();
        const std::size_t added_before = log.added_rows.size();
        const bool changed = textbook_pass(ws, &search, &fast, pass, &log);
        reference_chase_pass(ws, &plain, pass, textbook_max_rows, &done);
        EXPECT_EQ(changed, done.changed) << "pass " << pass;
        EXPECT_EQ(log.cut_short, done.cut_short) << "pass " << pass;
        EXPECT_EQ(log.steps.size() - before, done.steps.size()) << "pass " << pass;
        for (std::size_t k = 0; k < done.steps.size() && before + k < log.steps.size(); ++k)
            EXPECT_EQ(step_difference(log.steps[before + k], done.steps[k]), "")
                << "pass " << pass << ", step " << k + 1;
        EXPECT_TRUE(same_tableau(fast, plain)) << "pass " << pass;
        // The rows as they were added, which later steps may change.
        EXPECT_EQ(std::vector<std::vector<std::int32_t>>(
                      log.added_rows.begin() + static_cast<std::ptrdiff_t>(added_before),
                      log.added_rows.end()),
                  done.added_rows)
            << "pass " << pass;
        replay(done, static_cast<std::int64_t>(before), &replayed, &completed_row,
               &completed_after);
    } while (done.changed && !testing::Test::HasFailure());
    EXPECT_EQ(log.completed_row, completed_row);
    EXPECT_EQ(log.completed_after, completed_after);
    for (const textbook_step& s : log.steps)
        if (written_before(ws, static_cast<std::size_t>(s.dependency))) return true;
    return false;
}

TEST(textbook_chase, hashed_passes_make_the_steps_of_every_pair_compared) {
    struct {
        const char* name;
        std::uint64_t seed;
        int rows;
        bool multivalued;
        int cases;
    } families[] = {
        {"functional, up to 12 rows", 2026121501, 12, false, 6000},
        {"functional, up to 40 rows", 2026121502, 40, false, 1500},
        {"with multivalued dependencies, up to 5 rows", 2026121503, 5, true, 4000},
    };
    for (const auto& family : families) {
        SCOPED_TRACE(family.name);
        std::mt19937_64 g(family.seed);
        int searched_again = 0;
        for (int n = 0; n < family.cases; ++n) {
            const std::string input = random_input(&g, family.rows, family.multivalued);
            SCOPED_TRACE(input);
            if (compare_passes(input)) ++searched_again;
        }
        // The inputs reach lines searched again after a change.
        EXPECT_GT(searched_again, family.cases / 100);
    }
}

// A line written again, worked by hand: rows 1 and 2 are {A, B} and {A, C},
// so row 1 starts (a1 a2 b13) and row 2 (a1 b22 a3). B -> C finds no rows
// that agree, and written again at once it is not searched again; A -> B
// then changes column B, and B -> C written after it must be searched: rows
// 1 and 2 now agree on B, and b13 becomes a3 in the same pass.
TEST(textbook_chase, a_line_written_again_is_searched_again_after_its_left_side_changed) {
    workspace ws;
    ASSERT_TRUE(load_workspace("A,B\nA,C\n\nB -> C\nB -> C\nA -> B\nB -> C\n", &ws));
    tableau t;
    textbook_initial_tableau(ws, &t);
    textbook_log log;
    EXPECT_EQ(textbook_chase(ws, &t, &log), 2);
    ASSERT_EQ(log.steps.size(), 2U);
    struct {
        std::int32_t dependency, column, replaced;
    } expected[] = {{2, 1, 1}, {3, 2, 0}};  // line 3 in column B, line 4 in column C
    for (std::size_t k = 0; k < 2; ++k) {
        const textbook_step& s = log.steps[k];
        EXPECT_EQ(s.pass, 1);
        EXPECT_EQ(s.dependency, expected[k].dependency);
        EXPECT_EQ(s.first_row, 0);
        EXPECT_EQ(s.second_row, 1);
        EXPECT_EQ(s.column, expected[k].column);
        EXPECT_EQ(s.replaced, expected[k].replaced);
        EXPECT_EQ(s.by, distinguished_symbol);
    }
    // The first step completed row 2.
    EXPECT_EQ(log.completed_row, 1);
    EXPECT_EQ(log.completed_after, 1);
}

}  // namespace
