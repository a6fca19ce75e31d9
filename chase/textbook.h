// The textbook chase: the lossless-join test worked the way it is taught and
// done by hand, pass by pass, so that --explain can show every step. The
// tests use it beside the plain reference (tests/reference_chase.h), and
// nothing here shares code with the fast chase (chase.h): the initial
// tableau, the passes and the steps are all computed here from the workspace
// alone.
//
// The order is fixed: pass by pass; in a pass, each dependency in list
// order; for each, the pairs of rows i < j, i ascending, then j ascending;
// for a pair that agrees on every left-side column, each right-side column
// in its stored order. The pair's two cells are read once; where they
// differ, every cell of the column holding the larger symbol is given the
// smaller one (a step), and later pairs and dependencies see the change at
// once. The passes end with the first pass that changes nothing. The final
// tableau is the one the fast chase ends with.
//
// The steps are those of comparing every pair, but the pairs are not all
// compared. While X -> Y is applied its left-side columns do not change (a
// step changes a column of Y, and a column in both sides never differs in
// rows that agree), so the rows that agree on X are found once, by hashing
// each row's tuple on X (or indexing its symbol, for one column); and two
// cells once equal stay equal, so within a group of agreeing rows only the
// pairs of its first row can differ on Y.
// After X -> Y the dependency holds until a column of X changes or a row is
// added: until then, the line and every line with the same sides (as sets)
// are skipped, in this pass and the next ones, since they would find
// nothing to equate. When a column of X has changed since, only a group
// that rows have joined since (a cell of theirs on X changed) can differ on
// Y, and in it the rows that had not changed agree with each other: its
// first row is paired only with the rows that joined and with the first of
// the others. Each column's rows are kept in classes of equal symbols, so
// that those groups are found from the cells that changed, and a step
// rewrites only the cells that held the replaced symbol.
//
// A multivalued dependency X ->> Y takes the ordered pairs of different rows
// (i, j), i ascending, then j ascending, over the rows the tableau holds when
// the pair is reached: when they agree on X, the row with row i's symbols on
// X and Y and row j's elsewhere is appended (a step) unless the tableau holds
// it already. The tableau grows, at most to textbook_max_rows rows; a chase
// that would pass them stops short (the log says so). An added row agrees
// with row i on X, so the pairs are again taken within the groups of rows
// that agree on X; the rows held are known by the numbers of their parts
// on X and Y and on the other columns, and a row whose part on X and Y has
// already been paired with its whole group is passed over. Its final
// tableau holds the rows the chase of chase/multivalued.h ends with, as a
// set.
//
// Tableaux are those of chase.h: column-major, -1 the distinguished symbol,
// r >= 0 the symbol first given to row r. Nothing here changes the
// workspace.
#ifndef LOSSLESS_JOIN_TEXTBOOK_H
#define LOSSLESS_JOIN_TEXTBOOK_H

#include <cstdint>
#include <vector>

#include "chase/chase.h"
#include "workspace/workspace.h"

// What a step did. A tagged record, so that a rule that does something else
// than equating (adding a row, say) fits beside it.
enum class step_kind {
    equate,   // X -> Y: in column, every cell holding replaced now holds by
    add_row,  // X ->> Y: the row added_row appended
};

// The rows a chase with multivalued dependencies may reach here.
constexpr std::int32_t textbook_max_rows = 1000;

// One step: in column, every cell holding replaced (the larger of the pair's
// two symbols) now holds by; or, for add_row, the row added_row appended,
// with first_row's symbols on the left and right sides and second_row's
// elsewhere (first_row and second_row then in either order).
struct textbook_step {
    step_kind kind = step_kind::equate;
    std::int32_t pass = 0;        // from 1
    std::int32_t dependency = 0;  // index in the workspace's dependency_list
    std::int32_t first_row = 0;   // the pair of rows that agree on the left side,
    std::int32_t second_row = 0;  // first_row < second_row
    std::int32_t column = 0;
    std::int32_t replaced = 0;    // the symbol that disappears from the column
    std::int32_t by = 0;          // the smaller symbol that takes its cells
    std::int32_t cells = 0;       // how many cells changed
    std::int32_t added_row = -1;  // add_row: the new row's number
};

// The log of a chase: its steps in the order they were made, and where the
// test could have stopped.
struct textbook_log {
    std::vector<textbook_step> steps;
    // The first row to become all distinguished, or -1; and the number of
    // steps made when it did (0: it was so from the start). A log given to
    // the first pass says so of the initial tableau (textbook_chase sets
    // it).
    std::int32_t completed_row = -1;
    std::int64_t completed_after = 0;
    // The chase stopped short: a row to add would have passed
    // textbook_max_rows.
    bool cut_short = false;
    // The rows the add_row steps appended, in order, each by column as it
    // was when appended (later steps may change its cells): added_rows[k] is
    // the row numbered (rows of the initial tableau) + k.
    std::vector<std::vector<std::int32_t>> added_rows;
};

// A cell that a step changed: its row, and the search's changes then.
struct textbook_change {
    std::int64_t at = 0;
    std::int32_t row = 0;
};

// The rows of a chase's tableau in classes of equal symbols, column by
// column, and when each cell last changed; made from the tableau when a
// search first needs it, and kept with it from then on. The chase never
// makes a symbol: they all lie in lowest .. lowest + symbols - 1, as they
// did when the classes were made. Slot c * symbols + (v - lowest) is symbol
// v of column c; a class's rows are chained in no particular order.
struct textbook_classes {
    std::int32_t rows = -1;  // the rows of the tableau described; -1: not made yet
    std::int32_t cols = 0;
    std::int32_t lowest = 0;
    std::int32_t symbols = 0;
    std::vector<std::int32_t> first;       // by slot: a row of the class, or -1 when empty
    std::vector<std::int32_t> last;        // by slot: the chain's last row, or -1
    std::vector<std::int32_t> size;        // by slot: its rows
    std::vector<std::int32_t> lowest_row;  // by slot: its smallest row, or -1
    std::vector<std::int32_t> next;        // by cell r * cols + c: the next row of its class, or -1
    std::vector<std::int64_t> changed;  // by cell r * cols + c: changes when it last changed, or 0
    std::vector<std::vector<textbook_change>> changes;  // by column: its changed cells in order
    // Scratch of a search: the rows it has seen, when marked with visit.
    std::uint32_t visit = 0;
    std::vector<std::uint32_t> row_seen;
};

// The search of one chase: which lines share a search key (those whose two
// sides name the same sets of columns), and what its passes so far know:
// when each key's dependency was last made to hold, when each column last
// changed, and the tableau's classes of symbols. Started for a workspace,
// then given to each pass of one chase in turn, from its initial tableau
// on.
struct textbook_search {
    std::vector<std::int32_t> key;             // by dependency: its search key
    std::int32_t keys = 0;                     // search keys: 0 .. keys - 1
    std::int64_t changes = 0;                  // steps made so far, of both kinds
    std::vector<std::int64_t> column_changed;  // by column: changes when it last changed
    std::int64_t row_added = 0;                // changes when a row was last added
    std::vector<std::int64_t> searched;        // by key: changes when last searched, or -1
    // By dependency: the first line after it of another key. The lines of
    // one key in a row hold once the first of them does.
    std::vector<std::int32_t> run_end;
    textbook_classes classes;
};

// Starts *search for a chase of the dependencies of ws.
void start_textbook_search(const workspace& ws, textbook_search* search);

// Allocates *t for ws and fills it with the initial symbols: -1 where schema
// r has the attribute of column c (found with find_in_schema), r elsewhere.
// Throws std::bad_alloc when memory runs out.
void textbook_initial_tableau(const workspace& ws, tableau* t);

// One pass over *t in place, numbered pass, with search started for ws
// and given every pass before on *t. Returns true when it changed some cell
// or added a row (and false, with the log's cut_short set when there is a
// log, when it stopped at textbook_max_rows). When log is not null, the
// pass's steps and the rows it added are appended to it and its completed
// row is set when a row becomes all distinguished; the log must then be the
// one of the passes before on the same tableau. Throws std::bad_alloc when
// memory runs out.
bool textbook_pass(const workspace& ws, textbook_search* search, tableau* t, std::int32_t pass,
                   textbook_log* log);

// The same with a search that knows nothing yet: every line is searched at
// least once.
bool textbook_pass(const workspace& ws, tableau* t, std::int32_t pass, textbook_log* log);

// Passes over *t, the initial tableau of ws, until one changes nothing.
// Returns the number of passes run, the last included (at most the largest
// int32). When log is not null, it is cleared first and then receives the
// whole chase. Throws std::bad_alloc when memory runs out.
std::int32_t textbook_chase(const workspace& ws, tableau* t, textbook_log* log);

#endif
