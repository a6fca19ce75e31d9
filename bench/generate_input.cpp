// The input generator; see generate_input.h. Randomness comes from
// xorshift64*, written out here, so no library distribution can change the
// output.
#include "bench/generate_input.h"

#include <algorithm>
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

// A names from first to last, comma-separated.
std::string name_range(int first, int last) {
    std::string text;
    for (int a = first; a <= last; ++a) text += (a > first ? "," : "") + name_of(a);
    return text;
}

struct lines {
    std::vector<std::string> schemas;
    std::vector<std::string> deps;
};

void random_rules(const input_request& q, rng* g, lines* out) {
    for (int k = 0; k < q.dependencies; ++k) {
        std::string lhs = side(g, 1 + below(g, 3), q.attributes);
        out->deps.push_back(lhs + " -> " + side(g, 1 + below(g, 2), q.attributes));
    }
}

void chain_lines(const input_request& q, rng* g, lines* out) {
    const int edges = std::min(q.dependencies, q.schemas);
    for (int i = 0; i < edges; ++i)
        out->schemas.push_back(name_of(i % q.attributes) + "," + name_of((i + 1) % q.attributes));
    for (int k = edges; k < q.schemas; ++k)
        out->schemas.push_back(
            schema_line(g, (k + 1) % q.attributes, 1 + below(g, 3), q.attributes));
    shuffle(g, &out->schemas);
    for (int i = 0; i < q.dependencies; ++i)
        out->deps.push_back(name_of(i % q.attributes) + " -> " + name_of((i + 1) % q.attributes));
    shuffle(g, &out->deps);
}

void random_lines(const input_request& q, rng* g, lines* out) {
    const int most_extra = q.family == "sparse" ? 3 : 7;
    for (int k = 0; k < q.schemas; ++k)
        out->schemas.push_back(
            schema_line(g, k % q.attributes, 1 + below(g, most_extra), q.attributes));
    if (q.family != "nodeps") random_rules(q, g, out);
}

void copies_lines(const input_request& q, rng* g, lines* out) {
    std::vector<std::string> base;
    for (int k = 0; k < q.attributes; ++k)
        base.push_back(schema_line(g, k, 1 + below(g, 3), q.attributes));
    for (int k = 0; k < q.schemas; ++k)
        out->schemas.push_back(base[static_cast<std::size_t>(k % q.attributes)]);
    random_rules(q, g, out);
}

void hub_lines(const input_request& q, lines* out) {
    for (int k = 0; k < q.schemas; ++k) out->schemas.push_back("H," + name_of(k % q.attributes));
    for (int k = std::min(q.dependencies, q.attributes) - 1; k >= 0; --k)
        out->deps.push_back("H -> " + name_of(k));
}

void edges_lines(const input_request& q, lines* out) {
    const int n = q.schemas;
    for (int i = 0; i < n; ++i) out->schemas.push_back(name_of(i) + "," + name_of(i + 1));
    if (q.family == "ring") out->deps.push_back(name_of(n) + " -> " + name_of(0));
    for (int i = n - 1; i >= 0; --i) out->deps.push_back(name_of(i) + " -> " + name_of(i + 1));
}

void window_lines(const input_request& q, lines* out) {
    const int n = q.schemas;
    for (int i = 0; i < n; ++i) out->schemas.push_back(name_range(i, i + 3));
    for (int i = n - 1; i >= 0; --i) {
        const std::string lhs = name_range(i, i + 2) + " -> ";
        for (int from = i + 3; from >= i; --from)
            out->deps.push_back(lhs + name_range(from, i + 3));
    }
}

void payload_lines(const input_request& q, lines* out) {
    const int n = q.schemas;
    for (int i = 0; i + 1 < n; ++i)
        out->schemas.push_back(name_of(i) + "," + name_of(i + 1) + ",Z");
    std::string payload;
    for (int p = 1; p <= q.attributes; ++p) payload += ",P" + std::to_string(p);
    out->schemas.push_back(payload.substr(1));
    for (int i = n - 2; i >= 0; --i)
        out->deps.push_back(name_of(i) + ",Z -> " + name_of(i + 1) + payload);
}

void blocks_lines(const input_request& q, rng* g, lines* out) {
    const int width = q.attributes / q.schemas;
    for (int k = 0; k < q.schemas; ++k) {
        const int last = k + 1 == q.schemas ? q.attributes - 1 : (k + 1) * width + 1;
        out->schemas.push_back(name_range(k * width, std::min(last, q.attributes - 1)));
    }
    for (int i = 0; i + 1 < q.attributes; ++i)
        out->deps.push_back(name_of(i) + " -> " + name_of(i + 1));
    shuffle(g, &out->deps);
}

bool known_family(const std::string& f) {
    for (const char* name : {"chain", "random", "nodeps", "sparse", "copies", "hub", "edges",
                             "ring", "window", "payload", "blocks"})
        if (f == name) return true;
    return false;
}

}  // namespace

std::string generate_input(const input_request& q, std::string* problem) {
    const std::string& f = q.family;
    if (!known_family(f)) {
        *problem = "unknown family '" + f + "'";
        return "";
    }
    const bool by_attribute =
        f == "chain" || f == "random" || f == "nodeps" || f == "sparse" || f == "copies";
    if (by_attribute && (q.attributes < 2 || q.schemas < q.attributes || q.dependencies < 0)) {
        *problem = "need at least 2 attributes, as many schemas as attributes, and no fewer "
                   "than 0 dependencies";
        return "";
    }
    if ((f == "hub" && (q.schemas < 1 || q.attributes < 1 || q.dependencies < 0)) ||
        ((f == "edges" || f == "ring" || f == "window") && q.schemas < 1) ||
        (f == "payload" && (q.schemas < 2 || q.attributes < 1)) ||
        (f == "blocks" && (q.schemas < 1 || q.attributes < 2 * q.schemas))) {
        *problem = "sizes out of range for family '" + f + "'";
        return "";
    }
    rng g{q.seed * 0x9E3779B97F4A7C15ULL + 0x1234567ULL};
    lines out;
    if (f == "chain")
        chain_lines(q, &g, &out);
    else if (f == "random" || f == "nodeps" || f == "sparse")
        random_lines(q, &g, &out);
    else if (f == "copies")
        copies_lines(q, &g, &out);
    else if (f == "hub")
        hub_lines(q, &out);
    else if (f == "edges" || f == "ring")
        edges_lines(q, &out);
    else if (f == "window")
        window_lines(q, &out);
    else if (f == "payload")
        payload_lines(q, &out);
    else
        blocks_lines(q, &g, &out);
    std::string text;
    for (const std::string& s : out.schemas) text += s + "\n";
    text += "\n";
    for (const std::string& d : out.deps) text += d + "\n";
    return text;
}
