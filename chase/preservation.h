// Dependency preservation: whether each functional dependency follows from
// the dependencies that hold within single schemas, the question asked
// beside the lossless-join test.
//
// X -> Y is preserved when Y lies in the closure of X through the schemas:
// Z starts as X, and for each schema S, Z gains the attributes of S in the
// closure (under all the functional dependencies) of Z restricted to S,
// until no schema adds anything. The projections of the dependencies on the
// schemas are never built. Multivalued dependencies take no part.
//
// Attribute sets are bit masks of at most 64 columns, so the test is made
// only for workspaces of at most preservation_max_columns attributes.
#ifndef LOSSLESS_JOIN_PRESERVATION_H
#define LOSSLESS_JOIN_PRESERVATION_H

#include <cstdint>
#include <vector>

#include "workspace/workspace.h"

constexpr std::int32_t preservation_max_columns = 64;

struct dependency_preservation {
    std::int32_t dependency = 0;        // index in the dependency list (functional ones only)
    bool preserved = false;             // the right side lies in the closure
    std::vector<std::int32_t> closure;  // the closure of the left side, ascending columns
};

// One entry per functional dependency of ws, in list order. ws must have at
// most preservation_max_columns attributes. Throws std::bad_alloc.
std::vector<dependency_preservation> check_preservation(const workspace& ws);

#endif
