// Differential test of the chase against the pairwise reference chase.
//
// Seeded inputs (text, loaded through the real reader) are chased by both, and
// the final tableaux must be equal cell for cell: the chase's result does not
// depend on the order of its equations, so every symbol is pinned, not just
// the verdict. Each input is chased under several sets of limits, so that the
// general paths (left sides regrouped without a table, equations that find
// the queue full and have their left side swept again, the first sweeps in
// the order that leaves the most to the queue) are held to the same result as
// the fast ones.
//
// The inputs: random workspaces with names repeated within a schema or a
// side, schemas without names, empty sides, a name on both sides; chains in
// shuffled order with noise; and every family of the benchmark generator at
// small sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "bench/generate_input.h"
#include "chase/chase.h"
#include "chase/chase_internal.h"
#include "tests/reference_chase.h"
#include "tests/test_support.h"
#include "workspace/workspace.h"

namespace {
// A small pseudo-random generator (xorshift64*), fully specified so that a
// seed names the same inputs on every compiler and library.
struct rng {
    std::uint64_t state;
};

rng seeded(std::uint64_t seed) { return rng{seed * 0x9E3779B97F4A7C15ULL + 1}; }

std::uint64_t next_random(rng* g) {
    g->state ^= g->state >> 12;
    g->state ^= g->state << 25;
    g->state ^= g->state >> 27;
    return g->state * 0x2545F4914F6CDD1DULL;
}

// A number in 0 .. n - 1 (0 when n <= 0).
int below(rng* g, int n) {
    return n <= 0 ? 0 : static_cast<int>(next_random(g) % static_cast<std::uint64_t>(n));
}

bool chance(rng* g, int percent) { return below(g, 100) < percent; }

// An element of a non-empty vector.
int pick(rng* g, const std::vector<int>& from) {
    return from[static_cast<std::size_t>(below(g, static_cast<int>(from.size())))];
}

struct random_shape {
    int max_rows;         // schemas: 0 .. max_rows
    int max_attributes;   // name pool: 1 .. max_attributes
    int max_schema_size;  // names written per schema line, repeats included
    int max_deps;         // dependencies: 0 .. max_deps
    int max_side;         // names written per side, repeats included
};

std::string attribute_name(int k) {
    // Names whose sorted order differs from their numbering.
    static const char* const stems[] = {"B", "a", "C", "Ab", "z", "A"};
    return std::string(stems[k % 6]) + std::to_string(k / 6);
}

const char* separator(rng* g) {
    static const char* const seps[] = {",", ", ", " ", ",\t", " , "};
    return seps[below(g, 5)];
}

// Writes one side of a dependency: names drawn with repetition from used,
// plus, sometimes, a name copied from other (a name on both sides).
std::string write_side(rng* g, const std::vector<int>& used, int max_side,
                       const std::vector<int>& other, std::vector<int>* picked) {
    std::string text;
    int count = used.empty() ? 0 : below(g, max_side + 1);
    for (int k = 0; k < count; ++k) picked->push_back(pick(g, used));
    if (!other.empty() && chance(g, 25)) picked->push_back(pick(g, other));
    for (std::size_t k = 0; k < picked->size(); ++k) {
        if (k > 0) text += separator(g);
        text += attribute_name((*picked)[k]);
    }
    return text;
}

// A random input file: schema lines, a blank line, dependency lines.
std::string random_input(rng* g, const random_shape& shape) {
    int attributes = 1 + below(g, shape.max_attributes);
    int rows = below(g, shape.max_rows + 1);
    std::ostringstream text;
    std::vector<bool> seen(static_cast<std::size_t>(attributes), false);
    for (int r = 0; r < rows; ++r) {
        if (chance(g, 4)) {  // a schema without names
            text << ",\n";
            continue;
        }
        int size = 1 + below(g, shape.max_schema_size);
        for (int k = 0; k < size; ++k) {
            int a = below(g, attributes);
            seen[static_cast<std::size_t>(a)] = true;
            text << (k > 0 ? separator(g) : "") << attribute_name(a);
        }
        text << "\n";
    }
    std::vector<int> used;
    for (int a = 0; a < attributes; ++a)
        if (seen[static_cast<std::size_t>(a)]) used.push_back(a);
    text << "\n";
    int deps = below(g, shape.max_deps + 1);
    for (int d = 0; d < deps; ++d) {
        std::vector<int> lhs;
        std::vector<int> rhs;
        std::string left = write_side(g, used, shape.max_side, {}, &lhs);
        std::string right = write_side(g, used, shape.max_side, lhs, &rhs);
        text << left << " -> " << right << "\n";
    }
    return text.str();
}

// A chain X0 -> X1 -> ... in shuffled order over the edge schemas {Xi, Xi+1},
// with noise schemas and a few extra random dependencies: many passes, and
// dependencies that go stale and fresh again from pass to pass.
std::string chain_input(rng* g, int length, int noise) {
    std::vector<std::string> lines;
    for (int i = 0; i + 1 < length; ++i)
        lines.push_back(attribute_name(i) + "," + attribute_name(i + 1));
    for (int k = 0; k < noise; ++k) {
        std::string line;
        int size = 1 + below(g, 3);
        for (int n = 0; n < size; ++n)
            line += (n > 0 ? "," : "") + attribute_name(below(g, length));
        lines.push_back(line);
    }
    for (std::size_t k = lines.size(); k > 1; --k)
        std::swap(lines[k - 1], lines[static_cast<std::size_t>(below(g, static_cast<int>(k)))]);
    std::vector<std::string> deps;
    for (int i = 0; i + 1 < length; ++i)
        deps.push_back(attribute_name(i) + " -> " + attribute_name(i + 1));
    for (int k = 0; k < length / 4; ++k) {
        int first = below(g, length);
        int second = below(g, length);
        int target = below(g, length);
        deps.push_back(attribute_name(first) + "," + attribute_name(second) + " -> " +
                       attribute_name(target));
    }
    for (std::size_t k = deps.size(); k > 1; --k)
        std::swap(deps[k - 1], deps[static_cast<std::size_t>(below(g, static_cast<int>(k)))]);
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    text += "\n";
    for (const std::string& d : deps) text += d + "\n";
    return text;
}

// Describes the first cell where a and b differ, or returns "".
std::string first_difference(const tableau& a, const tableau& b) {
    if (a.rows != b.rows || a.cols != b.cols)
        return "shapes " + std::to_string(a.rows) + "x" + std::to_string(a.cols) + " and " +
               std::to_string(b.rows) + "x" + std::to_string(b.cols);
    for (std::int32_t c = 0; c < a.cols; ++c)
        for (std::int32_t r = 0; r < a.rows; ++r) {
            if (cell_at(a, r, c) != cell_at(b, r, c))
                return "row " + std::to_string(r) + " column " + std::to_string(c) + ": chase " +
                       std::to_string(cell_at(a, r, c)) + ", reference " +
                       std::to_string(cell_at(b, r, c));
        }
    return "";
}

// The cells where a and b, of one shape, differ.
std::uint64_t cells_differing(const tableau& a, const tableau& b) {
    std::uint64_t count = 0;
    for (std::int32_t c = 0; c < a.cols; ++c)
        for (std::int32_t r = 0; r < a.rows; ++r)
            if (cell_at(a, r, c) != cell_at(b, r, c)) ++count;
    return count;
}

// The limits a case is chased under.
enum limits_variant {
    as_default,     // what is_lossless uses
    no_tables,      // no table fits: left sides of several columns are regrouped
    small_tables,   // tables outgrow a small budget while the chase runs
    no_queue,       // no room for a pending equation: its left side is swept again
    small_queue,    // room for a few: the cap is reached while some are pending
    sweep_often,    // a left side is swept again instead of any equation or lookup
    reverse_order,  // first sweeps in reverse: most equations go through the queue
    sparse_columns  // no column turns dense: every cell is looked up in its table
};

const char* const variant_names[] = {"as_default",    "no_tables",     "small_tables",
                                     "no_queue",      "small_queue",   "sweep_often",
                                     "reverse_order", "sparse_columns"};

chase_limits limits_for(limits_variant variant, const tableau& t) {
    chase_limits limits = default_chase_limits(static_cast<std::uint64_t>(t.rows));
    if (variant == no_tables || variant == small_tables) limits.table_bytes_per_cell = 0;
    if (variant == no_tables) limits.table_bytes = 0;
    if (variant == small_tables) limits.table_bytes = 512;
    if (variant == no_queue) limits.queue_entries = 0;
    if (variant == small_queue) limits.queue_entries = 3;
    if (variant == sweep_often) limits.sweep_after = 0;
    if (variant == reverse_order) limits.order = sweep_order::reversed;
    if (variant == sparse_columns) limits.dense_share = 0;
    return limits;
}

// What a corpus exercised, so that a generator that drifts into trivial
// inputs, or limits that stop reaching their path, are noticed.
struct corpus_tally {
    int lossless = 0;
    int lossy = 0;
    int many_passes = 0;  // the textbook test needs four passes or more
    chase_stats work;     // summed over the corpus
};

void add_stats(chase_stats* sum, const chase_stats& s) {
    sum->merges += s.merges;
    sum->rekeys += s.rekeys;
    sum->equations += s.equations;
    sum->overflows += s.overflows;
    sum->regrouped += s.regrouped;
    sum->deferred += s.deferred;
    sum->sweeps_again += s.sweeps_again;
    sum->bit_sweeps += s.bit_sweeps;
    sum->twins += s.twins;
}

// Chases input with the chase (under the variant's limits) and with the
// reference, and fails the test on the first cell where their final tableaux
// differ, or when their verdicts do.
void run_case(const std::string& input, limits_variant variant, corpus_tally* tally) {
    workspace ws;
    std::string message;
    ASSERT_TRUE(load_workspace(input, &ws, &message)) << message << "\n" << input;

    tableau reference;
    reference_initial_tableau(ws, &reference);
    tableau initial;
    copy_tableau(reference, &initial);
    tableau fast;
    make_initial_tableau(ws, &fast);
    ASSERT_EQ(first_difference(fast, reference), "") << "initial tableau\n" << input;

    const std::int32_t passes = reference_chase(ws, &reference);
    chase_stats stats;
    chase_tableau_with(ws, &fast, limits_for(variant, fast), &stats);
    ASSERT_EQ(first_difference(fast, reference), "") << variant_names[variant] << "\n" << input;

    const bool lossless = reference_has_distinguished_row(reference);
    EXPECT_EQ(distinguished_row(fast) >= 0, lossless) << input;
    // The verdict as the program reaches it, without the materialised
    // tableau, and the cells it changed, as the benchmarks count them.
    std::uint64_t changed = 0;
    EXPECT_EQ(chased_distinguished_row(ws, limits_for(variant, fast), nullptr, &changed),
              distinguished_row(fast))
        << variant_names[variant] << "\n"
        << input;
    EXPECT_EQ(changed, cells_differing(initial, reference)) << variant_names[variant] << "\n"
                                                            << input;
    if (variant == as_default) {
        EXPECT_EQ(is_lossless(ws), lossless) << input;
    }
    ++(lossless ? tally->lossless : tally->lossy);
    if (passes >= 4) ++tally->many_passes;
    add_stats(&tally->work, stats);
}

// Checks that the corpus reached the path its limits are meant to push the
// chase onto.
void expect_path_taken(limits_variant variant, const corpus_tally& tally) {
    switch (variant) {
    case no_tables:
    case small_tables:
        EXPECT_GT(tally.work.regrouped, 0U);
        break;
    case no_queue:
    case small_queue:
        EXPECT_GT(tally.work.overflows, 0U);
        break;
    case sweep_often:
        EXPECT_GT(tally.work.sweeps_again, 0U);
        break;
    case sparse_columns:
        break;
    case reverse_order:
        EXPECT_GT(tally.work.equations, 0U);
        break;
    case as_default:
        break;
    }
}

struct random_corpus {
    const char* name;
    random_shape shape;
    int cases;
    std::uint64_t seed;
};

struct random_case {
    random_corpus corpus;
    limits_variant variant;
};

void PrintTo(const random_case& c, std::ostream* out) {
    *out << c.corpus.name << "/" << variant_names[c.variant];
}

class random_workspaces : public testing::TestWithParam<random_case> {};

TEST_P(random_workspaces, chase_ends_with_the_reference_tableau) {
    const random_case& c = GetParam();
    rng g = seeded(c.corpus.seed);
    corpus_tally tally;
    for (int k = 0; k < c.corpus.cases && !HasFailure(); ++k)
        run_case(random_input(&g, c.corpus.shape), c.variant, &tally);
    if (HasFailure()) return;
    EXPECT_GT(tally.lossless, 0);
    EXPECT_GT(tally.lossy, 0);
    expect_path_taken(c.variant, tally);
}

std::vector<random_case> random_cases() {
    const random_corpus corpora[] = {
        // rows, attributes, schema size, dependencies, side size
        {"tiny", {3, 3, 3, 3, 2}, 1500, 11},
        {"small", {8, 6, 4, 6, 3}, 2500, 12},
        {"small_dense", {8, 4, 2, 10, 2}, 1500, 13},
        {"medium", {40, 14, 5, 20, 3}, 800, 14},
        {"medium_wide_sides", {60, 24, 6, 30, 6}, 300, 15},
        {"larger", {150, 30, 6, 40, 4}, 60, 16},
    };
    std::vector<random_case> cases;
    for (const random_corpus& corpus : corpora)
        for (limits_variant v : {as_default, no_tables, small_tables, no_queue, small_queue,
                                 sweep_often, reverse_order, sparse_columns}) {
            // Tables of a few rows never outgrow even a small budget, three
            // rows seldom need a table at all (the tuple of -1s takes none),
            // and never have more than a few equations pending.
            if (v == small_tables && corpus.shape.max_rows < 40) continue;
            if (v == no_tables && corpus.shape.max_rows < 8) continue;
            if (v == small_queue && corpus.shape.max_rows < 8) continue;
            cases.push_back(random_case{corpus, v});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(corpora, random_workspaces, testing::ValuesIn(random_cases()),
                         [](const testing::TestParamInfo<random_case>& info) {
                             return std::string(info.param.corpus.name) + "_" +
                                    variant_names[info.param.variant];
                         });

std::string variant_name(const testing::TestParamInfo<limits_variant>& info) {
    return variant_names[info.param];
}

class chain_workspaces : public testing::TestWithParam<limits_variant> {};

TEST_P(chain_workspaces, chase_ends_with_the_reference_tableau) {
    rng g = seeded(21);
    corpus_tally tally;
    for (int k = 0; k < 150 && !HasFailure(); ++k) {
        int length = 3 + below(&g, 28);
        int noise = below(&g, 40);
        run_case(chain_input(&g, length, noise), GetParam(), &tally);
    }
    if (HasFailure()) return;
    EXPECT_GT(tally.many_passes, 0);
    expect_path_taken(GetParam(), tally);
}

INSTANTIATE_TEST_SUITE_P(limits, chain_workspaces,
                         testing::Values(as_default, no_tables, small_tables, no_queue, small_queue,
                                         sweep_often, reverse_order, sparse_columns),
                         variant_name);

// A column of only two classes still tells rows apart. Q -> A puts rows 3
// to 5 in one class of A, the others holding -1 there; P -> B puts rows 1
// and 4 in one class of B. They agree on B, not on A, so A,B -> T must leave
// them apart, whichever table keys them (without tables: the scratch table).
class few_classes : public testing::TestWithParam<limits_variant> {};

TEST_P(few_classes, chase_ends_with_the_reference_tableau) {
    corpus_tally tally;
    run_case("A,T\nA,P\nA,B\nQ\nQ,P\nQ\n\nQ -> A\nP -> B\nA,B -> T\n", GetParam(), &tally);
}

INSTANTIATE_TEST_SUITE_P(limits, few_classes,
                         testing::Values(as_default, no_tables, small_tables, no_queue, small_queue,
                                         sweep_often, reverse_order, sparse_columns),
                         variant_name);

// Every family of the benchmark generator at small sizes, several seeds each.
class generated_families : public testing::TestWithParam<limits_variant> {};

TEST_P(generated_families, chase_ends_with_the_reference_tableau) {
    const input_request requests[] = {
        {"chain", 30, 10, 10, 1},  {"random", 30, 10, 12, 1}, {"nodeps", 20, 8, 0, 1},
        {"sparse", 40, 8, 60, 1},  {"copies", 40, 8, 12, 1},  {"hub", 25, 8, 6, 1},
        {"edges", 25, 0, 0, 1},    {"ring", 25, 0, 0, 1},     {"window", 20, 0, 0, 1},
        {"payload", 15, 12, 0, 1}, {"blocks", 5, 40, 0, 1},   {"blocks", 3, 7, 0, 1},
        {"copies", 60, 5, 3, 1},   {"ring", 2, 0, 0, 1},      {"payload", 2, 1, 0, 1},
        {"path", 25, 0, 0, 1},     {"cycle", 25, 0, 0, 1},    {"cycle2", 25, 0, 0, 1},
        {"cycle", 2, 0, 0, 1},     {"budget", 12, 16, 2, 1},  {"budget", 5, 6, 3, 1},
        {"pairs", 40, 6, 0, 1},    {"pairs", 60, 9, 0, 1},    {"single", 30, 0, 0, 1},
        {"single", 1, 0, 0, 1},    {"shared", 40, 6, 0, 1},   {"shared", 60, 9, 0, 1},
        {"bigrhs", 20, 6, 0, 1},   {"bigrhs", 12, 12, 0, 1},
    };
    corpus_tally tally;
    for (const input_request& base : requests)
        for (std::uint64_t seed = 1; seed <= 4 && !HasFailure(); ++seed) {
            input_request q = base;
            q.seed = seed;
            std::string problem;
            const std::string text = generate_input(q, &problem);
            ASSERT_FALSE(text.empty()) << q.family << ": " << problem;
            SCOPED_TRACE(q.family);
            run_case(text, GetParam(), &tally);
        }
    if (HasFailure()) return;
    EXPECT_GT(tally.lossless, 0);
    EXPECT_GT(tally.lossy, 0);
    expect_path_taken(GetParam(), tally);
    // Without tables the ring of the budget family has sweeps put off until
    // nothing else is left.
    if (GetParam() == no_tables) {
        EXPECT_GT(tally.work.deferred, 0U);
    }
    // Once the shared columns fill with -1, left sides are swept by the
    // bits of those rows; never while no column is dense.
    if (GetParam() == sparse_columns) {
        EXPECT_EQ(tally.work.bit_sweeps, 0U);
    } else {
        EXPECT_GT(tally.work.bit_sweeps, 0U);
    }
    // Rows that come to be one class with another in every column, as in the
    // pairs of shared columns, are left out of sweeps without a table; under
    // sparse columns these small runs meet too few such rows for the search
    // to start.
    if (GetParam() != sparse_columns) {
        EXPECT_GT(tally.work.twins, 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(limits, generated_families,
                         testing::Values(as_default, no_tables, small_tables, no_queue, small_queue,
                                         sweep_often, reverse_order, sparse_columns),
                         variant_name);

// Sweeps by bits over many words of 64 rows: the pairs of shared columns at
// a few hundred rows, where the rows holding -1 in both columns of a left
// side are few and far apart, so most words, four at a time too, hold none.
class many_words : public testing::TestWithParam<limits_variant> {};

TEST_P(many_words, chase_ends_with_the_reference_tableau) {
    const input_request requests[] = {{"pairs", 700, 16, 0, 1}, {"shared", 700, 16, 0, 1}};
    corpus_tally tally;
    for (const input_request& q : requests) {
        std::string problem;
        const std::string text = generate_input(q, &problem);
        ASSERT_FALSE(text.empty()) << q.family << ": " << problem;
        SCOPED_TRACE(q.family);
        run_case(text, GetParam(), &tally);
    }
    if (GetParam() != sparse_columns) {
        EXPECT_GT(tally.work.bit_sweeps, 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(limits, many_words,
                         testing::Values(as_default, no_tables, small_tables, no_queue, small_queue,
                                         sweep_often, reverse_order, sparse_columns),
                         variant_name);

}  // namespace
