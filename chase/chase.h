// The lossless-join test: the tableau of the decomposition and the chase.
//
// A tableau has one row per schema (in schema_list order) and one column per
// attribute (in attribute_table order). Cells are stored column-major: the
// cell of row r and column c is cells[c * rows + r]. The symbol -1 is the
// distinguished symbol; a symbol r >= 0 is the non-distinguished symbol first
// given to row r. The chase only ever replaces a symbol by a smaller one of
// the same column, everywhere in that column at once.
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

// Bookkeeping that lets a pass skip dependencies that cannot change anything,
// plus scratch arrays reused from one dependency to the next. Sized by
// start_chase(); each pass must use the tableau the memo was started with.
struct chase_memo {
    std::uint64_t clock = 0;                  // counts dependency applications
    std::vector<std::uint64_t> column_stamp;  // clock of each column's last change
    std::vector<std::uint64_t> ran_stamp;     // clock of each dependency's last run; 0 = never
    std::vector<std::int32_t> group;          // per row: its group of equal left sides
    std::vector<std::int32_t> next_group;
    std::vector<std::int32_t> order;          // rows ordered by group
    std::vector<std::int32_t> bucket;         // counting-sort heads, per group
    std::vector<std::uint32_t> seen;          // per symbol + 1: refinement stamp
    std::vector<std::int32_t> seen_group;     // per symbol + 1: group given in that stamp
    std::vector<std::int32_t> parent;         // union-find over symbol + 1
    std::vector<std::int32_t> anchor;         // per group: a symbol of the group, or -2
    std::vector<std::uint32_t> column_mark;   // per column: stamp of its last use in a rhs
    std::uint32_t seen_stamp = 0;             // current stamp of seen
    std::uint32_t mark_stamp = 0;             // current stamp of column_mark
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

// Prepares memo for a chase of t over the current dependency_list.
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
