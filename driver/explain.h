// The explanation mode (lossless-join --explain INPUT): the chase shown the
// way it is worked by hand, on standard output, in UTF-8.
//
// The steps come from a chase kept for this mode alone, in the order of the
// textbook: pass by pass, each dependency in list order, each pair of rows
// i < j (i ascending, then j ascending) that agrees on the left side, each
// right-side column in its stored order; where the pair's two symbols differ,
// the larger symbol is replaced by the smaller one throughout the column, and
// the change is seen at once. It compares every pair of rows, so it runs only
// on tableaux of at most explain_max_rows rows and explain_max_columns
// columns. The final tableau and the verdict shown are always those of the
// fast chase (chase/chase.h), whatever the size.
#ifndef LOSSLESS_JOIN_EXPLAIN_H
#define LOSSLESS_JOIN_EXPLAIN_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "chase/chase.h"
#include "driver/driver.h"
#include "workspace/workspace.h"

// The largest tableau that is printed, with the steps of its chase.
constexpr std::int32_t explain_max_rows = 200;
constexpr std::int32_t explain_max_columns = 60;

// One equation of the textbook-order chase: in column, every cell holding
// replaced (the larger symbol) now holds by.
struct explain_step {
    std::int32_t pass = 0;        // from 1
    std::int32_t dependency = 0;  // index in the workspace's dependency_list
    std::int32_t first_row = 0;   // the pair of rows that agree on the left side,
    std::int32_t second_row = 0;  // first_row < second_row
    std::int32_t column = 0;
    std::int32_t replaced = 0;  // the symbol that disappears from the column
    std::int32_t by = 0;        // the smaller symbol that takes its cells
    std::int32_t cells = 0;     // how many cells changed
};

// The whole textbook-order chase of a workspace, from its initial tableau.
struct textbook_chase {
    tableau initial;
    tableau chased;                   // the tableau at the end
    std::vector<explain_step> steps;  // in the order they were made
    std::int32_t passes = 0;          // the last pass changed nothing
    // The first row to become all distinguished, or -1; and the number of
    // steps made when it did (0: it was so from the start).
    std::int32_t completed_row = -1;
    std::int64_t completed_after = 0;
};

// Runs the textbook-order chase of ws to its end. It takes time in the
// square of the rows per dependency and pass: meant for small tableaux.
// Throws std::bad_alloc when memory runs out.
void run_textbook_chase(const workspace& ws, textbook_chase* chase);

// True when a tableau of rows x cols is printed in full, with its steps.
bool explain_shows_tableau(std::int64_t rows, std::int64_t cols);

// A name as it is printed: valid UTF-8 passes unchanged; a byte that is not
// part of a valid UTF-8 character, a control character (C0, DEL, C1) and the
// backslash become \xHH escapes, one per byte.
std::string display_name(std::string_view name);

// A symbol of column c in the textbook notation: a1, a2, ... for the
// distinguished symbol (c + 1), b followed by row and column, from 1, for
// the symbol first given to row r; with a comma between them (b12,3) when
// separated is true, as it is for tableaux of more than 9 rows or columns.
std::string symbol_name(std::int32_t symbol, std::int32_t c, bool separated);

// Reads the input at input_path ("-" for standard input) as a normal run
// does (same checks, same errors, same warnings, appended to *warnings when
// it is not null) and prints the explanation on out. Returns the exit
// status: 0, or 1 with *e set. A failure to write on out is reported with
// where set to "standard output".
int run_explain(const std::string& input_path, std::FILE* out, run_error* e,
                std::vector<run_error>* warnings = nullptr);

#endif
