// The explanation mode: its output on worked examples, the textbook-order
// chase behind its steps, the counterexample it claims for a lossy input, the
// size limits, the names' escapes and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "chase/chase.h"
#include "driver/explain.h"
#include "test_support.h"
#include "workspace/workspace.h"

namespace {

std::int32_t at(const tableau& t, std::int32_t r, std::int32_t c) {
    return t.cells[static_cast<std::size_t>(c) * static_cast<std::size_t>(t.rows) +
                   static_cast<std::size_t>(r)];
}

bool same_tableau(const tableau& a, const tableau& b) {
    if (a.rows != b.rows || a.cols != b.cols) return false;
    for (std::int32_t c = 0; c < a.cols; ++c)
        for (std::int32_t r = 0; r < a.rows; ++r)
            if (at(a, r, c) != at(b, r, c)) return false;
    return true;
}

// The fast chase's final tableau of ws.
void fast_chase(const workspace& ws, tableau* t) {
    make_initial_tableau(ws, t);
    chase_tableau(ws, t);
}

TEST(explain, golden_output_of_a_lossless_and_a_lossy_example) {
    for (const char* name : {"textbook", "employee_project"}) {
        SCOPED_TRACE(name);
        std::string expected;
        ASSERT_TRUE(read_file(source_dir() + "/tests/explain/" + name + ".out", &expected));
        run_result r = run_tool({"--explain", source_dir() + "/examples/" + name + ".txt"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, expected);
    }
}

// Worked decompositions: the number of passes (the last changes nothing) and
// the row that becomes all distinguished, with the steps made by then.
TEST(explain, textbook_chase_passes_and_the_completed_row) {
    const char* textbook_schemas = "A,D\nA,B\nB,E\nC,D,E\nA,E\n\n";
    struct {
        const char* name;
        std::string input;
        std::int32_t passes;
        std::int32_t completed_row;    // from 1; 0 for none
        std::int64_t completed_after;  // steps made when it did
    } cases[] = {
        {"two schemas joined on a key", "A,B\nB,C\n\nB -> C\n", 2, 1, 1},
        {"the same without dependencies", "A,B\nB,C\n", 1, 0, 0},
        {"a chain seen within one pass", "A,B\nB,C\nC,D\n\nB -> C\nC -> D\n", 2, 1, 3},
        {"the chain in reverse order", "A,B\nB,C\nC,D\n\nC -> D\nB -> C\n", 3, 1, 3},
        {"textbook", std::string(textbook_schemas) + "A -> C\nB -> C\nC -> D\nD,E -> C\nC,E -> A\n",
         2, 3, 9},
        {"textbook reversed",
         std::string(textbook_schemas) + "C,E -> A\nD,E -> C\nC -> D\nB -> C\nA -> C\n", 5, 3, 8},
        {"a schema holding every attribute", "A,B\nC\nA,B,C\n", 1, 3, 0},
        {"no schemas", "", 1, 0, 0},
        {"empty left side equates a column everywhere", "A,B\nB,C\n\n-> C\n", 2, 1, 1},
        {"a column on both sides", "A,B\nB,C\n\nB -> B,C\n", 2, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workspace ws;
        ASSERT_TRUE(load_workspace(c.input, &ws));
        textbook_chase chase;
        run_textbook_chase(ws, &chase);
        EXPECT_EQ(chase.passes, c.passes);
        EXPECT_EQ(chase.completed_row, c.completed_row - 1);
        EXPECT_EQ(chase.completed_after, c.completed_after);
    }
}

// A seeded random decomposition over at most 5 attributes and 5 schemas,
// with up to 4 dependencies over the attributes the schemas name.
std::string random_input(std::mt19937* rng) {
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(*rng);
    };
    const std::string names = std::string("ABCDE").substr(0, 1 + pick(5));
    std::string used;
    std::string text;
    for (std::size_t s = 1 + pick(5); s > 0; --s) {
        std::string line;
        for (char name : names)
            if (pick(5) < 2) line += name;
        if (line.empty()) line = names[pick(names.size())];
        for (char name : line) {
            text += name;
            text += ',';
            if (used.find(name) == std::string::npos) used += name;
        }
        text.back() = '\n';
    }
    text += "\n";
    auto side = [&](std::size_t count) {
        std::string list;
        for (std::size_t k = 0; k < count; ++k)
            list += std::string(k == 0 ? "" : ",") + used[pick(used.size())];
        return list;
    };
    for (std::size_t d = pick(5); d > 0; --d)
        text += side(pick(3)) + " -> " + side(1 + pick(2)) + "\n";
    return text;
}

// Replays the logged steps on the initial tableau: each pair must agree on
// the dependency's left side and hold the two symbols named, and each step
// must change the cells it counts. Ends with the replayed tableau in *t.
void replay_steps(const workspace& ws, const textbook_chase& chase, tableau* t) {
    t->rows = chase.initial.rows;
    t->cols = chase.initial.cols;
    const std::size_t total = static_cast<std::size_t>(t->rows) * static_cast<std::size_t>(t->cols);
    t->cells.reset(new std::int32_t[total]);
    std::copy(chase.initial.cells.get(), chase.initial.cells.get() + total, t->cells.get());
    std::int32_t pass = 1;
    for (const explain_step& s : chase.steps) {
        EXPECT_TRUE(s.pass == pass || s.pass == pass + 1);
        pass = s.pass;
        EXPECT_LT(s.first_row, s.second_row);
        for (std::int32_t c : ws.dependency_list[static_cast<std::size_t>(s.dependency)].lhs)
            EXPECT_EQ(at(*t, s.first_row, c), at(*t, s.second_row, c));
        const std::int32_t a = at(*t, s.first_row, s.column);
        const std::int32_t b = at(*t, s.second_row, s.column);
        EXPECT_EQ(s.replaced, std::max(a, b));
        EXPECT_EQ(s.by, std::min(a, b));
        std::int32_t changed = 0;
        for (std::int32_t r = 0; r < t->rows; ++r) {
            std::int32_t& cell =
                t->cells[static_cast<std::size_t>(s.column) * static_cast<std::size_t>(t->rows) +
                         static_cast<std::size_t>(r)];
            if (cell == s.replaced) {
                cell = s.by;
                ++changed;
            }
        }
        EXPECT_EQ(changed, s.cells);
    }
    EXPECT_EQ(chase.passes, chase.steps.empty() ? 1 : chase.steps.back().pass + 1);
}

// The natural join of the projections of t on the schemas of ws: each tuple a
// full row of symbols (every attribute belongs to some schema).
std::set<std::vector<std::int32_t>> join_of_projections(const workspace& ws, const tableau& t) {
    constexpr std::int32_t unset = -2;
    std::set<std::vector<std::int32_t>> joined = {
        std::vector<std::int32_t>(static_cast<std::size_t>(t.cols), unset)};
    for (std::int32_t s = 0; s < t.rows; ++s) {
        const std::vector<std::int32_t>& columns =
            ws.schema_list[static_cast<std::size_t>(s)].columns;
        std::set<std::vector<std::int32_t>> projection;
        for (std::int32_t r = 0; r < t.rows; ++r) {
            std::vector<std::int32_t> tuple;
            for (std::int32_t c : columns) tuple.push_back(at(t, r, c));
            projection.insert(tuple);
        }
        std::set<std::vector<std::int32_t>> next;
        for (const std::vector<std::int32_t>& partial : joined)
            for (const std::vector<std::int32_t>& tuple : projection) {
                std::vector<std::int32_t> merged = partial;
                bool fits = true;
                for (std::size_t k = 0; k < columns.size() && fits; ++k) {
                    std::int32_t& slot = merged[static_cast<std::size_t>(columns[k])];
                    if (slot != unset && slot != tuple[k]) fits = false;
                    slot = tuple[k];
                }
                if (fits) next.insert(merged);
            }
        joined = next;
    }
    return joined;
}

// On random decompositions: the textbook-order chase ends with the fast
// chase's tableau and verdict, its steps replay to that tableau, and a lossy
// final tableau is the counterexample the explanation says it is.
TEST(explain, random_cases_agree_with_the_fast_chase_and_give_counterexamples) {
    std::mt19937 rng(20261214);
    int lossy = 0;
    int lossless_cases = 0;
    for (int n = 0; n < 400; ++n) {
        const std::string input = random_input(&rng);
        SCOPED_TRACE(input);
        workspace ws;
        ASSERT_TRUE(load_workspace(input, &ws));
        textbook_chase chase;
        run_textbook_chase(ws, &chase);
        tableau fast;
        fast_chase(ws, &fast);
        ASSERT_TRUE(same_tableau(chase.chased, fast));
        const bool lossless = is_lossless(ws);
        EXPECT_EQ(distinguished_row(fast) >= 0, lossless);
        EXPECT_EQ(chase.completed_row >= 0, lossless);

        tableau replayed;
        replay_steps(ws, chase, &replayed);
        EXPECT_TRUE(same_tableau(replayed, chase.chased));

        const std::vector<std::int32_t> all_distinguished(static_cast<std::size_t>(fast.cols),
                                                          distinguished_symbol);
        std::set<std::vector<std::int32_t>> instance;
        for (std::int32_t r = 0; r < fast.rows; ++r) {
            std::vector<std::int32_t> row;
            for (std::int32_t c = 0; c < fast.cols; ++c) row.push_back(at(fast, r, c));
            instance.insert(row);
        }
        if (lossless) {
            EXPECT_EQ(instance.count(all_distinguished), 1U);
            ++lossless_cases;
            continue;
        }
        ++lossy;
        // Every dependency holds in the instance.
        for (const dependency& d : ws.dependency_list)
            for (std::int32_t i = 0; i < fast.rows; ++i)
                for (std::int32_t j = i + 1; j < fast.rows; ++j) {
                    bool agree = true;
                    for (std::int32_t c : d.lhs) agree = agree && at(fast, i, c) == at(fast, j, c);
                    if (!agree) continue;
                    for (std::int32_t c : d.rhs) EXPECT_EQ(at(fast, i, c), at(fast, j, c));
                }
        // The join of its projections holds the all-distinguished tuple, which
        // the instance does not.
        EXPECT_EQ(join_of_projections(ws, fast).count(all_distinguished), 1U);
        EXPECT_EQ(instance.count(all_distinguished), 0U);
    }
    // The cases give both verdicts.
    EXPECT_GT(lossy, 0);
    EXPECT_GT(lossless_cases, 0);
}

TEST(explain, worked_examples_agree_with_the_fast_chase) {
    for (const std::string& name : directory_entries(source_dir() + "/examples")) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
        SCOPED_TRACE(name);
        workspace ws;
        ASSERT_TRUE(load_workspace(read_file(source_dir() + "/examples/" + name), &ws));
        textbook_chase chase;
        run_textbook_chase(ws, &chase);
        tableau fast;
        fast_chase(ws, &fast);
        EXPECT_TRUE(same_tableau(chase.chased, fast));
        EXPECT_EQ(chase.completed_row >= 0, is_lossless(ws));
    }
}

// Text that repeats a line n times.
std::string lines(int n, const std::string& line) {
    std::string text;
    for (int k = 0; k < n; ++k) text += line;
    return text;
}

// The tableau and the steps are shown up to 60 columns and 200 rows; beyond
// that only the verdict's evidence is.
TEST(explain, tableaux_beyond_60_columns_or_200_rows_are_not_shown) {
    auto columns = [](int n) {
        std::string line;
        for (int k = 0; k < n; ++k) line += "c" + std::to_string(100 + k) + " ";
        return line + "\n";
    };
    struct {
        const char* name;
        std::string input;
        bool shown;
        std::string evidence;  // a line of the output
    } cases[] = {
        {"60 columns", columns(60) + "c100\n", true,
         "Row 1 (line 1) is all distinguished from the start."},
        {"61 columns", columns(61) + "c100\n", false,
         "Row 1 (line 1) of the final tableau is all distinguished."},
        {"200 rows", lines(100, "A,B\nB,C\n"), true, "Hungarian: nem vesztes\xc3\xa9gmentes"},
        {"201 rows, lossy", lines(100, "A,B\nB,C\n") + "C,D\n", false,
         "No row of the final tableau (201 rows, 4 columns) is all distinguished."},
        {"201 rows, lossless", lines(200, "A,B\n") + "B,C\n\nB -> C\n", false,
         "Row 1 (line 1) of the final tableau is all distinguished."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        write_file(dir / "in", c.input);
        run_result r = run_tool({"--explain", dir / "in"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("\n" + c.evidence + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Initial tableau:") != std::string::npos, c.shown);
        EXPECT_EQ(r.out.find("Final tableau:") != std::string::npos, c.shown);
        EXPECT_EQ(r.out.find("\nPass 1") != std::string::npos, c.shown);
        EXPECT_EQ(r.out.find("neither the tableaux nor the steps are shown") != std::string::npos,
                  !c.shown);
    }
}

TEST(explain, names_are_utf8_with_other_bytes_escaped) {
    struct {
        const char* name;
        std::string in;
        std::string shown;
    } cases[] = {
        {"ASCII", "emp_id", "emp_id"},
        {"two-byte characters", "\xc3\xa9v", "\xc3\xa9v"},
        {"three and four bytes", "\xe6\x97\xa5\xf0\x9f\x98\x80", "\xe6\x97\xa5\xf0\x9f\x98\x80"},
        {"Latin-1 e-acute", "caf\xe9", "caf\\xe9"},
        {"a character cut short", "a\xe6\x97", "a\\xe6\\x97"},
        {"a continuation byte alone", "\x80x", "\\x80x"},
        {"overlong form", "\xc0\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"C0 control and DEL", "a\x1b[2J\x7f", "a\\x1b[2J\\x7f"},
        {"C1 control", "a\xc2\x85", "a\\xc2\\x85"},
        {"no-break space is printable", "a\xc2\xa0", "a\xc2\xa0"},
        {"backslash", "a\\x41", "a\\x5cx41"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(display_name(c.in), c.shown);
    }
}

// Columns line up by characters, not bytes: a name of four two-byte
// characters takes four columns.
TEST(explain, tableau_columns_align_by_characters) {
    scratch_dir dir;
    write_file(dir / "in", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9,\xc3\xbc\n\xc3\xbc\n");
    run_result r = run_tool({"--explain", dir / "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Initial tableau:\n"
                         "     \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9  \xc3\xbc\n"
                         "  1  a1    a2\n"
                         "  2  b21   a2\n"),
              std::string::npos)
        << r.out;
}

TEST(explain, symbols_carry_a_comma_beyond_nine_rows_or_columns) {
    EXPECT_EQ(symbol_name(distinguished_symbol, 0, false), "a1");
    EXPECT_EQ(symbol_name(distinguished_symbol, 11, true), "a12");
    EXPECT_EQ(symbol_name(1, 2, false), "b23");
    EXPECT_EQ(symbol_name(11, 2, true), "b12,3");
    EXPECT_EQ(symbol_name(0, 11, true), "b1,12");

    // Ten rows: every b symbol of the tableau has the comma.
    scratch_dir dir;
    write_file(dir / "in", lines(5, "A,B\nB,C\n"));
    run_result r = run_tool({"--explain", dir / "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n   1  a1     a2  b1,3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  10  b10,1  a2  a3\n"), std::string::npos) << r.out;
}

TEST(explain, help_shows_the_option_with_an_example) {
    run_result r = run_tool({"--help"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n       lossless-join --explain INPUT\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  lossless-join --explain examples/"), std::string::npos) << r.out;
}

// A failed read is reported as by a normal run, and nothing is printed.
TEST(explain, input_errors_are_those_of_a_normal_run) {
    scratch_dir dir;
    const std::string missing = dir / "missing";
    for (const std::string& input : {missing, dir.path}) {
        SCOPED_TRACE(input);
        run_result normal = run_tool({input, dir / "report"});
        run_result explained = run_tool({"--explain", input});
        EXPECT_EQ(explained.status, 1);
        EXPECT_EQ(explained.err, normal.err);
        EXPECT_EQ(explained.out, "");
    }
    EXPECT_EQ(run_tool({"--explain", missing}).err,
              "lossless-join: " + missing + ": No such file or directory\n");
}

TEST(explain, a_failed_write_is_an_error_of_standard_output) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    run_error e;
    EXPECT_EQ(run_explain(source_dir() + "/examples/textbook.txt", full, &e), 1);
    std::fclose(full);
    EXPECT_EQ(e.where, "standard output");
    EXPECT_EQ(e.what, std::strerror(ENOSPC));
}

}  // namespace
