// The explanation of a lossless-join test: everything that --explain shows,
// as one value, built once from a workspace and never changed after. The
// driver prints it as text or as a JSON document; nothing here prints, and
// nothing is computed while printing.
//
// It holds the input as shown (the columns in order of first appearance,
// each row's schema as its line writes it, the dependencies), the textbook
// chase as it ran (chase/textbook.h: its steps and the tableau each pass
// left), where a row first became all distinguished, the fast chase's final
// tableau and verdict, and for a lossy decomposition the repair
// (chase/repair.h). A tableau for every pass is the size of the whole
// tableau times the passes, so the steps, the pass tableaux and the repair
// are there only for tableaux of at most explain_max_rows rows and
// explain_max_columns columns; the final tableau and the verdict always are.
//
// With multivalued dependencies the tableaux grow: the rows after the
// schemas' were added by the chase (steps of kind add_row). The working is
// then shown only when the textbook chase ends within textbook_max_rows
// rows, and the final tableau is the textbook chase's (the fast chase of
// chase/multivalued.h ends with the same rows as a set, in another order);
// otherwise it is the fast chase's, at its fixpoint.
//
// The tableau each pass left, and the initial one, are kept whole (the
// printers read them, they do not redo the pass's steps), but small: a
// byte a cell. Every symbol of a
// tableau shown in full is one of its initial tableau's, -1 up to
// explain_max_rows - 1, in the rows that ->> adds too, so a symbol + 1 fits.
// A pass changes a few cells in most columns, so sharing unchanged columns
// between passes would save little.
//
// Invariants: order is a permutation of the columns and position its
// inverse; when shown_in_full, pass_tableaux.size() == passes + 1 >= 2, the
// steps of pass p (from 1) are log.steps[pass_first_step[p - 1] ..
// pass_first_step[p]), every pass but the last changed something, and the
// last pass's tableau equals final_tableau; lossless == (final_row >= 0).
#ifndef LOSSLESS_JOIN_EXPLANATION_H
#define LOSSLESS_JOIN_EXPLANATION_H

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "chase/chase.h"
#include "chase/preservation.h"
#include "chase/repair.h"
#include "chase/textbook.h"
#include "workspace/workspace.h"

// The largest tableau shown in full, with the steps of its chase and the
// repair; beyond it the lists of columns and rows are cut to these sizes.
constexpr std::int32_t explain_max_rows = 200;
constexpr std::int32_t explain_max_columns = 60;

// A tableau kept a byte a cell: each cell holds its symbol + 1.
struct kept_tableau {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::unique_ptr<std::uint8_t[]> cells;  // rows * cols, column-major
};
static_assert(explain_max_rows <= 255, "a symbol of a tableau shown in full fits in a byte");

// A tableau's cells as the printers read them, column-major: each a symbol
// (Cell std::int32_t, from a tableau) or a symbol + 1 (std::uint8_t, from a
// kept tableau).
template <typename Cell>
struct tableau_cells {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    const Cell* cells = nullptr;
    // The rows cells of column c, in 0 .. cols - 1.
    const Cell* column(std::int32_t c) const {
        return cells + static_cast<std::size_t>(c) * static_cast<std::size_t>(rows);
    }
};

inline tableau_cells<std::int32_t> cells_of(const tableau& t) {
    return {t.rows, t.cols, t.cells.get()};
}
inline tableau_cells<std::uint8_t> cells_of(const kept_tableau& t) {
    return {t.rows, t.cols, t.cells.get()};
}

// The symbol a cell holds.
inline std::int32_t symbol_in(std::int32_t cell) { return cell; }
inline std::int32_t symbol_in(std::uint8_t cell) { return std::int32_t{cell} - 1; }

// The symbol + 1 a cell holds, unsigned: a symbol below -1 (none is) comes
// out larger than any symbol + 1 of a tableau.
inline std::size_t symbol_index(std::int32_t cell) { return static_cast<std::uint32_t>(cell) + 1U; }
inline std::size_t symbol_index(std::uint8_t cell) { return cell; }

// True when a tableau of rows x cols is shown in full, with its steps.
bool explain_shows_tableau(std::int64_t rows, std::int64_t cols);

// A schema whose addition makes a lossy decomposition lossless
// (chase/repair.h), with what kind of repair it is.
struct explained_repair {
    std::vector<std::int32_t> columns;  // the schema, ascending column numbers
    repair_kind kind = repair_kind::new_schema;
    std::int32_t extends_row = -1;        // for extend: the schema's row
    std::vector<std::int32_t> extension;  // for extend: the columns added to it, ascending
    std::int32_t row = 0;                 // the added row: the number of schemas
    std::vector<std::int32_t> start;      // the added row at the start, by column
    std::int32_t completed_row = -1;      // the first all-distinguished row at the end
    std::vector<std::int32_t> end;        // that row at the end, by column
};

struct explanation {
    // The input as shown.
    std::int32_t rows = 0;                               // schemas
    std::int32_t cols = 0;                               // attributes
    std::vector<std::string> names;                      // by column: the attribute's bytes
    std::vector<std::int32_t> order;                     // order[k]: the column shown k-th
    std::vector<std::int32_t> position;                  // position[c]: where column c is shown
    std::vector<std::int64_t> first_line;                // by column: the line of its first schema
    std::vector<std::int64_t> row_lines;                 // by row: its schema's line
    std::vector<std::vector<std::int32_t>> row_columns;  // by row: as the line writes them
    std::vector<dependency> dependencies;                // as the workspace holds them

    // The working, when shown_in_full.
    bool shown_in_full = false;
    textbook_log log;                          // every step, the rows added; the completed row
    std::vector<std::size_t> pass_first_step;  // passes + 1 entries
    std::vector<kept_tableau> pass_tableaux;   // by pass: the tableau it left; [0] the initial one
    std::int32_t passes = 0;

    // The verdict, from the fast chase.
    tableau final_tableau;
    std::int32_t final_row = -1;  // the first all-distinguished row of it, or -1
    bool lossless = false;

    // For a lossy decomposition shown in full.
    bool repaired = false;
    explained_repair repair;

    // Dependency preservation (chase/preservation.h), checked for tableaux
    // within the display limit: one entry per functional dependency.
    bool preservation_checked = false;
    std::vector<dependency_preservation> preservation;
    bool all_preserved = false;
};

// Builds *ex, which must be empty, for ws: runs the fast chase, and within
// the size limits the textbook chase and the repair search. The chase with
// multivalued dependencies may hold at most max_rows rows; returns false
// when it needs more (*ex is then incomplete). Throws std::bad_alloc when
// memory runs out.
bool explain_decomposition(const workspace& ws, explanation* ex,
                           std::uint64_t max_rows = std::numeric_limits<std::uint64_t>::max());

// The steps of pass (from 1) of ex: [first, last) in ex.log.steps.
std::size_t pass_steps_begin(const explanation& ex, std::int32_t pass);
std::size_t pass_steps_end(const explanation& ex, std::int32_t pass);

// The tableau that pass (from 1) of ex left, or for pass 0 its initial
// tableau; ex must be shown_in_full and pass within 0 .. passes.
const kept_tableau& pass_tableau(const explanation& ex, std::int32_t pass);

// Makes *t pass_tableau(ex, pass) with a symbol a cell. The cells of *t are
// reused when it has as many. Throws std::bad_alloc when memory runs out.
void read_pass_tableau(const explanation& ex, std::int32_t pass, tableau* t);

#endif
