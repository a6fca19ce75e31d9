// The chase with multivalued dependencies: hand-worked textbook cases, the
// row limit, and a differential test against the reference chase with both
// rules (tests/reference_multivalued.h) on random small inputs, comparing
// verdicts and final tableaux as sets of rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/generate_input.h"
#include "chase/chase.h"
#include "chase/explanation.h"
#include "chase/multivalued.h"
#include "chase/multivalued_row.h"
#include "chase/repair.h"
#include "chase/textbook.h"
#include "tests/reference_multivalued.h"
#include "tests/test_support.h"
#include "workspace/workspace.h"

namespace {

using row_set = std::set<std::vector<std::int32_t>>;

constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

row_set rows_of(const tableau& t) {
    row_set rows;
    for (std::int32_t r = 0; r < t.rows; ++r) {
        std::vector<std::int32_t> row;
        for (std::int32_t c = 0; c < t.cols; ++c)
            row.push_back(t.cells[static_cast<std::size_t>(c) * static_cast<std::size_t>(t.rows) +
                                  static_cast<std::size_t>(r)]);
        rows.insert(row);
    }
    return rows;
}

// The tableau chase_multivalued() ends with for ws, and how it ended.
tableau chased(const workspace& ws, std::uint64_t max_rows, bool stop, multivalued_end* end) {
    tableau t;
    make_initial_tableau(ws, &t);
    *end = chase_multivalued(ws, &t, max_rows, stop);
    return t;
}

workspace loaded(const std::string& input) {
    workspace ws;
    std::string message;
    EXPECT_TRUE(load_workspace(input, &ws, &message)) << message;
    return ws;
}

// The textbook's relation of courses, their teachers and their books, in
// which every teacher of a course uses every book of the course. Columns in
// name order: book, course, teacher.
const char course_teacher_book[] = "course, teacher\ncourse, book\n\ncourse ->> teacher\n";

TEST(multivalued_chase, the_course_split_is_lossless_and_adds_the_rows_by_hand) {
    const workspace ws = loaded(course_teacher_book);
    multivalued_end end;
    // Rows 1 (course, teacher) and 2 (course, book) agree on course, so the
    // rule adds row 1's course and teacher with row 2's book: all
    // distinguished; and row 2's course and teacher with row 1's book.
    const tableau t = chased(ws, no_limit, false, &end);
    EXPECT_EQ(end, multivalued_end::fixpoint);
    EXPECT_EQ(rows_of(t), (row_set{{0, -1, -1}, {-1, -1, 1}, {-1, -1, -1}, {0, -1, 1}}));
    // Stopped at the first all-distinguished row, the last row is not made.
    const tableau stopped = chased(ws, no_limit, true, &end);
    EXPECT_EQ(end, multivalued_end::distinguished);
    EXPECT_EQ(stopped.rows, 3);
    EXPECT_EQ(distinguished_row(stopped), 2);
    EXPECT_EQ(lossless_verdict(ws, no_limit), chase_verdict::lossless);
}

TEST(multivalued_chase, the_teacher_split_is_lossy_and_adds_nothing) {
    // Rows (course, teacher) and (teacher, book) never agree on course.
    const workspace ws = loaded("course, teacher\nteacher, book\n\ncourse ->> teacher\n");
    multivalued_end end;
    const tableau t = chased(ws, no_limit, false, &end);
    EXPECT_EQ(end, multivalued_end::fixpoint);
    // Columns book, course, teacher.
    EXPECT_EQ(rows_of(t), (row_set{{0, -1, -1}, {-1, 1, -1}}));
    EXPECT_EQ(lossless_verdict(ws, no_limit), chase_verdict::lossy);
    // The repair is (course, book): with it, course ->> teacher pairs its row
    // (a b32 a) with row 1 (a a b13) into the row of course and teacher from
    // row 1 and book from it. (book) alone and (course) alone stay lossy.
    explanation ex;
    ASSERT_TRUE(explain_decomposition(ws, &ex));
    ASSERT_TRUE(ex.repaired);
    EXPECT_EQ(ex.repair.columns, (std::vector<std::int32_t>{0, 1}));
}

// Worked by hand, columns A B C D: rows 1 (a1 a2 b13 b14), 2 (b21 b22 a3 a4),
// 3 (a1 b32 a3 b34). A -> B: rows 1 and 3 agree on A, so b32 becomes a2.
// C ->> D: rows 2 and 3 agree on C, and the row of row 2's C, D with row 3's
// A, B is a1 a2 a3 a4. Without A -> B that row would be a1 b32 a3 a4; without
// C ->> D nothing joins D to A and B.
TEST(multivalued_chase, a_multivalued_dependency_that_decides_only_with_a_functional_one) {
    const std::string schemas = "A,B\nC,D\nA,C\n\n";
    const struct {
        const char* rules;
        chase_verdict verdict;
    } cases[] = {
        {"A -> B\nC ->> D\n", chase_verdict::lossless},
        {"C ->> D\nA -> B\n", chase_verdict::lossless},
        {"C ->> D\n", chase_verdict::lossy},
        {"A -> B\n", chase_verdict::lossy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        const workspace ws = loaded(schemas + c.rules);
        EXPECT_EQ(lossless_verdict(ws, no_limit), c.verdict);
        std::vector<reference_row> reference;
        ASSERT_TRUE(reference_multivalued_chase(ws, &reference, 1000));
        EXPECT_EQ(reference_has_distinguished(reference), c.verdict == chase_verdict::lossless);
    }
    // The final tableau of the first, by hand: the three rows with b32 made
    // a2, and the two rows C ->> D adds from rows 2 and 3 (1 and 3 differ on
    // C). Rows 2 and 3 with the new rows form the group of C = a3, whose
    // parts on C, D and on A, B combine in every way.
    multivalued_end end;
    const tableau t = chased(loaded(schemas + "A -> B\nC ->> D\n"), no_limit, false, &end);
    EXPECT_EQ(end, multivalued_end::fixpoint);
    EXPECT_EQ(
        rows_of(t),
        (row_set{
            {-1, -1, 0, 0}, {1, 1, -1, -1}, {-1, -1, -1, 2}, {-1, -1, -1, -1}, {1, 1, -1, 2}}));
}

TEST(multivalued_chase, more_rows_than_allowed_end_the_chase_short) {
    // Two rows agreeing on K, with k independent multivalued dependencies:
    // the fixpoint holds 2^(k+1) rows over the group, and C never becomes
    // distinguished in it (a lossy decomposition).
    const std::string input = "K,A1,A2,A3,A4\nK,B\nC\n\nK ->> A1\nK ->> A2\nK ->> A3\nK ->> A4\n";
    const workspace ws = loaded(input);
    multivalued_end end;
    const tableau all = chased(ws, no_limit, false, &end);
    EXPECT_EQ(end, multivalued_end::fixpoint);
    EXPECT_EQ(all.rows, 32 + 1);
    EXPECT_EQ(lossless_verdict(ws, 33), chase_verdict::lossy);
    EXPECT_EQ(lossless_verdict(ws, 32), chase_verdict::too_many_rows);
    const tableau cut = chased(ws, 20, false, &end);
    EXPECT_EQ(end, multivalued_end::too_many_rows);
    EXPECT_EQ(cut.rows, 20);
    // The initial rows are held whatever the limit.
    const tableau none = chased(ws, 0, false, &end);
    EXPECT_EQ(end, multivalued_end::too_many_rows);
    EXPECT_EQ(none.rows, 3);
}

TEST(multivalued_chase, row_limit_follows_the_memory_and_saturates) {
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(multivalued_chase_memory_bytes(top, 1), top);
    EXPECT_EQ(multivalued_chase_memory_bytes(1, top), top);
    for (std::uint64_t cols : {0, 1, 30, 1000}) {
        SCOPED_TRACE(cols);
        const std::uint64_t available = std::uint64_t{1} << 30;
        const std::uint64_t n = multivalued_row_limit(available, cols);
        EXPECT_LE(multivalued_chase_memory_bytes(n, cols), available);
        EXPECT_GT(multivalued_chase_memory_bytes(n + 1, cols), available);
        // At least the cells themselves.
        EXPECT_GE(multivalued_chase_memory_bytes(n, cols), n * cols * sizeof(std::int32_t));
    }
    EXPECT_EQ(multivalued_row_limit(0, 5), 0U);
    EXPECT_EQ(multivalued_row_limit(top, 0), std::uint64_t{INT32_MAX} - 1);
}

// A random small input with both kinds of dependency: up to five schemas
// over up to six attributes, up to five dependencies of up to two names a
// side (repeats, empty sides and a name on both sides included). The engine
// is the standard's, and only its raw output is used, so a seed names the
// same inputs everywhere.
std::string random_input(std::mt19937_64* g, bool functional_only) {
    auto below = [g](int n) { return static_cast<int>((*g)() % static_cast<std::uint64_t>(n)); };
    const char* const names[] = {"A", "B", "C", "D", "E", "F"};
    const int attributes = 1 + below(6);
    const int schemas = below(6);
    std::string text;
    std::vector<int> used;
    for (int r = 0; r < schemas; ++r) {
        const int size = 1 + below(3);
        for (int k = 0; k < size; ++k) {
            const int a = below(attributes);
            used.push_back(a);
            text += std::string(k > 0 ? "," : "") + names[a];
        }
        text += "\n";
    }
    text += "\n";
    if (used.empty()) return text;
    const int deps = below(6);
    for (int d = 0; d < deps; ++d) {
        for (int side = 0; side < 2; ++side) {
            const int count = below(3);
            for (int k = 0; k < count; ++k)
                text += std::string(k > 0 ? " " : "") +
                        names[used[static_cast<std::size_t>(below(static_cast<int>(used.size())))]];
            if (side == 0) text += !functional_only && below(2) == 0 ? " ->> " : " -> ";
        }
        text += "\n";
    }
    return text;
}

// The rows the reference chase ends with for ws, as a set; *lossless is set
// to whether one of them is all distinguished.
row_set reference_rows(const workspace& ws, bool* lossless) {
    std::vector<reference_row> reference;
    EXPECT_TRUE(reference_multivalued_chase(ws, &reference, 5000));
    *lossless = reference_has_distinguished(reference);
    return row_set(reference.begin(), reference.end());
}

TEST(multivalued_chase, ends_with_the_rows_of_the_reference_chase) {
    std::mt19937_64 g(25);
    int lossless = 0;
    int lossy = 0;
    int grown = 0;  // inputs whose chase added rows
    for (int k = 0; k < 4000 && !HasFailure(); ++k) {
        const std::string input = random_input(&g, false);
        SCOPED_TRACE(input);
        const workspace ws = loaded(input);
        bool verdict = false;
        const row_set expected = reference_rows(ws, &verdict);

        multivalued_end end;
        const tableau t = chased(ws, no_limit, false, &end);
        ASSERT_EQ(end, multivalued_end::fixpoint);
        ASSERT_EQ(rows_of(t), expected);
        EXPECT_EQ(rows_of(t).size(), static_cast<std::size_t>(t.rows));  // no row twice
        EXPECT_EQ(distinguished_row(t) >= 0, verdict);

        // Stopped at the first all-distinguished row: the same verdict, from
        // rows of the final tableau's.
        const tableau stopped = chased(ws, no_limit, true, &end);
        EXPECT_EQ(end == multivalued_end::distinguished, verdict);
        EXPECT_EQ(distinguished_row(stopped) >= 0, verdict);
        if (!verdict) {
            EXPECT_EQ(rows_of(stopped), expected);
        }
        EXPECT_EQ(lossless_verdict(ws, no_limit),
                  verdict ? chase_verdict::lossless : chase_verdict::lossy);
        ++(verdict ? lossless : lossy);
        if (expected.size() > ws.schema_list.size()) ++grown;
    }
    EXPECT_GT(lossless, 100);
    EXPECT_GT(lossy, 100);
    EXPECT_GT(grown, 100);
}

TEST(multivalued_chase, benchmark_families_end_with_the_reference_rows) {
    for (const char* family : {"mvd", "mvdstop"})
        for (int k = 1; k <= 5; ++k) {
            input_request q;
            q.family = family;
            q.dependencies = k;
            std::string problem;
            const std::string input = generate_input(q, &problem);
            ASSERT_FALSE(input.empty()) << problem;
            SCOPED_TRACE(input);
            const workspace ws = loaded(input);
            std::vector<reference_row> reference;
            ASSERT_TRUE(reference_multivalued_chase(ws, &reference, 5000));
            multivalued_end end;
            const tableau t = chased(ws, no_limit, false, &end);
            EXPECT_EQ(rows_of(t), row_set(reference.begin(), reference.end()));
            // mvd: 2^(k+1) rows over K, and {C} alone; mvdstop: lossless.
            const bool lossy = std::string(family) == "mvd";
            EXPECT_EQ(t.rows, lossy ? (2 << k) + 1 : 2 << k);
            EXPECT_EQ(lossless_verdict(ws, no_limit),
                      lossy ? chase_verdict::lossy : chase_verdict::lossless);
        }
}

// The textbook chase with both rules (the working --explain shows) ends
// with the reference's rows, its log's steps agree with what they did, and
// the explanation's verdict, final tableau and repair follow.
TEST(multivalued_chase, textbook_chase_and_explanation_end_with_the_reference_rows) {
    std::mt19937_64 g(27);
    int shown = 0;
    for (int k = 0; k < 1500 && !HasFailure(); ++k) {
        const std::string input = random_input(&g, false);
        SCOPED_TRACE(input);
        const workspace ws = loaded(input);
        bool verdict = false;
        const row_set expected = reference_rows(ws, &verdict);
        tableau t;
        textbook_initial_tableau(ws, &t);
        const std::int32_t rows = t.rows;
        textbook_log log;
        textbook_chase(ws, &t, &log);
        if (log.cut_short) continue;
        ASSERT_EQ(rows_of(t), expected);
        // Each added row is numbered in order after the schemas' rows.
        std::int32_t next = rows;
        for (const textbook_step& s : log.steps)
            if (s.kind == step_kind::add_row) {
                EXPECT_EQ(s.added_row, next++);
                EXPECT_NE(s.first_row, s.second_row);
            }
        EXPECT_EQ(next, t.rows);
        EXPECT_EQ(log.completed_row >= 0, verdict);

        explanation ex;
        ASSERT_TRUE(explain_decomposition(ws, &ex));
        EXPECT_EQ(ex.lossless, verdict);
        EXPECT_EQ(rows_of(ex.final_tableau), expected);
        if (!ex.shown_in_full) continue;
        ++shown;
        if (ex.repaired) {
            // The repair's schema makes it lossless, and no attribute of it
            // can be left out.
            workspace with = ws;
            with.schema_list.emplace_back();
            with.schema_list.back().columns = ex.repair.columns;
            EXPECT_TRUE(is_lossless(with));
            for (std::size_t drop = 0; drop < ex.repair.columns.size(); ++drop) {
                std::vector<std::int32_t> fewer = ex.repair.columns;
                fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(drop));
                with.schema_list.back().columns = fewer;
                EXPECT_FALSE(is_lossless(with));
            }
        }
    }
    EXPECT_GT(shown, 1000);
}

TEST(multivalued_chase, explanation_past_the_textbook_rows_shows_the_fast_chase_alone) {
    // 2^11 + 1 rows: more than the textbook chase makes.
    input_request q;
    q.family = "mvd";
    q.dependencies = 10;
    std::string problem;
    const workspace ws = loaded(generate_input(q, &problem));
    explanation ex;
    ASSERT_TRUE(explain_decomposition(ws, &ex));
    EXPECT_FALSE(ex.shown_in_full);
    EXPECT_FALSE(ex.lossless);
    EXPECT_EQ(ex.final_tableau.rows, (2 << 10) + 1);
    explanation cut;
    EXPECT_FALSE(explain_decomposition(ws, &cut, 100));
}

// The repair of the lossy ws as the greedy removal from every rotation of
// the order shown finds it, each trial decided by the reference chase: the
// smallest schema, the first rotation's among those of one size.
std::vector<std::int32_t> reference_repair(const workspace& ws) {
    const std::vector<std::int32_t>& order = ws.first_seen;
    workspace with = ws;
    with.schema_list.emplace_back();
    std::vector<std::int32_t> best;
    for (std::size_t first = 0; first < order.size(); ++first) {
        std::vector<std::int32_t> kept = order;
        std::sort(kept.begin(), kept.end());
        for (std::size_t k = 0; k < order.size(); ++k) {
            std::vector<std::int32_t> without;
            for (std::int32_t c : kept)
                if (c != order[(first + k) % order.size()]) without.push_back(c);
            with.schema_list.back().columns = without;
            bool lossless = false;
            reference_rows(with, &lossless);
            if (lossless) kept.swap(without);
        }
        if (first == 0 || kept.size() < best.size()) best.swap(kept);
    }
    return best;
}

// The repair's trials answer what they can without the whole multivalued
// chase (by the functional dependencies alone, with each X ->> Y read as
// X -> Y or as X -> Z, Z the columns outside X and Y, by a small chase, or
// by the dependencies without one of the multivalued ones) and from the
// trials before; the schema it finds is still the one
// that deciding every trial by the chase gives, and its completed row the
// one of the chase to the fixpoint.
TEST(multivalued_chase, repair_is_the_one_the_chase_decides_every_trial_for) {
    std::mt19937_64 g(28);
    int repaired = 0;
    for (int k = 0; k < 1500 && !HasFailure(); ++k) {
        const std::string input = random_input(&g, false);
        SCOPED_TRACE(input);
        const workspace ws = loaded(input);
        bool lossless = false;
        reference_rows(ws, &lossless);
        if (lossless) continue;
        schema_repair repair;
        find_repair(ws, ws.first_seen, &repair);
        const std::vector<std::int32_t> reference = reference_repair(ws);
        EXPECT_EQ(repair.columns, reference);
        // With no rows for the first multivalued chase, the trials it
        // would have decided go to the other readings and the smaller sets
        // of dependencies; without the other readings, the lossy ones too.
        for (const bool other_readings : {true, false}) {
            repair_settings settings;
            settings.first_chase_rows = 0;
            settings.other_readings = other_readings;
            schema_repair later;
            find_repair(ws, ws.first_seen, &later, settings);
            EXPECT_EQ(later.columns, reference) << "other readings: " << other_readings;
        }
        // Its chase may stop early, but the row that completes is the one
        // the chase to the fixpoint ends with.
        workspace with = ws;
        with.schema_list.emplace_back();
        with.schema_list.back().columns = repair.columns;
        multivalued_end end;
        EXPECT_EQ(repair.completed_row, distinguished_row(chased(with, no_limit, false, &end)));
        ++repaired;
    }
    EXPECT_GT(repaired, 500);
}

// Schemas A; A,B; A,C with C,A -> B and A ->> A,C (columns A, B, C). Rows
// 1 (a1 b12 b13), 2 (a1 a2 b23) and 3 (a1 b32 a3) all agree on A, and the
// rule combines their parts on A, C with their parts on B, the smallest
// symbols first: a1 a3 with a2 makes row 4 all distinguished, where a chase
// that may stop there ends. Going on, rows 3, 4 and a1 b12 a3 (row 5) agree
// on C and A, so C,A -> B equates b32 and then b12 with a2: row 3 becomes
// all distinguished and row 4 goes as its copy. The fixpoint holds a1 a2
// b13, a1 a2 b23 and a1 a2 a3, in that order.
TEST(multivalued_chase, completed_row_is_where_the_fixpoint_has_it_not_where_the_chase_could_stop) {
    const workspace ws = loaded("A\nA,B\nA,C\n\nC,A -> B\nA ->> A,C\n");
    multivalued_end end;
    const tableau stopped = chased(ws, no_limit, true, &end);
    EXPECT_EQ(end, multivalued_end::distinguished);
    EXPECT_EQ(distinguished_row(stopped), 3);
    const tableau fixpoint = chased(ws, no_limit, false, &end);
    EXPECT_EQ(end, multivalued_end::fixpoint);
    EXPECT_EQ(rows_of(fixpoint), (row_set{{-1, -1, 0}, {-1, -1, 1}, {-1, -1, -1}}));
    EXPECT_EQ(distinguished_row(fixpoint), 2);
    tableau t;
    for (const bool fixpoint_first : {true, false}) {
        SCOPED_TRACE(fixpoint_first);
        EXPECT_EQ(multivalued_completed_row(ws, &t, fixpoint_first), 2);
        for (std::int32_t c = 0; c < t.cols; ++c) EXPECT_EQ(cell_at(t, 2, c), distinguished_symbol);
    }
    // Stopping once a row up to a given one is all distinguished: row 4 at
    // once, row 3 after the equations, row 2 or before never (the fixpoint).
    const struct {
        std::int32_t last_row;
        multivalued_end end;
        std::int32_t rows;
        std::int32_t row;
    } cases[] = {
        {3, multivalued_end::distinguished, 4, 3},
        {2, multivalued_end::distinguished, 3, 2},
        {1, multivalued_end::fixpoint, 3, 2},
        {-1, multivalued_end::fixpoint, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_row);
        make_initial_tableau(ws, &t);
        EXPECT_EQ(chase_multivalued_to_row(ws, &t, no_limit, c.last_row), c.end);
        EXPECT_EQ(t.rows, c.rows);
        EXPECT_EQ(distinguished_row(t), c.row);
    }
}

// On random inputs with both kinds of dependency (the benchmark's
// generator, at sizes whose chases add hundreds of rows), as they are and
// with their repair: the completed row is the first all-distinguished row
// of the chase to the fixpoint, though on some of them the chase stopped
// at its first all-distinguished row has it later.
TEST(multivalued_chase, completed_row_is_the_one_of_the_chase_to_the_fixpoint) {
    const struct {
        int schemas, attributes, dependencies, seeds;
    } sizes[] = {{4, 3, 2, 1500}, {8, 6, 2, 1500}, {10, 8, 3, 1000}, {15, 12, 4, 300}};
    int stopped_later = 0;  // inputs whose stopped chase has the row later
    int same = 0;
    for (const auto& size : sizes)
        for (int seed = 1; seed <= size.seeds && !HasFailure(); ++seed) {
            input_request q;
            q.family = "mvdrandom";
            q.schemas = size.schemas;
            q.attributes = size.attributes;
            q.dependencies = size.dependencies;
            q.seed = static_cast<std::uint64_t>(seed);
            std::string problem;
            const std::string input = generate_input(q, &problem);
            ASSERT_FALSE(input.empty()) << problem;
            SCOPED_TRACE(input);
            workspace ws = loaded(input);
            multivalued_end end;
            std::int32_t row = distinguished_row(chased(ws, no_limit, false, &end));
            tableau t;
            EXPECT_EQ(multivalued_completed_row(ws, &t), row);
            if (row < 0) {
                schema_repair repair;
                find_repair(ws, ws.first_seen, &repair);
                ws.schema_list.emplace_back();
                ws.schema_list.back().columns = repair.columns;
                row = distinguished_row(chased(ws, no_limit, false, &end));
                ASSERT_GE(row, 0);
                EXPECT_EQ(repair.completed_row, row);
            }
            // With the chase to the fixpoint tried first or not.
            for (const bool fixpoint_first : {true, false}) {
                SCOPED_TRACE(fixpoint_first);
                ASSERT_EQ(multivalued_completed_row(ws, &t, fixpoint_first), row);
                for (std::int32_t c = 0; c < t.cols; ++c)
                    ASSERT_EQ(cell_at(t, row, c), distinguished_symbol);
            }
            const std::int32_t stopped = distinguished_row(chased(ws, no_limit, true, &end));
            ++(stopped == row ? same : stopped_later);
        }
    EXPECT_GT(stopped_later, 300);
    EXPECT_GT(same, 1000);
}

TEST(multivalued_chase, with_functional_dependencies_alone_ends_as_the_chase_without) {
    std::mt19937_64 g(26);
    for (int k = 0; k < 1500 && !HasFailure(); ++k) {
        const std::string input = random_input(&g, true);
        SCOPED_TRACE(input);
        const workspace ws = loaded(input);
        tableau fast;
        make_initial_tableau(ws, &fast);
        chase_tableau(ws, &fast);
        multivalued_end end;
        const tableau t = chased(ws, no_limit, false, &end);
        ASSERT_EQ(end, multivalued_end::fixpoint);
        ASSERT_EQ(rows_of(t), rows_of(fast));
    }
}

}  // namespace
