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

// Shuffled edge rules over edge schemas; cycle closes the chain with
// A_n -> A_0, cycle2 with the two-column rule A_(n/2),A_n -> A_0, each
// listed last.
void path_lines(const input_request& q, rng* g, lines* out) {
    const int n = q.schemas;
    for (int i = 0; i < n; ++i) out->schemas.push_back(name_of(i) + "," + name_of(i + 1));
    for (int i = 0; i < n; ++i) out->deps.push_back(name_of(i) + " -> " + name_of(i + 1));
    shuffle(g, &out->deps);
    if (q.family == "cycle") out->deps.push_back(name_of(n) + " -> " + name_of(0));
    if (q.family == "cycle2")
        out->deps.push_back(name_of(n / 2) + "," + name_of(n) + " -> " + name_of(0));
}

// Left sides with many distinct tuples, then a ring of two-column left sides.
// Pair rows 2j, 2j+1 share G_j and rows 2j-1, 2j share H_j; G_j -> U_1..U_p
// and H_j -> V_1..V_p make every U_a and V_b a column of classes of two rows
// that no two rows share in both, so each left side U_a,V_b -> T keys every
// pair row under a tuple of its own. The ring rows {X_k, X_k+1, W} and the
// rules X_k,W -> X_k+1 (k < n, X_n being X_0) follow, in reverse.
void budget_lines(const input_request& q, lines* out) {
    const int n = q.schemas;
    const int pair_rows = q.attributes;
    const int p = q.dependencies;
    auto g_of = [](int j) { return "G" + std::to_string(j); };
    auto h_of = [](int j) { return "H" + std::to_string(j); };
    auto x_of = [n](int k) { return "X" + std::to_string(k % n); };
    std::string us;
    std::string vs;
    for (int a = 1; a <= p; ++a) {
        us += (a > 1 ? "," : "") + std::string("U") + std::to_string(a);
        vs += (a > 1 ? "," : "") + std::string("V") + std::to_string(a);
    }
    for (int k = 0; k < pair_rows; ++k)
        out->schemas.push_back(g_of(k / 2) + "," + h_of((k + 1) / 2));
    out->schemas.push_back(us + "," + vs + ",T");
    for (int k = 0; k < n; ++k) out->schemas.push_back(x_of(k) + "," + x_of(k + 1) + ",W");
    for (int j = 0; j < (pair_rows + 1) / 2; ++j) out->deps.push_back(g_of(j) + " -> " + us);
    for (int j = 0; j <= pair_rows / 2; ++j) out->deps.push_back(h_of(j) + " -> " + vs);
    for (int a = 1; a <= p; ++a)
        for (int b = 1; b <= p; ++b)
            out->deps.push_back("U" + std::to_string(a) + ",V" + std::to_string(b) + " -> T");
    for (int k = n - 1; k >= 0; --k) out->deps.push_back(x_of(k) + ",W -> " + x_of(k + 1));
}

// n schemas of two to four of k shared columns S_i; every pair i < j is a
// left side, S_i,S_j -> S_((i+j+1) mod k).
void pairs_lines(const input_request& q, rng* g, lines* out) {
    const int k = q.attributes;
    auto s_of = [](int i) { return "S" + std::to_string(i); };
    for (int r = 0; r < q.schemas; ++r) {
        std::string line = s_of(r % k);
        const int extra = 1 + below(g, 3);
        for (int e = 0; e < extra; ++e) line += "," + s_of(below(g, k));
        out->schemas.push_back(line);
    }
    for (int i = 0; i < k; ++i)
        for (int j = i + 1; j < k; ++j)
            out->deps.push_back(s_of(i) + "," + s_of(j) + " -> " + s_of((i + j + 1) % k));
}

// n schemas {X_i}; X_2i,X_2i+1 -> X_2i+2,X_2i+3 while i + 3 < n.
void single_lines(const input_request& q, lines* out) {
    auto x_of = [](int i) { return "X" + std::to_string(i); };
    for (int i = 0; i < q.schemas; ++i) out->schemas.push_back(x_of(i));
    for (int i = 0; 2 * i + 3 < q.schemas; ++i)
        out->deps.push_back(x_of(2 * i) + "," + x_of(2 * i + 1) + " -> " + x_of(2 * i + 2) + "," +
                            x_of(2 * i + 3));
}

// The schemas of pairs, the first with C too; S_i -> C for every i, then
// C,S_i,S_j -> S_((i+j+1) mod k) for every pair i < j.
void shared_lines(const input_request& q, rng* g, lines* out) {
    pairs_lines(q, g, out);
    const int k = q.attributes;
    auto s_of = [](int i) { return "S" + std::to_string(i); };
    out->schemas[0] += ",C";
    std::vector<std::string> deps;
    for (int i = 0; i < k; ++i) deps.push_back(s_of(i) + " -> C");
    for (int i = 0; i < k; ++i)
        for (int j = i + 1; j < k; ++j)
            deps.push_back("C," + s_of(i) + "," + s_of(j) + " -> " + s_of((i + j + 1) % k));
    out->deps.swap(deps);
}

// Edge schemas {A_i, A_i+1} for i < n; for each i in reverse order, the rule
// A_i -> A_i+1 .. A_min(i+a, n).
void bigrhs_lines(const input_request& q, lines* out) {
    const int n = q.schemas;
    for (int i = 0; i < n; ++i) out->schemas.push_back(name_range(i, i + 1));
    for (int i = n - 1; i >= 0; --i)
        out->deps.push_back(name_of(i) + " -> " + name_range(i + 1, std::min(i + q.attributes, n)));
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

void mvd_lines(const input_request& q, lines* out) {
    out->schemas.push_back("K," + name_range(1, q.dependencies));
    out->schemas.emplace_back("K,B");
    if (q.family == "mvd") out->schemas.emplace_back("C");
    for (int i = 1; i <= q.dependencies; ++i)
        out->deps.push_back("K ->> " + name_of(q.family == "mvd" ? i : q.dependencies + 1 - i));
}

// Random schemas of two to four attributes, then d functional rules of one
// or two names on the left and one on the right, then d multivalued rules
// of one or two names on each side.
void mvdrandom_lines(const input_request& q, rng* g, lines* out) {
    for (int k = 0; k < q.schemas; ++k)
        out->schemas.push_back(schema_line(g, k % q.attributes, 1 + below(g, 3), q.attributes));
    for (int k = 0; k < q.dependencies; ++k) {
        std::string lhs = side(g, 1 + below(g, 2), q.attributes);
        out->deps.push_back(lhs + " -> " + side(g, 1, q.attributes));
    }
    for (int k = 0; k < q.dependencies; ++k) {
        std::string lhs = side(g, 1 + below(g, 2), q.attributes);
        out->deps.push_back(lhs + " ->> " + side(g, 1 + below(g, 2), q.attributes));
    }
}

// Chain schemas over the ring of attributes, then its rules, each written
// dependencies times in a row, in reverse order; repeatedgaps leaves out
// every eighth rule.
void repeated_lines(const input_request& q, rng* g, lines* out) {
    const int edges = std::min(q.attributes, q.schemas);
    for (int i = 0; i < edges; ++i)
        out->schemas.push_back(name_of(i) + "," + name_of((i + 1) % q.attributes));
    for (int k = edges; k < q.schemas; ++k)
        out->schemas.push_back(
            schema_line(g, (k + 1) % q.attributes, 1 + below(g, 3), q.attributes));
    shuffle(g, &out->schemas);
    for (int i = q.attributes - 1; i >= 0; --i) {
        if (q.family == "repeatedgaps" && (i + 1) % 8 == 0) continue;
        const std::string rule = name_of(i) + " -> " + name_of((i + 1) % q.attributes);
        for (int k = 0; k < q.dependencies; ++k) out->deps.push_back(rule);
    }
}

bool known_family(const std::string& f) {
    const std::string names = std::string(" ") + generate_families + " ";
    return !f.empty() && f.find(' ') == std::string::npos &&
           names.find(" " + f + " ") != std::string::npos;
}

}  // namespace

const char* const generate_families =
    "chain random nodeps sparse copies hub edges ring window payload blocks path cycle cycle2 "
    "budget pairs single shared mvd mvdstop repeated repeatedgaps bigrhs mvdrandom";

std::string generate_input(const input_request& q, std::string* problem) {
    const std::string& f = q.family;
    if (!known_family(f)) {
        *problem = "unknown family '" + f + "'";
        return "";
    }
    const bool by_attribute = f == "chain" || f == "random" || f == "nodeps" || f == "sparse" ||
                              f == "copies" || f == "mvdrandom";
    if (by_attribute && (q.attributes < 2 || q.schemas < q.attributes || q.dependencies < 0)) {
        *problem = "need at least 2 attributes, as many schemas as attributes, and no fewer "
                   "than 0 dependencies";
        return "";
    }
    if ((f == "hub" && (q.schemas < 1 || q.attributes < 1 || q.dependencies < 0)) ||
        ((f == "edges" || f == "ring" || f == "window") && q.schemas < 1) ||
        (f == "payload" && (q.schemas < 2 || q.attributes < 1)) ||
        (f == "blocks" && (q.schemas < 1 || q.attributes < 2 * q.schemas)) ||
        ((f == "path" || f == "cycle" || f == "cycle2") && q.schemas < 2) ||
        (f == "budget" && (q.schemas < 2 || q.attributes < 2 || q.dependencies < 1)) ||
        ((f == "pairs" || f == "shared") && (q.schemas < 1 || q.attributes < 3)) ||
        (f == "single" && q.schemas < 1) ||
        (f == "bigrhs" && (q.schemas < 1 || q.attributes < 1)) ||
        ((f == "mvd" || f == "mvdstop") && (q.dependencies < 1 || q.dependencies > 28)) ||
        ((f == "repeated" || f == "repeatedgaps") &&
         (q.attributes < 2 || q.schemas < q.attributes || q.dependencies < 1))) {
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
    else if (f == "path" || f == "cycle" || f == "cycle2")
        path_lines(q, &g, &out);
    else if (f == "budget")
        budget_lines(q, &out);
    else if (f == "pairs")
        pairs_lines(q, &g, &out);
    else if (f == "shared")
        shared_lines(q, &g, &out);
    else if (f == "single")
        single_lines(q, &out);
    else if (f == "mvd" || f == "mvdstop")
        mvd_lines(q, &out);
    else if (f == "repeated" || f == "repeatedgaps")
        repeated_lines(q, &g, &out);
    else if (f == "bigrhs")
        bigrhs_lines(q, &out);
    else if (f == "mvdrandom")
        mvdrandom_lines(q, &g, &out);
    else
        blocks_lines(q, &g, &out);
    std::string text;
    for (const std::string& s : out.schemas) text += s + "\n";
    text += "\n";
    for (const std::string& d : out.deps) text += d + "\n";
    return text;
}
