// Where the chase with multivalued dependencies puts its all-distinguished
// row at the fixpoint; see multivalued_row.h.
//
// The readings' models are taken together: a symbol of column c is labelled
// by the symbols it becomes in every reading's final tableau, so two
// symbols get the same label exactly when no reading tells them apart. The
// symbols of the stopped chase are those of the initial tableau (the chase
// copies symbols, and equating keeps the smaller of two), so a symbol s >= 0
// of column c is the one row s started with there, and it becomes row s's
// cell in that column of a reading's final tableau; -1 stays -1. The rows
// up to the all-distinguished one, labelled, are then told apart by hashing.
//
// Cost: the chase stopped at its first all-distinguished row; then either a
// second chase within as many more rows as the readings' chases hold (when
// the first made no more), or the fast chase of the initial tableau once per
// reading (at most 2^max_reading_bits) and a look-up and hash per cell of
// the rows up to the all-distinguished one; when neither settles the row, a
// last chase, at most to the fixpoint.
#include "chase/multivalued_row.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <utility>
#include <vector>

#include "chase/multivalued.h"
#include "chase/multivalued_reading.h"
#include "chase/symbol_hash.h"

namespace {

constexpr std::uint64_t no_row_limit = std::numeric_limits<std::uint64_t>::max();

// The readings tried choose between the two forms for each of the first
// max_reading_bits multivalued dependencies; the others are read as X -> Y.
constexpr std::size_t max_reading_bits = 6;

// The number of readings of ws tried.
std::size_t readings_of(const workspace& ws) {
    std::size_t multivalued = 0;
    for (const dependency& d : ws.dependency_list)
        if (d.kind == dependency_kind::multivalued) ++multivalued;
    return std::size_t{1} << std::min(multivalued, max_reading_bits);
}

// The symbols of column c, -1 and the rows of the initial tableau ws
// starts with, numbered so that two have the same number exactly when no
// reading of ws tells them apart: into (*labels)[c][s + 1] for symbol s.
// The numbers are refined reading by reading: two symbols keep one number
// while every reading so far gave them equal images, so a symbol's new
// number stands for the pair of its old number and its image in the
// reading (both in 0 .. rows, the image shifted by one), found in a small
// hash table of the column's pairs.
void label_symbols(const workspace& ws, std::vector<std::vector<std::int32_t>>* labels) {
    const std::size_t readings = readings_of(ws);
    const auto cols = static_cast<std::int32_t>(ws.attribute_table.size());
    const std::size_t symbols = ws.schema_list.size() + 1;
    labels->assign(static_cast<std::size_t>(cols), std::vector<std::int32_t>(symbols, 0));
    std::size_t size = 16;
    while (size < 2 * symbols) size *= 2;
    constexpr std::uint64_t free_slot = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> pairs(size);  // a pair per slot, free_slot when none
    std::vector<std::int32_t> numbers(size);
    workspace reading;
    tableau f;
    for (std::size_t set = 0; set < readings; ++set) {
        read_as_functional(ws, set, &reading);
        make_initial_tableau(reading, &f);
        chase_tableau(reading, &f);
        for (std::int32_t c = 0; c < cols; ++c) {
            std::vector<std::int32_t>& column = (*labels)[static_cast<std::size_t>(c)];
            std::fill(pairs.begin(), pairs.end(), free_slot);
            std::int32_t next = 0;
            for (std::size_t at = 0; at < symbols; ++at) {
                const std::int32_t image = at == 0
                                               ? distinguished_symbol
                                               : cell_at(f, static_cast<std::int32_t>(at) - 1, c);
                const std::uint64_t pair = static_cast<std::uint64_t>(column[at]) * symbols +
                                           static_cast<std::uint64_t>(std::int64_t{image} + 1);
                std::size_t k =
                    mix_symbol(symbol_hash_start, static_cast<std::int32_t>(pair)) & (size - 1);
                while (pairs[k] != free_slot && pairs[k] != pair) k = (k + 1) & (size - 1);
                if (pairs[k] == free_slot) {
                    pairs[k] = pair;
                    numbers[k] = next++;
                }
                column[at] = numbers[k];
            }
        }
    }
}

// A hash of the n numbers at numbers.
std::uint64_t hash_of(const std::int32_t* numbers, std::size_t n) {
    std::uint64_t h = symbol_hash_start;
    for (std::size_t k = 0; k < n; ++k) h = mix_symbol(h, numbers[k]);
    return h;
}

// The fewest rows the fixpoint of the chase of ws can hold before its
// all-distinguished row, from t, that chase stopped at its all-distinguished
// row p: the rows 0 .. p of t with each symbol replaced by its label
// (label_symbols), a row equal to an earlier one left out, before the first
// row labelled as the all-distinguished one is. p when the readings tell
// all those rows apart. The rows are entered in a hash table as they come.
std::int32_t fewest_rows_before(const workspace& ws, const tableau& t, std::int32_t p) {
    std::vector<std::vector<std::int32_t>> labels;
    label_symbols(ws, &labels);
    const auto cols = static_cast<std::size_t>(t.cols);
    const auto rows = static_cast<std::size_t>(p) + 1;
    std::vector<std::int32_t> labelled(rows * cols);  // row by row
    auto label_row = [&](std::size_t r) {
        std::int32_t* row = labelled.data() + r * cols;
        for (std::size_t c = 0; c < cols; ++c) {
            const std::int32_t symbol =
                cell_at(t, static_cast<std::int32_t>(r), static_cast<std::int32_t>(c));
            const auto at = static_cast<std::size_t>(std::int64_t{symbol} + 1);
            assert(at < labels[c].size());
            row[c] = labels[c][at];
        }
        return row;
    };
    const std::int32_t* completed = label_row(rows - 1);
    std::size_t size = 16;
    while (size < 2 * rows) size *= 2;
    std::vector<std::size_t> table(size, rows);  // rows entered, by hash; rows when free
    std::int32_t distinct = 0;
    for (std::size_t r = 0; r + 1 < rows; ++r) {
        const std::int32_t* row = label_row(r);
        if (std::equal(row, row + cols, completed)) break;
        std::size_t k = hash_of(row, cols) & (size - 1);
        while (table[k] < rows && !std::equal(row, row + cols, labelled.data() + table[k] * cols))
            k = (k + 1) & (size - 1);
        if (table[k] < rows) continue;
        table[k] = r;
        ++distinct;
    }
    return distinct;
}

}  // namespace

std::int32_t multivalued_completed_row_from(const workspace& ws, tableau* stopped,
                                            multivalued_end end, tableau* chased,
                                            bool fixpoint_first) {
    assert(end != multivalued_end::too_many_rows);
    const std::uint64_t schemas = ws.schema_list.size();
    const std::int32_t p = distinguished_row(*stopped);
    // Without functional dependencies no symbol is ever equated.
    if (end == multivalued_end::fixpoint ||
        !holds_dependency_kind(ws, dependency_kind::functional)) {
        *chased = std::move(*stopped);
        return p;
    }
    // The readings cost about as much as a chase making the rows of the
    // initial tableau once for each; a stopped chase that made fewer
    // often had little left to do.
    const std::uint64_t reading_rows = readings_of(ws) * schemas;
    if (fixpoint_first && static_cast<std::uint64_t>(stopped->rows) <= reading_rows) {
        make_initial_tableau(ws, chased);
        if (chase_multivalued(ws, chased, stopped->rows + reading_rows, false) ==
            multivalued_end::fixpoint)
            return distinguished_row(*chased);
    }
    const std::int32_t last_row = fewest_rows_before(ws, *stopped, p);
    if (last_row == p) {
        *chased = std::move(*stopped);
        return p;
    }
    make_initial_tableau(ws, chased);
    chase_multivalued_to_row(ws, chased, no_row_limit, last_row);
    return distinguished_row(*chased);
}

std::int32_t multivalued_completed_row(const workspace& ws, tableau* chased, bool fixpoint_first) {
    tableau stopped;
    make_initial_tableau(ws, &stopped);
    const multivalued_end end = chase_multivalued(ws, &stopped, no_row_limit, true);
    if (end != multivalued_end::too_many_rows)
        return multivalued_completed_row_from(ws, &stopped, end, chased, fixpoint_first);
    // The chase to the fixpoint, unbounded.
    make_initial_tableau(ws, chased);
    chase_multivalued_to_row(ws, chased, no_row_limit, -1);
    return distinguished_row(*chased);
}
