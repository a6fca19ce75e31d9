// The lossless-join test: the tableau of the decomposition and the chase.
//
// A tableau has one row per schema (in schema_list order) and one column per
// attribute (in attribute_table order). Cells are stored column-major: the
// cell of row r and column c is cells[c * rows + r]. The symbol -1 is the
// distinguished symbol; a symbol r >= 0 is the non-distinguished symbol first
// given to row r. The chase only ever replaces a symbol by a smaller one of
// the same column, everywhere in that column at once, so a symbol r >= 0
// still present in a column is always held by row r (among others, perhaps).
//
// The tableau, the memo and the scratch arrays live only inside a test; they
// never outlive the call that made them. Nothing here changes the workspace.
#ifndef LOSSLESS_JOIN_CHASE_H
#define LOSSLESS_JOIN_CHASE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr std::int32_t distinguished_symbol = -1;

struct tableau {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::unique_ptr<std::int32_t[]> cells;  // rows * cols symbols, column-major
};

// One dependency as the chase applies it.
struct dependency_plan {
    std::vector<std::int32_t> lhs;      // distinct left-side columns, first-seen order
    std::vector<std::int32_t> targets;  // distinct right-side columns not in lhs
    bool ran = false;                   // applied at least once
    std::uint64_t ran_stamp = 0;        // clock of its last application
    std::int64_t read_upto = 0;         // one left column: log entries already seen
};

// The symbols merged away in one column, oldest first, as long as some
// dependency with that column as its only left-side column still has to see
// them. Entry h says: symbol h (so the rows that held it, row h among them)
// joined the class of the symbol row h holds now.
struct merge_log {
    bool watched = false;              // some dependency's only left-side column
    std::int64_t base = 0;             // number of entries dropped from the front
    std::vector<std::int32_t> merged;  // entries base, base + 1, ...
};

// Everything a chase keeps between dependencies and passes. Sized by
// start_chase(); each pass must use the tableau the memo was started with.
struct chase_memo {
    std::uint64_t clock = 0;                      // counts dependency applications
    std::vector<dependency_plan> plans;           // per dependency, in list order
    std::vector<std::uint64_t> column_stamp;      // clock of each column's last change
    std::vector<merge_log> logs;                  // per column
    std::int64_t log_cap = 0;                     // most entries one log keeps
    std::vector<std::int32_t> distinguished_row;  // per column: a row holding -1, or -1
    bool track_absorbed = false;                  // absorbed is kept (small enough)
    std::vector<std::uint64_t> absorbed;          // bit c * rows + s: symbol s of column c
                                                  // has taken over another symbol
    // Scratch, reused from one dependency to the next.
    std::vector<std::int32_t> group;          // per row: its group of equal left sides
    std::vector<std::int32_t> members;        // the rows that share their group
    std::vector<std::int32_t> sorted;         // members ordered by group
    std::vector<std::int32_t> tally;          // per symbol + 1, or per group: rows counted
    std::vector<std::int32_t> bucket;         // counting-sort heads, per group
    std::vector<std::uint32_t> seen;          // per symbol + 1: refinement stamp
    std::vector<std::int32_t> seen_group;     // per symbol + 1: group given in that stamp
    std::vector<std::int32_t> anchor;         // per group: its first row, or -1
    std::vector<std::int32_t> parent;         // union-find over symbol + 1
    std::vector<std::uint32_t> parent_stamp;  // per symbol + 1: parent valid in this stamp
    std::vector<std::int32_t> merged;         // symbols merged away in the current column
    std::vector<std::int64_t> low_water;      // per column: oldest log entry still needed
    std::uint32_t seen_stamp = 0;             // current stamp of seen
    std::uint32_t union_stamp = 0;            // current stamp of parent_stamp
    bool needs_scan = false;                  // a merged-away symbol was held by several rows
};

// Bytes one tableau of the current workspace needs; 0 when the product does
// not fit in 64 bits (it cannot, with both sizes below 2^31).
std::uint64_t tableau_bytes();

// Returns false with *why set when two tableaux of the current workspace
// cannot be held: the size overflows the address space, or exceeds the memory
// the system reports as available. Asks for no memory itself.
bool tableaux_fit(std::string* why);

// Allocates t for the current workspace and fills it with the initial
// symbols: -1 where the row's schema has the column's attribute, the row
// number elsewhere. Throws std::bad_alloc when memory runs out.
void make_initial_tableau(tableau* t);

// Copies the cells of from into to; both must have the same shape.
void copy_tableau(const tableau& from, tableau* to);

// True when both tableaux (of the same shape) hold the same bytes.
bool tableaux_equal(const tableau& a, const tableau& b);

// Prepares memo for a chase of t over the current dependency_list. t must be
// the initial tableau of the current workspace (make_initial_tableau).
// Afterwards, lowering memo->log_cap or clearing memo->track_absorbed only
// makes the chase take its slower, general paths; the results stay the same.
void start_chase(const tableau& t, chase_memo* memo);

// One pass: every dependency of dependency_list applied once, in list order,
// to t in place. The result is exactly that of comparing every pair of rows
// i < j in order for each dependency and equating the right-side columns of
// each pair that agrees on the left side, the smaller symbol replacing the
// larger throughout its column.
void chase_pass(tableau* t, chase_memo* memo);

// True when some row holds the distinguished symbol in every column.
bool has_distinguished_row(const tableau& t);

// The lossless-join test over the current workspace: true means lossless.
// When passes is not null it receives the number of passes run. Throws
// std::bad_alloc when the tableaux cannot be allocated.
bool is_lossless(std::int32_t* passes = nullptr);

#endif
