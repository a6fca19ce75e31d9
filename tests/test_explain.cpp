// The explanation mode: its output on examples worked by hand, the
// textbook chase behind its steps, the tableaux it prints after each pass,
// the counterexample it claims for a lossy input and the repair it
// proposes, the order of its columns, the size limits and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chase/chase.h"
#include "chase/textbook.h"
#include "driver/explain.h"
#include "test_support.h"
#include "workspace/workspace.h"

namespace {

std::int32_t at(const tableau& t, std::int32_t r, std::int32_t c) { return cell_at(t, r, c); }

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

// The textbook chase of ws, from its initial tableau, with its log.
std::int32_t logged_chase(const workspace& ws, tableau* initial, tableau* chased,
                          textbook_log* log) {
    textbook_initial_tableau(ws, initial);
    copy_tableau(*initial, chased);
    return textbook_chase(ws, chased, log);
}

// The verdict of the textbook chase: true when some row ends all
// distinguished.
bool textbook_lossless(const workspace& ws) {
    tableau t;
    textbook_initial_tableau(ws, &t);
    textbook_chase(ws, &t, nullptr);
    return distinguished_row(t) >= 0;
}

// The explanation of input, printed in memory.
std::string explained(const std::string& input) {
    workspace ws;
    std::string message;
    EXPECT_TRUE(load_workspace(input, &ws, &message)) << message;
    std::string text;
    sink out;
    out.text = &text;
    run_error e;
    EXPECT_TRUE(explain_workspace(ws, &out, &e)) << e.what;
    sink_flush(&out);
    return text;
}

TEST(explain, golden_output_of_a_lossless_and_a_lossy_example) {
    // course_teacher_book: a multivalued dependency, its rows added.
    for (const char* name : {"textbook", "employee_project", "course_teacher_book"}) {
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
        {"two rows completed by one step: the first counts", "A,C\nA,C\nA,B\n\nA -> B\n", 2, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workspace ws;
        ASSERT_TRUE(load_workspace(c.input, &ws));
        tableau initial;
        tableau chased;
        textbook_log log;
        EXPECT_EQ(logged_chase(ws, &initial, &chased, &log), c.passes);
        EXPECT_EQ(log.completed_row, c.completed_row - 1);
        EXPECT_EQ(log.completed_after, c.completed_after);
    }
}

// How seeded random decompositions are drawn: up to so many attributes,
// schemas and dependencies.
struct random_shape {
    std::size_t attributes;
    std::size_t schemas;
    std::size_t dependencies;
};

// A seeded random decomposition of the given shape: each schema line names
// its attributes in a random order (a name may repeat), and the dependencies
// name only attributes that some schema has.
std::string random_input(const random_shape& shape, std::mt19937* rng) {
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(*rng);
    };
    std::vector<std::string> names;
    for (std::size_t k = 1 + pick(shape.attributes); k > 0; --k)
        names.push_back(std::string(1, static_cast<char>('A' + names.size())));
    std::vector<std::string> used;
    std::string text;
    for (std::size_t s = 1 + pick(shape.schemas); s > 0; --s) {
        std::vector<std::string> line;
        for (const std::string& name : names)
            if (pick(5) < 2) line.push_back(name);
        if (line.empty()) line.push_back(names[pick(names.size())]);
        if (pick(4) == 0) line.push_back(line[pick(line.size())]);
        std::shuffle(line.begin(), line.end(), *rng);
        for (const std::string& name : line) {
            text += name + ",";
            if (std::find(used.begin(), used.end(), name) == used.end()) used.push_back(name);
        }
        text.back() = '\n';
    }
    text += "\n";
    auto side = [&](std::size_t count) {
        std::string list;
        for (std::size_t k = 0; k < count; ++k)
            list += (k == 0 ? "" : ",") + used[pick(used.size())];
        return list;
    };
    for (std::size_t d = pick(shape.dependencies + 1); d > 0; --d)
        text += side(pick(3)) + " -> " + side(1 + pick(2)) + "\n";
    return text;
}

// Replays the logged steps on the initial tableau: each pair must agree on
// the dependency's left side and hold the two symbols named, and each step
// must change the cells it counts. Ends with the replayed tableau in *t.
void replay_steps(const workspace& ws, const tableau& initial, const textbook_log& log,
                  std::int32_t passes, tableau* t) {
    copy_tableau(initial, t);
    std::int32_t pass = 1;
    for (const textbook_step& s : log.steps) {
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
            std::int32_t& cell = cell_at(*t, r, s.column);
            if (cell == s.replaced) {
                cell = s.by;
                ++changed;
            }
        }
        EXPECT_EQ(changed, s.cells);
    }
    EXPECT_EQ(passes, log.steps.empty() ? 1 : log.steps.back().pass + 1);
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

// Checks that the final tableau t of a lossy ws is the counterexample the
// explanation says it is: every dependency holds in it, and the join of its
// projections holds the all-distinguished tuple, which it does not.
void expect_counterexample(const workspace& ws, const tableau& t) {
    for (const dependency& d : ws.dependency_list)
        for (std::int32_t i = 0; i < t.rows; ++i)
            for (std::int32_t j = i + 1; j < t.rows; ++j) {
                bool agree = true;
                for (std::int32_t c : d.lhs) agree = agree && at(t, i, c) == at(t, j, c);
                if (!agree) continue;
                for (std::int32_t c : d.rhs) EXPECT_EQ(at(t, i, c), at(t, j, c));
            }
    const std::vector<std::int32_t> all_distinguished(static_cast<std::size_t>(t.cols),
                                                      distinguished_symbol);
    std::set<std::vector<std::int32_t>> instance;
    for (std::int32_t r = 0; r < t.rows; ++r) {
        std::vector<std::int32_t> row;
        for (std::int32_t c = 0; c < t.cols; ++c) row.push_back(at(t, r, c));
        instance.insert(row);
    }
    EXPECT_EQ(join_of_projections(ws, t).count(all_distinguished), 1U);
    EXPECT_EQ(instance.count(all_distinguished), 0U);
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// The symbol a printed cell of the shown column k (from 0) stands for, read
// from the textbook notation (a trailing * ignored): -1 for a(k+1), r - 1 for
// bR(k+1) or bR,(k+1). Fails the test and gives -2 on anything else.
std::int32_t read_symbol(std::string text, std::size_t k, bool separated) {
    if (!text.empty() && text.back() == '*') text.pop_back();
    const std::string column = std::to_string(k + 1);
    if (text == "a" + column) return distinguished_symbol;
    const std::string suffix = (separated ? "," : "") + column;
    if (text.size() > 1 + suffix.size() && text[0] == 'b' &&
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
        const std::string row = text.substr(1, text.size() - 1 - suffix.size());
        if (row.find_first_not_of("0123456789") == std::string::npos && row[0] != '0')
            return std::stoi(row) - 1;
    }
    ADD_FAILURE() << "not a symbol of column " << column << ": " << text;
    return -2;
}

// A tableau as printed, read back: its cells in the workspace's column
// order, and which of them carry the mark of a change.
struct printed_tableau {
    std::string title;
    tableau t;
    std::vector<bool> marked;  // column-major, as t.cells
};

// Reads every tableau of an explanation of ws: those titled "Initial
// tableau:", "Tableau after pass N ..." and "Final tableau:", in the order
// printed. The shown columns are the workspace's first_seen order.
std::vector<printed_tableau> read_tableaux(const workspace& ws, const std::string& text,
                                           bool separated) {
    const std::vector<std::string> lines = split_lines(text);
    const auto rows = static_cast<std::int32_t>(ws.schema_list.size());
    const auto cols = static_cast<std::int32_t>(ws.attribute_table.size());
    std::vector<printed_tableau> found;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& title = lines[n];
        if (title != "Initial tableau:" && title != "Final tableau:" &&
            title.rfind("Tableau after pass ", 0) != 0)
            continue;
        printed_tableau p;
        p.title = title;
        p.t.rows = rows;
        p.t.cols = cols;
        const std::size_t total = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
        p.t.cells.reset(new std::int32_t[total]);
        p.marked.assign(total, false);
        std::vector<std::string> header = words(lines.at(n + 1));
        EXPECT_EQ(header.size(), static_cast<std::size_t>(cols)) << title;
        for (std::int32_t r = 0; r < rows; ++r) {
            std::vector<std::string> cells = words(lines.at(n + 2 + static_cast<std::size_t>(r)));
            EXPECT_EQ(cells.size(), static_cast<std::size_t>(cols) + 1) << title;
            if (cells.size() != static_cast<std::size_t>(cols) + 1) return found;
            EXPECT_EQ(cells[0], std::to_string(r + 1));
            for (std::int32_t k = 0; k < cols; ++k) {
                const std::string& shown = cells[static_cast<std::size_t>(k) + 1];
                const std::size_t c =
                    static_cast<std::size_t>(ws.first_seen[static_cast<std::size_t>(k)]);
                const std::size_t index =
                    c * static_cast<std::size_t>(rows) + static_cast<std::size_t>(r);
                p.t.cells[index] = read_symbol(shown, static_cast<std::size_t>(k), separated);
                p.marked[index] = shown.back() == '*';
            }
        }
        found.push_back(std::move(p));
    }
    return found;
}

// The repair a lossy explanation proposes, as the text says it.
struct printed_repair {
    std::string kind;                     // "new", "extend", "whole", or "" when there is none
    std::vector<std::int32_t> columns;    // the schema, ascending
    std::int32_t extends_row = -1;        // for "extend", from 0
    std::vector<std::int32_t> extension;  // for "extend": the attributes added, ascending
};

// The columns of a line listing names, ascending.
std::vector<std::int32_t> listed_columns(const workspace& ws, std::string list) {
    std::vector<std::int32_t> columns;
    std::replace(list.begin(), list.end(), ',', ' ');
    for (const std::string& name : words(list)) {
        const std::int32_t c = find_attribute(ws, name);
        EXPECT_GE(c, 0) << name;
        columns.push_back(c);
    }
    std::sort(columns.begin(), columns.end());
    return columns;
}

printed_repair read_repair(const workspace& ws, const std::string& text) {
    const std::vector<std::string> lines = split_lines(text);
    printed_repair found;
    const std::string extending = "Repair: extending schema ";
    for (std::size_t n = 0; n + 1 < lines.size(); ++n) {
        if (lines[n] == "Repair: adding the schema") {
            found.kind = "new";
            found.columns = listed_columns(ws, lines[n + 1]);
        } else if (lines[n] == "Repair: adding the whole relation as a schema,") {
            found.kind = "whole";
            found.columns = listed_columns(ws, lines[n + 1]);
        } else if (lines[n].rfind(extending, 0) == 0) {
            found.kind = "extend";
            const std::string row = words(lines[n].substr(extending.size())).at(0);
            found.extends_row = std::stoi(row) - 1;
            found.extension = listed_columns(ws, lines[n + 1]);
            for (std::size_t k = n + 2; k + 1 < lines.size(); ++k)
                if (lines[k].rfind("attributes added the decomposition stays lossy. Schema " + row +
                                       " becomes",
                                   0) == 0)
                    found.columns = listed_columns(ws, lines[k + 1]);
        }
    }
    return found;
}

// True when ws with one more schema, columns, is lossless by the textbook
// chase.
bool lossless_with(workspace ws, const std::vector<std::int32_t>& columns) {
    ws.schema_list.emplace_back();
    ws.schema_list.back().columns = columns;
    return textbook_lossless(ws);
}

// Expects repair, added to ws as a schema, to make it lossless, and ws to
// stay lossy without any one of its attributes.
void expect_minimal_repair(const workspace& ws, const std::vector<std::int32_t>& repair) {
    EXPECT_TRUE(lossless_with(ws, repair));
    for (std::size_t k = 0; k < repair.size(); ++k) {
        std::vector<std::int32_t> fewer = repair;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(k));
        EXPECT_FALSE(lossless_with(ws, fewer))
            << "without " << ws.attribute_table[static_cast<std::size_t>(repair[k])];
    }
}

// On seeded random decompositions of several shapes:
//   - the textbook chase ends with the fast chase's tableau and verdict, and
//     its logged steps replay to it;
//   - the explanation prints the initial tableau, then after each pass that
//     changed something the tableau that pass left (the one before with one
//     textbook pass made), with exactly the cells it changed marked, and
//     last the final tableau;
//   - a lossy final tableau is the counterexample the explanation says;
//   - the repair printed, added as a schema, makes the decomposition
//     lossless, and without any one of its attributes it stays lossy.
TEST(explain, random_decompositions_replay_their_passes_and_their_repairs_are_minimal) {
    struct {
        const char* name;
        std::uint32_t seed;
        random_shape shape;
        int cases;
    } families[] = {
        {"up to 5 attributes and 5 schemas", 20261214, {5, 5, 4}, 300},
        {"ten rows and more", 7, {5, 14, 6}, 100},
        {"ten columns and more", 11, {12, 4, 8}, 100},
    };
    for (const auto& family : families) {
        SCOPED_TRACE(family.name);
        std::mt19937 rng(family.seed);
        int lossy = 0;
        int lossless_cases = 0;
        for (int n = 0; n < family.cases; ++n) {
            const std::string input = random_input(family.shape, &rng);
            SCOPED_TRACE(input);
            workspace ws;
            ASSERT_TRUE(load_workspace(input, &ws));
            tableau initial;
            tableau chased;
            textbook_log log;
            const std::int32_t passes = logged_chase(ws, &initial, &chased, &log);
            tableau fast;
            fast_chase(ws, &fast);
            ASSERT_TRUE(same_tableau(chased, fast));
            const bool lossless = is_lossless(ws);
            EXPECT_EQ(distinguished_row(fast) >= 0, lossless);
            EXPECT_EQ(log.completed_row >= 0, lossless);
            tableau replayed;
            replay_steps(ws, initial, log, passes, &replayed);
            EXPECT_TRUE(same_tableau(replayed, chased));

            // The printed tableaux, pass by pass. The repair's row counts
            // for the commas of the notation.
            const std::string text = explained(input);
            const bool separated = fast.rows + (lossless ? 0 : 1) > 9 || fast.cols > 9;
            const std::vector<printed_tableau> printed = read_tableaux(ws, text, separated);
            ASSERT_EQ(printed.size(), static_cast<std::size_t>(passes) + 1) << text;
            EXPECT_EQ(printed.front().title, "Initial tableau:");
            EXPECT_TRUE(same_tableau(printed.front().t, initial));
            tableau worked;
            copy_tableau(initial, &worked);
            for (std::int32_t pass = 1; pass < passes; ++pass) {
                const printed_tableau& p = printed[static_cast<std::size_t>(pass)];
                EXPECT_EQ(p.title, "Tableau after pass " + std::to_string(pass) +
                                       " (* marks the cells it changed):");
                tableau before;
                copy_tableau(worked, &before);
                EXPECT_TRUE(textbook_pass(ws, &worked, pass, nullptr));
                EXPECT_TRUE(same_tableau(p.t, worked)) << p.title;
                for (std::size_t k = 0; k < p.marked.size(); ++k)
                    EXPECT_EQ(p.marked[k], worked.cells[k] != before.cells[k]) << p.title;
            }
            EXPECT_FALSE(textbook_pass(ws, &worked, passes, nullptr));
            EXPECT_EQ(printed.back().title, "Final tableau:");
            EXPECT_TRUE(same_tableau(printed.back().t, fast));
            for (const printed_tableau* p : {&printed.front(), &printed.back()})
                EXPECT_EQ(std::count(p->marked.begin(), p->marked.end(), true), 0);

            if (lossless) {
                ++lossless_cases;
                EXPECT_EQ(text.find("Repair:"), std::string::npos);
                continue;
            }
            ++lossy;
            expect_counterexample(ws, fast);
            expect_minimal_repair(ws, read_repair(ws, text).columns);
        }
        // The cases give both verdicts.
        EXPECT_GT(lossy, 0);
        EXPECT_GT(lossless_cases, 0);
    }
}

TEST(explain, worked_examples_agree_with_the_fast_chase) {
    for (const std::string& name : directory_entries(source_dir() + "/examples")) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0) continue;
        SCOPED_TRACE(name);
        workspace ws;
        ASSERT_TRUE(load_workspace(read_file(source_dir() + "/examples/" + name), &ws));
        // The textbook chase has no rule for multivalued dependencies yet.
        if (holds_dependency_kind(ws, dependency_kind::multivalued)) continue;
        tableau initial;
        tableau chased;
        textbook_log log;
        logged_chase(ws, &initial, &chased, &log);
        tableau fast;
        fast_chase(ws, &fast);
        EXPECT_TRUE(same_tableau(chased, fast));
        EXPECT_EQ(log.completed_row >= 0, is_lossless(ws));
    }
}

// The section of text from the line starting with from up to the next
// empty line or the end, or "" when no line starts so.
std::string section_from(const std::string& text, const std::string& from) {
    const std::size_t at_start = text.rfind(from, 0) == 0 ? 0 : std::string::npos;
    const std::size_t found = at_start == 0 ? 0 : text.find("\n" + from);
    if (found == std::string::npos) return "";
    const std::string rest = text.substr(found == 0 && at_start == 0 ? 0 : found + 1);
    const std::size_t end = rest.find("\n\n");
    return end == std::string::npos ? rest : rest.substr(0, end + 1);
}

// Repairs worked by hand, one of each kind. With A -> B, B -> C and schemas
// {A, C}, {B}, a key of the relation, {A}, is not enough: its row gets B's
// symbol of row 1, not a3, and keeps it. The repair found is {A, B}, which
// holds schema 2: schema 2 is extended with A, and the row completed is
// row 1, not the added one.
TEST(explain, repairs_worked_by_hand) {
    struct {
        const char* name;
        std::string input;
        std::string repair;  // the output from "Repair:" on
    } cases[] = {
        {"a key is not enough: extend schema 2", "A,C\nB\n\nA -> B\nB -> C\n",
         "Repair: extending schema 2 with\n"
         "  A\n"
         "makes the decomposition lossless, and it is minimal: without any one of the\n"
         "attributes added the decomposition stays lossy. Schema 2 becomes\n"
         "  A, B\n"
         "and schema 2 as it was adds nothing beside it: with the extended schema as\n"
         "row 3, the chase starts from its row and ends with row 1 all distinguished:\n"
         "                A   C    B\n"
         "  row 3, start  a1  b32  a3\n"
         "  row 1, end    a1  a2   a3\n"},
        {"a new schema completes another row", "A,B\nC,D\n\nA -> C\nC -> D\n",
         "Repair: adding the schema\n"
         "  A, C\n"
         "makes the decomposition lossless, and it is minimal: without any one of its\n"
         "attributes the decomposition stays lossy. With the schema as row 3, the\n"
         "chase starts from its row and ends with row 1 all distinguished:\n"
         "                A   B    C   D\n"
         "  row 3, start  a1  b32  a3  b34\n"
         "  row 1, end    a1  a2   a3  a4\n"},
        // Dropped first, C leaves D, A, E, which D, A -> C completes; from
        // D on, C stays and E is enough beside it.
        {"the smallest of the rotations: C, E, not D, A, E", "C,D,A\nE\n\nC -> E\nD,A -> C\n",
         "Repair: extending schema 2 with\n"
         "  C\n"
         "makes the decomposition lossless, and it is minimal: without any one of the\n"
         "attributes added the decomposition stays lossy. Schema 2 becomes\n"
         "  C, E\n"
         "and schema 2 as it was adds nothing beside it: with the extended schema as\n"
         "row 3, the chase starts from its row and ends with row 1 all distinguished:\n"
         "                C   D    A    E\n"
         "  row 3, start  a1  b32  b33  a4\n"
         "  row 1, end    a1  a2   a3   a4\n"},
        // The repair A, B, C holds {A} and {B, C}: the larger is extended.
        {"the largest schema held is extended", "A\nB,C\nC,D\n\nC -> D\n",
         "Repair: extending schema 2 with\n"
         "  A\n"
         "makes the decomposition lossless, and it is minimal: without any one of the\n"
         "attributes added the decomposition stays lossy. Schema 2 becomes\n"
         "  A, B, C\n"
         "and schema 2 as it was adds nothing beside it: with the extended schema as\n"
         "row 4, the chase starts from its row and ends with row 4 all distinguished:\n"
         "                A   B   C   D\n"
         "  row 4, start  a1  a2  a3  b44\n"
         "  row 4, end    a1  a2  a3  a4\n"},
        // The repair A, B, C holds {A} and {B}: the first is extended.
        {"of two schemas of one size, the first", "A\nB\nC,D\n\nA,B -> C\nC -> D\n",
         "Repair: extending schema 1 with\n"
         "  B, C\n"
         "makes the decomposition lossless, and it is minimal: without any one of the\n"
         "attributes added the decomposition stays lossy. Schema 1 becomes\n"
         "  A, B, C\n"
         "and schema 1 as it was adds nothing beside it: with the extended schema as\n"
         "row 4, the chase starts from its row and ends with row 4 all distinguished:\n"
         "                A   B   C   D\n"
         "  row 4, start  a1  a2  a3  b44\n"
         "  row 4, end    a1  a2  a3  a4\n"},
        // A, C holds schema 1, which has no attributes: nothing to extend.
        {"a schema without attributes is not extended", ",,\nA,B\nB,C\n\nA -> C\n",
         "Repair: adding the schema\n"
         "  A, C\n"
         "makes the decomposition lossless, and it is minimal: without any one of its\n"
         "attributes the decomposition stays lossy. With the schema as row 4, the\n"
         "chase starts from its row and ends with row 2 all distinguished:\n"
         "                A   B    C\n"
         "  row 4, start  a1  b42  a3\n"
         "  row 2, end    a1  a2   a3\n"},
        {"no dependencies: the whole relation", "A,B\nB,C\n",
         "Repair: adding the whole relation as a schema,\n"
         "  A, B, C\n"
         "is the trivial repair: its row is all distinguished from the start. No\n"
         "smaller schema makes the decomposition lossless: without any one of its\n"
         "attributes it stays lossy.\n"},
        {"no schemas", "",
         "Repair: adding one schema, even one without attributes (a line of commas),\n"
         "makes the decomposition lossless: a row of no columns is all distinguished.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(section_from(explained(c.input), "Repair:"), c.repair);
    }
    // Adding the key alone leaves the first case lossy.
    workspace ws;
    ASSERT_TRUE(load_workspace("A,C\nB\nA\n\nA -> B\nB -> C\n", &ws));
    EXPECT_FALSE(is_lossless(ws));
}

// The size of the smallest repair of the lossy ws, found by trying every
// schema of ws's attributes, the smaller first.
std::size_t smallest_repair_size(const workspace& ws) {
    const std::size_t n = ws.attribute_table.size();
    std::size_t smallest = n;
    for (std::uint32_t set = 0; set < (std::uint32_t{1} << n); ++set) {
        std::vector<std::int32_t> columns;
        for (std::size_t c = 0; c < n; ++c)
            if ((set >> c & 1U) != 0) columns.push_back(static_cast<std::int32_t>(c));
        if (columns.size() < smallest && lossless_with(ws, columns)) smallest = columns.size();
    }
    return smallest;
}

// The repair the greedy removal finds over the columns in the order shown
// alone: from every attribute, each dropped in turn when the decomposition
// stays lossless without it.
std::vector<std::int32_t> single_order_repair(const workspace& ws) {
    std::vector<std::int32_t> kept = ws.first_seen;
    std::sort(kept.begin(), kept.end());
    for (std::int32_t dropped : ws.first_seen) {
        std::vector<std::int32_t> without;
        for (std::int32_t c : kept)
            if (c != dropped) without.push_back(c);
        if (lossless_with(ws, without)) kept = without;
    }
    return kept;
}

// A seeded random decomposition for the repair: n attributes A, B, ..., a
// few schemas of two or three of them, and up to deps dependencies of one
// or two attributes to one, so that repairs smaller than the whole relation
// are common.
std::string random_repair_input(std::size_t n, std::size_t deps, std::mt19937* rng) {
    auto pick = [&](std::size_t k) {
        return std::uniform_int_distribution<std::size_t>(0, k - 1)(*rng);
    };
    std::vector<std::string> names(n);
    for (std::size_t c = 0; c < n; ++c) names[c] = std::string(1, static_cast<char>('A' + c));
    std::vector<std::string> used;
    std::string text;
    for (std::size_t s = 2 + pick(2); s > 0; --s) {
        std::shuffle(names.begin(), names.end(), *rng);
        const std::size_t width = 2 + pick(2);
        for (std::size_t k = 0; k < width; ++k) {
            text += (k == 0 ? "" : ",") + names[k];
            if (std::find(used.begin(), used.end(), names[k]) == used.end())
                used.push_back(names[k]);
        }
        text += "\n";
    }
    text += "\n";
    for (std::size_t d = 1 + pick(deps); d > 0; --d) {
        std::shuffle(used.begin(), used.end(), *rng);
        const std::size_t width = 1 + pick(std::min<std::size_t>(2, used.size() - 1));
        for (std::size_t k = 0; k < width; ++k) text += (k == 0 ? "" : ",") + used[k];
        text += " -> " + used[width] + "\n";
    }
    return text;
}

// Expects the repair printed as the extension of a schema to be said
// right: the schema is the largest the repair holds (the first of those of
// one size), the attributes added are the rest of the repair, and with that
// schema extended in place the decomposition is lossless, and lossy without
// any one of the attributes added.
void expect_extension(const workspace& ws, const printed_repair& printed) {
    ASSERT_GE(printed.extends_row, 0);
    ASSERT_LT(static_cast<std::size_t>(printed.extends_row), ws.schema_list.size());
    const std::vector<std::int32_t>& repair = printed.columns;
    auto held = [&](const std::vector<std::int32_t>& schema) {
        return !schema.empty() &&
               std::includes(repair.begin(), repair.end(), schema.begin(), schema.end());
    };
    const std::size_t extended = static_cast<std::size_t>(printed.extends_row);
    const std::vector<std::int32_t>& old = ws.schema_list[extended].columns;
    ASSERT_TRUE(held(old));
    for (std::size_t r = 0; r < ws.schema_list.size(); ++r) {
        const std::size_t size = ws.schema_list[r].columns.size();
        if (held(ws.schema_list[r].columns)) {
            EXPECT_TRUE(size < old.size() || (size == old.size() && r >= extended)) << r;
        }
    }
    std::vector<std::int32_t> added;
    std::set_difference(repair.begin(), repair.end(), old.begin(), old.end(),
                        std::back_inserter(added));
    EXPECT_EQ(printed.extension, added);
    workspace in_place = ws;
    in_place.schema_list[extended].columns = repair;
    EXPECT_TRUE(textbook_lossless(in_place));
    for (std::int32_t dropped : added) {
        std::vector<std::int32_t>& columns = in_place.schema_list[extended].columns;
        columns = repair;
        columns.erase(std::find(columns.begin(), columns.end(), dropped));
        EXPECT_FALSE(textbook_lossless(in_place)) << "without " << dropped;
    }
}

// On 1,280 seeded random lossy decompositions of six attributes:
//   - the printed repair makes the decomposition lossless and no attribute
//     of it can be left out;
//   - it is no larger than the greedy removal over the order shown alone
//     gives (and is that one when no larger), and no smaller than the
//     smallest repair, found by trying every schema;
//   - it is said as the whole relation exactly when no smaller schema
//     repairs the decomposition, as the extension of a schema when it holds
//     one (extended in place, that schema repairs it), else as a new
//     schema.
// How far from the smallest the repairs are, and how many of each kind,
// is printed.
TEST(explain, random_repairs_against_the_single_order_and_the_smallest) {
    std::mt19937 rng(20261215);
    // Repairs by how many attributes larger than the smallest they are.
    std::vector<int> printed_larger_by(7, 0);
    std::vector<int> single_larger_by(7, 0);
    std::map<std::string, int> kinds;
    int lossy = 0;
    while (lossy < 1280) {
        const std::string input = random_repair_input(6, 8, &rng);
        SCOPED_TRACE(input);
        workspace ws;
        ASSERT_TRUE(load_workspace(input, &ws));
        if (textbook_lossless(ws)) continue;
        ++lossy;
        const printed_repair printed = read_repair(ws, explained(input));
        const std::vector<std::int32_t>& repair = printed.columns;
        expect_minimal_repair(ws, repair);
        // Rotations that only tie keep the order shown's repair.
        const std::vector<std::int32_t> single_repair = single_order_repair(ws);
        const std::size_t single = single_repair.size();
        EXPECT_LE(repair.size(), single);
        if (repair.size() == single) {
            EXPECT_EQ(repair, single_repair);
        }
        const std::size_t smallest = smallest_repair_size(ws);
        ASSERT_GE(repair.size(), smallest);
        ++printed_larger_by[repair.size() - smallest];
        ++single_larger_by[single - smallest];

        ++kinds[printed.kind];
        const std::size_t n = ws.attribute_table.size();
        EXPECT_EQ(printed.kind == "whole", smallest == n);
        if (printed.kind == "whole") {
            EXPECT_EQ(repair.size(), n);
        }
        if (printed.kind == "extend") expect_extension(ws, printed);
        if (printed.kind == "new") {
            for (const schema& s : ws.schema_list)
                EXPECT_FALSE(
                    !s.columns.empty() &&
                    std::includes(repair.begin(), repair.end(), s.columns.begin(), s.columns.end()))
                    << "holds schema at line " << s.line;
        }
    }
    for (const auto& [who, counts] : {std::make_pair("printed", &printed_larger_by),
                                      std::make_pair("single order", &single_larger_by)}) {
        std::printf("%s repairs larger than the smallest by 0, 1, ...:", who);
        for (int count : *counts) std::printf(" %d", count);
        std::printf("\n");
    }
    for (const auto& [kind, count] : kinds) std::printf("%s: %d\n", kind.c_str(), count);
}

// The columns follow the order in which the attributes first appear, not
// the byte order of the names; each row lists its schema as its line
// writes it, each name once; aC numbers the columns as shown.
TEST(explain, columns_in_order_of_first_appearance_and_rows_as_written) {
    struct {
        const char* name;
        std::string input;
        std::string columns_and_rows;  // the output up to the first blank line after the rows
        std::string header;            // the initial tableau's first two lines
    } cases[] = {
        {"A10 before A2", "A10,A2\nA2,A1\n\nA1 -> A10\n",
         "Columns (the attributes, in order of first appearance):\n"
         "  1  A10  line 1\n"
         "  2  A2   line 1\n"
         "  3  A1   line 2\n"
         "\n"
         "Rows (the schemas, in input order):\n"
         "  1  line 1  A10, A2\n"
         "  2  line 2  A2, A1\n",
         "     A10  A2  A1\n"
         "  1  a1   a2  b13\n"},
        {"accented names before z", "\xc3\xa9tel,z\nz,\xc3\xa1r\n",
         "Columns (the attributes, in order of first appearance):\n"
         "  1  \xc3\xa9tel  line 1\n"
         "  2  z     line 1\n"
         "  3  \xc3\xa1r    line 2\n"
         "\n"
         "Rows (the schemas, in input order):\n"
         "  1  line 1  \xc3\xa9tel, z\n"
         "  2  line 2  z, \xc3\xa1r\n",
         "     \xc3\xa9tel  z   \xc3\xa1r\n"
         "  1  a1    a2  b13\n"},
        {"a line in another order than first seen, with a repeat", "B,A\nA,C,B,A\n",
         "Columns (the attributes, in order of first appearance):\n"
         "  1  B  line 1\n"
         "  2  A  line 1\n"
         "  3  C  line 2\n"
         "\n"
         "Rows (the schemas, in input order):\n"
         "  1  line 1  B, A\n"
         "  2  line 2  A, C, B\n",
         "     B   A   C\n"
         "  1  a1  a2  b13\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = explained(c.input);
        EXPECT_EQ(text.substr(0, text.find("\n\nSymbols:") + 1), c.columns_and_rows);
        EXPECT_NE(text.find("Initial tableau:\n" + c.header), std::string::npos) << text;
    }
}

// Where the test could stop: at the step that completes a row, or before
// the first pass when a row is complete from the start.
TEST(explain, the_note_where_the_test_could_stop) {
    const std::string from_start = explained("A,B\nC\nA,B,C\n\nA -> C\n");
    EXPECT_NE(from_start.find("the larger symbol gives way to the smaller):\n"
                              "Row 3 is all distinguished from the start: the decomposition is\n"
                              "lossless from here on, and the chase goes on only to reach its "
                              "final tableau.\n"
                              "Pass 1\n"),
              std::string::npos)
        << from_start;
    const std::string after_step = explained("A,B\nB,C\n\nB -> C\nA -> C\n");
    EXPECT_NE(
        after_step.find("      step 1: in C, b13 becomes a3 (1 cell)\n"
                        "      row 1 is now all distinguished: the decomposition is lossless\n"
                        "      from here on, and the chase goes on only to reach its final "
                        "tableau\n"
                        "  line 5: nothing to equate\n"),
        std::string::npos)
        << after_step;
    // Lossy: no note.
    EXPECT_EQ(explained("A,B\nB,C\n").find("lossless from here on"), std::string::npos);
}

// A pass lists the dependencies that equate something, each with its steps,
// then names the others on one line, runs of lines as ranges.
TEST(explain, a_pass_names_the_quiet_dependencies_on_one_line) {
    const std::string text = explained("A,B\nB,C\n\nC -> A\nB -> C\nA -> B\nA -> B\nB -> C\n");
    EXPECT_NE(text.find("Pass 1\n"
                        "  line 5: B -> C\n"
                        "    rows 1 and 2 agree on B\n"
                        "      step 1: in C, b13 becomes a3 (1 cell)\n"
                        "      row 1 is now all distinguished: the decomposition is lossless\n"
                        "      from here on, and the chase goes on only to reach its final "
                        "tableau\n"
                        "  lines 4, 6-8: nothing to equate\n"
                        "Tableau after pass 1"),
              std::string::npos)
        << text;
    // Pass 2: C -> A equates (the rows now agree on C); the rest are quiet.
    EXPECT_NE(text.find("      step 2: in A, b21 becomes a1 (1 cell)\n"
                        "  lines 5-8: nothing to equate\n"),
              std::string::npos)
        << text;
}

// Text that repeats a line n times.
std::string lines(int n, const std::string& line) {
    std::string text;
    for (int k = 0; k < n; ++k) text += line;
    return text;
}

// The tableau, the steps and the repair are shown up to 60 columns and 200
// rows; beyond that only the verdict's evidence is, and the lists of columns
// and rows, and a row's list of attributes, are cut at the same sizes with a
// count of what is left out.
TEST(explain, tableaux_beyond_60_columns_or_200_rows_are_not_shown) {
    auto columns = [](int from, int n) {
        std::string line;
        for (int k = from; k < from + n; ++k) line += "c" + std::to_string(100 + k) + " ";
        return line + "\n";
    };
    auto name_list = [](int n) {
        std::string list;
        for (int k = 0; k < n; ++k) list += (k == 0 ? "c" : ", c") + std::to_string(100 + k);
        return list;
    };
    const std::string not_shown = "neither the tableaux nor the steps are shown";
    struct {
        const char* name;
        std::string input;
        bool shown;
        std::vector<std::string> lines;  // whole lines of the output
    } cases[] = {
        {"60 columns",
         columns(0, 60) + "c100\n",
         true,
         {"Row 1 (line 1) is all distinguished from the start.", "  1  line 1  " + name_list(60),
          "  60  c159  line 1"}},
        {"61 columns",
         columns(0, 61) + "c100\n",
         false,
         {"Row 1 (line 1) of the final tableau is all distinguished.",
          "  1  line 1  " + name_list(60) + ", ... and 1 more", "  60  c159  line 1",
          "  ... and 1 more column", not_shown + "."}},
        {"200 rows, lossy",
         lines(100, "A,B\nB,C\n"),
         true,
         {"Hungarian: nem vesztes\xc3\xa9gmentes", "  200  line 200  B, C",
          "Repair: adding the whole relation as a schema,", "  A, B, C"}},
        {"201 rows, lossy",
         lines(100, "A,B\nB,C\n") + "C,D\n",
         false,
         {"No row of the final tableau (201 rows, 4 columns) is all distinguished.",
          "  200  line 200  B, C", "  ... and 1 more row",
          not_shown + ", and no repair is looked for."}},
        {"201 rows, lossless",
         lines(200, "A,B\n") + "B,C\n\nB -> C\n",
         false,
         {"Row 1 (line 1) of the final tableau is all distinguished.", "  ... and 1 more row"}},
        {"300 rows and 100 columns",
         columns(0, 100) + lines(299, columns(0, 3)),
         false,
         {"    1  line 1    " + name_list(60) + ", ... and 40 more", "  ... and 40 more columns",
          "  ... and 100 more rows", "  200  line 200  c100, c101, c102"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        write_file(dir / "in", c.input);
        run_result r = run_tool({"--explain", dir / "in"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        for (const std::string& line : c.lines)
            EXPECT_NE(("\n" + r.out).find("\n" + line + "\n"), std::string::npos) << line << "\n"
                                                                                  << r.out;
        EXPECT_EQ(r.out.find("Initial tableau:") != std::string::npos, c.shown);
        EXPECT_EQ(r.out.find("Final tableau:") != std::string::npos, c.shown);
        EXPECT_EQ(r.out.find("\nPass 1") != std::string::npos, c.shown);
        EXPECT_EQ(r.out.find(not_shown) != std::string::npos, !c.shown);
        if (!c.shown) {
            // The lists, cut, and a dozen lines around them.
            EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), 60 + 200 + 12);
        }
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

    // More than nine rows, the repair's row of a lossy decomposition
    // counted, or more than nine columns: every b symbol has the comma.
    struct {
        const char* name;
        std::string input;
        std::string row_1;  // the initial tableau's first row
    } cases[] = {
        {"ten rows", lines(5, "A,B\nB,C\n") + "\nB -> C\n", "   1  a1     a2  b1,3"},
        {"nine rows and the repair's", lines(4, "A,B\nB,C\n") + "A,B\n", "  1  a1    a2  b1,3"},
        {"nine rows, lossless", lines(4, "A,B\nB,C\n") + "A,B\n\nB -> C\n", "  1  a1   a2  b13"},
        {"ten columns", "A B C D E F G H I J\nA\n",
         "  1  a1  a2    a3    a4    a5    a6    a7    a8    a9    a10"},
        {"nine columns", "A B C D E F G H I\nA\n\nA -> B\n",
         "  1  a1  a2   a3   a4   a5   a6   a7   a8   a9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = explained(c.input);
        const std::size_t initial = text.find("Initial tableau:\n");
        ASSERT_NE(initial, std::string::npos) << text;
        const std::size_t row = text.find('\n', text.find('\n', initial) + 1) + 1;
        EXPECT_EQ(text.substr(row, text.find('\n', row) - row), c.row_1) << text;
    }
}

TEST(explain, help_shows_the_option_with_an_example) {
    run_result r = run_tool({"--help"});
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\n       lossless-join --explain [--json] INPUT\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n  --json "), std::string::npos) << r.out;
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

// Standard output that cannot take the text: the run fails with one line,
// "lossless-join: standard output: REASON", exit 1, whether it prints the
// explanation, its document or a report sent to "-".
TEST(explain, a_failed_write_is_an_error_of_standard_output) {
    const std::string input = source_dir() + "/examples/textbook.txt";
    const std::vector<std::vector<std::string>> runs = {
        {"--explain", input}, {"--explain", "--json", input}, {input, "-"}};
    struct {
        const char* name;
        void (*set)(run_options*);
        const char* reason;
    } faults[] = {
        {"full disk", [](run_options* o) { o->stdout_append = "/dev/full"; },
         "write: No space left on device"},
        {"closed", [](run_options* o) { o->close_stdout = true; }, "Bad file descriptor"},
        {"pipe without reader", [](run_options* o) { o->stdout_reader_gone = true; },
         "write: Broken pipe"},
    };
    for (const auto& f : faults) {
        for (const std::vector<std::string>& args : runs) {
            SCOPED_TRACE(std::string(f.name) + ", " + args[1]);
            run_options options;
            f.set(&options);
            run_result r = run_tool(args, options);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "lossless-join: standard output: " + std::string(f.reason) + "\n");
        }
    }
    // --help writes the same way; a closed output shows only when it writes.
    run_options full;
    full.stdout_append = "/dev/full";
    run_result r = run_tool({"--help"}, full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "lossless-join: standard output: write: No space left on device\n");
}

}  // namespace
