// The reference chase with multivalued dependencies, for the tests: the
// textbook test with both rules, done the way it is done by hand and written
// apart from the program's chases (it uses neither their tableau nor their
// equate rule). Rows are kept as a list of rows, each a vector of symbols
// (-1 distinguished, r >= 0 the symbol first given to row r), in the order
// they were made.
//
// Passes run until one changes nothing. In a pass, each dependency in list
// order, and for each, every ordered pair of different rows (i, j), i then j
// ascending, over the rows the tableau holds when the pair is reached:
//   - X -> Y: when rows i and j agree on X, for each column of Y where they
//     differ, the larger symbol is replaced by the smaller one in the whole
//     column;
//   - X ->> Y: when rows i and j agree on X, the row with row i's symbols on
//     X and Y and row j's on every other column is appended, unless the
//     tableau holds it already.
// Nothing here changes the workspace.
#ifndef LOSSLESS_JOIN_REFERENCE_MULTIVALUED_H
#define LOSSLESS_JOIN_REFERENCE_MULTIVALUED_H

#include <cstdint>
#include <vector>

#include "workspace/workspace.h"

using reference_row = std::vector<std::int32_t>;

// Chases ws from its initial rows to the end into *rows. Returns false when
// more than max_rows rows would be needed (*rows then holds those reached).
bool reference_multivalued_chase(const workspace& ws, std::vector<reference_row>* rows,
                                 std::size_t max_rows);

// True when some row holds -1 in every column.
bool reference_has_distinguished(const std::vector<reference_row>& rows);

#endif
