// Seeded input files for benchmarks of the lossless-join tool: the text of an
// input file (schema lines, a blank line, dependency lines) for one family
// and size. The same request always gives the same bytes, on every platform.
//
// Families, with what SCHEMAS (n), ATTRIBUTES (a) and DEPENDENCIES (d) mean
// for each:
//   chain    rules A_i -> A_i+1 (around the ring of a attributes), d of
//            them, listed in shuffled order; one edge schema {A_i, A_i+1} per
//            rule, then noise schemas of two to four random attributes, n in
//            all; schema lines shuffled.
//   random   n schemas of two to eight random attributes out of a; d rules
//            with one to three random names on the left and one or two on
//            the right.
//   nodeps   the schemas of random (same request, same lines), no rules.
//   sparse   as random, but schemas of two to four attributes.
//   copies   a schemas of two to four random attributes out of a, each
//            repeated until there are n; d random rules as in random. Whole
//            classes of identical rows merge at once.
//   hub      n schemas {H, A_(r mod a)}: every row holds the hub H; rules
//            H -> A_k for the first d attributes (at most a), in reverse.
//   edges    edge schemas {A_i, A_i+1} for i < n; rules A_i -> A_i+1, in
//            reverse order (a and d unused).
//   ring     edges with one more rule, A_n -> A_0, closing the chain into a
//            cycle, listed first.
//   window   window schemas {A_i .. A_i+3} for i < n; for each i in reverse
//            order, the rule A_i,A_i+1,A_i+2 -> A_i+3 followed by three
//            wider copies with the same left side, whose right sides take in
//            A_i+2, then A_i+1, then A_i too (a and d unused).
//   payload  chain schemas {A_i, A_i+1, Z} for i < n - 1 and one payload
//            schema {P_1 .. P_a}; rules A_i,Z -> A_i+1,P_1,..,P_a for
//            i < n - 1, in reverse (d unused).
//   blocks   n overlapping block schemas covering a attributes: block k is
//            A_(k*w) .. A_((k+1)*w + 1) with w = a / n (the last one reaches
//            A_(a-1)); rules A_i -> A_i+1 for i < a - 1, shuffled (d unused).
//   path     edge schemas {A_i, A_i+1} for i < n; rules A_i -> A_i+1,
//            shuffled (a and d unused).
//   cycle    path with one more rule, A_n -> A_0, listed last: the chain
//            closed into one long cycle.
//   cycle2   path with one more rule of two columns, A_(n/2),A_n -> A_0,
//            listed last, which closes the same cycle.
//   budget   a pair rows and 2p + 1 columns whose p * p two-column left
//            sides U_a,V_b -> T key every pair row under a tuple of its own
//            (d = p), so their tables take much memory; then a ring of n
//            rows {X_k, X_k+1, W} with rules X_k,W -> X_k+1 around it, in
//            reverse.
//   pairs    n schemas of two to four of a shared columns S_i; every pair
//            of them is a left side: S_i,S_j -> S_((i+j+1) mod a) (d unused).
//   single   n schemas of one attribute each, {X_i}; rules
//            X_2i,X_2i+1 -> X_2i+2,X_2i+3 while those exist. No two rows
//            ever agree, so no cell changes (a and d unused).
//   shared   the schemas of pairs, the first also holding C; the rules
//            S_i -> C for every i, which put every row in one class of C,
//            then every pair of S_i as a left side with C:
//            C,S_i,S_j -> S_((i+j+1) mod a): many left sides of three
//            columns sharing the column C (d unused).
//   bigrhs   edge schemas {A_i, A_i+1} for i < n; for each i in reverse
//            order, the rule A_i -> A_i+1 .. A_min(i+a, n): right sides of a
//            columns, whose plan lists hold n * a targets (d unused).
//   mvd      multivalued dependencies: the schemas {K, A_1 .. A_d}, {K, B}
//            and {C}, the d independent rules K ->> A_i. Lossy: the chase
//            runs to its fixpoint, 2^(d+1) + 1 rows (n and a unused).
//   mvdstop  the same without {C}, rules in reverse: lossless, and the chase
//            stops at its first all-distinguished row (n and a unused).
//   repeated the ring of chain over a attributes: the a edge schemas
//            {A_i, A_i+1}, then noise schemas of two to four random
//            attributes, n in all, shuffled; each rule A_i -> A_i+1 written
//            d times in a row, the rules in reverse order, so that the
//            textbook chase takes about a passes (n >= a). repeated 200 60
//            128 is --explain's display limit with 7,680 dependency lines.
//   repeatedgaps  the same without every eighth rule: lossy.
//   mvdrandom  n random schemas of two to four attributes (schema k starting
//            with attribute k modulo a), then d functional rules X -> B of
//            one or two names on the left, then d multivalued rules
//            X ->> Y of one or two names on each side; mostly lossy, so
//            --explain looks for a repair with one multivalued chase per
//            trial.
// For chain, random, nodeps, sparse and mvdrandom, schema k (before
// shuffling) starts with attribute k or k + 1 modulo a, so with at least as
// many schemas as attributes every attribute is in some schema and every
// rule names known attributes; copies needs n >= a for the same reason.
#ifndef LOSSLESS_JOIN_BENCH_GENERATE_INPUT_H
#define LOSSLESS_JOIN_BENCH_GENERATE_INPUT_H

#include <cstdint>
#include <string>

struct input_request {
    std::string family;
    int schemas = 0;
    int attributes = 0;
    int dependencies = 0;
    std::uint64_t seed = 1;
};

// The families generate_input() knows, by name, separated by spaces.
extern const char* const generate_families;

// Returns an empty string with *problem set when the request cannot be met
// (unknown family, sizes out of range for the family).
std::string generate_input(const input_request& q, std::string* problem);

#endif
