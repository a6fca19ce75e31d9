// Seeded input files for benchmarks of the lossless-join tool: the text of an
// input file (schema lines, a blank line, dependency lines) for one family
// and size. The same request always gives the same bytes, on every platform.
//
// Families:
//   chain   dependencies A_i -> A_i+1 (around the ring of attributes), listed
//           in shuffled order; one edge schema {A_i, A_i+1} per dependency,
//           then noise schemas of two to four random attributes; schema lines
//           shuffled. Needs many passes: each one carries the distinguished
//           symbols along the chain only as far as the order allows.
//   random  schemas of two to eight random attributes; dependencies with one
//           to three random names on the left and one or two on the right.
//   nodeps  the schemas of random (same request, same lines), without any
//           dependency.
// Schema k (before shuffling) starts with attribute k or k + 1 modulo the
// number of attributes, so with at least as many schemas as attributes every
// attribute is in some schema and every dependency names known attributes.
#ifndef LOSSLESS_JOIN_BENCH_GENERATE_INPUT_H
#define LOSSLESS_JOIN_BENCH_GENERATE_INPUT_H

#include <cstdint>
#include <string>

struct input_request {
    std::string family;  // chain, random or nodeps
    int schemas = 0;
    int attributes = 0;
    int dependencies = 0;
    std::uint64_t seed = 1;
};

// Returns an empty string with *problem set when the request cannot be met
// (unknown family, fewer schemas than attributes, sizes out of range).
std::string generate_input(const input_request& q, std::string* problem);

#endif
