// The sweep: a left side applied to every row that can agree with another on
// it. It finds every pair of rows that agrees on the left side now, makes
// them equal on its targets, and (with several columns) builds the left
// side's table afresh. It reads the grouped rows of its column with fewest
// of them, since only those can agree with another row: never a row still
// alone there, which no merge has touched since the start. When its columns
// are dense and mostly -1, as they end in many inputs, it takes the rows
// holding -1 throughout a word of 64 rows at a time instead, and reads only
// the rows grouped in other classes: class by class, or, when they are many,
// those grouped in every column, found by words of bits too. A sweep that
// keeps no table finds most rows' tuples by the class a row holds, without
// hashing; the scratch table takes the rest. It leaves out the rows found to
// be twins of others (one class in every named column, for good): the twin
// it keeps finds the same pairs.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "chase/run.h"

namespace {

// A row read from the cells of a left side's columns costs about as much as
// this many words of bits: it lands in a new cache line of each column, where
// the words of a column come in sequence.
constexpr std::int64_t row_read_words = 4;

// A left side whose columns more clean left sides than this read keeps no
// table: each row relabelled there would be looked up again in the tables
// of them all (K columns read pairwise: K lookups per row).
constexpr std::size_t crowded_readers = 16;

// True when the columns of the left side have more clean readers than
// crowded_readers.
bool crowded(const chase_run& s, std::int32_t side) {
    std::size_t readers = 0;
    for (std::int32_t c : s.plan->columns_of(side))
        readers += s.readers[static_cast<std::size_t>(c)].size();
    return readers > crowded_readers;
}

// Calls visit(r, id) for every row r of a class of several rows of the
// listed column c, id being the class's identifier there, a class at a time,
// but the -1 class's when apart_from_minus, dropping the heads that no longer
// head a class from the column's list.
template <typename Visit>
void for_grouped_classes(chase_run* s, std::int32_t c, bool apart_from_minus, Visit visit) {
    const column_cells& col = column(*s, c);
    std::vector<std::int32_t>& heads = s->grouped_heads[static_cast<std::size_t>(c)];
    std::size_t kept = 0;
    for (const std::int32_t head : heads) {
        const value_and_link cell = cell_and_link_of(col, head);
        if (cell.next == head || head_of(*s, c, cell.value) != head) continue;
        heads[kept++] = head;
        if (apart_from_minus && cell.value == distinguished_symbol) continue;
        std::int32_t r = head;
        do {
            visit(r, cell.value);
            r = next_of(col, r);
        } while (r != head);
    }
    heads.resize(kept);
}

// True when for_grouped_rows() reads the listed column c in row order: once
// its grouped rows pass a quarter of the rows.
bool grouped_in_row_order(const chase_run& s, std::int32_t c) {
    return 4 * static_cast<std::int64_t>(s.grouped[static_cast<std::size_t>(c)]) >= s.rows;
}

// Calls visit(r, id) for every row r of the listed column c that is not
// alone in its class, id being its class's identifier there. While those are
// few, a class at a time; past a quarter of the rows, in row order, as the
// columns are laid out (a sparse column's rows with a cell, in its table's
// order), finding them by the links of the class lists at a cost of at most
// four links per row visited. The visits must not merge.
template <typename Visit>
void for_grouped_rows(chase_run* s, std::int32_t c, Visit visit) {
    const column_cells& col = column(*s, c);
    if (grouped_in_row_order(*s, c)) {
        if (col.dense) {
            for (std::int32_t r = 0; r < s->rows; ++r)
                if (col.next[r] != r) visit(r, col.value[r]);
        } else {
            for (const cell_entry& e : col.slots)
                if (e.row >= 0 && e.next != e.row) visit(e.row, e.value);
        }
        return;
    }
    for_grouped_classes(s, c, false, visit);
}

// The bits of the rows holding -1 in the listed dense column c, made from
// its -1 class when first asked for; note_minus_rows() keeps them.
const std::vector<std::uint64_t>& minus_bits_of(chase_run* s, std::int32_t c) {
    std::vector<std::uint64_t>& bits = s->minus_bits[static_cast<std::size_t>(c)];
    if (!bits.empty()) return bits;
    bits.assign(row_words(*s), 0);
    const std::int32_t head = s->distinguished_head[static_cast<std::size_t>(c)];
    if (head < 0) return bits;
    const column_cells& col = column(*s, c);
    std::int32_t r = head;
    do {
        bits[static_cast<std::size_t>(r) / 64] |= std::uint64_t{1}
                                                  << (static_cast<unsigned>(r) % 64);
        r = next_of(col, r);
    } while (r != head);
    return bits;
}

// The bits of the rows not alone in their class in the listed dense column
// c, made from its links when first asked for; add_grouped() keeps them.
const std::vector<std::uint64_t>& grouped_bits_of(chase_run* s, std::int32_t c) {
    std::vector<std::uint64_t>& bits = s->grouped_bits[static_cast<std::size_t>(c)];
    if (!bits.empty()) return bits;
    bits.assign(row_words(*s), 0);
    const column_cells& col = column(*s, c);
    assert(col.dense);
    for (std::int32_t r = 0; r < s->rows; ++r)
        if (col.next[r] != r)
            bits[static_cast<std::size_t>(r) / 64] |= std::uint64_t{1}
                                                      << (static_cast<unsigned>(r) % 64);
    return bits;
}

// Calls visit(r) for each bit r set in the words of bits, ascending.
template <typename Visit>
void for_each_bit(const std::vector<std::uint64_t>& bits, Visit visit) {
    const std::size_t words = bits.size();
    for (std::size_t w = 0; w < words; ++w) {
        // Most words are empty: four at a time are passed over at once.
        if (w % 4 == 0 && w + 4 <= words &&
            (bits[w] | bits[w + 1] | bits[w + 2] | bits[w + 3]) == 0) {
            w += 3;
            continue;
        }
        for (std::uint64_t word = bits[w]; word != 0; word &= word - 1)
            visit(static_cast<std::int32_t>(w * 64 +
                                            static_cast<std::size_t>(__builtin_ctzll(word))));
    }
}

// What find_by_class() returns when the table must decide.
constexpr std::int32_t to_table = -2;

// Looks row r up without hashing, by its class in the first column of cols
// where it does not hold -1: a row number, which indexes per-row arrays
// stamped with the sweep. Returns the row the sweep met first in that class
// when it has r's tuple; -1 when r is the first (noted now); to_table when r
// holds -1 throughout cols or the first row has another tuple. Most tuples
// of a sweep keying in the scratch table are met in one class each, so the
// table sees few rows. A stamp left from an earlier sweep (as when the stamps
// wrap) only sends a row to the table: rows are compared whatever it says.
// The columns are given by their cells; with all_dense, each is dense and
// read in place.
template <bool all_dense>
inline std::int32_t find_by_class(chase_run* s, const std::vector<const column_cells*>& cols,
                                  std::int32_t r) {
    const auto cell = [](const column_cells* col, std::int32_t row) {
        return all_dense ? col->value[row] : value_of(*col, row);
    };
    std::int32_t id = distinguished_symbol;
    for (const column_cells* col : cols) {
        id = cell(col, r);
        if (id != distinguished_symbol) break;
    }
    if (id == distinguished_symbol) return to_table;
    const std::size_t k = static_cast<std::size_t>(id);
    if (s->first_stamp[k] != s->sweep_stamp) {
        s->first_stamp[k] = s->sweep_stamp;
        s->first_row[k] = r;
        return -1;
    }
    const std::int32_t first = s->first_row[k];
    for (const column_cells* col : cols)
        if (cell(col, first) != cell(col, r)) return to_table;
    return first;
}

// Starts seeking twins: the rows' hashes from the cells as they are (a row
// without a cell in a listed column holds its own number there), the
// named columns that are not listed, and no twins yet. Reads every row once
// per dense column and every cell of the others.
void start_twins(chase_run* s) {
    const std::size_t rows = static_cast<std::size_t>(s->rows);
    s->row_hash.assign(rows, 0);
    s->twin_bits.assign(row_words(*s), 0);
    std::uint64_t* const hash = s->row_hash.data();
    std::uint64_t own = 0;  // the weights of the sparse listed columns
    for (std::int32_t c = 0; c < s->cols; ++c) {
        if (!s->plan->named[static_cast<std::size_t>(c)]) continue;
        if (!is_listed(*s, c)) {
            s->forest_columns.push_back(c);
            continue;
        }
        const column_cells& col = column(*s, c);
        const std::uint64_t weight = column_weight(c);
        if (col.dense) {
            for (std::size_t r = 0; r < rows; ++r)
                hash[r] +=
                    weight * static_cast<std::uint64_t>(static_cast<std::int64_t>(col.value[r]));
        } else {
            own += weight;
            for_each_cell(col, [&](std::int32_t r) {
                hash[r] += weight * static_cast<std::uint64_t>(
                                        static_cast<std::int64_t>(value_of(col, r)) - r);
            });
        }
    }
    for (std::size_t r = 0; r < rows; ++r) hash[r] += own * r;
}

// Rows r and same have equal hashes: notes r as a twin when it is one class
// with same in every named column, neither being one already, so that every
// twin keeps a twin that is not one; see chase_run.
void note_twin(chase_run* s, std::int32_t r, std::int32_t same) {
    if (is_twin(*s, r) || is_twin(*s, same)) return;
    std::uint64_t compared = 0;
    bool twin = true;
    for (const std::int32_t c : s->forest_columns) {
        ++compared;
        column_cells* col = column(s, c);
        if (find_in_forest(col, r) != find_in_forest(col, same)) {
            twin = false;
            break;
        }
    }
    for (std::int32_t c = 0; twin && c < s->cols; ++c) {
        if (!is_listed(*s, c)) continue;
        ++compared;
        twin = cell_of(*s, c, r) == cell_of(*s, c, same);
    }
    if (twin) {
        s->twin_bits[static_cast<std::size_t>(r) / 64] |= std::uint64_t{1}
                                                          << (static_cast<unsigned>(r) % 64);
        ++s->stats.twins;
        return;
    }
    s->missed_cells += compared;
    if (++s->twin_misses > static_cast<std::uint64_t>(s->rows) ||
        s->missed_cells > s->schema_cells + s->stats.moved_cells)
        std::vector<std::uint64_t>().swap(s->row_hash);
}

// Row r of a sweep has found row same with its tuple on the left side and
// one class with it on every target: when r is grouped in every listed
// column, a candidate (see chase_run and note_twin()). The rows' hashes
// start at the candidate that makes as many as there are rows.
inline void look_for_twin(chase_run* s, std::int32_t r, std::int32_t same) {
    if (s->grouped_in[static_cast<std::size_t>(r)] != s->listed_columns) return;
    if (s->row_hash.empty()) {
        if (++s->twin_candidates != static_cast<std::uint64_t>(s->rows)) return;
        start_twins(s);
    }
    if (s->row_hash[static_cast<std::size_t>(r)] == s->row_hash[static_cast<std::size_t>(same)])
        note_twin(s, r, same);
}

// What the finding of a left side's pairs reads: its columns' and targets'
// cells.
struct side_reader {
    std::vector<const column_cells*>* side_cells;
    std::vector<const column_cells*>* target_cells;
    bool targets_listed = true;  // else equal cells prove nothing

    // True when an equation between rows a and b may change a target.
    bool differ(std::int32_t a, std::int32_t b) const {
        if (!targets_listed) return true;
        for (const column_cells* cells : *target_cells)
            if (value_of(*cells, a) != value_of(*cells, b)) return true;
        return false;
    }
};

side_reader reader_of(chase_run* s, std::int32_t side) {
    side_reader reader{&s->side_cells, &s->target_cells};
    s->side_cells.clear();
    for (std::int32_t c : s->plan->columns_of(side)) s->side_cells.push_back(&column(*s, c));
    s->target_cells.clear();
    for (std::int32_t c : s->plan->targets_of(side)) {
        reader.targets_listed = reader.targets_listed && is_listed(*s, c);
        s->target_cells.push_back(&column(*s, c));
    }
    return reader;
}

// Finds the pairs of the rows holding -1 throughout the left side, whose
// columns are all dense, by words of bits: each such row with the first of
// them, when they differ on a target. Returns that first row, or -1. When
// keyed, also puts in s->keyable_bits the rows grouped in every column that
// do not hold -1 in all of them. Each pass goes over plain words, which the
// compiler takes several at once.
std::int32_t find_minus_pairs(chase_run* s, std::int32_t side, const side_reader& reader,
                              bool keyed) {
    const int_range cols = s->plan->columns_of(side);
    std::vector<std::uint64_t>& agree = s->agree_bits;
    const std::size_t words = row_words(*s);
    agree.resize(words);
    // With one target, listed and dense, the rows of agree not holding -1
    // there are noted on the way (spread): when the first row holds -1 in
    // it, they are the pairs, and most sweeps have none.
    const int_range targets = s->plan->targets_of(side);
    const std::uint64_t* held = nullptr;
    if (targets.size() == 1 && reader.targets_listed && column(*s, targets[0]).dense)
        held = minus_bits_of(s, targets[0]).data();
    std::uint64_t spread = 0;
    {
        std::uint64_t* const out = agree.data();
        const std::uint64_t* const a = minus_bits_of(s, cols[0]).data();
        const std::uint64_t* const b = minus_bits_of(s, cols[1]).data();
        if (cols.size() == 2 && held != nullptr) {
            for (std::size_t w = 0; w < words; ++w) {
                out[w] = a[w] & b[w];
                spread |= out[w] & ~held[w];
            }
        } else {
            for (std::size_t w = 0; w < words; ++w) out[w] = a[w] & b[w];
        }
        for (std::size_t k = 2; k < cols.size(); ++k) {
            const std::uint64_t* const bits = minus_bits_of(s, cols[k]).data();
            if (k + 1 == cols.size() && held != nullptr) {
                for (std::size_t w = 0; w < words; ++w) {
                    out[w] &= bits[w];
                    spread |= out[w] & ~held[w];
                }
            } else {
                for (std::size_t w = 0; w < words; ++w) out[w] &= bits[w];
            }
        }
    }
    if (keyed) {
        std::vector<std::uint64_t>& keyable = s->keyable_bits;
        keyable.resize(words);
        std::uint64_t* const out = keyable.data();
        const std::uint64_t* const in = agree.data();
        const std::uint64_t* const grouped = grouped_bits_of(s, cols[0]).data();
        for (std::size_t w = 0; w < words; ++w) out[w] = grouped[w] & ~in[w];
        std::uint64_t any = 0;
        for (std::size_t k = 1; k < cols.size(); ++k) {
            const std::uint64_t* const bits = grouped_bits_of(s, cols[k]).data();
            any = 0;
            for (std::size_t w = 0; w < words; ++w) {
                out[w] &= bits[w];
                any |= out[w];
            }
        }
        if (any == 0) keyable.clear();  // nothing to read
    }
    std::size_t w = 0;
    while (w < agree.size() && agree[w] == 0) ++w;
    if (w == agree.size()) return -1;
    const std::int32_t first =
        static_cast<std::int32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(agree[w])));
    agree[w] &= agree[w] - 1;
    // When the first row holds -1 in every target, each listed and dense,
    // the rows that differ from it are those not holding -1 in one of them.
    bool by_bits = reader.targets_listed;
    for (std::int32_t c : targets)
        by_bits = by_bits && column(*s, c).dense && cell_of(*s, c, first) == distinguished_symbol;
    if (by_bits && held != nullptr) {
        if (spread == 0) return first;  // each already holds -1 in the target
        for (; w < words; ++w)
            for (std::uint64_t bits = agree[w] & ~held[w]; bits != 0; bits &= bits - 1)
                s->pairs.push_back(row_pair{
                    static_cast<std::int32_t>(w * 64 +
                                              static_cast<std::size_t>(__builtin_ctzll(bits))),
                    first});
    } else if (by_bits) {
        // Those not holding -1 in some target, a target at a time (a left
        // side has one at least).
        std::vector<std::uint64_t>& differ = s->differ_bits;
        differ.resize(words);
        std::uint64_t* const out = differ.data();
        const std::uint64_t* const in = agree.data();
        const std::uint64_t* const first_held = minus_bits_of(s, targets[0]).data();
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < words; ++k) {
            out[k] = in[k] & ~first_held[k];
            any |= out[k];
        }
        for (std::size_t t = 1; t < targets.size(); ++t) {
            const std::uint64_t* const bits = minus_bits_of(s, targets[t]).data();
            for (std::size_t k = 0; k < words; ++k) {
                out[k] |= in[k] & ~bits[k];
                any |= out[k];
            }
        }
        if (any == 0) return first;  // each already holds -1 in every target
        for_each_bit(differ, [&](std::int32_t r) { s->pairs.push_back(row_pair{r, first}); });
    } else {
        for_each_bit(agree, [&](std::int32_t r) {
            if (reader.differ(r, first)) s->pairs.push_back(row_pair{r, first});
        });
    }
    return first;
}

// The rows a sweep by bits of the left side reads apart from -1: those
// grouped apart from -1 in each of its columns, read class by class.
std::int64_t rows_apart(const chase_run& s, std::int32_t side) {
    std::int64_t apart = 0;
    for (std::int32_t c : s.plan->columns_of(side)) apart += grouped_apart(s, c);
    return apart;
}

// True when a sweep by bits of the left side reads the rows grouped apart
// from -1 from words of bits (the rows grouped in every column, but those
// holding -1 throughout) rather than class by class: when they outnumber the
// words of its columns.
bool apart_by_bits(const chase_run& s, std::int32_t side) {
    return rows_apart(s, side) >
           static_cast<std::int64_t>(s.plan->columns_of(side).size() * row_words(s));
}

// Finds the pairs of rows that agree on the left side of several columns,
// into s->pairs, entering one row per tuple but the tuple of -1s in a table
// built afresh: its own, within the budget, when kept up, and the first row
// of the tuple of -1s noted in its state; else the scratch table. A kept-up
// left side whose table runs out of budget loses it for the rest of the run
// (regrouped) and goes on at once in the scratch table, which takes over the
// rows entered so far; one swept by bits, or whose columns many other left
// sides read, gives its table up the same way.
void find_keyed_pairs(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    const int_range cols = s->plan->columns_of(side);
    // Read the rows of the column with fewest grouped rows, or, when cheaper,
    // the rows holding -1 throughout by bits and the other grouped rows of
    // each column.
    std::int32_t from = cols[0];
    for (std::int32_t c : cols)
        if (s->grouped[static_cast<std::size_t>(c)] < s->grouped[static_cast<std::size_t>(from)])
            from = c;
    // In row order, that column's reading costs every row, not its grouped
    // ones only.
    const std::int64_t by_rows =
        grouped_in_row_order(*s, from) ? s->rows : s->grouped[static_cast<std::size_t>(from)];
    const std::int64_t by_bits = bits_sweep_cost(*s, side);
    const bool bits = by_bits >= 0 && by_bits < row_read_words * by_rows;
    bool budgeted = g.phase == side_phase::kept_up;
    if (budgeted && (bits || crowded(*s, side))) {
        // Kept up, it would look each row relabelled in its columns up in
        // its table; without one, its next sweep (mostly words of bits, or
        // one of many left sides reading the same rows) waits until those
        // rows pay for it.
        lose_table(s, side, false);
        g.phase = side_phase::regrouped;
        budgeted = false;
    }
    key_table* tb = budgeted ? &s->tables[static_cast<std::size_t>(g.table)] : &s->scratch_table;
    if (budgeted)
        clear_table(tb);
    else
        clear_table_to_fit(tb);
    g.all_distinguished = -1;
    const side_reader reader = reader_of(s, side);
    std::int32_t all_distinguished = -1;  // the first row of the tuple of -1s
    // Rows are keyed on all the columns in a table kept between sweeps (its
    // entries are looked up again under their tuple), and in the scratch
    // table only on those holding more than one class: a column of one
    // class tells no two rows apart.
    int_range key_cols = cols;
    if (!budgeted) {
        s->key_columns.clear();
        for (std::int32_t c : cols)
            if (s->classes[static_cast<std::size_t>(c)] > 1) s->key_columns.push_back(c);
        key_cols = int_range{s->key_columns.data(), s->key_columns.data() + s->key_columns.size()};
    }
    // Without a table kept between sweeps, rows are first looked up by class.
    const bool by_class = !budgeted;
    bool key_dense = true;
    if (by_class) {
        s->key_cells.clear();
        for (std::int32_t c : key_cols) {
            s->key_cells.push_back(&column(*s, c));
            key_dense = key_dense && column(*s, c).dense;
        }
        ++s->sweep_stamp;
        if (s->first_stamp.empty()) {
            s->first_stamp.assign(static_cast<std::size_t>(s->rows), 0);
            s->first_row.assign(static_cast<std::size_t>(s->rows), 0);
        }
    }
    // Enters row r, whose classes in the left side all hold other rows, in
    // the table.
    const auto enter_in_table = [&](std::int32_t r) {
        const std::uint32_t h = tuple_hash(*s, key_cols, r, -1, 0);
        std::int32_t same = key_row(s, key_cols, tb, budgeted, h, r);
        if (same == key_no_room) {
            // The scratch table takes over the rows entered so far, keyed
            // on all the columns, and goes on so.
            lose_table(s, side, true);
            g.phase = side_phase::regrouped;
            budgeted = false;
            tb = &s->scratch_table;
            same = key_row(s, key_cols, tb, false, h, r);
        }
        if (same < 0) return;
        if (reader.differ(r, same))
            s->pairs.push_back(row_pair{r, same});
        else
            look_for_twin(s, r, same);
    };
    // Enters row r so, or, without a table kept between sweeps, looks it up
    // by class first: the rows its class does not settle are entered in the
    // table once every row is read, which keeps this path short.
    s->table_rows.clear();
    const auto enter = [&](std::int32_t r) {
        if (!by_class) {
            enter_in_table(r);
            return;
        }
        const std::int32_t same = key_dense ? find_by_class<true>(s, s->key_cells, r)
                                            : find_by_class<false>(s, s->key_cells, r);
        if (same == to_table)
            s->table_rows.push_back(r);
        else if (same < 0)
            return;
        else if (reader.differ(r, same))
            s->pairs.push_back(row_pair{r, same});
        else
            look_for_twin(s, r, same);
    };
    // Without a kept table a twin is left out: its twin finds its pairs.
    const bool leave_twins = !budgeted && s->stats.twins > 0;
    if (bits) {
        ++s->stats.bit_sweeps;
        const bool keyed = apart_by_bits(*s, side);
        all_distinguished = find_minus_pairs(s, side, reader, keyed);
        if (keyed) {
            if (leave_twins && !s->keyable_bits.empty()) {
                std::uint64_t* const out = s->keyable_bits.data();
                const std::uint64_t* const twins = s->twin_bits.data();
                for (std::size_t w = 0; w < s->keyable_bits.size(); ++w) out[w] &= ~twins[w];
            }
            for_each_bit(s->keyable_bits, enter);
        } else {
            // Every other row once: under the first column where it does
            // not hold -1.
            for (std::size_t k = 0; k < cols.size(); ++k)
                for_grouped_classes(s, cols[k], true, [&](std::int32_t r, std::int32_t) {
                    for (std::size_t j = 0; j < k; ++j)
                        if (cell_of(*s, cols[j], r) != distinguished_symbol) return;
                    if (keyable(*s, cols, r) && !(leave_twins && is_twin(*s, r))) enter(r);
                });
        }
    } else {
        // A row's class in the column read is known; each other column
        // gives its value and link at once.
        for_grouped_rows(s, from, [&](std::int32_t r, std::int32_t id) {
            if (leave_twins && is_twin(*s, r)) return;
            bool minus = id == distinguished_symbol;
            bool grouped = true;
            for (std::size_t k = 0; k < cols.size(); ++k) {
                if (cols[k] == from) continue;
                const value_and_link cell = cell_and_link_of(*(*reader.side_cells)[k], r);
                minus = minus && cell.value == distinguished_symbol;
                grouped = grouped && cell.next != r;
            }
            if (!minus) {
                if (grouped) enter(r);
            } else if (all_distinguished < 0) {
                all_distinguished = r;
            } else if (reader.differ(r, all_distinguished)) {
                s->pairs.push_back(row_pair{r, all_distinguished});
            }
        });
    }
    for (const std::int32_t r : s->table_rows) enter_in_table(r);
    if (budgeted) g.all_distinguished = all_distinguished;
}

}  // namespace

// What a sweep of the left side of several columns costs when it takes the
// rows holding -1 throughout by words of bits (its columns dense): the words,
// and the rows grouped apart from -1 in each column, or, when fewer, as many
// words again and the rows grouped in every column (at most those of the
// column with fewest grouped rows); and, unless every target is listed and
// dense, the rows holding -1 throughout, compared one by one (at most those
// of its column with fewest); or -1 when it cannot.
std::int64_t bits_sweep_cost(const chase_run& s, std::int32_t side) {
    const int_range cols = s.plan->columns_of(side);
    if (cols.size() < 2) return -1;
    std::int64_t minus = s.rows;
    std::int64_t grouped = s.rows;
    for (std::int32_t c : cols) {
        if (!column(s, c).dense) return -1;
        const std::size_t k = static_cast<std::size_t>(c);
        minus = std::min<std::int64_t>(minus, s.minus_rows[k]);
        grouped = std::min<std::int64_t>(grouped, s.grouped[k]);
    }
    const std::int64_t words = static_cast<std::int64_t>(cols.size() * row_words(s));
    const std::int64_t apart = rows_apart(s, side);
    std::int64_t cost = words + (apart > words ? words + std::min(grouped, apart) : apart);
    for (std::int32_t c : s.plan->targets_of(side)) {
        if (!is_listed(s, c) || !column(s, c).dense) return cost + minus;
        cost += static_cast<std::int64_t>(row_words(s));
    }
    return cost;
}

// Applies a left side to every row that can agree with another on it: finds
// every pair of rows that agrees on it now and makes them equal on its
// targets, and (with several columns) builds its table afresh. A left side
// whose table does not fit loses it and goes on in the scratch table.
void sweep(chase_run* s, std::int32_t side) {
    side_state& g = side_at(s, side);
    const bool first = !is_swept(g.phase);
    g.phase = is_regrouped(g.phase) ? side_phase::regrouped : side_phase::kept_up;
    g.work = 0;
    drop_pending(s, side);
    if (g.live == 0) return;
    const std::int32_t rows = s->rows;
    const int_range cols = s->plan->columns_of(side);
    s->pairs.clear();
    if (cols.size() == 0) {
        for (std::int32_t r = 1; r < rows; ++r) s->pairs.push_back(row_pair{r, 0});
    } else if (cols.size() == 1 && !is_listed(*s, cols[0])) {
        // Halving paths changes no row's cell into one it did not have.
        column_cells* col = column(s, cols[0]);
        if (col->dense) {
            for (std::int32_t r = 0; r < rows; ++r)
                if (!is_root(col->value[r], r))
                    s->pairs.push_back(row_pair{r, find_in_forest(col, r)});
        } else {
            for_each_cell(*col, [&](std::int32_t r) {
                if (!is_root(value_of(*col, r), r))
                    s->pairs.push_back(row_pair{r, find_in_forest(col, r)});
            });
        }
    } else if (cols.size() == 1) {
        const std::int32_t x = cols[0];
        for_grouped_rows(s, x, [&](std::int32_t r, std::int32_t id) {
            const std::int32_t head = head_of(*s, x, id);
            if (head != r) s->pairs.push_back(row_pair{r, head});
        });
    } else {
        find_keyed_pairs(s, side);
    }
    ++s->stats.sweeps;
    if (!first) ++s->stats.sweeps_again;
    add_reader(s, side);  // only clean left sides are listed: it was not
    assert(side_phase_holds(*s, side));
    make_equations(s, side, s->pairs);
}
