// Dependency preservation: decompositions worked by hand (a Boyce-Codd
// decomposition that loses a dependency, a third normal form synthesis that
// keeps them all), and on random small inputs the closure through the
// schemas against the closure under the full projections of the
// dependencies, built subset by subset.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "chase/preservation.h"
#include "test_support.h"
#include "workspace/workspace.h"

namespace {

// The names of columns, by the workspace's table.
std::vector<std::string> names_of(const workspace& ws, const std::vector<std::int32_t>& columns) {
    std::vector<std::string> out;
    for (std::int32_t c : columns) out.push_back(ws.attribute_table[static_cast<std::size_t>(c)]);
    return out;
}

TEST(preservation, decompositions_worked_by_hand) {
    struct expected_entry {
        bool preserved;
        std::vector<std::string> closure;  // in the table's (sorted) order
    };
    struct {
        const char* name;
        std::string input;
        std::vector<expected_entry> entries;
    } cases[] = {
        // R(A,B,C) with A,B -> C and C -> B into BCNF: {A, C}, {B, C}. C -> B
        // holds within {B, C}; A,B -> C is lost: through {A, C} the closure
        // of A is A, through {B, C} that of B is B.
        {"Boyce-Codd normal form loses A,B -> C",
         "A,C\nB,C\n\nA,B -> C\nC -> B\n",
         {{false, {"A", "B"}}, {true, {"B", "C"}}}},
        // R(A,B,C,D) with A -> B, B -> C synthesised into third normal form:
        // {A, B}, {B, C} and the key {A, D}. Each dependency lies in a schema.
        {"third normal form synthesis keeps them all",
         "A,B\nB,C\nA,D\n\nA -> B\nB -> C\n",
         {{true, {"A", "B", "C"}}, {true, {"B", "C"}}}},
        // A dependency that no single schema holds but that follows from
        // two that do: A -> C from A -> B in {A, B} and B -> C in {B, C}.
        {"a transitive dependency follows",
         "A,B\nB,C\n\nA -> B\nB -> C\nA -> C\n",
         {{true, {"A", "B", "C"}}, {true, {"B", "C"}}, {true, {"A", "B", "C"}}}},
        // The closure goes through the schemas in rounds: A -> D needs B from
        // {A, B}, then C from {B, C}, then D from {C, D}.
        {"rounds through the schemas",
         "A,B\nB,C\nC,D\n\nA -> B\nB -> C\nC -> D\nA -> D\n",
         {{true, {"A", "B", "C", "D"}},
          {true, {"B", "C", "D"}},
          {true, {"C", "D"}},
          {true, {"A", "B", "C", "D"}}}},
        // Multivalued dependencies take no part and get no entry.
        {"a multivalued dependency", "A,B\nA,C\n\nA ->> B\nB -> C\n", {{false, {"B"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workspace ws;
        ASSERT_TRUE(load_workspace(c.input, &ws));
        const std::vector<dependency_preservation> found = check_preservation(ws);
        ASSERT_EQ(found.size(), c.entries.size());
        for (std::size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].preserved, c.entries[k].preserved) << k;
            EXPECT_EQ(names_of(ws, found[k].closure), c.entries[k].closure) << k;
        }
    }
}

using mask = std::uint64_t;

mask mask_of(const std::vector<std::int32_t>& columns) {
    mask m = 0;
    for (std::int32_t c : columns) m |= mask{1} << c;
    return m;
}

struct fd {
    mask lhs;
    mask rhs;
};

mask closure_under(const std::vector<fd>& rules, mask x) {
    for (bool grew = true; grew;) {
        grew = false;
        for (const fd& r : rules)
            if ((r.lhs & ~x) == 0 && (r.rhs & ~x) != 0) {
                x |= r.rhs;
                grew = true;
            }
    }
    return x;
}

// On random inputs of up to 6 attributes: the projection of the
// dependencies on each schema, every subset X of it with X -> (X+ within
// the schema), together imply X -> Y exactly when the closure through the
// schemas reaches Y, and that closure is X's closure under the projections.
TEST(preservation, agrees_with_the_closure_under_the_full_projections) {
    std::mt19937 rng(20261215);
    auto pick = [&rng](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    int lost = 0;
    for (int n = 0; n < 400; ++n) {
        const std::size_t attributes = 2 + pick(5);
        std::string text;
        std::vector<bool> used(attributes);
        for (std::size_t s = 1 + pick(4); s > 0; --s) {
            std::string line;
            for (std::size_t a = 0; a < attributes; ++a)
                if (pick(2) == 0) {
                    line += std::string(1, static_cast<char>('A' + a)) + ",";
                    used[a] = true;
                }
            if (line.empty()) {
                line = "A,";
                used[0] = true;
            }
            line.back() = '\n';
            text += line;
        }
        text += "\n";
        std::vector<char> names;
        for (std::size_t a = 0; a < attributes; ++a)
            if (used[a]) names.push_back(static_cast<char>('A' + a));
        for (std::size_t d = pick(5); d > 0; --d) {
            std::string side;
            for (std::size_t k = pick(3); k > 0; --k)
                side += std::string(1, names[pick(names.size())]) + ",";
            if (!side.empty()) side.pop_back();
            text += side + " -> " + std::string(1, names[pick(names.size())]) + "\n";
        }
        SCOPED_TRACE(text);
        workspace ws;
        ASSERT_TRUE(load_workspace(text, &ws));

        std::vector<fd> rules;
        for (const dependency& d : ws.dependency_list)
            rules.push_back({mask_of(d.lhs), mask_of(d.rhs)});
        std::vector<fd> projected;
        for (const schema& s : ws.schema_list) {
            const mask sm = mask_of(s.columns);
            for (mask x = sm;; x = (x - 1) & sm) {  // every subset of the schema
                projected.push_back({x, closure_under(rules, x) & sm});
                if (x == 0) break;
            }
        }
        const std::vector<dependency_preservation> found = check_preservation(ws);
        ASSERT_EQ(found.size(), ws.dependency_list.size());
        for (const dependency_preservation& p : found) {
            const dependency& d = ws.dependency_list[static_cast<std::size_t>(p.dependency)];
            const mask reached = closure_under(projected, mask_of(d.lhs));
            EXPECT_EQ(mask_of(p.closure), reached);
            EXPECT_EQ(p.preserved, (mask_of(d.rhs) & ~reached) == 0);
            if (!p.preserved) ++lost;
        }
    }
    EXPECT_GT(lost, 0);  // the inputs do lose dependencies
}

}  // namespace
