// Differential test of the fast chase against the pairwise reference chase.
//
// Seeded random inputs (text, loaded through the real reader and parsers) are
// chased by both, pass by pass in lock step: after every pass the two working
// tableaux must hold the same symbols, and both must stop after the same pass.
// The inputs cover what the grouping, the merging and the skipping of
// unchanged dependencies have to get right: names repeated within a schema or
// a side, empty schemas, empty sides, a name on both sides, dependencies in
// shuffled chain order that need many passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "chase/chase.h"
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
    for (std::int32_t c = 0; c < a.cols; ++c)
        for (std::int32_t r = 0; r < a.rows; ++r) {
            std::size_t k = static_cast<std::size_t>(c) * static_cast<std::size_t>(a.rows) +
                            static_cast<std::size_t>(r);
            if (a.cells[k] != b.cells[k])
                return "row " + std::to_string(r) + " column " + std::to_string(c) + ": fast " +
                       std::to_string(a.cells[k]) + ", reference " + std::to_string(b.cells[k]);
        }
    return "";
}

// How the fast chase's memo is set up: as start_chase() leaves it, or pushed
// onto its general paths (logs that overflow almost at once, so dependencies
// with one left-side column group afresh; no absorbed bits, so every merge
// rewrites its whole column), which large tableaux take.
enum memo_variant { as_started, tiny_logs, no_absorbed_bits };

struct chase_outcome {
    std::int32_t passes = 0;
    bool lossless = false;
};

// Chases the loaded workspace with both chases in lock step, failing the test
// at the first pass after which their tableaux differ or after which only one
// of them stops. Returns what both agreed on.
chase_outcome compare_chases(const std::string& input, memo_variant variant) {
    chase_outcome outcome;
    tableau fast;
    tableau reference;
    make_initial_tableau(&fast);
    reference_initial_tableau(&reference);
    EXPECT_EQ(first_difference(fast, reference), "") << "initial tableau\n" << input;

    tableau fast_snapshot;
    fast_snapshot.rows = fast.rows;
    fast_snapshot.cols = fast.cols;
    fast_snapshot.cells.reset(new std::int32_t[static_cast<std::size_t>(fast.rows) *
                                               static_cast<std::size_t>(fast.cols)]);
    tableau reference_snapshot;
    reference_snapshot.rows = fast.rows;
    reference_snapshot.cols = fast.cols;
    reference_snapshot.cells.reset(new std::int32_t[static_cast<std::size_t>(fast.rows) *
                                                    static_cast<std::size_t>(fast.cols)]);
    chase_memo memo;
    start_chase(fast, &memo);
    if (variant == tiny_logs) memo.log_cap = 1;
    if (variant == no_absorbed_bits) memo.track_absorbed = false;
    // Every pass but the last replaces a symbol by a smaller one.
    const std::int64_t bound = static_cast<std::int64_t>(fast.rows) * (fast.cols + 1) + 2;
    for (std::int32_t pass = 1; pass <= bound; ++pass) {
        copy_tableau(fast, &fast_snapshot);
        copy_tableau(reference, &reference_snapshot);
        chase_pass(&fast, &memo);
        reference_chase_pass(&reference);
        std::string difference = first_difference(fast, reference);
        if (!difference.empty()) {
            ADD_FAILURE() << "after pass " << pass << ", " << difference << "\n" << input;
            return outcome;
        }
        bool fast_done = tableaux_equal(fast, fast_snapshot);
        bool reference_done = tableaux_equal(reference, reference_snapshot);
        if (fast_done != reference_done) {
            ADD_FAILURE() << "only one chase stops after pass " << pass << "\n" << input;
            return outcome;
        }
        if (fast_done) {
            outcome.passes = pass;
            outcome.lossless = reference_has_distinguished_row(reference);
            EXPECT_EQ(has_distinguished_row(fast), outcome.lossless) << input;
            return outcome;
        }
    }
    ADD_FAILURE() << "no end after " << bound << " passes\n" << input;
    return outcome;
}

// Runs the whole test both ways on the loaded workspace and checks that the
// verdicts and pass counts agree with each other and with the lock-step run.
void compare_whole_tests(const std::string& input, const chase_outcome& stepped) {
    std::int32_t fast_passes = -1;
    std::int32_t reference_passes = -1;
    bool fast = is_lossless(&fast_passes);
    bool reference = reference_is_lossless(&reference_passes);
    EXPECT_EQ(fast, reference) << input;
    EXPECT_EQ(fast_passes, reference_passes) << input;
    EXPECT_EQ(fast_passes, stepped.passes) << input;
    EXPECT_EQ(fast, stepped.lossless) << input;
}

// What a corpus exercised, so that a generator that drifts into trivial
// inputs is noticed.
struct corpus_tally {
    int lossless = 0;
    int lossy = 0;
    int many_passes = 0;  // four passes or more
};

void run_case(const std::string& input, memo_variant variant, corpus_tally* tally) {
    std::string message;
    ASSERT_TRUE(load_workspace(input, &message)) << message << "\n" << input;
    chase_outcome stepped = compare_chases(input, variant);
    if (testing::Test::HasFailure()) return;
    compare_whole_tests(input, stepped);
    ++(stepped.lossless ? tally->lossless : tally->lossy);
    if (stepped.passes >= 4) ++tally->many_passes;
}

struct random_corpus {
    const char* name;
    random_shape shape;
    int cases;
    std::uint64_t seed;
    memo_variant variant;
};

void PrintTo(const random_corpus& corpus, std::ostream* out) { *out << corpus.name; }

class random_workspaces : public testing::TestWithParam<random_corpus> {
  protected:
    void TearDown() override { clear_workspace(); }
};

TEST_P(random_workspaces, fast_chase_matches_reference_after_every_pass) {
    const random_corpus& corpus = GetParam();
    rng g = seeded(corpus.seed);
    corpus_tally tally;
    for (int k = 0; k < corpus.cases && !HasFailure(); ++k)
        run_case(random_input(&g, corpus.shape), corpus.variant, &tally);
    if (HasFailure()) return;
    EXPECT_GT(tally.lossless, 0);
    EXPECT_GT(tally.lossy, 0);
}

INSTANTIATE_TEST_SUITE_P(
    corpora, random_workspaces,
    testing::Values(
        // rows, attributes, schema size, dependencies, side size
        random_corpus{"tiny", {3, 3, 3, 3, 2}, 1500, 11, as_started},
        random_corpus{"small", {8, 6, 4, 6, 3}, 2500, 12, as_started},
        random_corpus{"small_dense", {8, 4, 2, 10, 2}, 1500, 13, as_started},
        random_corpus{"medium", {40, 14, 5, 20, 3}, 800, 14, as_started},
        random_corpus{"medium_wide_sides", {60, 24, 6, 30, 6}, 300, 15, as_started},
        random_corpus{"larger", {150, 30, 6, 40, 4}, 60, 16, as_started},
        random_corpus{"small_tiny_logs", {8, 6, 4, 6, 3}, 1000, 17, tiny_logs},
        random_corpus{"medium_tiny_logs", {40, 14, 5, 20, 3}, 300, 18, tiny_logs},
        random_corpus{"small_no_absorbed_bits", {8, 6, 4, 6, 3}, 1000, 19, no_absorbed_bits},
        random_corpus{"medium_no_absorbed_bits", {40, 14, 5, 20, 3}, 300, 20, no_absorbed_bits}),
    [](const testing::TestParamInfo<random_corpus>& info) { return info.param.name; });

class chain_workspaces : public testing::TestWithParam<memo_variant> {
  protected:
    void TearDown() override { clear_workspace(); }
};

TEST_P(chain_workspaces, fast_chase_matches_reference_over_many_passes) {
    rng g = seeded(21);
    corpus_tally tally;
    for (int k = 0; k < 150 && !HasFailure(); ++k) {
        int length = 3 + below(&g, 28);
        int noise = below(&g, 40);
        run_case(chain_input(&g, length, noise), GetParam(), &tally);
    }
    if (HasFailure()) return;
    EXPECT_GT(tally.many_passes, 0);
}

std::string variant_name(const testing::TestParamInfo<memo_variant>& info) {
    static const char* const names[] = {"as_started", "tiny_logs", "no_absorbed_bits"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(memos, chain_workspaces,
                         testing::Values(as_started, tiny_logs, no_absorbed_bits), variant_name);

// The reference itself must follow the textbook loop: the pass counts of the
// worked examples depend on the order pairs and dependencies are visited in.
struct worked_example {
    const char* name;
    const char* input;
    bool lossless;
    std::int32_t passes;
};

void PrintTo(const worked_example& example, std::ostream* out) { *out << example.name; }

class reference_examples : public testing::TestWithParam<worked_example> {
  protected:
    void TearDown() override { clear_workspace(); }
};

TEST_P(reference_examples, reference_gives_textbook_verdict_and_passes) {
    const worked_example& example = GetParam();
    ASSERT_TRUE(load_workspace(example.input));
    std::int32_t passes = -1;
    EXPECT_EQ(reference_is_lossless(&passes), example.lossless);
    EXPECT_EQ(passes, example.passes);
}

INSTANTIATE_TEST_SUITE_P(
    textbook, reference_examples,
    testing::Values(worked_example{"two_schemas", "A,B\nB,C\n\nB -> C\n", true, 2},
                    worked_example{"chain_forward", "A,B\nB,C\nC,D\n\nB -> C\nC -> D\n", true, 2},
                    worked_example{"chain_reversed", "A,B\nB,C\nC,D\n\nC -> D\nB -> C\n", true, 3},
                    worked_example{"five_schemas",
                                   "A,D\nA,B\nB,E\nC,D,E\nA,E\n\nA -> C\nB -> C\nC -> D\nD,E -> C\n"
                                   "C,E -> A\n",
                                   true, 2},
                    worked_example{
                        "five_schemas_reversed",
                        "A,D\nA,B\nB,E\nC,D,E\nA,E\n\nC,E -> A\nD,E -> C\nC -> D\nB -> C\n"
                        "A -> C\n",
                        true, 5}),
    [](const testing::TestParamInfo<worked_example>& info) { return info.param.name; });

}  // namespace
