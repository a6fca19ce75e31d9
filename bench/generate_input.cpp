// The input generator; see generate_input.h. Randomness comes from
// xorshift64*, written out here, so no library distribution can change the
// output.
#include "bench/generate_input.h"

#include <utility>
#include <vector>

namespace {

struct rng {
    std::uint64_t state;
};

std::uint64_t next_random(rng* g) {
    g->state ^= g->state >> 12;
    g->state ^= g->state << 25;
    g->state ^= g->state >> 27;
    return g->state * 0x2545F4914F6CDD1DULL;
}

// A number in 0 .. n - 1; n > 0.
int below(rng* g, int n) {
    return static_cast<int>(next_random(g) % static_cast<std::uint64_t>(n));
}

// Fisher-Yates shuffle.
void shuffle(rng* g, std::vector<std::string>* lines) {
    for (std::size_t k = lines->size(); k > 1; --k)
        std::swap((*lines)[k - 1],
                  (*lines)[static_cast<std::size_t>(below(g, static_cast<int>(k)))]);
}

std::string name_of(int a) { return "A" + std::to_string(a); }

// A schema line: attribute first, then extra random attributes (repeats
// allowed; the tool keeps each name once).
std::string schema_line(rng* g, int first, int extra, int attributes) {
    std::string line = name_of(first);
    for (int k = 0; k < extra; ++k) line += "," + name_of(below(g, attributes));
    return line;
}

// One side of a dependency: count random names.
std::string side(rng* g, int count, int attributes) {
    std::string text;
    for (int k = 0; k < count; ++k) text += (k > 0 ? "," : "") + name_of(below(g, attributes));
    return text;
}

void chain_lines(const input_request& q, rng* g, std::vector<std::string>* schemas,
                 std::vector<std::string>* deps) {
    const int edges = q.dependencies < q.schemas ? q.dependencies : q.schemas;
    for (int i = 0; i < edges; ++i)
        schemas->push_back(name_of(i % q.attributes) + "," + name_of((i + 1) % q.attributes));
    for (int k = edges; k < q.schemas; ++k)
        schemas->push_back(schema_line(g, (k + 1) % q.attributes, 1 + below(g, 3), q.attributes));
    shuffle(g, schemas);
    for (int i = 0; i < q.dependencies; ++i)
        deps->push_back(name_of(i % q.attributes) + " -> " + name_of((i + 1) % q.attributes));
    shuffle(g, deps);
}

void random_lines(const input_request& q, rng* g, std::vector<std::string>* schemas,
                  std::vector<std::string>* deps) {
    for (int k = 0; k < q.schemas; ++k)
        schemas->push_back(schema_line(g, k % q.attributes, 1 + below(g, 7), q.attributes));
    if (q.family == "nodeps") return;
    for (int k = 0; k < q.dependencies; ++k) {
        std::string lhs = side(g, 1 + below(g, 3), q.attributes);
        deps->push_back(lhs + " -> " + side(g, 1 + below(g, 2), q.attributes));
    }
}

}  // namespace

std::string generate_input(const input_request& q, std::string* problem) {
    if (q.family != "chain" && q.family != "random" && q.family != "nodeps") {
        *problem = "unknown family '" + q.family + "'";
        return "";
    }
    if (q.attributes < 2 || q.schemas < q.attributes || q.dependencies < 0) {
        *problem = "need at least 2 attributes, as many schemas as attributes, and no fewer "
                   "than 0 dependencies";
        return "";
    }
    rng g{q.seed * 0x9E3779B97F4A7C15ULL + 0x1234567ULL};
    std::vector<std::string> schemas;
    std::vector<std::string> deps;
    if (q.family == "chain")
        chain_lines(q, &g, &schemas, &deps);
    else
        random_lines(q, &g, &schemas, &deps);
    std::string text;
    for (const std::string& s : schemas) text += s + "\n";
    text += "\n";
    for (const std::string& d : deps) text += d + "\n";
    return text;
}
